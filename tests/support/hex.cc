// Bytes written as lower-case hexadecimal.
#include "tests/support/hex.h"

namespace zor_test {

// Turns each byte into two digits, high four bits first, with the separator only between bytes:
// 0x0a 0xff with ":" gives "0a:ff", and size 0 gives "".
std::string hex_bytes(const void *data, std::size_t size,
                      const char *separator) {
  static const char digits[] = "0123456789abcdef";
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    if (i != 0)
      out += separator;
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

} // namespace zor_test
