// A fresh pair of option-value records per test, with the parameter
// registry registered once per process, the process-wide diagnostic
// context reset, and helpers that decode and apply a command line the way
// a compiler front end does (common and target handlers) or the driver
// does (driver mask).
#ifndef ZOR_OPTIONS_TESTS_OPTIONS_FIXTURE_H
#define ZOR_OPTIONS_TESTS_OPTIONS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "options/opts-common.h"
#include "options/opts.h"
#include "options/params.h"
#include "options/rs6000.h"

// The mask of a C front end that also takes common and target options.
constexpr std::uint32_t C_MASK =
    OPT_LANG_C | OPT_CLASS_COMMON | OPT_CLASS_TARGET;
// Every front end at once: any option of any language is stored.
constexpr std::uint32_t ALL_MASK =
    OPT_LANG_ALL_MASK | OPT_CLASS_COMMON | OPT_CLASS_TARGET;

// Installs the PowerPC target, as the drivers do, and registers the
// parameters once.
inline void options_test_register_params() {
  opt_install_target(&ppc_target_hooks);
  if (!param_frozen) {
    params_register_builtin();
    params_freeze();
  }
}

inline bool fixture_unknown(const opt_decoded *) { return true; }

inline std::vector<std::string> &fixture_wrong_language() {
  static std::vector<std::string> seen;
  return seen;
}
inline void fixture_wrong_language_cb(const opt_decoded *d, std::uint32_t) {
  fixture_wrong_language().push_back(d->orig_text);
}

// A driver-class handler that accepts everything, as the driver's own does
// for its options.
inline bool fixture_driver_handler(opt_values *, opt_explicit *,
                                   const opt_decoded *, std::uint32_t,
                                   diag_kind, loc_id, const opt_handler_set *,
                                   diag_context *) {
  return true;
}

inline const opt_handler_set front_end_handlers = {
    fixture_unknown,
    fixture_wrong_language_cb,
    2,
    {{common_handle_option, OPT_CLASS_COMMON},
     {target_handle_option, OPT_CLASS_TARGET},
     {}},
};

inline const opt_handler_set driver_handlers = {
    fixture_unknown,
    fixture_wrong_language_cb,
    3,
    {{fixture_driver_handler, OPT_CLASS_DRIVER},
     {common_handle_option, OPT_CLASS_COMMON},
     {target_handle_option, OPT_CLASS_TARGET}},
};

// Option-value records live until exit, as the driver's do, and what the
// handlers hang on them (texts, vectors, the help marks) is never freed.  A
// test's records therefore stay reachable until exit: a copy of the pair
// goes to a list that is never destroyed before the pair is initialised
// again or dropped.
inline void options_test_keep_records(const opt_values &values,
                                      const opt_explicit &marks) {
  struct kept_pair {
    opt_values values;
    opt_explicit marks;
  };
  static std::vector<kept_pair *> *kept = new std::vector<kept_pair *>;
  kept->push_back(new kept_pair{values, marks});
}

// opt_values_init on a pair whose earlier contents stay kept.
inline void options_test_init_records(opt_values *values, opt_explicit *marks) {
  options_test_keep_records(*values, *marks);
  opt_values_init(values, marks);
}

// Frees the deferred-option vectors that applying hung on a record, for
// records that go before the end of a test.
inline void options_test_free_deferred(opt_values *values) {
  for (std::size_t i = 0; i < opt_count; ++i) {
    if (opt_table[i].var_kind != OPT_VAR_DEFER)
      continue;
    vec_header **handle;
    void *field = opt_var_address(i, values);
    std::memcpy(&handle, field, sizeof handle);
    if (handle == nullptr)
      continue;
    std::free(*handle);
    std::free(handle);
    handle = nullptr;
    std::memcpy(field, &handle, sizeof handle);
  }
}

class OptionsFixture : public testing::Test {
protected:
  opt_values values{};
  opt_explicit marks{};

  void SetUp() override {
    options_test_register_params();
    diag_program_name = "zor";
    diag_context_init(diag_global, static_cast<int>(opt_count));
    printer_set_line_cutoff(diag_global->printer, 0);
    opt_values_init(&values, &marks);
    fixture_wrong_language().clear();
  }

  void TearDown() override { options_test_keep_records(values, marks); }

  // Decodes the words (the program name is added) with `mask` and applies
  // every option; returns what was reported on standard error.
  std::string apply(const std::vector<const char *> &words,
                    std::uint32_t mask = C_MASK,
                    const opt_handler_set *handlers = &front_end_handlers) {
    testing::internal::CaptureStderr();
    apply_uncaptured(words, mask, handlers);
    return testing::internal::GetCapturedStderr();
  }

  // The same without capturing standard error (for death-test children).
  void apply_uncaptured(const std::vector<const char *> &words,
                        std::uint32_t mask = C_MASK,
                        const opt_handler_set *handlers = &front_end_handlers) {
    std::vector<const char *> argv{"zor"};
    argv.insert(argv.end(), words.begin(), words.end());
    opt_decoded *decoded;
    unsigned count;
    opt_decode_argv(static_cast<unsigned>(argv.size()), argv.data(), mask,
                    &decoded, &count);
    for (unsigned i = 1; i < count; i++)
      if (decoded[i].index != OPT_SPECIAL_INPUT_FILE)
        read_cmdline_option(&values, &marks, &decoded[i], 0, mask, handlers,
                            diag_global);
    std::free(decoded);
  }

  // Stores an option and runs the common handler on it directly, whatever
  // classes its table row carries.
  std::string handle_common(std::size_t index, const char *arg, int value) {
    opt_decoded decoded;
    generate_option(index, arg, value, C_MASK, &decoded);
    testing::internal::CaptureStderr();
    opt_store_value(&values, &marks, index, value, arg, DIAG_UNSPECIFIED, 0,
                    diag_global);
    common_handle_option(&values, &marks, &decoded, C_MASK, DIAG_UNSPECIFIED, 0,
                         &front_end_handlers, diag_global);
    return testing::internal::GetCapturedStderr();
  }

  std::string apply_driver(const std::vector<const char *> &words) {
    return apply(words, OPT_CLASS_DRIVER, &driver_handlers);
  }

  int errors() const { return diag_global->counts[DIAG_ERROR]; }
  int warnings() const { return diag_global->counts[DIAG_WARNING]; }
};

#endif
