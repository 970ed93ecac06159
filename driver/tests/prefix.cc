// Search lists: insertion by priority, the walk's candidates with the
// machine, multilib, multiarch and os-multilib variants, file lookup, the
// joined lists and the directory test.
#include "driver/prefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/tests/driver-fixture.h"

namespace {

// Gives the tests two views of a list: the candidates that a walk produces, and the bare node
// directories in list order.
class Prefix : public DriverFixture {
protected:
  // Every candidate of a walk over LIST.
  static std::vector<std::string> candidates(search_path_list *list,
                                             bool multilib) {
    std::vector<std::string> seen;
    prefix_list_walk(
        list, multilib, 0,
        [](char *candidate, void *data) -> void * {
          // Each candidate is copied into a string of its own, so the record does not depend on
          // the buffer handed to the callback. Returning null lets the walk go on to the end.
          static_cast<std::vector<std::string> *>(data)->push_back(candidate);
          return nullptr;
        },
        &seen);
    return seen;
  }
  // Follows the next links only, so no machine or multilib variants appear and the result shows
  // the pure insertion order.
  static std::vector<std::string> directories(const search_path_list &list) {
    std::vector<std::string> out;
    for (search_prefix *p = list.first; p; p = p->next)
      out.push_back(p->directory);
    return out;
  }
};

using strings = std::vector<std::string>;

// Lower priorities come first, and equal ones keep the order of the calls. Priorities 1, 0, 1, 0,
// 2 therefore give /b1/, /b2/, /a/, /c/ and then the node of priority 2.
TEST_F(Prefix, NodesInsertByPriorityKeepingAdditionOrder) {
  prefix_list_add(&session().search.exec_prefixes, "/a/", nullptr, 1, 0, 0);
  prefix_list_add(&session().search.exec_prefixes, "/b1/", nullptr, 0, 0, 0);
  prefix_list_add(&session().search.exec_prefixes, "/c/", nullptr, 1, 0, 0);
  prefix_list_add(&session().search.exec_prefixes, "/b2/", nullptr, 0, 0, 0);
  prefix_list_add(&session().search.exec_prefixes, "/longest/dir/", nullptr, 2,
                  0, 0);
  EXPECT_EQ(directories(session().search.exec_prefixes),
            (strings{"/b1/", "/b2/", "/a/", "/c/", "/longest/dir/"}));
  // The length of "/longest/dir/", both outer slashes counted: 8 + 4 + 1 = 13.
  EXPECT_EQ(session().search.exec_prefixes.longest, 13);
  EXPECT_STREQ(session().search.exec_prefixes.name, "exec");
  EXPECT_STREQ(session().search.startfile_prefixes.name, "startfile");
  EXPECT_STREQ(session().search.include_prefixes.name, "include");
}

// One node and the session's directories for a walk, with the exact sequence expected. The order
// matters as much as the content, since a lookup takes the first candidate that fits.
struct walk_case {
  const char *label;
  // Which bases the node offers: 0 gives the machine and version directory and then the bare
  // directory, 1 only the machine and version directory, 2 that one and then the machine directory
  // without a version.
  int rule;
  // Nonzero makes the bare directory use the os directory as its variant in place of the multilib
  // one. The machine and version directory keeps the multilib name in either case.
  int os_multilib;
  const char *multilib;
  const char *os;
  // Independent of with_multilib: the "multiarch" row gets its ma-style variant with that flag
  // off.
  const char *multiarch;
  // When false, both the multilib and the os directory are ignored, as in "variants_off".
  bool with_multilib;
  strings expect; // with P standing for the node's directory
};

void PrintTo(const walk_case &c, std::ostream *os) { *os << c.label; }

class PrefixWalk : public Prefix,
                   public testing::WithParamInterface<walk_case> {};

TEST_P(PrefixWalk, VisitsTheVariantsInOrder) {
  const walk_case &c = GetParam();
  // The rows hold a single node, so its priority has no influence on the result.
  prefix_list_add(&session().search.startfile_prefixes, "/P/", nullptr, 1,
                  c.rule, c.os_multilib);
  session().search.multilib_dir = c.multilib;
  session().search.multilib_os_dir = c.os;
  session().search.multiarch_dir = c.multiarch;
  strings expect;
  for (const std::string &e : c.expect)
    expect.push_back("/P/" + e);
  EXPECT_EQ(candidates(&session().search.startfile_prefixes, c.with_multilib),
            expect);
  // These fields point at the row's string literals, not at allocated memory, so they are cleared
  // before the fixture's teardown gets to see them.
  session().search.multilib_dir = session().search.multilib_os_dir =
      session().search.multiarch_dir = nullptr;
}

// The machine and version part that follows a node's directory. It ends in a slash because the
// rows append further parts, such as M + "32/".
const std::string M = "powerpc64-kemo-linux/4.8/";
// The machine part alone, which rule 2 offers in place of the bare directory.
const std::string J = "powerpc64-kemo-linux/";

// A walk with a multilib directory makes two passes, first with the variants and then without:
// rule 0 and 32 give M32/, 32/, M and the bare directory. A multilib of "." counts as none and
// leaves one pass. Without a multilib, an os node still tries ../lib64/ just before the bare
// directory. The multiarch variant comes in each pass after M, so "ma/" is visited twice in the
// last row; callers can meet the same candidate more than once.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrefixWalk,
    testing::Values(
        walk_case{"rule2_plain", 2, 0, nullptr, nullptr, nullptr, true, {M, J}},
        walk_case{"rule1_plain", 1, 0, nullptr, nullptr, nullptr, true, {M}},
        walk_case{
            "rule0_plain", 0, 0, nullptr, nullptr, nullptr, true, {M, ""}},
        walk_case{"rule0_multilib32",
                  0,
                  0,
                  "32",
                  "../lib",
                  nullptr,
                  true,
                  {M + "32/", "32/", M, ""}},
        walk_case{"rule0_os_node_multilib32",
                  0,
                  1,
                  "32",
                  "../lib",
                  nullptr,
                  true,
                  {M + "32/", "../lib/", M, ""}},
        walk_case{"rule0_os_node_default",
                  0,
                  1,
                  nullptr,
                  "../lib64",
                  nullptr,
                  true,
                  {M, "../lib64/", ""}},
        walk_case{"rule0_plain_node_default_os",
                  0,
                  0,
                  nullptr,
                  "../lib64",
                  nullptr,
                  true,
                  {M, ""}},
        walk_case{
            "multilib_dot_single_pass", 0, 1, ".", ".", nullptr, true, {M, ""}},
        walk_case{
            "variants_off", 0, 1, "32", "../lib", nullptr, false, {M, ""}},
        walk_case{"rule2_multilib32",
                  2,
                  0,
                  "32",
                  "../lib",
                  nullptr,
                  true,
                  {M + "32/", J + "32/", M, J}},
        walk_case{"rule1_multilib32",
                  1,
                  0,
                  "32",
                  "../lib",
                  nullptr,
                  true,
                  {M + "32/", M}},
        walk_case{"multiarch",
                  0,
                  0,
                  nullptr,
                  nullptr,
                  "ppc64-linux",
                  false,
                  {M, "ppc64-linux/", ""}},
        walk_case{"multiarch_with_multilib",
                  0,
                  0,
                  "32",
                  nullptr,
                  "ma",
                  true,
                  {M + "32/", "ma/", "32/", M, "ma/", ""}}),
    [](const testing::TestParamInfo<walk_case> &info) {
      return std::string(info.param.label);
    });

// Arguments 1, 2, 0 are priority, machine rule and os flag. Under rule 2 the installation
// directory itself is not a candidate.
TEST_F(Prefix, InstallationDirectoryExample) {
  prefix_list_add(&session().search.exec_prefixes, "/usr/lib64/zor/", "VELTAR",
                  1, 2, 0);
  EXPECT_EQ(candidates(&session().search.exec_prefixes, false),
            (strings{"/usr/lib64/zor/powerpc64-kemo-linux/4.8/",
                     "/usr/lib64/zor/powerpc64-kemo-linux/"}));
}

// The node /x/ has rule 0, so its machine and version directory is tried first and rejected, and
// /x/ itself is accepted as call 2. The callback's non-null result ends the walk and is returned
// as it is; /y/ is not reached.
TEST_F(Prefix, WalkStopsAtTheFirstAcceptedCandidate) {
  prefix_list_add(&session().search.exec_prefixes, "/x/", nullptr, 1, 0, 0);
  prefix_list_add(&session().search.exec_prefixes, "/y/", nullptr, 1, 0, 0);
  int calls = 0;
  void *r = prefix_list_walk(
      &session().search.exec_prefixes, false, 0,
      [](char *candidate, void *data) -> void * {
        ++*static_cast<int *>(data);
        return std::string(candidate) == "/x/" ? const_cast<char *>("found")
                                               : nullptr;
      },
      &calls);
  EXPECT_STREQ(static_cast<char *>(r), "found");
  EXPECT_EQ(calls, 2);
}

// Both nodes have priority 0, so b1 is searched first and its directory named kesh is the first
// thing met. Directories usually carry execute bits too, so an access check alone would accept it
// for X_OK; the search has to rule it out by type.
TEST_F(Prefix, FindFileByAccessMode) {
  std::string b1 = make_dir("b1") + "/";
  std::string b2 = make_dir("b2") + "/";
  // b1 holds a directory named like the program; b2 the program itself.
  make_dir("b1/kesh");
  write_file("b2/kesh", "#!/bin/sh\n");
  // X_OK needs an execute bit on the file, even when the tests run as root.
  chmod((b2 + "kesh").c_str(), 0755);
  write_file("b2/crt1.o", "");
  prefix_list_add(&session().search.exec_prefixes, b1.c_str(), nullptr, 0, 0,
                  0);
  prefix_list_add(&session().search.exec_prefixes, b2.c_str(), nullptr, 0, 0,
                  0);
  // The result is allocated for the caller, who frees it; a failed search gives null.
  char *found = prefix_list_find_file(&session().search.exec_prefixes, "kesh",
                                      X_OK, false);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), b2 + "kesh");
  std::free(found);
  // For reading, the directory is accepted (as for the plug-in).
  found = prefix_list_find_file(&session().search.exec_prefixes, "kesh", R_OK,
                                false);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), b1 + "kesh");
  std::free(found);
  EXPECT_EQ(prefix_list_find_file(&session().search.exec_prefixes, "nothere",
                                  R_OK, false),
            nullptr);
  // An absolute name is never combined with the prefixes.
  found = prefix_list_find_file(&session().search.exec_prefixes,
                                (b2 + "crt1.o").c_str(), R_OK, false);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), b2 + "crt1.o");
  std::free(found);
  // Joined to b2 this would name the existing crt1.o, with a double slash in between, so null
  // shows that no joining took place.
  EXPECT_EQ(prefix_list_find_file(&session().search.exec_prefixes, "/crt1.o",
                                  R_OK, false),
            nullptr);
}

// The file exists in both places, so the last argument alone decides: with true the 32/ variant
// comes before the bare directory, with false it is not tried.
TEST_F(Prefix, FindFileInMultilibSubdirectory) {
  std::string p = make_dir("lib") + "/";
  write_file("lib/32/libc.so", "");
  write_file("lib/libc.so", "");
  prefix_list_add(&session().search.startfile_prefixes, p.c_str(), nullptr, 1,
                  0, 0);
  session().search.multilib_dir = "32";
  char *found = prefix_list_find_file(&session().search.startfile_prefixes,
                                      "libc.so", R_OK, true);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), p + "32/libc.so");
  std::free(found);
  found = prefix_list_find_file(&session().search.startfile_prefixes, "libc.so",
                                R_OK, false);
  EXPECT_EQ(std::string(found), p + "libc.so");
  std::free(found);
  session().search.multilib_dir = nullptr;
}

// The third argument drops candidates that are not directories. With it, only the two existing
// ones under a/ remain, joined by a colon; without it, the missing directory's machine and version
// path is listed too. The name is placed before "=" unchanged, even when empty.
TEST_F(Prefix, JoinListsEveryCandidate) {
  std::string a = make_dir("a") + "/";
  // Without this directory the checked join would lose its first element.
  make_dir("a/powerpc64-kemo-linux/4.8");
  prefix_list_add(&session().search.exec_prefixes, a.c_str(), nullptr, 1, 0, 0);
  prefix_list_add(&session().search.exec_prefixes, "/zor-no-such-dir/", nullptr,
                  1, 1, 0);
  EXPECT_STREQ(prefix_list_join(&session().search.exec_prefixes,
                                "COMPILER_PATH", true, false),
               ("COMPILER_PATH=" + a + M + ":" + a).c_str());
  EXPECT_STREQ(
      prefix_list_join(&session().search.exec_prefixes, "", false, false),
      ("=" + a + M + ":" + a + ":/zor-no-such-dir/" + M).c_str());
  // Empties the lists, so the next join has only a missing directory to work with. It then still
  // gives the name and "=", with an empty value.
  driver_state_reset();
  prefix_list_add(&session().search.exec_prefixes, "/zor-no-such-dir/", nullptr,
                  1, 0, 0);
  EXPECT_STREQ(prefix_list_join(&session().search.exec_prefixes, "LIBRARY_PATH",
                                true, false),
               "LIBRARY_PATH=");
}

// The second argument makes /lib and /usr/lib count as no directory, with or without a final
// slash. Other directories, such as d, are unaffected by it. A regular file and a missing path
// both give 0.
TEST_F(Prefix, PathIsDirectory) {
  std::string d = make_dir("d");
  write_file("f", "");
  EXPECT_EQ(path_is_directory(d.c_str(), false), 1);
  EXPECT_EQ(path_is_directory((d + "/").c_str(), false), 1);
  EXPECT_EQ(path_is_directory((dir + "/f").c_str(), false), 0);
  EXPECT_EQ(path_is_directory((dir + "/none").c_str(), false), 0);
  EXPECT_EQ(path_is_directory("/usr/lib", true), 0);
  EXPECT_EQ(path_is_directory("/usr/lib/", true), 0);
  EXPECT_EQ(path_is_directory("/lib", true), 0);
  EXPECT_EQ(path_is_directory("/", false), 1);
  EXPECT_EQ(path_is_directory(d.c_str(), true), 1);
  // Not every host has /usr/lib, so the positive check depends on its presence.
  if (access("/usr/lib", F_OK) == 0) {
    EXPECT_EQ(path_is_directory("/usr/lib", false), 1);
  }
}

// The root's final slash is dropped before joining, so "/sys/root/" and "/lib/" give
// "/sys/root/lib/". A suffix goes between root and directory. With the root null the suffix is
// still set but not applied, and /opt/lib/ stays as given.
TEST_F(Prefix, SysrootedDirectoriesGoUnderTheRoot) {
  session().search.target_system_root = "/sys/root/";
  prefix_list_add_sysrooted("/lib/", "VELTAR");
  session().search.target_sysroot_suffix = "/sfx";
  prefix_list_add_sysrooted("/usr/lib/", "VELTAR");
  session().search.target_system_root = nullptr;
  prefix_list_add_sysrooted("/opt/lib/", nullptr);
  EXPECT_EQ(directories(session().search.startfile_prefixes),
            (strings{"/sys/root/lib/", "/sys/root/sfx/usr/lib/", "/opt/lib/"}));
  // These nodes get rule 0 and the os flag, so a walk also tries their os directory variant, such
  // as ../lib64/.
  for (search_prefix *p = session().search.startfile_prefixes.first; p;
       p = p->next) {
    EXPECT_EQ(p->priority, 1);
    EXPECT_EQ(p->machine_rule, 0);
    EXPECT_EQ(p->os_multilib, 1);
  }
}

// The root and the directory are joined without adding a slash, so a directory that does not start
// with one is refused with a fatal error.
TEST_F(Prefix, SysrootedPathMustBeAbsolute) {
  EXPECT_EXIT(prefix_list_add_sysrooted("lib/", "VELTAR"),
              testing::ExitedWithCode(1), "system path 'lib/' is not absolute");
}

} // namespace
