// The lexer: token scanning, token runs, spelling and printing tokens.
#include "preprocessor/lexer.h"
#include "preprocessor/instance.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "preprocessor/charset.h"
#include "preprocessor/chunks.h"
#include "preprocessor/directives.h"
#include "preprocessor/host-extras.h"
#include "preprocessor/identifiers.h"
#include "preprocessor/lex-input.h"
#include "preprocessor/macro.h"
#include "preprocessor/reader.h"
#include "preprocessor/report.h"
#include "support/alloc.h"
#include "support/chartab.h"

// Turns the text of the current input buffer into tokens, and turns tokens back into text for
// printing, comparing and rebuilding lines. prep_fetch_token is the main way in: it replays tokens
// that were backed up or has scan_token lex new ones, runs directives at line starts and drops
// what a skipped group contains. Tokens live in a linked list of runs, and next_token_slot,
// current_run and pending_tokens are shared by fetching, backing up, peeking and inserting, so
// these must change together. Literal text is stored either with the run or with the reader, as
// run_text says at that moment. The tables below are indexed by token kind, so their rows must
// keep the order of the kinds.
const prep_token_kind_row prep_token_kinds[TK_KIND_COUNT] = {
    {0, "="},
    {0, "!"},
    {0, ">"},
    {0, "<"},
    {0, "+"},
    {0, "-"},
    {0, "*"},
    {0, "/"},
    {0, "%"},
    {0, "&"},
    {0, "|"},
    {0, "^"},
    {0, ">>"},
    {0, "<<"},
    {0, "~"},
    {0, "&&"},
    {0, "||"},
    {0, "?"},
    {0, ":"},
    {0, ","},
    {0, "("},
    {0, ")"},
    {3, "EOF"},
    {0, "=="},
    {0, "!="},
    {0, ">="},
    {0, "<="},
    {0, "+="},
    {0, "-="},
    {0, "*="},
    {0, "/="},
    {0, "%="},
    {0, "&="},
    {0, "|="},
    {0, "^="},
    {0, ">>="},
    {0, "<<="},
    {0, "#"},
    {0, "##"},
    {0, "["},
    {0, "]"},
    {0, "{"},
    {0, "}"},
    {0, ";"},
    {0, "..."},
    {0, "++"},
    {0, "--"},
    {0, "->"},
    {0, "."},
    {0, "::"},
    {0, "->*"},
    {0, ".*"},
    {0, "@"},
    {1, "NAME"},
    {1, "AT_NAME"},
    {2, "NUMBER"},
    {2, "CHAR"},
    {2, "WCHAR"},
    {2, "CHAR16"},
    {2, "CHAR32"},
    {2, "OTHER"},
    {2, "STRING"},
    {2, "WSTRING"},
    {2, "STRING16"},
    {2, "STRING32"},
    {2, "UTF8STRING"},
    {2, "OBJC_STRING"},
    {2, "HEADER_NAME"},
    {2, "CHAR_USERDEF"},
    {2, "WCHAR_USERDEF"},
    {2, "CHAR16_USERDEF"},
    {2, "CHAR32_USERDEF"},
    {2, "STRING_USERDEF"},
    {2, "WSTRING_USERDEF"},
    {2, "STRING16_USERDEF"},
    {2, "STRING32_USERDEF"},
    {2, "UTF8STRING_USERDEF"},
    {2, "COMMENT"},
    {3, "MACRO_ARG"},
    {3, "PRAGMA"},
    {3, "PRAGMA_EOL"},
    {3, "PADDING"},
};

// Indexed by kind minus TK_HASH, so the six kinds "#", "##", "[", "]", "{" and "}" have to stay
// adjacent and in this order in the kind list.
const char *const prep_digraph_spellings[6] = {
    "%:", "%:%:", "<:", ":>", "<%", "%>"};

namespace {

bool skipping(const prep_instance *reader) {
  return reader->input.in_skipped_group;
}

std::uint32_t column_of(const prep_input_buffer *buffer,
                        const unsigned char *p) {
  // Columns count from 1: the character at line_start is in column 1.
  return static_cast<std::uint32_t>(p - buffer->line_start + 1);
}

// The user-defined counterpart of a character or string kind, or the kind
// itself.
unsigned userdef_kind(unsigned kind) {
  // Works by offset, which needs the plain and the user-defined kinds listed in the same order.
  // TK_CHAR16 is two past TK_CHAR and so becomes TK_CHAR_USERDEF + 2, which is TK_CHAR16_USERDEF.
  if (kind >= TK_CHAR && kind <= TK_CHAR32) {
    return kind - TK_CHAR + TK_CHAR_USERDEF;
  }
  if (kind >= TK_STRING && kind <= TK_UTF8STRING) {
    return kind - TK_STRING + TK_STRING_USERDEF;
  }
  return kind;
}

// TK_OTHER lies between the two ranges and is left out, as are Objective-C strings and header
// names. An unterminated literal, which has become TK_OTHER, therefore never takes a suffix.
bool has_userdef_counterpart(unsigned kind) {
  return (kind >= TK_CHAR && kind <= TK_CHAR32) ||
         (kind >= TK_STRING && kind <= TK_UTF8STRING);
}

// Whether the identifier continues at pos with "$" or a UCN; consumes it.
bool forms_identifier(prep_instance *reader, bool first,
                      prep_norm_state *norm) {
  prep_input_buffer *buffer = reader->input.buffer;
  if (*buffer->pos == '$') {
    if (!reader->settings.dollar_idents) {
      return false;
    }
    buffer->pos++;
    // The flag is cleared by the first warning, so a reader gives it once. A "$" in a skipped
    // group neither warns nor uses up that one warning.
    if (reader->settings.warn_dollar_once && !skipping(reader)) {
      reader->settings.warn_dollar_once = 0;
      prep_pedwarn(reader, PREP_DR_NONE, "'$' in identifier or number");
    }
    return true;
  }
  if (reader->settings.ext_idents && *buffer->pos == '\\' &&
      (buffer->pos[1] == 'u' || buffer->pos[1] == 'U')) {
    // The check runs on a copy of pos. When the UCN is refused, pos still stands at the backslash
    // and the caller can treat that as an ordinary character.
    const unsigned char *p = buffer->pos;
    // The line ends in "\n", which no UCN contains.
    const unsigned char *limit = p;
    while (*limit != '\n') {
      ++limit;
    }
    std::uint32_t code;
    if (prep_valid_ucn(reader, &p, limit,
                       first ? PREP_UCN_START : PREP_UCN_INSIDE, norm, &code)) {
      buffer->pos = const_cast<unsigned char *>(p);
      return true;
    }
  }
  return false;
}

// PREP_NF_DIAGNOSTIC is the gate for everything here, so that common identifiers cost one test. A
// node marked poisoned or as a C++ operator name gets no report unless it carries that flag as
// well.
void identifier_diagnostics(prep_instance *reader, prep_ident *node) {
  if (!prep_node_has(node, PREP_NF_DIAGNOSTIC) || skipping(reader)) {
    return;
  }
  if (node == reader->node_va_args && !reader->input.va_args_allowed) {
    prep_pedwarn(reader, PREP_DR_NONE,
                 "__VA_ARGS__ can only appear in the expansion of a C99 "
                 "variadic macro");
  }
  if (prep_node_has(node, PREP_NF_WARN_OPERATOR)) {
    prep_warn(reader, PREP_DR_CXX_OPERATOR_NAMES,
              "identifier \"%s\" is a special operator name in C++",
              reinterpret_cast<const char *>(node->text));
  }
  if (prep_node_has(node, PREP_NF_POISONED) && !reader->input.poison_allowed) {
    prep_report(reader, PREP_DL_ERROR, "attempt to use poisoned \"%s\"",
                reinterpret_cast<const char *>(node->text));
  }
}

// Spells the token into a temporary heap buffer that is freed after the report. The text gets no
// terminator; the "%.*s" length bounds it instead.
[[gnu::cold, gnu::noinline]] void
report_normalization(prep_instance *reader, const prep_lexeme *token,
                     const prep_norm_state *norm) {
  std::size_t bound = prep_spelling_size_bound(token);
  auto *spelling = static_cast<unsigned char *>(malloc_or_exit(bound + 1));
  unsigned char *end = prep_token_spelling(reader, token, spelling, false);
  int length = static_cast<int>(end - spelling);
  prep_warn_at(reader, PREP_DR_NORMALIZE, token->location, 0,
               norm->level == 1 ? "`%.*s' is not in NFKC"
                                : "`%.*s' is not in NFC",
               length, reinterpret_cast<const char *>(spelling));
  std::free(spelling);
}

// Checked for every name and number: the report is out of line.
inline void warn_about_normalization(prep_instance *reader,
                                     const prep_lexeme *token,
                                     const prep_norm_state *norm) {
  if (norm->level > reader->settings.normalize_warn_level &&
      !skipping(reader)) {
    report_normalization(reader, token, norm);
  }
}

// Lexes an identifier whose first character is at BASE; pos is past the
// characters already taken.
prep_ident *lex_identifier(prep_instance *reader, const unsigned char *base,
                           bool starts_slow, prep_norm_state *norm) {
  prep_input_buffer *buffer = reader->input.buffer;
  prep_ident *node;
  // The fast path hashes the characters while it scans them, so the pool need not read the name a
  // second time. It holds only for names made of plain identifier characters.
  if (!starts_slow) {
    const unsigned char *cur = base;
    std::uint32_t hash = 0;
    while (char_has_class(*cur, CC_IDENT)) {
      hash = prep_hash_step(hash, *cur);
      ++cur;
    }
    // pos must be moved before the next test, because forms_identifier looks at pos. If that finds
    // "$" or a UCN it consumes it, the hash is abandoned, and the slow loop goes on from the new
    // pos while base still marks the start of the name.
    buffer->pos = const_cast<unsigned char *>(cur);
    if (!forms_identifier(reader, false, norm)) {
      std::size_t length = static_cast<std::size_t>(cur - base);
      node = prep_pool_find_hashed(reader->pool, base, length,
                                   prep_hash_finish(hash, length), true);
      identifier_diagnostics(reader, node);
      return node;
    }
  }
  // Identifiers with "$" or UCNs.
  do {
    // Alternates between stretches of plain characters and single "$" or UCN elements. A plain
    // character clears the remembered previous character, so the normalization check of a later
    // UCN does not combine it with one from before the plain stretch.
    while (char_has_class(*buffer->pos, CC_IDENT)) {
      buffer->pos++;
      norm->previous = 0;
      norm->previous_class = 0;
    }
  } while (forms_identifier(reader, false, norm));
  std::size_t length = 0;
  // The pool is searched with the decoded text and its own length, not with the source characters,
  // so the length taken from base to pos must not be used for the lookup.
  const unsigned char *text = prep_decode_identifier(
      reader, base, static_cast<std::size_t>(buffer->pos - base), &length);
  node = prep_pool_find(reader->pool, text, length, true);
  identifier_diagnostics(reader, node);
  return node;
}

// Takes the longest preprocessing number without judging whether it is a valid constant. A sign
// belongs to it only straight after an exponent letter: "1e+5" is one token, and so is "0xe+1",
// since the "e" there looks the same. "0x1p+3" is one token only with ext_numbers; otherwise it
// ends after "0x1p" and the "+" is lexed by itself. The caller has already consumed the first
// digit or ".", which is what makes reading cur[-1] valid.
void lex_number(prep_instance *reader, prep_lexeme *token,
                const unsigned char *base, prep_norm_state *norm) {
  prep_input_buffer *buffer = reader->input.buffer;
  const bool ext = reader->settings.ext_numbers;
  do {
    unsigned char *cur = buffer->pos;
    for (;;) {
      unsigned char c = *cur;
      if (char_has_class(c, CC_IDENT) || c == '.') {
        ++cur;
        continue;
      }
      if ((c == '+' || c == '-') &&
          (cur[-1] == 'e' || cur[-1] == 'E' ||
           (ext && (cur[-1] == 'p' || cur[-1] == 'P')))) {
        ++cur;
        continue;
      }
      break;
    }
    buffer->pos = cur;
  } while (forms_identifier(reader, false, norm));
  prep_make_string_token(reader, token, base,
                         static_cast<std::size_t>(buffer->pos - base),
                         TK_NUMBER);
}

// A user-defined suffix directly after a literal ending before CUR.
unsigned char *literal_suffix(prep_instance *reader, prep_lexeme *token,
                              unsigned char *cur, unsigned *kind) {
  if (!reader->settings.ud_literals || !has_userdef_counterpart(*kind)) {
    return cur;
  }
  // Only a suffix that starts with "_" or "s" is joined to the literal, and it becomes part of the
  // token's spelling: "abc"_x is one token of the user-defined string kind. Any other letter at
  // most causes a warning, and cur stays put, so the letters are then lexed as a separate name.
  if (*cur == '_' || *cur == 's') {
    *kind = userdef_kind(*kind);
    ++cur;
    while (char_has_class(*cur, CC_IDENT)) {
      ++cur;
    }
  } else if (char_has_class(*cur, CC_ALPHA)) {
    if (reader->settings.warn_suffix_spacing) {
      prep_warn_at(reader, PREP_DR_LITERAL_SUFFIX, token->location, 0,
                   "invalid suffix on literal; C++11 requires a space "
                   "between literal and identifier");
    }
  }
  return cur;
}

bool raw_delimiter_char(unsigned char c) {
  // Since ")" is refused, a failed match of the closing sequence never has to look back for an
  // earlier start: only the current character can begin a new one.
  return c >= 0x21 && c <= 0x7e && c != '$' && c != '(' && c != ')' &&
         c != '@' && c != '\\' && c != '`';
}

// BASE is the first character of the literal, so a plain quote and a lone "R" both reach the
// default. For "u" the next character decides between the UTF-8 and the 16-bit kind.
unsigned string_kind_for_prefix(const unsigned char *base) {
  switch (*base) {
  case 'L':
    return TK_WSTRING;
  case 'U':
    return TK_STRING32;
  case 'u':
    return base[1] == '8' ? TK_UTF8STRING : TK_STRING16;
  default:
    return TK_STRING;
  }
}

// A raw string; CUR is at the opening quote.
void lex_raw_string(prep_instance *reader, prep_lexeme *token,
                    unsigned char *base, unsigned char *cur) {
  // Runs a small state machine over the characters: PREFIX collects the delimiter, BODY passes
  // text by, and SUFFIX compares what follows a ")" with the delimiter. Raw strings keep splices
  // and trigraphs as written, while the buffer has already been cleaned of them, so the line notes
  // are used to put the original characters back. Text that differs from the buffer, or that comes
  // from earlier lines, is gathered in chunks.
  prep_input_buffer *buffer = reader->input.buffer;
  unsigned kind = string_kind_for_prefix(base);
  unsigned char *const quote = cur;
  unsigned char *const prefix_start = base;
  // Sixteen delimiter characters and the closing quote, which is stored behind them so that one
  // comparison loop covers both. For R"x(a)x" it holds x and the quote: after ")" the x matches at
  // index 0, and the quote matches at index 1, which equals delimiter_length, so the string ends.
  unsigned char delimiter[17];
  std::uint32_t delimiter_length = 0;
  std::uint32_t suffix_length = 0;
  enum { PREFIX, BODY, SUFFIX } phase = PREFIX;
  prep_chunk *first = nullptr;
  prep_chunk *last = nullptr;
  prep_line_note *note = &buffer->line_notes[buffer->note_index];
  ++cur;

  // base is the first byte not yet copied. Each time the stretch from base to cur is appended,
  // base has to move along, or the same text would appear twice. While nothing has been appended,
  // first stays null and the token can be made straight from the buffer.
  auto append = [&](const void *bytes, std::size_t length) {
    prep_chunk_append(reader, bytes, length, &first, &last);
  };

  for (;;) {
    // Undo the line cleaning that touched the text at cur.
    while (note->position < cur) {
      ++note;
    }
    unsigned char c;
    bool have_c = false;
    for (; note->position == cur; ++note) {
      const std::uint32_t type = note->type;
      // A splice has vanished from the buffer, so the backslash and newline are written back at
      // its place. The note tells only that blanks stood between them, not how many, and one space
      // is written for them.
      if (type == PREP_NOTE_SPLICE || type == PREP_NOTE_SPACED_SPLICE) {
        append(base, static_cast<std::size_t>(cur - base));
        base = cur;
        append("\\", 1);
        if (type == PREP_NOTE_SPACED_SPLICE) {
          append(" ", 1);
        }
        append("\n", 1);
      } else if (type == PREP_NOTE_HANDLED) {
        // Nothing to undo.
      } else if (type < 256 && prep_trigraph_map[type]) {
        // Once marked, the note has nothing left to do for anyone who reads it later. With
        // replacement switched off the buffer still has the three original characters, so marking
        // is all that is needed.
        note->type = PREP_NOTE_HANDLED;
        if (!reader->settings.replace_trigraphs) {
          continue;
        }
        append(base, static_cast<std::size_t>(cur - base));
        base = cur;
        append("??", 2);
        if (type == '/' && note[1].position == cur) {
          if (note[1].type != PREP_NOTE_SPLICE &&
              note[1].type != PREP_NOTE_SPACED_SPLICE) {
            std::abort();
          }
          append("/", 1);
          ++note;
          if (note->type == PREP_NOTE_SPACED_SPLICE) {
            append(" ", 1);
          }
          append("\n", 1);
        } else {
          base = ++cur;
          unsigned char third = static_cast<unsigned char>(type);
          append(&third, 1);
          c = third;
          have_c = true;
          ++note;
          break;
        }
      } else if (type == PREP_NOTE_LINE_END) {
        break;
      } else {
        std::abort();
      }
    }
    if (!have_c) {
      c = *cur++;
    }

    if (phase == PREFIX) {
      // From here on the delimiter is fixed; an empty one leaves just the quote at index 0, so the
      // string ends at the first ")" followed by a quote.
      if (c == '(') {
        delimiter[delimiter_length] = '"';
        phase = BODY;
        continue;
      }
      if (delimiter_length < 16 && raw_delimiter_char(c) && c != '\n') {
        delimiter[delimiter_length++] = c;
        continue;
      }
      const std::uint32_t column = column_of(buffer, cur - 1);
      if (delimiter_length == 16) {
        prep_report_at(reader, PREP_DL_ERROR, token->location, column,
                       "raw string delimiter longer than 16 characters");
      } else {
        prep_report_at(reader, PREP_DL_ERROR, token->location, column,
                       "invalid character '%c' in raw string delimiter",
                       static_cast<int>(c));
      }
      if (first) {
        prep_release_chunks(reader, first);
      }
      // Gives up on the raw string: only the prefix becomes a token, and pos goes back to the
      // quote, which the next scan takes as the start of an ordinary string. For R"a b( the blank
      // is refused, and "R" comes out alone. prefix_start is used since base may have moved on.
      buffer->pos = quote;
      prep_make_string_token(reader, token, prefix_start,
                             static_cast<std::size_t>(quote - prefix_start),
                             TK_OTHER);
      return;
    }
    if (phase == SUFFIX) {
      if (c == delimiter[suffix_length]) {
        if (suffix_length == delimiter_length) {
          break; // the closing quote
        }
        ++suffix_length;
        continue;
      }
      // A mismatch does not consume the character: it drops through to the tests below, as it may
      // itself be a ")". In R"x())x" the second ")" fails against x and at once begins the match
      // that succeeds.
      phase = BODY;
    }
    if (c == ')') {
      phase = SUFFIX;
      suffix_length = 0;
      continue;
    }
    if (c == '\n') {
      if (reader->input.lexing_directive || reader->expander.arg_gathering ||
          reader->pragmas.pragma_tokens_open) {
        --cur;
        kind = TK_OTHER;
        prep_report_at(reader, PREP_DL_ERROR, token->location, 0,
                       "unterminated raw string");
        break;
      }
      // The finished line, with its newline, has to be copied before the next one is fetched,
      // since base and cur point into the current line only.
      append(base, static_cast<std::size_t>(cur - base));
      if (cur - 1 < buffer->text_end) {
        prep_next_physical_line(reader, 0);
      }
      // prep_fresh_line expects the line to be marked as used up, with its notes dealt with, so
      // these steps come first. Passing true makes the notes be treated as they are in a comment,
      // where splices and trigraphs have no effect on the code.
      buffer->line_exhausted = 1;
      buffer->pos = cur - 1;
      prep_apply_line_notes(reader, true);
      if (!prep_fresh_line(reader)) {
        // The start of the string is kept because the token turns into an EOF placed at the last
        // line, while the error should still point to where the string began. The gathered chunks
        // are released, as no token will own them.
        const loc_id where = token->location;
        token->kind = TK_EOF;
        token->location = prep_highest_line(reader);
        token->flags = TF_LINE_START;
        if (first) {
          prep_release_chunks(reader, first);
        }
        prep_report_at(reader, PREP_DL_ERROR, where, 0,
                       "unterminated raw string");
        return;
      }
      // A fresh line invalidates every local pointer: buffer, cur, base and note are all taken
      // again from the reader before scanning goes on.
      buffer = reader->input.buffer;
      cur = base = buffer->pos;
      note = &buffer->line_notes[buffer->note_index];
    }
  }

  cur = literal_suffix(reader, token, cur, &kind);
  buffer->pos = cur;
  // No chunk means the whole literal is on one line and unchanged, so one copy is enough.
  // Otherwise the rest is appended and the chunks are measured first and then joined into one
  // piece of reader text.
  if (!first) {
    prep_make_string_token(reader, token, base,
                           static_cast<std::size_t>(cur - base), kind);
    return;
  }
  append(base, static_cast<std::size_t>(cur - base));
  std::size_t total = 0;
  for (prep_chunk *chunk = first; chunk; chunk = chunk->next) {
    total += static_cast<std::size_t>(chunk->cur - chunk->base);
  }
  unsigned char *text = prep_text_alloc(reader, total + 1);
  unsigned char *out = text;
  for (prep_chunk *chunk = first; chunk; chunk = chunk->next) {
    std::size_t n = static_cast<std::size_t>(chunk->cur - chunk->base);
    std::memcpy(out, chunk->base, n);
    out += n;
  }
  *out = '\0';
  // Released only after the copy, since the chunks hold the sole complete text until then. The
  // stored length leaves out the terminator.
  prep_release_chunks(reader, first);
  token->kind = static_cast<std::uint8_t>(kind);
  token->value.str.length = static_cast<std::uint32_t>(total);
  token->value.str.text = text;
}

} // namespace

namespace {

// A literal starting at BASE (the prefix letter or the quote, or "<" of a
// header name).
void lex_literal(prep_instance *reader, prep_lexeme *token,
                 unsigned char *base) {
  prep_input_buffer *buffer = reader->input.buffer;
  unsigned char *cur = base;
  // terminator first serves to walk over the prefix: for u8R it is in turn "u", "8" and "R", with
  // cur left at the quote. The callers have checked the prefix already, so what is neither "R" nor
  // a quote at the end of this walk is the "<" of a header name.
  unsigned terminator = *cur++;
  if (terminator == 'L' || terminator == 'U') {
    terminator = *cur++;
  } else if (terminator == 'u') {
    terminator = *cur++;
    if (terminator == '8') {
      terminator = *cur++;
    }
  }
  if (terminator == 'R') {
    lex_raw_string(reader, token, base, cur);
    return;
  }
  unsigned kind;
  if (terminator == '"') {
    kind = string_kind_for_prefix(base);
  } else if (terminator == '\'') {
    kind = *base == 'L'   ? TK_WCHAR
           : *base == 'U' ? TK_CHAR32
           : *base == 'u' ? TK_CHAR16
                          : TK_CHAR;
  } else {
    terminator = '>';
    kind = TK_HEADER_NAME;
  }

  bool saw_nul = false;
  for (;;) {
    unsigned c = *cur++;
    // A backslash takes the next character with it, so an escaped quote does not end the literal.
    // In a header name it is an ordinary character, and before a newline it must not hide the line
    // end from the loop.
    if (c == '\\' && kind != TK_HEADER_NAME && *cur != '\n') {
      ++cur;
    } else if (c == terminator) {
      break;
    } else if (c == '\n') {
      --cur;
      if (terminator == '>') {
        // No ">" on this line, so this is not a header name. pos has not been updated; scan_token
        // sees TK_LESS, sets pos just after the "<" and lexes an operator.
        token->kind = TK_LESS;
        return;
      }
      // An unterminated literal keeps its text up to the line end as TK_OTHER. cur was moved back,
      // so the newline is still there for the scanner. Assembler sources get no message, as stray
      // quotes are common in them.
      kind = TK_OTHER;
      break;
    } else if (c == '\0') {
      saw_nul = true;
    }
  }
  if (saw_nul && !skipping(reader)) {
    prep_report(reader, PREP_DL_WARNING,
                "null character(s) preserved in literal");
  }
  if (kind == TK_OTHER && reader->settings.language != PREP_LANG_ASM) {
    prep_pedwarn(reader, PREP_DR_NONE, "missing terminating %c character",
                 static_cast<int>(terminator));
  }
  cur = literal_suffix(reader, token, cur, &kind);
  buffer->pos = cur;
  prep_make_string_token(reader, token, base,
                         static_cast<std::size_t>(cur - base), kind);
}

bool starts_literal(const prep_instance *reader, unsigned char c,
                    const unsigned char *cur) {
  const prep_settings &s = reader->settings;
  // "L" needs no setting, "R" needs raw_literals, and "u" and "U" need either u_literals or
  // raw_literals. When this returns false the letter starts a name.
  if (!(c == 'L' || s.raw_literals || (c != 'R' && s.u_literals))) {
    return false;
  }
  // Each further character is read only after the one before it has matched, so the look-ahead
  // cannot run past the newline. "u8" counts only before a string: u8'a' is lexed as the name u8
  // followed by a character literal.
  return (cur[0] == '\'' && c != 'R') || cur[0] == '"' ||
         (cur[0] == 'R' && c != 'R' && cur[1] == '"' && s.raw_literals) ||
         (cur[0] == '8' && c == 'u' &&
          (cur[1] == '"' ||
           (cur[1] == 'R' && cur[2] == '"' && s.raw_literals)));
}

void make_one_byte_other(prep_instance *reader, prep_lexeme *token,
                         const unsigned char *at) {
  prep_make_string_token(reader, token, at, 1, TK_OTHER);
}

void skip_whitespace(prep_instance *reader, unsigned char c) {
  prep_input_buffer *buffer = reader->input.buffer;
  bool saw_nul = false;
  // c has already been consumed on entry, and the loop reads one character too many to find the
  // end of the blanks; the decrement at the bottom gives it back. Null characters count as blanks,
  // with a single warning for the whole stretch.
  do {
    if (c == '\0') {
      saw_nul = true;
    } else if ((c == '\f' || c == '\v') && reader->input.lexing_directive &&
               reader->settings.pedantic_mode) {
      prep_report_at(reader, PREP_DL_PEDWARN, prep_highest_line(reader),
                     column_of(buffer, buffer->pos - 1),
                     "%s in preprocessing directive",
                     c == '\f' ? "form feed" : "vertical tab");
    }
    c = *buffer->pos++;
  } while (char_has_class(c, CC_OTHER_SPACE));
  if (saw_nul && !skipping(reader)) {
    prep_report(reader, PREP_DL_WARNING, "null character(s) ignored");
  }
  buffer->pos--;
}

// The longer operator KIND when the next character is NEXT.
bool take(prep_input_buffer *buffer, prep_lexeme *token, unsigned char next,
          unsigned kind) {
  // On a mismatch neither pos nor the token changes, so calls can be chained and the shorter
  // operator set by the caller stays in force.
  if (*buffer->pos != next) {
    return false;
  }
  buffer->pos++;
  token->kind = static_cast<std::uint8_t>(kind);
  return true;
}

// "c", "cc" or "c=".
void doubled_or_assign(prep_input_buffer *buffer, prep_lexeme *token,
                       unsigned char c, unsigned single, unsigned doubled,
                       unsigned assign) {
  token->kind = static_cast<std::uint8_t>(single);
  // The doubled form is tried first and "=" only if that fails, so "++=" gives "++" and then "=".
  if (!take(buffer, token, c, doubled)) {
    take(buffer, token, '=', assign);
  }
}

// The digraph for KIND, whose second character is at pos.
void take_digraph(prep_input_buffer *buffer, prep_lexeme *token,
                  unsigned kind) {
  // KIND must be one of the six kinds that have a digraph, since the flag set here makes
  // prep_kind_spelling index the digraph table with it.
  buffer->pos++;
  token->flags |= TF_DIGRAPH;
  token->kind = static_cast<std::uint8_t>(kind);
}

} // namespace

void prep_init_run(prep_token_run *run, std::uint32_t count) {
  // The slots start zeroed. prev is not set here, so whoever links the run into a list has to do
  // it, as prep_next_run does.
  run->base =
      static_cast<prep_lexeme *>(calloc_or_exit(count, sizeof(prep_lexeme)));
  run->limit = run->base + count;
  run->next = nullptr;
  run->text = nullptr;
}

prep_token_run *prep_next_run(prep_token_run *run) {
  // Runs are kept once made and used again on later lines, so a new one is allocated only the
  // first time the list is walked this far.
  if (!run->next) {
    auto *next = static_cast<prep_token_run *>(
        calloc_or_exit(1, sizeof(prep_token_run)));
    prep_init_run(next, PREP_RUN_TOKENS);
    next->prev = run;
    run->next = next;
  }
  return run->next;
}

namespace {

// Whether nothing but the run just filled can still be reached: no
// expansion frame points into the runs, no invocation or look-ahead holds
// them, no token is backed up, and no directive or pragma is being read.
bool runs_reusable(const prep_instance *reader) {
  return reader->input.token_hold == 0 && reader->input.pending_tokens == 0 &&
         reader->expander.top_frame == &reader->expander.bottom_frame &&
         !reader->input.lexing_directive && !reader->pragmas.pragma_tokens_open;
}

void give_back_text(prep_instance *reader, prep_token_run *run) {
  // Clearing the pointer makes a second call harmless, which step_run depends on when the second
  // run is also the current one.
  if (run->text) {
    prep_release_chunks(reader, run->text);
    run->text = nullptr;
  }
}

// Moves past the end of the current run.
void step_run(prep_instance *reader) {
  prep_token_run *const first = &reader->input.first_run;
  prep_token_run *const run = reader->input.current_run;
  if (run != first && first->next && runs_reusable(reader)) {
    // Only the run just filled can still be reached (the host's last
    // tokens, a token backed up): its slots become the first run's, and the
    // second run, whose tokens are older, takes the next ones.  A long
    // line then lives in two runs instead of growing with its tokens.
    prep_token_run *const second = first->next;
    // Only slots and text are exchanged; the links between the runs stay. If the first run holds
    // tokens 1 to N and the second N+1 to 2N, the first now holds N+1 to 2N and the old slots are
    // written next. The run before the current one thus still ends with the latest token, as
    // backing up and prep_temp_token require.
    std::swap(first->base, run->base);
    std::swap(first->limit, run->limit);
    std::swap(first->text, run->text);
    // The slots about to be written again, and their text, are dead.
    give_back_text(reader, second);
    give_back_text(reader, run);
    reader->input.current_run = second;
    reader->input.next_token_slot = second->base;
    return;
  }
  // Something may still point into the older runs, or there is no second run yet, so the list is
  // walked on without reusing slots.
  reader->input.current_run = prep_next_run(run);
  reader->input.next_token_slot = reader->input.current_run->base;
}

} // namespace

void prep_release_run_text(prep_instance *reader) {
  // Every literal spelled into run storage loses its text here, so no token from an earlier line
  // may still be in use.
  for (prep_token_run *run = &reader->input.first_run; run; run = run->next) {
    give_back_text(reader, run);
  }
}

namespace {

prep_lexeme *scan_token(prep_instance *reader) {
  // Callers that scan directly (raw lexing) may reach the end of a run;
  // the token goes to the next one rather than past the array.
  if (reader->input.next_token_slot == reader->input.current_run->limit) {
    step_run(reader);
  }
  prep_lexeme *result = reader->input.next_token_slot++;
  result->flags = 0;
  prep_input_buffer *buffer = reader->input.buffer;

fresh_line:
  if (!buffer || buffer->line_exhausted) {
    if (reader->pragmas.pragma_tokens_open) {
      result->kind = TK_PRAGMA_EOL;
      reader->pragmas.pragma_tokens_open = 0;
      if (!reader->pragmas.pragma_expands) {
        reader->expander.expansion_off--;
      }
      return result;
    }
    // A directive ends with its line: TK_EOF is returned without fetching another, so a directive
    // cannot read beyond itself. Outside a directive TK_EOF means that no line could be had, and
    // only then does it get a location and the line-start flag.
    if (reader->input.lexing_directive || !prep_fresh_line(reader)) {
      result->kind = TK_EOF;
      if (!reader->input.lexing_directive) {
        result->location = prep_highest_line(reader);
        result->flags = TF_LINE_START;
      }
      return result;
    }
    buffer = reader->input.buffer;
    // With no one holding tokens, a new line starts again at the first slot of the first run, and
    // the slot claimed above is given up. Old pointers then refer to overwritten tokens; whoever
    // needs them across lines must raise token_hold first.
    if (!reader->input.token_hold) {
      if (reader->input.run_text) {
        prep_release_run_text(reader);
      }
      reader->input.current_run = &reader->input.first_run;
      result = reader->input.first_run.base;
      reader->input.next_token_slot = result + 1;
    }
    // Assigned, not added, which drops a space flag left from the end of the previous line. While
    // macro arguments are gathered a line break counts as white space, hence the flag added below.
    result->flags = TF_LINE_START;
    if (reader->expander.arg_gathering == 2) {
      result->flags |= TF_SPACE_BEFORE;
    }
  }

skip_white:
  if (buffer->pos >= buffer->line_notes[buffer->note_index].position &&
      !reader->input.buffer_beneath) {
    prep_apply_line_notes(reader, false);
  }
  if (reader->input.forced_location) {
    result->location = *reader->input.forced_location;
  } else {
    // Set again after each stretch of blanks or comment, so the token ends up with the column of
    // its own first character.
    result->location =
        prep_column_location(reader, column_of(buffer, buffer->pos));
  }
  {
    unsigned char *const start = buffer->pos;
    unsigned char c = *buffer->pos++;
    switch (c) {
    case ' ':
    case '\t':
    case '\f':
    case '\v':
    case '\0':
      skip_whitespace(reader, c);
      result->flags |= TF_SPACE_BEFORE;
      goto skip_white;

    case '\n':
      // The exhausted mark sends the jump below to fetch a line or to end the directive. A newline
      // at the very end of the text begins no further line and is not counted.
      buffer->line_exhausted = 1;
      if (buffer->pos < buffer->text_end) {
        prep_next_physical_line(reader, 0);
      }
      goto fresh_line;

    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      prep_norm_state norm{};
      lex_number(reader, result, start, &norm);
      warn_about_normalization(reader, result, &norm);
      break;
    }

    case 'L':
    case 'u':
    case 'U':
    case 'R':
      if (starts_literal(reader, c, buffer->pos)) {
        lex_literal(reader, result, start);
        break;
      }
      [[fallthrough]];
    case '_':
    case 'a':
    case 'b':
    case 'c':
    case 'd':
    case 'e':
    case 'f':
    case 'g':
    case 'h':
    case 'i':
    case 'j':
    case 'k':
    case 'l':
    case 'm':
    case 'n':
    case 'o':
    case 'p':
    case 'q':
    case 'r':
    case 's':
    case 't':
    case 'v':
    case 'w':
    case 'x':
    case 'y':
    case 'z':
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'F':
    case 'G':
    case 'H':
    case 'I':
    case 'J':
    case 'K':
    case 'M':
    case 'N':
    case 'O':
    case 'P':
    case 'Q':
    case 'S':
    case 'T':
    case 'V':
    case 'W':
    case 'X':
    case 'Y':
    case 'Z': {
      prep_norm_state norm{};
      result->kind = TK_NAME;
      prep_ident *node = lex_identifier(reader, start, false, &norm);
      result->value.node = node;
      // Names such as "and" act as operators. The operator kind is read from directive_index above
      // its lowest bit, and value.node stays set because comparing and spelling such a token rely
      // on it.
      if (prep_node_has(node, PREP_NF_OPERATOR)) {
        result->flags |= TF_NAMED_OP;
        result->kind = static_cast<std::uint8_t>(node->directive_index >> 1);
      }
      warn_about_normalization(reader, result, &norm);
      break;
    }

    case '\'':
    case '"':
      lex_literal(reader, result, start);
      break;

    case '/':
      if (*buffer->pos == '*') {
        if (prep_skip_block_comment(reader)) {
          prep_report(reader, PREP_DL_ERROR, "unterminated comment");
        }
      } else if (*buffer->pos == '/' && prep_skip_line_comment(reader)) {
        // Skipped up to the line end.
      } else if (*buffer->pos == '=') {
        buffer->pos++;
        result->kind = TK_DIV_EQ;
        break;
      } else {
        result->kind = TK_DIV;
        break;
      }
      // A dropped comment counts as one space and the same slot is used for the next token. buffer
      // is read again, as skipping a comment can move through several lines.
      if (!reader->input.keep_comment_tokens) {
        result->flags |= TF_SPACE_BEFORE;
        buffer = reader->input.buffer;
        goto skip_white;
      }
      prep_save_comment(reader, result, start, start[1] == '*' ? '*' : '/');
      break;

    case '<':
      if (reader->input.expect_angle_header) {
        lex_literal(reader, result, start);
        if (result->kind != TK_LESS) {
          break;
        }
        // The header name had no closing ">", so scanning restarts right after the "<", and the
        // characters behind it become ordinary tokens.
        buffer->pos = start + 1;
      }
      result->kind = TK_LESS;
      if (take(buffer, result, '=', TK_LESS_EQ)) {
      } else if (take(buffer, result, '<', TK_LSHIFT)) {
        take(buffer, result, '=', TK_LSHIFT_EQ);
      } else if (reader->settings.digraphs) {
        if (*buffer->pos == ':') {
          const std::uint32_t lang = reader->settings.language;
          // The C++11 exception for "<::": unless ":" or ">" follows, it is "<" and then "::". So
          // A<::B> keeps its scope operator, while "<:::" and "<::>" start with the digraph for
          // "[".
          if ((lang == PREP_LANG_GNUCXX11 || lang == PREP_LANG_CXX11) &&
              buffer->pos[1] == ':' && buffer->pos[2] != ':' &&
              buffer->pos[2] != '>') {
            break;
          }
          take_digraph(buffer, result, TK_OPEN_SQUARE);
        } else if (*buffer->pos == '%') {
          take_digraph(buffer, result, TK_OPEN_BRACE);
        }
      }
      break;

    case '>':
      result->kind = TK_GREATER;
      if (!take(buffer, result, '=', TK_GREATER_EQ) &&
          take(buffer, result, '>', TK_RSHIFT)) {
        take(buffer, result, '=', TK_RSHIFT_EQ);
      }
      break;

    case '%':
      result->kind = TK_MOD;
      if (take(buffer, result, '=', TK_MOD_EQ) || !reader->settings.digraphs) {
        break;
      }
      if (*buffer->pos == ':') {
        take_digraph(buffer, result, TK_HASH);
        // Both characters must match before either is taken: in "%:%" the last "%" is a token of
        // its own.
        if (buffer->pos[0] == '%' && buffer->pos[1] == ':') {
          buffer->pos += 2;
          result->kind = TK_PASTE;
          // Set because prep_same_token compares token_no for "##"; slots are reused, so an old
          // value could otherwise make equal tokens differ.
          result->value.token_no = 0;
        }
      } else if (*buffer->pos == '>') {
        take_digraph(buffer, result, TK_CLOSE_BRACE);
      }
      break;

    case '.':
      result->kind = TK_DOT;
      // A digit after the point makes it a number, so ".5" is one token. Two points without a
      // third give two separate "." tokens.
      if (char_has_class(*buffer->pos, CC_DIGIT)) {
        prep_norm_state norm{};
        lex_number(reader, result, start, &norm);
        warn_about_normalization(reader, result, &norm);
      } else if (buffer->pos[0] == '.' && buffer->pos[1] == '.') {
        buffer->pos += 2;
        result->kind = TK_ELLIPSIS;
      } else if (reader->settings.is_cxx) {
        take(buffer, result, '*', TK_DOT_STAR);
      }
      break;

    case '+':
      doubled_or_assign(buffer, result, '+', TK_PLUS, TK_PLUS_PLUS, TK_PLUS_EQ);
      break;

    case '-':
      result->kind = TK_MINUS;
      if (take(buffer, result, '>', TK_DEREF)) {
        if (reader->settings.is_cxx) {
          take(buffer, result, '*', TK_DEREF_STAR);
        }
      } else {
        take(buffer, result, '-', TK_MINUS_MINUS) ||
            take(buffer, result, '=', TK_MINUS_EQ);
      }
      break;

    case '&':
      doubled_or_assign(buffer, result, '&', TK_AND, TK_AND_AND, TK_AND_EQ);
      break;

    case '|':
      doubled_or_assign(buffer, result, '|', TK_OR, TK_OR_OR, TK_OR_EQ);
      break;

    case ':':
      result->kind = TK_COLON;
      // "::" is one token only in C++. In C the first ":" is returned by itself, and the second
      // may still form ":>" with what follows.
      if (reader->settings.is_cxx && take(buffer, result, ':', TK_SCOPE)) {
        break;
      }
      if (reader->settings.digraphs && *buffer->pos == '>') {
        take_digraph(buffer, result, TK_CLOSE_SQUARE);
      }
      break;

    case '*':
      result->kind = TK_MULT;
      take(buffer, result, '=', TK_MULT_EQ);
      break;
    case '=':
      result->kind = TK_EQ;
      take(buffer, result, '=', TK_EQ_EQ);
      break;
    case '!':
      result->kind = TK_NOT;
      take(buffer, result, '=', TK_NOT_EQ);
      break;
    case '^':
      result->kind = TK_XOR;
      take(buffer, result, '=', TK_XOR_EQ);
      break;
    case '#':
      result->kind = TK_HASH;
      if (take(buffer, result, '#', TK_PASTE)) {
        result->value.token_no = 0;
      }
      break;

    case '?':
      result->kind = TK_QUERY;
      break;
    case '~':
      result->kind = TK_COMPL;
      break;
    case ',':
      result->kind = TK_COMMA;
      break;
    case '(':
      result->kind = TK_OPEN_PAREN;
      break;
    case ')':
      result->kind = TK_CLOSE_PAREN;
      break;
    case '[':
      result->kind = TK_OPEN_SQUARE;
      break;
    case ']':
      result->kind = TK_CLOSE_SQUARE;
      break;
    case '{':
      result->kind = TK_OPEN_BRACE;
      break;
    case '}':
      result->kind = TK_CLOSE_BRACE;
      break;
    case ';':
      result->kind = TK_SEMICOLON;
      break;
    case '@':
      result->kind = TK_ATSIGN;
      break;

    case '$':
    case '\\': {
      // forms_identifier examines the character at pos, so the one just consumed is put back. If
      // it starts no name, pos is set behind it again and it becomes a token of one byte;
      // otherwise the scan would never advance.
      buffer->pos = start;
      prep_norm_state norm{};
      if (forms_identifier(reader, true, &norm)) {
        result->kind = TK_NAME;
        result->value.node = lex_identifier(reader, start, true, &norm);
        warn_about_normalization(reader, result, &norm);
        break;
      }
      buffer->pos = start + 1;
      make_one_byte_other(reader, result, start);
      break;
    }

    // Whatever has no case above, such as each byte of a raw UTF-8 sequence outside literals and
    // comments, becomes a TK_OTHER token of one byte.
    default:
      make_one_byte_other(reader, result, start);
      break;
    }
  }
  return result;
}

} // namespace

// Reads a token without running directives or skipping groups. At the end of a run it wraps around
// instead of taking another run, so an earlier token may be overwritten by any later call.
const prep_lexeme *prep_lex_raw_token(prep_instance *reader) {
  // The token handed out last is dead: a full run starts over.
  if (reader->input.next_token_slot == reader->input.current_run->limit) {
    reader->input.next_token_slot = reader->input.current_run->base;
  }
  return prep_scan_token(reader);
}

prep_lexeme *prep_scan_token(prep_instance *reader) {
  // Spellings go with the run's slots when only the host can keep the
  // token; otherwise (directives, expansions, look-ahead) they stay.
  reader->input.run_text = runs_reusable(reader);
  prep_lexeme *token = scan_token(reader);
  // Reset so that text made by prep_make_string_token outside a scan goes to the reader's storage
  // and does not vanish with a run.
  reader->input.run_text = false;
  return token;
}

std::size_t prep_token_runs_held(const prep_instance *reader) {
  std::size_t count = 0;
  for (const prep_token_run *run = &reader->input.first_run; run;
       run = run->next) {
    ++count;
  }
  return count;
}

std::uint32_t prep_frame_token_count(const prep_expansion_frame *frame) {
  // last is one past the final token. Tokens held directly and tokens held by pointer need
  // separate subtractions, as their elements differ in size.
  switch (frame->kind) {
  case PREP_FRAME_TOKENS:
    return static_cast<std::uint32_t>(frame->last.token - frame->first.token);
  case PREP_FRAME_TOKEN_POINTERS:
  case PREP_FRAME_LOCATED:
    return static_cast<std::uint32_t>(frame->last.pointer -
                                      frame->first.pointer);
  default:
    std::abort();
  }
}

namespace {

const prep_lexeme *frame_token_at(const prep_expansion_frame *frame,
                                  std::uint32_t index) {
  // INDEX must be below the frame's count; nothing is checked here.
  if (frame->kind == PREP_FRAME_TOKENS) {
    return frame->first.token + index;
  }
  return frame->first.pointer[index];
}

} // namespace

prep_lexeme *prep_fetch_token(prep_instance *reader) {
  for (;;) {
    if (reader->input.next_token_slot == reader->input.current_run->limit) {
      step_run(reader);
    }
    if (reader->input.next_token_slot < reader->input.current_run->base ||
        reader->input.next_token_slot >= reader->input.current_run->limit) {
      std::abort();
    }
    prep_lexeme *result;
    // Backed-up tokens lie in the slots from next_token_slot on, so replaying one is just stepping
    // over it. They pass through the same line-start handling as new ones, which is how a "#" met
    // during a peek gets its directive run later.
    if (reader->input.pending_tokens) {
      result = reader->input.next_token_slot++;
      reader->input.pending_tokens--;
    } else {
      result = prep_scan_token(reader);
    }
    if (result->flags & TF_LINE_START) {
      if (result->kind == TK_HASH && reader->expander.arg_gathering != 1) {
        // When the directive handler takes the line, directive_token tells the outcome: padding
        // means there is nothing to hand out and reading goes on, and any other kind is returned
        // in place of the "#". When it declines, the "#" itself is an ordinary token.
        if (prep_run_directive_line(reader,
                                    (result->flags & TF_SPACE_BEFORE) != 0)) {
          if (reader->directives.directive_token.kind == TK_PADDING) {
            continue;
          }
          result = &reader->directives.directive_token;
        }
      } else if (reader->pragmas.pragma_tokens_open) {
        result = &reader->directives.directive_token;
      }
      if (reader->host_hooks.on_line_change &&
          !reader->input.in_skipped_group) {
        reader->host_hooks.on_line_change(reader, result,
                                          reader->expander.arg_gathering);
      }
    }
    if (reader->input.lexing_directive || reader->pragmas.pragma_tokens_open) {
      return result;
    }
    reader->files.guard_valid = 0;
    // A line-start "#" not run as a directive (a look-ahead) ends skipping
    // too: the directive runs when the "#" is read again.
    if (!reader->input.in_skipped_group || result->kind == TK_EOF ||
        (reader->expander.arg_gathering == 1 && result->kind == TK_HASH &&
         (result->flags & TF_LINE_START))) {
      return result;
    }
  }
}

void prep_backup_lexer_tokens(prep_instance *reader, std::uint32_t count) {
  // The tokens must still be in the runs, so callers keep token_hold raised or back up at once.
  // Stepping back onto the base of a run moves to the limit of the one before, which is the same
  // place: from base + 1, two steps end at the previous run's limit - 1. With tokens pending,
  // step_run does not recycle slots, so fetching walks forward over the same ones.
  reader->input.pending_tokens += count;
  while (count--) {
    reader->input.next_token_slot--;
    if (reader->input.next_token_slot == reader->input.current_run->base &&
        reader->input.current_run->prev) {
      reader->input.current_run = reader->input.current_run->prev;
      reader->input.next_token_slot = reader->input.current_run->limit;
    }
  }
}

prep_lexeme *prep_temp_token(prep_instance *reader) {
  // The token before the new slot gives its location.
  loc_id location = 0;
  if (reader->input.next_token_slot != reader->input.current_run->base) {
    location = reader->input.next_token_slot[-1].location;
  } else if (reader->input.current_run->prev) {
    location = reader->input.current_run->prev->limit[-1].location;
  }
  // prep_next_run is called directly, not step_run, so inserting a token never recycles slots that
  // may still be in use.
  if (reader->input.next_token_slot == reader->input.current_run->limit) {
    reader->input.current_run = prep_next_run(reader->input.current_run);
    reader->input.next_token_slot = reader->input.current_run->base;
  }
  if (reader->input.pending_tokens) {
    // Shift the pending tokens up by one slot, from the last one down,
    // across runs where they reach the end of one.
    prep_token_run *run = reader->input.current_run;
    prep_lexeme *slot = reader->input.next_token_slot;
    // With two tokens pending in slots 5 and 6, slot ends at 7; then 6 is copied to 7 and 5 to 6,
    // which frees 5 for the new token. Copying from the last one down keeps a token from being
    // overwritten before it has moved.
    for (std::uint32_t i = 0; i < reader->input.pending_tokens; ++i) {
      ++slot;
      if (slot == run->limit) {
        run = prep_next_run(run);
        slot = run->base;
      }
    }
    // slot is the free place past the last pending token.
    for (std::uint32_t i = 0; i < reader->input.pending_tokens; ++i) {
      prep_lexeme *from;
      prep_token_run *from_run = run;
      if (slot == run->base) {
        from_run = run->prev;
        from = from_run->limit - 1;
      } else {
        from = slot - 1;
      }
      *slot = *from;
      run = from_run;
      slot = from;
    }
  }
  prep_lexeme *result = reader->input.next_token_slot++;
  // Slots are reused, so old contents must go. A zero kind is the "=" operator, so the caller has
  // to set the kind itself.
  std::memset(static_cast<void *>(result), 0, sizeof *result);
  result->location = location;
  return result;
}

const prep_lexeme *prep_peek_token(prep_instance *reader, std::int32_t index) {
  for (prep_expansion_frame *frame = reader->expander.top_frame;
       frame != &reader->expander.bottom_frame; frame = frame->prev) {
    // Looks first at what remains in the expansion frames, from the innermost outwards. With index
    // 3 and two tokens left in the top frame, the search goes on with index 1 in the next one;
    // only what no frame covers is read from the lexer.
    std::uint32_t count = prep_frame_token_count(frame);
    if (static_cast<std::uint32_t>(index) < count) {
      return frame_token_at(frame, static_cast<std::uint32_t>(index));
    }
    index -= static_cast<std::int32_t>(count);
  }
  // Directives do not run inside the look-ahead: their tokens would sit
  // between the tokens handed out, and backing up would replay the wrong
  // slots.  A "#" that starts a line ends the look-ahead instead and is read
  // again (and run) later.  At the end of a buffer the lexer then gives EOF
  // without leaving the buffer; that EOF is not backed up, so reading on
  // leaves the buffer (or ends the input) as it would have without a peek.
  reader->input.token_hold++;
  const std::uint8_t saved_gathering = reader->expander.arg_gathering;
  reader->expander.arg_gathering = 1;
  std::uint32_t fetched = 0;
  const prep_lexeme *token = nullptr;
  // Index 0 reads one token. The loop can stop early at EOF or a line-start "#", so the result may
  // be nearer than the index asked for, and callers have to check its kind.
  do {
    token = prep_fetch_token(reader);
    ++fetched;
    if (token->kind == TK_EOF ||
        (token->kind == TK_HASH && (token->flags & TF_LINE_START))) {
      break;
    }
  } while (index--);
  reader->expander.arg_gathering = saved_gathering;
  // directive_token does not live in a run, so only an EOF that took a slot has one to give back.
  // The returned EOF stays readable just until the next token is lexed into that slot.
  if (token->kind == TK_EOF && token != &reader->directives.directive_token) {
    // Give the EOF's slot back without making it pending.
    prep_backup_lexer_tokens(reader, 1);
    reader->input.pending_tokens--;
    --fetched;
  }
  prep_backup_lexer_tokens(reader, fetched);
  // Lowered only after the tokens are pending again: while it is raised, a new line does not
  // restart at the first run and overwrite the tokens already peeked.
  reader->input.token_hold--;
  return token;
}

const unsigned char *prep_make_string_token(prep_instance *reader,
                                            prep_lexeme *token,
                                            const unsigned char *text,
                                            std::size_t length, unsigned kind) {
  // The text is copied because line buffers are reworked in place and do not outlast their tokens.
  // With run_text set the copy dies with the run's slots; otherwise it stays in the reader's
  // storage.
  unsigned char *copy =
      reader->input.run_text
          ? prep_chunk_alloc(reader, &reader->input.current_run->text,
                             length + 1)
          : prep_text_alloc(reader, length + 1);
  if (length <= 8) {
    // Most numbers: a call to memcpy would cost more than the copy.
    for (std::size_t i = 0; i < length; ++i) {
      copy[i] = text[i];
    }
  } else {
    std::memcpy(copy, text, length);
  }
  copy[length] = '\0';
  token->kind = static_cast<std::uint8_t>(kind);
  token->value.str.length = static_cast<std::uint32_t>(length);
  token->value.str.text = copy;
  return copy;
}

unsigned prep_token_value_slot(const prep_lexeme *token) {
  switch (prep_kind_category_of(token->kind)) {
  case PREP_CAT_NAME:
    return 0;
  case PREP_CAT_LITERAL:
    return 2;
  case PREP_CAT_OPERATOR:
    return token->kind == TK_PASTE ? 4 : 6;
  default:
    if (token->kind == TK_MACRO_ARG) {
      return 3;
    }
    if (token->kind == TK_PADDING) {
      return 1;
    }
    if (token->kind == TK_PRAGMA) {
      return 5;
    }
    return 6;
  }
}

std::size_t prep_spelling_size_bound(const prep_lexeme *token) {
  switch (prep_kind_category_of(token->kind)) {
  case PREP_CAT_NAME:
    // An identifier byte is counted as ten characters, the length of \UXXXXXXXX, which is the
    // longest any one of them can become. A two-byte letter reserves 20 and uses 10.
    return std::size_t{token->value.node->length} * 10;
  case PREP_CAT_LITERAL:
    return token->value.str.length;
  default:
    // A named operator is spelled by its identifier.
    if (token->flags & TF_NAMED_OP) {
      return std::size_t{token->value.node->length} * 10;
    }
    // Covers the longest operator spelling, the four characters of the digraph "%:%:". The bound
    // does not include a terminator; callers add room for it.
    return 6;
  }
}

const char *prep_kind_spelling(unsigned kind, unsigned flags) {
  // The digraph flag is valid only with the six kinds from TK_HASH on; any other kind would index
  // outside that table.
  if (flags & TF_DIGRAPH) {
    return prep_digraph_spellings[kind - TK_HASH];
  }
  if (flags & TF_NAMED_OP) {
    return prep_operator_name(kind);
  }
  return prep_token_kinds[kind].spelling;
}

namespace {

// Writes an identifier's text, non-ASCII UTF-8 sequences as \UXXXXXXXX.
template <typename Put>
void spell_identifier(const prep_ident *node, bool escape, Put put) {
  static const char hex[] = "0123456789abcdef";
  const unsigned char *p = node->text;
  const unsigned char *end = p + node->length;
  while (p < end) {
    unsigned char c = *p;
    if (!escape || c < 0x80) {
      put(c);
      ++p;
      continue;
    }
    // The lead byte gives the number of bytes that follow and, through the mask, its own payload
    // bits. For c3 a9 there is one: 3 shifted by six, with 0x29 added, is 0xe9, written as
    // \U000000e9. Stray continuation bytes and cut-off sequences abort, so an identifier's text
    // must be well-formed UTF-8.
    int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : -1;
    if (extra < 0 || end - p <= extra) {
      std::abort();
    }
    std::uint32_t code = c & (0x3f >> extra);
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xc0) != 0x80) {
        std::abort();
      }
      code = (code << 6) | (p[i] & 0x3f);
    }
    p += extra + 1;
    put('\\');
    put('U');
    for (int shift = 28; shift >= 0; shift -= 4) {
      put(static_cast<unsigned char>(hex[(code >> shift) & 0xf]));
    }
  }
}

} // namespace

unsigned char *prep_token_spelling(prep_instance *reader,
                                   const prep_lexeme *token,
                                   unsigned char *buffer, bool for_string) {
  // put captures the pointer by reference, so each character written moves the position that is
  // returned. BUFFER needs room for prep_spelling_size_bound bytes; no terminator is written.
  // for_string keeps identifiers in UTF-8 where the other uses escape them.
  auto put = [&buffer](unsigned char c) { *buffer++ = c; };
  switch (prep_kind_category_of(token->kind)) {
  case PREP_CAT_OPERATOR: {
    if (token->flags & TF_NAMED_OP) {
      spell_identifier(token->value.node, !for_string, put);
      break;
    }
    const char *text = prep_kind_spelling(token->kind, token->flags);
    std::size_t n = std::strlen(text);
    std::memcpy(buffer, text, n);
    buffer += n;
    break;
  }
  case PREP_CAT_NAME:
    spell_identifier(token->value.node, !for_string, put);
    break;
  case PREP_CAT_LITERAL:
    std::memcpy(buffer, token->value.str.text, token->value.str.length);
    buffer += token->value.str.length;
    break;
  default:
    // Kinds such as padding or macro arguments have no source spelling. The call is reported as an
    // internal error and returns the position unchanged.
    prep_report(reader, PREP_DL_ICE, "unspellable token %s",
                prep_token_kinds[token->kind].spelling);
    break;
  }
  return buffer;
}

const unsigned char *prep_token_as_string(prep_instance *reader,
                                          const prep_lexeme *token) {
  std::size_t bound = prep_spelling_size_bound(token);
  // The result belongs to the reader's text storage, so the caller does not free it. The extra
  // byte is for the terminator.
  unsigned char *text = prep_text_alloc(reader, bound + 1);
  unsigned char *end = prep_token_spelling(reader, token, text, false);
  *end = '\0';
  return text;
}

void prep_write_token(const prep_lexeme *token, std::FILE *stream) {
  auto put = [stream](unsigned char c) { std::putc(c, stream); };
  switch (prep_kind_category_of(token->kind)) {
  case PREP_CAT_OPERATOR:
    if (token->flags & TF_NAMED_OP) {
      spell_identifier(token->value.node, true, put);
    } else {
      std::fputs(prep_kind_spelling(token->kind, token->flags), stream);
    }
    break;
  case PREP_CAT_NAME:
    spell_identifier(token->value.node, true, put);
    break;
  case PREP_CAT_LITERAL:
    std::fwrite(token->value.str.text, 1, token->value.str.length, stream);
    break;
  // Unlike prep_token_spelling, kinds without a spelling are passed over silently, as output
  // streams may contain them.
  default:
    break;
  }
}

// The first token of the line is written without a space before it, so
// that the text never starts with a blank and a directive name given to
// prep_line_as_text is followed by exactly one.
void prep_write_line(prep_instance *reader, std::FILE *stream) {
  bool first = true;
  for (;;) {
    const prep_lexeme *token = prep_next_token(reader);
    // Reads until TK_EOF, which in a directive comes at the end of its line; called elsewhere it
    // would run on to the end of the input.
    if (token->kind == TK_EOF) {
      break;
    }
    if (token->kind == TK_PADDING) {
      continue;
    }
    if ((token->flags & TF_SPACE_BEFORE) && !first) {
      std::putc(' ', stream);
    }
    prep_write_token(token, stream);
    first = false;
  }
  std::putc('\n', stream);
}

char *prep_line_as_text(prep_instance *reader, const char *directive_name) {
  // The name's length comes on top of the 120, so "#", the name and the blank fit without a check.
  std::size_t capacity = 120;
  std::size_t out = 0;
  if (directive_name) {
    capacity += std::strlen(directive_name);
  }
  auto *text = static_cast<unsigned char *>(malloc_or_exit(capacity));
  if (directive_name) {
    text[out++] = '#';
    std::size_t n = std::strlen(directive_name);
    std::memcpy(text + out, directive_name, n);
    out += n;
    text[out++] = ' ';
  }
  bool first = true;
  for (;;) {
    const prep_lexeme *token = prep_next_token(reader);
    if (token->kind == TK_EOF) {
      break;
    }
    if (token->kind == TK_PADDING) {
      continue;
    }
    // The two extra bytes are for a blank before the token and for the terminator, so there is
    // still room for the latter when the loop ends. With capacity 120, out at 100 and a name of 30
    // bytes, need is 302; doubling gives only 240, so the buffer grows to 402.
    const std::size_t need = prep_spelling_size_bound(token) + 2;
    if (out + need > capacity) {
      std::size_t grown = capacity * 2;
      if (grown < out + need) {
        grown = out + need;
      }
      // Growing can move the block, which is why the write position is kept as an offset and not
      // as a pointer.
      text = static_cast<unsigned char *>(realloc_or_exit(text, grown));
      capacity = grown;
    }
    if ((token->flags & TF_SPACE_BEFORE) && !first) {
      text[out++] = ' ';
    }
    out = static_cast<std::size_t>(
        prep_token_spelling(reader, token, text + out, false) - text);
    first = false;
  }
  text[out] = '\0';
  // The caller owns the returned heap block and has to free it.
  return reinterpret_cast<char *>(text);
}

bool prep_same_token(const prep_lexeme *a, const prep_lexeme *b) {
  // All flags take part, so "a + b" and "a +b" differ by the space before the last token, and a
  // digraph differs from its plain form. Locations are not compared.
  if (a->kind != b->kind || a->flags != b->flags) {
    return false;
  }
  switch (prep_kind_category_of(a->kind)) {
  case PREP_CAT_LITERAL:
    return a->value.str.length == b->value.str.length &&
           std::memcmp(a->value.str.text, b->value.str.text,
                       a->value.str.length) == 0;
  case PREP_CAT_NAME:
    // Comparing pointers is enough, since names from the same pool with the same text share one
    // node.
    return a->value.node == b->value.node;
  default:
    if (a->kind == TK_PASTE) {
      return a->value.token_no == b->value.token_no;
    }
    if (a->kind == TK_MACRO_ARG) {
      return a->value.arg_index == b->value.arg_index;
    }
    if (a->flags & TF_NAMED_OP) {
      return a->value.node == b->value.node;
    }
    return true;
  }
}

namespace {

bool is_char_or_string(unsigned kind) {
  return (kind >= TK_CHAR && kind <= TK_CHAR32) ||
         (kind >= TK_STRING && kind <= TK_UTF8STRING) ||
         (kind >= TK_CHAR_USERDEF && kind <= TK_UTF8STRING_USERDEF);
}

} // namespace

bool prep_needs_space_between(prep_instance *reader, const prep_lexeme *a,
                              const prep_lexeme *b) {
  // Decides whether two tokens written side by side would be read back as something else. It may
  // ask for a space that is not strictly needed, but the cases follow what scan_token would join.
  // Named operators are spelled as words, so they are handled as names.
  unsigned ak = a->kind;
  unsigned bk = b->kind;
  if (a->flags & TF_NAMED_OP) {
    ak = TK_NAME;
  }
  if (b->flags & TF_NAMED_OP) {
    bk = TK_NAME;
  }
  // c is the first character of the second token's spelling if that is an operator, otherwise -1,
  // which matches none of the tests below.
  int c = -1;
  if (b->flags & TF_DIGRAPH) {
    c = static_cast<unsigned char>(prep_digraph_spellings[bk - TK_HASH][0]);
  } else if (prep_kind_category_of(bk) == PREP_CAT_OPERATOR) {
    c = static_cast<unsigned char>(prep_token_kinds[bk].spelling[0]);
  }
  // Relies on the kind order: the operators up to TK_LSHIFT are those that "=" extends. A ">"
  // before "==" would otherwise be read as ">=" and "=".
  if (ak <= TK_LSHIFT && c == '=') {
    return true;
  }
  switch (ak) {
  case TK_GREATER:
    return c == '>';
  case TK_LESS:
    return c == '%' || c == '<' || c == ':';
  case TK_PLUS:
    return c == '+';
  case TK_MINUS:
    return c == '>' || c == '-';
  case TK_DIV:
    return c == '*' || c == '/';
  case TK_MOD:
  case TK_COLON:
    return c == '>' || c == ':';
  case TK_AND:
    return c == '&';
  case TK_OR:
    return c == '|';
  case TK_HASH:
    return c == '%' || c == '#';
  case TK_DEREF:
    return c == '*';
  case TK_DOT:
    return c == '%' || c == '.' || bk == TK_NUMBER;
  case TK_NAME:
    // A name directly before a literal could become its prefix: L and 'a' would merge into one
    // wide character.
    if (bk == TK_NAME || is_char_or_string(bk)) {
      return true;
    }
    if (bk == TK_NUMBER) {
      // A number that starts like an identifier continues the name
      // ("x" then "1.5"); so does an empty one.
      if (b->value.str.length == 0) {
        return true;
      }
      unsigned char first = b->value.str.text[0];
      return char_has_class(first, CC_IDENT) ||
             (first == '$' && reader->settings.dollar_idents);
    }
    return false;
  case TK_NUMBER:
    // The sign is separated after any number without looking at its last character, since "1e" and
    // "+" would merge into one number.
    return bk == TK_NUMBER || bk == TK_NAME || c == '+' || c == '-' || c == '.';
  case TK_OTHER:
    if (a->value.str.length == 0) {
      return false;
    }
    if (a->value.str.text[0] == '\\') {
      // A lone backslash followed by a name such as u00e9 would be read as a UCN.
      return bk == TK_NAME;
    }
    if (reader->settings.objc_mode && a->value.str.text[0] == '@') {
      return bk == TK_NAME || bk == TK_STRING;
    }
    return false;
  default:
    return false;
  }
}

bool prep_token_is_name(const prep_lexeme *token, const char *text) {
  // Named operators have an operator kind and so do not match, even when their text is the same.
  if (token->kind != TK_NAME) {
    return false;
  }
  std::size_t n = std::strlen(text);
  return token->value.node->length == n &&
         std::memcmp(token->value.node->text, text, n) == 0;
}

void prep_pin_token_locations(prep_instance *reader, const loc_id *location) {
  // The pointer is kept, not the value: the variable must live until the unpinning, and a change
  // to it affects the tokens scanned afterwards.
  reader->input.forced_location = location;
}

void prep_unpin_token_locations(prep_instance *reader) {
  reader->input.forced_location = nullptr;
}

prep_ident *prep_lex_identifier_text(prep_instance *reader,
                                     const unsigned char *text) {
  // Uses the same hash steps as lex_identifier, so the same spelling yields the same node. The
  // text is taken as it stands, without decoding UCNs, and the poisoning and operator-name reports
  // apply here too.
  std::size_t length = std::strlen(reinterpret_cast<const char *>(text));
  std::uint32_t hash = 0;
  for (std::size_t i = 0; i < length; ++i) {
    hash = prep_hash_step(hash, text[i]);
  }
  prep_ident *node = prep_pool_find_hashed(
      reader->pool, text, length, prep_hash_finish(hash, length), true);
  identifier_diagnostics(reader, node);
  return node;
}

prep_saved_comments prep_saved_comments_of(prep_instance *reader) {
  // A snapshot of pointer, count and capacity. The array stays with the reader, so the result may
  // be out of date once another comment is saved or the comments are freed.
  return prep_saved_comments{reader->comments.saved_comments,
                             reader->comments.saved_comment_count,
                             reader->comments.saved_comment_capacity};
}
