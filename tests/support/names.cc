// Readable test names for parameterised cases.
#include "tests/support/names.h"

namespace zor_test {

namespace {

// Turns any text into a test name of ASCII letters, digits and underscores. test_name() goes
// through the text byte by byte, keeping word characters, spelling out known punctuation and
// writing the remaining bytes in hex, then trims the ends; words_name() joins its words with
// spaces and hands them on. The ranges are spelled out here so that the locale has no say.
bool word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}

// The word for a punctuation character, so that texts differing only in
// punctuation ("^" and ",") still get different names.
const char *spelled(unsigned char c) {
  switch (c) {
  case '^':
    return "caret";
  case ',':
    return "comma";
  case ';':
    return "semicolon";
  case ':':
    return "colon";
  case '=':
    return "eq";
  case '.':
    return "dot";
  case '+':
    return "plus";
  case '*':
    return "star";
  case '/':
    return "slash";
  case '\\':
    return "backslash";
  case '@':
    return "at";
  case '#':
    return "hash";
  case '%':
    return "percent";
  case '$':
    return "dollar";
  case '&':
    return "amp";
  case '|':
    return "bar";
  case '!':
    return "bang";
  case '?':
    return "question";
  case '<':
    return "lt";
  case '>':
    return "gt";
  case '(':
    return "lparen";
  case ')':
    return "rparen";
  case '[':
    return "lbracket";
  case ']':
    return "rbracket";
  case '{':
    return "lbrace";
  case '}':
    return "rbrace";
  case '\'':
    return "quote";
  case '"':
    return "dquote";
  case '~':
    return "tilde";
  default:
    return nullptr;
  }
}

} // namespace

std::string test_name(std::string_view text) {
  std::string name;
  // Unsigned, so that bytes above 127 give hex indexes from 0 to 15: the UTF-8 bytes c3 a9 become
  // "xc3_xa9".
  for (unsigned char c : text) {
    if (word_char(c)) {
      name += static_cast<char>(c);
    } else if (const char *word = spelled(c)) {
      // Adds an underscore only where none precedes, so "a,b" is "a_comma_b" and "^," is
      // "caret_comma".
      if (!name.empty() && name.back() != '_')
        name += '_';
      name += word;
      name += '_';
    } else if (c == '-' || c == '_' || c == ' ') {
      name += '_';
    } else {
      static const char hex[] = "0123456789abcdef";
      if (!name.empty() && name.back() != '_')
        name += '_';
      name += 'x';
      name += hex[c >> 4];
      name += hex[c & 15];
      name += '_';
    }
  }
  // Underscores at the ends only come from punctuation.
  std::size_t first = name.find_first_not_of('_');
  // A text of dashes, spaces or underscores alone keeps them all, so "-" and "--" still differ.
  if (first == std::string::npos)
    return text.empty() ? "empty" : name;
  std::size_t last = name.find_last_not_of('_');
  return name.substr(first, last + 1 - first);
}

std::string words_name(const std::vector<std::string> &words) {
  // Only an empty list is "none"; a single empty word reaches test_name() and becomes "empty".
  if (words.empty())
    return "none";
  std::string joined;
  for (const std::string &w : words) {
    if (!joined.empty())
      joined += ' ';
    joined += w;
  }
  return test_name(joined);
}

} // namespace zor_test
