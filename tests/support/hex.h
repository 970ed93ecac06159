// Bytes written as lower-case hexadecimal, for comparing digests and
// converter output in test expectations.
#ifndef ZOR_TESTS_SUPPORT_HEX_H
#define ZOR_TESTS_SUPPORT_HEX_H

#include <cstddef>
#include <string>

namespace zor_test {

// Two hex digits per byte, with SEPARATOR between bytes.
std::string hex_bytes(const void *data, std::size_t size,
                      const char *separator = "");

inline std::string hex_bytes(const std::string &bytes,
                             const char *separator = "") {
  return hex_bytes(bytes.data(), bytes.size(), separator);
}

// An MD5 digest as md5sum prints it.
inline std::string digest_hex(const unsigned char digest[16]) {
  return hex_bytes(digest, 16);
}

} // namespace zor_test

#endif
