// ELF reading for the stack-trace library: the running executable and the
// shared objects loaded with it, read through read-only private mappings;
// their function symbols and their DWARF sections.
#ifndef ZOR_STACKTRACE_ELF_H
#define ZOR_STACKTRACE_ELF_H

#include "stacktrace/common.h"

#include <cstddef>
#include <cstdint>

struct dl_phdr_info;

// A mapped piece of a file: `start` is the byte at the requested offset.
struct stackwalk_view {
  const unsigned char *start;
  void *map_start;
  std::size_t map_length;
};

struct stackwalk_symbol {
  const char *name;      // in the image's string section, which stays mapped
  std::uint64_t address; // the value as stored in the file
  std::uint64_t size;
};

struct stackwalk_symbol_table {
  stackwalk_symbol_table *next;
  stackwalk_symbol *symbols;
  std::uint64_t count;
  // Where the image is loaded: stored values plus this are run-time
  // addresses (0 for a fixed-address executable).
  std::uintptr_t load_address;
};

// The debug sections looked for, in this order.
extern const char *const stackwalk_debug_section_names[5];

int stackwalk_map_view(stackwalk_state *state, int descriptor,
                       std::uint64_t offset, std::uint64_t size,
                       stackwalk_error_cb error_cb, void *data,
                       stackwalk_view *view);
void stackwalk_unmap_view(stackwalk_state *state, stackwalk_view *view,
                          stackwalk_error_cb error_cb, void *data);

// Reads the executable open on `descriptor` and the loaded shared objects;
// installs the symbol function and gives the lookup function.  1 or 0.
int stackwalk_read_executable(stackwalk_state *state, int descriptor,
                              stackwalk_error_cb error_cb, void *data,
                              stackwalk_lookup_fn *lookup_fn);

// Reads one ELF image loaded at `load_address`; always closes descriptor.
int stackwalk_elf_read_image(stackwalk_state *state, int descriptor,
                             std::uintptr_t load_address,
                             stackwalk_error_cb error_cb, void *data,
                             stackwalk_lookup_fn *lookup_fn, int *found_symbols,
                             int *found_dwarf);

int stackwalk_elf_shared_object_cb(dl_phdr_info *info, std::size_t size,
                                   void *context);

int stackwalk_elf_no_debug(stackwalk_state *state, std::uintptr_t pc,
                           stackwalk_frame_cb frame_cb,
                           stackwalk_error_cb error_cb, void *data);
void stackwalk_elf_no_symbols(stackwalk_state *state, std::uintptr_t pc,
                              stackwalk_symbol_cb symbol_cb,
                              stackwalk_error_cb error_cb, void *data);
void stackwalk_elf_symbol_lookup(stackwalk_state *state, std::uintptr_t pc,
                                 stackwalk_symbol_cb symbol_cb,
                                 stackwalk_error_cb error_cb, void *data);
bool stackwalk_elf_symbol_order(const stackwalk_symbol &a,
                                const stackwalk_symbol &b);

#endif
