// Character sets: input transcoding, execution-set converters, escapes and
// UCNs.
#include "preprocessor/charset.h"
#include "preprocessor/instance.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "preprocessor/chunks.h"
#include "preprocessor/files.h"
#include "preprocessor/lexer.h"
#include "preprocessor/report.h"
#include "preprocessor/ucnid-table.h"
#include "support/alloc.h"
#include "support/chartab.h"

// Converts source bytes to UTF-8 on input and UTF-8 literals to the execution character sets, and
// checks universal character names against this range table. prep_init_charsets must fill the
// reader's five converters before a literal is decoded, and prep_close_charsets releases the iconv
// ones. A converter is a function plus a descriptor that appends to a growing prep_strbuf and
// reports failure through errno. Literal decoding sends plain runs and character escapes through
// the converter, but writes numeric escapes directly as target units. Character constants reuse
// that decoding and then fold the resulting bytes into one integer.
const prep_ucn_range prep_ucn_ranges[] = {PREP_UCN_ROWS};
// Must not be zero: the search in prep_ucn_row starts from the last index, count - 1.
const std::size_t prep_ucn_range_count =
    sizeof prep_ucn_ranges / sizeof prep_ucn_ranges[0];

namespace {

// Makes room for EXTRA more bytes.  The capacity at least doubles, so a
// long conversion copies its output a logarithmic number of times.
void strbuf_reserve(prep_strbuf *buffer, std::uint64_t extra) {
  // The pointer is tested as well, so a zeroed buffer gets storage even when EXTRA is 0. Length
  // never exceeds capacity, so the subtraction cannot wrap.
  if (buffer->capacity - buffer->length >= extra && buffer->text) {
    return;
  }
  // Capacity 0 becomes 256, 256 becomes 512 and 1000 becomes 2000. If that still falls short, the
  // exact need plus 256 bytes of slack is used.
  std::uint64_t wanted =
      buffer->capacity +
      (buffer->capacity > 256 ? buffer->capacity : std::uint64_t{256});
  if (wanted < buffer->length + extra) {
    // Checked before the sum is formed, since a wrapped size would allocate too little.
    if (extra > SIZE_MAX - buffer->length - 256) {
      alloc_failed(SIZE_MAX);
    }
    wanted = buffer->length + extra + 256;
  }
  buffer->text = static_cast<unsigned char *>(
      realloc_or_exit(buffer->text, static_cast<std::size_t>(wanted)));
  buffer->capacity = wanted;
}

bool run_converter(const prep_converter &converter, const unsigned char *from,
                   std::size_t length, prep_strbuf *to) {
  return converter.function(converter.descriptor, from, length, to);
}

// Tells whether the descriptor is a real iconv handle that must be closed; for the other functions
// it is only a marker or a byte-order flag.
bool is_iconv(const prep_converter &converter) {
  return converter.function == &prep_convert_iconv;
}

// The copy function ignores its descriptor, so -1 is just a filler. Width starts at 0 and is left
// for the caller to set.
prep_converter copy_converter() {
  return {&prep_convert_copy, reinterpret_cast<void *>(std::intptr_t{-1}), 0};
}

// Reads one UTF-8 character.  0, EILSEQ or EINVAL; nothing moves on error.
int read_utf8(const unsigned char **in, std::size_t *in_left,
              std::uint32_t *value) {
  // Entry n - 1 of masks and patterns describes the lead byte of an n-byte sequence, while
  // smallest is indexed by n itself. At least one input byte must be present, because the lead is
  // read before the length is checked.
  static const unsigned char masks[6] = {0x7f, 0x1f, 0x0f, 0x07, 0x03, 0x01};
  static const unsigned char patterns[6] = {0x00, 0xc0, 0xe0, 0xf0, 0xf8, 0xfc};
  static const std::uint32_t smallest[7] = {0,       0,        0x80,     0x800,
                                            0x10000, 0x200000, 0x4000000};
  const unsigned char *p = *in;
  const unsigned char lead = *p;
  if (lead < 0x80) {
    *value = lead;
    ++*in;
    --*in_left;
    return 0;
  }
  std::size_t n = 2;
  // For lead 0xC3, 0xC3 & 0xE0 is 0xC0, so n stays 2. A stray continuation byte such as 0x80, and
  // the bytes 0xFE and 0xFF, match no pattern and run n up to 7.
  while (n <= 6 && (lead & ~masks[n - 1]) != patterns[n - 1]) {
    ++n;
  }
  if (n > 6) {
    return EILSEQ;
  }
  // EINVAL means the sequence is cut off by the end of the input, as in iconv, while EILSEQ means
  // it is malformed.
  if (*in_left < n) {
    return EINVAL;
  }
  // C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  std::uint32_t c = lead & masks[n - 1];
  for (std::size_t i = 1; i < n; ++i) {
    if (p[i] < 0x80 || p[i] > 0xbf) {
      return EILSEQ;
    }
    c = (c << 6) | (p[i] & 0x3f);
  }
  // Rejects overlong forms, such as C0 80 for 0, whose value is below the least one that needs n
  // bytes, and also the surrogate range.
  if (c < smallest[n] || (c >= 0xd800 && c <= 0xdfff)) {
    return EILSEQ;
  }
  *value = c;
  *in += n;
  *in_left -= n;
  return 0;
}

// Writes C (at most 0x7fffffff) as UTF-8 in its shortest form.  0 or E2BIG.
int write_utf8(std::uint32_t c, unsigned char **out, std::size_t *out_left) {
  std::size_t n;
  if (c < 0x80) {
    n = 1;
  } else if (c < 0x800) {
    n = 2;
  } else if (c < 0x10000) {
    n = 3;
  } else if (c < 0x200000) {
    n = 4;
  } else if (c < 0x4000000) {
    n = 5;
  } else {
    n = 6;
  }
  // Tested before the first byte is written, so after E2BIG the caller can grow the buffer and
  // repeat the call.
  if (*out_left < n) {
    return E2BIG;
  }
  unsigned char *p = *out;
  if (n == 1) {
    p[0] = static_cast<unsigned char>(c);
  } else {
    // Fills continuation bytes from the last backwards, six bits each, and what remains of C goes
    // into the lead. 0x20AC gives AC, then 82, then the lead E0 | 2 = E2.
    for (std::size_t i = n - 1; i > 0; --i) {
      p[i] = static_cast<unsigned char>(0x80 | (c & 0x3f));
      c >>= 6;
    }
    static const unsigned char leads[7] = {0, 0, 0xc0, 0xe0, 0xf0, 0xf8, 0xfc};
    p[0] = static_cast<unsigned char>(leads[n] | c);
  }
  *out += n;
  *out_left -= n;
  return 0;
}

// Index i counts from the least significant byte, and big-endian order mirrors its position.
// 0x20AC in two bytes is stored as 20 AC when big-endian and AC 20 otherwise.
void put_unit(unsigned char *p, std::uint32_t value, std::size_t bytes,
              bool big_endian) {
  for (std::size_t i = 0; i < bytes; ++i) {
    p[big_endian ? bytes - 1 - i : i] =
        static_cast<unsigned char>(value >> (8 * i));
  }
}

// The inverse of put_unit; widening each byte before the shift keeps the top byte from landing in
// a sign bit.
std::uint32_t get_unit(const unsigned char *p, std::size_t bytes,
                       bool big_endian) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    value |= std::uint32_t{p[big_endian ? bytes - 1 - i : i]} << (8 * i);
  }
  return value;
}

// Converts a whole text one character at a time, growing the output on
// E2BIG and retrying the same character.
bool convert_by_steps(prep_convert_step_fn step, bool big_endian,
                      const unsigned char *from, std::size_t length,
                      prep_strbuf *to) {
  // Asking for 0 bytes still guarantees a non-null buffer.
  strbuf_reserve(to, 0);
  std::size_t in_left = length;
  while (in_left > 0) {
    // Recomputed on every pass, because growing the buffer may move it.
    unsigned char *out = to->text + to->length;
    std::size_t out_left = static_cast<std::size_t>(to->capacity - to->length);
    int result = step(big_endian, &from, &in_left, &out, &out_left);
    to->length = static_cast<std::uint64_t>(out - to->text);
    // A step that reports E2BIG has not advanced its input, so the same character is tried again.
    // Eight more bytes hold the longest single result, a 6-byte UTF-8 sequence.
    if (result == E2BIG) {
      strbuf_reserve(to, 8);
    } else if (result != 0) {
      // Callers report through errno, so the step's code is stored there. What was converted
      // before the bad character stays in the output.
      errno = result;
      return false;
    }
  }
  return true;
}

// Adapts a step to the converter signature. The descriptor carries no object here: null means
// little-endian and non-null means big-endian.
template <prep_convert_step_fn Step>
bool convert_builtin(void *descriptor, const unsigned char *from,
                     std::size_t length, prep_strbuf *to) {
  return convert_by_steps(Step, descriptor != nullptr, from, length, to);
}

} // namespace

int prep_step_utf8_to_utf32(bool big_endian, const unsigned char **in,
                            std::size_t *in_left, unsigned char **out,
                            std::size_t *out_left) {
  // Works on copies of the input position, so running out of output after decoding leaves the
  // caller's position untouched. Values above 0x10FFFF, which UTF-16 cannot hold, are passed on
  // here.
  const unsigned char *p = *in;
  std::size_t left = *in_left;
  std::uint32_t c;
  if (int error = read_utf8(&p, &left, &c)) {
    return error;
  }
  if (*out_left < 4) {
    return E2BIG;
  }
  put_unit(*out, c, 4, big_endian);
  *out += 4;
  *out_left -= 4;
  *in = p;
  *in_left = left;
  return 0;
}

int prep_step_utf8_to_utf16(bool big_endian, const unsigned char **in,
                            std::size_t *in_left, unsigned char **out,
                            std::size_t *out_left) {
  const unsigned char *p = *in;
  std::size_t left = *in_left;
  std::uint32_t c;
  if (int error = read_utf8(&p, &left, &c)) {
    return error;
  }
  if (c > 0x10ffff) {
    return EILSEQ;
  }
  // One unit is enough here; read_utf8 has already refused surrogate values, so this unit cannot
  // be mistaken for half of a pair.
  if (c <= 0xffff) {
    if (*out_left < 2) {
      return E2BIG;
    }
    put_unit(*out, c, 2, big_endian);
    *out += 2;
    *out_left -= 2;
  } else {
    if (*out_left < 4) {
      return E2BIG;
    }
    // 0x1F600 less 0x10000 is 0xF600, whose upper ten bits 0x3D give 0xD83D, and the low ten bits
    // 0x200 give 0xDE00. The low half needs no subtraction, since 0x10000 has no bits there.
    put_unit(*out, ((c - 0x10000) >> 10) + 0xd800, 2, big_endian);
    put_unit(*out + 2, (c & 0x3ff) + 0xdc00, 2, big_endian);
    *out += 4;
    *out_left -= 4;
  }
  *in = p;
  *in_left = left;
  return 0;
}

int prep_step_utf32_to_utf8(bool big_endian, const unsigned char **in,
                            std::size_t *in_left, unsigned char **out,
                            std::size_t *out_left) {
  if (*in_left < 4) {
    return EINVAL;
  }
  std::uint32_t c = get_unit(*in, 4, big_endian);
  // The upper bound keeps C within what write_utf8 can encode in six bytes.
  if ((c >= 0xd800 && c <= 0xdfff) || c > 0x7ffffffe) {
    return EILSEQ;
  }
  // The input advances only after the write has succeeded, which is what makes a retry after E2BIG
  // possible.
  if (int error = write_utf8(c, out, out_left)) {
    return error;
  }
  *in += 4;
  *in_left -= 4;
  return 0;
}

int prep_step_utf16_to_utf8(bool big_endian, const unsigned char **in,
                            std::size_t *in_left, unsigned char **out,
                            std::size_t *out_left) {
  if (*in_left < 2) {
    return EINVAL;
  }
  std::uint32_t c = get_unit(*in, 2, big_endian);
  std::size_t used = 2;
  // A low surrogate may only follow a high one, so meeting it first is malformed input.
  if (c >= 0xdc00 && c <= 0xdfff) {
    return EILSEQ;
  }
  if (c >= 0xd800 && c <= 0xdbff) {
    // A high surrogate with no unit after it is truncated input, not a bad sequence.
    if (*in_left < 4) {
      return EINVAL;
    }
    std::uint32_t low = get_unit(*in + 2, 2, big_endian);
    if (low < 0xdc00 || low > 0xdfff) {
      return EILSEQ;
    }
    // Reverses the split: D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600.
    c = (c - 0xd800) * 0x400 + (low - 0xdc00) + 0x10000;
    used = 4;
  }
  if (int error = write_utf8(c, out, out_left)) {
    return error;
  }
  *in += used;
  *in_left -= used;
  return 0;
}

// Pairs are spelled "FROM/TO" and are tried before iconv. The last field is the big-endian flag,
// handed to the function as its descriptor.
const prep_converter_row prep_converter_rows[8] = {
    {"UTF-8/UTF-32LE", convert_builtin<prep_step_utf8_to_utf32>, 0},
    {"UTF-8/UTF-32BE", convert_builtin<prep_step_utf8_to_utf32>, 1},
    {"UTF-8/UTF-16LE", convert_builtin<prep_step_utf8_to_utf16>, 0},
    {"UTF-8/UTF-16BE", convert_builtin<prep_step_utf8_to_utf16>, 1},
    {"UTF-32LE/UTF-8", convert_builtin<prep_step_utf32_to_utf8>, 0},
    {"UTF-32BE/UTF-8", convert_builtin<prep_step_utf32_to_utf8>, 1},
    {"UTF-16LE/UTF-8", convert_builtin<prep_step_utf16_to_utf8>, 0},
    {"UTF-16BE/UTF-8", convert_builtin<prep_step_utf16_to_utf8>, 1},
};

bool prep_convert_copy(void *, const unsigned char *from, std::size_t length,
                       prep_strbuf *to) {
  strbuf_reserve(to, length);
  // Skipping memcpy for an empty text matters when FROM is null, which memcpy does not allow even
  // for 0 bytes.
  if (length != 0) {
    std::memcpy(to->text + to->length, from, length);
  }
  to->length += length;
  return true;
}

bool prep_convert_iconv(void *descriptor, const unsigned char *from,
                        std::size_t length, prep_strbuf *to) {
  auto cd = static_cast<iconv_t>(descriptor);
  // Puts the descriptor back to its initial shift state, because it is reused and an earlier text
  // may have ended in another state or failed midway.
  if (iconv(cd, nullptr, nullptr, nullptr, nullptr) ==
      static_cast<std::size_t>(-1)) {
    return false;
  }
  strbuf_reserve(to, 0);
  char *in = reinterpret_cast<char *>(const_cast<unsigned char *>(from));
  std::size_t in_left = length;
  for (;;) {
    char *out = reinterpret_cast<char *>(to->text + to->length);
    std::size_t out_left = static_cast<std::size_t>(to->capacity - to->length);
    std::size_t result = iconv(cd, &in, &in_left, &out, &out_left);
    // Saved at once, since the work that follows may overwrite errno.
    const int error = errno;
    to->length = static_cast<std::uint64_t>(
        reinterpret_cast<unsigned char *>(out) - to->text);
    // Done only when the call succeeded and no input is left. E2BIG grows the buffer and continues
    // from where iconv stopped; any other error ends the conversion.
    if (result != static_cast<std::size_t>(-1) && in_left == 0) {
      break;
    }
    if (result == static_cast<std::size_t>(-1) && error != E2BIG) {
      errno = error;
      return false;
    }
    strbuf_reserve(to, 256);
  }
  // A stateful encoding may need a closing sequence to return to its initial state, and a call
  // without input writes it. If it does not fit, the buffer grows once, and a second failure is
  // final.
  for (int attempt = 0;; ++attempt) {
    char *out = reinterpret_cast<char *>(to->text + to->length);
    std::size_t out_left = static_cast<std::size_t>(to->capacity - to->length);
    std::size_t result = iconv(cd, nullptr, nullptr, &out, &out_left);
    const int error = errno;
    to->length = static_cast<std::uint64_t>(
        reinterpret_cast<unsigned char *>(out) - to->text);
    if (result != static_cast<std::size_t>(-1)) {
      return true;
    }
    if (error != E2BIG || attempt > 0) {
      errno = error;
      return false;
    }
    strbuf_reserve(to, 256);
  }
}

prep_converter prep_open_converter(prep_instance *reader, const char *to,
                                   const char *from) {
  // Equal names, ignoring case, need no conversion, and the bytes are then passed through without
  // being validated.
  if (strcasecmp(to, from) == 0) {
    return copy_converter();
  }
  const std::size_t from_length = std::strlen(from);
  for (const prep_converter_row &row : prep_converter_rows) {
    const char *slash = std::strchr(row.pair, '/');
    // The length test makes FROM match the whole part before the slash, so a name that is just a
    // prefix of it is not accepted.
    if (static_cast<std::size_t>(slash - row.pair) == from_length &&
        strncasecmp(row.pair, from, from_length) == 0 &&
        strcasecmp(slash + 1, to) == 0) {
      return {
          row.function,
          reinterpret_cast<void *>(static_cast<std::uintptr_t>(row.big_endian)),
          0};
    }
  }
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // iconv_open uses EINVAL for an unsupported pair, which deserves a message naming both sets;
    // other failures are reported from errno.
    if (errno == EINVAL) {
      prep_report(reader, PREP_DL_ERROR,
                  "conversion from %s to %s not supported by iconv", from, to);
    } else {
      prep_errno_report(reader, PREP_DL_ERROR, "iconv_open");
    }
    // After the error the caller still gets a usable converter, so none has to handle a missing
    // function.
    return copy_converter();
  }
  return {&prep_convert_iconv, cd, 0};
}

const char *prep_default_charset() { return "UTF-8"; }

// The slot order is shared with prep_converter_for_kind: 0 narrow, 1 UTF-8, 2 char16, 3 char32, 4
// wide. The settings must be final before this runs, as names, widths and byte order are taken
// from them here.
void prep_init_charsets(prep_instance *reader) {
  const prep_settings &s = reader->settings;
  const char *char16 = s.big_endian ? "UTF-16BE" : "UTF-16LE";
  const char *char32 = s.big_endian ? "UTF-32BE" : "UTF-32LE";
  const char *wide = s.wide_exec_charset;
  if (!wide) {
    // Without an explicit wide set the width of wchar_t decides: 8 bits select UTF-8, 16 select
    // UTF-16 and 32 select UTF-32, the last two in the target's byte order.
    wide = s.wchar_bits < 16 ? "UTF-8" : s.wchar_bits < 32 ? char16 : char32;
  }
  const char *narrow = s.exec_charset ? s.exec_charset : "UTF-8";
  prep_converter *c = reader->converters;
  c[0] = prep_open_converter(reader, narrow, "UTF-8");
  // Opening leaves the width at 0, so it is filled in afterwards for each slot. String decoding
  // derives its escape mask and terminator size from it.
  c[0].width = static_cast<std::uint32_t>(s.char_bits);
  c[1] = prep_open_converter(reader, "UTF-8", "UTF-8");
  c[1].width = static_cast<std::uint32_t>(s.char_bits);
  c[2] = prep_open_converter(reader, char16, "UTF-8");
  c[2].width = 16;
  c[3] = prep_open_converter(reader, char32, "UTF-8");
  c[3].width = 32;
  c[4] = prep_open_converter(reader, wide, "UTF-8");
  c[4].width = static_cast<std::uint32_t>(s.wchar_bits);
}

void prep_close_charsets(prep_instance *reader) {
  for (prep_converter &c : reader->converters) {
    if (is_iconv(c)) {
      iconv_close(static_cast<iconv_t>(c.descriptor));
      // With the function cleared, a second call no longer takes the slot for an open iconv
      // converter.
      c.function = nullptr;
    }
  }
}

// Takes over BUFFER: it is freed here once its text has been converted, and otherwise handed on to
// prep_pad_input. The caller must use the returned start and *TO_FREE afterwards, not the old
// pointer.
const unsigned char *prep_transcode_input(prep_instance *reader,
                                          const char *input_charset,
                                          unsigned char *buffer,
                                          std::size_t size, std::size_t length,
                                          unsigned char **to_free,
                                          std::size_t *out_length) {
  prep_converter converter =
      prep_open_converter(reader, "UTF-8", input_charset);
  if (converter.function != &prep_convert_copy) {
    prep_strbuf to{};
    // Starts with at least 64 KiB and with the input's own length when that is larger, so text
    // that does not expand needs no regrowth.
    to.capacity = length > 65536 ? length : 65536;
    to.text = static_cast<unsigned char *>(
        malloc_or_exit(static_cast<std::size_t>(to.capacity)));
    // A failed conversion is reported but not fatal: the text converted up to that point replaces
    // the input.
    if (!run_converter(converter, buffer, length, &to)) {
      prep_report(reader, PREP_DL_ERROR, "failure to convert %s to %s",
                  input_charset, "UTF-8");
    }
    std::free(buffer);
    // This converter was opened for one input only, so it is closed here and not by
    // prep_close_charsets.
    if (is_iconv(converter)) {
      iconv_close(static_cast<iconv_t>(converter.descriptor));
    }
    buffer = to.text;
    // Size is the allocated room and length the text in it; prep_pad_input receives both.
    size = static_cast<std::size_t>(to.capacity);
    length = static_cast<std::size_t>(to.length);
  }
  const unsigned char *start = prep_pad_input(buffer, size, &length, to_free);
  *out_length = length;
  return start;
}

std::uint32_t prep_exec_char_of(prep_instance *reader, unsigned char c) {
  // Only codes up to 126 are taken as basic source characters. Each failure path reports an
  // internal error and answers 0.
  if (c > 126) {
    prep_report(reader, PREP_DL_ICE,
                "character 0x%lx is not in the basic source character set\n",
                static_cast<unsigned long>(c));
    return 0;
  }
  // The zeroed buffer is allocated by the converter when needed, and freeing it is harmless if
  // that never happened.
  prep_strbuf out{};
  if (!run_converter(reader->converters[0], &c, 1, &out)) {
    std::free(out.text);
    prep_errno_report(reader, PREP_DL_ICE,
                      "converting to execution character set");
    return 0;
  }
  const std::uint64_t length = out.length;
  const std::uint32_t value = length ? out.text[0] : 0;
  std::free(out.text);
  // The result must be exactly one byte. An encoding that needs several bytes, or shift sequences,
  // for this character cannot be represented by the return value.
  if (length != 1) {
    prep_report(reader, PREP_DL_ICE,
                "character 0x%lx is not unibyte in execution character set",
                static_cast<unsigned long>(c));
    return 0;
  }
  return value;
}

const prep_converter *prep_converter_for_kind(const prep_instance *reader,
                                              unsigned kind) {
  switch (kind) {
  case TK_WCHAR:
  case TK_WSTRING:
    return &reader->converters[4];
  case TK_CHAR16:
  case TK_STRING16:
    return &reader->converters[2];
  case TK_CHAR32:
  case TK_STRING32:
    return &reader->converters[3];
  case TK_UTF8STRING:
    return &reader->converters[1];
  // Plain character constants and plain strings land here, as does any kind not listed above.
  default:
    return &reader->converters[0];
  }
}

// Writes VALUE as one target element without character conversion, splitting it into target chars
// of CHAR_WIDTH bits.
void prep_emit_numeric(std::uint32_t char_width, bool big_endian,
                       std::uint32_t value, prep_strbuf *out,
                       std::uint32_t target_width) {
  // A zero char width also takes this path, which keeps it out of the division below.
  if (target_width == char_width || char_width == 0) {
    strbuf_reserve(out, 1);
    out->text[out->length++] = static_cast<unsigned char>(value);
    return;
  }
  const std::uint32_t count = target_width / char_width;
  strbuf_reserve(out, count);
  // Shifting a 32-bit value by 32 is undefined, so a full-width char gets its mask spelled out;
  // the shift in the loop has the same guard.
  const std::uint32_t mask =
      char_width < 32 ? (std::uint32_t{1} << char_width) - 1 : 0xffffffffu;
  unsigned char *p = out->text + out->length;
  // With 8-bit chars, 0x12345678 for a 32-bit target comes out as 78 56 34 12, or as 12 34 56 78
  // when big-endian.
  for (std::uint32_t i = 0; i < count; ++i) {
    const unsigned char byte = static_cast<unsigned char>(value & mask);
    value = char_width < 32 ? value >> char_width : 0;
    p[big_endian ? count - 1 - i : i] = byte;
  }
  out->length += count;
}

namespace {

// Encodes a code point as UTF-8 into OUT (room for 6 bytes); the length,
// or 0 when it has no encoding (bit 31 set).
std::size_t encode_utf8(std::uint32_t c, unsigned char *out) {
  unsigned char *p = out;
  std::size_t room = 6;
  // Six bytes of room always suffice, so the range check is what actually decides.
  if (c > 0x7fffffff || write_utf8(c, &p, &room) != 0) {
    return 0;
  }
  return static_cast<std::size_t>(p - out);
}

// What every escape in one literal shares. The mask has the bits that fit one target element, for
// example 0xff for width 8, and the output buffer belongs to decode_strings.
struct escape_context {
  prep_instance *reader;
  const prep_converter *converter;
  prep_strbuf *out;
  std::uint32_t mask;
};

// Used for hex and octal escapes and for the terminator: these give a unit's value rather than a
// character, so no character set is applied.
void emit_value(const escape_context &e, std::uint32_t value) {
  prep_emit_numeric(static_cast<std::uint32_t>(e.reader->settings.char_bits),
                    e.reader->settings.big_endian != 0, value, e.out,
                    e.converter->width);
}

// Converts one source character given by an escape.
void emit_source_char(const escape_context &e, unsigned char c) {
  if (!run_converter(*e.converter, &c, 1, e.out)) {
    prep_errno_report(e.reader, PREP_DL_ERROR,
                      "converting escape sequence to execution character set");
  }
}

// Interprets the escape at P (the backslash); answers the position after it.
const unsigned char *convert_escape(const escape_context &e,
                                    const unsigned char *p,
                                    const unsigned char *limit) {
  prep_instance *reader = e.reader;
  const prep_settings &s = reader->settings;
  const unsigned char c = p[1];
  switch (c) {
  case 'u':
  case 'U': {
    // prep_valid_ucn moves p past the name and sets the code to 1 when the name is bad, so
    // decoding goes on after its error.
    std::uint32_t code = 1;
    prep_valid_ucn(reader, &p, limit, PREP_UCN_LITERAL, nullptr, &code);
    unsigned char utf8[6];
    std::size_t length = encode_utf8(code, utf8);
    if (length == 0) {
      // encode_utf8 does not set errno, so a code is supplied for the message.
      errno = E2BIG;
      prep_errno_report(reader, PREP_DL_ERROR,
                        "converting UCN to source character set");
    } else if (!run_converter(*e.converter, utf8, length, e.out)) {
      prep_errno_report(reader, PREP_DL_ERROR,
                        "converting UCN to execution character set");
    }
    return p;
  }
  case 'x': {
    if (s.warn_trad_differences) {
      prep_warn(reader, PREP_DR_TRADITIONAL,
                "the meaning of '\\x' is different in traditional C");
    }
    p += 2;
    std::uint32_t value = 0;
    bool overflow = false;
    bool digits = false;
    // Hex escapes have no digit limit and take every hex digit that follows.
    while (p < limit && hex_digit_values[*p] != HEX_NOT_DIGIT) {
      // If the top four bits are in use before the shift, they are about to be lost. This is
      // remembered, because the final value alone might look in range.
      overflow |= (value & 0xf0000000u) != 0;
      value = (value << 4) | hex_digit_values[*p];
      digits = true;
      ++p;
    }
    if (!digits) {
      prep_report(reader, PREP_DL_ERROR,
                  "\\x used with no following hex digits");
      return p;
    }
    // With 8-bit chars \x123 is 0x123, which exceeds the mask 0xff, so a diagnostic is given and
    // 0x23 is emitted.
    if (overflow || (value & ~e.mask) != 0) {
      prep_pedwarn(reader, PREP_DR_NONE, "hex escape sequence out of range");
      value &= e.mask;
    }
    emit_value(e, value);
    return p;
  }
  case '0':
  case '1':
  case '2':
  case '3':
  case '4':
  case '5':
  case '6':
  case '7': {
    ++p;
    std::uint32_t value = 0;
    // At most three digits are taken: \1234 is 0123, value 83, followed by an ordinary "4". Three
    // digits can still exceed 8 bits, as \777 is 511 and is cut to 255.
    for (int count = 0; count < 3 && p < limit && *p >= '0' && *p <= '7';
         ++count) {
      value = value * 8 + (*p - '0');
      ++p;
    }
    if ((value & ~e.mask) != 0) {
      prep_pedwarn(reader, PREP_DR_NONE, "octal escape sequence out of range");
      value &= e.mask;
    }
    emit_value(e, value);
    return p;
  }
  default:
    break;
  }
  // From here on the escape names a source character. Its UTF-8 code is converted like ordinary
  // text, so \n becomes whatever the execution set uses for code 10.
  unsigned char value = c;
  switch (c) {
  case '"':
  case '\'':
  case '?':
  case '\\':
    break;
  case '%':
  case '(':
  case '[':
  case '{':
    // These characters stand for themselves, and are diagnosed only in pedantic mode.
    if (s.pedantic_mode) {
      prep_pedwarn(reader, PREP_DR_NONE, "unknown escape sequence: '\\%c'", c);
    }
    break;
  case 'a':
    if (s.warn_trad_differences) {
      prep_warn(reader, PREP_DR_TRADITIONAL,
                "the meaning of '\\a' is different in traditional C");
    }
    value = 7;
    break;
  case 'b':
    value = 8;
    break;
  case 'f':
    value = 12;
    break;
  case 'n':
    value = 10;
    break;
  case 'r':
    value = 13;
    break;
  case 't':
    value = 9;
    break;
  case 'v':
    value = 11;
    break;
  case 'e':
  case 'E':
    if (s.pedantic_mode) {
      prep_pedwarn(reader, PREP_DR_NONE,
                   "non-ISO-standard escape sequence, '\\%c'", c);
    }
    value = 27;
    break;
  default:
    // An unknown escape keeps the character after the backslash, so \q yields q. A character that
    // is not visible is shown as octal digits in the message.
    if (char_has_class(c, CC_GRAPH)) {
      prep_pedwarn(reader, PREP_DR_NONE, "unknown escape sequence: '\\%c'", c);
    } else {
      char octal[8];
      std::snprintf(octal, sizeof octal, "%03o", static_cast<unsigned>(c));
      prep_pedwarn(reader, PREP_DR_NONE, "unknown escape sequence: '\\%s'",
                   octal);
    }
    break;
  }
  emit_source_char(e, value);
  return p + 2;
}

// Skips the prefix letters of a literal's spelling.
const unsigned char *skip_prefix(const unsigned char *p,
                                 const unsigned char *limit) {
  // Handles L, U, u and u8. An R is left in place, since the caller uses it to recognize a raw
  // string.
  if (p < limit && (*p == 'L' || *p == 'U')) {
    ++p;
  } else if (p < limit && *p == 'u') {
    ++p;
    if (p < limit && *p == '8') {
      ++p;
    }
  }
  return p;
}

// Joins COUNT adjacent literals into one malloc'ed text with a single terminator. On success the
// caller owns result->text; on failure everything is freed and RESULT is left unset.
bool decode_strings(prep_instance *reader, const prep_string_value *strings,
                    std::size_t count, prep_string_value *result,
                    const prep_converter *converter) {
  prep_strbuf out{};
  out.capacity = count && strings[0].length > 256 ? strings[0].length : 256;
  out.text = static_cast<unsigned char *>(
      malloc_or_exit(static_cast<std::size_t>(out.capacity)));
  // A width of 32 gets the full mask directly, because shifting a 32-bit one by 32 is undefined.
  const escape_context e{reader, converter, &out,
                         converter->width < 32
                             ? (std::uint32_t{1} << converter->width) - 1
                             : 0xffffffffu};
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char *p = strings[i].text;
    const unsigned char *limit = p + strings[i].length;
    p = skip_prefix(p, limit);
    if (p < limit && *p == 'R') {
      // R"delim(body)delim": the body is converted as it stands.
      const unsigned char *open = p + 2;
      // p is at the R, so p + 2 is just after the quote, and the delimiter runs from there to the
      // parenthesis.
      while (open < limit && *open != '(') {
        ++open;
      }
      const std::size_t delimiter = static_cast<std::size_t>(open - (p + 2));
      const unsigned char *close = limit;
      // Searches backwards for the closing quote, which passes over a user-defined suffix.
      while (close > open && *(close - 1) != '"') {
        --close;
      }
      const unsigned char *body = open + 1;
      // Steps back over the quote, the delimiter and the ")". In R"ab(x)ab" the body starts at 5
      // and the closing quote is at 9, so the body ends at 9 - 2 - 1 = 6. A text too short for
      // that has an empty body.
      const unsigned char *body_end =
          close - 1 >= body + delimiter + 1 ? close - 1 - delimiter - 1 : body;
      if (body < body_end &&
          !run_converter(*converter, body,
                         static_cast<std::size_t>(body_end - body), &out)) {
        goto fail;
      }
      continue;
    }
    {
      // Between the opening quote and the last quote of the same kind (a
      // user-defined suffix may follow it).
      const unsigned char quote = p < limit ? *p : '"';
      const unsigned char *end = limit;
      while (end > p + 1 && *(end - 1) != quote) {
        --end;
      }
      // Excludes the closing quote. If only the opening quote exists, end already equals p + 1 and
      // the range is empty.
      if (end > p + 1) {
        --end;
      }
      ++p;
      while (p < end) {
        const unsigned char *run = p;
        // Everything up to the next backslash is converted in one call. Stopping there cannot
        // split a character, as UTF-8 never uses that byte inside a multibyte sequence.
        while (p < end && *p != '\\') {
          ++p;
        }
        if (p > run &&
            !run_converter(*converter, run, static_cast<std::size_t>(p - run),
                           &out)) {
          goto fail;
        }
        if (p < end) {
          // The limit is the closing quote, so digits are never collected beyond the literal.
          p = convert_escape(e, p, end);
        }
      }
    }
  }
  // One terminator follows all the pieces, in the target's width: "ab" "cd" gives five bytes in a
  // narrow string and twenty in a 32-bit one.
  emit_value(e, 0);
  // Trims the spare capacity; asking for at least one byte avoids a realloc to size 0.
  out.text = static_cast<unsigned char *>(realloc_or_exit(
      out.text, static_cast<std::size_t>(out.length ? out.length : 1)));
  result->text = out.text;
  result->length = static_cast<std::uint32_t>(out.length);
  return true;
fail:
  prep_errno_report(reader, PREP_DL_ERROR,
                    "converting to execution character set");
  std::free(out.text);
  return false;
}

} // namespace

bool prep_decode_string_literals(prep_instance *reader,
                                 const prep_string_value *strings,
                                 std::size_t count, prep_string_value *out,
                                 unsigned kind) {
  return decode_strings(reader, strings, count, out,
                        prep_converter_for_kind(reader, kind));
}

bool prep_decode_string_untranslated(prep_instance *reader,
                                     const prep_string_value *strings,
                                     std::size_t count,
                                     prep_string_value *out) {
  // Escapes are still interpreted and range-checked against the narrow width, but the characters
  // stay in UTF-8 whatever the execution set is.
  prep_converter copy = copy_converter();
  copy.width = reader->converters[0].width;
  return decode_strings(reader, strings, count, out, &copy);
}

namespace {

// Sign-extends VALUE from WIDTH bits when signed and negative, else keeps
// only those bits.
std::uint32_t fit_width(std::uint32_t value, std::uint64_t width,
                        bool is_unsigned) {
  // At 32 bits there is nothing to extend, and the shift below would be undefined.
  if (width >= 32) {
    return value;
  }
  const std::uint32_t mask = (std::uint32_t{1} << width) - 1;
  // For width 8, 0xff becomes 0xffffffff when signed and stays 0xff when unsigned.
  if (!is_unsigned && (value & (std::uint32_t{1} << (width - 1)))) {
    return value | ~mask;
  }
  return value & mask;
}

} // namespace

std::uint32_t prep_char_constant_value(prep_instance *reader,
                                       const prep_lexeme *token,
                                       std::uint32_t *chars_seen,
                                       int *is_unsigned) {
  const prep_settings &s = reader->settings;
  *chars_seen = 0;
  *is_unsigned = 0;
  // Length includes the quotes: '' has 2 characters, and a one-letter prefix makes it 3.
  const std::uint32_t empty_length = token->kind == TK_CHAR ? 2 : 3;
  if (token->value.str.length <= empty_length) {
    prep_report(reader, PREP_DL_ERROR, "empty character constant");
    return 0;
  }
  prep_string_value decoded;
  // A failed decode has already been reported and leaves no text to free.
  if (!prep_decode_string_literals(reader, &token->value.str, 1, &decoded,
                                   token->kind)) {
    return 0;
  }
  std::uint32_t result = 0;
  if (token->kind == TK_CHAR) {
    const std::uint64_t width = s.char_bits ? s.char_bits : 8;
    const std::uint32_t mask =
        width < 32 ? (std::uint32_t{1} << width) - 1 : 0xffffffffu;
    // The number of chars that fit an int, for instance 32 / 8 = 4, and never less than 1.
    std::uint64_t max_chars = s.int_bits / width;
    if (max_chars == 0) {
      max_chars = 1;
    }
    // The decoded text ends with a terminator, which is not part of the constant.
    std::uint64_t count = decoded.length ? decoded.length - 1 : 0;
    // Each char shifts the earlier ones up: 'ab' is 0x61 * 256 + 0x62 = 0x6162. In 'abcde' the
    // first char is shifted out of the 32 bits, leaving 0x62636465.
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint32_t c = decoded.text[i] & mask;
      result = width < 32 ? (result << width) | c : c;
    }
    if (count > max_chars) {
      prep_warn(reader, PREP_DR_NONE,
                "character constant too long for its type");
      count = max_chars;
    } else if (count > 1 && s.warn_multichar_const) {
      prep_warn(reader, PREP_DR_MULTICHAR,
                "multi-character character constant");
    }
    bool unsigned_result;
    std::uint64_t result_width;
    // Several chars make a signed int-wide value, while a single one follows the signedness and
    // width of the target's char.
    if (count > 1) {
      unsigned_result = false;
      result_width = s.int_bits;
    } else {
      unsigned_result = s.char_unsigned != 0;
      result_width = width;
    }
    result = fit_width(result, result_width, unsigned_result);
    *is_unsigned = unsigned_result;
    *chars_seen = static_cast<std::uint32_t>(count);
  } else {
    const prep_converter *converter =
        prep_converter_for_kind(reader, token->kind);
    const std::uint64_t width = converter->width;
    const std::uint64_t char_bits = s.char_bits ? s.char_bits : 8;
    std::uint64_t bytes = width / char_bits;
    if (bytes == 0) {
      bytes = 1;
    }
    // This count includes the terminator, so one character gives 2 and the constant's last
    // character is at index count - 2. L'ab' therefore has the value of b.
    const std::uint64_t characters = decoded.length / bytes;
    if (characters >= 2) {
      const unsigned char *last = decoded.text + (characters - 2) * bytes;
      for (std::uint64_t i = 0; i < bytes; ++i) {
        // Visits the bytes from the most significant down, whichever end the target stores first.
        const std::uint64_t index = s.big_endian ? i : bytes - 1 - i;
        result =
            char_bits < 32 ? (result << char_bits) | last[index] : last[index];
      }
    }
    // Counts target elements, not characters: in UTF-16 one character above 0xFFFF takes two
    // elements, so it draws this warning and the value is its second surrogate.
    if (characters > 2) {
      prep_warn(reader, PREP_DR_NONE,
                "character constant too long for its type");
    }
    const bool unsigned_result = token->kind == TK_CHAR16 ||
                                 token->kind == TK_CHAR32 ||
                                 s.wchar_unsigned != 0;
    result = fit_width(result, width, unsigned_result);
    *is_unsigned = unsigned_result;
    *chars_seen = 1;
  }
  // The decoded text was allocated for this call alone; the const is only in the result type.
  std::free(const_cast<unsigned char *>(decoded.text));
  return result;
}

// Finds the first row whose last code is at least C, which requires the rows to be sorted by that
// field. A code beyond every row gets the last row, so callers have to bound C themselves.
const prep_ucn_range *prep_ucn_row(std::uint32_t c) {
  std::size_t low = 0;
  std::size_t high = prep_ucn_range_count - 1;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (prep_ucn_ranges[middle].last >= c) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return &prep_ucn_ranges[low];
}

namespace {

// Updates the running normalization level of an identifier, from 0 for the strictest form to 3 for
// none. The level only rises, so the worst character decides for the whole name.
void check_normalization(prep_instance *reader, const prep_ucn_range *row,
                         std::uint32_t c, prep_norm_state *norm) {
  const std::uint32_t previous = norm->previous;
  // A combining mark of a lower nonzero class than the one before it is out of canonical order, so
  // the name is in no normalized form.
  if (row->combining_class != 0 &&
      row->combining_class < norm->previous_class) {
    norm->level = 3;
  } else if (row->flags & PREP_UCN_CONTEXT) {
    // For these characters the answer depends on the one before: after the listed partner the two
    // would compose into one.
    if ((c == 0x9be && previous == 0x9c7) ||
        (c == 0xb3e && previous == 0xb47) ||
        (c == 0xbbe && (previous == 0xbc6 || previous == 0xbc7)) ||
        (c == 0xcc2 && previous == 0xcc6) ||
        (c == 0xd3e && (previous == 0xd46 || previous == 0xd47))) {
      norm->level = 3;
    } else if (c == 0x9be || c == 0xb3e || c == 0xbbe || c == 0xcc2 ||
               c == 0xd3e) {
      // Not after the vowel sign it composes with.
    } else if (c >= 0x1161 && c <= 0x1175) {
      // A leading and a vowel jamo in sequence would compose into a Hangul syllable.
      if (previous >= 0x1100 && previous <= 0x1112 && norm->level < 2) {
        norm->level = 2;
      }
    } else if (c >= 0x11a8 && c <= 0x11c2) {
      // Syllables come in blocks of 28, the first of each having no final consonant. 0xAC00 can
      // still absorb this trailing jamo, while 0xAC01 cannot.
      if (previous >= 0xac00 && previous <= 0xd7a3 &&
          (previous - 0xac00) % 28 == 0 && norm->level < 2) {
        norm->level = 2;
      }
    } else {
      prep_report(reader, PREP_DL_ICE, "Character %x might not be NFKC", c);
    }
  } else if (row->flags & PREP_UCN_NFKC) {
  } else if (row->flags & PREP_UCN_NFC) {
    if (norm->level < 1) {
      norm->level = 1;
    }
  } else if (row->flags & PREP_UCN_NFC_MAYBE) {
    if (norm->level < 2) {
      norm->level = 2;
    }
  } else {
    norm->level = 3;
  }
  // Recorded for every character, whichever branch was taken, since the next one is judged against
  // it.
  norm->previous = c;
  norm->previous_class = row->combining_class;
}

} // namespace

// Reads the name at the backslash in *POS. A false result means only that too few digits were
// found outside a literal, and then *POS has not moved. In every other case *POS is past the name
// and *CODE is set, even if an error was reported, so callers can carry on.
bool prep_valid_ucn(prep_instance *reader, const unsigned char **pos,
                    const unsigned char *limit, int position,
                    prep_norm_state *norm, std::uint32_t *code) {
  const prep_settings &s = reader->settings;
  const unsigned char *base = *pos;
  const unsigned char *p = base + 1;
  const unsigned char letter = *p++;
  if (!s.is_cxx && !s.is_c99) {
    prep_warn(reader, PREP_DR_NONE,
              "universal character names are only valid in C++ and C99");
  } else if (s.warn_trad_differences && position == PREP_UCN_LITERAL) {
    prep_warn(reader, PREP_DR_TRADITIONAL,
              "the meaning of '\\%c' is different in traditional C", letter);
  }
  int length = 4;
  if (letter == 'U') {
    length = 8;
  } else if (letter != 'u') {
    prep_report(reader, PREP_DL_ICE, "In _cpp_valid_ucn but not a UCN");
  }
  std::uint32_t value = 0;
  int digits = 0;
  while (digits < length && p < limit &&
         hex_digit_values[*p] != HEX_NOT_DIGIT) {
    value = (value << 4) | hex_digit_values[*p];
    ++p;
    ++digits;
  }
  const int spelled = static_cast<int>(p - base);
  const char *text = reinterpret_cast<const char *>(base);
  // In an identifier a short name may simply not be a universal character name, so nothing is
  // reported. In a literal it is an error, and 1 is the substitute code.
  if (digits < length) {
    if (position != PREP_UCN_LITERAL) {
      return false;
    }
    *pos = p;
    prep_report(reader, PREP_DL_ERROR,
                "incomplete universal character name %.*s", spelled, text);
    *code = 1;
    return true;
  }
  *pos = p;
  // Outside C++ codes below 0xA0 are refused, except 0x24, 0x40 and 0x60. In every language mode
  // surrogates and values with bit 31 set are refused.
  if ((!s.is_cxx && value < 0xa0 && value != 0x24 && value != 0x40 &&
       value != 0x60) ||
      (value & 0x80000000u) || (value >= 0xd800 && value <= 0xdfff)) {
    prep_report(reader, PREP_DL_ERROR,
                "%.*s is not a valid universal character", spelled, text);
    *code = 1;
    return true;
  }
  *code = value;
  if (position == PREP_UCN_LITERAL) {
    return true;
  }
  if (value == 0x24 && s.dollar_idents) {
    // The setting is cleared after the first report, so the diagnostic appears once per reader,
    // and text in a skipped group does not use it up.
    if (reader->settings.warn_dollar_once && !reader->input.in_skipped_group) {
      reader->settings.warn_dollar_once = 0;
      prep_pedwarn(reader, PREP_DR_NONE, "'$' in identifier or number");
    }
    // A dollar takes no part in composition, so the next character starts from a fresh state.
    if (norm) {
      norm->previous = 0;
      norm->previous_class = 0;
    }
    return true;
  }
  // The range table is consulted only for codes up to 0xFFFF; a larger one is reported, but *CODE
  // keeps its value.
  if (value > 0xffff) {
    prep_report(reader, PREP_DL_ERROR,
                "universal character %.*s is not valid in an identifier",
                spelled, text);
    return true;
  }
  const prep_ucn_range *row = prep_ucn_row(value);
  // Normally a code listed for either language is accepted. Pedantic mode requires the flag of the
  // language in use.
  const bool allowed =
      (row->flags & (PREP_UCN_C99 | PREP_UCN_CXX)) != 0 &&
      !(s.pedantic_mode && !s.is_cxx && s.is_c99 &&
        !(row->flags & PREP_UCN_C99)) &&
      !(s.pedantic_mode && s.is_cxx && !(row->flags & PREP_UCN_CXX));
  if (!allowed) {
    prep_report(reader, PREP_DL_ERROR,
                "universal character %.*s is not valid in an identifier",
                spelled, text);
    return true;
  }
  if (norm) {
    check_normalization(reader, row, value, norm);
  }
  // In C99 a digit listed in the table may appear later in an identifier but not first. This is
  // reported after the normalization state has been updated.
  if (!s.is_cxx && s.is_c99 && (row->flags & PREP_UCN_DIGIT) &&
      position == PREP_UCN_START) {
    prep_report(reader, PREP_DL_ERROR,
                "universal character %.*s is not valid at the start of an "
                "identifier",
                spelled, text);
  }
  return true;
}

const unsigned char *prep_decode_identifier(prep_instance *reader,
                                            const unsigned char *text,
                                            std::size_t length,
                                            std::size_t *out_length) {
  // A UCN of 6 or 10 bytes never gives more than 6 bytes of UTF-8.
  unsigned char *result = prep_text_alloc(reader, length + 1);
  unsigned char *out = result;
  const unsigned char *p = text;
  const unsigned char *limit = text + length;
  while (p < limit) {
    if (*p == '\\' && limit - p >= 2 && (p[1] == 'u' || p[1] == 'U')) {
      const int digits = p[1] == 'u' ? 4 : 8;
      std::uint32_t value = 0;
      int i = 0;
      for (; i < digits && p + 2 + i < limit &&
             hex_digit_values[p[2 + i]] != HEX_NOT_DIGIT;
           ++i) {
        value = (value << 4) | hex_digit_values[p[2 + i]];
      }
      // Unless all 4 or 8 digits are present, the backslash is copied as an ordinary byte and the
      // rest follows in later passes.
      if (i == digits) {
        const std::size_t n = encode_utf8(value, out);
        if (n == 0) {
          errno = E2BIG;
          prep_errno_report(reader, PREP_DL_ERROR,
                            "converting UCN to source character set");
          // Stops at a value that has no encoding; the result is then the terminated text decoded
          // so far.
          break;
        }
        out += n;
        p += 2 + digits;
        continue;
      }
    }
    *out++ = *p++;
  }
  *out = '\0';
  *out_length = static_cast<std::size_t>(out - result);
  return result;
}
