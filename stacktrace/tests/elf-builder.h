// Writes small 64-bit ELF files for the reader's tests, with ways to break
// their headers.
#ifndef ZOR_STACKTRACE_TESTS_ELF_BUILDER_H
#define ZOR_STACKTRACE_TESTS_ELF_BUILDER_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace elf_test {

// Assembles an ELF image in memory from a list of sections and puts it on disk for a test. The
// bytes() method lays out the file header, the section contents in order, the section name table
// and last the section header table, while symbol() makes the raw entries that fill a symbol table
// section. The override fields change what the headers say, not where the data goes, and temp_file
// then gives the bytes a path to open.
struct section {
  std::string name;
  std::uint32_t type;
  std::string data;
  // Index of a related section, such as a symbol table's strings; the null section is 0, so the
  // first entry of sections is 1.
  std::uint32_t link = 0;
};

struct elf_file {
  std::vector<section> sections; // section 0 (null) is added in front
  unsigned char ident_class = ELFCLASS64;
  unsigned char ident_data = ELFDATA2LSB;
  unsigned char ident_version = EV_CURRENT;
  // Applied after layout when set.
  long shnum = -1, shstrndx = -1, shoff_delta = 0;
  std::uint64_t first_sh_size = 0, first_sh_link = 0;

  std::string bytes() const {
    std::string out(sizeof(Elf64_Ehdr), '\0');
    std::string names(1, '\0');
    std::vector<Elf64_Shdr> headers(1);
    std::memset(&headers[0], 0, sizeof headers[0]);
    headers[0].sh_size = first_sh_size;
    headers[0].sh_link = static_cast<std::uint32_t>(first_sh_link);
    for (const section &s : sections) {
      Elf64_Shdr h{};
      // Offsets start at 1 because byte 0 holds the empty name; with .symtab first, the next name
      // starts at 9.
      h.sh_name = static_cast<std::uint32_t>(names.size());
      names += s.name;
      names += '\0';
      h.sh_type = s.type;
      h.sh_offset = out.size();
      h.sh_size = s.data.size();
      h.sh_link = s.link;
      if (s.type == SHT_SYMTAB || s.type == SHT_DYNSYM)
        h.sh_entsize = sizeof(Elf64_Sym);
      out += s.data;
      headers.push_back(h);
    }
    Elf64_Shdr names_header{};
    names_header.sh_name = static_cast<std::uint32_t>(names.size());
    names += ".shstrtab";
    names += '\0';
    names_header.sh_type = SHT_STRTAB;
    names_header.sh_offset = out.size();
    names_header.sh_size = names.size();
    out += names;
    headers.push_back(names_header);
    while (out.size() % 8 != 0)
      out += '\0';

    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ident_class;
    eh.e_ident[EI_DATA] = ident_data;
    eh.e_ident[EI_VERSION] = ident_version;
    eh.e_type = ET_EXEC;
    eh.e_machine = EM_X86_64;
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof eh;
    eh.e_shentsize = sizeof(Elf64_Shdr);
    // A negative delta larger than the file wraps around to an offset near the top of the 64-bit
    // range.
    eh.e_shoff = out.size() + shoff_delta;
    eh.e_shnum =
        static_cast<std::uint16_t>(shnum >= 0 ? shnum : headers.size());
    eh.e_shstrndx = static_cast<std::uint16_t>(
        shstrndx >= 0 ? shstrndx : headers.size() - 1);
    for (const Elf64_Shdr &h : headers)
      out.append(reinterpret_cast<const char *>(&h), sizeof h);
    // The header fills the zero bytes reserved at the start, since its section table offset is
    // known only after layout.
    std::memcpy(&out[0], &eh, sizeof eh);
    return out;
  }
};

inline std::string symbol(std::uint32_t name, unsigned type,
                          std::uint64_t value, std::uint64_t size) {
  Elf64_Sym s{};
  s.st_name = name;
  s.st_info = ELF64_ST_INFO(STB_GLOBAL, type);
  // An index other than SHN_UNDEF, which is 0, makes the symbol a defined one.
  s.st_shndx = 1;
  s.st_value = value;
  s.st_size = size;
  return std::string(reinterpret_cast<const char *>(&s), sizeof s);
}

// A temporary file holding the given bytes; removed with the object.
struct temp_file {
  std::string path;
  explicit temp_file(const std::string &bytes) {
    // mkstemp writes the chosen name over the X's, so this has to be a writable array.
    char name[] = "/tmp/zor-stacktrace-elfXXXXXX";
    int fd = mkstemp(name);
    path = name;
    if (fd >= 0) {
      if (write(fd, bytes.data(), bytes.size()) !=
          static_cast<ssize_t>(bytes.size()))
        path.clear();
      close(fd);
    }
  }
  ~temp_file() {
    if (!path.empty())
      unlink(path.c_str());
  }
};

} // namespace elf_test

#endif
