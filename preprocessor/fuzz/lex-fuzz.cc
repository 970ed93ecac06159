// Lexes arbitrary bytes in every language setting; the first byte chooses
// trigraph replacement, comment tokens, "$" and UCNs in identifiers,
// pedantic mode and the nested-comment warnings.  Every token is spelled
// and compared with the one before, and the stream is peeked into now and
// then.  Nothing may crash, read outside the buffer or hang.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "diagnostics/line-map.h"
#include "preprocessor/fuzz/fuzz-input.h"
#include "preprocessor/lexer.h"
#include "preprocessor/preprocessor.h"

namespace {

bool quiet(prep_instance *, int, int, loc_id, std::uint32_t, const char *,
           va_list *) {
  return true;
}

void lex_once(const std::uint8_t *data, std::size_t size, unsigned lang,
              unsigned options) {
  locmap_table table;
  locmap_table_init(&table);
  prep_instance *reader = prep_instance_create(lang, nullptr, &table);
  prep_hooks_of(reader)->on_diagnostic = quiet;
  prep_settings *s = prep_settings_of(reader);
  s->replace_trigraphs = options & 1;
  s->drop_comments = !(options & 2);
  s->dollar_idents = (options & 4) != 0;
  s->ext_idents = (options & 8) != 0;
  s->pedantic_mode = (options & 16) != 0;
  s->warn_nested_comments = (options & 32) != 0;
  s->warn_trigraph_use = (options & 64) != 0;
  prep_apply_settings(reader);
  // Character constants in #if lines are converted as a host would have
  // them converted.
  prep_init_charsets(reader);

  unsigned char *block = open_fuzz_input(reader, data, size);

  const prep_lexeme *previous = nullptr;
  unsigned char spelling[4096];
  for (unsigned count = 0; count < 100000; ++count) {
    const prep_lexeme *token = prep_fetch_token(reader);
    if (token->kind == TK_EOF)
      break;
    if (prep_kind_category_of(token->kind) != PREP_CAT_OTHER &&
        prep_spelling_size_bound(token) < sizeof spelling) {
      prep_token_spelling(reader, token, spelling, count & 1);
    }
    if (previous)
      prep_needs_space_between(reader, previous, token);
    previous = (options & 128) ? nullptr : token;
    if (count % 17 == 3)
      prep_peek_token(reader, static_cast<int>(count % 5));
  }
  prep_instance_destroy(reader);
  locmap_table_release(&table);
  std::free(block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size == 0)
    return 0;
  const unsigned options = data[0];
  for (unsigned lang = 0; lang < PREP_LANG_COUNT; ++lang) {
    lex_once(data + 1, size - 1, lang, options);
  }
  return 0;
}
