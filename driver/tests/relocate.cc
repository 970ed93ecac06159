// Path-prefix translation: key expansion through the environment and the
// collapse of dir/../ pieces.
#include "driver/relocate.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/tests/driver-fixture.h"
#include "support/alloc.h"

namespace {

// Key expansion reads the process environment, which outlives a single test, so the variables are
// cleared both before and after each one.
class Relocate : public DriverFixture {
protected:
  void SetUp() override {
    DriverFixture::SetUp();
    // Removes values inherited from the shell that started the tests. A new variable used in a row
    // has to be added to this list and to the one in TearDown.
    for (const char *v :
         {"ZOR_ROOT", "VELTAR_ROOT", "TCROOT", "ZOR_TEST_A", "ZOR_TEST_B"})
      unsetenv(v);
  }
  void TearDown() override {
    for (const char *v :
         {"ZOR_ROOT", "VELTAR_ROOT", "TCROOT", "ZOR_TEST_A", "ZOR_TEST_B"})
      unsetenv(v);
    DriverFixture::TearDown();
  }

  // path_relocate returns allocated text; it is copied and freed here, so the tests can compare
  // plain strings.
  std::string relocate(const std::string &path, const char *key) {
    char *text = path_relocate(path.c_str(), key);
    std::string out = text;
    std::free(text);
    return out;
  }
};

// The variables to set, the path, and the key whose expansion replaces the standard prefix. A null
// key means no replacement.
struct env_case {
  const char *label;
  std::vector<std::pair<const char *, const char *>> env;
  const char *path;
  const char *key;
  const char *expect;
};

void PrintTo(const env_case &c, std::ostream *os) { *os << c.label; }

class RelocateKeys : public Relocate,
                     public testing::WithParamInterface<env_case> {};

TEST_P(RelocateKeys, ExpandsThroughTheEnvironment) {
  for (auto &[name, value] : GetParam().env)
    setenv(name, value, 1);
  EXPECT_EQ(relocate(GetParam().path, GetParam().key), GetParam().expect);
}

// A key ZOR reads ZOR_ROOT, while $TCROOT reads the variable TCROOT itself; unset, both give the
// standard prefix /usr, so the path comes back unchanged. A value may begin with another key or
// variable, which is expanded in turn. One already being expanded counts as unset, which ends
// loops: $ZOR_TEST_A becomes $ZOR_TEST_B/a, then $ZOR_TEST_A/b/a, then /usr/b/a, and /usr/l ends
// as /usr/b/a/l.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelocateKeys,
    testing::Values(
        env_case{"standard_prefix_round_trip",
                 {},
                 "/usr/lib64/zor/",
                 "ZOR",
                 "/usr/lib64/zor/"},
        env_case{"root_variable",
                 {{"ZOR_ROOT", "/opt/tc"}},
                 "/usr/lib64/zor/",
                 "ZOR",
                 "/opt/tc/lib64/zor/"},
        env_case{"other_key_unaffected",
                 {{"ZOR_ROOT", "/opt/tc"}},
                 "/usr/lib/",
                 "VELTAR",
                 "/usr/lib/"},
        env_case{"no_key_no_rewrite",
                 {{"ZOR_ROOT", "/opt/tc"}},
                 "/usr/lib64/zor/",
                 nullptr,
                 "/usr/lib64/zor/"},
        env_case{"prefix_must_end_at_slash",
                 {{"ZOR_ROOT", "/opt/tc"}},
                 "/usrlocal/x",
                 "ZOR",
                 "/usrlocal/x"},
        env_case{"exactly_the_prefix",
                 {{"ZOR_ROOT", "/opt/tc"}},
                 "/usr",
                 "ZOR",
                 "/opt/tc"},
        env_case{"dollar_key_unset", {}, "/usr/lib/", "$TCROOT", "/usr/lib/"},
        env_case{"dollar_key_set",
                 {{"TCROOT", "/tc"}},
                 "/usr/lib/",
                 "$TCROOT",
                 "/tc/lib/"},
        env_case{"root_chains_to_variable",
                 {{"ZOR_ROOT", "$ZOR_TEST_A/x"}, {"ZOR_TEST_A", "/a"}},
                 "/usr/lib/",
                 "ZOR",
                 "/a/x/lib/"},
        env_case{"root_chains_to_key",
                 {{"ZOR_ROOT", "@VELTAR/z"}, {"VELTAR_ROOT", "/v"}},
                 "/usr/lib/",
                 "ZOR",
                 "/v/z/lib/"},
        env_case{"root_refers_to_itself",
                 {{"ZOR_ROOT", "@ZOR/x"}},
                 "/usr/lib/",
                 "ZOR",
                 "/usr/x/lib/"},
        env_case{"variable_refers_to_itself",
                 {{"ZOR_TEST_A", "$ZOR_TEST_A/y"}},
                 "/usr/lib/",
                 "$ZOR_TEST_A",
                 "/usr/y/lib/"},
        env_case{
            "two_variables_in_a_loop",
            {{"ZOR_TEST_A", "$ZOR_TEST_B/a"}, {"ZOR_TEST_B", "$ZOR_TEST_A/b"}},
            "/usr/l",
            "$ZOR_TEST_A",
            "/usr/b/a/l"}),
    [](const testing::TestParamInfo<env_case> &info) {
      return std::string(info.param.label);
    });

TEST_F(Relocate, StandardPrefixCanBeMoved) {
  // Only the first 9 characters count, so the prefix is /opt/inst and "/xyz" is left out.
  path_set_standard_prefix("/opt/inst/xyz", 9);
  setenv("ZOR_ROOT", "/r", 1);
  EXPECT_EQ(relocate("/opt/inst/lib/", "ZOR"), "/r/lib/");
  // /usr is no longer the standard prefix here, so it is not replaced although ZOR_ROOT is set.
  EXPECT_EQ(relocate("/usr/lib/", "ZOR"), "/usr/lib/");
  unsetenv("ZOR_ROOT");
  // An unset key now expands to the moved prefix, so the path maps onto itself.
  EXPECT_EQ(relocate("/opt/inst/lib/", "ZOR"), "/opt/inst/lib/");
}

TEST_F(Relocate, ExpandKeyLeavesOtherTextsAlone) {
  // The argument is a heap copy because the function takes it over; only the returned text is
  // freed here.
  char *text = path_expand_key(strdup_or_exit("/plain/path"));
  EXPECT_STREQ(text, "/plain/path");
  std::free(text);
  text = path_expand_key(strdup_or_exit("@"));
  EXPECT_STREQ(text, "/usr"); // empty key: "_ROOT" unset, the standard prefix
  std::free(text);
}

// The key is null, so these steps show the collapse alone, which runs with or without a key.
// Pieces are handled from the left, and the first directory that exists ends the work, even if
// later pieces could go.
TEST_F(Relocate, DotDotPiecesCollapseWhileTheDirectoryBeforeIsMissing) {
  std::string tail = "/lib64/zor/powerpc64-kemo-linux/4.8/../../../../"
                     "powerpc64-kemo-linux/bin/";
  // Nothing exists under the tree: every piece goes, left to right.
  EXPECT_EQ(relocate(dir + tail, nullptr), dir + "/powerpc64-kemo-linux/bin/");
  // The version directory exists: nothing is collapsed.
  make_dir("lib64/zor/powerpc64-kemo-linux/4.8");
  EXPECT_EQ(relocate(dir + tail, nullptr), dir + tail);
  // Only lib64/zor exists: the pieces up to it go.
  std::filesystem::remove_all(dir + "/lib64/zor/powerpc64-kemo-linux");
  // 4.8/../ and powerpc64-kemo-linux/../ go because both directories are missing. zor exists, so
  // two of the four "../" pieces remain behind it.
  EXPECT_EQ(relocate(dir + tail, nullptr),
            dir + "/lib64/zor/../../powerpc64-kemo-linux/bin/");
}

struct collapse_case {
  const char *label;
  const char *path;
  const char *expect;
};

void PrintTo(const collapse_case &c, std::ostream *os) { *os << c.label; }

class RelocateCollapse : public Relocate,
                         public testing::WithParamInterface<collapse_case> {};

TEST_P(RelocateCollapse, Collapses) {
  EXPECT_EQ(relocate(GetParam().path, nullptr), GetParam().expect);
}

// A "../" goes only together with a real component before it: at the start of a path, or after a
// leading "/" or "./", there is none. Single dots and repeated slashes next to a removed piece go
// with it. In two_levels, b/../ goes first and then a/../, leaving /zor-no-such/c. A final ".."
// without a slash is kept. The relative names are looked up from the current directory, so they
// have to be ones that do not exist there.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelocateCollapse,
    testing::Values(
        collapse_case{"root_dotdot", "/../x", "/../x"},
        collapse_case{"leading_dotdot", "../x", "../x"},
        collapse_case{"dot_component_skipped", "zor-no-such-a/./../b", "b"},
        collapse_case{"double_slash", "zor-no-such-a//../b", "b"},
        collapse_case{"slashes_after_removed", "zor-no-such-a/..//b", "b"},
        collapse_case{"dot_at_start", "./../b", "./../b"},
        collapse_case{"two_levels", "/zor-no-such/a/b/../../c",
                      "/zor-no-such/c"},
        collapse_case{"dotdot_without_slash_after", "/zor-no-such/a/..",
                      "/zor-no-such/a/.."},
        collapse_case{"no_dotdot", "/a/b/c", "/a/b/c"}),
    [](const testing::TestParamInfo<collapse_case> &info) {
      return std::string(info.param.label);
    });

} // namespace
