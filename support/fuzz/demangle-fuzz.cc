// libFuzzer target: any text, with option bits from its first byte, must
// demangle or fail without crash, hang or unbounded memory.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/demangle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size == 0)
    return 0;
  int options = data[0] & 0x7f;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  // Mostly mangled names: prefix "_Z" unless the options allow types.
  if (!(options & DMG_ALLOW_TYPES) && text.compare(0, 2, "_Z") != 0)
    text = "_Z" + text;
  std::free(dmg_demangle(text.c_str(), options));
  int ctor, dtor;
  dmg_classify_structor(text.c_str(), &ctor, &dtor);
  return 0;
}
