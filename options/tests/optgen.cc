// The option-table generator refuses definitions that break an invariant
// of the table, naming the line, and writes the table for sound ones.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

struct generated {
  zor_test::run_result run;
  std::string header, source;
};

// Runs the generator on the definitions in a scratch directory and collects its exit state and
// both outputs. If the directory can't be made, the texts stay empty and no program is run.
generated generate(const std::string &definitions) {
  zor_test::scratch_dir dir("zor-optgen");
  generated g;
  if (!dir.ok())
    return g;
  std::string def = dir.write("options.def", definitions);
  g.run = zor_test::run_program(zor_test::binary_dir() + "/options/zor_optgen",
                                {def, dir.dir()});
  g.header = dir.read("options.h");
  g.source = dir.read("options.cc");
  return g;
}

// Shared preamble with one language and one enumeration of two values. Test rows are appended
// after it, and those that need an enumeration refer to number 0.
const std::string base = "lang \"C\"\n"
                         "enum 0 size=4\n"
                         "value 0 \"a\" 0\n"
                         "value 0 \"b\" 1\n";

// Each case must end with exit code 1, its own message and the name of the definitions file; the
// line number in the message is not compared.
TEST(Generator, RefusesBrokenDefinitions) {
  const struct {
    const char *rows;
    const char *message;
  } cases[] = {
      {"row \"-b\" -\nrow \"-a\" -\n", "rows out of order: -b before -a"},
      {"row \"-a\" -\nrow \"-a\" -\n", "row -a defined twice"},
      {"row \"-a\" -\nexpect rows 3\n", "count rows is 2, expected 3"},
      {"row \"-a\" - alias=\"-z\"\n", "alias target -z is no row"},
      {"row \"-a\" - alias=\"-b\"\nrow \"-b\" - alias=\"-c\"\nrow \"-c\" -\n",
       "alias target -b is itself an alias"},
      {"row \"-a\" - missingok\n",
       "missingok on a row without a joined argument"},
      {"row \"-fa\" - neg=\"-fb\"\nrow \"-fb\" -\n",
       "-fa points into a negation group it is not part of"},
      {"row \"-a\" - var=boolean:x_f\nrow \"-b\" J var=string:x_f\n",
       "field x_f is int"},
      {"row \"-a\" - var=equal:x_f\n", "equal and bit kinds need val="},
      {"row \"-a\" - frobnicate\n", "unknown row attribute 'frobnicate'"},
      {"row \"-a - \n", "unterminated text"},
      {"row \"-a\" J var=enum:x_e enum=3\n",
       "enumerated row without a valid descriptor"},
      {"row \"-a\" -\ninit x_nope 1\n",
       "initial value for unknown field x_nope"},
      {"row \"-a\" - var=boolean:x_a\nrow \"-b\" - var=boolean:x_b\n"
       "imply common \"-a\" \"-c\" v\n",
       "-c is no row"},
  };
  for (const auto &c : cases) {
    std::string definitions = base;
    definitions += c.rows;
    // This row gives enumeration 0 a user and sorts after the rows of the cases, so it adds no
    // order error. It counts as a row too: the case that expects 3 has -a and -ze, hence "count
    // rows is 2".
    definitions += "row \"-ze\" J var=enum:x_en enum=0\n";
    generated g = generate(definitions);
    EXPECT_EQ(g.run.code(), 1) << c.rows;
    EXPECT_NE(g.run.err.find(c.message), std::string::npos)
        << c.rows << "\ngot: " << g.run.err;
    EXPECT_NE(g.run.err.find("options.def:"), std::string::npos) << g.run.err;
  }
}

// Rows are numbered from 0 in order, -e to -fab=x being 0 to 5. Three of them, -fa, -fab and
// -fab=, chain back to -f, and -fab=x chains to the longer -fab=, which makes the expected 4 back
// chains.
TEST(Generator, WritesBackChainsAndNegationLinks) {
  generated g = generate(base + "row \"-e\" J var=enum:x_en enum=0\n"
                                "row \"-f\" J\n"
                                "row \"-fa\" -\n"
                                "row \"-fab\" -\n"
                                "row \"-fab=\" J\n"
                                "row \"-fab=x\" - rejneg\n"
                                "expect back_chains 4\n");
  // Stops the test on failure, as the searches below need the generated text. In the -fa row, 6 is
  // the row count and means no alias, 1 is the index of -f, 2 is the length without the dash, and
  // the last 2 is the row itself.
  ASSERT_EQ(g.run.code(), 0) << g.run.err;
  // text, ..., alias_target, back_chain, text_len, neg_index
  EXPECT_NE(
      g.source.find(
          "{\"-fa\", nullptr, nullptr, nullptr, nullptr, nullptr, 6, 1, 2, 2,"),
      std::string::npos)
      << g.source;
  // Here the chain goes to row 4, -fab=, and the length of "fab=x" is 5. The rejneg attribute
  // turns the negation link into -1 where -fa points to itself.
  EXPECT_NE(g.source.find("{\"-fab=x\", nullptr, nullptr, nullptr, nullptr, "
                          "nullptr, 6, 4, 5, -1,"),
            std::string::npos);
  EXPECT_NE(g.header.find("OPT_fab_x = 5,"), std::string::npos);
}

} // namespace
