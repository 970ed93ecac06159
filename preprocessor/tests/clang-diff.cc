// Differential test of the lexer against clang-14's token dumps: token
// boundaries (kind and spelling) and line and column numbers over the small
// fixtures in corpus/.
//
// Kind mapping (clang name -> ours):
//   raw_identifier, identifier, kw_*          -> NAME
//   numeric_constant                          -> NUMBER
//   char_constant, wide_/utf16_/utf32_char_constant
//                                             -> CHAR, WCHAR, CHAR16, CHAR32
//   string_literal, wide_/utf8_/utf16_/utf32_string_literal
//                                             -> STRING, WSTRING, UTF8STRING,
//                                                STRING16, STRING32
//   unknown (not white space)                 -> OTHER
//   comment                                   -> COMMENT (dropped: we drop
//                                                comments)
//   every punctuator name                     -> an operator; compared by
//                                                spelling ("<:" and "%:%:"
//                                                spell the same on both sides)
// On our side the *_USERDEF kinds compare as their plain kinds (clang puts
// the suffix into the literal's spelling the same way), "@" compares as
// OTHER (clang has no "@" token in C), and in the raw dump a named operator
// compares as the NAME clang reports.
//
// Expected differences, each shown by a test below rather than hidden:
//   - an invalid raw-string delimiter: clang makes one unknown token of the
//     whole literal, we make OTHER of the prefix and lex on at the quote;
//   - a literal directly followed by "s": a user-defined literal for us in
//     C++11, for clang only from C++14 (the fixture runs clang in C++14);
//   - columns after a replaced trigraph count the trigraph as one byte (we
//     count in the cleaned line; clang counts physical bytes);
//   - a token that starts with a backslash-newline: clang places it at the
//     backslash, we at its first character (on the next line);
//   - "$" continues a number for us (as it continues an identifier); clang
//     ends the number before it (the random texts have no "$");
//   - "p+" and "p-" exponents: we take them in every language with
//     extended numbers (extended C90 included), clang only from C99 (the
//     random texts run in C11);
//   - an empty character constant: an error token for clang, a CHAR for
//     us (its emptiness is diagnosed where its value is taken);
//   - an unterminated literal whose line ends in a backslash-newline: clang's
//     spelling differs from ours in its last byte (it takes the final
//     newline, or at the end of the file its terminating NUL, or leaves out
//     a backslash that we keep because it stands before the line end);
//   - a backslash followed by LF then CR: clang takes the pair as one line
//     end of the splice, we take the CR as the end of an empty line (the
//     random texts have no lone CR; the splices fixture has lone CRs
//     elsewhere);
//   - CR LF in a raw string's body: clang keeps the CR, we have the one
//     LF that line cleaning made of the pair;
//   - a raw string still open at the end of the file: clang an unknown
//     token with its text, we the end of the file and the error;
//   - an unterminated block comment: clang returns its text as an unknown
//     token, we report "unterminated comment" and drop it;
//   - backslash-newlines inside a token: clang's spelling keeps them, ours
//     is the cleaned text; both sides are compared with splices removed,
//     except in raw strings, which keep them on both sides.
#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/names.h"
#include "tests/support/process.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

struct lexed {
  std::string kind;
  std::string spelling;
  std::string unclean; // clang's spelling as written, when it differs
  int line;
  int column;
};

// clang-14 writes its token dumps to standard error.
std::string clang_dump(const std::vector<std::string> &args) {
  return zor_test::run_program(zor_test::find_in_path("clang-14"), args).err;
}

bool have_clang() {
  static const bool found = !zor_test::find_in_path("clang-14").empty();
  return found;
}

std::string host() {
  return zor_test::binary_dir() + "/preprocessor/prep-token-dump";
}

std::vector<std::string> words(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string w;
  while (in >> w)
    out.push_back(w);
  return out;
}

// Removes backslash-newlines (with optional blanks between) from a spelling.
std::string without_splices(const std::string &s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      std::size_t j = i + 1;
      while (j < s.size() && (s[j] == ' ' || s[j] == '\t'))
        ++j;
      if (j < s.size() && s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n')
        ++j;
      if (j < s.size() && (s[j] == '\n' || s[j] == '\r')) {
        i = j;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Whether a token's text as written begins with a backslash-newline.
bool starts_with_splice(const std::string &s) {
  if (s.empty() || s[0] != '\\')
    return false;
  std::size_t j = 1;
  while (j < s.size() && (s[j] == ' ' || s[j] == '\t'))
    ++j;
  return j < s.size() && (s[j] == '\n' || s[j] == '\r');
}

bool is_raw_string(const std::string &s) {
  std::size_t q = s.find('"');
  return q != std::string::npos && q > 0 && s[q - 1] == 'R';
}

std::string clang_kind(const std::string &k) {
  static const std::vector<std::pair<std::string, std::string>> map = {
      {"raw_identifier", "NAME"},
      {"identifier", "NAME"},
      {"numeric_constant", "NUMBER"},
      {"char_constant", "CHAR"},
      {"wide_char_constant", "WCHAR"},
      {"utf16_char_constant", "CHAR16"},
      {"utf32_char_constant", "CHAR32"},
      {"string_literal", "STRING"},
      {"wide_string_literal", "WSTRING"},
      {"utf8_string_literal", "UTF8STRING"},
      {"utf16_string_literal", "STRING16"},
      {"utf32_string_literal", "STRING32"},
      {"unknown", "OTHER"},
      {"comment", "COMMENT"}};
  for (const auto &m : map)
    if (m.first == k)
      return m.second;
  if (k.rfind("kw_", 0) == 0)
    return "NAME";
  return "OP";
}

std::vector<lexed> parse_clang(const std::string &out) {
  std::vector<lexed> tokens;
  std::size_t at = 0;
  for (;;) {
    std::size_t loc = out.find("Loc=<", at);
    if (loc == std::string::npos)
      break;
    std::size_t close = out.find(">\n", loc);
    if (close == std::string::npos)
      close = out.size();
    std::string head = out.substr(at, loc - at);
    std::string where = out.substr(loc + 5, close - loc - 5);
    at = close + 2;
    std::size_t space = head.find(' ');
    // "kind 'spelling'\t\t" without flags, "kind 'spelling'\t [flag]...\t"
    // with them; spellings may hold quotes and tabs, and the UnClean flag
    // holds a quoted text of its own.
    std::size_t first = head.find('\'');
    std::size_t last = std::string::npos;
    if (head.size() >= 3 && head.compare(head.size() - 3, 3, "'\t\t") == 0) {
      last = head.size() - 3;
    } else if (first != std::string::npos) {
      last = head.find("'\t [", first + 1);
    }
    lexed t;
    std::string kind = head.substr(0, space);
    t.spelling = head.substr(first + 1, last - first - 1);
    std::size_t c2 = where.rfind(':');
    std::size_t c1 = where.rfind(':', c2 - 1);
    t.line = std::stoi(where.substr(c1 + 1, c2 - c1 - 1));
    t.column = std::stoi(where.substr(c2 + 1));
    std::size_t unclean = head.find("[UnClean='", last);
    if (unclean != std::string::npos) {
      std::size_t end = head.rfind("']");
      if (end != std::string::npos && end > unclean + 10)
        t.unclean = head.substr(unclean + 10, end - unclean - 10);
    }
    if (kind == "eof")
      continue;
    if (kind == "unknown" &&
        t.spelling.find_first_not_of(" \t\n\r\f\v") == std::string::npos)
      continue; // white space
    t.kind = clang_kind(kind);
    if (t.kind == "COMMENT")
      continue;
    tokens.push_back(t);
  }
  return tokens;
}

std::string unescape(const std::string &s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 't')
      out += '\t';
    else if (c == 'x' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else
      out += c;
  }
  return out;
}

bool is_operator_kind(const std::string &k) {
  if (k.empty())
    return false;
  for (char c : k)
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      return false;
  return true;
}

std::vector<lexed> parse_ours(const std::string &out, bool raw) {
  std::vector<lexed> tokens;
  std::istringstream in(out);
  std::string row;
  while (std::getline(in, row)) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
      std::size_t tab = row.find('\t', at);
      f.push_back(row.substr(at, tab - at));
      at = tab + 1;
    }
    f.push_back(row.substr(at));
    if (f[0] == "EOF")
      break;
    lexed t;
    t.kind = f[0];
    t.spelling = unescape(f[1]);
    unsigned flags = std::stoul(f[2], nullptr, 16);
    std::size_t colon = f[3].find(':');
    t.line = std::stoi(f[3].substr(0, colon));
    t.column = std::stoi(f[3].substr(colon + 1));
    std::size_t userdef = t.kind.find("_USERDEF");
    if (userdef != std::string::npos)
      t.kind.erase(userdef);
    if (t.kind == "@")
      t.kind = "OTHER";
    else if (is_operator_kind(t.kind))
      t.kind = (raw && (flags & 0x10)) ? "NAME" : "OP";
    tokens.push_back(t);
  }
  return tokens;
}

struct diff_case {
  const char *name;
  const char *file;
  const char *our_options;
  const char *clang_options;
  bool compare_columns;
};

void PrintTo(const diff_case &c, std::ostream *os) { *os << c.name; }

std::string describe(const lexed &t) {
  return t.kind + " '" + t.spelling + "' " + std::to_string(t.line) + ":" +
         std::to_string(t.column);
}

// The first token where the two streams differ, after the listed
// expected differences are allowed for; empty when they agree.
std::string first_difference(std::vector<lexed> theirs,
                             const std::vector<lexed> &ours,
                             bool compare_columns) {
  // An unterminated block comment: clang returns its text as one unknown
  // token, we report it and drop it.
  if (!theirs.empty() && theirs.back().kind == "OTHER" &&
      theirs.back().spelling.rfind("/*", 0) == 0) {
    theirs.pop_back();
  }
  // A raw string still open at the end of the file: clang returns its text
  // as one unknown token, we end the file there (an EOF token) and report
  // "unterminated raw string".
  if (!theirs.empty() && theirs.back().kind == "OTHER" &&
      is_raw_string(theirs.back().spelling) &&
      theirs.size() == ours.size() + 1) {
    theirs.pop_back();
  }
  std::size_t n = std::min(theirs.size(), ours.size());
  for (std::size_t i = 0; i < n; ++i) {
    lexed a = theirs[i], b = ours[i];
    if (starts_with_splice(a.unclean)) {
      // Starts with a backslash-newline: clang places the token at the
      // backslash, we at its first character.
      a.line = b.line;
      a.column = b.column;
    }
    if (!is_raw_string(a.spelling)) {
      a.spelling = without_splices(a.spelling);
      b.spelling = without_splices(b.spelling);
    } else {
      // Line ends in a raw string's body: CR LF is one LF for us.
      std::string lf;
      for (std::size_t k = 0; k < a.spelling.size(); ++k) {
        if (a.spelling[k] == '\r' && k + 1 < a.spelling.size() &&
            a.spelling[k + 1] == '\n')
          continue;
        lf += a.spelling[k];
      }
      a.spelling = lf;
    }
    if (!compare_columns) {
      a.column = b.column = 0;
    }
    if (a.kind == "OTHER" && b.kind.find("CHAR") != std::string::npos &&
        a.spelling.size() >= 2 &&
        a.spelling.compare(a.spelling.size() - 2, 2, "''") == 0) {
      a.kind = b.kind; // an empty character constant
    }
    if (a.kind == "OTHER" && b.kind == "OTHER" &&
        starts_with_splice(a.unclean.substr(
            std::min(a.unclean.size(), a.unclean.find_last_of('\\'))))) {
      // An unterminated literal whose line ends in a backslash-newline:
      // clang's spelling differs at its very end by one byte.
      const std::string &longer =
          a.spelling.size() > b.spelling.size() ? a.spelling : b.spelling;
      const std::string &shorter =
          a.spelling.size() > b.spelling.size() ? b.spelling : a.spelling;
      if (longer.size() == shorter.size() + 1 &&
          longer.compare(0, shorter.size(), shorter) == 0 &&
          (longer.back() == '\n' || longer.back() == '\0' ||
           longer.back() == '\\')) {
        a.spelling = b.spelling;
      }
    }
    if (describe(a) != describe(b)) {
      return "token " + std::to_string(i) + ": clang " + describe(a) +
             ", ours " + describe(b);
    }
  }
  if (theirs.size() != ours.size()) {
    return "clang has " + std::to_string(theirs.size()) + " tokens, we have " +
           std::to_string(ours.size());
  }
  return "";
}

class PrepClangDiff : public testing::TestWithParam<diff_case> {};

TEST_P(PrepClangDiff, SameTokensAndPositions) {
  if (!have_clang())
    GTEST_SKIP() << "clang-14 not available";
  const diff_case &c = GetParam();
  const std::string fixture =
      zor_test::source_dir() + "/preprocessor/tests/corpus/" + c.file;
  const bool raw = std::string(c.clang_options).find("-dump-raw-tokens") !=
                   std::string::npos;
  std::vector<std::string> clang_args =
      words(std::string("-cc1 ") + c.clang_options);
  clang_args.push_back(fixture);
  std::vector<lexed> theirs = parse_clang(clang_dump(clang_args));
  std::vector<std::string> our_args = words(c.our_options);
  our_args.push_back(fixture);
  std::vector<lexed> ours =
      parse_ours(zor_test::run_program(host(), our_args).out, raw);
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(first_difference(theirs, ours, c.compare_columns), "") << c.file;
}

const diff_case diff_cases[] = {
    {"Operators", "operators.c", "-lang 0", "-dump-raw-tokens -std=gnu89",
     true},
    {"Literals", "literals.c", "-lang 2", "-dump-raw-tokens -std=gnu11", true},
    {"Comments", "comments.c", "-lang 0", "-dump-raw-tokens -std=gnu89", true},
    {"Splices", "splices.c", "-lang 0", "-dump-raw-tokens -std=gnu89", true},
    {"Identifiers", "identifiers.c", "-lang 0", "-dump-raw-tokens -std=gnu89",
     true},
    {"Unterminated", "unterminated.c", "-lang 0", "-dump-raw-tokens -std=gnu89",
     true},
    // C++14 for clang: it takes the suffix "s" (no underscore) into a
    // literal from C++14 on, as we do in C++11.
    {"Cxx11", "cxx11.cc", "-lang 9", "-dump-raw-tokens -x c++ -std=gnu++14",
     true},
    {"Cxx98", "cxx11.cc", "-lang 7", "-dump-raw-tokens -x c++ -std=gnu++98",
     true},
    {"NamedOperators", "named-ops.cc", "-lang 7",
     "-dump-tokens -x c++ -std=gnu++98", true},
    {"NamedOperatorsRaw", "named-ops.cc", "-lang 7",
     "-dump-raw-tokens -x c++ -std=gnu++98", true},
    // Columns after a replaced trigraph differ (see above): kinds and lines.
    {"Trigraphs", "trigraphs.c", "-lang 0 -trigraphs",
     "-dump-raw-tokens -std=gnu89 -ftrigraphs", false},
    {"TrigraphsOff", "trigraphs.c", "-lang 0", "-dump-raw-tokens -std=gnu89",
     true},
};

INSTANTIATE_TEST_SUITE_P(Corpus, PrepClangDiff, testing::ValuesIn(diff_cases),
                         zor_test::case_name);

// The listed difference for invalid raw-string delimiters, pinned down.
TEST(PrepClangDiffExpected, InvalidRawDelimiterSplitsDifferently) {
  if (!have_clang())
    GTEST_SKIP() << "clang-14 not available";
  zor_test::scratch_dir scratch("zor-prep-raw");
  const std::string path =
      scratch.write("raw.cc", "R\"12345678901234567(a)12345678901234567\"\n");
  std::vector<lexed> theirs = parse_clang(clang_dump(
      {"-cc1", "-dump-raw-tokens", "-x", "c++", "-std=c++11", path}));
  std::vector<lexed> ours = parse_ours(
      zor_test::run_program(host(), {"-lang", "10", path}).out, true);
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0].kind, "OTHER");
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_EQ(describe(ours[0]), "OTHER 'R' 1:1");
  EXPECT_EQ(ours[1].kind, "STRING");
  EXPECT_EQ(ours[1].column, 2);
}

} // namespace

namespace {

// Lexes ROUNDS random texts made of PIECES with us (language LANG) and with
// clang (CLANG_OPTIONS) and compares them token by token.  clang lexes all
// the texts in one run (its start-up costs far more than a text), and its
// dump is cut where the tokens of the next file begin.
void random_texts_agree(const std::vector<std::string> &pieces,
                        const std::string &lang,
                        const std::vector<std::string> &clang_options,
                        int rounds, std::uint32_t seed) {
  zor_test::scratch_dir dir("zor-prep-random");
  std::uint32_t state = seed;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 8) & 0xffff;
  };
  std::vector<std::string> texts, paths;
  std::vector<std::string> args = {"-cc1", "-dump-raw-tokens"};
  args.insert(args.end(), clang_options.begin(), clang_options.end());
  for (int round = 0; round < rounds; ++round) {
    std::string text;
    const int count = 5 + next() % 40;
    for (int i = 0; i < count; ++i)
      text += pieces[next() % pieces.size()];
    text += "\n";
    texts.push_back(text);
    paths.push_back(dir.write("r" + std::to_string(round) + ".c", text));
    args.push_back(paths.back());
  }
  const std::string dump = clang_dump(args);
  std::size_t from = 0;
  for (int round = 0; round < rounds; ++round) {
    // Every text ends in a line end, so each file has a token of its own.
    const std::string mark = "Loc=<" + paths[round] + ":";
    std::size_t last = dump.rfind(mark);
    ASSERT_NE(last, std::string::npos)
        << "clang dumped nothing for round " << round << ":\n"
        << dump.substr(from);
    std::size_t to = dump.find(">\n", last);
    to = to == std::string::npos ? dump.size() : to + 2;
    std::vector<lexed> theirs = parse_clang(dump.substr(from, to - from));
    from = to;
    std::vector<lexed> ours = parse_ours(
        zor_test::run_program(host(), {"-lang", lang, paths[round]}).out, true);
    std::string shown;
    for (char ch : texts[round]) {
      if (ch == '\n')
        shown += "\\n";
      else if (ch == '\r')
        shown += "\\r";
      else if (ch == '\t')
        shown += "\\t";
      else if (ch == '\f')
        shown += "\\f";
      else if (ch == '\v')
        shown += "\\v";
      else
        shown += ch;
    }
    ASSERT_EQ(first_difference(theirs, ours, true), "") << "text: " << shown;
  }
}

// Pieces where we and clang agree by construction (no trigraphs, no "$"):
// every token boundary, line and column must match.
TEST(PrepClangDiffRandom, RandomTextsAgree) {
  if (!have_clang())
    GTEST_SKIP() << "clang-14 not available";
  random_texts_agree(
      {"a",   "b1", "_x", "12",       "1.5e+3", "0x1p-2", ".",    "..",
       "...", "+",  "++", "-",        "->",     ">",      ">>=",  "<",
       "<:",  "<%", "%",  "%:",       "%>",     ":",      ":>",   "#",
       "##",  "/",  "*",  "/*",       "*/",     "//",     "\\\n", "\\ \n",
       " ",   "  ", "\t", "\n",       "\r\n",   "\"s\"",  "'c'",  "\"",
       "'",   "@",  "&",  "|",        "=",      "!",      "^",    "~",
       "?",   "L",  "u8", "\"\\\"\"", "\\",     "\f",     "\v",   "`"},
      "2", {"-std=gnu11"}, 80, 20261217);
}

// C++11 raw strings, with splices and line ends in their bodies.
TEST(PrepClangDiffRandom, RandomRawStringsAgree) {
  if (!have_clang())
    GTEST_SKIP() << "clang-14 not available";
  random_texts_agree({"R\"(", ")\"", "R\"x(", ")x\"", "u8R\"(", "LR\"d(",
                      ")d\"", ")",   "(",     "\"",   "x",      "a1",
                      "::",   "<::", " ",     "\n",   "\\\n",   "\\ \n",
                      "\r\n", "\\",  "/*",    "*/",   "//",     "12",
                      "'c'",  "_u"},
                     "9", {"-x", "c++", "-std=gnu++11"}, 80, 4242);
}

} // namespace
