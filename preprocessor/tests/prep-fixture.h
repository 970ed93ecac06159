// Shared helpers of the preprocessor tests: a reader over a text written to
// a scratch file, with a real line table, its diagnostics captured, and the
// tokens it lexes turned into plain records.
#ifndef ZOR_PREPROCESSOR_TESTS_PREP_FIXTURE_H
#define ZOR_PREPROCESSOR_TESTS_PREP_FIXTURE_H

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "diagnostics/line-map.h"
#include "diagnostics/location.h"
#include "preprocessor/instance.h"
#include "preprocessor/lexer.h"
#include "preprocessor/preprocessor.h"
#include "tests/support/files.h"

namespace prep_test {

// One call of the diagnostic hook, kept with its message already formatted because the hook's
// argument list is valid only during the call.
struct diagnostic {
  int level;
  int reason;
  loc_id location;
  std::uint32_t column;
  std::string message;
};

struct token {
  std::string kind;
  std::string spelling;
  unsigned flags;
  int line;
  int column;
};

inline std::string kind_name(unsigned kind) {
  return prep_token_kinds[kind].spelling;
}

// Owns one reader, the line table it writes to and a scratch directory. Call create or open once
// per fixture: reader_ holds a single reader, and the destructor destroys that one. Diagnostics go
// to the fixture whose create ran last.
class reader_fixture {
public:
  reader_fixture() { locmap_table_init(&table_); }
  ~reader_fixture() {
    // The reader goes first, since popping its open buffers still updates the line table. A
    // fixture used only for write_file has no reader.
    if (reader_) {
      prep_instance_destroy(reader_);
    }
    locmap_table_release(&table_);
  }
  reader_fixture(const reader_fixture &) = delete;
  reader_fixture &operator=(const reader_fixture &) = delete;

  // A reader for LANG; ADJUST may change the settings before they are
  // applied.
  prep_instance *
  create(unsigned lang,
         const std::function<void(prep_settings &)> &adjust = {}) {
    reader_ = prep_instance_create(lang, nullptr, &table_);
    // Set before the settings are adjusted and applied, so whatever those steps report is captured
    // too.
    prep_hooks_of(reader_)->on_diagnostic = capture;
    current() = this;
    if (adjust) {
      adjust(*prep_settings_of(reader_));
    }
    prep_apply_settings(reader_);
    return reader_;
  }

  // The counter gives input0.c, input1.c and so on, so a header and a main file can exist side by
  // side.
  std::string write_file(const std::string &text) {
    return dir_.write("input" + std::to_string(files_++) + ".c", text);
  }

  // Creates a reader and opens TEXT as its main file.
  prep_instance *open(const std::string &text, unsigned lang = 0,
                      const std::function<void(prep_settings &)> &adjust = {}) {
    create(lang, adjust);
    path_ = write_file(text);
    // On failure reader_ stays set, so messages() still works and the destructor still destroys
    // the reader.
    if (!prep_open_main_file(reader_, path_.c_str())) {
      return nullptr;
    }
    return reader_;
  }

  token describe(const prep_lexeme *t) {
    token out;
    out.kind = kind_name(t->kind);
    out.flags = t->flags;
    if (t->kind != TK_EOF && prep_kind_category_of(t->kind) != PREP_CAT_OTHER) {
      std::vector<unsigned char> buffer(prep_spelling_size_bound(t) + 1);
      // The bound only sizes the buffer; the returned end gives the true length.
      unsigned char *end = prep_token_spelling(reader_, t, buffer.data(), true);
      out.spelling.assign(reinterpret_cast<char *>(buffer.data()),
                          static_cast<std::size_t>(end - buffer.data()));
    }
    position(t->location, &out.line, &out.column);
    return out;
  }

  void position(loc_id location, int *line, int *column) {
    *line = 0;
    *column = 0;
    const locmap_entry *map = locmap_find_entry(&table_, location);
    // Locations 0 and 1 lie in no file, and macro locations are not resolved to a line here, so
    // these keep 0:0.
    if (map && location >= 2 && !locmap_entry_is_macro(map)) {
      locmap_expanded e = locmap_expand(&table_, map, location);
      *line = e.line;
      *column = e.column;
    }
  }

  // Every token up to and including EOF.
  std::vector<token> lex_all() {
    std::vector<token> out;
    // The limit turns a lexer that never reaches EOF into a failing test instead of an endless
    // loop.
    for (int guard = 0; guard < 100000; ++guard) {
      const prep_lexeme *t = prep_fetch_token(reader_);
      out.push_back(describe(t));
      if (t->kind == TK_EOF) {
        break;
      }
    }
    return out;
  }

  // "KIND:spelling" for every token before EOF, joined by spaces.
  std::string summary() {
    std::string s;
    for (const token &t : lex_all()) {
      if (t.kind == "EOF") {
        break;
      }
      if (!s.empty()) {
        s += ' ';
      }
      s += t.kind + ":" + t.spelling;
    }
    return s;
  }

  std::string messages() const {
    std::string s;
    for (const diagnostic &d : diagnostics) {
      if (!s.empty()) {
        s += '|';
      }
      s += d.message;
    }
    return s;
  }

  prep_instance *reader() { return reader_; }
  locmap_table *table() { return &table_; }
  const std::string &path() const { return path_; }

  std::vector<diagnostic> diagnostics;

private:
  static reader_fixture *&current() {
    // The hook is a plain function without a pointer to the fixture, so it finds its target
    // through this static.
    static reader_fixture *fixture = nullptr;
    return fixture;
  }
  static bool capture(prep_instance *, int level, int reason, loc_id location,
                      std::uint32_t column, const char *format, va_list *args) {
    char text[1024];
    va_list copy;
    va_copy(copy, *args);
    // Formats from a copy, leaving the caller's list unread. Text beyond 1023 bytes is cut off.
    std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    current()->diagnostics.push_back({level, reason, location, column, text});
    return true;
  }

  locmap_table table_{};
  prep_instance *reader_ = nullptr;
  zor_test::scratch_dir dir_{"zor-prep"};
  std::string path_;
  int files_ = 0;
};

} // namespace prep_test

#endif
