#include "preprocessor/charset.h"

#include "preprocessor/chunks.h"
#include "preprocessor/lexer.h"
#include "support/chartab.h"

void prep_init_charsets(prep_instance *) {}
void prep_close_charsets(prep_instance *) {}

bool prep_valid_ucn(prep_instance *, const unsigned char **pos,
                    const unsigned char *limit, int, prep_norm_state *norm,
                    std::uint32_t *code) {
  const unsigned char *p = *pos;
  if (limit - p < 2 || p[0] != '\\' || (p[1] != 'u' && p[1] != 'U')) {
    return false;
  }
  const int digits = p[1] == 'u' ? 4 : 8;
  if (limit - p < 2 + digits) {
    return false;
  }
  std::uint32_t value = 0;
  for (int i = 0; i < digits; ++i) {
    unsigned char d = hex_digit_values[p[2 + i]];
    if (d == HEX_NOT_DIGIT) {
      return false;
    }
    value = value * 16 + d;
  }
  if (value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff) ||
      value < 0xa0) {
    return false;
  }
  *pos = p + 2 + digits;
  *code = value;
  if (norm) {
    norm->previous = value;
    norm->previous_class = 0;
  }
  return true;
}

namespace {

unsigned char *put_utf8(unsigned char *out, std::uint32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<unsigned char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<unsigned char>(0xc0 | (c >> 6));
    *out++ = static_cast<unsigned char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    *out++ = static_cast<unsigned char>(0xe0 | (c >> 12));
    *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3f));
    *out++ = static_cast<unsigned char>(0x80 | (c & 0x3f));
  } else {
    *out++ = static_cast<unsigned char>(0xf0 | (c >> 18));
    *out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3f));
    *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3f));
    *out++ = static_cast<unsigned char>(0x80 | (c & 0x3f));
  }
  return out;
}

}  // namespace

const unsigned char *prep_decode_identifier(prep_instance *reader,
                                            const unsigned char *text,
                                            std::size_t length,
                                            std::size_t *out_length) {
  // A UCN of 6 or 10 bytes never gives more than 4 bytes of UTF-8.
  unsigned char *result = prep_text_alloc(reader, length + 1);
  unsigned char *out = result;
  const unsigned char *p = text;
  const unsigned char *limit = text + length;
  while (p < limit) {
    std::uint32_t code;
    if (*p == '\\' && prep_valid_ucn(reader, &p, limit, PREP_UCN_INSIDE,
                                     nullptr, &code)) {
      out = put_utf8(out, code);
    } else {
      *out++ = *p++;
    }
  }
  *out = '\0';
  *out_length = static_cast<std::size_t>(out - result);
  return result;
}
