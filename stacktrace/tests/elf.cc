// Tests of the ELF reader over hand-built files.
#include "stacktrace/elf.h"

#include "stacktrace/tests/elf-builder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace elf_test;

// Runs the ELF reader over generated images and checks its return value, its exact error text and
// the symbols it then finds. The fixture's read() puts the bytes in a temporary file and hands the
// open descriptor to the reader, which closes it; lookup() then queries the same state. Errors
// collect in this one string, which SetUp() empties before each test and the table-driven loops
// empty before each case. The state lives as long as the test, so a lookup sees what earlier reads
// in that test left there.
std::string errors;

// Appends instead of replacing, so comparing the whole string also catches an unexpected second
// report; each one reads as message, space, error number, newline.
void record_error(void *, const char *message, int errnum) {
  errors += message;
  errors += " " + std::to_string(errnum) + "\n";
}

struct found_symbol {
  // This default survives only if the callback never runs, which keeps that case apart from
  // "(none)", a callback with a null name.
  std::string name = "(not called)";
  std::uintptr_t address = 0;
};

void record_symbol(void *data, std::uintptr_t, const char *name,
                   std::uintptr_t address) {
  auto *f = static_cast<found_symbol *>(data);
  f->name = name != nullptr ? name : "(none)";
  f->address = address;
}

struct read_result {
  int ok;
  int found_symbols, found_dwarf;
  stackwalk_lookup_fn fn;
};

class ElfRead : public ::testing::Test {
protected:
  void SetUp() override { errors.clear(); }
  read_result read(const std::string &bytes) {
    temp_file f(bytes);
    int fd = open(f.path.c_str(), O_RDONLY);
    // The -1 values show whether the reader set the flags at all, since 0 and 1 are real answers.
    read_result r{0, -1, -1, nullptr};
    // The base address is 0 here, so lookups use the addresses written in the symbol table
    // unchanged.
    r.ok = stackwalk_elf_read_image(&state, fd, 0, record_error, nullptr, &r.fn,
                                    &r.found_symbols, &r.found_dwarf);
    // The descriptor is always closed by the reader.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    return r;
  }
  found_symbol lookup(std::uintptr_t pc) {
    found_symbol f;
    stackwalk_elf_symbol_lookup(&state, pc, record_symbol, record_error, &f);
    return f;
  }
  stackwalk_state state{};
};

// Function symbols "f" at 4096 (size 16) and "g" at 8192, a data symbol
// "d" at 4112 and a file symbol.
section symbols_section(std::uint32_t type, std::uint32_t link) {
  // Symbol tables begin with a null entry. The name offsets 1, 3, 5 and 7 in the others fit string
  // tables laid out like "\0f\0d\0x\0g\0", so a test that changes the strings must keep these
  // positions.
  std::string syms = symbol(0, STT_NOTYPE, 0, 0);
  syms += symbol(1, STT_FUNC, 4096, 16);
  // Starts right where "f" ends (4096 + 16 = 4112), so a lookup at that address shows whether data
  // symbols are ignored.
  syms += symbol(3, STT_OBJECT, 4112, 8);
  syms += symbol(5, STT_FILE, 0, 0);
  syms += symbol(7, STT_FUNC, 8192, 32);
  return {type == SHT_SYMTAB ? ".symtab" : ".dynsym", type, syms, link};
}

TEST_F(ElfRead, HeaderChecksRejectWhatIsNotA64BitElfFile) {
  struct {
    const char *what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"empty", "", "executable file is not ELF 0\n"},
      {"text", "#!/bin/sh\necho hello\n", "executable file is not ELF 0\n"},
      {"bad version",
       [] {
         elf_file e;
         e.ident_version = 0;
         return e.bytes();
       }(),
       "executable file is unrecognized ELF version 0\n"},
      {"32-bit",
       [] {
         elf_file e;
         e.ident_class = ELFCLASS32;
         return e.bytes();
       }(),
       "executable file is unexpected ELF class 0\n"},
      {"unknown byte order",
       [] {
         elf_file e;
         // Only 1 (little-endian) and 2 (big-endian) are defined byte orders.
         e.ident_data = 3;
         return e.bytes();
       }(),
       "executable file has unknown endianness 0\n"},
      {"header cut short", std::string("\177ELF\2\1\1", 7),
       "executable file has no sections 0\n"},
  };
  for (auto &t : cases) {
    errors.clear();
    EXPECT_EQ(read(t.bytes).ok, 0) << t.what;
    EXPECT_EQ(errors, t.error) << t.what;
  }
}

TEST_F(ElfRead, MalformedSectionTablesFailTheImageCleanly) {
  struct {
    const char *what;
    // Edits the description before bytes() lays it out, so changed section data still gets
    // matching offsets and sizes.
    std::function<void(elf_file &)> spoil;
    std::string error;
    // The section header table is last in the file, so even a small cut leaves its end past the
    // end of the file.
    std::size_t cut = 0; // bytes taken off the end of the file
  } cases[] = {
      {"no sections", [](elf_file &e) { e.shnum = 0; },
       "executable file has no sections 0\n"},
      {"only the null section", [](elf_file &e) { e.shnum = 1; },
       "executable file has no sections 0\n"},
      {"name index past the count", [](elf_file &e) { e.shstrndx = 40; },
       "ELF section name index out of range 0\n"},
      {"name index zero", [](elf_file &e) { e.shstrndx = 0; },
       "ELF section name index out of range 0\n"},
      {"section headers past the end", [](elf_file &e) { e.shoff_delta = 64; },
       "ELF section headers past end of file 0\n"},
      {"huge section header offset",
       [](elf_file &e) { e.shoff_delta = -0x1000000; },
       "ELF section headers past end of file 0\n"},
      {"truncated file", [](elf_file &) {},
       "ELF section headers past end of file 0\n", 10},
      {"names taken from a section too short for them",
       [](elf_file &e) { e.shstrndx = 2; },
       "ELF section name out of range 0\n"},
      {"symbol table link zero", [](elf_file &e) { e.sections[0].link = 0; },
       "ELF symbol table strtab link out of range 0\n"},
      {"symbol table link past the count",
       [](elf_file &e) { e.sections[0].link = 99; },
       "ELF symbol table strtab link out of range 0\n"},
      {"symbol name past its strings",
       [](elf_file &e) { e.sections[1].data = std::string("f\0", 2); },
       "symbol string index out of range 0\n"},
      {"unterminated symbol strings",
       [](elf_file &e) { e.sections[1].data = std::string("f\0d\0\0\0g", 7); },
       "symbol string index out of range 0\n"},
  };
  // Each case starts from a valid file with four sections: null 0, .symtab 1, .strtab 2 and
  // .shstrtab 3. Taking names from section 2 fails because .strtab's name is at offset 9 and that
  // section has just 9 bytes. Strings cut to 2 bytes still cover name offset 1 but not 7, the name
  // of "g".
  for (auto &t : cases) {
    elf_file e;
    e.sections.push_back(symbols_section(SHT_SYMTAB, 2));
    e.sections.push_back(
        {".strtab", SHT_STRTAB, std::string("\0f\0d\0x\0g\0", 9)});
    t.spoil(e);
    std::string bytes = e.bytes();
    bytes.resize(bytes.size() - t.cut);
    errors.clear();
    EXPECT_EQ(read(bytes).ok, 0) << t.what;
    EXPECT_EQ(errors, t.error) << t.what;
  }
  // The state is shared by all the cases, so this one check covers every failed read above.
  EXPECT_EQ(state.symbol_data, nullptr) << "no table of a failed image stays";
}

TEST_F(ElfRead, SectionsPastTheEndOfTheFileFailTheImage) {
  // The symbol table's data is cut off by truncating the file right after
  // the section headers were moved in front of it.
  elf_file e;
  // The section keeps its 64 bytes of data; the failure comes from the offset in its header, which
  // is rewritten below.
  e.sections.push_back({".debug_info", SHT_PROGBITS, std::string(64, 'x')});
  std::string bytes = e.bytes();
  Elf64_Ehdr eh;
  std::memcpy(&eh, bytes.data(), sizeof eh);
  Elf64_Shdr sh;
  // Header 0 is the null section, so the first real one lies one header further on. Copying out
  // and back avoids reading a struct through a char buffer that may not be aligned for it.
  std::memcpy(&sh, bytes.data() + eh.e_shoff + sizeof sh, sizeof sh);
  // The range therefore ends 48 bytes past the end of the file.
  sh.sh_offset = bytes.size() - 16; // 64 bytes from 16 before the end
  std::memcpy(&bytes[eh.e_shoff + sizeof sh], &sh, sizeof sh);
  EXPECT_EQ(read(bytes).ok, 0);
  EXPECT_EQ(errors, "ELF section past end of file 0\n");
}

TEST_F(ElfRead, StrippedImageReadsWithoutDebugInformation) {
  elf_file e;
  e.sections.push_back(symbols_section(SHT_SYMTAB, 2));
  e.sections.push_back(
      {".strtab", SHT_STRTAB, std::string("\0f\0d\0x\0g\0", 9)});
  read_result r = read(e.bytes());
  ASSERT_EQ(r.ok, 1) << errors;
  EXPECT_EQ(r.found_symbols, 1);
  EXPECT_EQ(r.found_dwarf, 0);
  ASSERT_EQ(r.fn, stackwalk_elf_no_debug);
  EXPECT_EQ(r.fn(&state, 4100, nullptr, record_error, nullptr), 0);
  EXPECT_EQ(errors, "no debug info in ELF executable -1\n");
}

TEST_F(ElfRead, FunctionSymbolsAreFoundByAddressRange) {
  elf_file e;
  e.sections.push_back(symbols_section(SHT_SYMTAB, 2));
  e.sections.push_back(
      {".strtab", SHT_STRTAB, std::string("\0f\0d\0x\0g\0", 9)});
  ASSERT_EQ(read(e.bytes()).ok, 1) << errors;
  ASSERT_NE(state.symbol_data, nullptr);
  // Of the five entries only "f" and "g" remain.
  EXPECT_EQ(state.symbol_data->count, 2u)
      << "data and file symbols are left out";
  EXPECT_EQ(lookup(4096).name, "f");
  // Ranges are half-open: 4111 is the last byte of "f" and 4112 is already outside.
  EXPECT_EQ(lookup(4111).name, "f");
  EXPECT_EQ(lookup(4111).address, 4096u);
  EXPECT_EQ(lookup(4112).name, "(none)") << "the data symbol is not a function";
  EXPECT_EQ(lookup(8200).name, "g");
  EXPECT_EQ(lookup(100).name, "(none)");
}

TEST_F(ElfRead, SymbolTableIsPreferredToTheDynamicOne) {
  elf_file e;
  // The dynamic table comes first, so a reader that took the first table it met would answer "D".
  // Both tables use the same name offsets, and only the linked strings tell them apart: .dynstr is
  // section 3 and .strtab section 4.
  e.sections.push_back(symbols_section(SHT_DYNSYM, 3));
  e.sections.push_back(symbols_section(SHT_SYMTAB, 4));
  e.sections.push_back(
      {".dynstr", SHT_STRTAB, std::string("\0D\0d\0x\0G\0", 9)});
  e.sections.push_back(
      {".strtab", SHT_STRTAB, std::string("\0S\0d\0x\0G\0", 9)});
  ASSERT_EQ(read(e.bytes()).ok, 1) << errors;
  EXPECT_EQ(lookup(4100).name, "S");
}

TEST_F(ElfRead,
       SectionCountAndNameIndexComeFromHeaderZeroPastSixtyFiveThousand) {
  elf_file e;
  for (int i = 0; i < 70000; ++i)
    e.sections.push_back({"", SHT_PROGBITS, ""});
  // Sections 70001 and 70002, names section 70003.
  e.sections.push_back(symbols_section(SHT_SYMTAB, 70002));
  e.sections.push_back(
      {".strtab", SHT_STRTAB, std::string("\0f\0d\0x\0g\0", 9)});
  // A count of 70004 does not fit the 16-bit field and would be cut to 4468. ELF instead stores 0
  // there and the real count in the null header's size; a name index of 0xffff (SHN_XINDEX)
  // likewise points to that header's link.
  e.shnum = 0;
  e.shstrndx = 0xffff;
  e.first_sh_size = 70004;
  e.first_sh_link = 70003;
  ASSERT_EQ(read(e.bytes()).ok, 1) << errors;
  EXPECT_EQ(lookup(4100).name, "f");
}

TEST_F(ElfRead, SymbolsOfALoadedImageAreLookedUpAtRunTimeAddresses) {
  elf_file e;
  e.sections.push_back(symbols_section(SHT_SYMTAB, 2));
  e.sections.push_back(
      {".strtab", SHT_STRTAB, std::string("\0f\0d\0x\0g\0", 9)});
  temp_file f(e.bytes());
  int fd = open(f.path.c_str(), O_RDONLY);
  stackwalk_lookup_fn fn;
  int syms, dwarf;
  // Called directly because read() passes a base of 0. With this base "f" moves from 4096 to
  // 0x7001000, and its unshifted address must no longer match.
  ASSERT_EQ(stackwalk_elf_read_image(&state, fd, 0x7000000, record_error,
                                     nullptr, &fn, &syms, &dwarf),
            1);
  EXPECT_EQ(lookup(0x7000000 + 4100).name, "f");
  EXPECT_EQ(lookup(0x7000000 + 4100).address, 0x7000000u + 4096);
  EXPECT_EQ(lookup(4100).name, "(none)");
}

} // namespace
