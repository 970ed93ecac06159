// The preprocessor front: command line, reader set-up, the -E printer and
// the dependency output.  See front.h.
#include "preprocessor/tests/host/front.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "diagnostics/line-map.h"
#include "preprocessor/host-extras.h"
#include "preprocessor/preprocessor.h"

namespace {

// Lines of distance up to which the printer writes newlines rather than a
// line marker.
constexpr std::uint32_t MAX_BLANK_LINES = 8;

enum family_kind { FAMILY_FROM_NAME, FAMILY_C, FAMILY_CXX, FAMILY_ASM };

// A -D, -U or -A, kept in command-line order.
struct definition_op {
  char kind; // 'D', 'U', 'A' (assert), 'a' (cancel an assertion)
  std::string text;
};

struct front_options {
  const char *program = "prep-front";
  const char *input = nullptr;
  const char *output = nullptr;
  bool line_markers = true;
  bool keep_comments = false;
  bool traditional = false;
  bool preprocessed = false;
  bool no_warnings = false;
  bool pedantic = false;
  bool pedantic_errors = false;
  bool wall = false;
  bool openmp = false;
  int trigraphs = -1;
  family_kind family = FAMILY_FROM_NAME;
  int std_lang = -1; // language row chosen by -std=, or -1
  bool std_is_cxx = false;
  std::vector<std::string> quote_dirs, bracket_dirs, system_dirs;
  std::vector<definition_op> definitions;
  std::vector<std::string> includes;
  unsigned dep_mode = 0; // 1 -MM, 2 -M
  bool dep_missing_ok = false;
  bool dep_phony = false;
  const char *dep_file = nullptr;
  std::vector<std::pair<std::string, bool>> dep_targets; // text, quote
};

// The -E text on its way to the output stream: gathered here and handed to
// the stream in large pieces, since a stream call for each token costs more
// than reading the token.  Whatever else writes to the stream, or to the
// error stream, first sends on what is gathered, so the order stays.
class output_text {
public:
  explicit output_text(std::FILE *stream) : stream_(stream) {}
  output_text(const output_text &) = delete;
  output_text &operator=(const output_text &) = delete;

  std::FILE *stream() const { return stream_; }
  void flush() {
    if (used_) {
      std::fwrite(data_.data(), 1, used_, stream_);
      used_ = 0;
    }
  }
  void put(char c) {
    if (used_ == data_.size()) {
      flush();
    }
    data_[used_++] = c;
  }
  void write(const void *text, std::size_t length) {
    if (length > data_.size() - used_) {
      flush();
      if (length > data_.size()) {
        std::fwrite(text, 1, length, stream_);
        return;
      }
    }
    if (length <= 8) {
      // Most tokens: a call to memcpy would cost more than the copy.
      const char *from = static_cast<const char *>(text);
      for (std::size_t i = 0; i < length; ++i) {
        data_[used_ + i] = from[i];
      }
    } else {
      std::memcpy(data_.data() + used_, text, length);
    }
    used_ += length;
  }
  void puts(const char *text) {
    for (; *text; ++text) {
      put(*text);
    }
  }
  // Room for LENGTH bytes written straight into the buffer, then taken by
  // commit; none when LENGTH is more than the buffer holds.
  unsigned char *room(std::size_t length) {
    if (length > data_.size() - used_) {
      flush();
      if (length > data_.size()) {
        return nullptr;
      }
    }
    return reinterpret_cast<unsigned char *>(data_.data() + used_);
  }
  void commit(const unsigned char *end) {
    used_ = static_cast<std::size_t>(reinterpret_cast<const char *>(end) -
                                     data_.data());
  }

private:
  std::FILE *stream_;
  std::vector<char> data_ = std::vector<char>(std::size_t{1} << 16);
  std::size_t used_ = 0;
};

// The printer's state and everything the callbacks need.
struct front_state {
  front_options options;
  std::FILE *out = nullptr;
  // The -E text, bound to out once the output is open.
  output_text *text = nullptr;
  std::FILE *err = nullptr;
  locmap_table table;
  prep_instance *reader = nullptr;
  bool print = true;
  // The -E printer: the source line the output stands at and its file,
  // whether the current output line holds text, the spaces that go before
  // its first token, the last token written on it (a copy: the reader
  // reuses its token slots).
  std::uint32_t src_line = 1;
  const char *src_file = nullptr;
  bool printed = false;
  std::uint32_t indent = 0;
  bool first_file = true;
  bool has_prev = false;
  prep_lexeme prev{};
  // prev's spelling, for a literal: in prev_short when it fits.
  char prev_short[32] = {};
  std::string prev_text;
  // The token whose line the lexer has just started, if it is to be printed
  // first on it.
  const prep_lexeme *line_token = nullptr;
  std::uint32_t errors = 0;
  bool fatal = false;
  // The file whose includers the last diagnostic listed.
  const locmap_entry *chain_entry = nullptr;
  // When not 0, the front stops reading after this many tokens.
  unsigned long token_limit = 0;
};

// The front's state, kept by the reader for the callbacks.
front_state &state_of(prep_instance *reader) {
  return *static_cast<front_state *>(prep_host_data(reader));
}

// Language rows by -std= spelling.
struct std_row {
  const char *name;
  int lang;
  bool cxx;
};
const std_row std_rows[] = {
    {"c89", PREP_LANG_STDC89, false},
    {"c90", PREP_LANG_STDC89, false},
    {"iso9899:1990", PREP_LANG_STDC89, false},
    {"iso9899:199409", PREP_LANG_STDC94, false},
    {"c99", PREP_LANG_STDC99, false},
    {"c9x", PREP_LANG_STDC99, false},
    {"iso9899:1999", PREP_LANG_STDC99, false},
    {"c11", PREP_LANG_STDC11, false},
    {"c1x", PREP_LANG_STDC11, false},
    {"iso9899:2011", PREP_LANG_STDC11, false},
    {"gnu89", PREP_LANG_GNUC89, false},
    {"gnu90", PREP_LANG_GNUC89, false},
    {"gnu99", PREP_LANG_GNUC99, false},
    {"gnu9x", PREP_LANG_GNUC99, false},
    {"gnu11", PREP_LANG_GNUC11, false},
    {"gnu1x", PREP_LANG_GNUC11, false},
    {"c++98", PREP_LANG_CXX98, true},
    {"c++03", PREP_LANG_CXX98, true},
    {"gnu++98", PREP_LANG_GNUCXX, true},
    {"gnu++03", PREP_LANG_GNUCXX, true},
    {"c++11", PREP_LANG_CXX11, true},
    {"c++0x", PREP_LANG_CXX11, true},
    {"gnu++11", PREP_LANG_GNUCXX11, true},
    {"gnu++0x", PREP_LANG_GNUCXX11, true},
};

bool ends_with(const char *text, const char *suffix) {
  std::size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && !std::strcmp(text + n - m, suffix);
}

unsigned choose_language(const front_options &o) {
  family_kind family = o.family;
  if (family == FAMILY_FROM_NAME) {
    // A known suffix decides; otherwise (standard input too) -std= does.
    const char *name = o.input ? o.input : "";
    family = o.std_lang >= 0 && o.std_is_cxx ? FAMILY_CXX : FAMILY_C;
    if (ends_with(name, ".c") || ends_with(name, ".h") ||
        ends_with(name, ".i")) {
      family = FAMILY_C;
    }
    for (const char *suffix : {".cc", ".cp", ".cpp", ".cxx", ".c++", ".C",
                               ".CPP", ".ii", ".hh", ".hpp", ".H"}) {
      if (ends_with(name, suffix)) {
        family = FAMILY_CXX;
      }
    }
    if (ends_with(name, ".S") || ends_with(name, ".sx")) {
      family = FAMILY_ASM;
    }
  }
  if (family == FAMILY_ASM) {
    return PREP_LANG_ASM;
  }
  if (o.std_lang >= 0 && o.std_is_cxx == (family == FAMILY_CXX)) {
    return static_cast<unsigned>(o.std_lang);
  }
  return family == FAMILY_CXX ? PREP_LANG_GNUCXX : PREP_LANG_GNUC89;
}

// Diagnostics.

const char *level_text(const front_state &f, int level) {
  switch (level) {
  case PREP_DL_PEDWARN:
    return f.options.pedantic_errors ? "error" : "warning";
  case PREP_DL_ERROR:
    return "error";
  case PREP_DL_ICE:
    return "internal compiler error";
  case PREP_DL_NOTE:
    return "note";
  case PREP_DL_FATAL:
    return "fatal error";
  default:
    return "warning";
  }
}

// Before the first diagnostic in a file entered from another, the chain of
// its includers, in the diagnostics' own form: "In file included from
// FILE:LINE", then ",\n                 from FILE:LINE" for each further
// one, then ":".
void write_include_chain(front_state &f, const locmap_entry *map) {
  if (map == f.chain_entry) {
    return;
  }
  f.chain_entry = map;
  bool any = false;
  for (const locmap_entry *includer = locmap_includer(&f.table, map); includer;
       includer = locmap_includer(&f.table, includer)) {
    loc_id at = locmap_last_location(&f.table, includer);
    std::fprintf(f.err, "%s%s:%u",
                 any ? ",\n                 from " : "In file included from ",
                 includer->ordinary.file, locmap_entry_line(includer, at));
    any = true;
  }
  if (any) {
    std::fputs(":\n", f.err);
  }
}

// Writes "FILE:LINE:COLUMN: " for LOCATION (its expansion point when it is
// a macro location), "FILE:LINE: " when it has no column; the program name
// when it names no source position.
void write_position(front_state &f, loc_id location, std::uint32_t column) {
  const locmap_entry *map = nullptr;
  if (location >= 2) {
    location = locmap_resolve(&f.table, location, LOCMAP_EXPANSION_POINT, &map);
  }
  if (map && !locmap_entry_is_macro(map)) {
    write_include_chain(f, map);
    const char *file = map->ordinary.file ? map->ordinary.file : "";
    const std::uint32_t line = locmap_entry_line(map, location);
    if (!column) {
      column = locmap_entry_column(map, location);
    }
    if (column) {
      std::fprintf(f.err, "%s:%u:%u: ", file, line, column);
    } else {
      std::fprintf(f.err, "%s:%u: ", file, line);
    }
  } else {
    std::fprintf(f.err, "%s: ", f.options.program);
  }
}

bool on_diagnostic(prep_instance *reader, int level, int, loc_id location,
                   std::uint32_t column, const char *format, va_list *args) {
  front_state &f = state_of(reader);
  bool is_warning = level == PREP_DL_WARNING ||
                    level == PREP_DL_WARNING_SYSHDR ||
                    (level == PREP_DL_PEDWARN && !f.options.pedantic_errors);
  if (is_warning && f.options.no_warnings) {
    return false;
  }
  // As in a compiler, warnings and pedantic warnings (even those that
  // -pedantic-errors makes errors) are not shown inside system headers;
  // only the level meant for them too is.
  if ((level == PREP_DL_WARNING || level == PREP_DL_PEDWARN) &&
      locmap_in_system_header(&f.table, location)) {
    return false;
  }
  if (f.text) {
    // What has been printed comes before the report.
    f.text->flush();
  }
  write_position(f, location, column);
  std::fprintf(f.err, "%s: ", level_text(f, level));
  std::vfprintf(f.err, format, *args);
  std::fputc('\n', f.err);
  if (!is_warning && level != PREP_DL_NOTE) {
    ++f.errors;
  }
  if (level == PREP_DL_FATAL) {
    // A fatal error ends the run: the reader reads and reports nothing
    // more, and the files it abandons are not blamed for open groups.
    f.fatal = true;
    prep_abandon_input(reader);
  }
  return true;
}

void front_error(front_state &f, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void front_error(front_state &f, const char *format, ...) {
  std::fprintf(f.err, "%s: error: ", f.options.program);
  va_list args;
  va_start(args, format);
  std::vfprintf(f.err, format, args);
  va_end(args);
  std::fputc('\n', f.err);
  ++f.errors;
}

// The pragmas -fopenmp passes on as deferred pragmas (namespace "omp"),
// their operands and names macro-expanded; a PRAGMA token's value indexes
// this table.
const char *const openmp_pragmas[] = {
    "atomic", "barrier", "critical", "flush",     "for",
    "master", "ordered", "parallel", "section",   "sections",
    "single", "task",    "taskwait", "taskyield", "threadprivate",
};

void register_openmp_pragmas(prep_instance *reader) {
  for (std::uint32_t i = 0; i < std::size(openmp_pragmas); ++i) {
    prep_add_deferred_pragma(reader, "omp", openmp_pragmas[i], i, true, true);
  }
}

// The -E printer.

// A file name in a line marker: backslash and double quote escaped,
// unprintable bytes as octal escapes.
void write_quoted_name(output_text &out, const char *name) {
  out.put('"');
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
       *p; ++p) {
    if (*p == '\\' || *p == '"') {
      out.put('\\');
      out.put(static_cast<char>(*p));
    } else if (*p < 0x20 || *p >= 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", *p);
      out.puts(escape);
    } else {
      out.put(static_cast<char>(*p));
    }
  }
  out.put('"');
}

void end_output_line(front_state &f) {
  if (f.printed) {
    f.text->put('\n');
    f.src_line++;
    f.printed = false;
  }
  f.indent = 0;
  f.has_prev = false;
  f.line_token = nullptr;
}

// "# LINE "FILE" FLAGS": the output now stands at LINE of FILE.
void write_line_marker(front_state &f, std::uint32_t line, const char *file,
                       const char *flags, unsigned system_level) {
  end_output_line(f);
  f.src_line = line;
  f.src_file = file;
  if (!f.options.line_markers) {
    return;
  }
  char number[16];
  std::snprintf(number, sizeof number, "# %u ", line);
  f.text->puts(number);
  write_quoted_name(*f.text, file);
  f.text->puts(flags);
  if (system_level == 1) {
    f.text->puts(" 3");
  } else if (system_level == 2) {
    f.text->puts(" 3 4");
  }
  f.text->put('\n');
}

// Brings the output to the line of LOCATION: a few newlines, or a line
// marker when it is far away or behind.
void move_to_line(front_state &f, loc_id location) {
  const locmap_entry *map = nullptr;
  location = locmap_resolve(&f.table, location, LOCMAP_EXPANSION_POINT, &map);
  if (!map || locmap_entry_is_macro(map)) {
    end_output_line(f);
    return;
  }
  std::uint32_t line = locmap_entry_line(map, location);
  end_output_line(f);
  if (!f.options.line_markers) {
    // -P: no blank lines either.
    f.src_line = line;
    f.src_file = map->ordinary.file;
  } else if (line >= f.src_line && line < f.src_line + MAX_BLANK_LINES) {
    while (f.src_line < line) {
      f.text->put('\n');
      f.src_line++;
    }
  } else {
    write_line_marker(f, line, map->ordinary.file, "", map->ordinary.sysp);
  }
}

// Starts the output line of LOCATION, indented as in the source: the
// spaces are written with the line's first token (a line that gets none,
// such as that of a pragma the library runs, stays out of the output), and
// that token's own space (it has TF_SPACE_BEFORE) makes up the last column.
void start_line(front_state &f, loc_id location) {
  move_to_line(f, location);
  const locmap_entry *map = nullptr;
  location = locmap_resolve(&f.table, location, LOCMAP_EXPANSION_POINT, &map);
  if (map && !locmap_entry_is_macro(map)) {
    std::uint32_t column = locmap_entry_column(map, location);
    f.indent = column > 2 ? column - 2 : 0;
  }
}

void on_line_change(prep_instance *reader, const prep_lexeme *token,
                    int parsing_args) {
  front_state &f = state_of(reader);
  // A deferred pragma places its own line when it is printed.
  if (!f.print || f.fatal || token->kind == TK_EOF ||
      token->kind == TK_PRAGMA || parsing_args) {
    return;
  }
  start_line(f, token->location);
  f.line_token = token;
}

void on_file_change(prep_instance *reader, const locmap_entry *map) {
  front_state &f = state_of(reader);
  if (!map || !f.print || f.fatal) {
    return;
  }
  const char *flags = "";
  if (f.first_file) {
    f.first_file = false;
  } else if (map->reason == LC_ENTER) {
    flags = " 1";
  } else if (map->reason == LC_LEAVE) {
    flags = " 2";
  }
  write_line_marker(f, map->ordinary.line, map->ordinary.file, flags,
                    map->ordinary.sysp);
}

void on_ident(prep_instance *reader, loc_id location,
              const prep_string_value *text) {
  front_state &f = state_of(reader);
  if (!f.print || f.fatal) {
    return;
  }
  move_to_line(f, location);
  f.text->puts("#ident ");
  f.text->write(text->text, text->length);
  f.text->put('\n');
  f.src_line++;
}

void on_unknown_pragma(prep_instance *reader, loc_id location) {
  front_state &f = state_of(reader);
  if (!f.print || f.fatal) {
    prep_skip_directive_rest(reader);
    return;
  }
  move_to_line(f, location);
  f.text->puts("#pragma ");
  f.text->flush();
  prep_write_line(reader, f.out);
  f.src_line++;
}

// Where LOCATION was spelled and the map it is on, as locmap_resolve gives
// the spelling point; a location on the newest ordinary map (that of nearly
// every token just read from a file) is its own spelling point, found
// without a search.
loc_id spelling_point(const front_state &f, loc_id location,
                      const locmap_entry **map) {
  const locmap_entry *newest = locmap_last_ordinary_entry(&f.table);
  if (newest && !loc_is_adhoc(location) && location > LOC_BUILTIN &&
      location >= newest->start_location &&
      location <= f.table.highest_location) {
    *map = newest;
    return location;
  }
  return locmap_resolve(&f.table, location, LOCMAP_SPELLING_POINT, map);
}

// The number of bytes TOKEN is spelled with.
std::size_t spelling_length(front_state &f, const prep_lexeme &token) {
  const unsigned category = prep_kind_category_of(token.kind);
  if (category == PREP_CAT_LITERAL) {
    return token.value.str.length;
  }
  if (category == PREP_CAT_OPERATOR &&
      !(token.flags & (TF_NAMED_OP | TF_DIGRAPH))) {
    return std::strlen(prep_token_kinds[token.kind].spelling);
  }
  unsigned char small[64];
  std::vector<unsigned char> large;
  unsigned char *spelling = small;
  const std::size_t bound = prep_spelling_size_bound(&token) + 1;
  if (bound > sizeof small) {
    large.resize(bound);
    spelling = large.data();
  }
  return static_cast<std::size_t>(
      prep_token_spelling(f.reader, &token, spelling, false) - spelling);
}

// Whether A and B were written side by side in the source (or in one macro
// definition): then they are known to lex apart however they look.  PADDED
// says that an expansion came between them.
bool adjacent_in_source(front_state &f, const prep_lexeme &a,
                        const prep_lexeme *b, bool padded) {
  const locmap_entry *map_a = nullptr;
  const locmap_entry *map_b = nullptr;
  loc_id la = spelling_point(f, a.location, &map_a);
  loc_id lb = spelling_point(f, b->location, &map_b);
  if (!map_a || !map_b || locmap_entry_is_macro(map_a) ||
      locmap_entry_is_macro(map_b)) {
    return false;
  }
  if (map_a != map_b) {
    // A line too long for its map's columns goes on in a new map: B goes on
    // from A there only if nothing came between them.
    if (map_b != map_a + 1 || map_b->reason != LC_RENAME ||
        map_b->ordinary.file != map_a->ordinary.file || padded ||
        (b->flags & (TF_SPACE_BEFORE | TF_LINE_START))) {
      return false;
    }
  }
  if (locmap_entry_line(map_a, la) != locmap_entry_line(map_b, lb)) {
    return false;
  }
  const std::uint32_t column_a = locmap_entry_column(map_a, la);
  const std::uint32_t column_b = locmap_entry_column(map_b, lb);
  if (column_b == 0) {
    // Past the columns a line map keeps every token stands at the line's
    // start: B follows A directly when nothing came between them, no white
    // space and no expansion, however short.
    return !padded && !(b->flags & TF_SPACE_BEFORE);
  }
  return column_a + spelling_length(f, a) == column_b;
}

// Writes the spelling of TOKEN (nothing for a token that has none).
void write_token(front_state &f, const prep_lexeme *token) {
  switch (prep_kind_category_of(token->kind)) {
  case PREP_CAT_LITERAL:
    f.text->write(token->value.str.text, token->value.str.length);
    return;
  case PREP_CAT_OPERATOR:
    if (!(token->flags & (TF_NAMED_OP | TF_DIGRAPH))) {
      f.text->puts(prep_token_kinds[token->kind].spelling);
      return;
    }
    break;
  case PREP_CAT_OTHER:
    return;
  default:
    break;
  }
  // A name, a named operator or a digraph.
  unsigned char *room = f.text->room(prep_spelling_size_bound(token));
  if (!room) {
    // Longer than the whole buffer (which room has emptied).
    prep_write_token(token, f.out);
    return;
  }
  f.text->commit(prep_token_spelling(f.reader, token, room, false));
}

// The token loop of -E: a space goes before a token where the source had
// one, where a PADDING token asks for it (its source token had white space
// before it), and where two tokens that were not side by side in the
// source would lex differently written together.
void print_tokens(front_state &f) {
  const prep_lexeme *source = nullptr;
  prep_lexeme source_copy{};
  bool avoid_paste = false;
  for (unsigned long count = 0;; ++count) {
    if (f.token_limit && count >= f.token_limit) {
      break;
    }
    // WHERE is the token's place in the source, inside an expansion its
    // virtual location; the token's own location is where it is spelled.
    loc_id where = 0;
    const prep_lexeme *token = prep_next_token_located(f.reader, &where);
    if (f.fatal) {
      // Nothing after a fatal error, not even the rest of its line.
      break;
    }
    if (token->kind == TK_PADDING) {
      avoid_paste = true;
      if (!source ||
          (!(source->flags & TF_SPACE_BEFORE) && !token->value.source)) {
        source = token->value.source;
        if (source) {
          source_copy = *source;
          source = &source_copy;
        }
      }
      continue;
    }
    if (token->kind == TK_EOF) {
      break;
    }
    if (!f.print) {
      continue;
    }
    if (token->kind == TK_PRAGMA) {
      // A deferred pragma starts a line of its own.
      move_to_line(f, token->location);
      const std::uint32_t id = token->value.pragma;
      f.text->puts("#pragma omp ");
      f.text->puts(id < std::size(openmp_pragmas) ? openmp_pragmas[id] : "?");
      f.printed = true;
      f.has_prev = false;
      avoid_paste = false;
      source = nullptr;
      continue;
    }
    if (token->kind == TK_PRAGMA_EOL) {
      // What follows on the pragma's line goes back to that line.
      end_output_line(f);
      avoid_paste = false;
      source = nullptr;
      continue;
    }
    if (!f.printed && token != f.line_token) {
      // The first token written on a line stands on its own line, also
      // when it is not the first of its source line (after an invocation
      // that spans lines and expands to nothing, or after a pragma).
      start_line(f, where);
    }
    bool space = false;
    if (avoid_paste) {
      const prep_lexeme *from = source ? source : token;
      space = (from->flags & TF_SPACE_BEFORE) ||
              (!f.has_prev && token->kind == TK_HASH);
    } else {
      space = token->flags & TF_SPACE_BEFORE;
    }
    if (f.has_prev) {
      space = space || (prep_needs_space_between(f.reader, &f.prev, token) &&
                        !adjacent_in_source(f, f.prev, token, avoid_paste));
    } else if (token->kind == TK_HASH && !(token->flags & TF_LINE_START)) {
      // A "#" out of an expansion must not start a line that would read
      // as a directive.
      space = true;
    }
    if (!f.printed) {
      for (; f.indent; --f.indent) {
        f.text->put(' ');
      }
    }
    if (space) {
      f.text->put(' ');
    }
    avoid_paste = false;
    source = nullptr;
    f.prev = *token;
    if (prep_kind_category_of(token->kind) == PREP_CAT_LITERAL) {
      const std::uint32_t length = token->value.str.length;
      const char *text = reinterpret_cast<const char *>(token->value.str.text);
      const char *kept = f.prev_short;
      if (length < sizeof f.prev_short) {
        for (std::uint32_t i = 0; i < length; ++i) {
          f.prev_short[i] = text[i];
        }
        f.prev_short[length] = '\0';
      } else {
        f.prev_text.assign(text, length);
        kept = f.prev_text.c_str();
      }
      f.prev.value.str.text = reinterpret_cast<const unsigned char *>(kept);
    }
    f.has_prev = true;
    f.printed = true;
    write_token(f, token);
    if (token->kind == TK_COMMENT) {
      for (std::uint32_t i = 0; i < token->value.str.length; ++i) {
        if (token->value.str.text[i] == '\n') {
          f.src_line++;
        }
      }
    }
  }
  if (f.print) {
    end_output_line(f);
  }
}

// -traditional-cpp: each logical line is printed as the library scanned
// it, on the line where it began.
void print_trad_lines(front_state &f) {
  while (prep_trad_next_line(f.reader) && !f.fatal) {
    if (!f.print) {
      continue;
    }
    const prep_text_line line = prep_trad_line(f.reader);
    move_to_line(f, line.location);
    const std::size_t length = line.length;
    f.text->write(line.text, length);
    // An invocation or a comment may have spanned several lines.
    for (std::size_t i = 0; i < length; ++i) {
      if (line.text[i] == '\n') {
        f.src_line++;
      }
    }
    f.printed = length != 0;
    end_output_line(f);
  }
  if (f.print) {
    end_output_line(f);
  }
}

// The command line.

// Takes the value of option ARG: the rest of the word after PREFIX, or the
// next word.  Null when there is none.
const char *option_value(int argc, const char *const *argv, int *i,
                         const char *arg, std::size_t prefix) {
  if (arg[prefix]) {
    return arg + prefix;
  }
  if (*i + 1 < argc) {
    return argv[++*i];
  }
  return nullptr;
}

bool parse_command_line(front_state &f, int argc, const char *const *argv) {
  front_options &o = f.options;
  bool ok = true;
  bool saw_mg = false;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    auto value_of = [&](std::size_t prefix) -> const char * {
      const char *v = option_value(argc, argv, &i, arg, prefix);
      if (!v) {
        front_error(f, "missing argument to '%s'", arg);
        ok = false;
      }
      return v;
    };
    auto is = [&](const char *name) { return !std::strcmp(arg, name); };
    auto starts = [&](const char *name) {
      return !std::strncmp(arg, name, std::strlen(name));
    };
    if (arg[0] != '-' || !arg[1]) {
      if (!o.input) {
        o.input = arg;
      } else if (!o.output) {
        o.output = arg;
      } else {
        front_error(f, "too many filenames given");
        ok = false;
      }
    } else if (is("-E") || is("-undef") || is("-nostdinc")) {
      // -E is what the front does; nothing is predefined beyond the
      // standard macros, and there are no default include directories.
    } else if (is("-P")) {
      o.line_markers = false;
    } else if (is("-C")) {
      o.keep_comments = true;
    } else if (is("-traditional-cpp")) {
      o.traditional = true;
    } else if (is("-fpreprocessed")) {
      o.preprocessed = true;
    } else if (is("-w")) {
      o.no_warnings = true;
    } else if (is("-fopenmp")) {
      o.openmp = true;
    } else if (is("-Wall")) {
      o.wall = true;
    } else if (is("-pedantic")) {
      o.pedantic = true;
    } else if (is("-pedantic-errors")) {
      o.pedantic = o.pedantic_errors = true;
    } else if (is("-trigraphs")) {
      o.trigraphs = 1;
    } else if (starts("-std=")) {
      const char *name = arg + 5;
      bool known = false;
      for (const std_row &row : std_rows) {
        if (!std::strcmp(row.name, name)) {
          o.std_lang = row.lang;
          o.std_is_cxx = row.cxx;
          known = true;
        }
      }
      if (!known) {
        front_error(f, "unrecognized command line option '%s'", arg);
        ok = false;
      }
    } else if (starts("-x")) {
      const char *v = value_of(2);
      if (!v) {
        continue;
      }
      if (!std::strcmp(v, "c") || !std::strcmp(v, "c-header")) {
        o.family = FAMILY_C;
      } else if (!std::strcmp(v, "c++") || !std::strcmp(v, "c++-header")) {
        o.family = FAMILY_CXX;
      } else if (!std::strcmp(v, "assembler-with-cpp")) {
        o.family = FAMILY_ASM;
      } else {
        front_error(f, "language %s not recognized", v);
        ok = false;
      }
    } else if (starts("-iquote")) {
      if (const char *v = value_of(7)) {
        o.quote_dirs.emplace_back(v);
      }
    } else if (starts("-isystem")) {
      if (const char *v = value_of(8)) {
        o.system_dirs.emplace_back(v);
      }
    } else if (is("-include")) {
      if (const char *v = value_of(8)) {
        o.includes.emplace_back(v);
      }
    } else if (starts("-I")) {
      if (const char *v = value_of(2)) {
        o.bracket_dirs.emplace_back(v);
      }
    } else if (starts("-D") || starts("-U")) {
      if (const char *v = value_of(2)) {
        o.definitions.push_back({arg[1], v});
      }
    } else if (starts("-A")) {
      // -A PRED=ANSWER asserts, -A -PRED=ANSWER (or -A -PRED) cancels.
      if (const char *v = value_of(2)) {
        if (v[0] == '-') {
          o.definitions.push_back({'a', v + 1});
        } else {
          o.definitions.push_back({'A', v});
        }
      }
    } else if (is("-M")) {
      o.dep_mode = 2;
    } else if (is("-MM")) {
      o.dep_mode = 1;
    } else if (is("-MG")) {
      saw_mg = true;
    } else if (is("-MP")) {
      o.dep_phony = true;
    } else if (starts("-MT") || starts("-MQ")) {
      bool quote = arg[2] == 'Q';
      if (const char *v = value_of(3)) {
        o.dep_targets.emplace_back(v, quote);
      }
    } else if (starts("-MF")) {
      if (const char *v = value_of(3)) {
        o.dep_file = v;
      }
    } else if (starts("-o")) {
      if (const char *v = value_of(2)) {
        o.output = v;
      }
    } else {
      front_error(f, "unrecognized command line option '%s'", arg);
      ok = false;
    }
  }
  if (saw_mg) {
    if (!o.dep_mode) {
      front_error(f, "-MG may only be used with -M or -MM");
      ok = false;
    }
    o.dep_missing_ok = true;
  }
  if (ok && !o.input) {
    std::fprintf(f.err, "%s: fatal error: no input files\n", o.program);
    ++f.errors;
    ok = false;
  }
  return ok;
}

// The include chains: -iquote directories, then -I (where angle-bracket
// includes start), then -isystem.
struct search_chains {
  std::vector<prep_search_dir> dirs;
  std::size_t quote_count = 0;
};

void build_chains(front_state &f, search_chains &chains) {
  const front_options &o = f.options;
  auto add = [&](const std::vector<std::string> &names, std::uint8_t system) {
    for (const std::string &name : names) {
      prep_search_dir d{};
      d.name = name.c_str();
      d.system_level = system;
      chains.dirs.push_back(d);
    }
  };
  add(o.quote_dirs, 0);
  chains.quote_count = o.quote_dirs.size();
  add(o.bracket_dirs, 0);
  add(o.system_dirs, 1);
  for (std::size_t i = 0; i + 1 < chains.dirs.size(); ++i) {
    chains.dirs[i].next = &chains.dirs[i + 1];
  }
  if (chains.dirs.empty()) {
    return;
  }
  prep_search_dir *bracket = chains.quote_count < chains.dirs.size()
                                 ? &chains.dirs[chains.quote_count]
                                 : nullptr;
  prep_set_include_chains(f.reader, &chains.dirs[0], bracket, false);
  if (!bracket) {
    // Only -iquote directories: angle-bracket includes have none.
    prep_set_bracket_chain(f.reader, nullptr);
  }
}

void set_up_reader(front_state &f) {
  const front_options &o = f.options;
  prep_settings *s = prep_settings_of(f.reader);
  prep_hooks *h = prep_hooks_of(f.reader);
  h->on_diagnostic = on_diagnostic;
  h->on_line_change = on_line_change;
  h->on_file_change = on_file_change;
  h->on_ident = on_ident;
  h->on_unknown_pragma = on_unknown_pragma;
  s->drop_comments = !o.keep_comments;
  s->traditional_mode = o.traditional;
  s->input_preprocessed = o.preprocessed;
  s->pedantic_mode = o.pedantic;
  if (o.trigraphs >= 0) {
    s->replace_trigraphs = static_cast<std::uint8_t>(o.trigraphs);
  }
  if (o.wall) {
    s->warn_nested_comments = 1;
    s->warn_trigraph_use = 1;
  }
  s->dep_mode = o.dep_mode;
  s->dep_missing_ok = o.dep_missing_ok;
  s->dep_phony = o.dep_phony;
}

} // namespace

int prep_front_main(int argc, const char *const *argv, std::FILE *out,
                    std::FILE *err) {
  return prep_front_run(argc, argv, out, err, 0);
}

int prep_front_run(int argc, const char *const *argv, std::FILE *out,
                   std::FILE *err, unsigned long token_limit) {
  front_state f;
  f.token_limit = token_limit;
  f.out = out;
  f.err = err;
  if (argc > 0 && argv[0]) {
    const char *slash = std::strrchr(argv[0], '/');
    f.options.program = slash ? slash + 1 : argv[0];
  }
  if (!parse_command_line(f, argc, argv)) {
    return 1;
  }
  const front_options &o = f.options;
  std::FILE *output = out;
  if (o.output && std::strcmp(o.output, "-")) {
    output = std::fopen(o.output, "w");
    if (!output) {
      std::fprintf(err, "%s: fatal error: %s: %s\n", o.program, o.output,
                   std::strerror(errno));
      return 1;
    }
  }
  f.out = output;
  output_text out_text(output);
  f.text = &out_text;
  // Dependencies alone (-M, -MM) print no text and no warnings.
  f.print = o.dep_mode == 0;
  if (o.dep_mode) {
    f.options.no_warnings = true;
  }

  locmap_table_init(&f.table);
  f.reader = prep_instance_create(choose_language(o), nullptr, &f.table);
  prep_set_host_data(f.reader, &f);
  set_up_reader(f);
  search_chains chains;
  build_chains(f, chains);
  prep_apply_settings(f.reader);
  prep_init_charsets(f.reader);
  prep_define_standard_macros(f.reader, true);
  if (o.openmp) {
    register_openmp_pragmas(f.reader);
  }
  for (const definition_op &d : o.definitions) {
    if (d.kind == 'D') {
      prep_define_macro(f.reader, d.text.c_str());
    } else if (d.kind == 'U') {
      prep_undefine_macro(f.reader, d.text.c_str());
    } else if (d.kind == 'A') {
      prep_add_assertion(f.reader, d.text.c_str());
    } else {
      prep_remove_assertion(f.reader, d.text.c_str());
    }
  }
  for (const auto &[text, quote] : o.dep_targets) {
    prep_deps_push_target(f.reader, text.c_str(), quote);
  }
  const char *input = std::strcmp(o.input, "-") ? o.input : "";
  if (prep_open_main_file(f.reader, input)) {
    // The first -include is read first: each one is stacked above the
    // ones named after it.
    for (std::size_t i = o.includes.size(); i-- > 0 && !f.fatal;) {
      prep_stack_command_line_include(f.reader, o.includes[i].c_str());
    }
    // The library leaves traditional mode for preprocessed input, so the
    // mode is read back once the main file is open.
    if (prep_settings_of(f.reader)->traditional_mode) {
      print_trad_lines(f);
    } else {
      print_tokens(f);
    }
  }
  std::FILE *deps = nullptr;
  if (o.dep_mode && !f.errors) {
    deps = output;
    if (o.dep_file && std::strcmp(o.dep_file, "-")) {
      deps = std::fopen(o.dep_file, "w");
      if (!deps) {
        front_error(f, "%s: %s", o.dep_file, std::strerror(errno));
      }
    }
  }
  prep_wind_up(f.reader, deps);
  prep_instance_destroy(f.reader);
  locmap_table_release(&f.table);

  if (deps && deps != output && std::fclose(deps) != 0) {
    front_error(f, "%s: %s", o.dep_file, std::strerror(errno));
  }
  out_text.flush();
  if (std::fflush(output) != 0 || std::ferror(output)) {
    front_error(f, "error writing the output: %s", std::strerror(errno));
  }
  if (output != out && std::fclose(output) != 0) {
    front_error(f, "%s: %s", o.output, std::strerror(errno));
  }
  return f.errors ? 1 : 0;
}
