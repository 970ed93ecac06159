// The saved file-entry table: what is written for the files read so far
// (sizes and MD5 digests of their UTF-8 text, sorted, once-only flags), its
// loading over damaged streams, and the lookup that keeps once-only files
// once-only after a restore.
#include "preprocessor/pch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "preprocessor/files.h"
#include "preprocessor/tests/prep-fixture.h"
#include "tests/support/hex.h"
#include "tests/support/process.h"

namespace {

using prep_test::reader_fixture;

// Forgets the process-wide table at the end of each test.
class SavedTable : public testing::Test {
protected:
  void TearDown() override { prep_forget_file_entries(); }
};

std::string written(prep_instance *reader, bool *ok) {
  char *data = nullptr;
  std::size_t size = 0;
  std::FILE *stream = open_memstream(&data, &size);
  *ok = prep_write_file_entries(reader, stream);
  std::fclose(stream);
  std::string bytes(data, size);
  std::free(data);
  return bytes;
}

bool load(const std::string &bytes) {
  std::string copy = bytes + '\0'; // fmemopen needs a non-empty buffer
  std::FILE *stream =
      fmemopen(copy.data(), bytes.size() ? bytes.size() : 1, "rb");
  if (bytes.empty()) {
    std::fgetc(stream);
  }
  bool ok = prep_load_file_entries(nullptr, stream);
  std::fclose(stream);
  return ok;
}

// Opens NAME in the fixture's directory as an extra file and stacks it.
prep_file_entry *stack(reader_fixture &f, const std::string &path) {
  prep_file_entry *file =
      prep_find_file(f.reader(), path.c_str(), &f.reader()->files.no_dir_record,
                     false, false, false);
  EXPECT_EQ(file->open_errno, 0);
  EXPECT_TRUE(prep_stack_file(f.reader(), file, false));
  return file;
}

TEST_F(SavedTable, EntriesAreDigestsOfTheUtf8Text) {
  reader_fixture f;
  ASSERT_NE(f.open("int main;\n"), nullptr);
  const std::string bom = f.write_file("\xef\xbb\xbfint bom;\n");
  const std::string twice = f.write_file("twice\n");
  prep_file_entry *bom_file = stack(f, bom);
  bom_file->include_once = 1;
  // A file entry stacked twice (the include component reopens it; here
  // the count says so) is written once.
  stack(f, twice)->times_stacked = 2;
  bool ok = false;
  const std::string bytes = written(f.reader(), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(bytes.size(), 16u + 3 * 32);
  prep_saved_table_header header;
  std::memcpy(&header, bytes.data(), 16);
  EXPECT_EQ(header.count, 3u);
  EXPECT_EQ(header.have_once_only, 1);
  EXPECT_EQ(std::string(bytes.data() + 9, 7), std::string(7, '\0'));
  // Sorted by raw bytes; sizes and digests of the text without the mark.
  std::vector<std::string> expected_texts = {"int main;\n", "int bom;\n",
                                             "twice\n"};
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    const char *raw = bytes.data() + 16 + 32 * i;
    if (i > 0) {
      EXPECT_LT(std::memcmp(raw - 32, raw, 32), 0) << i;
    }
    prep_saved_file_entry e;
    std::memcpy(&e, raw, 32);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(e.zero), 7),
              std::string(7, '\0'));
    for (const std::string &text : expected_texts) {
      if (text.size() == e.size) {
        std::optional<std::string> sum =
            zor_test::oracle_output({"md5sum"}, text);
        if (sum) {
          EXPECT_EQ(zor_test::digest_hex(e.digest), sum->substr(0, 32)) << text;
        }
        seen.push_back(text);
        EXPECT_EQ(e.once_only, text == "int bom;\n" ? 1 : 0);
      }
    }
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(SavedTable, OnceOnlyFileStaysOnceOnlyAfterARestore) {
  std::string bytes;
  std::string bom_path;
  {
    reader_fixture f;
    ASSERT_NE(f.open("main\n"), nullptr);
    bom_path = f.write_file("\xef\xbb\xbf#pragma once\n");
    stack(f, bom_path)->include_once = 1;
    bool ok = false;
    bytes = written(f.reader(), &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(load(bytes));
    // A new reader that includes the same header finds it already seen.
    reader_fixture g;
    ASSERT_NE(g.open("other main\n"), nullptr);
    prep_file_entry *file =
        prep_find_file(g.reader(), bom_path.c_str(),
                       &g.reader()->files.no_dir_record, false, false, false);
    EXPECT_FALSE(prep_stack_file(g.reader(), file, false));
    EXPECT_EQ(file->include_once, 1);
    EXPECT_EQ(g.reader()->files.once_only_seen, 1);
    // The same text without the mark is the same header; other text is not.
    const std::string same = g.write_file("#pragma once\n");
    prep_file_entry *copy =
        prep_find_file(g.reader(), same.c_str(),
                       &g.reader()->files.no_dir_record, false, false, false);
    EXPECT_FALSE(prep_stack_file(g.reader(), copy, false));
    const std::string fresh = g.write_file("#pragma once /* */\n");
    prep_file_entry *other =
        prep_find_file(g.reader(), fresh.c_str(),
                       &g.reader()->files.no_dir_record, false, false, false);
    EXPECT_TRUE(prep_stack_file(g.reader(), other, false));
  }
}

TEST_F(SavedTable, ImportMatchesAnyEntry) {
  reader_fixture f;
  ASSERT_NE(f.open("main\n"), nullptr);
  const std::string plain = f.write_file("plain\n");
  stack(f, plain);
  bool ok = false;
  ASSERT_TRUE(load(written(f.reader(), &ok)));
  ASSERT_TRUE(ok);
  reader_fixture g;
  ASSERT_NE(g.open("m\n"), nullptr);
  prep_file_entry *file =
      prep_find_file(g.reader(), plain.c_str(),
                     &g.reader()->files.no_dir_record, false, false, false);
  // No entry is once-only: an include stacks it, an import does not.
  ASSERT_TRUE(prep_read_file(g.reader(), file));
  EXPECT_FALSE(prep_file_entries_seen(g.reader(), file, false));
  EXPECT_TRUE(prep_file_entries_seen(g.reader(), file, true));
  EXPECT_EQ(file->include_once, 0);
}

TEST_F(SavedTable, UnreadableFileFailsTheWrite) {
  reader_fixture f;
  ASSERT_NE(f.open("main\n"), nullptr);
  const std::string gone = f.write_file("gone\n");
  stack(f, gone);
  ASSERT_EQ(std::remove(gone.c_str()), 0);
  bool ok = true;
  written(f.reader(), &ok);
  EXPECT_FALSE(ok);
  // The missing-header report: fatal without dependency output.
  ASSERT_EQ(f.diagnostics.size(), 1u) << f.messages();
  EXPECT_EQ(f.diagnostics[0].message, gone + ": No such file or directory");
  EXPECT_EQ(f.diagnostics[0].level, PREP_DL_FATAL);
}

// A header that #include reads twice (it has no guard) has one entry in
// the written table, next to the main file's.
TEST_F(SavedTable, HeaderIncludedTwiceWrittenOnce) {
  reader_fixture f;
  const std::string header = f.write_file("twice\n");
  const std::string base = header.substr(header.rfind('/') + 1);
  ASSERT_NE(f.open("#include \"" + base + "\"\n#include \"" + base + "\"\n"),
            nullptr);
  f.lex_all();
  ASSERT_EQ(f.messages(), "");
  bool ok = false;
  const std::string bytes = written(f.reader(), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(bytes.size(), 16u + 2 * 32);
  std::uint64_t sizes[2];
  std::memcpy(&sizes[0], bytes.data() + 16, 8);
  std::memcpy(&sizes[1], bytes.data() + 48, 8);
  std::sort(sizes, sizes + 2);
  const std::uint64_t main_size =
      2 * (std::string("#include \"\"\n").size() + base.size());
  EXPECT_EQ(sizes[0], std::min<std::uint64_t>(6, main_size));
  EXPECT_EQ(sizes[1], std::max<std::uint64_t>(6, main_size));
}

// A file that no longer ends (here /dev/zero, stacked while it was an
// ordinary header) is not digested without bound: the write fails.
TEST_F(SavedTable, EndlessFileFailsTheWrite) {
  reader_fixture f;
  ASSERT_NE(f.open("main\n"), nullptr);
  const std::string header = f.write_file("h\n");
  stack(f, header);
  for (prep_file_entry *e = f.reader()->files.file_list; e; e = e->list_next) {
    if (header == e->path) {
      std::free(e->path);
      e->path = strdup("/dev/zero");
    }
  }
  f.reader()->files.max_stream_size = 1 << 16;
  bool ok = true;
  written(f.reader(), &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(f.messages(), "/dev/zero: File too large");
}

std::string header_of(std::uint64_t count, std::uint8_t once) {
  std::string bytes(16, '\0');
  std::memcpy(bytes.data(), &count, 8);
  bytes[8] = static_cast<char>(once);
  return bytes;
}

TEST_F(SavedTable, DamagedStreamsLeaveTheTableInForce) {
  std::string good = header_of(2, 1) + std::string(64, 'e');
  ASSERT_TRUE(load(good));
  const prep_saved_table *before = prep_loaded_file_entries();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->header.count, 2u);
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(load(good.substr(0, n))) << n;
    EXPECT_EQ(prep_loaded_file_entries(), before) << n;
  }
  for (std::uint64_t count :
       {UINT64_MAX, UINT64_MAX / 32, std::uint64_t{1} << 59,
        std::uint64_t{1} << 40, std::uint64_t{100000}}) {
    EXPECT_FALSE(load(header_of(count, 1) + std::string(64, 'x'))) << count;
    EXPECT_EQ(prep_loaded_file_entries(), before);
  }
  // An empty table replaces the old one.
  ASSERT_TRUE(load(header_of(0, 0)));
  ASSERT_NE(prep_loaded_file_entries(), nullptr);
  EXPECT_EQ(prep_loaded_file_entries()->header.count, 0u);
}

} // namespace
