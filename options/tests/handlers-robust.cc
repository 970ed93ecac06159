// Every row of the table, in each form a user can type, goes through the
// common and target handlers (and the level defaults and the final pass
// afterwards) without an internal error, whatever its argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/opts-help.h"
#include "options/opts.h"
#include "options/tests/options-fixture.h"

namespace {

// Arguments tried for an option that takes one.
std::vector<std::string> arguments_for(const opt_record &r) {
  std::vector<std::string> args = {"x", "0", "17", "a,b\\,c,,", "!all,bogus"};
  if (r.bits.missing_ok)
    args.push_back("");
  if (r.var_kind == OPT_VAR_ENUM)
    for (const opt_enum_value *v = opt_enum_table[r.enum_index].values; v->text;
         v++)
      args.push_back(v->text);
  return args;
}

// The command lines that spell row `i`: plain, negative, with arguments.
std::vector<std::vector<std::string>> spellings(std::size_t i) {
  const opt_record &r = opt_table[i];
  std::vector<std::vector<std::string>> out;
  const std::string text = r.text;
  if (!(r.flags & (OPT_JOINED | OPT_SEPARATE))) {
    out.push_back({text});
    const char c = text.size() > 1 ? text[1] : 0;
    if (!r.bits.reject_negative && (c == 'W' || c == 'f' || c == 'm'))
      out.push_back({text.substr(0, 2) + "no-" + text.substr(2)});
    return out;
  }
  for (const std::string &a : arguments_for(r)) {
    if (r.flags & OPT_JOINED)
      out.push_back({text + a});
    if (r.flags & OPT_SEPARATE)
      out.push_back({text, a});
  }
  return out;
}

class Robust : public OptionsFixture {};

TEST_F(Robust, EveryRowInEveryFormAppliesAndFinishes) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::size_t applied = 0;
  for (std::size_t i = 0; i < opt_count; i++) {
    // -dH changes the process's signal and core-dump set-up.
    for (const std::vector<std::string> &words : spellings(i)) {
      if (words[0].rfind("-d", 0) == 0 &&
          words.back().find('H') != std::string::npos)
        continue;
      options_test_init_records(&values, &marks);
      // Settings such as -fmax-errors= and -Wfatal-errors stay per line.
      diag_context_init(diag_global, static_cast<int>(opt_count));
      printer_set_line_cutoff(diag_global->printer, 0);
      std::vector<const char *> argv{"zor"};
      for (const std::string &w : words)
        argv.push_back(w.c_str());
      opt_decoded *decoded;
      unsigned count;
      opt_decode_argv(static_cast<unsigned>(argv.size()), argv.data(), ALL_MASK,
                      &decoded, &count);
      for (unsigned k = 1; k < count; k++)
        if (decoded[k].index != OPT_SPECIAL_INPUT_FILE)
          read_cmdline_option(&values, &marks, &decoded[k], 0, ALL_MASK,
                              &front_end_handlers, diag_global);
      opt_values_apply_levels(&values, &marks, decoded, count, 0, ALL_MASK,
                              &front_end_handlers, diag_global);
      opt_values_finish(&values, &marks, 0);
      std::free(decoded);
      applied++;
    }
  }
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_GT(applied, 2000u);
}

} // namespace
