// Name generators for parameterised tests: every case gets a readable name
// that stays the same from build to build, so that ctest -R can pick it.
//
//   INSTANTIATE_TEST_SUITE_P(Kinds, Report, testing::ValuesIn(cases),
//                            zor_test::case_name);   // from param.name
//   INSTANTIATE_TEST_SUITE_P(Fixtures, Symbolize, testing::Values("a", "b"),
//                            zor_test::value_name);  // the string itself
#ifndef ZOR_TESTS_SUPPORT_NAMES_H
#define ZOR_TESTS_SUPPORT_NAMES_H

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace zor_test {

// TEXT as a test name: letters and digits stay, '-', '_' and spaces become
// '_', other punctuation is spelled out ("^" is "caret", "," "comma"),
// anything else is written in hex; underscores at the ends are dropped.
// Empty text is "empty".
std::string test_name(std::string_view text);

// A command line's words as one test name ({"-O3", "-Os"} is "O3__Os");
// no words is "none".
std::string words_name(const std::vector<std::string> &words);
template <class Words> std::string words_name(const Words &words) {
  return words_name(
      std::vector<std::string>(std::begin(words), std::end(words)));
}

// A case's name from its `name` member.
struct case_name_generator {
  template <class Info> std::string operator()(const Info &info) const {
    return test_name(info.param.name);
  }
};
inline constexpr case_name_generator case_name{};

// A case's name from the parameter itself (a string).
struct value_name_generator {
  template <class Info> std::string operator()(const Info &info) const {
    return test_name(info.param);
  }
};
inline constexpr value_name_generator value_name{};

} // namespace zor_test

#endif
