// The comparison of a preprocessor's output with another's, as the
// differential tests with clang-cpp-14 make it: each program is run over
// one file (-undef -nostdinc, with -P unless line markers are wanted), and
// its output is lexed by our own lexer, without running directives, into a
// token list; two outputs are the same when their token lists are.
#ifndef ZOR_PREPROCESSOR_TESTS_CPP_DIFF_H
#define ZOR_PREPROCESSOR_TESTS_CPP_DIFF_H

#include <cstddef>
#include <string>
#include <vector>

#include "preprocessor/tests/prep-fixture.h"
#include "tests/support/process.h"

namespace prep_test {

// Hands each token of TEXT, lexed raw (a line starting with "#" stays
// tokens), to FN as the fixture describes it, with whether it is an
// operator (then without its spelling: a digraph is the same token as the
// operator it stands for); false when the text cannot be read.
template <typename Fn>
bool each_raw_token(const std::string &text, unsigned lang, Fn fn) {
  reader_fixture f;
  if (!f.open(text, lang)) {
    return false;
  }
  for (;;) {
    const prep_lexeme *t = prep_scan_token(f.reader());
    if (t->kind == TK_EOF) {
      return true;
    }
    token d = f.describe(t);
    bool is_operator = prep_kind_category_of(t->kind) == PREP_CAT_OPERATOR;
    if (is_operator) {
      d.spelling.clear();
    }
    fn(d, is_operator);
  }
}

// TEXT lexed raw as one token a line: "KIND spelling", an operator by its
// kind alone.
inline std::string token_list(const std::string &text, unsigned lang) {
  std::string s;
  if (!each_raw_token(text, lang, [&s](const token &d, bool is_operator) {
        s += is_operator ? d.kind + "\n" : d.kind + " " + d.spelling + "\n";
      })) {
    return "<unreadable>";
  }
  return s;
}

// TEXT, output with line markers, as one token a line: "FILE:LINE: KIND
// spelling" with the source file and line the markers and newlines give
// the token.  The markers themselves are left out.
inline std::string located_token_list(const std::string &text, unsigned lang) {
  std::vector<token> tokens;
  if (!each_raw_token(text, lang, [&tokens](const token &d, bool) {
        tokens.push_back(d);
      })) {
    return "<unreadable>";
  }
  std::string s;
  std::string file = "?";
  int base_out = 1; // the output line that stands for source line base_src
  int base_src = 1;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const token &t = tokens[i];
    // "# LINE "FILE" FLAGS" on a line of its own.
    if (t.kind == "#" && (t.flags & TF_LINE_START) && i + 2 < tokens.size() &&
        tokens[i + 1].kind == "NUMBER" && tokens[i + 1].line == t.line &&
        tokens[i + 2].kind == "STRING" && tokens[i + 2].line == t.line) {
      base_src = std::stoi(tokens[i + 1].spelling);
      base_out = t.line + 1;
      const std::string &name = tokens[i + 2].spelling;
      file = name.substr(1, name.size() - 2);
      while (i + 1 < tokens.size() && tokens[i + 1].line == t.line) {
        ++i;
      }
      continue;
    }
    s += file + ":" + std::to_string(base_src + (t.line - base_out)) + ": " +
         t.kind + (t.spelling.empty() ? "" : " " + t.spelling) + "\n";
  }
  return s;
}

// One program's run over a file.
struct side {
  bool ran = false;
  bool failed = false; // exit status 1: an error was reported
  int status = -1;     // as a shell reports it (zor_test::run_result::code)
  std::string tokens;
  std::string err;
};

// Runs PROGRAM in CWD over FILE with ARGS after the common options; its
// output becomes a token list lexed for LANG (with each token's file and
// line when MARKERS).
inline side run_side(const std::string &program,
                     const std::vector<std::string> &args,
                     const std::string &file, unsigned lang,
                     const std::string &cwd, bool markers = false) {
  std::vector<std::string> argv = {"-undef", "-nostdinc"};
  if (!markers) {
    argv.push_back("-P");
  }
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(file);
  zor_test::run_options o;
  o.cwd = cwd;
  zor_test::run_result r = zor_test::run_program(program, argv, o);
  side s;
  s.status = r.code();
  s.ran = s.status == 0 || s.status == 1;
  s.failed = s.status == 1;
  s.err = r.err;
  if (s.ran) {
    s.tokens =
        markers ? located_token_list(r.out, lang) : token_list(r.out, lang);
  }
  return s;
}

} // namespace prep_test

#endif
