// The preprocessor front against clang-cpp-14: every fixture of the corpus
// whose name starts with "cpp-" is preprocessed by both (-undef -nostdinc
// -P, the same -std), and the two outputs, lexed by our own lexer without
// running directives, must be the same token lists; both must agree on
// whether an error was reported.  A fixture's first line may give further
// options to both as "// args: -DX=1 ...".
//
// Inputs on which the two differ by design are listed in known_differences
// below, each with its reason; there both outputs are pinned.
//
// The same fixtures preprocessed with line markers (no -P) must also put
// every token on the same line of the same file: each token is compared
// with the file and line that the markers and newlines give it.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "preprocessor/tests/prep-fixture.h"
#include "tests/support/files.h"
#include "tests/support/names.h"
#include "tests/support/process.h"

namespace {

using prep_test::reader_fixture;

std::string front() {
  return zor_test::binary_dir() + "/preprocessor/prep-front";
}

std::string corpus_dir() {
  return zor_test::source_dir() + "/preprocessor/tests/corpus";
}

bool is_cxx_name(const std::string &name) {
  return name.size() > 3 && name.compare(name.size() - 3, 3, ".cc") == 0;
}

// TEXT lexed raw (a line starting with "#" stays tokens) as one token a
// line: "KIND spelling", an operator by its kind alone (a digraph is the
// same token as the operator it stands for).
std::string token_list(const std::string &text, unsigned lang) {
  reader_fixture f;
  if (!f.open(text, lang)) {
    return "<unreadable>";
  }
  std::string s;
  for (;;) {
    const prep_lexeme *t = prep_scan_token(f.reader());
    if (t->kind == TK_EOF) {
      break;
    }
    prep_test::token d = f.describe(t);
    if (prep_kind_category_of(t->kind) == PREP_CAT_OPERATOR) {
      s += d.kind + "\n";
    } else {
      s += d.kind + " " + d.spelling + "\n";
    }
  }
  return s;
}

// The options a fixture's first line asks for.
std::vector<std::string> fixture_args(const std::string &text) {
  std::vector<std::string> args;
  const std::string mark = "// args:";
  if (text.compare(0, mark.size(), mark) != 0) {
    return args;
  }
  std::istringstream words(
      text.substr(mark.size(), text.find('\n') - mark.size()));
  for (std::string w; words >> w;) {
    args.push_back(w);
  }
  return args;
}

// The -std= both sides use unless the fixture names one.
std::vector<std::string> with_standard(std::vector<std::string> args,
                                       bool cxx) {
  bool has_std =
      std::any_of(args.begin(), args.end(), [](const std::string &a) {
        return a.compare(0, 5, "-std=") == 0;
      });
  if (!has_std) {
    args.insert(args.begin(), cxx ? "-std=gnu++11" : "-std=gnu99");
  }
  return args;
}

unsigned lexing_language(const std::vector<std::string> &args, bool cxx) {
  for (const std::string &a : args) {
    if (a == "-std=c++11" || a == "-std=gnu++11") {
      return PREP_LANG_GNUCXX11;
    }
    if (a == "-std=c++98" || a == "-std=gnu++98") {
      return PREP_LANG_GNUCXX;
    }
  }
  return cxx ? PREP_LANG_GNUCXX11 : PREP_LANG_GNUC11;
}

struct side {
  bool ran = false;
  bool failed = false; // exit status 1: an error was reported
  std::string tokens;
  std::string err;
};

// TEXT, output with line markers, as one token a line: "FILE:LINE: KIND
// spelling" with the source file and line the markers and newlines give
// the token.  The markers themselves are left out.
std::string located_token_list(const std::string &text, unsigned lang) {
  reader_fixture f;
  if (!f.open(text, lang)) {
    return "<unreadable>";
  }
  std::vector<prep_test::token> tokens;
  for (;;) {
    const prep_lexeme *t = prep_scan_token(f.reader());
    if (t->kind == TK_EOF) {
      break;
    }
    prep_test::token d = f.describe(t);
    if (prep_kind_category_of(t->kind) == PREP_CAT_OPERATOR) {
      d.spelling.clear();
    }
    tokens.push_back(d);
  }
  std::string s;
  std::string file = "?";
  int base_out = 1; // the output line that stands for source line base_src
  int base_src = 1;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const prep_test::token &t = tokens[i];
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

side run_side(const std::string &program, const std::vector<std::string> &args,
              const std::string &file, unsigned lang, const std::string &cwd,
              bool markers = false) {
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
  s.ran = r.code() == 0 || r.code() == 1;
  s.failed = r.code() == 1;
  s.err = r.err;
  if (s.ran) {
    s.tokens =
        markers ? located_token_list(r.out, lang) : token_list(r.out, lang);
  }
  return s;
}

std::string clang() { return zor_test::find_in_path("clang-cpp-14"); }

std::vector<std::string> corpus_fixtures() {
  std::vector<std::string> names;
  if (DIR *d = opendir(corpus_dir().c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.compare(0, 4, "cpp-") == 0 &&
          (name.size() > 2 && (name.compare(name.size() - 2, 2, ".c") == 0 ||
                               is_cxx_name(name)))) {
        names.push_back(name);
      }
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Our side and clang's over the corpus fixture NAME, with the options its
// first line asks for.
std::pair<side, side> run_fixture(const std::string &name, bool markers) {
  std::string text = zor_test::read_file(corpus_dir() + "/" + name);
  bool cxx = is_cxx_name(name);
  std::vector<std::string> args = with_standard(fixture_args(text), cxx);
  unsigned lang = lexing_language(args, cxx);
  return {run_side(front(), args, name, lang, corpus_dir(), markers),
          run_side(clang(), args, name, lang, corpus_dir(), markers)};
}

class CppDiff : public ::testing::TestWithParam<std::string> {};

TEST_P(CppDiff, SameTokensAsClang) {
  if (clang().empty()) {
    GTEST_SKIP() << "clang-cpp-14 not installed";
  }
  auto [ours, theirs] = run_fixture(GetParam(), false);
  ASSERT_TRUE(ours.ran) << ours.err;
  ASSERT_TRUE(theirs.ran) << theirs.err;
  EXPECT_EQ(ours.tokens, theirs.tokens);
  EXPECT_EQ(ours.failed, theirs.failed) << "ours:\n"
                                        << ours.err << "clang:\n"
                                        << theirs.err;
  EXPECT_FALSE(ours.tokens.empty());
}

INSTANTIATE_TEST_SUITE_P(Corpus, CppDiff,
                         ::testing::ValuesIn(corpus_fixtures()),
                         zor_test::value_name);

// Fixtures whose lines differ from clang's by design, with the reason.
struct line_exception {
  const char *name;
  const char *reason;
};
const line_exception line_exceptions[] = {
    {"cpp-include.c",
     "a header found through the including file's directory is named by "
     "joining that directory's name as written (\"cpp-inc/plain.h\"); "
     "clang names it \"./cpp-inc/plain.h\""},
};

std::vector<std::string> line_fixtures() {
  std::vector<std::string> names;
  for (const std::string &name : corpus_fixtures()) {
    if (std::none_of(std::begin(line_exceptions), std::end(line_exceptions),
                     [&](const line_exception &e) { return name == e.name; })) {
      names.push_back(name);
    }
  }
  return names;
}

class CppLineDiff : public ::testing::TestWithParam<std::string> {};

TEST_P(CppLineDiff, SameLinesAsClang) {
  if (clang().empty()) {
    GTEST_SKIP() << "clang-cpp-14 not installed";
  }
  auto [ours, theirs] = run_fixture(GetParam(), true);
  ASSERT_TRUE(ours.ran) << ours.err;
  ASSERT_TRUE(theirs.ran) << theirs.err;
  EXPECT_EQ(ours.tokens, theirs.tokens);
  EXPECT_FALSE(ours.tokens.empty());
}

INSTANTIATE_TEST_SUITE_P(Corpus, CppLineDiff,
                         ::testing::ValuesIn(line_fixtures()),
                         zor_test::value_name);

// Inputs where our output and clang's differ by design.
struct known_difference {
  const char *name;
  const char *source;
  const char *ours;  // our output, compared as tokens
  const char *clang; // clang's output, compared as tokens
  const char *reason;
  bool cxx = false; // C++11 (else C99)
};

const known_difference known_differences[] = {
    {"unterminated_argument_list", "#define f(x) x\nf(a b\n", "f", "",
     "after \"unterminated argument list invoking macro\" we keep the macro "
     "name (the arguments read are dropped); clang drops the name too"},
    {"line_in_an_argument_spanning_lines",
     "#define g(x) x\ng(__LINE__\n__LINE__)\n", "3 3", "2 3",
     "__LINE__ is the line of the last token the lexer read, and arguments "
     "are expanded once the closing parenthesis is read; clang gives each "
     "__LINE__ of an argument its own line"},
    {"paste_forming_unterminated_raw_string",
     "#define cat(a,b) a ## b\ncat(R, \"x(\")\nafter\n", "R \"x(\" after",
     "R\"x(\"\nafter",
     "the text of a paste is lexed alone, so an unterminated raw string is "
     "the paste error and both operands stay; clang keeps R\"x(\" as one "
     "token without an error",
     true},
    {"pragma_operator_in_argument", "#define f(x) [x]\nf(_Pragma(\"foo\") a)\n",
     "#pragma foo\n[ a]", "[\n#pragma foo\n a]",
     "a _Pragma in a macro argument runs when the argument is pre-expanded, "
     "before the expansion is read; clang runs it where the argument's "
     "tokens come out of the expansion"},
    {"pragma_directive_in_arguments",
     "#define f(x) [x]\nf(a\n#pragma foo\nb)\n", "#pragma foo\n[a b]", "[a b]",
     "a #pragma line inside macro arguments runs as the arguments are read; "
     "clang rejects it (\"embedding a #pragma directive within macro "
     "arguments is not supported\") and drops it"},
};

class CppKnownDifference : public ::testing::TestWithParam<known_difference> {};

TEST_P(CppKnownDifference, BothOutputsPinned) {
  const known_difference &c = GetParam();
  zor_test::scratch_dir dir("zor-cpp-diff");
  std::string file = c.cxx ? "t.cc" : "t.c";
  dir.write(file, c.source);
  std::vector<std::string> args = {c.cxx ? "-std=c++11" : "-std=gnu99"};
  unsigned lang = c.cxx ? PREP_LANG_GNUCXX11 : PREP_LANG_GNUC11;
  side ours = run_side(front(), args, file, lang, dir.dir());
  ASSERT_TRUE(ours.ran) << ours.err;
  EXPECT_EQ(ours.tokens, token_list(c.ours, lang)) << c.reason;
  if (clang().empty()) {
    GTEST_SKIP() << "clang-cpp-14 not installed";
  }
  side theirs = run_side(clang(), args, file, lang, dir.dir());
  ASSERT_TRUE(theirs.ran) << theirs.err;
  // Raw lexing of clang's unterminated raw string may swallow the rest of
  // the text: compare clang's output with the pinned text lexed the same
  // way.
  EXPECT_EQ(theirs.tokens, token_list(c.clang, lang)) << c.reason;
  EXPECT_NE(ours.tokens, theirs.tokens)
      << "no longer a difference: " << c.reason;
}

INSTANTIATE_TEST_SUITE_P(Cases, CppKnownDifference,
                         ::testing::ValuesIn(known_differences),
                         zor_test::case_name);

} // namespace
