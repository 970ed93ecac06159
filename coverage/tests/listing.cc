// Listing names, source lines, and the -a cycle search against a literal
// path-by-path search.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "coverage/listing.h"
#include "coverage/records.h"
#include "coverage/session.h"
#include "coverage/tests/fixture.h"

namespace {

// Checks how a listing's name is made from a source path, how source lines are read, and above all
// the count a line gets when loops stay on it. line_graph builds one line's blocks and arcs by
// hand; literal_line_count adds what enters from outside to the passes literal_cycles finds path
// by path. cov_all_blocks_line_count must give the same on random graphs, and known sums on fixed
// ones. Both searches change the graph, so a comparison builds one for each.
TEST(Names, listing_names) {
  struct {
    bool preserve;
    const char *in, *out;
  } cases[] = {
      {false, "../src/a.c", "a.c"},
      {true, "../src/a.c", "^#src#a.c"},
      {true, "/usr/include/x.h", "#usr#include#x.h"},
      {true, "a..b/..c", "a..b#..c"},
      {false, "dir/", ""},
  };
  for (const auto &c : cases) {
    cov_session session;
    // With preserve_paths a '/' becomes '#' and a '..' that is a whole path component becomes '^',
    // while the dots in 'a..b' and '..c' stay. Without it only what follows the last '/' is kept.
    session.opts.preserve_paths = c.preserve;
    std::string out;
    cov_encode_path(&session, c.in, &out);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(SourceLines, long_lines_and_missing_newline) {
  fx::scratch s;
  std::string long_line(1000, 'x');
  s.write("f", long_line + "\nshort\nlast");
  FILE *f = fopen(s.path("f").c_str(), "r");
  ASSERT_NE(f, nullptr);
  cov_session session;
  EXPECT_EQ(cov_read_source_line(&session, f), long_line);
  EXPECT_STREQ(cov_read_source_line(&session, f), "short");
  EXPECT_STREQ(cov_read_source_line(&session, f), "last");
  EXPECT_EQ(cov_read_source_line(&session, f), nullptr);
  fclose(f);
  cov_release_run(&session);
}

// A line's blocks and arcs built by hand.
struct line_graph {
  // Sized once by the constructor: arcs and blocks point into each other's vectors, so growing
  // either one or copying the graph would leave pointers to the wrong storage.
  std::vector<cov_block> blocks;
  std::vector<cov_arc> arcs;
  cov_line line{};

  // Block 0 stands for the rest of the function, off the line.
  line_graph(int n, const std::vector<std::tuple<int, int, int64_t>> &edges)
      : blocks(n + 1), arcs(edges.size()) {
    for (cov_block &b : blocks) {
      b = cov_block{};
      // No line in these tests has this number, so block 0, which is never on the line's chain,
      // stays outside it.
      b.line_index = 4294967295u;
    }
    for (size_t i = 0; i < edges.size(); i++) {
      auto [from, to, count] = edges[i];
      cov_arc &a = arcs[i];
      a = cov_arc{};
      a.source = &blocks[from];
      a.dest = &blocks[to];
      a.count = count;
    }
    // Successor and predecessor lists in the order the edges are given.
    for (size_t i = edges.size(); i-- > 0;) {
      // Each arc goes to the front of its lists, so the last edge is added first. The order
      // decides which path is tried first and so which arc is removed.
      cov_arc &a = arcs[i];
      a.next_out = a.source->out_arcs;
      a.source->out_arcs = &a;
      a.next_in = a.dest->in_arcs;
      a.dest->in_arcs = &a;
    }
    for (int b = n; b >= 1; b--) {
      blocks[b].chain = line.blocks;
      line.blocks = &blocks[b];
    }
  }

  // The blocks of the line, in list order.
  std::vector<cov_block *> on_line() const {
    std::vector<cov_block *> list;
    for (cov_block *b = line.blocks; b != nullptr; b = b->chain)
      list.push_back(b);
    return list;
  }
};

// The search as first described: every simple path from each block, in
// depth-first order, with no pruning.
int64_t literal_cycles(cov_line *line, uint32_t k) {
  // cycle_arc is the arc by which the current path reached a block, so the path can be walked back
  // from head without a stack. A start is retired when its search ends, so a cycle is found only
  // from the first of its blocks in the chain.
  int64_t total = 0;
  for (cov_block *start = line->blocks; start != nullptr;
       start = start->chain) {
    cov_block *head = start;
    cov_arc *arc = start->out_arcs;
    for (;;) {
      if (arc == nullptr) {
        if (head == start) {
          start->line_index = 4294967295u;
          break;
        }
        cov_arc *back = head->cycle_arc;
        head->cycle_arc = nullptr;
        head = back->source;
        arc = back->next_out;
        continue;
      }
      cov_block *dest = arc->dest;
      if (arc->cycle_removed || dest->line_index != k || dest->cycle_arc) {
        arc = arc->next_out;
        continue;
      }
      if (dest == start) {
        // The strict comparison settles ties for the arc nearest the end of the path: in a loop of
        // 10, 10, 10 the closing arc is removed and the others stay at 0.
        cov_arc *smallest = arc;
        for (cov_block *v = head; v != start; v = v->cycle_arc->source)
          if (v->cycle_arc->cycle_count < smallest->cycle_count)
            smallest = v->cycle_arc;
        int64_t amount = smallest->cycle_count;
        total += amount;
        arc->cycle_count -= amount;
        for (cov_block *v = head; v != start; v = v->cycle_arc->source)
          v->cycle_arc->cycle_count -= amount;
        smallest->cycle_removed = 1;
        // Go back to the block the removed arc leaves and resume with that block's next arc. If
        // the closing arc itself was removed, nothing is undone.
        cov_arc *last = arc;
        while (head != smallest->source) {
          last = head->cycle_arc;
          head->cycle_arc = nullptr;
          head = last->source;
        }
        arc = last->next_out;
        continue;
      }
      dest->cycle_arc = arc;
      head = dest;
      arc = dest->out_arcs;
    }
  }
  return total;
}

// The search uses up cycle_count, a working copy of count. cycle_removed is not reset here, so a
// graph serves for one call.
int64_t literal_line_count(line_graph &g, uint32_t k) {
  for (cov_block *b = g.line.blocks; b != nullptr; b = b->chain)
    b->line_index = k;
  int64_t count = 0;
  for (cov_block *b = g.line.blocks; b != nullptr; b = b->chain) {
    for (cov_arc *a = b->in_arcs; a != nullptr; a = a->next_in)
      if (a->source->line_index != k)
        count += a->count;
    for (cov_arc *a = b->out_arcs; a != nullptr; a = a->next_out)
      a->cycle_count = a->count;
  }
  return count + literal_cycles(&g.line, k);
}

TEST(CycleSearch, one_line_loop_counts_entries_and_passes) {
  cov_session session;
  line_graph g(3, {{0, 1, 2}, {1, 2, 10}, {2, 3, 10}, {3, 1, 10}, {1, 0, 2}});
  // Two entries from block 0 plus ten passes of 1-2-3-1; the arc back to block 0 adds nothing.
  EXPECT_EQ(cov_all_blocks_line_count(&session, g.on_line(), 3), 12);
}

// Blocks that name two lines each take part in both lines' counts: the
// second line finds the same loop passes as the first.
TEST(CycleSearch, blocks_of_two_lines_count_on_each) {
  cov_session session;
  line_graph g(3, {{0, 1, 2}, {1, 2, 10}, {2, 3, 10}, {3, 1, 10}, {1, 0, 2}});
  EXPECT_EQ(cov_all_blocks_line_count(&session, g.on_line(), 3), 12);
  // Arcs used up by the first call must not carry over, or only the 2 entries would be counted.
  EXPECT_EQ(cov_all_blocks_line_count(&session, g.on_line(), 4), 12);
}

TEST(CycleSearch, same_result_as_the_literal_search_on_random_graphs) {
  cov_session session;
  std::mt19937 random(2026);
  for (int round = 0; round < 3000; round++) {
    int n = 1 + random() % 7;
    std::vector<std::tuple<int, int, int64_t>> edges;
    int m = random() % (3 * n + 1);
    for (int i = 0; i < m; i++)
      edges.emplace_back(random() % (n + 1), 1 + random() % n,
                         static_cast<int64_t>(random() % 6));
    line_graph fast(n, edges), slow(n, edges);
    int64_t expected = literal_line_count(slow, 5);
    EXPECT_EQ(cov_all_blocks_line_count(&session, fast.on_line(), 5), expected)
        << "round " << round;
    // Equal totals could come from different cycles; equal leftovers and removals show that the
    // same arcs were chosen.
    for (size_t i = 0; i < edges.size(); i++) {
      ASSERT_EQ(fast.arcs[i].cycle_count, slow.arcs[i].cycle_count);
      ASSERT_EQ(fast.arcs[i].cycle_removed, slow.arcs[i].cycle_removed);
    }
  }
}

// A chain of diamonds on one line, the left side taken, optionally closed
// into a loop back to its first block.
std::vector<std::tuple<int, int, int64_t>> diamonds(int count, bool loop,
                                                    int *blocks) {
  std::vector<std::tuple<int, int, int64_t>> edges;
  edges.emplace_back(0, 1, 1);
  int top = 1;
  for (int d = 0; d < count; d++) {
    int left = top + 1, right = top + 2, bottom = top + 3;
    edges.emplace_back(top, left, 3);
    edges.emplace_back(top, right, 0);
    edges.emplace_back(left, bottom, 3);
    edges.emplace_back(right, bottom, 0);
    top = bottom;
  }
  if (loop)
    edges.emplace_back(top, 1, 2);
  *blocks = top;
  return edges;
}

TEST(CycleSearch, chain_of_diamonds_on_one_line) {
  cov_session session;
  for (bool loop : {false, true}) {
    int n;
    auto small = diamonds(12, loop, &n);
    line_graph fast(n, small), slow(n, small);
    int64_t expected = literal_line_count(slow, 1);
    EXPECT_EQ(cov_all_blocks_line_count(&session, fast.on_line(), 1), expected);
    EXPECT_EQ(expected, loop ? 3 : 1);

    // 60 diamonds: 2^60 paths for a search without pruning.
    auto large = diamonds(60, loop, &n);
    line_graph g(n, large);
    // The literal walk is not run here. The value from 12 diamonds still holds, as their number
    // does not enter it: 1 entry, plus 2 passes when the loop arc, the smallest on the taken path,
    // closes it.
    EXPECT_EQ(cov_all_blocks_line_count(&session, g.on_line(), 1), expected);
  }
}

} // namespace
