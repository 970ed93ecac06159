// Coverage notes and data files built word by word for tests.
#include "tests/support/coverage-files.h"

namespace fx {

// Writes the three header words, then a function, blocks, arcs and lines record for each function.
// Each record's length is filled in by end() once its body is written: three blocks give
// tag_blocks, length 3 and three zero words.
words notes(const std::vector<function> &fns, uint32_t stamp, uint32_t ver) {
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
      // A zero line with an absent string closes the list, two zero words in all.
      w.word(0);
      w.text(nullptr);
      w.end(r);
    }
  }
  w.word(0);
  return w;
}

std::vector<uint64_t> counters(const function &f) {
  std::vector<uint64_t> out;
  // Walking by block index keeps the order right even if f.arcs lists its sources out of order; a
  // source at or past f.blocks adds nothing.
  for (uint32_t b = 0; b < f.blocks; b++)
    for (const block_arcs &ba : f.arcs)
      if (ba.source == b)
        for (const arc &a : ba.arcs)
          if (!(a.flags & tree))
            out.push_back(a.count);
  return out;
}

words data(const std::vector<function> &fns, uint32_t stamp, uint32_t runs,
           uint32_t ver) {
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
  // Bit 5 is set in the first of eight bitmap words, and the loop clears the other seven.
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
    // A counter takes two words, low half first, so two counters make a length of 4.
    for (uint64_t c : counters(f))
      w.u64(c);
    w.end(r);
  }
  w.word(0);
  return w;
}

} // namespace fx
