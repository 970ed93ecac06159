// Pragmas and the directive API on arbitrary bytes.  The first byte picks
// settings; the next four lines are run through the API (a macro
// definition, an assertion, a pragma line and an undefinition with an
// assertion removed); the rest is read as a file with host pragmas of
// every kind registered: a handler, deferred pragmas with and without
// expansion of operands and names, and an unknown-pragma hook that reads
// the line.  At the end the pragma names are snapshot and reinstated and
// every macro is cleared.  Nothing may crash, leak, read outside a buffer
// or hang.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/line-map.h"
#include "preprocessor/directives.h"
#include "preprocessor/fuzz/fuzz-input.h"
#include "preprocessor/lexer.h"
#include "preprocessor/pragmas.h"
#include "preprocessor/preprocessor.h"

namespace {

bool quiet(prep_instance *, int, int, loc_id, std::uint32_t, const char *,
           va_list *) {
  return true;
}

// Reads the rest of the line as a host would.
void read_line(prep_instance *reader) {
  for (unsigned count = 0; count < 10000; ++count) {
    if (prep_next_token(reader)->kind == TK_EOF) {
      break;
    }
  }
}

void handler(prep_instance *reader) { read_line(reader); }
void unknown(prep_instance *reader, loc_id) { read_line(reader); }

// The next line of DATA (without its newline), and the rest after it.
std::string take_line(const std::uint8_t **data, std::size_t *size) {
  const auto *start = reinterpret_cast<const char *>(*data);
  const void *end = std::memchr(start, '\n', *size);
  std::size_t length =
      end ? static_cast<std::size_t>(static_cast<const char *>(end) - start)
          : *size;
  std::string line(start, length);
  std::size_t used = end ? length + 1 : length;
  *data += used;
  *size -= used;
  return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size == 0)
    return 0;
  const unsigned options = data[0];
  ++data;
  --size;

  locmap_table table;
  locmap_table_init(&table);
  const unsigned lang = (options & 1) ? PREP_LANG_GNUCXX11 : PREP_LANG_GNUC99;
  prep_instance *reader = prep_instance_create(lang, nullptr, &table);
  prep_hooks *hooks = prep_hooks_of(reader);
  hooks->on_diagnostic = quiet;
  hooks->on_unknown_pragma = unknown;
  prep_settings *s = prep_settings_of(reader);
  s->virtual_loc_level = (options & 2) ? 2 : 0;
  s->warn_never_used_macros = (options & 4) != 0;
  s->pedantic_mode = (options & 8) != 0;
  s->drop_comments = !(options & 16);
  prep_apply_settings(reader);
  prep_init_charsets(reader);
  prep_define_standard_macros(reader, true);

  prep_add_pragma(reader, nullptr, "mine", handler, (options & 32) != 0);
  prep_add_pragma(reader, "ns", "sub", handler, false);
  prep_add_deferred_pragma(reader, "omp", "parallel", 1, true, true);
  prep_add_deferred_pragma(reader, "omp", "for", 2, false, true);
  prep_add_deferred_pragma(reader, nullptr, "later", 3, (options & 64) != 0,
                           false);

  // Options of a host, as text.
  std::string define = take_line(&data, &size);
  std::string assertion = take_line(&data, &size);
  std::string pragma = take_line(&data, &size);
  std::string undefine = take_line(&data, &size);
  prep_define_macro(reader, define.c_str());
  prep_add_assertion(reader, assertion.c_str());
  prep_run_directive_text(reader, PREP_DIRECTIVE_PRAGMA, pragma.data(),
                          pragma.size());
  prep_undefine_macro(reader, undefine.c_str());
  prep_remove_assertion(reader, assertion.c_str());
  prep_define_printf(reader, "%s=%u", "FUZZ_OPTIONS", options);

  // The rest is the main file.
  unsigned char *block = open_fuzz_input(reader, data, size);
  for (unsigned count = 0; count < 200000; ++count) {
    if (prep_next_token(reader)->kind == TK_EOF)
      break;
  }

  char **names = prep_snapshot_pragma_names(reader);
  prep_reinstate_pragma_names(reader, names);
  if (options & 128) {
    prep_clear_all_macros(reader);
  }
  prep_wind_up(reader, nullptr);
  prep_instance_destroy(reader);
  locmap_table_release(&table);
  std::free(block);
  return 0;
}
