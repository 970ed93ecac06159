// Character sets: the built-in UTF converters (against the C library's
// iconv and their exact errors), opening converters, input transcoding,
// escapes in literals with their messages, numeric emission in both byte
// orders, character-constant values, universal character names with the
// identifier-character table and the normalisation checks.
#include "preprocessor/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "preprocessor/tests/prep-fixture.h"
#include "tests/support/hex.h"
#include "tests/support/names.h"

namespace {

using prep_test::reader_fixture;

std::string hex(const std::string &bytes) {
  return zor_test::hex_bytes(bytes, " ");
}

// The C library's conversion of BYTES, or nullopt when it fails.
std::optional<std::string> iconv_of(const char *to, const char *from,
                                    const std::string &bytes) {
  // iconv_open takes the target set first, the order of this function's own parameters, and
  // signals failure with -1 cast to iconv_t, not with a null handle.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return std::nullopt;
  }
  // Between UTF forms one input byte becomes at most four, as when ASCII goes to UTF-32, so four
  // times the size is enough. The extra 16 keep the buffer from being empty when the input is.
  std::string out(bytes.size() * 4 + 16, '\0');
  char *in = const_cast<char *>(bytes.data());
  std::size_t in_left = bytes.size();
  char *o = out.data();
  std::size_t o_left = out.size();
  std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  out.resize(out.size() - o_left);
  return out;
}

// The error is 0 on success and errno on failure. The bytes are kept in both cases, so a test can
// look at what was written before a conversion failed.
struct converted {
  bool ok;
  int error;
  std::string bytes;
};

converted convert(const prep_converter_row &row, const std::string &in) {
  prep_strbuf out{};
  errno = 0;
  // A converter's first argument is an opaque pointer. The built-in converters are given the byte
  // order in it, 0 or 1, where prep_convert_iconv is given its iconv_t.
  bool ok = row.function(reinterpret_cast<void *>(row.big_endian),
                         reinterpret_cast<const unsigned char *>(in.data()),
                         in.size(), &out);
  // errno and the bytes are copied out before the free below, which ends the life of the text and
  // may change errno.
  converted c{ok, ok ? 0 : errno,
              std::string(reinterpret_cast<char *>(out.text),
                          static_cast<std::size_t>(out.length))};
  std::free(out.text);
  return c;
}

// Surrogates and values above 10FFFF are not checked for, so callers must pass valid code points.
// U+00E9 takes the second branch: 0xc0 | 3 gives c3 and 0x80 | 0x29 gives a9.
std::string utf8(std::uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xc0 | (c >> 6));
    s += char(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    s += char(0xe0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3f));
    s += char(0x80 | (c & 0x3f));
  } else {
    s += char(0xf0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3f));
    s += char(0x80 | ((c >> 6) & 0x3f));
    s += char(0x80 | (c & 0x3f));
  }
  return s;
}

TEST(BuiltinConverters, AgreeWithIconvOnValidText) {
  std::string text;
  // The values sit on both sides of the points where the length in UTF-8 changes (7f/80, 7ff/800,
  // ffff/10000) and on both sides of the surrogate gap (d7ff/e000), where an off-by-one in a range
  // check would show.
  for (std::uint32_t c :
       {0x0u, 0x41u, 0x7fu, 0x80u, 0xe9u, 0x7ffu, 0x800u, 0xd7ffu, 0xe000u,
        0xfffdu, 0xffffu, 0x10000u, 0x1f600u, 0x10fffdu, 0x10ffffu}) {
    text += utf8(c);
  }
  for (const prep_converter_row &row : prep_converter_rows) {
    std::string pair = row.pair;
    const std::string from = pair.substr(0, pair.find('/'));
    const std::string to = pair.substr(pair.find('/') + 1);
    // Feed each converter text in its own source form.
    std::optional<std::string> input =
        from == "UTF-8" ? std::optional<std::string>(text)
                        : iconv_of(from.c_str(), "UTF-8", text);
    ASSERT_TRUE(input) << pair;
    std::optional<std::string> expected =
        iconv_of(to.c_str(), from.c_str(), *input);
    ASSERT_TRUE(expected) << pair;
    converted got = convert(row, *input);
    EXPECT_TRUE(got.ok) << pair;
    EXPECT_EQ(hex(got.bytes), hex(*expected)) << pair;
  }
}

struct step_case {
  std::string name;
  prep_convert_step_fn step;
  bool big_endian;
  std::string in;
  // This is the space the step is told it has, not the size of the real array, which is 16 bytes.
  // A row with 3 can thus test the refusal to write half a surrogate pair.
  std::size_t room;
  int error;       // 0 when it succeeds
  std::string out; // the bytes written on success
};

class ConverterSteps : public testing::TestWithParam<step_case> {};

TEST_P(ConverterSteps, OneCharacter) {
  const step_case &c = GetParam();
  const unsigned char *in =
      reinterpret_cast<const unsigned char *>(c.in.data());
  const unsigned char *start = in;
  std::size_t in_left = c.in.size();
  unsigned char buffer[16] = {};
  unsigned char *out = buffer;
  std::size_t out_left = c.room;
  int error = c.step(c.big_endian, &in, &in_left, &out, &out_left);
  EXPECT_EQ(error, c.error);
  if (error == 0) {
    EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(buffer),
                              static_cast<std::size_t>(out - buffer))),
              c.out);
    // The input pointer and the count of bytes left are separate outputs and must move together:
    // bytes read plus bytes left is the original size.
    EXPECT_EQ(in_left + static_cast<std::size_t>(in - start), c.in.size());
  } else {
    // Nothing moves on an error, E2BIG included.
    EXPECT_EQ(in, start);
    EXPECT_EQ(in_left, c.in.size());
    EXPECT_EQ(out, buffer);
    EXPECT_EQ(out_left, c.room);
  }
}

// E2BIG means too little room, EILSEQ input that cannot be valid, EINVAL input that stops inside a
// character. For U+1F600 the pair comes from 1F600 - 10000 = F600: the upper ten bits are 3d and
// the lower ten 200, so the units are d83d and de00. UTF-16 refuses values above 10FFFF, for which
// no pair exists, while the UTF-32 steps go further: 7ffffffe becomes six bytes of UTF-8. Inputs
// with zero bytes carry an explicit length, or they would end at the first zero.
const step_case step_cases[] = {
    {"utf16le supplementary", prep_step_utf8_to_utf16, false,
     "\xf0\x90\x80\x80", 8, 0, "00 d8 00 dc"},
    {"utf16be supplementary", prep_step_utf8_to_utf16, true, "\xf0\x90\x80\x80",
     8, 0, "d8 00 dc 00"},
    {"utf16 ffff", prep_step_utf8_to_utf16, false, "\xef\xbf\xbf", 8, 0,
     "ff ff"},
    {"utf16 room for half a pair", prep_step_utf8_to_utf16, false,
     "\xf0\x90\x80\x80", 3, E2BIG, ""},
    {"utf16 above 10ffff", prep_step_utf8_to_utf16, false, "\xf4\x90\x80\x80",
     8, EILSEQ, ""},
    {"utf32be six byte form", prep_step_utf8_to_utf32, true,
     "\xfd\xbf\xbf\xbf\xbf\xbf", 8, 0, "7f ff ff ff"},
    {"utf32le", prep_step_utf8_to_utf32, false, "\xc3\xa9", 8, 0,
     "e9 00 00 00"},
    {"utf32 no room", prep_step_utf8_to_utf32, false, "a", 3, E2BIG, ""},
    {"utf8 continuation lead", prep_step_utf8_to_utf32, false, "\x80", 8,
     EILSEQ, ""},
    {"utf8 lead fe", prep_step_utf8_to_utf32, false, "\xfe\x80", 8, EILSEQ, ""},
    {"utf8 truncated", prep_step_utf8_to_utf32, false, "\xe2\x82", 8, EINVAL,
     ""},
    {"utf8 bad continuation", prep_step_utf8_to_utf32, false, "\xe2\x28\xa1", 8,
     EILSEQ, ""},
    {"utf8 overlong two", prep_step_utf8_to_utf32, false, "\xc0\xaf", 8, EILSEQ,
     ""},
    {"utf8 overlong three", prep_step_utf8_to_utf32, false, "\xe0\x9f\xbf", 8,
     EILSEQ, ""},
    {"utf8 overlong four", prep_step_utf8_to_utf32, false, "\xf0\x8f\xbf\xbf",
     8, EILSEQ, ""},
    {"utf8 surrogate", prep_step_utf8_to_utf32, false, "\xed\xa0\x80", 8,
     EILSEQ, ""},
    {"utf32le to utf8", prep_step_utf32_to_utf8, false,
     std::string("\x00\xf6\x01\x00", 4), 8, 0, "f0 9f 98 80"},
    {"utf32be to utf8", prep_step_utf32_to_utf8, true,
     std::string("\x00\x00\x00\x41", 4), 8, 0, "41"},
    {"utf32 short", prep_step_utf32_to_utf8, false,
     std::string("\x41\x00\x00", 3), 8, EINVAL, ""},
    {"utf32 surrogate", prep_step_utf32_to_utf8, true,
     std::string("\x00\x00\xdc\x00", 4), 8, EILSEQ, ""},
    {"utf32 7fffffff", prep_step_utf32_to_utf8, true, "\x7f\xff\xff\xff", 8,
     EILSEQ, ""},
    {"utf32 7ffffffe", prep_step_utf32_to_utf8, true, "\x7f\xff\xff\xfe", 8, 0,
     "fd bf bf bf bf be"},
    {"utf32 to utf8 no room", prep_step_utf32_to_utf8, true,
     std::string("\x00\x00\x08\x00", 4), 2, E2BIG, ""},
    {"utf16le pair", prep_step_utf16_to_utf8, false,
     std::string("\x3d\xd8\x00\xde", 4), 8, 0, "f0 9f 98 80"},
    {"utf16 odd byte", prep_step_utf16_to_utf8, false, "a", 8, EINVAL, ""},
    {"utf16 low first", prep_step_utf16_to_utf8, true,
     std::string("\xdc\x00\x00\x41", 4), 8, EILSEQ, ""},
    {"utf16 high alone", prep_step_utf16_to_utf8, true,
     std::string("\xd8\x00", 2), 8, EINVAL, ""},
    {"utf16 high then letter", prep_step_utf16_to_utf8, true,
     std::string("\xd8\x00\x00\x41", 4), 8, EILSEQ, ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, ConverterSteps, testing::ValuesIn(step_cases),
                         zor_test::case_name);

TEST(BuiltinConverters, WholeTextGrowsAndReportsErrors) {
  // 100000 characters from an empty buffer: the output grows as needed.
  std::string text;
  for (int i = 0; i < 100000; ++i) {
    text += "\xe2\x82\xac";
  }
  // Each euro sign takes three bytes in UTF-8 and four in UTF-32, so 300000 bytes go in and 400000
  // come out. The last four spell 20ac in big endian.
  converted big = convert(prep_converter_rows[1], text);
  ASSERT_TRUE(big.ok);
  ASSERT_EQ(big.bytes.size(), 400000u);
  EXPECT_EQ(hex(big.bytes.substr(399996)), "00 00 20 ac");
  // e2 82 are the first two bytes of a three-byte character, so the input ends inside it and the
  // error is EINVAL, not EILSEQ.
  converted bad = convert(prep_converter_rows[3], "ab\xe2\x82");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, EINVAL);
  EXPECT_EQ(hex(bad.bytes), "00 61 00 62"); // what came before stays
}

// Appending a long text one character at a time moves the output a
// logarithmic number of times: the capacity at least doubles when it grows.
TEST(BuiltinConverters, OutputGrowsGeometrically) {
  const std::string euro = "\xe2\x82\xac";
  for (const prep_converter_row &row :
       {prep_converter_rows[1], prep_converter_rows[2]}) {
    prep_strbuf out{};
    int growths = 0;
    std::uint64_t capacity = 0;
    for (int i = 0; i < 100000; ++i) {
      // The output is not reset between calls, so each call appends and starts from the capacity
      // that the one before left behind.
      ASSERT_TRUE(
          row.function(reinterpret_cast<void *>(row.big_endian),
                       reinterpret_cast<const unsigned char *>(euro.data()),
                       euro.size(), &out));
      if (out.capacity != capacity) {
        EXPECT_GE(out.capacity, 2 * capacity) << row.pair;
        capacity = out.capacity;
        ++growths;
      }
    }
    // Doubling from a single byte, the capacities 1, 2, 4 and so on up to 524288 are 20 values,
    // and the last one exceeds the 400000 bytes that the longer output needs. A buffer that at
    // least doubles stays within this bound, while one growing by a small fixed step would not.
    EXPECT_LE(growths, 20) << row.pair;
    std::free(out.text);
  }
  // The C library's converter grows the same way.
  iconv_t cd = iconv_open("UTF-8", "ISO-8859-1");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  prep_strbuf out{};
  int growths = 0;
  std::uint64_t capacity = 0;
  const unsigned char latin[] = {0xe9, 0xe8};
  for (int i = 0; i < 100000; ++i) {
    ASSERT_TRUE(prep_convert_iconv(cd, latin, sizeof latin, &out));
    if (out.capacity != capacity) {
      EXPECT_GE(out.capacity, 2 * capacity);
      capacity = out.capacity;
      ++growths;
    }
  }
  EXPECT_EQ(out.length, 400000u);
  EXPECT_LE(growths, 20);
  std::free(out.text);
  iconv_close(cd);
}

TEST(OpenConverter, CopyBuiltinIconvAndUnsupported) {
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  // The set names are equal apart from case, so there is nothing to convert and the copying
  // converter is chosen.
  prep_converter c = prep_open_converter(r, "utf-8", "UTF-8");
  EXPECT_EQ(c.function, reinterpret_cast<void *>(&prep_convert_copy));
  c = prep_open_converter(r, "utf-16be", "Utf-8");
  EXPECT_EQ(c.function,
            reinterpret_cast<void *>(prep_converter_rows[3].function));
  // For a built-in converter the descriptor is the byte order, 1 for big endian, so unlike the
  // iconv handle below it must not be closed.
  EXPECT_EQ(c.descriptor, reinterpret_cast<void *>(1));
  c = prep_open_converter(r, "UTF-8", "ISO-8859-1");
  ASSERT_EQ(c.function, reinterpret_cast<void *>(&prep_convert_iconv));
  prep_strbuf out{};
  const unsigned char latin[] = {'a', 0xe9};
  EXPECT_TRUE(prep_convert_iconv(c.descriptor, latin, 2, &out));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out.text), out.length),
            "a\xc3\xa9");
  std::free(out.text);
  iconv_close(static_cast<iconv_t>(c.descriptor));
  EXPECT_TRUE(f.diagnostics.empty()) << f.messages();
  // An unknown set is reported as an error, but the caller still gets the copying converter and so
  // has a function it can call.
  c = prep_open_converter(r, "NO-SUCH-SET", "UTF-8");
  EXPECT_EQ(c.function, reinterpret_cast<void *>(&prep_convert_copy));
  EXPECT_EQ(f.messages(),
            "conversion from UTF-8 to NO-SUCH-SET not supported by iconv");
  EXPECT_EQ(f.diagnostics[0].level, PREP_DL_ERROR);
  EXPECT_STREQ(prep_default_charset(), "UTF-8");
}

TEST(OpenConverter, InitChoosesTheWideSetByWidth) {
  // The width and byte order of the wide character type choose the converter. Eight bits need no
  // more than a copy, 16 bits select UTF-16 and 32 bits UTF-32. In the built-in table the
  // little-endian row of each pair comes first: 0 and 1 for UTF-32, 2 and 3 for UTF-16.
  struct row {
    std::uint64_t wchar_bits;
    std::uint8_t big_endian;
    int wide_row; // index into the built-in rows, -1 for the copy converter
  } rows[] = {{8, 1, -1}, {16, 1, 3}, {16, 0, 2}, {32, 1, 1}, {32, 0, 0}};
  for (const row &w : rows) {
    reader_fixture f;
    prep_instance *r = f.create(PREP_LANG_GNUC99, [&](prep_settings &s) {
      s.wchar_bits = w.wchar_bits;
      s.big_endian = w.big_endian;
    });
    prep_init_charsets(r);
    // The lookups below fix the layout of this array: 0 is for narrow strings, 1 for UTF-8, 2 for
    // char16, 3 for char32 and 4 for wide. Reordering it means changing these indexes too.
    const prep_converter &wide = r->converters[4];
    EXPECT_EQ(wide.width, w.wchar_bits);
    EXPECT_EQ(wide.function,
              w.wide_row < 0 ? reinterpret_cast<void *>(&prep_convert_copy)
                             : reinterpret_cast<void *>(
                                   prep_converter_rows[w.wide_row].function));
    EXPECT_EQ(r->converters[2].width, 16u);
    EXPECT_EQ(r->converters[3].width, 32u);
    EXPECT_EQ(prep_converter_for_kind(r, TK_WSTRING), &r->converters[4]);
    EXPECT_EQ(prep_converter_for_kind(r, TK_CHAR16), &r->converters[2]);
    EXPECT_EQ(prep_converter_for_kind(r, TK_STRING32), &r->converters[3]);
    EXPECT_EQ(prep_converter_for_kind(r, TK_UTF8STRING), &r->converters[1]);
    EXPECT_EQ(prep_converter_for_kind(r, TK_STRING), &r->converters[0]);
  }
}

TEST(NumericEmission, BothByteOrders) {
  prep_strbuf out{};
  // The calls append to one buffer, and the last argument is the width in bits. 32 gives four
  // bytes and 16 gives two, while at 8 bits the value 0x1ff loses its top bit and leaves ff.
  prep_emit_numeric(8, true, 0x12345678, &out, 32);
  prep_emit_numeric(8, false, 0x12345678, &out, 32);
  prep_emit_numeric(8, true, 0xabcd, &out, 16);
  prep_emit_numeric(8, false, 0x1ff, &out, 8);
  EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(out.text), out.length)),
            "12 34 56 78 78 56 34 12 ab cd ff");
  std::free(out.text);
}

struct literal_case {
  std::string name;
  unsigned lang;
  unsigned kind;
  std::string spelling;
  std::string bytes;    // hex of the result with its terminator
  std::string messages; // joined with '|'
  bool pedantic = false;
  bool traditional = false;
  // Rows are filled in by position, so one that wants little endian has to spell out the two flags
  // before this one. The big-endian default lets the expected bytes of wide strings be read from
  // left to right like the number itself.
  bool big_endian = true;
};

class Literals : public testing::TestWithParam<literal_case> {};

TEST_P(Literals, Decoded) {
  const literal_case &c = GetParam();
  reader_fixture f;
  prep_instance *r = f.create(c.lang, [&](prep_settings &s) {
    s.pedantic_mode = c.pedantic;
    s.warn_trad_differences = c.traditional;
    s.big_endian = c.big_endian;
  });
  // This comes after the settings are filled in because the converters are chosen from the byte
  // order and widths found there. A later change of big_endian would come too late for that
  // choice.
  prep_init_charsets(r);
  prep_string_value in{
      static_cast<std::uint32_t>(c.spelling.size()),
      reinterpret_cast<const unsigned char *>(c.spelling.c_str())};
  prep_string_value out{};
  ASSERT_TRUE(prep_decode_string_literals(r, &in, 1, &out, c.kind));
  EXPECT_EQ(
      hex(std::string(reinterpret_cast<const char *>(out.text), out.length)),
      c.bytes);
  EXPECT_EQ(f.messages(), c.messages);
  std::free(const_cast<unsigned char *>(out.text));
}

// A faulty escape gives a message, but the call still succeeds. A number that is too large keeps
// its low bits: \x100 leaves 00 in a narrow string, and \x123456789 leaves 23456789 in a 32-bit
// one. Octal stops after three digits, so \1234 is 53 followed by the digit 4. A rejected
// universal character name becomes the value 1, and \x without digits disappears, leaving just the
// g that follows it.
const literal_case literal_cases[] = {
    {"plain", PREP_LANG_GNUC99, TK_STRING, "\"ab\"", "61 62 00", ""},
    {"simple escapes", PREP_LANG_GNUC99, TK_STRING,
     "\"\\a\\b\\f\\n\\r\\t\\v\\\\\\'\\\"\\?\"",
     "07 08 0c 0a 0d 09 0b 5c 27 22 3f 00", ""},
    {"hex out of range", PREP_LANG_GNUC99, TK_STRING, "\"\\x100\"", "00 00",
     "hex escape sequence out of range"},
    {"hex overflowing 32 bits", PREP_LANG_GNUC99, TK_WSTRING,
     "L\"\\x123456789\"", "23 45 67 89 00 00 00 00",
     "hex escape sequence out of range"},
    {"hex without digits", PREP_LANG_GNUC99, TK_STRING, "\"\\xg\"", "67 00",
     "\\x used with no following hex digits"},
    {"octal out of range", PREP_LANG_GNUC99, TK_STRING, "\"\\400\"", "00 00",
     "octal escape sequence out of range"},
    {"octal takes three digits", PREP_LANG_GNUC99, TK_STRING, "\"\\1234\"",
     "53 34 00", ""},
    {"escape e", PREP_LANG_GNUC99, TK_STRING, "\"\\e\\E\"", "1b 1b 00", ""},
    {"escape e pedantic", PREP_LANG_GNUC99, TK_STRING, "\"\\e\"", "1b 00",
     "non-ISO-standard escape sequence, '\\e'", true},
    {"unknown graphic", PREP_LANG_GNUC99, TK_STRING, "\"\\q\"", "71 00",
     "unknown escape sequence: '\\q'"},
    {"unknown control", PREP_LANG_GNUC99, TK_STRING, "\"\\\x01\"", "01 00",
     "unknown escape sequence: '\\001'"},
    {"percent quiet", PREP_LANG_GNUC99, TK_STRING, "\"\\%\\(\"", "25 28 00",
     ""},
    {"percent pedantic", PREP_LANG_GNUC99, TK_STRING, "\"\\%\"", "25 00",
     "unknown escape sequence: '\\%'", true},
    {"traditional warnings", PREP_LANG_GNUC99, TK_STRING, "\"\\a\\x41\\u00e9\"",
     "07 41 c3 a9 00",
     "the meaning of '\\a' is different in traditional C|"
     "the meaning of '\\x' is different in traditional C|"
     "the meaning of '\\u' is different in traditional C",
     false, true},
    {"wide big endian", PREP_LANG_GNUC99, TK_WSTRING, "L\"a\\x1\"",
     "00 00 00 61 00 00 00 01 00 00 00 00", ""},
    {"wide little endian", PREP_LANG_GNUC99, TK_WSTRING, "L\"a\"",
     "61 00 00 00 00 00 00 00", "", false, false, false},
    {"char16 pair", PREP_LANG_GNUCXX11, TK_STRING16, "u\"\\U00010000\"",
     "d8 00 dc 00 00 00", ""},
    {"char16 little endian", PREP_LANG_GNUCXX11, TK_STRING16,
     "u\"\\U00010000\\uffff\"", "00 d8 00 dc ff ff 00 00", "", false, false,
     false},
    {"utf8 string", PREP_LANG_GNUCXX11, TK_UTF8STRING, "u8\"\\u00e9\"",
     "c3 a9 00", ""},
    {"raw string", PREP_LANG_GNUCXX11, TK_STRING, "R\"x(a\\n)x\"",
     "61 5c 6e 00", ""},
    {"ucn zero in C++", PREP_LANG_GNUCXX, TK_STRING, "\"\\u0000\"", "00 00",
     ""},
    {"ucn below a0 in C", PREP_LANG_GNUC99, TK_STRING, "\"\\u0041\"", "01 00",
     "\\u0041 is not a valid universal character"},
    {"ucn incomplete", PREP_LANG_GNUC99, TK_STRING, "\"\\u12\"", "01 00",
     "incomplete universal character name \\u12"},
    {"ucn surrogate", PREP_LANG_GNUCXX, TK_STRING, "\"\\ud800\"", "01 00",
     "\\ud800 is not a valid universal character"},
    {"ucn in C89", PREP_LANG_GNUC89, TK_STRING, "\"\\u00e9\"", "c3 a9 00",
     "universal character names are only valid in C++ and C99"},
    {"user-defined suffix", PREP_LANG_GNUCXX11, TK_STRING_USERDEF, "\"ab\"_x",
     "61 62 00", ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, Literals, testing::ValuesIn(literal_cases),
                         zor_test::case_name);

TEST(Literals, ConcatenatedAndUntranslated) {
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  prep_init_charsets(r);
  const char *a = "\"a\\n\"";
  const char *b = "\"\\x41\"";
  // The lengths count the characters as spelled, quotes and backslashes included: five for the
  // first piece and six for the second. The result is one string with a single terminator.
  prep_string_value in[2] = {{5, reinterpret_cast<const unsigned char *>(a)},
                             {6, reinterpret_cast<const unsigned char *>(b)}};
  prep_string_value out{};
  ASSERT_TRUE(prep_decode_string_untranslated(r, in, 2, &out));
  EXPECT_EQ(
      hex(std::string(reinterpret_cast<const char *>(out.text), out.length)),
      "61 0a 41 00");
  std::free(const_cast<unsigned char *>(out.text));
}

TEST(Literals, FailedConversionIsReported) {
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUCXX11);
  prep_init_charsets(r);
  // Not UTF-8: the char16 converter cannot read it.
  const char *bad = "u\"\xff\"";
  // The four bytes are the u, a quote, ff and a quote. No UTF-8 character can start with ff, so
  // the conversion fails and the call returns false.
  prep_string_value in{4, reinterpret_cast<const unsigned char *>(bad)};
  prep_string_value out{};
  EXPECT_FALSE(prep_decode_string_literals(r, &in, 1, &out, TK_STRING16));
  ASSERT_EQ(f.diagnostics.size(), 1u);
  EXPECT_NE(
      f.diagnostics[0].message.find("converting to execution character set"),
      std::string::npos);
}

struct constant_case {
  std::string name;
  unsigned kind;
  std::string spelling;
  // A narrow constant is extended to 32 bits according to the signedness of char: '\xff' is
  // ffffffff when char is signed and ff when it is unsigned.
  std::uint32_t value;
  std::uint32_t chars;
  int is_unsigned;
  std::string messages;
  bool char_unsigned = false;
  bool multichar_warning = false;
  bool big_endian = true;
};

class CharConstants : public testing::TestWithParam<constant_case> {};

TEST_P(CharConstants, Value) {
  const constant_case &c = GetParam();
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUCXX11, [&](prep_settings &s) {
    s.char_unsigned = c.char_unsigned;
    s.wchar_unsigned = 0;
    s.warn_multichar_const = c.multichar_warning;
    s.big_endian = c.big_endian;
  });
  prep_init_charsets(r);
  prep_lexeme token{};
  token.kind = static_cast<std::uint8_t>(c.kind);
  token.value.str.length = static_cast<std::uint32_t>(c.spelling.size());
  // The token borrows the row's spelling, with prefix and quotes, and does not copy it. The row
  // outlives the call, so the pointer stays valid.
  token.value.str.text =
      reinterpret_cast<const unsigned char *>(c.spelling.c_str());
  // No row expects 99, so an output that the call left unset would fail the checks below.
  std::uint32_t chars = 99;
  int is_unsigned = 99;
  EXPECT_EQ(prep_char_constant_value(r, &token, &chars, &is_unsigned), c.value);
  EXPECT_EQ(chars, c.chars);
  EXPECT_EQ(is_unsigned, c.is_unsigned);
  EXPECT_EQ(f.messages(), c.messages);
}

// Narrow characters are packed eight bits at a time: 'ab' is 0x61 << 8 | 0x62, or 0x6162. Four fit
// into 32 bits, so 'abcde' loses its a and counts as 4, while a wide constant holds one character
// and keeps the last. The message about several characters depends on a setting; the one about a
// constant that is too long does not.
const constant_case constant_cases[] = {
    {"letter", TK_CHAR, "'a'", 0x61, 1, 0, ""},
    {"signed high byte", TK_CHAR, "'\\xff'", 0xffffffff, 1, 0, ""},
    {"unsigned high byte", TK_CHAR, "'\\xff'", 0xff, 1, 1, "", true},
    {"two characters", TK_CHAR, "'ab'", 0x6162, 2, 0, ""},
    {"multichar warning", TK_CHAR, "'ab'", 0x6162, 2, 0,
     "multi-character character constant", false, true},
    {"too long keeps last four", TK_CHAR, "'abcde'", 0x62636465, 4, 0,
     "character constant too long for its type"},
    {"empty", TK_CHAR, "''", 0, 0, 0, "empty character constant"},
    {"empty wide", TK_WCHAR, "L''", 0, 0, 0, "empty character constant"},
    {"wide too long", TK_WCHAR, "L'ab'", 0x62, 1, 0,
     "character constant too long for its type"},
    {"wide little endian", TK_WCHAR, "L'\\u00e9'", 0xe9, 1, 0, "", false, false,
     false},
    {"char16 unsigned", TK_CHAR16, "u'\\uffff'", 0xffff, 1, 1, ""},
    {"char32", TK_CHAR32, "U'\\U0001F600'", 0x1f600, 1, 1, ""},
    {"wide signed", TK_WCHAR, "L'\\xffffffff'", 0xffffffff, 1, 0, ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, CharConstants,
                         testing::ValuesIn(constant_cases),
                         zor_test::case_name);

TEST(UcnTable, PinnedRowsAndOrder) {
  EXPECT_EQ(prep_ucn_range_count, 747u);
  // A row stores the last code point it covers and begins one past the end of the row before it.
  // The second row here ends at aa and the first at a9, so the second covers U+00AA alone.
  const prep_ucn_range first[] = {{0x38, 0, 0x00a9}, {0x19, 0, 0x00aa},
                                  {0x38, 0, 0x00b4}, {0x19, 0, 0x00b5},
                                  {0x38, 0, 0x00b6}, {0x39, 0, 0x00b7},
                                  {0x18, 0, 0x00b9}, {0x19, 0, 0x00ba},
                                  {0x38, 0, 0x00bf}, {0x3d, 0, 0x00d6}};
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(prep_ucn_ranges[i].flags, first[i].flags) << i;
    EXPECT_EQ(prep_ucn_ranges[i].combining_class, first[i].combining_class)
        << i;
    EXPECT_EQ(prep_ucn_ranges[i].last, first[i].last) << i;
  }
  const prep_ucn_range &last = prep_ucn_ranges[prep_ucn_range_count - 1];
  EXPECT_EQ(last.flags, 0x38);
  EXPECT_EQ(last.last, 0xffff);
  // With strictly rising ends the rows neither overlap nor are empty. The first row whose end is
  // not below a character is then the one that covers it, which is what a search through the table
  // needs.
  for (std::size_t i = 1; i < prep_ucn_range_count; ++i) {
    ASSERT_LT(prep_ucn_ranges[i - 1].last, prep_ucn_ranges[i].last) << i;
  }
  EXPECT_EQ(prep_ucn_row(0)->last, 0x00a9);
  EXPECT_EQ(prep_ucn_row(0xaa)->flags, 0x19);
  EXPECT_EQ(prep_ucn_row(0xffff), &last);
  // Flags the validator relies on.
  EXPECT_TRUE(prep_ucn_row(0x0660)->flags & PREP_UCN_DIGIT);
  EXPECT_TRUE(prep_ucn_row(0x4e00)->flags & PREP_UCN_C99);
  EXPECT_TRUE(prep_ucn_row(0x4e00)->flags & PREP_UCN_CXX);
  // These are vowel signs and Hangul jamo that can compose with the character before them, so
  // whether they are normalised depends on context. NormalisationLevels tries three of them in
  // sequences: 9be, 1161 and 11a8.
  for (std::uint32_t c :
       {0x9beu, 0xb3eu, 0xbbeu, 0xcc2u, 0xd3eu, 0x1161u, 0x11a8u}) {
    EXPECT_TRUE(prep_ucn_row(c)->flags & PREP_UCN_CONTEXT) << std::hex << c;
  }
}

// A run of characters valid in no identifier shares one row only with
// characters that agree on whether they can appear in NFC at all: those
// that never can (0x08 clear) sit in rows of their own, between rows that
// may.
TEST(UcnTable, CharactersNeverInNfcHaveRowsOfTheirOwn) {
  const struct {
    std::uint32_t first, last; // the row of characters never in NFC
  } cases[] = {{0x0340, 0x0341}, {0x0343, 0x0344}, {0x0374, 0x0374},
               {0x037e, 0x037e}, {0x1fee, 0x1fef}, {0x1ffd, 0x1ffd},
               {0x2000, 0x2001}, {0x2329, 0x232a}, {0x2adc, 0x2adc},
               {0xfb1d, 0xfb1d}};
  for (const auto &c : cases) {
    const prep_ucn_range *row = prep_ucn_row(c.first);
    EXPECT_EQ(row, prep_ucn_row(c.last)) << std::hex << c.first;
    EXPECT_EQ(row->last, c.last) << std::hex << c.first;
    EXPECT_EQ(row->flags, 0) << std::hex << c.first;
    // A row starts just after the end of its predecessor, so this check pins the row's first
    // character, while the check of row->last above pins its end.
    EXPECT_EQ(prep_ucn_row(c.first - 1)->last, c.first - 1)
        << std::hex << c.first;
    EXPECT_TRUE(prep_ucn_row(c.first - 1)->flags & PREP_UCN_NFC_MAYBE)
        << std::hex << c.first;
    EXPECT_TRUE(prep_ucn_row(c.last + 1)->flags & PREP_UCN_NFC_MAYBE)
        << std::hex << c.first;
  }
}

struct ucn_case {
  std::string name;
  unsigned lang;
  std::string text; // the UCN and what follows
  int position;
  bool read; // a UCN was read
  std::uint32_t code;
  std::size_t consumed;
  std::string messages;
  bool pedantic = false;
};

class Ucns : public testing::TestWithParam<ucn_case> {};

TEST_P(Ucns, Validated) {
  const ucn_case &c = GetParam();
  reader_fixture f;
  prep_instance *r = f.create(c.lang, [&](prep_settings &s) {
    s.pedantic_mode = c.pedantic;
    s.dollar_idents = 1;
  });
  const unsigned char *start =
      reinterpret_cast<const unsigned char *>(c.text.c_str());
  const unsigned char *p = start;
  prep_norm_state norm{};
  // This start value is one that no row expects. It is compared just for names that were read,
  // since the other rows do not say what the code should hold.
  std::uint32_t code = 12345;
  EXPECT_EQ(
      prep_valid_ucn(r, &p, start + c.text.size(), c.position, &norm, &code),
      c.read);
  if (c.read) {
    EXPECT_EQ(code, c.code);
  }
  EXPECT_EQ(static_cast<std::size_t>(p - start), c.consumed);
  EXPECT_EQ(f.messages(), c.messages);
}

const ucn_case ucn_cases[] = {
    {"identifier letter", PREP_LANG_STDC99, "\\u00c1", PREP_UCN_START, true,
     0xc1, 6, ""},
    {"three digits not a ucn", PREP_LANG_STDC99, "\\u00cx", PREP_UCN_INSIDE,
     false, 0, 0, ""},
    {"zero in C++ literal", PREP_LANG_CXX98, "\\u0000", PREP_UCN_LITERAL, true,
     0, 6, ""},
    {"digit at start in C99", PREP_LANG_STDC99, "\\u0660", PREP_UCN_START, true,
     0x660, 6,
     "universal character \\u0660 is not valid at the start of an identifier"},
    {"digit inside in C99", PREP_LANG_STDC99, "\\u0660", PREP_UCN_INSIDE, true,
     0x660, 6, ""},
    {"not an identifier character", PREP_LANG_STDC99, "\\u00d7",
     PREP_UCN_INSIDE, true, 0xd7, 6,
     "universal character \\u00d7 is not valid in an identifier"},
    {"above ffff in identifier", PREP_LANG_STDC99, "\\U00010000",
     PREP_UCN_INSIDE, true, 0x10000, 10,
     "universal character \\U00010000 is not valid in an identifier"},
    {"dollar", PREP_LANG_STDC99, "\\u0024", PREP_UCN_INSIDE, true, 0x24, 6,
     "'$' in identifier or number"},
    {"C++ only letter pedantic C99", PREP_LANG_STDC99, "\\u0e2f",
     PREP_UCN_INSIDE, true, 0xe2f, 6, "", false},
    {"C99 only letter pedantic C++", PREP_LANG_CXX98, "\\u00aa",
     PREP_UCN_INSIDE, true, 0xaa, 6,
     "universal character \\u00aa is not valid in an identifier", true},
    {"C99 only letter in C++", PREP_LANG_CXX98, "\\u00aa", PREP_UCN_INSIDE,
     true, 0xaa, 6, ""},
    {"bit 31", PREP_LANG_CXX98, "\\U80000000", PREP_UCN_LITERAL, true, 1, 10,
     "\\U80000000 is not a valid universal character"},
    {"incomplete literal", PREP_LANG_CXX98, "\\U0001\"", PREP_UCN_LITERAL, true,
     1, 6, "incomplete universal character name \\U0001"},
};
INSTANTIATE_TEST_SUITE_P(Cases, Ucns, testing::ValuesIn(ucn_cases),
                         zor_test::case_name);

TEST(Ucns, NormalisationLevels) {
  struct sequence {
    std::vector<std::uint32_t> codes;
    // A higher level means text further from normal form: 0 when there is nothing to object to, 1
    // for text in NFC but not NFKC, and 2 or 3 for sequences that are not in NFC.
    std::uint32_t level;
  } sequences[] = {
      {{0xc1}, 0},
      {{0xaa}, 1},         // NFC, not NFKC
      {{0x9c7, 0x9be}, 3}, // composes into 0x9cb
      {{0x9be}, 0},
      {{0x1100, 0x1161}, 2}, // Hangul jamo after a leading consonant
      {{0xac00, 0x11a8}, 2}, // trailing consonant after an LV syllable
      {{0xac01, 0x11a8}, 0}, // after an LVT syllable it does not compose
      {{0x5b8, 0x5b0}, 3},   // combining classes out of order
  };
  for (const sequence &s : sequences) {
    reader_fixture f;
    prep_instance *r = f.create(PREP_LANG_CXX98);
    // One state serves the whole sequence because the check depends on what came before. 9be alone
    // is level 0, but after 9c7 it is level 3, which a fresh state for each character would miss.
    prep_norm_state norm{};
    std::string trace;
    for (std::uint32_t c : s.codes) {
      char text[16];
      // The codes in the table fit into four hex digits, so the text is six characters long, and
      // the end pointer p + 6 below relies on that.
      std::snprintf(text, sizeof text, "\\u%04x", c);
      trace += text;
      const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
      std::uint32_t code;
      ASSERT_TRUE(prep_valid_ucn(r, &p, p + 6, PREP_UCN_INSIDE, &norm, &code));
    }
    EXPECT_EQ(norm.level, s.level) << trace << " " << f.messages();
  }
}

TEST(Identifiers, DecodedToUtf8) {
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_STDC99);
  const std::string text = "a\\u00e9\\U0001F600\\u0024b\\u12";
  std::size_t length = 0;
  const unsigned char *out = prep_decode_identifier(
      r, reinterpret_cast<const unsigned char *>(text.data()), text.size(),
      &length);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(out), length),
            "a\xc3\xa9\xf0\x9f\x98\x80$b\\u12");
}

TEST(ExecChar, BasicCharactersAndRejections) {
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  prep_init_charsets(r);
  EXPECT_EQ(prep_exec_char_of(r, 'A'), 0x41u);
  EXPECT_TRUE(f.diagnostics.empty());
  EXPECT_EQ(prep_exec_char_of(r, 200), 0u);
  ASSERT_EQ(f.diagnostics.size(), 1u);
  EXPECT_EQ(f.diagnostics[0].level, PREP_DL_ICE);
  EXPECT_EQ(f.diagnostics[0].message,
            "character 0xc8 is not in the basic source character set\n");
  reader_fixture wide;
  // In UTF-16BE the letter A takes two bytes. The call can return just a character that fits in
  // one, so it reports the problem and returns 0.
  prep_instance *w = wide.create(
      PREP_LANG_GNUC99, [](prep_settings &s) { s.exec_charset = "UTF-16BE"; });
  prep_init_charsets(w);
  EXPECT_EQ(prep_exec_char_of(w, 'A'), 0u);
  EXPECT_EQ(wide.messages(),
            "character 0x41 is not unibyte in execution character set");
}

struct transcode_case {
  std::string name;
  std::string charset;
  std::string data;
  std::string text; // the UTF-8 data handed to the lexer
  std::string messages;
};

class Transcode : public testing::TestWithParam<transcode_case> {};

TEST_P(Transcode, InputBecomesPaddedUtf8) {
  const transcode_case &c = GetParam();
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  // The 16 extra bytes are room for the line end and zeros checked below. This buffer is not freed
  // directly: the call names the allocation to release through to_free. That has to be separate
  // from the returned start, which lies past the beginning of the data when a byte order mark is
  // skipped.
  auto *buffer = static_cast<unsigned char *>(std::malloc(c.data.size() + 16));
  std::memcpy(buffer, c.data.data(), c.data.size());
  unsigned char *to_free = nullptr;
  std::size_t length = 0;
  const unsigned char *start =
      prep_transcode_input(r, c.charset.c_str(), buffer, c.data.size() + 16,
                           c.data.size(), &to_free, &length);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(start), length), c.text);
  // The line-end byte after the data, then zeros.
  const char expected_end =
      !c.text.empty() && c.text.back() == '\r' ? '\r' : '\n';
  // Text that ends in a carriage return is followed by another one, because a newline in that
  // place would read as the second half of a CRLF pair.
  EXPECT_EQ(static_cast<char>(start[length]), expected_end);
  for (int i = 1; i < 16; ++i) {
    EXPECT_EQ(start[length + i], 0) << i;
  }
  EXPECT_EQ(f.messages(), c.messages);
  std::free(to_free);
}

// The UTF-16 inputs give their length because they contain zero bytes. In the odd row the bytes 00
// 61 00 are one whole unit and half of another: the a is kept and the failure is reported.
const transcode_case transcode_cases[] = {
    {"utf8 kept", "UTF-8", "int a;\n", "int a;\n", ""},
    {"byte order mark skipped", "UTF-8", "\xef\xbb\xbfx\n", "x\n", ""},
    {"latin1 through iconv", "ISO-8859-1", "caf\xe9\n", "caf\xc3\xa9\n", ""},
    {"utf16le built in", "UTF-16LE", std::string("a\0\r\0", 4), "a\r", ""},
    {"odd utf16 keeps what converted", "UTF-16BE", std::string("\0a\0", 3), "a",
     "failure to convert UTF-16BE to UTF-8"},
    {"empty", "ISO-8859-1", "", "", ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, Transcode, testing::ValuesIn(transcode_cases),
                         zor_test::case_name);

TEST(Transcode, LatinFileReadByTheReader) {
  reader_fixture f;
  ASSERT_NE(f.open("\"caf\xe9\"\n", PREP_LANG_GNUC99,
                   [](prep_settings &s) { s.source_charset = "ISO-8859-1"; }),
            nullptr);
  // The file holds the accented letter as the single byte e9, and the token spells it c3 a9. Past
  // the input stage, spellings are in UTF-8 although the file is not.
  EXPECT_EQ(f.summary(), "STRING:\"caf\xc3\xa9\"");
}

} // namespace
