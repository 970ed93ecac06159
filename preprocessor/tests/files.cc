// Include trees built in scratch directories: the search along the chains,
// its caches, include-next, guards and once-only files, the decision on a
// missing header, remapping and files that are not headers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <cstring>
#include <string>
#include <vector>

#include "preprocessor/files.h"
#include "preprocessor/deps.h"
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
  for (prep_file_entry *f = r->file_list; f; f = f->list_next) {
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
  std::vector<std::pair<const char *, const char *>> files;  // path, text
  const char *main;
  const char *tokens;    // the identifiers read, in order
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
    {"quoted_from_current_directory", {{"a.h", "in_a\n"}},
     "#include \"a.h\"\nafter\n", "in_a after", ""},
    {"quoted_falls_back_to_chain", {{"q/a.h", "in_q\n"}},
     "#include \"a.h\"\n", "in_q", ""},
    {"angled_skips_quote_dir", {{"q/a.h", "in_q\n"}, {"b2/a.h", "in_b2\n"}},
     "#include <a.h>\n", "in_b2", ""},
    {"include_next_continues_after",
     {{"b1/a.h", "in_b1\n#include_next <a.h>\n"}, {"b2/a.h", "in_b2\n"}},
     "#include <a.h>\n", "in_b1 in_b2", ""},
    {"include_next_from_main_uses_brackets", {{"b2/a.h", "in_b2\n"}},
     "#include_next <a.h>\n", "in_b2", "#include_next in primary source file"},
    {"guarded_header_read_once",
     {{"g.h", "#ifndef G\n#define G\nin_g\n#endif\n"}},
     "#include \"g.h\"\n#include \"g.h\"\nend\n", "in_g end", ""},
    {"unguarded_header_read_twice", {{"u.h", "in_u\n"}},
     "#include \"u.h\"\n#include \"u.h\"\n", "in_u in_u", ""},
    {"import_reads_once", {{"i.h", "in_i\n"}},
     "#import \"i.h\"\n#import \"i.h\"\nend\n", "in_i end",
     "#import is a deprecated ZOR extension|"
     "#import is a deprecated ZOR extension"},
    {"identical_once_only_copy_skipped",
     {{"c1.h", "same\n"}, {"q/c1.h", "same\n"}},
     "#import \"c1.h\"\n#import \"q/c1.h\"\nend\n", "same end",
     "#import is a deprecated ZOR extension|"
     "#import is a deprecated ZOR extension"},
    {"missing_header_is_fatal", {}, "#include \"none.h\"\n", "",
     "none.h: No such file or directory"},
    {"directory_is_no_header", {{"d.h/x", ""}}, "#include \"d.h\"\nend\n",
     "end", "d.h: No such file or directory"},
    {"absolute_name", {}, "#include \"/nonexistent-zor-dir/x.h\"\n", "",
     "/nonexistent-zor-dir/x.h: No such file or directory"},
};

INSTANTIATE_TEST_SUITE_P(Trees, IncludeSearch, ::testing::ValuesIn(search_cases),
                         zor_test::case_name);

// Writes FILES, reads MAIN through to the end without messages and
// answers the one entry of NAME (null when there is not exactly one).
prep_file_entry *only_entry(
    tree &t, reader_fixture &f,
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
  prep_file_entry *h = only_entry(
      t, f, {{"x.h", "#include \"h.h\"\n"}, {"y.h", "#include \"h.h\"\n"},
             {"q/h.h", "h\n"}},
      "#include \"x.h\"\n#include \"y.h\"\n", "h.h");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->times_stacked, 2);
  EXPECT_EQ(h->path, t.q + "/h.h");
  prep_instance *r = f.reader();
  // The candidate in the main file's directory failed once and is
  // remembered as absent.
  EXPECT_NE(oht_find(r->absent_names, t.dir.path("h.h").c_str()), nullptr);
  EXPECT_TRUE(prep_was_included(r, "h.h"));
  EXPECT_FALSE(prep_was_included(r, "nothing.h"));
}

// A search from another directory that reaches the start of the bracket
// chain takes the entry already found from there.
TEST(IncludeCache, ChainStartShared) {
  tree t;
  reader_fixture f;
  prep_file_entry *s = only_entry(
      t, f, {{"b2/s.h", "s\n"}, {"q/sub/x.h", "#include \"s.h\"\n"}},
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
  int level;            // -1: no diagnostic
  bool dependency;      // the name was added as a dependency
};

class MissingHeader : public ::testing::TestWithParam<missing_case> {};

// The decision table for a header that is not found.
TEST_P(MissingHeader, LevelAndDependency) {
  const missing_case &c = GetParam();
  tree t;
  reader_fixture f;
  static const missing_case *current;
  current = &c;
  prep_instance *r = t.open(
      f, c.angled ? "#include <gone.h>\n" : "#include \"gone.h\"\n",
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
  prep_instance *r2 = f.create(PREP_LANG_GNUC99,
                               [](prep_settings &s) { s.remap_names = 1; });
  prep_set_include_chains(r2, &t.dirs[0], &t.dirs[0], true);
  std::string main = t.dir.write("main.c",
                                  "#include \"a.h\"\n#include \"sys/c.h\"\n");
  ASSERT_NE(prep_open_main_file(r2, main.c_str()), nullptr);
  std::string ids = names_read(f);
  EXPECT_EQ(ids, "remapped sub_remapped");
  EXPECT_EQ(f.messages(), "");
}

// Files that are no headers end with a bounded error.
TEST(UnusualFiles, DevZeroBounded) {
  tree t;
  reader_fixture f;
  std::size_t saved = prep_max_stream_size;
  prep_max_stream_size = 1 << 16;
  prep_instance *r = t.open(f, "#include \"/dev/zero\"\nend\n");
  ASSERT_NE(r, nullptr);
  f.lex_all();
  prep_max_stream_size = saved;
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
  std::size_t saved = prep_max_stream_size;
  prep_max_stream_size = 1 << 16;
  prep_instance *r = t.open(f, "#include \"pipe.h\"\n");
  if (r) {
    f.lex_all();
  }
  prep_max_stream_size = saved;
  writer.join();
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(f.messages(), fifo + " is too large");
}

TEST(UnusualFiles, UnreadableFile) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root reads every file";
  }
  tree t;
  t.dir.write("locked.h", "x\n", 0);
  reader_fixture f;
  ASSERT_NE(t.open(f, "#include \"locked.h\"\n"), nullptr);
  f.lex_all();
  EXPECT_EQ(f.messages(), t.dir.path("locked.h") + ": Permission denied");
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

// An absent default include is passed over silently; a command-line
// include is searched from the working directory.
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

}  // namespace

namespace {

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
    {"file_form_probed", {{"h.h", "hdr\n"}, {"h.h.zpx", ""}},
     "#include \"h.h\"\nend\n", "probe h.h.zpx;", "hdr end", ""},
    {"directory_second_entry_used",
     {{"h.h", "hdr\n"}, {"h.h.zpx/good", ""}},
     "#include \"h.h\"\nend\n", "probe good;read good for h.h;", "end", ""},
    {"invalid_form_header_read", {{"h.h", "hdr\n"}, {"h.h.zpx/bad", ""}},
     "#include \"h.h\"\nend\n", "probe bad;", "hdr end", ""},
    {"invalid_form_without_header", {{"gone.h.zpx/bad", ""}},
     "#include \"gone.h\"\n", "probe bad;", "",
     "one or more PCH files were found, but they were invalid|"
     "use -Winvalid-pch for more information|"
     "gone.h: No such file or directory"},
    {"not_probed_after_another_header",
     {{"a.h", "a\n"}, {"h.h", "hdr\n"}, {"h.h.zpx/good", ""}},
     "#include \"a.h\"\n#include \"h.h\"\n", "", "a hdr", ""},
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
  prep_instance *r = f.create(PREP_LANG_GNUC99,
                              [](prep_settings &s) { s.list_headers = 1; });
  install_pch_hooks(r);
  std::fflush(stderr);
  int saved = dup(2);
  int out = open(listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, 2);
  close(out);
  const char *opened = prep_open_main_file(r, main.c_str());
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  pch_log = nullptr;
  EXPECT_NE(opened, nullptr);
  EXPECT_EQ(t.dir.read("listing"), "x " + main + ".zpx\n");
}

}  // namespace
