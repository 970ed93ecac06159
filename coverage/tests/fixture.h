// Test fixtures for the coverage reporter: a writer of notes and data files
// in either byte order from a compact description of functions, and a
// runner of the program in a scratch directory.
#ifndef ZOR_COVERAGE_TESTS_FIXTURE_H
#define ZOR_COVERAGE_TESTS_FIXTURE_H

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifdef ZOR_BINARY_DIR
#include "tests/harness/harness.h"
#endif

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
  void end(size_t at) { data_[at - 1] = static_cast<uint32_t>(data_.size() - at); }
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

inline words notes(const std::vector<function> &fns, uint32_t stamp = 7,
                   uint32_t ver = version) {
  words w;
  w.word(notes_magic);
  w.word(ver);
  w.word(stamp);
  for (const function &f : fns) {
    size_t r = w.begin(tag_function);
    w.word(f.ident);
    w.word(f.line_checksum);
    w.word(f.graph_checksum);
    w.text(f.name);
    w.text(f.source);
    w.word(f.first_line);
    w.end(r);
    r = w.begin(tag_blocks);
    for (uint32_t b = 0; b < f.blocks; b++)
      w.word(0);
    w.end(r);
    for (const block_arcs &ba : f.arcs) {
      r = w.begin(tag_arcs);
      w.word(ba.source);
      for (const arc &a : ba.arcs) {
        w.word(a.dest);
        w.word(a.flags);
      }
      w.end(r);
    }
    for (const block_lines &bl : f.lines) {
      r = w.begin(tag_lines);
      w.word(bl.block);
      for (const item &it : bl.items) {
        if (it.line != 0) {
          w.word(it.line);
        } else {
          w.word(0);
          w.text(it.file);
        }
      }
      w.word(0);
      w.text(nullptr);
      w.end(r);
    }
  }
  w.word(0);
  return w;
}

// Counters go in the order the reporter takes them: blocks by index, each
// block's arcs in file order, the arcs on the tree left out.
inline std::vector<uint64_t> counters(const function &f) {
  std::vector<uint64_t> out;
  for (uint32_t b = 0; b < f.blocks; b++)
    for (const block_arcs &ba : f.arcs)
      if (ba.source == b)
        for (const arc &a : ba.arcs)
          if (!(a.flags & tree))
            out.push_back(a.count);
  return out;
}

inline words data(const std::vector<function> &fns, uint32_t stamp = 7,
                  uint32_t runs = 1, uint32_t ver = version) {
  words w;
  w.word(data_magic);
  w.word(ver);
  w.word(stamp);
  size_t r = w.begin(tag_summary);
  w.word(0xC0FFEE); // checksum
  w.word(3);        // count
  w.word(runs);
  w.u64(1);
  w.u64(2);
  w.u64(3);
  w.word(1u << 5); // one histogram bucket: 5
  for (int i = 1; i < 8; i++)
    w.word(0);
  w.word(1);
  w.u64(10);
  w.u64(20);
  w.end(r);
  for (const function &f : fns) {
    if (!f.in_data)
      continue;
    r = w.begin(tag_function);
    w.word(f.ident);
    w.word(f.line_checksum);
    w.word(f.graph_checksum);
    w.end(r);
    r = w.begin(tag_counters);
    for (uint64_t c : counters(f))
      w.u64(c);
    w.end(r);
  }
  w.word(0);
  return w;
}

inline void write_file(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Sets a file's times well in the past, so that it is older than any
// notes file written by the test.
inline void make_old(const std::string &path) {
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  utimes(path.c_str(), times);
}

// A fresh scratch directory for one test, removed at the end.
class scratch {
public:
  scratch() {
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") +
                       "/ravo-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    dir_ = mkdtemp(buf.data());
  }
  ~scratch() {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0)
      perror("rm");
  }
  const std::string &dir() const { return dir_; }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  void write(const std::string &name, const std::string &content) const {
    write_file(path(name), content);
  }
  std::string read(const std::string &name) const {
    return read_file(path(name));
  }

private:
  std::string dir_;
};

struct result {
  int status;
  std::string out;
  std::string err;
};

#ifdef ZOR_BINARY_DIR
inline std::string program() {
  return zor_test::binary_dir() + "/programs/powerpc64-kemo-linux-ravo-4.8";
}

// Runs the program in dir with the given arguments; a run that hangs is
// killed after timeout_seconds.  Status: the exit code, or 128 + the
// signal.
inline result run(const scratch &s, const std::vector<std::string> &args,
                  int timeout_seconds = 60) {
  zor_test::run_options o;
  o.argv = {program()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.cwd = s.dir();
  o.timeout_seconds = timeout_seconds;
  zor_test::run_result ran = zor_test::run(program(), o);
  result r;
  r.status = ran.exited() ? ran.exit_code() : 128 + ran.term_signal();
  r.out = ran.out;
  r.err = ran.err;
  return r;
}
#endif

// A parameterised test's name from its case's name field.
inline const auto case_name = [](const auto &info) {
  std::string n = info.param.name;
  for (char &ch : n)
    if (!isalnum(static_cast<unsigned char>(ch)))
      ch = '_';
  return n;
};

} // namespace fx

#endif
