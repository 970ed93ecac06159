// The bytes a preprocessor fuzz target is given, opened as the main file of
// a reader: copied into the file reader's buffer shape (the data, its
// line-end byte and 15 more zero bytes, in one allocation).
#ifndef ZOR_PREPROCESSOR_FUZZ_FUZZ_INPUT_H
#define ZOR_PREPROCESSOR_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "preprocessor/files.h"
#include "preprocessor/host-extras.h"
#include "preprocessor/preprocessor.h"
#include "support/alloc.h"

// Opens DATA[0..SIZE) as the main file "fuzz.c"; returns the allocation
// holding the text, to be freed once the reader is destroyed.
inline unsigned char *open_fuzz_input(prep_instance *reader,
                                      const std::uint8_t *data,
                                      std::size_t size) {
  auto *buffer = static_cast<unsigned char *>(malloc_or_exit(size + 16));
  if (size) {
    std::memcpy(buffer, data, size);
  }
  std::size_t length = size;
  unsigned char *block = nullptr;
  const unsigned char *text =
      prep_pad_input(buffer, size + 16, &length, &block);
  prep_open_main_text(reader, "fuzz.c", const_cast<unsigned char *>(text),
                      length);
  return block;
}

#endif
