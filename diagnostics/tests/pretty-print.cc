// The pretty printer on its own: format directives, prefixes, wrapping, the
// output area and the text helpers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "diagnostics/diagnostic.h"
#include "diagnostics/pretty-print.h"
#include "support/assert.h"
#include "tests/support/names.h"

namespace {

// A printer freed when the test leaves the scope, whatever the outcome.
struct scoped_printer {
  printer pp;
  // The tests pass the prefix as a strdup copy and do not free it themselves, so ownership goes to
  // the printer. A null prefix means none, and a cut-off of 0 means no wrapping.
  scoped_printer(char *prefix, int line_cutoff) {
    printer_init(&pp, prefix, line_cutoff);
  }
  ~scoped_printer() { printer_destroy(&pp); }
  // A copy would run printer_destroy a second time on the same underlying resources.
  scoped_printer(const scoped_printer &) = delete;
  scoped_printer &operator=(const scoped_printer &) = delete;
};

// Formats with a fresh printer (no prefix, no wrapping) and returns the
// output area.
std::string fmt(const char *format, ...) {
  scoped_printer owner(nullptr, 0);
  printer &pp = owner.pp;
  va_list ap;
  va_start(ap, format);
  // The error number is fixed to ENOENT, so that the text of %m is predictable whatever errno
  // holds.
  printer_request request{format, &ap, ENOENT, nullptr, nullptr};
  // Formatting and output are two steps: the first works through the directives and their
  // arguments, the second puts the result into the output area. The va_list must stay open until
  // both are done.
  pp_base_format(&pp, &request);
  pp_base_output_formatted_text(&pp);
  va_end(ap);
  // The returned string is built before owner is destroyed, so the caller gets a copy that
  // outlives the printer's buffer.
  return printer_text_so_far(&pp);
}

struct format_case {
  const char *name;
  std::string got;
  std::string want;
};

TEST(PrettyPrint, Directives) {
  // Every fmt call in the table runs while the array is initialised; the loop below merely
  // compares. A star precision takes an int argument ahead of the text: "%.*s" with 2 and "xyz"
  // gives "xy". In the positional form the star names its own slot, so "%2$.*1$s" reads the
  // precision from argument 1 and the text from argument 2.
  const format_case cases[] = {
      {"qs", fmt("%qs", "abc"), "'abc'"},
      {"quote directives", fmt("%<-%s%>", "Wall"), "'-Wall'"},
      {"apostrophe closes", fmt("%<x%'"), "'x'"},
      {"percent", fmt("100%%"), "100%"},
      {"errno text, no argument", fmt("%m %s", "next"),
       std::string(std::strerror(ENOENT)) + " next"},
      {"positional", fmt("%2$s %1$s", "a", "b"), "b a"},
      {"positional repeats nothing", fmt("%1$d-%2$s", 7, "x"), "7-x"},
      {"precision", fmt("%.3s", "abcdef"), "abc"},
      {"star precision", fmt("%.*s", 2, "xyz"), "xy"},
      {"positional star precision", fmt("%2$.*1$s", 2, "xyz"), "xy"},
      {"precision past a short text", fmt("%.10s|", "ab"), "ab|"},
      {"star precision past a short text", fmt("%.*s|", 99, "ab"), "ab|"},
      {"negative precision means none", fmt("%.*s|", -1, "abc"), "abc|"},
      {"quoted precision", fmt("%q.2s", "abc"), "'ab'"},
      {"long unsigned", fmt("%lu", 4294967296ul), "4294967296"},
      {"wide hex", fmt("%wx", 31l), "0x1f"},
      {"long long hex", fmt("%llx", 255ull), "ff"},
      {"long s ignores l", fmt("%ls", "plain"), "plain"},
      {"char", fmt("%c", 65), "A"},
      {"int", fmt("%d %i", -5, 6), "-5 6"},
      {"long long int", fmt("%lld", -9000000000ll), "-9000000000"},
      {"wide int", fmt("%wd", -7l), "-7"},
      {"octal", fmt("%o %lo", 8u, 9ul), "10 11"},
      {"unsigned", fmt("%u", 4000000000u), "4000000000"},
      {"quoted number", fmt("%qd", 3), "'3'"},
      {"plus and hash flags", fmt("%+d %#x", 1, 255u), "1 ff"},
      {"null text writes nothing", fmt("[%s]", static_cast<char *>(nullptr)),
       "[]"},
      {"directive ends the format", fmt("a%s", "b"), "ab"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_EQ(fmt("%p", reinterpret_cast<void *>(0x10)), "0x10");
}

// Thirty is the largest number of arguments a format may use, so this is the upper bound that must
// still work. The malformed cases below go one step beyond it.
TEST(PrettyPrint, ThirtyArgumentsEndingTheFormat) {
  std::string format;
  for (int i = 0; i < 30; i++)
    format += "%d";
  // Twenty-nine literal chunks between them are empty; the 30th directive
  // ends the format.
  std::string got = fmt(format.c_str(), 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2,
                        3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9);
  EXPECT_EQ(got, "012345678901234567890123456789");
}

// Malformed formats are internal errors naming the formatter.
struct malformed_case {
  // Becomes part of the gtest test name, which allows letters, digits and underscores but no
  // spaces, unlike the names in format_case.
  const char *name;
  const char *format;
};

class PrettyPrintMalformed : public testing::TestWithParam<malformed_case> {};

TEST_P(PrettyPrintMalformed, IsAnInternalError) {
  const malformed_case &c = GetParam();
  // Reported as in every program that carries the diagnostics.
  assert_set_reporter(diag_abort_at);
  // EXPECT_EXIT runs the call in a child process, so the exit with status 4 does not end the test
  // program. The pattern leaves the line number open, so edits to the formatter do not break the
  // test.
  EXPECT_EXIT(fmt(c.format, 1, 2, 3), testing::ExitedWithCode(4),
              "internal compiler error: in pp_base_format, at "
              "pretty-print.cc:[0-9]+\n");
}

std::string thirty_then_text() {
  std::string format;
  for (int i = 0; i < 30; i++)
    format += "%d";
  return format + "x";
}
// Kept in a named object because the table below stores its c_str() pointer, which would dangle if
// it came from a temporary. It must be defined before the table, as objects in one source file are
// initialised in order of definition.
const std::string thirty_then_text_format = thirty_then_text();

// Several rules meet here. Positional and sequential arguments cannot be mixed, and a slot can be
// used once. Slots must have no gap: "%2$s %3$s" leaves argument 1 without a type, so a va_list
// could not be stepped past it. A positional star must name the slot just before its text, so
// "%3$.*1$s" fails where "%2$.*1$s" is accepted.
const malformed_case malformed_cases[] = {
    {"trailing_percent", "abc%"},
    {"positional_then_sequential", "%1$s%s"},
    {"sequential_then_positional", "%s%1$s"},
    {"positional_without_dollar", "%1s"},
    {"positional_zero", "%0$s"},
    {"positional_beyond_thirty", "%31$s"},
    {"same_slot_twice", "%1$s%1$s"},
    {"gap_in_positional_arguments", "%2$s %3$s"},
    {"precision_without_s", "%.3d"},
    {"star_precision_without_s", "%.*d"},
    {"bad_precision_form", "%.x"},
    {"positional_star_not_just_before", "%3$.*1$s"},
    {"positional_star_on_first_argument", "%1$.*0$s"},
    {"repeated_q", "%qqs"},
    {"three_l", "%llld"},
    {"l_and_w", "%lwd"},
    {"w_and_l", "%wld"},
    {"repeated_plus", "%++d"},
    {"repeated_hash", "%##x"},
    {"unknown_conversion_without_decoder", "%y"},
    {"flags_without_conversion", "%q"},
    {"thirty_directives_then_text", thirty_then_text_format.c_str()},
};
INSTANTIATE_TEST_SUITE_P(Formats, PrettyPrintMalformed,
                         testing::ValuesIn(malformed_cases),
                         zor_test::case_name);

// A decoder sees the directive from its conversion character on, with the
// flags decoded.
bool test_decoder(printer *pp, printer_request *request, const char *spec,
                  int precision, bool wide, bool plus, bool hash) {
  // Returning false tells the formatter that the directive was not handled here.
  if (*spec != 'D')
    return false;
  char text[64];
  // The decoder takes its argument from the request's shared va_list, so it must read exactly what
  // its directive stands for, or later directives would get the wrong values.
  std::snprintf(text, sizeof text, "<%d %d%d%d %d>", precision, wide, plus,
                hash, va_arg(*request->args, int));
  printer_put_text(pp, text);
  return true;
}

TEST(PrettyPrint, DecoderHandlesUnknownDirectives) {
  scoped_printer owner(nullptr, 0);
  printer &pp = owner.pp;
  pp.format_decoder = test_decoder;
  // The precision passed to the decoder counts the l flags, so %llD arrives as 2, while w sets the
  // separate wide flag. The q flag is not passed on: the formatter itself puts the quotes around
  // whatever the decoder writes.
  printer_printf(&pp, "a %llD b %+#D c %qwD", 1, 2, 3);
  EXPECT_STREQ(printer_text_so_far(&pp),
               "a <2 000 1> b <0 011 2> c '<0 100 3>'");
}

TEST(PrettyPrint, WrapsBeforeAWordThatDoesNotFit) {
  scoped_printer owner(strdup("p: "), 20);
  printer &pp = owner.pp;
  // The prefix and three words with their spaces take 3 + 15 = 18 columns. The last word would
  // reach column 22, past the cut-off of 20, so it moves to a new line, indented by the prefix
  // width of 3. The space before the break stays.
  printer_printf(&pp, "%s", "aaaa bbbb cccc dddd");
  EXPECT_STREQ(printer_text_so_far(&pp), "p: aaaa bbbb cccc \n   dddd");
}

TEST(PrettyPrint, WrapsTabsAndKeepsNewlines) {
  scoped_printer owner(nullptr, 10);
  printer &pp = owner.pp;
  // With a cut-off set, the tab comes out as a single space, while a space before a newline is
  // kept and the newlines pass through unchanged.
  printer_put_text(&pp, "ab\tcd \nef\ngh");
  EXPECT_STREQ(printer_text_so_far(&pp), "ab cd \nef\ngh");
}

TEST(PrettyPrint, PrefixOnEveryLine) {
  scoped_printer owner(strdup("> "), 12);
  printer &pp = owner.pp;
  pp.prefix_rule = PRINTER_PREFIX_EVERY_LINE;
  // Assigning prefix_rule directly does not recompute the limit, which depends on the rule, so it
  // has to be refreshed by hand.
  printer_update_max_length(&pp);
  // The cut-off minus the prefix is below 32: the real limit is 44.
  EXPECT_EQ(pp.max_length, 44);
  printer_set_line_cutoff(&pp, 40);
  // 40 minus the 2 columns of the prefix leaves 38, which is not below 32, so the cut-off is used
  // as it is.
  EXPECT_EQ(pp.max_length, 40);
  // After the prefix and three words the line holds 2 + 33 = 35 columns. Ten more would make 45,
  // over the limit of 40, and the new line starts with the prefix instead of an indent.
  printer_put_text(&pp, "aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd");
  EXPECT_STREQ(printer_text_so_far(&pp),
               "> aaaaaaaaaa bbbbbbbbbb cccccccccc \n> dddddddddd");
}

TEST(PrettyPrint, PrefixNever) {
  scoped_printer owner(strdup("p: "), 0);
  printer &pp = owner.pp;
  // The rule must be set before the first text, because that is when the prefix would be written.
  pp.prefix_rule = PRINTER_PREFIX_NEVER;
  printer_put_text(&pp, "text");
  EXPECT_STREQ(printer_text_so_far(&pp), "text");
}

TEST(PrettyPrint, SpaceAtAFullLineIsDropped) {
  scoped_printer owner(nullptr, 3);
  printer &pp = owner.pp;
  for (char c : std::string("abc"))
    printer_put_char(&pp, c);
  // The three letters have used up the line, so this space gives way to the line break and does
  // not show up at the start of the next line.
  printer_put_char(&pp, ' ');
  printer_put_char(&pp, 'x');
  EXPECT_STREQ(printer_text_so_far(&pp), "abc\nx");
}

TEST(PrettyPrint, IndentWritesTheContinuationIndent) {
  scoped_printer owner(strdup("p: "), 0);
  printer &pp = owner.pp;
  printer_indent(&pp); // nothing emitted yet: no indent
  EXPECT_STREQ(printer_text_so_far(&pp), "");
  printer_emit_prefix(&pp); // the first prefix sets the indent to 3
  printer_put_text(&pp, "a");
  printer_newline(&pp);
  printer_indent(&pp);
  printer_put_text(&pp, "b");
  EXPECT_STREQ(printer_text_so_far(&pp), "p: a\n   b");
  // The indent counts towards the line length: 3 spaces and one letter.
  EXPECT_EQ(pp.buffer->line_length, 4);
  EXPECT_EQ(pp.indent, 3); // reading the indent does not change it

  pp.indent = 5;
  printer_clear_area(&pp);
  printer_indent(&pp);
  EXPECT_STREQ(printer_text_so_far(&pp), "     ");
  printer_free_prefix(&pp);
  printer_set_prefix(&pp, strdup("q: ")); // a new prefix resets it
  printer_clear_area(&pp);
  printer_indent(&pp);
  // The new prefix is also 3 columns wide, but the indent is set when a prefix is emitted, not
  // when it is installed, so nothing is written yet.
  EXPECT_STREQ(printer_text_so_far(&pp), "");
}

TEST(PrettyPrint, SpaceIfNeededWritesOnePendingSpace) {
  scoped_printer owner(nullptr, 0);
  printer &pp = owner.pp;
  EXPECT_EQ(pp.need_space, 0u);
  printer_put_text(&pp, "a");
  printer_space_if_needed(&pp); // no mark: nothing
  printer_put_text(&pp, "b");
  // The mark is a plain field that the caller sets; the next printer_space_if_needed turns it into
  // one space and clears it.
  pp.need_space = 1;
  printer_space_if_needed(&pp);
  EXPECT_EQ(pp.need_space, 0u);
  printer_space_if_needed(&pp); // the mark was used up
  printer_put_text(&pp, "c");
  EXPECT_STREQ(printer_text_so_far(&pp), "ab c");
  EXPECT_EQ(pp.buffer->line_length, 4);
}

TEST(PrettyPrint, VerbatimIgnoresPrefixAndCutOff) {
  scoped_printer owner(strdup("p: "), 5);
  printer &pp = owner.pp;
  // At a cut-off of 5 ordinary text would wrap between the two words and start with the prefix.
  // Both settings are suspended for the call and must be back in place afterwards, as checked
  // below.
  printer_verbatim(&pp, "%s %s", "longer", "words");
  EXPECT_STREQ(printer_text_so_far(&pp), "longer words");
  EXPECT_EQ(pp.line_cutoff, 5);
  EXPECT_EQ(pp.prefix_rule, PRINTER_PREFIX_ONCE);
}

TEST(PrettyPrint, FlushWritesTheAreaToTheStream) {
  char *text = nullptr;
  std::size_t size = 0;
  // The stream allocates its own buffer; text and size are brought up to date by a flush or close,
  // and the buffer is then the caller's to free.
  std::FILE *stream = open_memstream(&text, &size);
  scoped_printer owner(strdup("p: "), 0);
  printer &pp = owner.pp;
  pp.buffer->stream = stream;
  printer_printf(&pp, "first %d", 1);
  printer_newline(&pp);
  printer_flush(&pp);
  // A flush also resets the prefix state, which is why "second" gets a prefix of its own under the
  // once rule.
  EXPECT_FALSE(pp.prefix_emitted);
  EXPECT_EQ(printer_last_char(&pp), nullptr);
  printer_put_text(&pp, "second");
  EXPECT_EQ(*printer_last_char(&pp), 'd');
  // Without a cut-off the limit is 0, so the result is minus the line length: 3 for the prefix and
  // 6 for "second".
  EXPECT_EQ(printer_columns_left(&pp), -9); // no cut-off
  printer_flush(&pp);
  std::fclose(stream);
  EXPECT_STREQ(text, "p: first 1\np: second");
  std::free(text);
}

TEST(PrettyPrint, DotLabelEscapes) {
  char *text = nullptr;
  std::size_t size = 0;
  std::FILE *stream = open_memstream(&text, &size);
  scoped_printer owner(nullptr, 0);
  printer &pp = owner.pp;
  pp.buffer->stream = stream;
  printer_put_text(&pp, "a b\"<>{}|x\n");
  // The call writes the escaped area to the stream and empties it, so the second label holds just
  // the bar. The flag decides whether a bar is escaped, as record labels need. A newline becomes
  // \l, the DOT break that left-justifies a line, followed by a backslash and a real newline.
  printer_write_dot_label(&pp, false);
  printer_put_text(&pp, "|");
  printer_write_dot_label(&pp, true);
  std::fclose(stream);
  EXPECT_STREQ(text, "a\\ b\\\"\\<\\>\\{\\}|x\\l\\\n\\|");
  std::free(text);
}

TEST(PrettyPrint, NestedMessagesKeepTheirOwnChunks) {
  scoped_printer owner(nullptr, 0);
  printer &pp = owner.pp;
  // Neither format has a directive, so no argument is read and a null list will do.
  va_list *none = nullptr;
  printer_request outer{"outer", none, 0, nullptr, nullptr};
  printer_request inner{"inner", none, 0, nullptr, nullptr};
  pp_base_format(&pp, &outer);
  pp_base_format(&pp, &inner);
  // Formatted messages stack up: output takes the latest one first, so a message raised while
  // another is being formatted leaves the outer one intact.
  pp_base_output_formatted_text(&pp);
  printer_newline(&pp);
  pp_base_output_formatted_text(&pp);
  EXPECT_STREQ(printer_text_so_far(&pp), "inner\nouter");
}

// A valid sequence returns its length in bytes and stores the code point: C3 A9 gives (3 << 6) +
// 0x29 = 0xE9. An invalid one returns 0 and stores 0xFFFFFFFF.
TEST(PrettyPrint, DecodeUtf8) {
  struct {
    const char *bytes;
    std::size_t length;
    int want_length;
    std::uint32_t want_code;
  } cases[] = {
      {"A", 1, 1, 'A'},
      {"\xC3\xA9", 2, 2, 0xE9},
      {"\xE2\x82\xAC", 3, 3, 0x20AC},
      {"\xF0\x9F\x98\x80", 4, 4, 0x1F600},
      {"\xC0\x80", 2, 0, 0xFFFFFFFF},                     // overlong
      {"\xE0\x80\x80", 3, 0, 0xFFFFFFFF},                 // overlong
      {"\xED\xA0\x80", 3, 0, 0xFFFFFFFF},                 // surrogate
      {"\x80", 1, 0, 0xFFFFFFFF},                         // lone continuation
      {"\xC3", 1, 0, 0xFFFFFFFF},                         // cut short
      {"\xC3\x41", 2, 0, 0xFFFFFFFF},                     // bad continuation
      {"\xFE\x80\x80\x80\x80\x80\x80", 7, 0, 0xFFFFFFFF}, // 7 lead bits
  };
  for (const auto &c : cases) {
    // Starts at a value that no case expects, so the check fails if the decoder leaves code
    // untouched.
    std::uint32_t code = 0;
    EXPECT_EQ(decode_utf8_char(reinterpret_cast<const unsigned char *>(c.bytes),
                               c.length, &code),
              c.want_length)
        << c.bytes;
    EXPECT_EQ(code, c.want_code) << c.bytes;
  }
}

// A length of zero breaks the decoder's precondition and is an internal error, unlike a bad
// sequence, which is reported through the return value.
TEST(PrettyPrintDeath, DecodeEmptySequence) {
  std::uint32_t code;
  EXPECT_EXIT(
      decode_utf8_char(reinterpret_cast<const unsigned char *>(""), 0, &code),
      testing::ExitedWithCode(4), "in decode_utf8_char, at");
}

TEST(PrettyPrintDeath, OutputNeedsAFinishedFormat) {
  scoped_printer owner(nullptr, 0);
  printer &pp = owner.pp;
  printer_put_text(&pp, "pending");
  // Text put straight into the area is no substitute for pp_base_format, which must run before
  // this call.
  EXPECT_EXIT(pp_base_output_formatted_text(&pp), testing::ExitedWithCode(4),
              "in pp_base_output_formatted_text, at");
}

// The escaped copy of identifier, freed.
std::string escaped(const char *identifier) {
  const char *text = printer_escape_identifier(identifier);
  std::string copy = text;
  // The function returns its argument itself when nothing needs escaping, and otherwise a new
  // string that the caller frees. Comparing the pointers tells the two apart.
  if (text != identifier)
    std::free(const_cast<char *>(text));
  return copy;
}

TEST(PrettyPrint, EscapeIdentifier) {
  const char *plain = "abc";
  // Both sides are char pointers, so this compares addresses and checks that no copy was made.
  EXPECT_EQ(printer_escape_identifier(plain), plain);
  const char *empty = "";
  EXPECT_EQ(printer_escape_identifier(empty), empty);
  EXPECT_EQ(escaped("a\tb"), "a\\011b");
  // A valid multi-byte sequence becomes one escape of its code point in eight hex digits, while
  // the tab above is escaped as an octal byte.
  EXPECT_EQ(escaped("x\xC3\xA9y"), "x\\U000000e9y");
  // An invalid sequence escapes every byte outside printable ASCII.
  EXPECT_EQ(escaped("a\xC3z"), "a\\303z");
}

} // namespace
