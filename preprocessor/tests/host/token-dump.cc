// Test host of the preprocessor library: makes a reader on one file and
// prints its tokens, one a line, as
//   KIND<TAB>spelling<TAB>flags<TAB>line:column
// (the spelling with backslash, tab, newline and unprintable bytes
// escaped), or with -text writes each logical line as text, tokens spelled
// by prep_write_token.  Diagnostics go
// to standard error as "level reason line:column: message".
//
//   prep-token-dump [-lang N] [-trigraphs] [-no-trigraphs] [-comments]
//                   [-pedantic] [-wall] [-text] FILE
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/line-map.h"
#include "preprocessor/host-extras.h"
#include "preprocessor/preprocessor.h"

namespace {

// The line and column of LOCATION in the reader's line table (kept as the
// reader's host data).
void where(const prep_instance *reader, loc_id location, int *line,
           int *column) {
  auto *table = static_cast<const locmap_table *>(prep_host_data(reader));
  *line = 0;
  *column = 0;
  const locmap_entry *map = locmap_find_entry(table, location);
  if (map && location >= 2) {
    locmap_expanded e = locmap_expand(table, map, location);
    *line = e.line;
    *column = e.column;
  }
}

bool on_diagnostic(prep_instance *reader, int level, int reason,
                   loc_id location, std::uint32_t column, const char *format,
                   va_list *args) {
  int line, col;
  where(reader, location, &line, &col);
  if (column) {
    col = static_cast<int>(column);
  }
  std::fprintf(stderr, "%d %d %d:%d: ", level, reason, line, col);
  std::vfprintf(stderr, format, *args);
  std::fputc('\n', stderr);
  return true;
}

void put_escaped(const unsigned char *text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = text[i];
    if (c == '\\') {
      std::fputs("\\\\", stdout);
    } else if (c == '\n') {
      std::fputs("\\n", stdout);
    } else if (c == '\t') {
      std::fputs("\\t", stdout);
    } else if (c < 0x20 || c >= 0x7f) {
      std::printf("\\x%02x", c);
    } else {
      std::fputc(c, stdout);
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  unsigned lang = 0;
  int trigraphs = -1;
  bool comments = false, text = false, pedantic = false, wall = false;
  const char *file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-lang") && i + 1 < argc) {
      lang = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "-trigraphs")) {
      trigraphs = 1;
    } else if (!std::strcmp(argv[i], "-no-trigraphs")) {
      trigraphs = 0;
    } else if (!std::strcmp(argv[i], "-comments")) {
      comments = true;
    } else if (!std::strcmp(argv[i], "-text")) {
      text = true;
    } else if (!std::strcmp(argv[i], "-pedantic")) {
      pedantic = true;
    } else if (!std::strcmp(argv[i], "-wall")) {
      wall = true;
    } else {
      file = argv[i];
    }
  }
  if (!file || lang >= PREP_LANG_COUNT) {
    std::fprintf(stderr, "usage: prep-token-dump [-lang N] [options] FILE\n");
    return 2;
  }
  locmap_table table;
  locmap_table_init(&table);
  prep_instance *reader = prep_instance_create(lang, nullptr, &table);
  prep_set_host_data(reader, &table);
  prep_hooks_of(reader)->on_diagnostic = on_diagnostic;
  prep_settings *s = prep_settings_of(reader);
  if (trigraphs >= 0) {
    s->replace_trigraphs = static_cast<std::uint8_t>(trigraphs);
  }
  s->drop_comments = !comments;
  s->pedantic_mode = pedantic;
  if (wall) {
    s->warn_nested_comments = 1;
    s->warn_trigraph_use = 1;
  }
  prep_apply_settings(reader);
  int status = 0;
  if (!prep_open_main_file(reader, file)) {
    status = 1;
  } else if (text) {
    // Each logical line as text: a space where the source had white space,
    // a newline before every line's first token.
    bool first = true;
    for (;;) {
      const prep_lexeme *token = prep_lex_raw_token(reader);
      if (token->kind == TK_EOF) {
        break;
      }
      if ((token->flags & TF_LINE_START) && !first) {
        std::fputc('\n', stdout);
      } else if ((token->flags & TF_SPACE_BEFORE) && !first) {
        std::fputc(' ', stdout);
      }
      prep_write_token(token, stdout);
      first = false;
    }
    if (!first) {
      std::fputc('\n', stdout);
    }
  } else {
    for (;;) {
      const prep_lexeme *token = prep_lex_raw_token(reader);
      int line, column;
      where(reader, token->location, &line, &column);
      std::fputs(prep_token_kinds[token->kind].spelling, stdout);
      std::fputc('\t', stdout);
      if (token->kind != TK_EOF) {
        unsigned char buffer[64];
        std::size_t bound = prep_spelling_size_bound(token);
        unsigned char *spelling =
            bound < sizeof buffer
                ? buffer
                : static_cast<unsigned char *>(std::malloc(bound + 1));
        unsigned char *end = prep_token_spelling(reader, token, spelling, true);
        put_escaped(spelling, static_cast<std::size_t>(end - spelling));
        if (spelling != buffer) {
          std::free(spelling);
        }
      }
      std::printf("\t%x\t%d:%d\n", token->flags, line, column);
      if (token->kind == TK_EOF) {
        break;
      }
    }
  }
  prep_wind_up(reader, nullptr);
  prep_instance_destroy(reader);
  locmap_table_release(&table);
  return status;
}
