// The program as users meet it: notes and data files written by the
// fixture writer, listings and summaries compared whole.  Most cases run the
// built program; the in-process cases run cov_main here, one session each.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "coverage/tests/fixture.h"
#include "tests/support/coverage-files.h"
#include "tests/support/process.h"
#include "zor-config.h"

namespace {

using fx::fake;
using fx::fall;
using fx::tree;

const char main_source[] = "int g(int x)\n"
                           "{\n"
                           "  return x + 1;\n"
                           "}\n"
                           "int main()\n"
                           "{\n"
                           "  int s = 0;\n"
                           "  for (int i = 0; i < 10; i++)\n"
                           "    s += i;\n"
                           "  if (s < 0)\n"
                           "    s = g(s);\n"
                           "  return 0;\n"
                           "}\n";

// main: a loop (lines 8-9), a branch never taken (line 10), a call that
// never runs (line 11); g is never called.
fx::function main_function() {
  return {1,
          "main",
          "a.c",
          5,
          9,
          {{0, {{2, tree, 1}}},
           {2, {{3, tree, 1}}},
           {3, {{4, 0, 10}, {5, 0, 1}}},
           {4, {{3, tree, 10}}},
           {5, {{6, 0, 0}, {8, fall, 1}}},
           {6, {{7, tree | fall, 0}, {1, fake, 0}}},
           {7, {{8, tree, 0}}},
           {8, {{1, tree, 1}}}},
          {{2, {{7}, {8}}},
           {3, {{8}}},
           {4, {{9}}},
           {5, {{10}}},
           {6, {{11}}},
           {7, {{11}}},
           {8, {{12}}}}};
}

fx::function g_function() {
  return {2,           "g", "a.c",
          1,           3,   {{0, {{2, tree, 0}}}, {2, {{1, 0, 0}}}},
          {{2, {{3}}}}};
}

void write_program(const fx::scratch &s, bool swap = false,
                   bool with_data = true) {
  s.write("a.c", main_source);
  fx::make_old(s.path("a.c"));
  std::vector<fx::function> fns = {main_function(), g_function()};
  s.write("a.rvno", fx::notes(fns).bytes(swap));
  if (with_data)
    s.write("a.rvda", fx::data(fns).bytes(swap));
}

const char header[] = "        -:    0:Source:a.c\n"
                      "        -:    0:Graph:a.rvno\n"
                      "        -:    0:Data:a.rvda\n"
                      "        -:    0:Runs:1\n"
                      "        -:    0:Programs:1\n";

// The header of a listing of SOURCE from the operand STEM's files, with
// one program summary of RUNS runs.
std::string listing_header(const std::string &source, const std::string &stem,
                           int runs = 1) {
  return "        -:    0:Source:" + source + "\n" +
         "        -:    0:Graph:" + stem + ".rvno\n" +
         "        -:    0:Data:" + stem + ".rvda\n" +
         "        -:    0:Runs:" + std::to_string(runs) + "\n" +
         "        -:    0:Programs:1\n";
}

// The summary of a.c under -b.
const char branch_summary[] =
    "File 'a.c'\nLines executed:71.43% of 7\n"
    "Branches executed:100.00% of 4\nTaken at least once:75.00% of 4\n"
    "Calls executed:0.00% of 1\nCreating 'a.c.ravo'\n\n";

struct listing_case {
  const char *name;
  std::vector<std::string> options;
  const char *stdout_text;
  const char *listing; // after the header
};

const listing_case listing_cases[] = {
    {"plain",
     {},
     "File 'a.c'\nLines executed:71.43% of 7\nCreating 'a.c.ravo'\n\n",
     "        -:    1:int g(int x)\n"
     "        -:    2:{\n"
     "    #####:    3:  return x + 1;\n"
     "        -:    4:}\n"
     "        -:    5:int main()\n"
     "        -:    6:{\n"
     "        1:    7:  int s = 0;\n"
     "       12:    8:  for (int i = 0; i < 10; i++)\n"
     "       10:    9:    s += i;\n"
     "        1:   10:  if (s < 0)\n"
     "    #####:   11:    s = g(s);\n"
     "        1:   12:  return 0;\n"
     "        -:   13:}\n"},
    {"branches",
     {"-b"},
     branch_summary,
     "function g called 0 returned 0% blocks executed 0%\n"
     "        -:    1:int g(int x)\n"
     "        -:    2:{\n"
     "    #####:    3:  return x + 1;\n"
     "        -:    4:}\n"
     "function main called 1 returned 100% blocks executed 71%\n"
     "        -:    5:int main()\n"
     "        -:    6:{\n"
     "        1:    7:  int s = 0;\n"
     "       12:    8:  for (int i = 0; i < 10; i++)\n"
     "branch  0 taken 91%\n"
     "branch  1 taken 9%\n"
     "       10:    9:    s += i;\n"
     "        1:   10:  if (s < 0)\n"
     "branch  0 taken 0%\n"
     "branch  1 taken 100% (fallthrough)\n"
     "    #####:   11:    s = g(s);\n"
     "call    0 never executed\n"
     "        1:   12:  return 0;\n"
     "        -:   13:}\n"},
    {"branch counts and unconditional",
     {"-b", "-c", "-u"},
     branch_summary,
     "function g called 0 returned 0% blocks executed 0%\n"
     "        -:    1:int g(int x)\n"
     "        -:    2:{\n"
     "    #####:    3:  return x + 1;\n"
     "unconditional  0 never executed\n"
     "        -:    4:}\n"
     "function main called 1 returned 100% blocks executed 71%\n"
     "        -:    5:int main()\n"
     "        -:    6:{\n"
     "        1:    7:  int s = 0;\n"
     "       12:    8:  for (int i = 0; i < 10; i++)\n"
     "unconditional  0 taken 1\n"
     "branch  1 taken 10\n"
     "branch  2 taken 1\n"
     "       10:    9:    s += i;\n"
     "unconditional  0 taken 10\n"
     "        1:   10:  if (s < 0)\n"
     "branch  0 taken 0\n"
     "branch  1 taken 1 (fallthrough)\n"
     "    #####:   11:    s = g(s);\n"
     "call    0 never executed\n"
     "unconditional  1 never executed\n"
     "        1:   12:  return 0;\n"
     "unconditional  0 taken 1\n"
     "        -:   13:}\n"},
    // Line 7 lies only in a block that ends on line 8: the block is listed
    // under line 8, but line 7 still counts what enters the block.
    {"all blocks",
     {"-a"},
     "File 'a.c'\nLines executed:71.43% of 7\nCreating 'a.c.ravo'\n\n",
     "        -:    1:int g(int x)\n"
     "        -:    2:{\n"
     "    #####:    3:  return x + 1;\n"
     "    $$$$$:    3-block  0\n"
     "        -:    4:}\n"
     "        -:    5:int main()\n"
     "        -:    6:{\n"
     "        1:    7:  int s = 0;\n"
     "       11:    8:  for (int i = 0; i < 10; i++)\n"
     "        1:    8-block  0\n"
     "       11:    8-block  1\n"
     "       10:    9:    s += i;\n"
     "       10:    9-block  0\n"
     "        1:   10:  if (s < 0)\n"
     "        1:   10-block  0\n"
     "    #####:   11:    s = g(s);\n"
     "    $$$$$:   11-block  0\n"
     "        1:   12:  return 0;\n"
     "        1:   12-block  0\n"
     "        -:   13:}\n"},
    {"function summaries",
     {"-f"},
     "Function 'main'\nLines executed:83.33% of 6\n\n"
     "Function 'g'\nLines executed:0.00% of 1\n\n"
     "File 'a.c'\nLines executed:71.43% of 7\nCreating 'a.c.ravo'\n\n",
     nullptr},
    {"function summaries with branches",
     {"-f", "-b", "-n"},
     "Function 'main'\nLines executed:83.33% of 6\n"
     "Branches executed:100.00% of 4\nTaken at least once:75.00% of 4\n"
     "Calls executed:0.00% of 1\n\n"
     "Function 'g'\nLines executed:0.00% of 1\nNo branches\nNo calls\n\n"
     "File 'a.c'\nLines executed:71.43% of 7\n"
     "Branches executed:100.00% of 4\nTaken at least once:75.00% of 4\n"
     "Calls executed:0.00% of 1\n\n",
     nullptr},
    {"progress",
     {"-d", "-n"},
     "Processing file 1 out of 1\nFile 'a.c'\nLines executed:71.43% of 7\n\n",
     nullptr},
};

class Listing : public ::testing::TestWithParam<listing_case> {};

// Runs a case of the table, in both byte orders, through RUN: the program,
// or cov_main in this process.
template <typename Runner>
void check_listing(const listing_case &c, Runner run) {
  for (bool swap : {false, true}) {
    fx::scratch s;
    write_program(s, swap);
    std::vector<std::string> args = c.options;
    args.push_back("a.c");
    fx::result r = run(s, args);
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.stdout_text);
    if (c.listing != nullptr) {
      EXPECT_EQ(s.read("a.c.ravo"), std::string(header) + c.listing)
          << "swapped: " << swap;
    }
    bool no_output = false;
    for (const std::string &o : c.options)
      no_output |= o == "-n";
    if (no_output) {
      EXPECT_FALSE(fx::exists(s.path("a.c.ravo")));
    }
  }
}

TEST_P(Listing, matches) {
  check_listing(GetParam(),
                [](const fx::scratch &s, const std::vector<std::string> &args) {
                  return fx::run(s, args);
                });
}

// The same cases in this process, one session after another: nothing of one
// run may reach the next.
TEST_P(Listing, matches_in_process) {
  check_listing(GetParam(), fx::run_in_process);
}

INSTANTIATE_TEST_SUITE_P(ReporterOptions, Listing,
                         ::testing::ValuesIn(listing_cases), fx::case_name);

// A loop written on one line: entered twice, ten passes in all.
fx::function one_line_loop() {
  return {1,
          "f",
          "loop.c",
          1,
          7,
          {{0, {{2, tree, 2}}},
           {2, {{3, tree, 2}}},
           {3, {{4, 0, 10}, {6, 0, 2}}},
           {4, {{5, tree, 10}}},
           {5, {{3, tree, 10}}},
           {6, {{1, tree, 2}}}},
          {{2, {{2}}}, {3, {{3}}}, {4, {{3}}}, {5, {{3}}}, {6, {{4}}}}};
}

const char loop_source[] = "void f(int n)\n{\n  for (;;) x();\n}\n";

TEST(AllBlocks, loop_on_one_line_counts_each_pass_once) {
  struct {
    std::vector<std::string> options;
    const char *listing;
  } cases[] = {
      {{},
       "        -:    1:void f(int n)\n"
       "        2:    2:{\n"
       "       32:    3:  for (;;) x();\n"
       "        2:    4:}\n"},
      {{"-a"},
       "        -:    1:void f(int n)\n"
       "        2:    2:{\n"
       "        2:    2-block  0\n"
       "       12:    3:  for (;;) x();\n"
       "       12:    3-block  0\n"
       "       10:    3-block  1\n"
       "       10:    3-block  2\n"
       "        2:    4:}\n"
       "        2:    4-block  0\n"},
      {{"-a", "-b"},
       "function f called 2 returned 100% blocks executed 100%\n"
       "        -:    1:void f(int n)\n"
       "        2:    2:{\n"
       "        2:    2-block  0\n"
       "       12:    3:  for (;;) x();\n"
       "       12:    3-block  0\n"
       "branch  0 taken 83%\n"
       "branch  1 taken 17%\n"
       "       10:    3-block  1\n"
       "       10:    3-block  2\n"
       "        2:    4:}\n"
       "        2:    4-block  0\n"},
  };
  for (const auto &c : cases) {
    fx::scratch s;
    s.write("loop.c", loop_source);
    fx::make_old(s.path("loop.c"));
    s.write("loop.rvno", fx::notes({one_line_loop()}).bytes(false));
    s.write("loop.rvda", fx::data({one_line_loop()}, 7, 2).bytes(false));
    std::vector<std::string> args = c.options;
    args.push_back("loop.c");
    fx::result r = fx::run(s, args);
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(s.read("loop.c.ravo"),
              listing_header("loop.c", "loop", 2) + c.listing);
  }
}

TEST(AllBlocks, branch_summary_counts_every_entering_arc) {
  fx::scratch s;
  s.write("loop.c", loop_source);
  fx::make_old(s.path("loop.c"));
  s.write("loop.rvno", fx::notes({one_line_loop()}).bytes(false));
  s.write("loop.rvda", fx::data({one_line_loop()}).bytes(false));
  fx::result r = fx::run(s, {"-a", "-b", "-n", "loop.c"});
  EXPECT_EQ(r.out, "File 'loop.c'\nLines executed:100.00% of 3\n"
                   "Branches executed:100.00% of 2\n"
                   "Taken at least once:100.00% of 2\nNo calls\n\n");
}

// Blocks that span several lines, as a function's head written over two
// lines, a do-while body with its condition on the next line and a return
// through a macro of a header: each block is listed under the last line it
// names, and with -a every line it names still counts what enters it (and
// the loops that stay on the line), once however often the block names it.
fx::function multi_line_blocks() {
  return {1,
          "f",
          "m.c",
          1,
          7,
          {{0, {{2, tree, 2}}},
           {2, {{3, tree, 2}}},
           {3, {{4, 0, 6}, {5, 0, 2}}},
           {4, {{3, tree, 6}}},
           {5, {{5, 0, 4}, {6, tree, 2}}},
           {6, {{1, tree, 2}}}},
          {{2, {{1}, {2}, {4}}},
           {3, {{5}}},
           {4, {{5}}},
           {5, {{6}, {7}}},
           {6, {{8}, {0, "m.h"}, {1}, {0, "m.c"}, {8}}}}};
}

const char multi_line_source[] = "int f(int n,\n"
                                 "      int m)\n"
                                 "{\n"
                                 "  int s = 0;\n"
                                 "  while (n-- > 0) s += m;\n"
                                 "  do {\n"
                                 "    s += m; } while (--n > -4);\n"
                                 "  return CLAMP(s);\n"
                                 "}\n";

TEST(AllBlocks, every_line_of_a_block_counts_what_enters_it) {
  struct {
    const char *name;
    std::vector<std::string> options;
    const char *stdout_text;
    const char *listing;      // of m.c, after the header
    const char *header_count; // line 1 of m.h
  } cases[] = {
      {"plain",
       {},
       "File 'm.c'\nLines executed:100.00% of 7\nCreating 'm.c.ravo'\n\n"
       "File 'm.h'\nLines executed:100.00% of 1\nCreating 'm.h.ravo'\n\n",
       "        2:    1:int f(int n,\n"
       "        2:    2:      int m)\n"
       "        -:    3:{\n"
       "        2:    4:  int s = 0;\n"
       "       14:    5:  while (n-- > 0) s += m;\n"
       "        6:    6:  do {\n"
       "        6:    7:    s += m; } while (--n > -4);\n"
       "        4:    8:  return CLAMP(s);\n"
       "        -:    9:}\n",
       "        2"},
      {"all blocks",
       {"-a"},
       "File 'm.c'\nLines executed:100.00% of 7\nCreating 'm.c.ravo'\n\n"
       "File 'm.h'\nLines executed:100.00% of 1\nCreating 'm.h.ravo'\n\n",
       "        2:    1:int f(int n,\n"
       "        2:    2:      int m)\n"
       "        -:    3:{\n"
       "        2:    4:  int s = 0;\n"
       "        2:    4-block  0\n"
       "        8:    5:  while (n-- > 0) s += m;\n"
       "        8:    5-block  0\n"
       "        6:    5-block  1\n"
       "        6:    6:  do {\n"
       "        6:    7:    s += m; } while (--n > -4);\n"
       "        6:    7-block  0\n"
       "        2:    8:  return CLAMP(s);\n"
       "        2:    8-block  0\n"
       "        -:    9:}\n",
       "        2"},
      {"all blocks and branches",
       {"-a", "-b"},
       "File 'm.c'\nLines executed:100.00% of 7\n"
       "Branches executed:100.00% of 4\nTaken at least once:100.00% of 4\n"
       "No calls\nCreating 'm.c.ravo'\n\n"
       "File 'm.h'\nLines executed:100.00% of 1\nNo branches\nNo calls\n"
       "Creating 'm.h.ravo'\n\n",
       "function f called 2 returned 100% blocks executed 100%\n"
       "        2:    1:int f(int n,\n"
       "        2:    2:      int m)\n"
       "        -:    3:{\n"
       "        2:    4:  int s = 0;\n"
       "        2:    4-block  0\n"
       "        8:    5:  while (n-- > 0) s += m;\n"
       "        8:    5-block  0\n"
       "branch  0 taken 75%\n"
       "branch  1 taken 25%\n"
       "        6:    5-block  1\n"
       "        6:    6:  do {\n"
       "        6:    7:    s += m; } while (--n > -4);\n"
       "        6:    7-block  0\n"
       "branch  0 taken 67%\n"
       "branch  1 taken 33%\n"
       "        2:    8:  return CLAMP(s);\n"
       "        2:    8-block  0\n"
       "        -:    9:}\n",
       "        2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fx::scratch s;
    s.write("m.c", multi_line_source);
    s.write("m.h", "#define CLAMP(x) ((x) < 0 ? 0 : (x))\n");
    fx::make_old(s.path("m.c"));
    fx::make_old(s.path("m.h"));
    s.write("m.rvno", fx::notes({multi_line_blocks()}).bytes(false));
    s.write("m.rvda", fx::data({multi_line_blocks()}).bytes(false));
    std::vector<std::string> args = c.options;
    args.push_back("m.c");
    fx::result r = fx::run(s, args);
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.stdout_text);
    EXPECT_EQ(s.read("m.c.ravo"), listing_header("m.c", "m") + c.listing);
    EXPECT_EQ(s.read("m.h.ravo"),
              listing_header("m.h", "m") + c.header_count +
                  ":    1:#define CLAMP(x) ((x) < 0 ? 0 : (x))\n");
  }
}

// A call whose exceptional edge is never taken: the handler's line shows
// "=====" and its block "%%%%%".
fx::function throwing_call() {
  return {1,
          "h",
          "t.c",
          1,
          5,
          {{0, {{2, tree, 3}}},
           {2, {{3, fall, 3}, {1, fake, 0}, {4, 0, 0}}},
           {3, {{1, tree, 3}}},
           {4, {{1, tree, 0}}}},
          {{2, {{2}}}, {3, {{3}}}, {4, {{5}}}}};
}

TEST(Exceptional, handler_lines_and_throw_branch) {
  fx::scratch s;
  s.write("t.c", "void h()\n{ call();\n  done();\n  try {} \n  catch_it();\n");
  fx::make_old(s.path("t.c"));
  s.write("t.rvno", fx::notes({throwing_call()}).bytes(false));
  s.write("t.rvda", fx::data({throwing_call()}).bytes(false));
  fx::result r = fx::run(s, {"-a", "-b", "t.c"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(s.read("t.c.ravo"),
            "        -:    0:Source:t.c\n"
            "        -:    0:Graph:t.rvno\n"
            "        -:    0:Data:t.rvda\n"
            "        -:    0:Runs:1\n"
            "        -:    0:Programs:1\n"
            "function h called 3 returned 100% blocks executed 67%\n"
            "        -:    1:void h()\n"
            "        3:    2:{ call();\n"
            "        3:    2-block  0\n"
            "call    0 returned 100%\n"
            "branch  1 taken 100% (fallthrough)\n"
            "branch  2 taken 0% (throw)\n"
            "        3:    3:  done();\n"
            "        3:    3-block  0\n"
            "        -:    4:  try {} \n"
            "    =====:    5:  catch_it();\n"
            "    %%%%%:    5-block  0\n");
}

TEST(DataFile, reading_waits_for_the_writer_lock) {
  fx::scratch s;
  write_program(s);
  // Another process is still writing the data file.
  int fd = open(s.path("a.rvda").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);

  zor_test::run_options o = fx::in_dir(s, {"a.c"});
  zor_test::child reporter(fx::program(), o);
  ASSERT_TRUE(reporter.started());
  usleep(300000);
  EXPECT_FALSE(fx::exists(s.path("a.c.ravo"))) << "did not wait";
  close(fd); // the writer is done
  fx::result r = reporter.wait();
  EXPECT_EQ(r.code(), 0);
  std::string out = r.out + r.err;
  EXPECT_EQ(out, "File 'a.c'\nLines executed:71.43% of 7\n"
                 "Creating 'a.c.ravo'\n\n");
}

TEST(DataFile, missing_data_counts_everything_as_not_executed) {
  fx::scratch s;
  write_program(s, false, false);
  fx::result r = fx::run(s, {"a.c"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.err, "a.rvda:cannot open data file, assuming not executed\n");
  EXPECT_EQ(r.out, "File 'a.c'\nLines executed:0.00% of 7\n"
                   "Creating 'a.c.ravo'\n\n");
  std::string listing = s.read("a.c.ravo");
  EXPECT_NE(listing.find("        -:    0:Data:-\n"), std::string::npos);
  EXPECT_NE(listing.find("    #####:    8:"), std::string::npos);
}

TEST(DataFile, function_missing_from_data_leaves_the_report) {
  fx::scratch s;
  s.write("a.c", main_source);
  fx::make_old(s.path("a.c"));
  fx::function g = g_function();
  g.in_data = false;
  std::vector<fx::function> fns = {main_function(), g};
  s.write("a.rvno", fx::notes(fns).bytes(false));
  s.write("a.rvda", fx::data(fns).bytes(false));
  fx::result r = fx::run(s, {"a.c"});
  EXPECT_EQ(r.out, "File 'a.c'\nLines executed:83.33% of 6\n"
                   "Creating 'a.c.ravo'\n\n");
  EXPECT_NE(s.read("a.c.ravo").find("        -:    3:  return x + 1;\n"),
            std::string::npos);
}

TEST(DataFile, both_halves_of_a_counter_in_either_byte_order) {
  // 2^32 + 3 passes: the high half of the counter matters.
  fx::function f = {
      1,           "f", "big.c",
      1,           3,   {{0, {{2, tree, 0}}}, {2, {{1, 0, 4294967299ull}}}},
      {{2, {{1}}}}};
  for (bool swap : {false, true}) {
    fx::scratch s;
    s.write("big.c", "x\n");
    fx::make_old(s.path("big.c"));
    s.write("big.rvno", fx::notes({f}).bytes(swap));
    s.write("big.rvda", fx::data({f}).bytes(swap));
    fx::result r = fx::run(s, {"big.c"});
    EXPECT_EQ(r.err, "");
    EXPECT_NE(s.read("big.c.ravo").find("4294967299:    1:x\n"),
              std::string::npos)
        << s.read("big.c.ravo");
  }
}

TEST(DataFile, duplicate_idents_are_taken_in_turn) {
  // Two functions share an ident; the data file's records go to the first,
  // then (searching on from it) to the second.
  fx::function a = {7,           "a", "d.c",
                    1,           3,   {{0, {{2, tree, 0}}}, {2, {{1, 0, 5}}}},
                    {{2, {{2}}}}};
  fx::function b = {7,           "b", "d.c",
                    3,           3,   {{0, {{2, tree, 0}}}, {2, {{1, 0, 9}}}},
                    {{2, {{4}}}}};
  fx::scratch s;
  s.write("d.c", "1\n2\n3\n4\n");
  fx::make_old(s.path("d.c"));
  s.write("d.rvno", fx::notes({a, b}).bytes(false));
  s.write("d.rvda", fx::data({a, b}).bytes(false));
  fx::result r = fx::run(s, {"d.c"});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(s.read("d.c.ravo")
                .find("        5:    2:2\n        -:    3:3\n"
                      "        9:    4:4\n"),
            std::string::npos)
      << s.read("d.c.ravo");
}

TEST(Operands, shared_header_combines_counts_over_operands) {
  fx::scratch s;
  s.write("inc.h", "static int twice(int x)\n{\n  return 2 * x;\n}\n");
  fx::make_old(s.path("inc.h"));
  for (const char *unit : {"one", "two"}) {
    s.write(std::string(unit) + ".c", "#include \"inc.h\"\n");
    fx::make_old(s.path(std::string(unit) + ".c"));
    fx::function f = {1,           "twice",
                      "inc.h",     1,
                      3,           {{0, {{2, tree, 0}}}, {2, {{1, 0, 4}}}},
                      {{2, {{3}}}}};
    s.write(std::string(unit) + ".rvno", fx::notes({f}).bytes(false));
    s.write(std::string(unit) + ".rvda", fx::data({f}).bytes(false));
  }
  fx::result r = fx::run(s, {"one.c", "two.c"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.out, "File 'inc.h'\nLines executed:100.00% of 1\n"
                   "Creating 'inc.h.ravo'\n\n"
                   "Lines executed:100.00% of 1\n");
  EXPECT_EQ(s.read("inc.h.ravo"), "        -:    0:Source:inc.h\n"
                                  "        -:    0:Programs:2\n"
                                  "        -:    1:static int twice(int x)\n"
                                  "        -:    2:{\n"
                                  "        8:    3:  return 2 * x;\n"
                                  "        -:    4:}\n");
}

TEST(Operands, long_names_prefix_the_operand) {
  fx::scratch s;
  s.write("defs.h", "a\nb\n");
  s.write("prog.c", "x\n");
  fx::make_old(s.path("defs.h"));
  fx::make_old(s.path("prog.c"));
  fx::function f = {1,
                    "f",
                    "prog.c",
                    1,
                    3,
                    {{0, {{2, tree, 0}}}, {2, {{1, 0, 1}}}},
                    {{2, {{1}, {0, "defs.h"}, {2}}}}};
  s.write("prog.rvno", fx::notes({f}).bytes(false));
  s.write("prog.rvda", fx::data({f}).bytes(false));
  fx::result r = fx::run(s, {"-l", "prog.c"});
  EXPECT_EQ(r.out, "File 'prog.c'\nLines executed:100.00% of 1\n"
                   "Creating 'prog.c.ravo'\n\n"
                   "File 'defs.h'\nLines executed:100.00% of 1\n"
                   "Creating 'prog.c##defs.h.ravo'\n\n");
  EXPECT_TRUE(fx::exists(s.path("prog.c##defs.h.ravo")));
}

TEST(Operands, object_directory_and_extension_cut) {
  struct {
    std::vector<std::string> args;
    const char *notes;
  } cases[] = {
      {{"-o", "obj/", "src/a.c"}, "obj/a.rvno"},
      {{"-o", "obj", "src/a.c"}, "obj/a.rvno"},
      {{"-o", "build/x.o", "y.c"}, "build/x.rvno"},
      {{"lib.old/a.b.c"}, "lib.old/a.b.rvno"},
      {{"lib.old/noext"}, "lib.old/noext.rvno"},
      {{"--object-file=build/x.o", "y.c"}, "build/x.rvno"},
  };
  for (const auto &c : cases) {
    fx::scratch s;
    mkdir(s.path("obj").c_str(), 0700);
    fx::result r = fx::run(s, c.args);
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(r.err, std::string(c.notes) + ":cannot open notes file\n");
  }
}

TEST(CommandLine, usage_version_and_statuses) {
  fx::scratch s;
  fx::result r = fx::run(s, {});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Usage: ravo [OPTION]... SOURCE|OBJ...\n\n", 0), 0u);

  r = fx::run(s, {"-h", "a.c"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("  -o, --object-directory DIR|FILE Search for object "
                       "files in DIR or called FILE\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("  -c, --branch-counts             Given counts of "
                       "branches taken\n                                    "
                       "rather than percentages\n"),
            std::string::npos);

  r = fx::run(s, {"--version"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(
      r.out.rfind("ravo " ZOR_PACKAGE ZOR_VERSION "\n" ZOR_COPYRIGHT "\n", 0),
      0u);

  r = fx::run(s, {"-x", "a.c"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_NE(r.err.find("Usage: ravo"), std::string::npos);

  r = fx::run(s, {"--no-such-option", "a.c"});
  EXPECT_EQ(r.code(), 1);
}

TEST(CommandLine, options_after_operands) {
  fx::scratch s;
  write_program(s);
  fx::result r = fx::run(s, {"a.c", "--no-output", "--branch-probabilities"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.out, "File 'a.c'\nLines executed:71.43% of 7\n"
                   "Branches executed:100.00% of 4\n"
                   "Taken at least once:75.00% of 4\n"
                   "Calls executed:0.00% of 1\n\n");
  EXPECT_FALSE(fx::exists(s.path("a.c.ravo")));
}

TEST(CommandLine, response_file_and_no_output) {
  fx::scratch s;
  write_program(s);
  s.write("a.c.ravo", "kept\n");
  s.write("args", "-n\n-f a.c\n");
  fx::result r = fx::run(s, {"@args"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.out, "Function 'main'\nLines executed:83.33% of 6\n\n"
                   "Function 'g'\nLines executed:0.00% of 1\n\n"
                   "File 'a.c'\nLines executed:71.43% of 7\n\n");
  EXPECT_EQ(s.read("a.c.ravo"), "kept\n");
}

TEST(Listings, empty_source_removes_its_listing) {
  fx::scratch s;
  s.write("e.c", "\n");
  s.write("e.c.ravo", "old\n");
  // A function whose only line lies in another file leaves e.c without
  // lines of code.
  fx::function f = {1,
                    "f",
                    "e.c",
                    0,
                    3,
                    {{0, {{2, tree, 0}}}, {2, {{1, 0, 1}}}},
                    {{2, {{0, "o.c"}, {1}}}}};
  s.write("o.c", "y\n");
  fx::make_old(s.path("e.c"));
  fx::make_old(s.path("o.c"));
  s.write("e.rvno", fx::notes({f}).bytes(false));
  s.write("e.rvda", fx::data({f}).bytes(false));
  fx::result r = fx::run(s, {"e.c"});
  EXPECT_EQ(r.out, "File 'e.c'\nNo executable lines\nRemoving 'e.c.ravo'\n\n"
                   "File 'o.c'\nLines executed:100.00% of 1\n"
                   "Creating 'o.c.ravo'\n\n");
  EXPECT_FALSE(fx::exists(s.path("e.c.ravo")));
}

TEST(Listings, a_later_empty_source_keeps_a_listing_of_the_same_name) {
  fx::scratch s;
  mkdir(s.path("x").c_str(), 0700);
  mkdir(s.path("y").c_str(), 0700);
  s.write("x/m.c", "code\n");
  s.write("y/m.c", "\n");
  fx::make_old(s.path("x/m.c"));
  fx::make_old(s.path("y/m.c"));
  // The function's own source y/m.c gets no line; x/m.c gets line 1.
  fx::function f = {1,
                    "f",
                    "x/m.c",
                    1,
                    3,
                    {{0, {{2, tree, 0}}}, {2, {{1, 0, 1}}}},
                    {{2, {{1}, {0, "y/m.c"}}}}};
  s.write("m.rvno", fx::notes({f}).bytes(false));
  s.write("m.rvda", fx::data({f}).bytes(false));
  fx::result r = fx::run(s, {"m.c"});
  EXPECT_EQ(r.out, "File 'x/m.c'\nLines executed:100.00% of 1\n"
                   "Creating 'm.c.ravo'\n\n"
                   "File 'y/m.c'\nNo executable lines\n\n");
  EXPECT_NE(s.read("m.c.ravo").find("        1:    1:code\n"),
            std::string::npos);
}

TEST(Listings, preserve_paths_prefix_and_relative_only) {
  fx::scratch s;
  mkdir(s.path("src").c_str(), 0700);
  s.write("src/m.c", "a\n");
  fx::make_old(s.path("src/m.c"));
  std::string abs = s.path("src/m.c");
  fx::function f = {1,           "f", abs.c_str(),
                    1,           3,   {{0, {{2, tree, 0}}}, {2, {{1, 0, 1}}}},
                    {{2, {{1}}}}};
  s.write("m.rvno", fx::notes({f}).bytes(false));
  s.write("m.rvda", fx::data({f}).bytes(false));

  fx::result r = fx::run(s, {"-p", "-s", s.dir(), "m.c"});
  EXPECT_EQ(r.out, "File 'src/m.c'\nLines executed:100.00% of 1\n"
                   "Creating 'src#m.c.ravo'\n\n");
  r = fx::run(s, {"-s", s.dir(), "m.c"});
  EXPECT_NE(r.out.find("Creating 'm.c.ravo'"), std::string::npos);
  r = fx::run(s, {"-r", "m.c"});
  EXPECT_EQ(r.out, "");
}

TEST(Listings, short_and_long_sources_and_newer_source) {
  fx::scratch s;
  s.write("a.c", "only line\n");
  // The source is written after the notes file and is newer.
  fx::function f = {1,           "f", "a.c",
                    1,           3,   {{0, {{2, tree, 0}}}, {2, {{1, 0, 1}}}},
                    {{2, {{3}}}}};
  s.write("a.rvno", fx::notes({f}).bytes(false));
  s.write("a.rvda", fx::data({f}).bytes(false));
  struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimes(s.path("a.rvno").c_str(), old);
  fx::result r = fx::run(s, {"a.c"});
  EXPECT_EQ(r.err, "a.c:source file is newer than notes file 'a.rvno'\n"
                   "(the message is only displayed one per source file)\n");
  EXPECT_EQ(s.read("a.c.ravo"), "        -:    0:Source:a.c\n"
                                "        -:    0:Graph:a.rvno\n"
                                "        -:    0:Data:a.rvda\n"
                                "        -:    0:Runs:1\n"
                                "        -:    0:Programs:1\n"
                                "        -:    0:Source is newer than graph\n"
                                "        -:    1:only line\n"
                                "        -:    2:/*EOF*/\n"
                                "        1:    3:/*EOF*/\n");
}

// A function whose one block has line 1 of x.c and line 1 of y.c, so that
// the run writes two listings, x.c.ravo first.
void write_two_sources(const fx::scratch &s, const std::string &x_text) {
  s.write("x.c", x_text);
  s.write("y.c", "y\n");
  fx::make_old(s.path("x.c"));
  fx::make_old(s.path("y.c"));
  fx::function f = {1,
                    "f",
                    "x.c",
                    1,
                    3,
                    {{0, {{2, tree, 1}}}, {2, {{1, 0, 1}}}},
                    {{2, {{1}, {0, "y.c"}, {1}}}}};
  s.write("x.rvno", fx::notes({f}).bytes(false));
  s.write("x.rvda", fx::data({f}).bytes(false));
}

struct full_disk_case {
  const char *name;
  size_t source_lines; // few: the failure shows only when the listing is
                       // closed; many: already while it is written
  bool size_limit;     // a file-size limit of 1 or 2 KiB (the shell's unit)
                       // leaves a partial listing; else the listing's name
                       // is a link to /dev/full
};

void PrintTo(const full_disk_case &c, std::ostream *os) { *os << c.name; }

class full_disk_test : public ::testing::TestWithParam<full_disk_case> {};

// A listing that cannot be written is reported once and removed, the run
// goes on with the next source and ends with status 1.
TEST_P(full_disk_test, listing_write_error_removes_it_and_fails) {
  const full_disk_case &c = GetParam();
  fx::scratch s;
  std::string text;
  for (size_t i = 0; i < c.source_lines; i++)
    text += "line\n";
  write_two_sources(s, text);
  if (!c.size_limit)
    ASSERT_EQ(symlink("/dev/full", s.path("x.c.ravo").c_str()), 0);
  fx::result r =
      fx::run_in_shell(s, c.size_limit ? "ulimit -f 2; " : "", "", {"x.c"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, "Error writing output file 'x.c.ravo'\n");
  EXPECT_EQ(r.out, "File 'x.c'\nLines executed:100.00% of 1\n"
                   "Creating 'x.c.ravo'\n\n"
                   "File 'y.c'\nLines executed:100.00% of 1\n"
                   "Creating 'y.c.ravo'\n\n");
  struct stat st;
  EXPECT_NE(lstat(s.path("x.c.ravo").c_str(), &st), 0) << "left behind";
  EXPECT_EQ(s.read("y.c.ravo"),
            listing_header("y.c", "x") + "        1:    1:y\n");
}

// 150 source lines make a listing of about 3 KiB: more than the limit,
// less than one buffer of the stream.
const full_disk_case full_disk_cases[] = {
    {"full_device_at_close", 1, false},
    {"full_device_while_writing", 5000, false},
    {"size_limit_at_close", 150, true},
    {"size_limit_while_writing", 5000, true},
};
INSTANTIATE_TEST_SUITE_P(listings, full_disk_test,
                         ::testing::ValuesIn(full_disk_cases), fx::case_name);

// A listing that cannot be created (its name is a directory) is reported,
// the next source is still listed, and the run ends with status 1.
TEST(listings, listing_that_cannot_be_created_fails_the_run) {
  fx::scratch s;
  write_two_sources(s, "x\n");
  mkdir(s.path("x.c.ravo").c_str(), 0700);
  fx::result r = fx::run(s, {"x.c"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, "Could not open output file 'x.c.ravo'\n");
  EXPECT_EQ(r.out, "File 'x.c'\nLines executed:100.00% of 1\n\n"
                   "File 'y.c'\nLines executed:100.00% of 1\n"
                   "Creating 'y.c.ravo'\n\n");
  EXPECT_TRUE(fx::exists(s.path("y.c.ravo")));
}

// A source that is a FIFO or a directory cannot be read as source text: the
// listing is written without it, after "Cannot open source file", and a
// FIFO without a writer does not hold the run.
TEST(listings, fifo_or_directory_source_is_an_unreadable_source) {
  struct {
    const char *name;
    int (*make)(const char *path);
  } cases[] = {
      {"fifo", [](const char *p) { return mkfifo(p, 0600); }},
      {"directory", [](const char *p) { return mkdir(p, 0700); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fx::scratch s;
    write_two_sources(s, "");
    remove(s.path("x.c").c_str());
    ASSERT_EQ(c.make(s.path("x.c").c_str()), 0);
    fx::make_old(s.path("x.c"));
    fx::result r = fx::run(s, {"x.c"}, 10);
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(r.err, "Cannot open source file x.c\n");
    EXPECT_EQ(s.read("x.c.ravo"), "        -:    0:Source:x.c\n"
                                  "        -:    0:Graph:x.rvno\n"
                                  "        -:    0:Data:x.rvda\n"
                                  "        -:    0:Runs:1\n"
                                  "        -:    0:Programs:1\n"
                                  "        1:    1:/*EOF*/\n");
  }
}

// Help and version text that cannot be written (standard output on a full
// disk) end the run with status 1 and a report, not with 0.
TEST(command_line, help_and_version_on_a_full_disk_fail) {
  for (const char *option : {"--help", "-v"}) {
    SCOPED_TRACE(option);
    fx::scratch s;
    fx::result r = fx::run_in_shell(s, "", ">/dev/full", {option});
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.err, "powerpc64-kemo-linux-ravo-4.8: error writing to standard "
                     "output: " +
                         std::string(strerror(ENOSPC)) + "\n");
  }
}

// A closed standard output or error whose descriptor cannot be held on
// /dev/null (no descriptor left to open) ends the run before any file is
// opened, so that no listing can take the place of the stream.  Standard
// input is closed too: the loader needs that descriptor.
TEST(command_line, closed_output_that_cannot_be_held_ends_the_run) {
  if (zor_test::built_with_address_sanitizer)
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own "
                    "before the program starts";
  fx::function f = {
      1, "f", "x.c", 1, 3, {{0, {{2, tree, 0}}}, {2, {{1, 0, 1}}}}, {{2, {}}}};
  struct {
    const char *stream;
    const char *setup;
    std::string err; // what standard error receives
  } cases[] = {
      {"output", "exec <&- >&-; ulimit -n 1; ",
       "powerpc64-kemo-linux-ravo-4.8: cannot hold a closed standard stream "
       "open on /dev/null: " +
           std::string(strerror(EMFILE)) + "\n"},
      {"error", "exec <&- 2>&-; ulimit -n 1; ", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stream);
    fx::scratch s;
    s.write("x.c", "text\n");
    fx::make_old(s.path("x.c"));
    s.write("x.rvno", fx::notes({f}).bytes(false));
    s.write("x.rvda", fx::data({f}).bytes(false));
    fx::result r = fx::run_in_shell(s, c.setup, "", {"x.c"});
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fx::exists(s.path("x.c.ravo")));
  }
}

// The reporter never reads standard input: closed, it costs nothing.  It
// is held on /dev/null when it can be; otherwise it is left closed and the
// run goes on (a file that takes descriptor 0 is read through its own
// stream).  A closed standard output still ends the run when it cannot be
// held.
TEST(command_line, closed_input_is_harmless) {
  fx::scratch s;
  write_program(s);
  fx::result help = fx::run(s, {"--help"});
  ASSERT_EQ(help.code(), 0);
  fx::result report = fx::run(s, {"a.c"});
  ASSERT_EQ(report.code(), 0);
  const std::string listing = s.read("a.c.ravo");
  ASSERT_EQ(remove(s.path("a.c.ravo").c_str()), 0);

  fx::result r = fx::run_in_shell(s, "", "<&-", {"--help"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.out, help.out);
  EXPECT_EQ(r.err, "");
  r = fx::run_in_shell(s, "", "<&-", {"a.c"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.out, report.out);
  EXPECT_EQ(r.err, report.err);
  EXPECT_EQ(s.read("a.c.ravo"), listing);
  ASSERT_EQ(remove(s.path("a.c.ravo").c_str()), 0);

  // No descriptor left: not even the notes file can be opened then, and
  // the run ends as one without notes does.
  fx::scratch empty;
  fx::result without_notes = fx::run(empty, {"a.c"});
  ASSERT_EQ(without_notes.code(), 0);
  r = fx::run_without_descriptors(s, {"--help"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, help.out);
  EXPECT_EQ(r.err, "");
  r = fx::run_without_descriptors(s, {"a.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, without_notes.out);
  EXPECT_EQ(r.err, without_notes.err);
  EXPECT_FALSE(fx::exists(s.path("a.c.ravo")));

  for (const char *args : {"--help", "a.c"}) {
    SCOPED_TRACE(args);
    r = fx::run_without_descriptors(s, {args}, true);
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "powerpc64-kemo-linux-ravo-4.8: cannot hold a closed "
                     "standard stream open on /dev/null: " +
                         std::string(strerror(EMFILE)) + "\n");
  }
}

// Where /dev/null cannot be opened (here a socket is mounted over it in a
// mount namespace of the run's own), a closed standard input stays closed,
// the notes file, the data file, the source and the listing each take
// descriptor 0 in turn, and the run gives what it gives with standard input
// open.  A closed standard output cannot be held there either and ends the
// run.  Skipped where the test may not make a mount namespace.
TEST(command_line, closed_input_left_closed_takes_files_on_descriptor_0) {
  const std::string unshare = zor_test::find_in_path("unshare");
  if (unshare.empty())
    GTEST_SKIP() << "no unshare";
  fx::scratch s;
  write_program(s);
  fx::result expected = fx::run(s, {"a.c"});
  ASSERT_EQ(expected.code(), 0);
  const std::string listing = s.read("a.c.ravo");
  ASSERT_EQ(remove(s.path("a.c.ravo").c_str()), 0);

  const std::string socket_path = s.path("null-socket");
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address),
            0);
  close(sock);
  // Runs the program on a.c with REDIRECTION, after the mount; with
  // REDIRECTION "none", only the mount.
  auto run_unshared = [&](const std::string &redirection) {
    zor_test::run_options o;
    o.argv = {unshare,
              "--mount",
              "--propagation",
              "private",
              "sh",
              "-c",
              "mount --bind \"$0\" /dev/null || exit 1; " +
                  (redirection == "none" ? "exit 0"
                                         : "exec \"$@\" a.c " + redirection),
              socket_path,
              fx::program()};
    o.cwd = s.dir();
    return zor_test::run(unshare, o);
  };
  fx::result r = run_unshared("none");
  if (r.code() != 0)
    GTEST_SKIP() << "no mount namespace: " << r.err;
  r = run_unshared("<&-");
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.err, expected.err);
  EXPECT_EQ(s.read("a.c.ravo"), listing);
  ASSERT_EQ(remove(s.path("a.c.ravo").c_str()), 0);

  r = run_unshared(">&-");
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, "powerpc64-kemo-linux-ravo-4.8: cannot hold a closed "
                   "standard stream open on /dev/null: " +
                       std::string(strerror(ENXIO)) + "\n");
  EXPECT_FALSE(fx::exists(s.path("a.c.ravo")));
}

// Summaries that cannot be written end the run with status 1 and a report;
// the listings are still written whole.  With standard output closed, no
// listing may take its place: the summaries of many sources (some 25 KiB,
// several buffers) would otherwise be flushed into whichever listing is
// open at that moment.
TEST(command_line, summaries_on_an_unwritable_output_fail) {
  struct {
    const char *name;
    const char *redirection;
    int error;
  } cases[] = {
      {"full", ">/dev/full", ENOSPC},
      {"closed", ">&-", EBADF},
  };
  const int sources = 400;
  fx::function f = {1,        "f", "s000.c",
                    1,        3,   {{0, {{2, tree, 0}}}, {2, {{1, 0, 1}}}},
                    {{2, {}}}};
  std::vector<std::string> names;
  for (int i = 0; i < sources; i++) {
    char name[16];
    snprintf(name, sizeof name, "s%03d.c", i);
    names.push_back(name);
  }
  for (const std::string &name : names) {
    if (name != names[0])
      f.lines[0].items.push_back({0, name.c_str()});
    f.lines[0].items.push_back({1});
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fx::scratch s;
    for (const std::string &name : names) {
      s.write(name, "text\n");
      fx::make_old(s.path(name));
    }
    s.write("s000.rvno", fx::notes({f}).bytes(false));
    s.write("s000.rvda", fx::data({f}).bytes(false));
    fx::result r = fx::run_in_shell(s, "", c.redirection, {"s000.c"});
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.err, "powerpc64-kemo-linux-ravo-4.8: error writing to standard "
                     "output: " +
                         std::string(strerror(c.error)) + "\n");
    for (const std::string &name : names)
      ASSERT_EQ(s.read(name + ".ravo"),
                listing_header(name, "s000") + "        1:    1:text\n")
          << name;
  }
}

// Sessions in one process share nothing: a run with several operands, a
// missing data file, a failed listing and -l names leaves no trace in the
// single-operand run after it, which gives what a fresh program gives.
TEST(InProcess, each_run_starts_a_fresh_session) {
  fx::scratch fresh;
  write_program(fresh);
  fx::result expected = fx::run(fresh, {"-b", "-l", "a.c"});
  ASSERT_EQ(expected.code(), 0);

  fx::scratch first;
  write_program(first, false, false);
  first.write("b.c", "int b;\n");
  first.make_dir("a.c.ravo"); // the listing cannot be created
  fx::result r =
      fx::run_in_process(first, {"-a", "-f", "-s", "/nowhere", "a.c", "b.c"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_NE(r.err.find("a.rvda:cannot open data file"), std::string::npos);
  EXPECT_NE(r.err.find("Could not open output file 'a.c.ravo'"),
            std::string::npos);

  fx::scratch second;
  write_program(second);
  r = fx::run_in_process(second, {"-b", "-l", "a.c"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.err, expected.err);
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(second.read("a.c.ravo"), fresh.read("a.c.ravo"));
}

// Options that are not given keep their defaults in the next session, and
// getopt starts a new scan.
TEST(InProcess, options_do_not_carry_over) {
  fx::scratch s;
  write_program(s);
  fx::result r = fx::run_in_process(s, {"-n", "-b", "-c", "-u", "a.c"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_FALSE(fx::exists(s.path("a.c.ravo")));
  r = fx::run_in_process(s, {"a.c"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.out,
            "File 'a.c'\nLines executed:71.43% of 7\nCreating 'a.c.ravo'\n\n");
  EXPECT_EQ(s.read("a.c.ravo").find("branch"), std::string::npos);
}

} // namespace
