// Writers of coverage notes and data files in either byte order from a
// compact description of functions, for the coverage reporter's tests and
// benchmark.
#ifndef ZOR_TESTS_SUPPORT_COVERAGE_FILES_H
#define ZOR_TESTS_SUPPORT_COVERAGE_FILES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fx {

constexpr uint32_t notes_magic = 0x72766E6F;
constexpr uint32_t data_magic = 0x72766461;
constexpr uint32_t version = 0x3430382A;
constexpr uint32_t tag_function = 0x01000000;
constexpr uint32_t tag_blocks = 0x01410000;
constexpr uint32_t tag_arcs = 0x01430000;
constexpr uint32_t tag_lines = 0x01450000;
constexpr uint32_t tag_counters = 0x01A10000;
constexpr uint32_t tag_summary = 0xA3000000;

constexpr uint32_t tree = 1, fake = 2, fall = 4;

// Word-level writer.  String words keep their byte order when the file is
// written swapped; every other word is swapped.
class words {
public:
  void word(uint32_t w) {
    data_.push_back(w);
    is_text_.push_back(false);
  }
  void u64(uint64_t v) {
    word(static_cast<uint32_t>(v));
    word(static_cast<uint32_t>(v >> 32));
  }
  // A string: its word count, then the characters, a NUL and padding.
  // Null writes the absent string (count 0).
  void text(const char *s) {
    if (s == nullptr) {
      word(0);
      return;
    }
    size_t n = strlen(s) / 4 + 1;
    word(static_cast<uint32_t>(n));
    std::vector<char> bytes(n * 4, 0);
    memcpy(bytes.data(), s, strlen(s));
    for (size_t i = 0; i < n; i++) {
      uint32_t w;
      memcpy(&w, bytes.data() + 4 * i, 4);
      data_.push_back(w);
      is_text_.push_back(true);
    }
  }
  // Starts a record; end() fills in its length.
  size_t begin(uint32_t tag) {
    word(tag);
    word(0);
    return data_.size();
  }
  void end(size_t at) {
    data_[at - 1] = static_cast<uint32_t>(data_.size() - at);
  }
  size_t size() const { return data_.size(); }
  uint32_t &operator[](size_t i) { return data_[i]; }

  std::string bytes(bool swap) const {
    std::string out;
    for (size_t i = 0; i < data_.size(); i++) {
      uint32_t w = data_[i];
      if (swap && !is_text_[i])
        w = __builtin_bswap32(w);
      out.append(reinterpret_cast<const char *>(&w), 4);
    }
    return out;
  }

private:
  std::vector<uint32_t> data_;
  std::vector<bool> is_text_;
};

struct arc {
  uint32_t dest;
  uint32_t flags;
  uint64_t count; // written to the data file when the arc is off the tree
};

struct block_arcs {
  uint32_t source;
  std::vector<arc> arcs;
};

// One item of a lines record: a line number, or (line 0) a file name.
struct item {
  uint32_t line;
  const char *file = nullptr;
};

struct block_lines {
  uint32_t block;
  std::vector<item> items;
};

struct function {
  uint32_t ident;
  const char *name;
  const char *source;
  uint32_t first_line;
  uint32_t blocks;
  std::vector<block_arcs> arcs;
  std::vector<block_lines> lines;
  bool in_data = true; // the data file has its record and counters
  uint32_t line_checksum = 0x1111;
  uint32_t graph_checksum = 0x2222;
};

words notes(const std::vector<function> &fns, uint32_t stamp = 7,
            uint32_t ver = version);
// Counters go in the order the reporter takes them: blocks by index, each
// block's arcs in file order, the arcs on the tree left out.
std::vector<uint64_t> counters(const function &f);
words data(const std::vector<function> &fns, uint32_t stamp = 7,
           uint32_t runs = 1, uint32_t ver = version);

} // namespace fx

#endif
