// Writes the DWARF fuzz target's starting input: the five debug sections
// of a real program (a stack-trace fixture) in the target's input format.
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <string>

// Picks the sections out by name and writes all five sizes before any contents, since the target
// reads a 20-byte size table first. Gives 2 for a wrong argument count, 1 for a short input or a
// failed write.
int main(int argc, char **argv) {
  if (argc != 3)
    return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::string elf((std::istreambuf_iterator<char>(in)),
                  std::istreambuf_iterator<char>());
  if (elf.size() < sizeof(Elf64_Ehdr))
    return 1;
  Elf64_Ehdr eh;
  std::memcpy(&eh, elf.data(), sizeof eh);
  auto header = [&](unsigned i) {
    Elf64_Shdr sh;
    // Copied out because a header's offset in the string need not be aligned for the struct.
    std::memcpy(&sh, elf.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
    return sh;
  };
  const char *wanted[5] = {".debug_info", ".debug_abbrev", ".debug_line",
                           ".debug_ranges", ".debug_str"};
  std::string body[5];
  Elf64_Shdr names = header(eh.e_shstrndx);
  // Entry 0 of an ELF section table is the reserved null section.
  for (unsigned i = 1; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh = header(i);
    const char *name = elf.data() + names.sh_offset + sh.sh_name;
    for (int j = 0; j < 5; ++j)
      if (std::strcmp(name, wanted[j]) == 0)
        body[j] = elf.substr(sh.sh_offset, sh.sh_size);
  }
  std::ofstream out(argv[2], std::ios::binary);
  // A section that was not found is still written, as size 0.
  for (const std::string &b : body) {
    std::uint32_t n = static_cast<std::uint32_t>(b.size());
    out.write(reinterpret_cast<const char *>(&n), 4);
  }
  for (const std::string &b : body)
    out << b;
  return out ? 0 : 1;
}
