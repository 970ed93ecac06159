// Tests of the plug-in tool wrapper's library.
#include "wrappers/wrapper.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/pex-object.h"
#include "tests/support/files.h"

namespace {

// Copies the texts into strings of their own, so the result stays usable after release() has freed
// the list.
std::vector<std::string> prefixes(const wrap_search_list &list) {
  std::vector<std::string> v;
  for (const wrap_search_entry *e = list.first; e; e = e->next)
    v.push_back(e->prefix);
  return v;
}

// Empties a list the way a fresh one looks, so it could be filled again. The successor is read
// before the entry is freed, because the entry's memory may not be touched afterwards.
void release(wrap_search_list &list) {
  while (list.first) {
    wrap_search_entry *next = list.first->next;
    std::free(list.first->prefix);
    std::free(list.first);
    list.first = next;
  }
  list.last = nullptr;
  list.longest = 0;
}

struct split_case {
  const char *text;
  std::vector<std::string> expect;
  int longest;
};

TEST(WrapList, AddString) {
  // "a:bb/:" has three elements: "a" gains a '/', "bb/" keeps its own, and the nothing after the
  // last ':' becomes "./", so longest is 3 from "bb/". Two separators alone make three empty
  // elements, and the empty text still makes one. "x//" already ends in '/' and is left as it is.
  const split_case cases[] = {
      {"a:bb/:", {"a/", "bb/", "./"}, 3},
      {"", {"./"}, 2},
      {"/usr/bin", {"/usr/bin/"}, 9},
      {"::", {"./", "./", "./"}, 2},
      {"x//", {"x//"}, 3},
  };
  for (const split_case &c : cases) {
    // Each case needs a new list, since longest never shrinks while entries are added.
    wrap_search_list list = {};
    wrap_list_add_string(c.text, &list);
    EXPECT_EQ(prefixes(list), c.expect) << c.text;
    EXPECT_EQ(list.longest, c.longest) << c.text;
    release(list);
  }
}

TEST(WrapList, AppendKeepsOrderAndLongest) {
  wrap_search_list list = {};
  wrap_list_append(&list, "/long/prefix/");
  wrap_list_append(&list, "/s/");
  EXPECT_EQ(prefixes(list), (std::vector<std::string>{"/long/prefix/", "/s/"}));
  // The 13 characters of "/long/prefix/" stay the maximum after the shorter "/s/" is added.
  EXPECT_EQ(list.longest, 13);
  release(list);
}

// Appending costs the same however long the list is: a PATH of 100,000
// entries is split in a moment (a walk to the tail for each entry took half
// a minute).
TEST(WrapList, LongListsGrowInLinearTime) {
  constexpr int entries = 100000;
  // 99,999 separators put an empty element before each of them, and "/last" after the final one
  // makes the 100,000th entry.
  std::string text(entries - 1, ':');
  text += "/last";
  wrap_search_list list = {};
  // Only the split is timed; copying the prefixes out for the checks comes after the clock is read
  // again.
  auto started = std::chrono::steady_clock::now();
  wrap_list_add_string(text.c_str(), &list);
  auto spent = std::chrono::steady_clock::now() - started;
  EXPECT_LT(spent, std::chrono::seconds(1));
  std::vector<std::string> found = prefixes(list);
  // A wrong count has to end the test here, because front() and back() may not be called on an
  // empty vector.
  ASSERT_EQ(found.size(), static_cast<std::size_t>(entries));
  EXPECT_EQ(found.front(), "./");
  EXPECT_EQ(found.back(), "/last/");
  EXPECT_EQ(list.longest, 6);
  // Appending after a split goes on at the tail.
  wrap_list_append(&list, "/after/");
  EXPECT_EQ(prefixes(list).back(), "/after/");
  release(list);
}

TEST(WrapList, AddEnv) {
  wrap_search_list list = {};
  unsetenv("ZOR_WRAP_TEST_VAR");
  wrap_list_add_env("ZOR_WRAP_TEST_VAR", &list);
  EXPECT_EQ(list.first, nullptr);
  // A variable that is set but empty differs from an unset one: its value is one empty element,
  // hence "./".
  setenv("ZOR_WRAP_TEST_VAR", "", 1);
  wrap_list_add_env("ZOR_WRAP_TEST_VAR", &list);
  EXPECT_EQ(prefixes(list), std::vector<std::string>{"./"});
  release(list);
  unsetenv("ZOR_WRAP_TEST_VAR");
}

class WrapLocate : public ::testing::Test {
protected:
  // With an empty dir_ the paths built below would start at the file system's root, so a fatal
  // failure here keeps the test body from running.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  std::string make(const std::string &rel, mode_t mode) {
    std::string p = dir_ + "/" + rel;
    EXPECT_TRUE(zor_test::make_dirs(p.substr(0, p.rfind('/'))));
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    EXPECT_GE(fd, 0);
    close(fd);
    // The mode given to open() is reduced by the umask, for example 0755 to 0700 under 077, and is
    // ignored for a file that exists. chmod() sets the exact bits the searches depend on.
    chmod(p.c_str(), mode);
    return p;
  }
  // Turns the allocated result into a string and frees it, with "(none)" standing for null so that
  // both outcomes compare as text.
  std::string locate(const wrap_search_list &list, const char *name, int mode) {
    char *found = wrap_locate(&list, name, mode);
    std::string s = found ? found : "(none)";
    std::free(found);
    return s;
  }
  // dir_ is bound from scratch_, and members are initialized in order of declaration, so scratch_
  // must stay first.
  zor_test::scratch_dir scratch_;
  const std::string &dir_ = scratch_.dir();
};

TEST_F(WrapLocate, SearchRules) {
  make("a/tool", 0644);       // not executable
  make("b/tool/inner", 0755); // a directory of the name
  std::string good = make("c/tool", 0755);
  make("d/tool", 0755);
  wrap_search_list list = {};
  wrap_list_add_string(
      (dir_ + "/a:" + dir_ + "/b:" + dir_ + "/c:" + dir_ + "/d").c_str(),
      &list);
  // a/tool fails the execute check and b/tool is a directory, so c/tool wins and d/tool is not
  // reached. With R_OK below, a/tool is already good enough.
  EXPECT_EQ(locate(list, "tool", X_OK), good);
  EXPECT_EQ(locate(list, "tool", R_OK), dir_ + "/a/tool");
  EXPECT_EQ(locate(list, "missing", R_OK), "(none)");
  // An absolute name is tried alone.
  EXPECT_EQ(locate(list, good.c_str(), X_OK), good);
  EXPECT_EQ(locate(list, (dir_ + "/nope").c_str(), F_OK), "(none)");
  wrap_search_list empty = {};
  EXPECT_EQ(locate(empty, "tool", X_OK), "(none)");
  release(list);
}

TEST_F(WrapLocate, Trace) {
  wrap_search_list list = {};
  wrap_search_list empty = {};
  // The switch is global to the process, so it is turned off again below to keep later tests
  // quiet.
  wrap_set_search_trace(1);
  ::testing::internal::CaptureStderr();
  wrap_list_add_string("x::y/", &list);
  // "/" is a directory and is still found, because absolute names are checked with access() alone.
  char *a = wrap_locate(&empty, "/", F_OK);
  char *b = wrap_locate(&empty, "/nonexistent-zor", F_OK);
  char *c = wrap_locate(&empty, "tool", F_OK);
  std::string trace = ::testing::internal::GetCapturedStderr();
  wrap_set_search_trace(0);
  EXPECT_EQ(trace, "Convert string 'x::y/' into prefixes, separator = ':'\n"
                   "  - add prefix: x/\n"
                   "  - add prefix: ./\n"
                   "  - add prefix: y/\n"
                   "Looking for '/'\n"
                   "  - found: absolute path\n"
                   "Looking for '/nonexistent-zor'\n"
                   "  - failed to locate using absolute path\n"
                   "Looking for 'tool'\n"
                   "  - failed: no entries in prefix list\n");
  std::free(a);
  std::free(b);
  std::free(c);
  release(list);
}

TEST_F(WrapLocate, RunSingle) {
  char sh[] = "sh", flag[] = "-c", script[] = "echo hi; exit 4";
  char *argv[] = {sh, flag, script, nullptr};
  std::string out = dir_ + "/out";
  // The -1 values are results no successful call leaves behind, so a variable that was not written
  // shows up.
  int status = -1, errnum = -1;
  EXPECT_EQ(pex_run_single(PEX_FINAL_STAGE | PEX_USE_PATH, "sh", argv, "zor",
                           out.c_str(), nullptr, &status, &errnum),
            nullptr);
  // status is the raw wait status, which holds the exit code in its second byte: 4 becomes 1024.
  EXPECT_EQ(status, 4 << 8);
  // The directory of the output file does not exist, so the stage fails to start and the error
  // text and errno come back.
  EXPECT_STREQ(pex_run_single(PEX_FINAL_STAGE | PEX_USE_PATH, "sh", argv, "zor",
                              "/nonexistent-zor/out", nullptr, &status,
                              &errnum),
               "open temporary output file");
  EXPECT_EQ(errnum, ENOENT);
}

// Started with no arguments at all: no argv[0] is read, the wrapper is not
// relocated and names itself by its installed name.
TEST_F(WrapLocate, NoArgumentVector) {
  char *argv[] = {nullptr};
  unsetenv("ZOR_EXEC_PREFIX");
  if (access("/usr/lib64/zor/powerpc64-kemo-linux/4.8/libilk_plugin.so",
             F_OK) == 0)
    GTEST_SKIP() << "a real installation is present";
  // EXPECT_EXIT runs the statement in a child process, so the entries wrap_main adds to the global
  // lists do not reach the second run below. std::exit turns its return value into the exit status
  // being checked.
  EXPECT_EXIT(std::exit(wrap_main(&wrap_build_ar, 0, argv)),
              ::testing::ExitedWithCode(1),
              "^powerpc64-kemo-linux-zor-ar-4\\.8: Cannot find plugin "
              "'libilk_plugin\\.so'\n$");

  // Through ZOR_EXEC_PREFIX the tool runs with only the plug-in options.
  make("lib64/zor/powerpc64-kemo-linux/4.8/libilk_plugin.so", 0644);
  make("bin/other", 0644); // bin/ must exist for bin/../ to resolve
  std::string tool = make("powerpc64-kemo-linux/bin/ranlib", 0755);
  // Rewriting the file keeps the 0755 mode that make() gave it. It must be closed before the run,
  // both to flush the script and because Linux refuses to execute a file open for writing.
  FILE *f = std::fopen(tool.c_str(), "w");
  std::fprintf(f, "#!/bin/sh\necho \"$#:$1\" >&2\nexit 3\n");
  std::fclose(f);
  setenv("ZOR_EXEC_PREFIX", (dir_ + "/bin/").c_str(), 1);
  // The script sees two arguments, "--plugin" and the plug-in's path, and its exit code 3 comes
  // through unchanged.
  EXPECT_EXIT(std::exit(wrap_main(&wrap_build_ranlib, 0, argv)),
              ::testing::ExitedWithCode(3), "^2:--plugin\n$");
  unsetenv("ZOR_EXEC_PREFIX");
}

} // namespace
