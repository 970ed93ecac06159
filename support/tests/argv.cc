// Tests of argument-vector splitting, writing and @file expansion.
#include "support/argv.h"
#include "tests/support/files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Args = std::vector<std::string>;

Args to_args(const char *const *v) {
  // A null vector and a vector holding only the terminator both give an empty list, so tests that
  // must tell them apart check the pointer as well.
  Args out;
  for (; v != nullptr && *v != nullptr; ++v)
    out.push_back(*v);
  return out;
}

Args split(const char *text) {
  arg_vector v = argv_from_string(text);
  // The strings are copied before the release, so the result does not depend on the vector's
  // memory.
  Args out = to_args(v);
  argv_release(v);
  return out;
}

TEST(ArgvFromString, QuotingRules) {
  struct {
    const char *text;
    Args want;
  } const cases[] = {
      {"a b \"c d\" 'e\\'f' g\\ h", {"a", "b", "c d", "e'f", "g h"}},
      {"", {""}},
      {" \t\n\v\f\r ", {""}},
      {"  a  ", {"a"}},
      {"a\n\nb\r\nc", {"a", "b", "c"}},
      {"''", {""}},
      {"a '' b", {"a", "", "b"}},
      {"x\"\"y", {"xy"}},
      {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
      {"a\\\nb", {"a\nb"}},
      {"\"a\\\"b\"", {"a\"b"}},
      {"tail\\", {"tail"}},
      // An unterminated quote swallows the rest, whitespace included.
      {"a 'b c\n d", {"a", "b c\n d"}},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13",
        "14", "15", "16", "17"}},
  };
  for (const auto &k : cases)
    EXPECT_EQ(split(k.text), k.want) << "text: " << k.text;
  EXPECT_EQ(argv_from_string(nullptr), nullptr);
}

TEST(ArgvVector, DuplicateCountRelease) {
  const char *orig[] = {"prog", "", "x y", nullptr};
  arg_vector copy = argv_duplicate(orig);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(to_args(copy), to_args(orig));
  // Different addresses with equal texts show that the strings were copied, not just the array of
  // pointers.
  for (int i = 0; orig[i] != nullptr; ++i)
    EXPECT_NE(copy[i], orig[i]);
  EXPECT_EQ(argv_count(copy), 3);
  argv_release(copy);
  EXPECT_EQ(argv_duplicate(nullptr), nullptr);
  EXPECT_EQ(argv_count(nullptr), 0);
  argv_release(nullptr);
}

std::string write_to_string(const char *const *v, int *status) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  *status = argv_write_escaped(v, f);
  // open_memstream settles buf and len only on a flush or close, so the stream is closed before
  // they are read. The buffer then belongs to this function and is freed here.
  fclose(f);
  std::string out(buf, len);
  free(buf);
  return out;
}

TEST(ArgvWriteEscaped, EscapesAndReadsBack) {
  int status;
  // The expected text has one argument per line, with the blank and the quote each escaped by a
  // backslash.
  const char *two[] = {"a b", "x\"y", nullptr};
  EXPECT_EQ(write_to_string(two, &status), "a\\ b\nx\\\"y\n");
  EXPECT_EQ(status, 0);

  // Empty arguments at the start, middle and end must survive, as must every whitespace character
  // the splitter is tested on.
  const Args tricky[] = {
      {"a b", "x\"y"},
      {"", "mid", ""},
      {""},
      {"\t\n\v\f\r ", "'", "\\", "\\\\'\"", "plain"},
  };
  for (const Args &args : tricky) {
    // The pointers borrow from args, which outlives both the write and the comparison.
    std::vector<const char *> v;
    for (const std::string &a : args)
      v.push_back(a.c_str());
    v.push_back(nullptr);
    std::string text = write_to_string(v.data(), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(split(text.c_str()), args) << "written: " << text;
  }
  const char *empty_arg[] = {"", nullptr};
  EXPECT_EQ(write_to_string(empty_arg, &status), "''\n");
}

// Random arguments over an alphabet rich in quoting characters survive a
// write and read back.
TEST(ArgvWriteEscaped, RandomRoundTrips) {
  const char alphabet[] = "ab \t\n\v\f\r'\"\\@#x";
  // The fixed seed makes every run produce the same arguments, so a failure can be repeated.
  std::mt19937 rng(3);
  for (int round = 0; round < 500; ++round) {
    // Each round has one to five arguments of zero to five characters, so empty ones turn up too.
    // There is at least one, because splitting an empty text gives one empty argument and could
    // not return an empty list.
    Args args(1 + rng() % 5);
    for (std::string &a : args)
      for (int n = rng() % 6; n > 0; --n)
        a += alphabet[rng() % (sizeof alphabet - 1)];
    std::vector<const char *> v;
    for (const std::string &a : args)
      v.push_back(a.c_str());
    v.push_back(nullptr);
    int status;
    std::string text = write_to_string(v.data(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(split(text.c_str()), args) << "written: " << text;
  }
}

TEST(ArgvWriteEscaped, Failures) {
  const char *v[] = {"a", nullptr};
  EXPECT_EQ(argv_write_escaped(v, nullptr), 1);
  FILE *full = fopen("/dev/full", "w");
  if (full == nullptr)
    GTEST_SKIP() << "no /dev/full";
  // Without buffering, the write meets the full device at once. With a buffer, so short a text
  // could be accepted and the error appear only at the close.
  setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(argv_write_escaped(v, full), 1);
  fclose(full);
}

// A scratch directory with response files; names in arguments are relative
// to it.
class ResponseFiles : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(cwd_.ok());
  }
  static void write(const std::string &name, const std::string &text) {
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before an expansion reads it.
    std::ofstream(name, std::ios::binary) << text;
  }
  // Expands ARGS and checks that the caller's own array was left alone.
  static Args expand(const Args &args) {
    std::vector<char *> v;
    for (const std::string &a : args)
      v.push_back(const_cast<char *>(a.c_str()));
    v.push_back(nullptr);
    // Comparing the pointers with this copy catches replaced slots in the caller's array; the
    // later comparison with args catches changes to the strings themselves.
    std::vector<char *> before = v;
    int argc = static_cast<int>(args.size());
    char **argv = v.data();
    argv_expand_response_files(&argc, &argv);
    EXPECT_EQ(v, before);
    EXPECT_EQ(to_args(v.data()), args);
    Args out = to_args(argv);
    EXPECT_EQ(argc, static_cast<int>(out.size()));
    // The vector is released only when the call put a new one in place, since v owns its own
    // storage.
    if (argv != v.data())
      argv_release(argv);
    return out;
  }

  // Members are built in declaration order and destroyed in reverse, so dir_ must stay before
  // cwd_, whose initialiser uses it.
  zor_test::scratch_dir dir_{"zor-argv"};
  zor_test::current_dir cwd_{dir_.dir()};
};

TEST_F(ResponseFiles, ExpandsNestedFilesInPlace) {
  write("spec", "a b \"c d\" 'e\\'f' g\\ h\n");
  write("outer", "x @inner y\n");
  write("inner", "p @leaf q");
  write("leaf", "deep");
  write("empty", "");
  write("newlines", "\n\n\n");
  write("only-space", " \t\r\n");
  ASSERT_EQ(mkdir("subdir", 0755), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);

  // In the second case @outer gives x @inner y, @inner gives p @leaf q, and @leaf gives deep, all
  // in place between 1 and 2. Blank files add no argument at all, unlike argv_from_string, which
  // turns blank text into one empty argument.
  struct {
    Args in, want;
  } const cases[] = {
      {{"prog", "@spec"}, {"prog", "a", "b", "c d", "e'f", "g h"}},
      {{"prog", "1", "@outer", "2"},
       {"prog", "1", "x", "p", "deep", "q", "y", "2"}},
      {{"prog", "@empty", "z"}, {"prog", "z"}},
      {{"prog", "@newlines"}, {"prog"}},
      {{"prog", "a", "@only-space", "@empty", "b"}, {"prog", "a", "b"}},
      {{"prog", "@missing", "@leaf"}, {"prog", "@missing", "deep"}},
      // A directory is not a response file: the argument stays as typed.
      {{"prog", "@subdir", "@."}, {"prog", "@subdir", "@."}},
      // Nor is a FIFO (which must not block) or a device.
      {{"prog", "@fifo", "@/dev/null"}, {"prog", "@fifo", "@/dev/null"}},
      {{"prog", "@"}, {"prog", "@"}},
      // The program name is never expanded.
      {{"@leaf", "@leaf"}, {"@leaf", "deep"}},
      {{"prog"}, {"prog"}},
  };
  // The modulo picks index 1 normally, but index 0 for the case that holds only the program name.
  for (const auto &k : cases)
    EXPECT_EQ(expand(k.in), k.want)
        << "first argument: " << k.in[1 % k.in.size()];
}

TEST_F(ResponseFiles, UnchangedWithoutExpansionKeepsCallerVector) {
  // An unreadable file causes no expansion, so the very same array must come back, not an equal
  // copy.
  const char *v[] = {"prog", "@missing", "x", nullptr};
  char **argv = const_cast<char **>(v);
  int argc = 3;
  argv_expand_response_files(&argc, &argv);
  EXPECT_EQ(argv, const_cast<char **>(v));
  EXPECT_EQ(argc, 3);

  int zero = 0;
  char **none = nullptr;
  argv_expand_response_files(&zero, &none);
  EXPECT_EQ(none, nullptr);
}

TEST_F(ResponseFiles, SelfInclusionHitsTheLimit) {
  // Each expansion brings in another @self, so only the limit ends it. EXPECT_EXIT runs the
  // statement in a child process, which lets the test outlive the exit.
  write("self", "@self");
  EXPECT_EXIT(expand({"zor", "@self"}), ::testing::ExitedWithCode(1),
              "^zor: error: too many @-files encountered\n$");
}

// The limit counts every @ argument met, readable or not, including those
// that came out of response files: 1999 are fine, the 2000th is fatal.
TEST_F(ResponseFiles, LimitCountsEveryAtArgument) {
  // @many itself counts as one and its contents as 1998, which makes 1999. The result has 1999
  // entries as well: the program name and the 1998 unreadable arguments left as typed.
  std::string inner;
  for (int i = 0; i < 1998; ++i)
    inner += "@missing ";
  write("many", inner);
  Args ok = expand({"prog", "@many"});
  EXPECT_EQ(ok.size(), 1999u);

  // One more argument inside the file brings the count to 2000, and the message starts with the
  // program name taken from the vector.
  write("many", inner + "@missing");
  EXPECT_EXIT(expand({"prog", "@many"}), ::testing::ExitedWithCode(1),
              "^prog: error: too many @-files encountered\n$");

  // The same boundary is checked without any response file: 1999 typed arguments come back
  // unchanged, and one more is fatal.
  Args typed = {"prog"};
  for (int i = 0; i < 1999; ++i)
    typed.push_back("@missing");
  EXPECT_EQ(expand(typed), typed);
  typed.push_back("@missing");
  EXPECT_EXIT(expand(typed), ::testing::ExitedWithCode(1), "too many @-files");
}

} // namespace
