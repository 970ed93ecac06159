// ELF reading of the running executable and its loaded shared objects.
#include "stacktrace/elf.h"

#include "stacktrace/common.h"
#include "stacktrace/lines.h"
#include "stacktrace/mem.h"
#include "stacktrace/sort.h"

#include <cerrno>
#include <cstring>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Opens ELF images through bounded file mappings, collects their function symbols and passes their
// debug sections to the DWARF reader. Reading starts with the executable and then goes through the
// loaded shared objects; symbol tables are appended to a list in the shared state, while headers
// and section names are mapped only as long as parsing needs them. Symbol names and debug data are
// used in place, so those mappings outlive the read. Afterwards the symbol lookup is installed in
// the state and the line lookup is handed back to the caller, with stub functions standing in when
// no image had the data.
const char *const stackwalk_debug_section_names[5] = {
    ".debug_info", ".debug_line", ".debug_abbrev", ".debug_ranges",
    ".debug_str"};

namespace {

// These index both the section name array above and the local debug[] and p[] arrays, so the order
// here must match the order of the names.
enum { DEBUG_INFO, DEBUG_LINE, DEBUG_ABBREV, DEBUG_RANGES, DEBUG_STR };

// Entry sizes of the 64-bit ELF layout, which is why the reader accepts only class 2 files. The
// fixed field offsets used below belong to the same layout.
constexpr std::uint64_t ehdr_size = 64;
constexpr std::uint64_t shdr_size = 64;
constexpr std::uint64_t sym_size = 24;
// The trailing underscores keep these names apart from the macros that <link.h> brings in through
// <elf.h>.
constexpr std::uint32_t SHT_SYMTAB_ = 2;
constexpr std::uint32_t SHT_NOBITS_ = 8;
constexpr std::uint32_t SHT_DYNSYM_ = 11;
constexpr unsigned STT_FUNC_ = 2;

// An empty view needs no mapping; its start is never read.
const unsigned char empty_view_byte = 0;

// The get functions copy with memcpy because a field in a mapped file may lie at an address not
// aligned for its type. Values come out in the host's byte order.
std::uint16_t get16(const unsigned char *p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t get32(const unsigned char *p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t get64(const unsigned char *p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether [offset, offset + size) lies inside a file of file_size bytes.
bool in_file(std::uint64_t offset, std::uint64_t size,
             std::uint64_t file_size) {
  // Written without adding offset and size, since that sum could wrap. With a 200-byte file,
  // offset 100 and size 2^64 - 50, the sum would be 50 and look valid; here the size is compared
  // with the remaining 100 and refused.
  return offset <= file_size && size <= file_size - offset;
}

// The size of a string section counted up to its last NUL, so that every
// offset below it starts a terminated text.
std::uint64_t terminated_size(const unsigned char *p, std::uint64_t size) {
  // For the five bytes "ab", NUL, "cd" the result is 3: the unterminated tail is cut off. Without
  // any NUL the result is 0, so callers then refuse every index.
  while (size > 0 && p[size - 1] != 0)
    --size;
  return size;
}

// A size of 0 stands for a section that is absent or empty; both are handled alike.
struct section_info {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

} // namespace

// Maps a read-only window of the file at any byte offset, although mmap wants a page-aligned one.
// With 4096-byte pages, offset 5000 and size 100, in_page is 904, base is 4096 and one page is
// mapped; start then points 904 bytes into it. The caller must have checked the range against the
// file size. The view is filled in only on success.
int stackwalk_map_view(stackwalk_state *, int descriptor, std::uint64_t offset,
                       std::uint64_t size, stackwalk_error_cb error_cb,
                       void *data, stackwalk_view *view) {
  if (size == 0) {
    view->start = &empty_view_byte;
    view->map_start = nullptr;
    view->map_length = 0;
    return 1;
  }
  std::uint64_t page = stackwalk_page_size();
  std::uint64_t in_page = offset % page;
  std::uint64_t base = offset - in_page;
  // Keeps the rounding sum below from wrapping, which would give a mapping shorter than the
  // requested size.
  if (size > SIZE_MAX - in_page - page) {
    error_cb(data, "mmap", ENOMEM);
    return 0;
  }
  std::uint64_t length = (size + in_page + page - 1) / page * page;
  void *map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor,
                   static_cast<off_t>(base));
  if (map == MAP_FAILED) {
    error_cb(data, "mmap", errno);
    return 0;
  }
  view->start = static_cast<const unsigned char *>(map) + in_page;
  view->map_start = map;
  view->map_length = length;
  return 1;
}

void stackwalk_unmap_view(stackwalk_state *, stackwalk_view *view,
                          stackwalk_error_cb error_cb, void *data) {
  if (view->map_length == 0)
    return;
  if (munmap(view->map_start, view->map_length) < 0)
    error_cb(data, "munmap", errno);
  // A zero length marks the view as holding no mapping, so a second call does nothing. The failure
  // path of stackwalk_elf_read_image relies on this.
  view->map_length = 0;
}

// Besides reporting the missing data, this function's address serves as a marker:
// stackwalk_read_executable compares against it to see whether a real line lookup is already
// installed.
int stackwalk_elf_no_debug(stackwalk_state *, std::uintptr_t,
                           stackwalk_frame_cb, stackwalk_error_cb error_cb,
                           void *data) {
  error_cb(data, "no debug info in ELF executable", -1);
  return 0;
}

void stackwalk_elf_no_symbols(stackwalk_state *, std::uintptr_t,
                              stackwalk_symbol_cb, stackwalk_error_cb error_cb,
                              void *data) {
  error_cb(data, "no symbol table in ELF executable", -1);
}

// Compares addresses only; symbols sharing an address keep their table order because the sort is
// stable.
bool stackwalk_elf_symbol_order(const stackwalk_symbol &a,
                                const stackwalk_symbol &b) {
  return a.address < b.address;
}

// Calls symbol_cb exactly once, with a null name and address 0 when nothing covers the pc. It
// searches only the table at the head of the list.
void stackwalk_elf_symbol_lookup(stackwalk_state *state, std::uintptr_t pc,
                                 stackwalk_symbol_cb symbol_cb,
                                 stackwalk_error_cb, void *data) {
  // In a threaded state another thread may be adding tables, hence the acquire load: it lets the
  // fields written before a releasing store of the pointer be seen here.
  const stackwalk_symbol_table *t =
      state->threaded ? __atomic_load_n(&state->symbol_data, __ATOMIC_ACQUIRE)
                      : state->symbol_data;
  if (t != nullptr) {
    // Symbol values are file addresses; the pc is a run-time address.
    std::uint64_t at = pc - t->load_address;
    std::uint64_t lo = 0, hi = t->count;
    // Binary search over the half-open index range [lo, hi), which needs the table sorted by
    // address. With symbols at 0x100 (size 0x40) and 0x180 (size 0x20), the address 0x150 first
    // gives hi = 1, then lies 0x50 past the first symbol and gives lo = 1, so the search ends with
    // no match. A symbol of size 0 never matches.
    while (lo < hi) {
      std::uint64_t mid = lo + (hi - lo) / 2;
      const stackwalk_symbol &s = t->symbols[mid];
      // This test must come first: it ensures that the subtraction in the next one cannot wrap.
      if (at < s.address)
        hi = mid;
      else if (at - s.address >= s.size)
        lo = mid + 1;
      else {
        symbol_cb(data, pc, s.name, s.address + t->load_address);
        return;
      }
    }
  }
  symbol_cb(data, pc, nullptr, 0);
}

namespace {

// Reads the function symbols of the symbol table `symtab` (a section
// header) with its string table `strtab`; appends the table to the state.
int read_symbols(stackwalk_state *state, int descriptor,
                 std::uintptr_t load_address, std::uint64_t file_size,
                 const unsigned char *symtab, const unsigned char *strtab,
                 stackwalk_error_cb error_cb, void *data) {
  // Offsets 24 and 32 of a section header hold the section's file offset and its size.
  std::uint64_t sym_offset = get64(symtab + 24), sym_bytes = get64(symtab + 32);
  std::uint64_t str_offset = get64(strtab + 24), str_bytes = get64(strtab + 32);
  if (!in_file(sym_offset, sym_bytes, file_size) ||
      !in_file(str_offset, str_bytes, file_size)) {
    error_cb(data, "ELF section past end of file", 0);
    return 0;
  }
  stackwalk_view syms, strs;
  if (!stackwalk_map_view(state, descriptor, sym_offset, sym_bytes, error_cb,
                          data, &syms))
    return 0;
  if (!stackwalk_map_view(state, descriptor, str_offset, str_bytes, error_cb,
                          data, &strs)) {
    stackwalk_unmap_view(state, &syms, error_cb, data);
    return 0;
  }
  std::uint64_t str_size = terminated_size(strs.start, str_bytes);
  // The division drops an incomplete entry at the end of the section.
  std::uint64_t nsyms = sym_bytes / sym_size;
  std::uint64_t count = 0;
  // Counts first so that the array can be allocated at its exact size. The filling loop below must
  // use the same filter, or it would overrun the array or leave entries unset. The low four bits
  // of byte 4 are the symbol type: 0x12, a global function, gives 2.
  for (std::uint64_t i = 0; i < nsyms; ++i)
    if ((syms.start[i * sym_size + 4] & 0xf) == STT_FUNC_)
      ++count;

  auto *table = static_cast<stackwalk_symbol_table *>(
      stackwalk_get_mem(state, sizeof(stackwalk_symbol_table), error_cb, data));
  stackwalk_symbol *symbols = nullptr;
  if (table != nullptr)
    symbols = static_cast<stackwalk_symbol *>(stackwalk_get_mem(
        state, count * sizeof(stackwalk_symbol), error_cb, data));
  if (symbols == nullptr) {
    if (table != nullptr)
      stackwalk_release_mem(state, table, sizeof *table, error_cb, data);
    stackwalk_unmap_view(state, &syms, error_cb, data);
    stackwalk_unmap_view(state, &strs, error_cb, data);
    return 0;
  }
  std::uint64_t j = 0;
  for (std::uint64_t i = 0; i < nsyms; ++i) {
    const unsigned char *s = syms.start + i * sym_size;
    if ((s[4] & 0xf) != STT_FUNC_)
      continue;
    std::uint32_t name = get32(s);
    // Any index below str_size starts a NUL-terminated text inside the mapping. One bad index
    // discards the whole table, and everything acquired so far is given back here.
    if (name >= str_size) {
      error_cb(data, "symbol string index out of range", 0);
      stackwalk_release_mem(state, symbols, count * sizeof *symbols, error_cb,
                            data);
      stackwalk_release_mem(state, table, sizeof *table, error_cb, data);
      stackwalk_unmap_view(state, &syms, error_cb, data);
      stackwalk_unmap_view(state, &strs, error_cb, data);
      return 0;
    }
    // The name points into the string mapping and is not copied, so on success strs stays mapped;
    // only the symbol entries are unmapped after the loop.
    symbols[j].name = reinterpret_cast<const char *>(strs.start + name);
    symbols[j].address = get64(s + 8);
    symbols[j].size = get64(s + 16);
    ++j;
  }
  stackwalk_stable_sort(symbols, count, stackwalk_elf_symbol_order);
  stackwalk_unmap_view(state, &syms, error_cb, data);

  // All fields are set before the append, because a lookup in another thread may use the table as
  // soon as it is on the list.
  table->next = nullptr;
  table->symbols = symbols;
  table->count = count;
  table->load_address = load_address;
  stackwalk_list_append(state, &state->symbol_data, table);
  return 1;
}

} // namespace

// Takes over the descriptor and closes it on success and failure alike. Returns 1 even when the
// image has no symbols or no usable DWARF data; the found flags tell which was there. On failure
// lookup_fn is left untouched, and found_symbols may already be 1 if a later step failed, so
// callers should look at the flags only after a return of 1.
int stackwalk_elf_read_image(stackwalk_state *state, int descriptor,
                             std::uintptr_t load_address,
                             stackwalk_error_cb error_cb, void *data,
                             stackwalk_lookup_fn *lookup_fn, int *found_symbols,
                             int *found_dwarf) {
  *found_symbols = 0;
  *found_dwarf = 0;
  // Tells the fail label whether the descriptor still has to be closed. These variables are
  // declared up front, and later ones sit in inner blocks, because C++ forbids a goto that jumps
  // past an initialization into its scope.
  bool open = true;
  stackwalk_view headers{nullptr, nullptr, 0}, names{nullptr, nullptr, 0};
  unsigned char ehdr[ehdr_size] = {};
  std::uint64_t file_size;
  std::uint64_t shoff, shnum, shstrndx;
  const char *message = nullptr;

  // Every offset and size below comes from the file: each piece is checked
  // against the file's size before it is mapped, since touching a mapping
  // beyond the end of the file faults.
  {
    struct stat st;
    if (fstat(descriptor, &st) < 0) {
      error_cb(data, "fstat", errno);
      goto fail;
    }
    file_size = static_cast<std::uint64_t>(st.st_size);
  }
  if (file_size > 0) {
    stackwalk_view v;
    // A file shorter than the header leaves the rest of ehdr zero. A 20-byte file with valid
    // identification bytes thus has shoff and shnum 0 and is refused below as having no sections.
    std::uint64_t n = file_size < ehdr_size ? file_size : ehdr_size;
    if (!stackwalk_map_view(state, descriptor, 0, n, error_cb, data, &v))
      goto fail;
    std::memcpy(ehdr, v.start, n);
    stackwalk_unmap_view(state, &v, error_cb, data);
  }
  if (std::memcmp(ehdr, "\177ELF", 4) != 0)
    message = "executable file is not ELF";
  else if (ehdr[6] != 1)
    message = "executable file is unrecognized ELF version";
  else if (ehdr[4] != 2)
    message = "executable file is unexpected ELF class";
  else if (ehdr[5] != 1 && ehdr[5] != 2)
    message = "executable file has unknown endianness";
  if (message != nullptr) {
    error_cb(data, message, 0);
    goto fail;
  }

  // Section header table offset, number of section headers, and index of the section that holds
  // the section names.
  shoff = get64(ehdr + 40);
  shnum = get16(ehdr + 60);
  shstrndx = get16(ehdr + 62);
  if ((shnum == 0 || shstrndx == 0xffff) && shoff != 0) {
    // Extended numbering: the real values are in section header 0.
    if (!in_file(shoff, shdr_size, file_size)) {
      error_cb(data, "ELF section headers past end of file", 0);
      goto fail;
    }
    stackwalk_view v;
    if (!stackwalk_map_view(state, descriptor, shoff, shdr_size, error_cb, data,
                            &v))
      goto fail;
    // Extended numbering keeps the count in the size field of header 0 and the name index in its
    // link field. Masking to 32 bits also keeps the later product with shdr_size far from
    // overflow.
    if (shnum == 0)
      shnum = get64(v.start + 32) & 0xffffffff;
    if (shstrndx == 0xffff) {
      shstrndx = get32(v.start + 40);
      if (shstrndx >= shnum && shstrndx > 0xffff)
        shstrndx -= 0x100;
    }
    stackwalk_unmap_view(state, &v, error_cb, data);
  }
  // Section header 0 is reserved: an image needs at least one more, and
  // the name section must be one of those mapped below.
  if (shnum < 2) {
    error_cb(data, "executable file has no sections", 0);
    goto fail;
  }
  if (shstrndx == 0 || shstrndx >= shnum) {
    error_cb(data, "ELF section name index out of range", 0);
    goto fail;
  }
  // The first test keeps shoff + shdr_size from wrapping before the range check uses it.
  if (shoff > UINT64_MAX - shdr_size ||
      !in_file(shoff + shdr_size, (shnum - 1) * shdr_size, file_size)) {
    error_cb(data, "ELF section headers past end of file", 0);
    goto fail;
  }
  if (!stackwalk_map_view(state, descriptor, shoff + shdr_size,
                          (shnum - 1) * shdr_size, error_cb, data, &headers))
    goto fail;

  {
    // The mapping begins at section header 1, hence i - 1: shdr(3) is 128 bytes into it. Index 0
    // would point before the mapping, so every index taken from the file is checked to be nonzero
    // and below shnum first.
    auto shdr = [&](std::uint64_t i) {
      return headers.start + (i - 1) * shdr_size;
    };
    std::uint64_t names_offset = get64(shdr(shstrndx) + 24);
    std::uint64_t names_bytes = get64(shdr(shstrndx) + 32);
    if (!in_file(names_offset, names_bytes, file_size)) {
      error_cb(data, "ELF section past end of file", 0);
      goto fail;
    }
    if (!stackwalk_map_view(state, descriptor, names_offset, names_bytes,
                            error_cb, data, &names))
      goto fail;
    std::uint64_t names_size = terminated_size(names.start, names_bytes);

    section_info debug[5];
    std::uint64_t symtab = 0, dynsym = 0;
    // When a section type or debug name occurs more than once, the last one wins. The name index
    // is checked for every section, even those without file contents, and one bad index fails the
    // whole image.
    for (std::uint64_t i = 1; i < shnum; ++i) {
      const unsigned char *sh = shdr(i);
      std::uint32_t type = get32(sh + 4);
      if (type == SHT_SYMTAB_)
        symtab = i;
      else if (type == SHT_DYNSYM_)
        dynsym = i;
      std::uint32_t name = get32(sh);
      if (name >= names_size) {
        error_cb(data, "ELF section name out of range", 0);
        goto fail;
      }
      // A section without file contents has nothing to read.
      if (type == SHT_NOBITS_)
        continue;
      const char *text = reinterpret_cast<const char *>(names.start + name);
      for (int j = 0; j < 5; ++j)
        if (std::strcmp(text, stackwalk_debug_section_names[j]) == 0) {
          debug[j].offset = get64(sh + 24);
          debug[j].size = get64(sh + 32);
        }
    }

    // The full symbol table is preferred; the dynamic one, which normally lists only symbols used
    // for dynamic linking, serves when a stripped file has nothing else.
    std::uint64_t sym = symtab != 0 ? symtab : dynsym;
    if (sym != 0) {
      // The link field of a symbol table's header names the section holding its strings.
      std::uint32_t link = get32(shdr(sym) + 40);
      if (link == 0 || link >= shnum) {
        error_cb(data, "ELF symbol table strtab link out of range", 0);
        goto fail;
      }
      if (!read_symbols(state, descriptor, load_address, file_size, shdr(sym),
                        shdr(link), error_cb, data))
        goto fail;
      *found_symbols = 1;
    }

    // From here on shdr must not be called, since it reads the headers view. Both views now have
    // length 0, so the fail label can unmap them again without effect.
    stackwalk_unmap_view(state, &headers, error_cb, data);
    stackwalk_unmap_view(state, &names, error_cb, data);

    // Finds one span covering all nonempty debug sections, so that a single mapping serves them.
    // With one section at 0x1000 (size 0x200) and another at 0x3000 (size 0x100), 0x2100 bytes are
    // mapped from 0x1000, and the second section starts 0x2000 into the view.
    std::uint64_t lowest = 0, highest = 0;
    for (const section_info &s : debug) {
      if (s.size == 0)
        continue;
      if (!in_file(s.offset, s.size, file_size)) {
        error_cb(data, "ELF section past end of file", 0);
        goto fail;
      }
      if (lowest == 0 || s.offset < lowest)
        lowest = s.offset;
      if (s.offset + s.size > highest)
        highest = s.offset + s.size;
    }
    if (lowest == 0 || highest == 0) {
      // Cleared before the close, so that a failed close is not tried a second time at the fail
      // label.
      open = false;
      if (!stackwalk_close_file(descriptor, error_cb, data))
        goto fail;
      *lookup_fn = stackwalk_elf_no_debug;
      return 1;
    }

    // The debug sections stay mapped for the life of the state.
    stackwalk_view dview;
    if (!stackwalk_map_view(state, descriptor, lowest, highest - lowest,
                            error_cb, data, &dview))
      goto fail;
    // The mapping remains valid after the descriptor is closed.
    open = false;
    if (!stackwalk_close_file(descriptor, error_cb, data)) {
      stackwalk_unmap_view(state, &dview, error_cb, data);
      goto fail;
    }
    const unsigned char *p[5];
    for (int j = 0; j < 5; ++j)
      p[j] = debug[j].size == 0 ? nullptr
                                : dview.start + (debug[j].offset - lowest);
    stackwalk_lookup_fn fn = nullptr;
    if (stackwalk_dwarf_add_module(
            state, load_address, p[DEBUG_INFO], debug[DEBUG_INFO].size,
            p[DEBUG_LINE], debug[DEBUG_LINE].size, p[DEBUG_ABBREV],
            debug[DEBUG_ABBREV].size, p[DEBUG_RANGES], debug[DEBUG_RANGES].size,
            p[DEBUG_STR], debug[DEBUG_STR].size, ehdr[5] == 2, error_cb, data,
            &fn)) {
      *found_dwarf = 1;
      *lookup_fn = fn;
    } else {
      // Unreadable DWARF data: the image counts as one without any.
      *lookup_fn = stackwalk_elf_no_debug;
    }
    return 1;
  }

fail:
  // Works from any point of failure: a view that was never mapped or is already unmapped has
  // length 0 and is skipped.
  stackwalk_unmap_view(state, &headers, error_cb, data);
  stackwalk_unmap_view(state, &names, error_cb, data);
  if (open)
    stackwalk_close_file(descriptor, error_cb, data);
  return 0;
}

namespace {

// Carries results across the shared object callbacks. found_symbols is overwritten for each image
// read, while any_symbols and found_dwarf are only ever raised.
struct read_context {
  stackwalk_state *state;
  stackwalk_error_cb error_cb;
  void *data;
  stackwalk_lookup_fn lookup_fn;
  int found_symbols;
  int found_dwarf;
  int any_symbols;
};

int first_object_cb(dl_phdr_info *info, std::size_t, void *out) {
  *static_cast<std::uintptr_t *>(out) = info->dlpi_addr;
  return 1; // the first object is the executable itself
}

// The address the executable open on `descriptor` is loaded at: that of
// the running program when the file is the running program (a
// position-independent executable is loaded away from its file addresses),
// else 0, its file addresses.
std::uintptr_t executable_load_address(int descriptor) {
  // Device and inode together identify a file, so the match holds whatever path was used to open
  // it.
  struct stat file, self;
  if (fstat(descriptor, &file) < 0 || stat("/proc/self/exe", &self) < 0 ||
      file.st_dev != self.st_dev || file.st_ino != self.st_ino)
    return 0;
  std::uintptr_t address = 0;
  dl_iterate_phdr(first_object_cb, &address);
  return address;
}

} // namespace

// Returns 0 in all cases, which keeps dl_iterate_phdr going: an object that cannot be opened or
// read is left out and the others are still visited.
int stackwalk_elf_shared_object_cb(dl_phdr_info *info, std::size_t,
                                   void *context) {
  auto *ctx = static_cast<read_context *>(context);
  // The main program is normally listed with an empty name, and it has already been read by the
  // caller.
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0' ||
      info->dlpi_addr == 0)
    return 0;
  int not_found;
  int descriptor = stackwalk_open_file(info->dlpi_name, ctx->error_cb,
                                       ctx->data, &not_found);
  if (descriptor < 0)
    return 0;
  stackwalk_lookup_fn fn = nullptr;
  // A local flag, because the read resets it: passing the context's own field would let an image
  // without DWARF data erase an earlier success.
  int found_dwarf = 0;
  if (stackwalk_elf_read_image(ctx->state, descriptor, info->dlpi_addr,
                               ctx->error_cb, ctx->data, &fn,
                               &ctx->found_symbols, &found_dwarf)) {
    if (ctx->found_symbols)
      ctx->any_symbols = 1;
    if (found_dwarf) {
      ctx->found_dwarf = 1;
      ctx->lookup_fn = fn;
    }
  }
  return 0;
}

// Fails only when the executable itself cannot be read; trouble with shared objects does not
// change the result. The line lookup is returned through lookup_fn and not stored in the state
// here.
int stackwalk_read_executable(stackwalk_state *state, int descriptor,
                              stackwalk_error_cb error_cb, void *data,
                              stackwalk_lookup_fn *lookup_fn) {
  read_context ctx{state, error_cb, data, nullptr, 0, 0, 0};
  std::uintptr_t load_address = executable_load_address(descriptor);
  int found_dwarf = 0;
  stackwalk_lookup_fn fn = nullptr;
  if (!stackwalk_elf_read_image(state, descriptor, load_address, error_cb, data,
                                &fn, &ctx.found_symbols, &found_dwarf))
    return 0;
  ctx.any_symbols = ctx.found_symbols;
  ctx.found_dwarf = found_dwarf;
  ctx.lookup_fn = fn;

  dl_iterate_phdr(stackwalk_elf_shared_object_cb, &ctx);

  // The symbol lookup searches the executable's table (the first read):
  // it is there whenever any image had one, whatever the last image had.
  stackwalk_symbol_fn lookup = stackwalk_elf_symbol_lookup;
  stackwalk_symbol_fn none = stackwalk_elf_no_symbols;
  if (ctx.any_symbols) {
    // Installs the real lookup over null or over the no-symbols stub. A failed exchange writes the
    // value it found into expected, so the second attempt replaces exactly the stub. If the real
    // lookup is already there, nothing changes.
    if (state->threaded) {
      stackwalk_symbol_fn expected = nullptr;
      if (!__atomic_compare_exchange_n(&state->symbol_fn, &expected, lookup,
                                       false, __ATOMIC_RELEASE,
                                       __ATOMIC_RELAXED) &&
          expected == stackwalk_elf_no_symbols)
        __atomic_compare_exchange_n(&state->symbol_fn, &expected, lookup, false,
                                    __ATOMIC_RELEASE, __ATOMIC_RELAXED);
    } else {
      state->symbol_fn = lookup;
    }
  } else if (state->threaded) {
    // The stub goes in only where nothing is installed yet, so a real lookup set by an earlier or
    // concurrent call is kept.
    stackwalk_symbol_fn expected = nullptr;
    __atomic_compare_exchange_n(&state->symbol_fn, &expected, none, false,
                                __ATOMIC_RELEASE, __ATOMIC_RELAXED);
  } else if (state->symbol_fn == nullptr) {
    state->symbol_fn = none;
  }

  stackwalk_lookup_fn current =
      state->threaded ? __atomic_load_n(&state->lines_fn, __ATOMIC_ACQUIRE)
                      : state->lines_fn;
  // A real lookup already in the state is handed back unchanged, even if this call found no DWARF
  // data; only null or the no-debug stub gives way to the result of this read.
  if (current == nullptr || current == stackwalk_elf_no_debug)
    *lookup_fn = ctx.found_dwarf ? stackwalk_dwarf_lookup_any_module
                                 : stackwalk_elf_no_debug;
  else
    *lookup_fn = current;
  return 1;
}
