// libFuzzer target for the response-file quoting: any text splits without
// fault, and what argv_write_escaped writes for the result splits back into
// the same arguments.
#include "support/argv.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  arg_vector args = argv_from_string(text.c_str());
  if (argv_count(args) < 1)
    std::abort();

  char *written = nullptr;
  std::size_t length = 0;
  std::FILE *stream = open_memstream(&written, &length);
  if (stream == nullptr || argv_write_escaped(args, stream) != 0)
    std::abort();
  std::fclose(stream);

  arg_vector again = argv_from_string(written);
  int n = argv_count(args);
  if (argv_count(again) != n)
    std::abort();
  for (int i = 0; i < n; ++i)
    if (std::strcmp(args[i], again[i]) != 0)
      std::abort();

  argv_release(again);
  argv_release(args);
  std::free(written);
  return 0;
}
