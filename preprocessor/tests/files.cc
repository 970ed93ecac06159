// Include trees built in scratch directories: the search along the chains,
// its caches, include-next, guards and once-only files, the decision on a
// missing header, remapping and files that are not headers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "preprocessor/deps.h"
#include "preprocessor/files.h"
#include "preprocessor/tests/prep-fixture.h"
#include "support/hashtab.h"
#include "tests/support/names.h"

namespace {

using prep_test::reader_fixture;

// A scratch tree with a quote directory and two bracket directories:
// quote -> b1 -> b2, the bracket chain starting at b1.
struct tree {
  zor_test::scratch_dir dir{"zor-pp-files"};
  std::string q = dir.path("q"), b1 = dir.path("b1"), b2 = dir.path("b2");
  prep_search_dir dirs[3] = {};

  tree() {
    dir.make_dir("q");
    dir.make_dir("b1");
    dir.make_dir("b2");
    dirs[0] = {&dirs[1], q.c_str(), 0, 0, nullptr, nullptr};
    dirs[1] = {&dirs[2], b1.c_str(), 0, 1, nullptr, nullptr};
    dirs[2] = {nullptr, b2.c_str(), 0, 1, nullptr, nullptr};
  }
  // Opens MAIN (written as main.c) with the chains installed.
  prep_instance *open(reader_fixture &f, const std::string &main,
                      void (*adjust)(prep_settings &) = nullptr) {
    prep_instance *r = f.create(PREP_LANG_GNUC99, [&](prep_settings &s) {
      if (adjust) {
        adjust(s);
      }
    });
    prep_set_include_chains(r, &dirs[0], &dirs[1], false);
    std::string path = dir.write("main.c", main);
    main_path = path;
    return prep_open_main_file(r, main_path.c_str()) ? r : nullptr;
  }
  std::string main_path;
};

std::vector<prep_file_entry *> entries_named(prep_instance *r,
                                             const char *name) {
  std::vector<prep_file_entry *> out;
  for (prep_file_entry *f = r->files.file_list; f; f = f->list_next) {
    if (std::strcmp(f->name, name) == 0) {
      out.push_back(f);
    }
  }
  return out;
}

// The identifiers read to the end of the input, joined by spaces.
std::string names_read(reader_fixture &f) {
  std::string ids;
  for (const prep_test::token &tok : f.lex_all()) {
    if (tok.kind == "NAME") {
      ids += (ids.empty() ? "" : " ") + tok.spelling;
    }
  }
  return ids;
}

struct search_case {
  const char *name;
  std::vector<std::pair<const char *, const char *>> files; // path, text
  const char *main;
  const char *tokens; // the identifiers read, in order
  const char *messages;
};

class IncludeSearch : public ::testing::TestWithParam<search_case> {};

// What the include directives read, and the messages they give.
TEST_P(IncludeSearch, TokensAndMessages) {
  const search_case &c = GetParam();
  tree t;
  for (const auto &[path, text] : c.files) {
    t.dir.write(path, text);
  }
  reader_fixture f;
  ASSERT_NE(t.open(f, c.main), nullptr);
  std::string ids = names_read(f);
  EXPECT_EQ(ids, c.tokens);
  EXPECT_EQ(f.messages(), c.messages);
}

const search_case search_cases[] = {
    {"quoted_from_current_directory",
     {{"a.h", "in_a\n"}},
     "#include \"a.h\"\nafter\n",
     "in_a after",
     ""},
    {"quoted_falls_back_to_chain",
     {{"q/a.h", "in_q\n"}},
     "#include \"a.h\"\n",
     "in_q",
     ""},
    {"angled_skips_quote_dir",
     {{"q/a.h", "in_q\n"}, {"b2/a.h", "in_b2\n"}},
     "#include <a.h>\n",
     "in_b2",
     ""},
    {"include_next_continues_after",
     {{"b1/a.h", "in_b1\n#include_next <a.h>\n"}, {"b2/a.h", "in_b2\n"}},
     "#include <a.h>\n",
     "in_b1 in_b2",
     ""},
    {"include_next_from_main_uses_brackets",
     {{"b2/a.h", "in_b2\n"}},
     "#include_next <a.h>\n",
     "in_b2",
     "#include_next in primary source file"},
    {"guarded_header_read_once",
     {{"g.h", "#ifndef G\n#define G\nin_g\n#endif\n"}},
     "#include \"g.h\"\n#include \"g.h\"\nend\n",
     "in_g end",
     ""},
    {"unguarded_header_read_twice",
     {{"u.h", "in_u\n"}},
     "#include \"u.h\"\n#include \"u.h\"\n",
     "in_u in_u",
     ""},
    {"import_reads_once",
     {{"i.h", "in_i\n"}},
     "#import \"i.h\"\n#import \"i.h\"\nend\n",
     "in_i end",
     "#import is a deprecated ZOR extension|"
     "#import is a deprecated ZOR extension"},
    {"identical_once_only_copy_skipped",
     {{"c1.h", "same\n"}, {"q/c1.h", "same\n"}},
     "#import \"c1.h\"\n#import \"q/c1.h\"\nend\n",
     "same end",
     "#import is a deprecated ZOR extension|"
     "#import is a deprecated ZOR extension"},
    {"missing_header_is_fatal",
     {},
     "#include \"none.h\"\n",
     "",
     "none.h: No such file or directory"},
    {"directory_is_no_header",
     {{"d.h/x", ""}},
     "#include \"d.h\"\nend\n",
     "end",
     "d.h: No such file or directory"},
    {"absolute_name",
     {},
     "#include \"/nonexistent-zor-dir/x.h\"\n",
     "",
     "/nonexistent-zor-dir/x.h: No such file or directory"},
};

INSTANTIATE_TEST_SUITE_P(Trees, IncludeSearch,
                         ::testing::ValuesIn(search_cases),
                         zor_test::case_name);

// Writes FILES, reads MAIN through to the end without messages and
// answers the one entry of NAME (null when there is not exactly one).
prep_file_entry *
only_entry(tree &t, reader_fixture &f,
           std::vector<std::pair<const char *, const char *>> files,
           const char *main, const char *name) {
  for (const auto &[path, text] : files) {
    t.dir.write(path, text);
  }
  prep_instance *r = t.open(f, main);
  if (!r) {
    return nullptr;
  }
  f.lex_all();
  EXPECT_EQ(f.messages(), "");
  std::vector<prep_file_entry *> found = entries_named(r, name);
  return found.size() == 1 ? found[0] : nullptr;
}

// Two files of the same directory including the same quoted header share
// one entry: the name is searched once from that directory.
TEST(IncludeCache, SameDirectorySearchedOnce) {
  tree t;
  reader_fixture f;
  prep_file_entry *h =
      only_entry(t, f,
                 {{"x.h", "#include \"h.h\"\n"},
                  {"y.h", "#include \"h.h\"\n"},
                  {"q/h.h", "h\n"}},
                 "#include \"x.h\"\n#include \"y.h\"\n", "h.h");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->times_stacked, 2);
  EXPECT_EQ(h->path, t.q + "/h.h");
  prep_instance *r = f.reader();
  // The candidate in the main file's directory failed once and is
  // remembered as absent.
  EXPECT_NE(oht_find(r->files.absent_names, t.dir.path("h.h").c_str()),
            nullptr);
  EXPECT_TRUE(prep_was_included(r, "h.h"));
  EXPECT_FALSE(prep_was_included(r, "nothing.h"));
}

// A search from another directory that reaches the start of the bracket
// chain takes the entry already found from there.
TEST(IncludeCache, ChainStartShared) {
  tree t;
  reader_fixture f;
  prep_file_entry *s =
      only_entry(t, f, {{"b2/s.h", "s\n"}, {"q/sub/x.h", "#include \"s.h\"\n"}},
                 "#include <s.h>\n#include \"sub/x.h\"\n", "s.h");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->times_stacked, 2);
}

struct missing_case {
  const char *name;
  unsigned dep_mode;
  bool missing_ok;
  bool need_output;
  bool angled;
  int level;       // -1: no diagnostic
  bool dependency; // the name was added as a dependency
};

class MissingHeader : public ::testing::TestWithParam<missing_case> {};

// The decision table for a header that is not found.
TEST_P(MissingHeader, LevelAndDependency) {
  const missing_case &c = GetParam();
  tree t;
  reader_fixture f;
  static const missing_case *current;
  current = &c;
  prep_instance *r =
      t.open(f, c.angled ? "#include <gone.h>\n" : "#include \"gone.h\"\n",
             [](prep_settings &s) {
               s.dep_mode = current->dep_mode;
               s.dep_missing_ok = current->missing_ok;
               s.dep_need_output = current->need_output;
             });
  ASSERT_NE(r, nullptr);
  f.lex_all();
  if (c.level < 0) {
    EXPECT_EQ(f.messages(), "");
  } else {
    ASSERT_EQ(f.diagnostics.size(), 1u) << f.messages();
    EXPECT_EQ(f.diagnostics[0].level, c.level);
    EXPECT_EQ(f.diagnostics[0].message, "gone.h: No such file or directory");
  }
  bool listed = false;
  if (prep_dep_lists *deps = prep_dep_lists_of(r)) {
    for (std::size_t i = 0; i < deps->dep_count; ++i) {
      listed = listed || std::strcmp(deps->deps[i], "gone.h") == 0;
    }
  }
  EXPECT_EQ(listed, c.dependency);
}

const missing_case missing_cases[] = {
    {"no_deps_fatal", 0, false, false, false, PREP_DL_FATAL, false},
    {"deps_missing_ok_silent", 2, true, false, false, -1, true},
    {"deps_missing_ok_need_output_fatal", 2, true, true, false, PREP_DL_FATAL,
     true},
    {"deps_printed_not_ok_fatal", 2, false, false, false, PREP_DL_FATAL, false},
    {"user_deps_angled_warning", 1, true, false, true, PREP_DL_WARNING, false},
    {"user_deps_need_output_fatal", 1, true, true, true, PREP_DL_FATAL, false},
    {"user_deps_quoted_silent", 1, true, false, false, -1, true},
};

INSTANTIATE_TEST_SUITE_P(Settings, MissingHeader,
                         ::testing::ValuesIn(missing_cases),
                         zor_test::case_name);

// A remapping file redirects a name, also through a sub-directory's own
// remapping file.
TEST(Remapping, HeaderFileRedirects) {
  tree t;
  reader_fixture f;
  t.dir.write("q/header.zor", "a.h real_a.h\n");
  t.dir.write("q/real_a.h", "remapped\n");
  t.dir.write("q/sys/header.zor", "c.h c2.h\n");
  t.dir.write("q/sys/c2.h", "sub_remapped\n");
  t.dirs[0].next = nullptr;
  prep_instance *r2 =
      f.create(PREP_LANG_GNUC99, [](prep_settings &s) { s.remap_names = 1; });
  prep_set_include_chains(r2, &t.dirs[0], &t.dirs[0], true);
  std::string main =
      t.dir.write("main.c", "#include \"a.h\"\n#include \"sys/c.h\"\n");
  ASSERT_NE(prep_open_main_file(r2, main.c_str()), nullptr);
  std::string ids = names_read(f);
  EXPECT_EQ(ids, "remapped sub_remapped");
  EXPECT_EQ(f.messages(), "");
}

// Files that are no headers end with a bounded error.
TEST(UnusualFiles, DevZeroBounded) {
  tree t;
  reader_fixture f;
  prep_instance *r = t.open(f, "#include \"/dev/zero\"\nend\n");
  ASSERT_NE(r, nullptr);
  r->files.max_stream_size = 1 << 16;
  f.lex_all();
  EXPECT_EQ(f.messages(), "/dev/zero is too large");
}

// A FIFO whose writer never stops ends at the same bound.
TEST(UnusualFiles, EndlessFifoBounded) {
  tree t;
  std::string fifo = t.dir.path("pipe.h");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  std::thread writer([&fifo] {
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) {
      return;
    }
    const char line[] = "int x;\n";
    while (write(fd, line, sizeof line - 1) > 0) {
    }
    close(fd);
  });
  reader_fixture f;
  prep_instance *r = t.open(f, "#include \"pipe.h\"\n");
  if (r) {
    r->files.max_stream_size = 1 << 16;
    f.lex_all();
  }
  writer.join();
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(f.messages(), fifo + " is too large");
}

// A header without read permission is reported once, with the path tried.
// Root reads every file, so there the open is refused through the seam.
TEST(UnusualFiles, UnreadableFile) {
  tree t;
  t.dir.write("locked.h", "x\n", 0);
  const prep_file_calls saved = prep_file_system;
  if (geteuid() == 0) {
    prep_file_system.open = [](const char *path, int flags, mode_t mode) {
      if (std::strstr(path, "/locked.h")) {
        errno = EACCES;
        return -1;
      }
      return open(path, flags, mode);
    };
  }
  reader_fixture f;
  prep_instance *r =
      t.open(f, "#include \"locked.h\"\n#include \"locked.h\"\n");
  if (r) {
    f.lex_all();
  }
  prep_file_system = saved;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(f.messages(), t.dir.path("locked.h") + ": Permission denied");
}

int failing_fd = -1;

// A read error is reported once with the path; the file is unreadable from
// then on (a second include neither reads nor reports it again).
TEST(UnusualFiles, ReadErrorReportedOnce) {
  tree t;
  t.dir.write("bad.h", "never_seen\n");
  const prep_file_calls saved = prep_file_system;
  failing_fd = -1;
  prep_file_system.open = [](const char *path, int flags, mode_t mode) {
    int fd = open(path, flags, mode);
    if (std::strstr(path, "/bad.h")) {
      failing_fd = fd;
    }
    return fd;
  };
  prep_file_system.read = [](int fd, void *buffer, std::size_t count) {
    if (fd == failing_fd) {
      errno = EIO;
      return ssize_t{-1};
    }
    return read(fd, buffer, count);
  };
  reader_fixture f;
  prep_instance *r =
      t.open(f, "#include \"bad.h\"\nmid\n#include \"bad.h\"\nend\n");
  std::string ids = r ? names_read(f) : "";
  prep_file_system = saved;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(ids, "mid end");
  ASSERT_EQ(f.diagnostics.size(), 1u) << f.messages();
  EXPECT_EQ(f.diagnostics[0].message,
            t.dir.path("bad.h") + ": Input/output error");
  EXPECT_EQ(f.diagnostics[0].level, PREP_DL_ERROR);
  std::vector<prep_file_entry *> bad = entries_named(r, "bad.h");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0]->unreadable, 1);
  EXPECT_EQ(bad[0]->fd, -1);
}

// A block device named as a header is refused before any read.
TEST(UnusualFiles, BlockDeviceRefused) {
  std::string device;
  for (const char *candidate : {"/dev/loop0", "/dev/loop7", "/dev/vda",
                                "/dev/sda", "/dev/zram0", "/dev/nvme0n1"}) {
    struct stat st;
    int fd = open(candidate, O_RDONLY | O_NOCTTY);
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISBLK(st.st_mode)) {
      device = candidate;
    }
    if (fd >= 0) {
      close(fd);
    }
    if (!device.empty()) {
      break;
    }
  }
  if (device.empty()) {
    GTEST_SKIP() << "no block device can be opened here";
  }
  tree t;
  reader_fixture f;
  ASSERT_NE(t.open(f, "#include \"" + device + "\"\nend\n"), nullptr);
  EXPECT_EQ(names_read(f), "end");
  EXPECT_EQ(f.messages(), device + " is a block device");
}

// Self-inclusion stops at the nesting limit with one error.
TEST(UnusualFiles, NestingLimit) {
  tree t;
  t.dir.write("self.h", "#include \"self.h\"\n");
  reader_fixture f;
  ASSERT_NE(t.open(f, "#include \"self.h\"\n"), nullptr);
  f.lex_all();
  EXPECT_EQ(f.messages(), "#include nested too deeply");
  EXPECT_EQ(entries_named(f.reader(), "self.h")[0]->times_stacked, 199);
}

// A command-line include is searched from the working directory, not from
// the main file's, then along the quote chain; the main file's own text
// follows once it ends.
TEST(ImplicitIncludes, CommandLineIncludeFromWorkingDirectory) {
  tree t;
  t.dir.write("c.h", "beside_main\n");
  t.dir.write("cwd/c.h", "in_cwd\n");
  t.dir.write("q/d.h", "in_q\n");
  zor_test::current_dir in_dir(t.dir.path("cwd"));
  ASSERT_TRUE(in_dir.ok());
  reader_fixture f;
  prep_instance *r = t.open(f, "main\n");
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(prep_stack_command_line_include(r, "d.h"));
  ASSERT_TRUE(prep_stack_command_line_include(r, "c.h"));
  EXPECT_EQ(names_read(f), "in_cwd in_q main");
  EXPECT_EQ(f.messages(), "");
  std::vector<prep_file_entry *> c = entries_named(r, "c.h");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_STREQ(prep_file_path(c[0]), "./c.h");
  EXPECT_FALSE(prep_stack_command_line_include(r, "none.h"));
  EXPECT_EQ(f.messages(), "none.h: No such file or directory");
}

// An absent default include is passed over silently.
TEST(ImplicitIncludes, DefaultAbsentIsSilent) {
  tree t;
  t.dir.write("b2/dflt.h", "dflt\n");
  reader_fixture f;
  prep_instance *r = t.open(f, "main\n");
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(prep_stack_default_include(r, "absent-default.h"));
  EXPECT_EQ(f.messages(), "");
  EXPECT_TRUE(prep_stack_default_include(r, "dflt.h"));
}

} // namespace

namespace {

// Runs BODY with standard error written to the file PATH.
template <typename F> void capture_stderr(const std::string &path, F body) {
  std::fflush(stderr);
  int saved = dup(2);
  int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, 2);
  close(out);
  body();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
}

// What the precompiled-header hooks saw.
std::string *pch_log = nullptr;

void install_pch_hooks(prep_instance *r) {
  prep_hooks_of(r)->pch_probe = [](prep_instance *, const char *path, int fd) {
    std::string p(path);
    std::string base = p.substr(p.rfind('/') + 1);
    *pch_log += "probe " + base + (fd >= 0 ? "" : " closed") + ";";
    return base.find("good") != std::string::npos;
  };
  prep_hooks_of(r)->pch_read = [](prep_instance *, const char *path, int fd,
                                  const char *header) {
    std::string p(path), h(header);
    *pch_log += "read " + p.substr(p.rfind('/') + 1) + " for " +
                h.substr(h.rfind('/') + 1) + ";";
    close(fd);
  };
}

struct pch_case {
  const char *name;
  std::vector<std::pair<const char *, const char *>> files;
  const char *main;
  const char *log;
  const char *tokens;
  const char *messages;
};

class PchProbe : public ::testing::TestWithParam<pch_case> {};

// Precompiled forms next to headers: which are probed, which is used.
TEST_P(PchProbe, ProbesAndUse) {
  const pch_case &c = GetParam();
  tree t;
  for (const auto &[path, text] : c.files) {
    t.dir.write(path, text);
  }
  std::string log;
  pch_log = &log;
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  install_pch_hooks(r);
  prep_set_include_chains(r, &t.dirs[0], &t.dirs[1], false);
  std::string main = t.dir.write("main.c", c.main);
  ASSERT_NE(prep_open_main_file(r, main.c_str()), nullptr);
  std::string ids = names_read(f);
  pch_log = nullptr;
  EXPECT_EQ(log, c.log);
  EXPECT_EQ(ids, c.tokens);
  EXPECT_EQ(f.messages(), c.messages);
}

const pch_case pch_cases[] = {
    {"file_form_probed",
     {{"h.h", "hdr\n"}, {"h.h.zpx", ""}},
     "#include \"h.h\"\nend\n",
     "probe h.h.zpx;",
     "hdr end",
     ""},
    {"directory_second_entry_used",
     {{"h.h", "hdr\n"}, {"h.h.zpx/good", ""}},
     "#include \"h.h\"\nend\n",
     "probe good;read good for h.h;",
     "end",
     ""},
    {"invalid_form_header_read",
     {{"h.h", "hdr\n"}, {"h.h.zpx/bad", ""}},
     "#include \"h.h\"\nend\n",
     "probe bad;",
     "hdr end",
     ""},
    {"invalid_form_without_header",
     {{"gone.h.zpx/bad", ""}},
     "#include \"gone.h\"\n",
     "probe bad;",
     "",
     "one or more PCH files were found, but they were invalid|"
     "use -Winvalid-pch for more information|"
     "gone.h: No such file or directory"},
    {"not_probed_after_another_header",
     {{"a.h", "a\n"}, {"h.h", "hdr\n"}, {"h.h.zpx/good", ""}},
     "#include \"a.h\"\n#include \"h.h\"\n",
     "",
     "a hdr",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Forms, PchProbe, ::testing::ValuesIn(pch_cases),
                         zor_test::case_name);

// Probing the main file itself lists no dots (its depth is still 0).
TEST(PchListing, MainFileWithoutDots) {
  tree t;
  std::string main = t.dir.write("main.c", "x\n");
  t.dir.write("main.c.zpx", "bad");
  std::string listing = t.dir.path("listing");
  std::string log;
  pch_log = &log;
  reader_fixture f;
  prep_instance *r =
      f.create(PREP_LANG_GNUC99, [](prep_settings &s) { s.list_headers = 1; });
  install_pch_hooks(r);
  const char *opened = nullptr;
  capture_stderr(listing,
                 [&] { opened = prep_open_main_file(r, main.c_str()); });
  pch_log = nullptr;
  EXPECT_NE(opened, nullptr);
  EXPECT_EQ(t.dir.read("listing"), "x " + main + ".zpx\n");
}

} // namespace

namespace {

// Headers stacked once without a guard are listed, sorted; guarded,
// once-only and main files are not.
TEST(GuardCandidates, ListedSorted) {
  tree t;
  t.dir.write("z.h", "z\n");
  t.dir.write("a.h", "a\n");
  t.dir.write("g.h", "#ifndef G\n#define G\n#endif\n");
  reader_fixture f;
  prep_instance *r =
      t.open(f, "#include \"z.h\"\n#include \"a.h\"\n#include \"g.h\"\n");
  ASSERT_NE(r, nullptr);
  f.lex_all();
  std::string listing = t.dir.path("listing");
  capture_stderr(listing, [&] { prep_list_guard_candidates(r); });
  EXPECT_EQ(t.dir.read("listing"),
            "Multiple include guards may be useful for:\n" + t.dir.path("a.h") +
                "\n" + t.dir.path("z.h") + "\n");
}

// The host's answer for a header found nowhere is used, and not cached.
TEST(MissingHeaderHook, HostPathUsed) {
  tree t;
  static std::string host_path;
  host_path = t.dir.write("elsewhere/x.h", "from_host\n");
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  prep_hooks_of(r)->on_missing_header = [](prep_instance *, const char *,
                                           prep_search_dir **) {
    return host_path.c_str();
  };
  prep_set_include_chains(r, &t.dirs[0], &t.dirs[1], false);
  std::string main = t.dir.write("main.c", "#include <x.h>\n#include <x.h>\n");
  ASSERT_NE(prep_open_main_file(r, main.c_str()), nullptr);
  EXPECT_EQ(names_read(f), "from_host from_host");
  EXPECT_EQ(f.messages(), "");
  EXPECT_EQ(entries_named(r, "x.h").size(), 2u);
}

// A symbolic-link loop named as a header is reported, not followed.
TEST(UnusualFiles, SymbolicLinkLoop) {
  tree t;
  std::string link = t.dir.path("loop.h");
  ASSERT_EQ(symlink("loop.h", link.c_str()), 0);
  reader_fixture f;
  ASSERT_NE(t.open(f, "#include \"loop.h\"\nend\n"), nullptr);
  EXPECT_EQ(names_read(f), "end");
  EXPECT_EQ(f.messages(), link + ": Too many levels of symbolic links");
}

} // namespace

namespace {

// The file FILE's text as read, without the padding.
std::string text_of(const prep_file_entry *file) {
  return std::string(reinterpret_cast<const char *>(file->data),
                     static_cast<std::size_t>(file->status.st_size));
}

struct race_case {
  const char *name;
  bool shrink;      // truncated to 8 bytes, else 5 bytes appended
  const char *read; // the text read
  bool warned;      // "%s is shorter than expected"
};

class ChangedWhileRead : public ::testing::TestWithParam<race_case> {};

// A header that changes between its status call (when it is opened) and
// its reading: a shrunk file is read as far as it goes with a warning, a
// grown one up to the size it had.
TEST_P(ChangedWhileRead, ReadAsFarAsTheStatusSaid) {
  const race_case &c = GetParam();
  tree t;
  std::string path = t.dir.write("r.h", "0123456789abcdef\n");
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  prep_search_dir *d = prep_dir_record(r, t.dir.dir().c_str(), 0);
  prep_file_entry *file = prep_find_file(r, "r.h", d, false, false, false);
  ASSERT_NE(file, nullptr);
  ASSERT_GE(file->fd, 0);
  if (c.shrink) {
    ASSERT_EQ(truncate(path.c_str(), 8), 0);
  } else {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "more\n", 5), 5);
    close(fd);
  }
  ASSERT_TRUE(prep_read_file(r, file));
  EXPECT_EQ(text_of(file), c.read);
  EXPECT_EQ(f.messages(), c.warned ? path + " is shorter than expected" : "");
  EXPECT_EQ(file->fd, -1);
}

const race_case race_cases[] = {
    {"shrunk", true, "01234567", true},
    {"grown", false, "0123456789abcdef\n", false},
};

INSTANTIATE_TEST_SUITE_P(Files, ChangedWhileRead,
                         ::testing::ValuesIn(race_cases), zor_test::case_name);

// Files around and above the size from which the buffer is read into huge
// pages come in whole, followed by the padding the lexer relies on: a
// newline, then zero bytes.
TEST(LargeFiles, ReadWholeAndPadded) {
  tree t;
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  prep_search_dir *d = prep_dir_record(r, t.dir.dir().c_str(), 0);
  const std::size_t mib = std::size_t{1} << 20;
  for (std::size_t size : {4 * mib - 17, 4 * mib, 6 * mib + 5}) {
    std::string text(size, 'x');
    for (std::size_t i = 0; i < size; i += 4099) {
      text[i] = static_cast<char>('a' + i % 26);
    }
    const std::string name = "big" + std::to_string(size) + ".h";
    t.dir.write(name, text);
    prep_file_entry *file =
        prep_find_file(r, name.c_str(), d, false, false, false);
    ASSERT_NE(file, nullptr) << size;
    ASSERT_TRUE(prep_read_file(r, file)) << size;
    EXPECT_TRUE(text_of(file) == text) << size;
    EXPECT_EQ(file->data[size], '\n') << size;
    for (std::size_t i = 1; i < 16; ++i) {
      EXPECT_EQ(file->data[size + i], 0) << size << " " << i;
    }
  }
  EXPECT_EQ(f.messages(), "");
}

struct shorten_case {
  const char *name;
  std::uint8_t system_level;
  bool shorten;
  bool shortened;
};

class ShortenSystemHeaders : public ::testing::TestWithParam<shorten_case> {};

// A candidate in a system directory is replaced by its real path when that
// is shorter and the setting asks for it; user directories keep theirs.
TEST_P(ShortenSystemHeaders, RealPathOnlyForSystemDirectories) {
  const shorten_case &c = GetParam();
  tree t;
  t.dir.write("b2/s.h", "s\n");
  std::string roundabout = t.dir.path("b1/../b2");
  prep_search_dir sys = {
      nullptr, roundabout.c_str(), 0, c.system_level, nullptr, nullptr};
  reader_fixture f;
  static bool shorten;
  shorten = c.shorten;
  prep_instance *r = f.create(PREP_LANG_GNUC99, [](prep_settings &s) {
    s.shorten_system_headers = shorten;
  });
  prep_set_include_chains(r, &sys, &sys, false);
  prep_file_entry *file = prep_find_file(r, "s.h", &sys, false, true, false);
  ASSERT_NE(file, nullptr);
  char *real = realpath(t.dir.path("b2/s.h").c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  std::string expected = c.shortened ? std::string(real) : roundabout + "/s.h";
  std::free(real);
  EXPECT_EQ(prep_file_path(file), expected);
  EXPECT_EQ(file->open_errno, 0);
  EXPECT_EQ(f.messages(), "");
}

const shorten_case shorten_cases[] = {
    {"system_shortened", 1, true, true},
    {"extern_c_system_shortened", 2, true, true},
    {"setting_off_kept", 1, false, false},
    {"user_directory_kept", 0, true, false},
};

INSTANTIATE_TEST_SUITE_P(Dirs, ShortenSystemHeaders,
                         ::testing::ValuesIn(shorten_cases),
                         zor_test::case_name);

void set_mtime(const std::string &path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Modification times against the current file: later 1, not later 0,
// missing -1 (with the missing-file report); descriptors are closed.
TEST(FileNewerThan, ComparedWithTheCurrentFile) {
  tree t;
  set_mtime(t.dir.write("new.h", ""), 3000);
  set_mtime(t.dir.write("old.h", ""), 1000);
  set_mtime(t.dir.write("same.h", ""), 2000);
  set_mtime(t.dir.write("b2/sys.h", ""), 2001);
  std::string main = t.dir.write("main.c", "x\n");
  set_mtime(main, 2000);
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  prep_set_include_chains(r, &t.dirs[0], &t.dirs[1], false);
  ASSERT_NE(prep_open_main_file(r, main.c_str()), nullptr);
  EXPECT_EQ(prep_file_newer_than(r, "new.h", false), 1);
  EXPECT_EQ(prep_file_newer_than(r, "old.h", false), 0);
  EXPECT_EQ(prep_file_newer_than(r, "same.h", false), 0);
  EXPECT_EQ(prep_file_newer_than(r, "sys.h", true), 1);
  EXPECT_EQ(f.messages(), "");
  EXPECT_EQ(prep_file_newer_than(r, "gone.h", false), -1);
  EXPECT_EQ(f.messages(), "gone.h: No such file or directory");
  for (const char *name : {"new.h", "old.h", "same.h", "sys.h"}) {
    std::vector<prep_file_entry *> found = entries_named(r, name);
    ASSERT_EQ(found.size(), 1u) << name;
    EXPECT_EQ(found[0]->fd, -1) << name;
  }
}

// Once-only files with the same time and size are compared by content:
// a copy is skipped, a file that differs is read (also when its digest is
// known from an earlier comparison).
TEST(OnceOnlyContents, CopiesSkippedDifferentFilesRead) {
  tree t;
  for (const auto &[path, text] :
       std::vector<std::pair<std::string, std::string>>{
           {"p1.h", "#pragma once\nxa\n"},
           {"q/p1.h", "#pragma once\nxa\n"},
           {"p2.h", "#pragma once\nxb\n"},
           {"b2/p1.h", "#pragma once\nxa\n"},
           {"p3.h", "#pragma once\nxc\n"}}) {
    set_mtime(t.dir.write(path, text), 1000);
  }
  reader_fixture f;
  prep_instance *r = t.open(f, "#include \"p1.h\"\n#include \"q/p1.h\"\n"
                               "#include \"p2.h\"\n#include <p1.h>\n"
                               "#include \"p3.h\"\n#include \"p2.h\"\nend\n");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(names_read(f), "xa xb xc end");
  EXPECT_EQ(f.messages(), "");
}

struct system_mark_case {
  const char *name;
  bool system;
  bool extern_c;
  unsigned level;
};

class MarkSystemHeader : public ::testing::TestWithParam<system_mark_case> {};

// Marking the current file as a system header sets the buffer's level and
// notes a rename of the current file at that level, in force for the rest
// of the file.
TEST_P(MarkSystemHeader, LevelAndRename) {
  const system_mark_case &c = GetParam();
  reader_fixture f;
  ASSERT_NE(f.open("one\ntwo\n", PREP_LANG_GNUC99), nullptr);
  prep_instance *r = f.reader();
  ASSERT_EQ(prep_fetch_token(r)->kind, TK_NAME);
  prep_mark_system_header(r, c.system, c.extern_c);
  EXPECT_EQ(r->input.buffer->system_level, c.level);
  const locmap_entry *map = locmap_last_ordinary_entry(f.table());
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->reason, LC_RENAME);
  EXPECT_EQ(map->ordinary.sysp, c.level);
  EXPECT_STREQ(map->ordinary.file, f.path().c_str());
  const prep_lexeme *two = prep_fetch_token(r);
  ASSERT_EQ(two->kind, TK_NAME);
  int line = 0, column = 0;
  f.position(two->location, &line, &column);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(locmap_in_system_header(f.table(), two->location), c.level != 0);
  EXPECT_EQ(f.messages(), "");
}

const system_mark_case system_mark_cases[] = {
    {"system", true, false, 1},
    {"system_extern_c", true, true, 2},
    {"not_system", false, false, 0},
    {"extern_c_without_system", false, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Levels, MarkSystemHeader,
                         ::testing::ValuesIn(system_mark_cases),
                         zor_test::case_name);

// A chain of distinct headers, each including the next, is followed to the
// nesting limit: one error, and every header up to the limit read once.
TEST(UnusualFiles, DistinctHeadersNestedToTheLimit) {
  tree t;
  constexpr int chain = 205;
  for (int i = 1; i <= chain; ++i) {
    t.dir.write("n" + std::to_string(i) + ".h",
                "#include \"n" + std::to_string(i + 1) + ".h\"\nt" +
                    std::to_string(i) + "\n");
  }
  reader_fixture f;
  prep_instance *r = t.open(f, "#include \"n1.h\"\nend\n");
  ASSERT_NE(r, nullptr);
  std::string ids = names_read(f);
  EXPECT_EQ(f.messages(), "#include nested too deeply");
  // The main file is level 1, so n199.h is the last one entered.
  std::string expected;
  for (int i = 199; i >= 1; --i) {
    expected += "t" + std::to_string(i) + " ";
  }
  EXPECT_EQ(ids, expected + "end");
  for (int i = 1; i <= 199; ++i) {
    std::vector<prep_file_entry *> found =
        entries_named(r, ("n" + std::to_string(i) + ".h").c_str());
    ASSERT_EQ(found.size(), 1u) << i;
    EXPECT_EQ(found[0]->times_stacked, 1) << i;
  }
  EXPECT_TRUE(entries_named(r, "n200.h").empty());
}

// Names of the candidates probed, in order, and of the one read.
std::vector<std::string> *probed = nullptr;
std::string *read_pch = nullptr;

// A ".zpx" directory with two entries whose first (in the directory's own
// order) is rejected: "x" then "!" are listed and the second is used.
TEST(PchListing, FirstDirectoryEntryRejected) {
  tree t;
  t.dir.write("h.h", "hdr\n");
  t.dir.write("h.h.zpx/one", "");
  t.dir.write("h.h.zpx/two", "");
  std::vector<std::string> names;
  std::string used;
  probed = &names;
  read_pch = &used;
  reader_fixture f;
  prep_instance *r =
      f.create(PREP_LANG_GNUC99, [](prep_settings &s) { s.list_headers = 1; });
  prep_hooks_of(r)->pch_probe = [](prep_instance *, const char *path, int fd) {
    EXPECT_GE(fd, 0);
    probed->push_back(path);
    return probed->size() == 2;
  };
  prep_hooks_of(r)->pch_read = [](prep_instance *, const char *path, int fd,
                                  const char *) {
    *read_pch = path;
    close(fd);
  };
  prep_set_include_chains(r, &t.dirs[0], &t.dirs[1], false);
  std::string main = t.dir.write("main.c", "#include \"h.h\"\nend\n");
  std::string listing = t.dir.path("listing");
  std::string ids;
  capture_stderr(listing, [&] {
    if (prep_open_main_file(r, main.c_str())) {
      ids = names_read(f);
    }
  });
  probed = nullptr;
  read_pch = nullptr;
  ASSERT_EQ(names.size(), 2u);
  std::string form = t.dir.path("h.h.zpx");
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{form + "/one", form + "/two"}));
  EXPECT_EQ(t.dir.read("listing"), "x " + names[0] + "\n! " + names[1] + "\n");
  EXPECT_EQ(used, names[1]);
  EXPECT_EQ(ids, "end");
  EXPECT_EQ(f.messages(), "");
}

struct comment_case {
  const char *name;
  const char *line;
  bool drop_comments;
  const char *comments; // the comments the host saw, joined by "|"
  const char *messages;
};

std::string *comments_seen = nullptr;
reader_fixture *comment_fixture = nullptr;

class IncludeComments : public ::testing::TestWithParam<comment_case> {};

// The comments after a header name reach on_include when comments are
// kept; other tokens there are extra tokens.
TEST_P(IncludeComments, HandedToTheHost) {
  const comment_case &c = GetParam();
  tree t;
  t.dir.write("a.h", "");
  t.dir.write("b1/a.h", "");
  std::string seen = "none";
  comments_seen = &seen;
  reader_fixture f;
  comment_fixture = &f;
  static bool drop;
  drop = c.drop_comments;
  prep_instance *r = f.create(PREP_LANG_GNUC99,
                              [](prep_settings &s) { s.drop_comments = drop; });
  prep_set_include_chains(r, &t.dirs[0], &t.dirs[1], false);
  prep_hooks_of(r)->on_include = [](prep_instance *, loc_id,
                                    const unsigned char *, const char *, int,
                                    const prep_lexeme **comments) {
    if (!comments) {
      *comments_seen = "null";
      return;
    }
    std::string joined;
    for (; *comments; ++comments) {
      joined += (joined.empty() ? "" : "|") +
                comment_fixture->describe(*comments).spelling;
    }
    *comments_seen = joined;
  };
  std::string main = t.dir.write("main.c", std::string(c.line) + "\nend\n");
  ASSERT_NE(prep_open_main_file(r, main.c_str()), nullptr);
  std::string ids = names_read(f);
  comments_seen = nullptr;
  comment_fixture = nullptr;
  EXPECT_EQ(seen, c.comments);
  EXPECT_EQ(ids, "end");
  EXPECT_EQ(f.messages(), c.messages);
}

const comment_case comment_cases[] = {
    {"block_and_line_comments", "#include \"a.h\" /* one */ // two", false,
     "/* one */|/* two*/", ""},
    {"no_comments_empty_array", "#include \"a.h\"", false, "", ""},
    // A comment before the name is white space: only those after it go
    // to the host.
    {"comment_before_name", "#include /* c */ \"a.h\" /* d */", false,
     "/* d */", ""},
    {"comment_before_angled_name", "#include /* c */ <a.h> /* d */", false,
     "/* d */", ""},
    {"extra_token_reported_once", "#include \"a.h\" x /* c */ y", false,
     "/* c */", "extra tokens at end of #include directive"},
    {"dropped_comments_no_array", "#include \"a.h\" /* one */", true, "null",
     ""},
    {"dropped_comments_extra_token", "#include \"a.h\" x", true, "null",
     "extra tokens at end of #include directive"},
};

INSTANTIATE_TEST_SUITE_P(Lines, IncludeComments,
                         ::testing::ValuesIn(comment_cases),
                         zor_test::case_name);

} // namespace

namespace {

// Every path the include search opens or stats, with its count.
std::map<std::string, int> *file_calls = nullptr;

struct counting_calls {
  prep_file_calls saved = prep_file_system;
  std::map<std::string, int> calls;
  counting_calls() {
    file_calls = &calls;
    prep_file_system.open = [](const char *path, int flags, mode_t mode) {
      ++(*file_calls)[path];
      return open(path, flags, mode);
    };
    prep_file_system.stat = [](const char *path, struct stat *status) {
      ++(*file_calls)[std::string("stat ") + path];
      return stat(path, status);
    };
  }
  ~counting_calls() {
    prep_file_system = saved;
    file_calls = nullptr;
  }
};

// A tree of guarded headers in eight directories (the first one only on
// the quote chain), included by angled and quoted names from files in
// different directories, with an include-next pair and a header missing
// everywhere: no candidate that failed is tried again, a path that was
// found is opened once for each entry that holds it, and lookups after the
// first hit the cache.
TEST(IncludeCache, EachCandidatePathTriedOnce) {
  zor_test::scratch_dir dir{"zor-pp-count"};
  constexpr int dirs = 8, headers = 48;
  std::vector<std::string> names(dirs);
  std::vector<prep_search_dir> chain(dirs);
  for (int d = 0; d < dirs; ++d) {
    names[d] = dir.make_dir("d" + std::to_string(d));
  }
  for (int d = 0; d < dirs; ++d) {
    chain[d] = {
        d + 1 < dirs ? &chain[d + 1] : nullptr, names[d].c_str(), 0,
        static_cast<std::uint8_t>(d >= 4),      nullptr,          nullptr};
  }
  auto home = [](int i) { return "d" + std::to_string(1 + i % (dirs - 1)); };
  std::string main_text;
  for (int i = 0; i < headers; ++i) {
    const std::string h = "h" + std::to_string(i);
    std::string text = "#ifndef G_" + h + "\n#define G_" + h + "\n";
    // Only later headers: a header included again while it is still open
    // would be read again (it has no guard yet), which is no search.
    if (int next = i + 1 + i % 3; next < headers) {
      text += "#include <h" + std::to_string(next) + ".h>\n";
    }
    if (int next = i + 2 + i % 5; next < headers) {
      text += "#include \"h" + std::to_string(next) + ".h\"\n";
    }
    if (i % 6 == 0) {
      text += "#include \"missing.h\"\n";
    }
    text += "#include <twice.h>\n#endif\n";
    dir.write(home(i) + "/" + h + ".h", text);
    main_text += "#include <" + h + ".h>\n";
  }
  // twice.h is in d2 and d5; the first continues with include-next.
  dir.write("d2/twice.h",
            "#ifndef G_T2\n#define G_T2\n#include_next <twice.h>\n#endif\n");
  dir.write("d5/twice.h", "#ifndef G_T5\n#define G_T5\nlast\n#endif\n");
  std::string main = dir.write("main.c", main_text + "end\n");

  counting_calls counting;
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99, [](prep_settings &s) {
    s.dep_mode = 2;
    s.dep_missing_ok = 1;
  });
  prep_set_include_chains(r, &chain[0], &chain[1], false);
  ASSERT_NE(prep_open_main_file(r, main.c_str()), nullptr);
  EXPECT_EQ(names_read(f), "last end");
  EXPECT_EQ(f.messages(), "");
  std::map<std::string, int> holders;
  for (prep_file_entry *e = r->files.file_list; e; e = e->list_next) {
    if (!e->open_errno) {
      ++holders[e->path];
    }
  }
  int opened = 0;
  for (const auto &[path, count] : counting.calls) {
    EXPECT_LE(count, std::max(1, holders[path])) << path;
    opened += count;
  }
  for (int i = 0; i < headers; ++i) {
    std::string path = dir.path(home(i) + "/h" + std::to_string(i) + ".h");
    EXPECT_GE(counting.calls[path], 1) << path;
  }
  for (const std::string &d : names) {
    EXPECT_EQ(counting.calls[d + "/missing.h"], 1) << d;
  }
  // Later lookups from the same starting directories open nothing.
  for (int i = 0; i < headers; ++i) {
    std::string h = "h" + std::to_string(i) + ".h";
    prep_file_entry *file = prep_find_file(r, h.c_str(), r->files.bracket_chain,
                                           false, true, false);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->open_errno, 0);
  }
  int after = 0;
  for (const auto &entry : counting.calls) {
    after += entry.second;
  }
  EXPECT_EQ(after, opened);
}

} // namespace
