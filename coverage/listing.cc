// Line counts and the annotated ".ravo" listings of every source met.
#include "coverage/listing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "coverage/ravo-io.h"
#include "coverage/records.h"
#include "coverage/session.h"
#include "coverage/summary.h"
#include "diagnostics/diagnostic.h"
#include "support/alloc.h"
#include "support/filenames.h"
#include "support/unlocked-io.h"

namespace {

// Spreads the block counts of solved functions over source lines, prints the summaries and writes
// the annotated listings. cov_sum_line_counts drives it: line tables are allocated, sum_function
// fills them from every function, and then each source is finished by sum_source, summarised and,
// if wanted, listed. With -a a line's count is worked out again from the arcs, as entries from
// elsewhere plus passes around cycles on the line. The steps share scratch fields and list links
// inside the blocks, arcs and lines, so their order matters and the sums are made once per run.
constexpr uint32_t no_line = 4294967295u;

// Walks the blocks of one function onto their lines.
void sum_function(cov_session *s, cov_function *fn) {
  cov_summary summary{};
  summary.name = fn->name;
  bool with_f = s->opts.function_summaries;
  // Kept from block to block: a block that names no line belongs to the last line named before it.
  cov_line *line = nullptr;
  bool line_met = false;
  for (uint32_t ix = 0; ix < fn->block_count; ix++) {
    cov_block *b = &fn->blocks[ix];
    // Blocks 0 and 1 are the entry and exit; they are left out here, just as write_function_line
    // takes 2 off the block total.
    if (b->count != 0 && ix > 1)
      fn->blocks_executed++;
    cov_source *source = nullptr;
    for (uint32_t i = 0; i < b->line_word_count; i++) {
      uint32_t word = b->line_words[i];
      if (word == 0) {
        source = &s->sources[b->line_words[++i]];
        continue;
      }
      line = &source->lines[word];
      line_met = true;
      // The words are freed below, so the pairing of line and block is saved for sum_source. The
      // block's own chain link can hold it on one line only.
      if (s->opts.all_blocks && ix > 1)
        source->named_lines.push_back(cov_named_line{word, b});
      if (with_f) {
        // Both tests must come before the updates below: a line counts when it first becomes code,
        // and as executed when its count first leaves zero.
        if (!line->has_code)
          summary.lines++;
        if (line->count == 0 && b->count != 0)
          summary.lines_executed++;
      }
      line->has_code = 1;
      // One block that is not exceptional is enough to show an unexecuted line as ##### instead of
      // =====.
      if (!b->exceptional)
        line->normal = 1;
      // Without -a this sum is the line's final count; with -a sum_source replaces it.
      line->count = cov_add(line->count, b->count);
    }
    free(b->line_words);
    b->line_words = nullptr;
    b->line_word_count = 0;
    b->cycle_arc = nullptr;
    // Outside a cycle search a block must carry no_line, otherwise arcs from it could be taken for
    // arcs within the line under search.
    b->line_index = no_line;

    if (ix < 2)
      continue;
    // Nothing has been named yet, so the function's first line takes the block, and later blocks
    // without lines follow it there.
    if (line == nullptr)
      line = &s->sources[fn->source_index].lines[fn->first_line];
    if (s->opts.all_blocks) {
      // Adding at the front reverses the order; sum_source turns the list round again. The same
      // holds for the branches below.
      b->chain = line->blocks;
      line->blocks = b;
    } else if (s->opts.branches) {
      for (cov_arc *arc = b->out_arcs; arc != nullptr; arc = arc->next_out) {
        arc->next_on_line = line->branches;
        line->branches = arc;
        if (with_f && !arc->unconditional)
          cov_count_arc_stats(&summary, arc);
      }
    }
  }
  if (!line_met)
    diag_notice(stderr, "%s:no lines for '%s'\n", s->notes_name, fn->name);
  if (with_f) {
    cov_print_coverage_summary(s, &summary, "Function");
    diag_notice(stdout, "\n");
  }
}

// Strongly connected groups of a line's blocks (Tarjan's method, without
// recursion): a block can only lie on a cycle with blocks of its group.
void line_components(const std::vector<cov_block *> &nodes, uint32_t k,
                     std::vector<uint32_t> *component,
                     std::vector<uint32_t> *component_size) {
  size_t n = nodes.size();
  // In the index table no_line means "not visited yet". The low value is the smallest index known
  // to be reachable on the current stack.
  std::vector<uint32_t> index(n, no_line), low(n);
  std::vector<char> on_stack(n, 0);
  std::vector<uint32_t> stack;
  // Stands in for one recursive call: the block, and the next of its outgoing arcs to try.
  struct frame {
    uint32_t node;
    cov_arc *arc;
  };
  std::vector<frame> calls;
  uint32_t counter = 0;
  component->assign(n, 0);
  component_size->clear();
  auto enter = [&](uint32_t v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack[v] = 1;
    calls.push_back(frame{v, nodes[v]->out_arcs});
  };
  for (uint32_t root = 0; root < n; root++) {
    if (index[root] != no_line)
      continue;
    enter(root);
    while (!calls.empty()) {
      frame &f = calls.back();
      if (f.arc != nullptr) {
        cov_arc *arc = f.arc;
        // The frame must move on before enter is called, because enter grows the vector and may
        // leave f dangling.
        f.arc = arc->next_out;
        // Arcs leaving the line are ignored, so the caller must have set line_index and line_pos
        // on all nodes first.
        if (arc->dest->line_index != k)
          continue;
        uint32_t w = arc->dest->line_pos;
        if (index[w] == no_line)
          enter(w);
        else if (on_stack[w])
          low[f.node] = std::min(low[f.node], index[w]);
        continue;
      }
      // Copied out before the pop destroys the frame that f refers to.
      uint32_t v = f.node;
      calls.pop_back();
      if (!calls.empty())
        low[calls.back().node] = std::min(low[calls.back().node], low[v]);
      // V is the first visited block of its group, and the group is everything above it on the
      // stack. For arcs 0 to 1, 1 to 2 and 2 to 1, blocks 2 and 1 form group 0 with size 2, then
      // block 0 forms group 1 with size 1.
      if (low[v] == index[v]) {
        uint32_t id = static_cast<uint32_t>(component_size->size());
        uint32_t size = 0;
        uint32_t w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = 0;
          (*component)[w] = id;
          size++;
        } while (w != v);
        component_size->push_back(size);
      }
    }
  }
}

// Marks the blocks of B's group that can still reach B over arcs that are
// not removed; only they can lead a path from B back to B.
void mark_reaching(cov_session *s, cov_block *b, uint32_t k,
                   const std::vector<uint32_t> &component,
                   std::vector<cov_block *> *work) {
  // A fresh number for every marking makes older marks stale without a pass to clear them.
  uint64_t mark = ++s->reach_generation;
  uint32_t group = component[b->line_pos];
  b->reach_mark = mark;
  work->assign(1, b);
  while (!work->empty()) {
    cov_block *v = work->back();
    work->pop_back();
    // The walk goes backwards over incoming arcs, since the question is who can reach B, not what
    // B reaches.
    for (cov_arc *arc = v->in_arcs; arc != nullptr; arc = arc->next_in) {
      cov_block *from = arc->source;
      if (arc->cycle_removed || from->line_index != k ||
          from->reach_mark == mark || component[from->line_pos] != group)
        continue;
      from->reach_mark = mark;
      work->push_back(from);
    }
  }
}

// The cycle search of one line: each pass around a loop that stays on the
// line counts once.  The paths are those of a plain depth-first walk from
// each block; a block from which the start can no longer be reached is
// never entered, which changes nothing but the time the walk takes (such a
// detour closes no cycle and leaves no trace).
int64_t line_cycles(cov_session *s, const std::vector<cov_block *> &nodes,
                    uint32_t k) {
  for (size_t i = 0; i < nodes.size(); i++)
    nodes[i]->line_pos = static_cast<uint32_t>(i);
  std::vector<uint32_t> component, component_size;
  line_components(nodes, k, &component, &component_size);
  std::vector<cov_block *> work;

  int64_t total = 0;
  for (cov_block *start : nodes) {
    // A block alone in its group can only close a cycle by an arc to itself, so marking the block
    // itself is enough.
    bool grouped = component_size[component[start->line_pos]] > 1;
    if (grouped)
      mark_reaching(s, start, k, component, &work);
    else
      start->reach_mark = ++s->reach_generation;
    uint64_t mark = start->reach_mark;

    // The path runs from start to head. Each block on it except start holds in cycle_arc the arc
    // it was entered by, which serves both to step back and to detect blocks already on the path.
    cov_block *head = start;
    cov_arc *arc = start->out_arcs;
    for (;;) {
      if (arc == nullptr) {
        if (head == start) {
          // All cycles through start are now counted. Taking it off the line keeps the walks from
          // later blocks out of it and restores no_line for the next line.
          start->line_index = no_line;
          break;
        }
        cov_arc *back = head->cycle_arc;
        head->cycle_arc = nullptr;
        head = back->source;
        arc = back->next_out;
        continue;
      }
      cov_block *dest = arc->dest;
      if (arc->cycle_removed || dest->line_index != k ||
          dest->cycle_arc != nullptr) {
        arc = arc->next_out;
        continue;
      }
      // The path has closed. The cycle is worth its smallest remaining arc count, which is taken
      // off all its arcs: with 10 and 8 left on two arcs, the total grows by 8 and they keep 2 and
      // 0.
      if (dest == start) {
        cov_arc *smallest = arc;
        for (cov_block *v = head; v != start; v = v->cycle_arc->source)
          if (v->cycle_arc->cycle_count < smallest->cycle_count)
            smallest = v->cycle_arc;
        int64_t amount = smallest->cycle_count;
        total = cov_add(total, amount);
        // The closing arc is handled apart because start has no cycle_arc, so the loop over the
        // path does not reach it.
        arc->cycle_count = cov_sub(arc->cycle_count, amount);
        for (cov_block *v = head; v != start; v = v->cycle_arc->source)
          v->cycle_arc->cycle_count =
              cov_sub(v->cycle_arc->cycle_count, amount);
        // The used-up arc is barred from further paths. Each cycle found removes one arc, which
        // bounds the number of cycles counted.
        smallest->cycle_removed = 1;
        cov_arc *last = arc;
        // Step back to where the removed arc began and go on with the arc after it. If the closing
        // arc was the smallest, head is already its source and nothing is unwound.
        while (head != smallest->source) {
          last = head->cycle_arc;
          head->cycle_arc = nullptr;
          head = last->source;
        }
        arc = last->next_out;
        // Removing an arc may cut blocks off from start, so the marks are made again.
        if (grouped) {
          mark_reaching(s, start, k, component, &work);
          mark = start->reach_mark;
        }
        continue;
      }
      if (dest->reach_mark != mark) {
        arc = arc->next_out;
        continue;
      }
      dest->cycle_arc = arc;
      head = dest;
      arc = dest->out_arcs;
    }
  }
  return total;
}

// Finishes one source once all functions have been walked: orders its functions, restores the
// order of the line lists, settles the counts and fills the summary.
void sum_source(cov_session *s, cov_source *source) {
  // write_body moves through the functions once as lines go up, so they must be sorted by first
  // line; the stable sort keeps registration order among equals.
  std::stable_sort(source->registered.begin(), source->registered.end(),
                   [](const cov_function *a, const cov_function *b) {
                     return a->first_line < b->first_line;
                   });
  cov_function **link = &source->functions;
  for (cov_function *fn : source->registered) {
    *link = fn;
    link = &fn->next_in_source;
  }
  *link = nullptr;

  // With -a the lines' naming blocks, grouped by line in the order met.
  std::vector<cov_named_line> &named = source->named_lines;
  std::stable_sort(named.begin(), named.end(),
                   [](const cov_named_line &a, const cov_named_line &b) {
                     return a.line < b.line;
                   });
  // One cursor serves all lines, as both the pairs and k go upwards.
  size_t next_named = 0;
  std::vector<cov_block *> naming;

  cov_summary *summary = &source->summary;
  for (uint32_t k = 0; k < source->line_count; k++) {
    cov_line *line = &source->lines[k];
    if (!s->opts.all_blocks) {
      line->branches =
          cov_reverse_list<cov_arc, &cov_arc::next_on_line>(line->branches);
      for (cov_arc *arc = line->branches; arc != nullptr;
           arc = arc->next_on_line)
        cov_count_arc_stats(summary, arc);
    } else {
      line->blocks =
          cov_reverse_list<cov_block, &cov_block::chain>(line->blocks);
      if (s->opts.branches)
        for (cov_block *b = line->blocks; b != nullptr; b = b->chain)
          for (cov_arc *arc = b->in_arcs; arc != nullptr; arc = arc->next_in)
            cov_count_arc_stats(summary, arc);
      // A block that names the line more than once counts once; its rows
      // are next to each other in the line's group.
      naming.clear();
      for (; next_named < named.size() && named[next_named].line == k;
           next_named++)
        if (naming.empty() || naming.back() != named[next_named].block)
          naming.push_back(named[next_named].block);
      line->count = cov_all_blocks_line_count(s, naming, k);
    }
    // Must follow the -a recount, so that the summary agrees with the count in the listing.
    if (line->has_code) {
      summary->lines++;
      if (line->count != 0)
        summary->lines_executed++;
    }
  }
}

} // namespace

// Counts how often control came to line k: arrivals from other lines plus passes around loops
// within it. Suppose block 3 is entered twice from outside and goes to block 4 and back 10 times,
// both on the line. The result is 2 + 10 = 12, where adding the block counts 12 and 10 would give
// 22. Each block may appear only once in the vector.
int64_t cov_all_blocks_line_count(cov_session *s,
                                  const std::vector<cov_block *> &blocks,
                                  uint32_t k) {
  if (blocks.empty())
    return 0;
  // All blocks are marked before any arc is looked at, or an arc from a block later in the vector
  // would pass for an arrival.
  for (cov_block *b : blocks)
    b->line_index = k;
  int64_t count = 0;
  for (cov_block *b : blocks) {
    for (cov_arc *arc = b->in_arcs; arc != nullptr; arc = arc->next_in)
      if (arc->source->line_index != k)
        count = cov_add(count, arc->count);
    // A block that names several lines takes part in the search of each;
    // every search starts from the arcs' own counts.
    for (cov_arc *arc = b->out_arcs; arc != nullptr; arc = arc->next_out) {
      arc->cycle_count = arc->count;
      arc->cycle_removed = 0;
    }
  }
  return cov_add(count, line_cycles(s, blocks, k));
}

// Appends to the name without clearing it. With -p "../src/a.c" becomes "^#src#a.c" and "/usr/a.c"
// becomes "#usr#a.c", so the result holds no slash; without -p only the base name is added.
void cov_encode_path(const cov_session *s, const char *path, std::string *out) {
  if (!s->opts.preserve_paths) {
    out->append(base_name_of(path));
    return;
  }
  while (*path != 0) {
    const char *slash = strchr(path, '/');
    size_t len =
        slash != nullptr ? static_cast<size_t>(slash - path) : strlen(path);
    if (len == 2 && path[0] == '.' && path[1] == '.')
      out->push_back('^');
    else
      out->append(path, len);
    path += len;
    if (*path == '/') {
      out->push_back('#');
      path++;
    }
  }
}

// Returns the next line without its newline, in a session buffer that the following call
// overwrites. An empty line gives an empty string; null means the end of the file.
const char *cov_read_source_line(cov_session *s, FILE *stream) {
  char *&buffer = s->source_line;
  size_t &size = s->source_line_size;
  if (buffer == nullptr) {
    size = 200;
    buffer = static_cast<char *>(malloc_or_exit(size));
  }
  size_t used = 0;
  int c;
  while ((c = getc(stream)) != EOF) {
    if (c == '\n')
      break;
    // One byte stays free for the terminator: 200 bytes hold 199 characters, and the next one
    // doubles the buffer.
    if (used + 1 >= size) {
      size *= 2;
      buffer = static_cast<char *>(realloc_or_exit(buffer, size));
    }
    buffer[used++] = static_cast<char>(c);
  }
  // A last line without a newline is still returned; the end is reported by the call after it.
  if (c == EOF && used == 0)
    return nullptr;
  buffer[used] = 0;
  return buffer;
}

// Returns 1 when a row was written and 0 when the arc was passed over. Callers add this to the
// number, so hidden arcs leave no gaps.
int cov_write_branch_line(const cov_session *s, FILE *stream, int number,
                          const cov_arc *arc) {
  int decimals = s->opts.branch_counts ? -1 : 0;
  int64_t source_count = arc->source->count;
  // This arc counts the calls that did not come back, so the returns are the rest: 5 executions
  // with 2 on the arc make 3 returned.
  if (arc->call_no_return) {
    if (source_count != 0)
      diag_notice(stream, "call   %2d returned %s\n", number,
                  cov_format_ratio(cov_sub(source_count, arc->count),
                                   source_count, decimals)
                      .text);
    else
      diag_notice(stream, "call   %2d never executed\n", number);
  } else if (arc->unconditional) {
    // Unconditional arcs need -u, and one leading into a call_return block is left out even then.
    if (!s->opts.unconditional || arc->dest->call_return)
      return 0;
    if (source_count != 0)
      diag_notice(stream, "unconditional %2d taken %s\n", number,
                  cov_format_ratio(arc->count, source_count, decimals).text);
    else
      diag_notice(stream, "unconditional %2d never executed\n", number);
  } else {
    if (source_count != 0)
      diag_notice(stream, "branch %2d taken %s%s\n", number,
                  cov_format_ratio(arc->count, source_count, decimals).text,
                  arc->fall_through ? " (fallthrough)"
                  : arc->is_throw   ? " (throw)"
                                    : "");
    else
      diag_notice(stream, "branch %2d never executed\n", number);
  }
  return 1;
}

namespace {

void write_function_line(FILE *f, const cov_function *fn) {
  const cov_block *entry = &fn->blocks[0];
  const cov_block *exit = &fn->blocks[1];
  // Fake arcs into the exit block are not ordinary returns, so an exit count of 5 with 2 on a fake
  // arc gives 3 returned.
  int64_t returned = exit->count;
  for (const cov_arc *arc = exit->in_arcs; arc != nullptr; arc = arc->next_in)
    if (arc->fake)
      returned = cov_sub(returned, arc->count);
  diag_notice(f, "function %s", fn->name);
  diag_notice(f, " called %s", cov_format_ratio(entry->count, 0, -1).text);
  diag_notice(f, " returned %s",
              cov_format_ratio(returned, entry->count, 0).text);
  diag_notice(
      f, " blocks executed %s",
      cov_format_ratio(fn->blocks_executed, fn->block_count - 2, 0).text);
  diag_notice(f, "\n");
}

// Writes the rows of all lines and takes over source_file, which may be null and is closed here on
// every path.
void write_body(cov_session *s, FILE *f, FILE *source_file,
                const cov_source *source) {
  char number[32];
  const cov_function *fn = source->functions;
  uint32_t n = 1;
  // Slot 0 of the table is not a line of the text, so the rows run from 1 to line_count - 1.
  for (; n < source->line_count; n++) {
    const cov_line *line = &source->lines[n];
    if (s->opts.branches)
      for (; fn != nullptr && fn->first_line == n; fn = fn->next_in_source)
        write_function_line(f, fn);

    const char *text = nullptr;
    if (source_file != nullptr) {
      text = cov_read_source_line(s, source_file);
      // The text is shorter than the line table: the stream is closed at once, and the remaining
      // rows show the end mark with their counts.
      if (text == nullptr) {
        fclose(source_file);
        source_file = nullptr;
      }
    }
    if (text == nullptr)
      text = "/*EOF*/";

    const char *field = "-";
    if (line->has_code) {
      if (line->count != 0) {
        snprintf(number, sizeof number, "%ld", static_cast<long>(line->count));
        field = number;
      } else {
        field = line->normal ? "#####" : "=====";
      }
    }
    diag_notice(f, "%9s:%5u:%s\n", field, n, text);

    // Numbering starts again on each line but runs on across the blocks of that line.
    int branch = 0;
    if (s->opts.all_blocks) {
      int block_number = 0;
      for (const cov_block *b = line->blocks; b != nullptr; b = b->chain) {
        // A call_return block gets no row and uses up no block number, yet its arcs are still
        // written below.
        if (!b->call_return) {
          const char *block_field = "-";
          if (line->has_code) {
            if (b->count != 0) {
              snprintf(number, sizeof number, "%ld",
                       static_cast<long>(b->count));
              block_field = number;
            } else {
              block_field = b->exceptional ? "%%%%%" : "$$$$$";
            }
          }
          diag_notice(f, "%9s:%5u-block %2d\n", block_field, n, block_number++);
        }
        if (s->opts.branches)
          for (const cov_arc *arc = b->out_arcs; arc != nullptr;
               arc = arc->next_out)
            branch += cov_write_branch_line(s, f, branch, arc);
      }
    } else if (s->opts.branches) {
      for (const cov_arc *arc = line->branches; arc != nullptr;
           arc = arc->next_on_line)
        branch += cov_write_branch_line(s, f, branch, arc);
    }
  }
  // The text goes on after the last line in the table; what is left is copied with "-" as its
  // count.
  if (source_file != nullptr) {
    const char *text;
    while ((text = cov_read_source_line(s, source_file)) != nullptr)
      diag_notice(f, "%9s:%5u:%s\n", "-", n++, text);
    fclose(source_file);
  }
}

// The source text of a listing, or none.  Only a regular file is read: a
// FIFO would hold the run waiting for a writer, and a directory reads as an
// empty text; both are sources that cannot be opened.
FILE *open_source(const char *path) {
  struct stat st;
  int fd = cov_open_regular(path, &st);
  if (fd < 0)
    return nullptr;
  FILE *stream = fd_stream_unlocked(fd, "r");
  // Without a stream nothing else would close the descriptor.
  if (stream == nullptr)
    close(fd);
  return stream;
}

} // namespace

void cov_write_listing(cov_session *s, cov_source *source) {
  const char *display = source->summary.name;
  std::string name;
  const char *operand = s->operand_name;
  // With -l and a single operand, an included source gets the operand in front: "main.c" and
  // "inc/b.h" give "main.c##b.h.ravo", or "main.c##inc#b.h.ravo" with -p.
  if (s->opts.long_names && !s->several_operands && operand != nullptr &&
      strcmp(operand, display) != 0) {
    cov_encode_path(s, operand, &name);
    name += "##";
  }
  cov_encode_path(s, display, &name);
  name += ".ravo";

  // A source without code lines gets no listing, and a file of that name left by an earlier run is
  // removed so that it is not taken for current.
  if (source->summary.lines == 0) {
    // Another source of this run may already have written this name.
    if (s->created_listings.count(name) != 0)
      return;
    unlink(name.c_str());
    diag_notice(stdout, "Removing '%s'\n", name.c_str());
    return;
  }

  FILE *f = fopen(name.c_str(), "w");
  if (f == nullptr) {
    diag_notice(stderr, "Could not open output file '%s'\n", name.c_str());
    // The failure is only noted, so the remaining sources still get their listings.
    s->listing_failed = true;
    return;
  }
  s->created_listings.insert(name);
  diag_notice(stdout, "Creating '%s'\n", name.c_str());

  diag_notice(f, "%9s:%5d:Source:%s\n", "-", 0, display);
  if (!s->several_operands) {
    diag_notice(f, "%9s:%5d:Graph:%s\n", "-", 0, s->notes_name);
    diag_notice(f, "%9s:%5d:Data:%s\n", "-", 0,
                s->no_data_file ? "-" : s->data_name);
    diag_notice(f, "%9s:%5d:Runs:%u\n", "-", 0, s->run_total);
  }
  diag_notice(f, "%9s:%5d:Programs:%u\n", "-", 0, s->program_count);

  // A source that cannot be opened does not stop the listing; write_body then prints the end mark
  // in place of the text.
  FILE *source_file = open_source(source->path);
  if (source_file == nullptr)
    diag_notice(stderr, "Cannot open source file %s\n", source->path);
  else if (source->mtime == 0)
    diag_notice(f, "%9s:%5d:Source is newer than graph\n", "-", 0);

  write_body(s, f, source_file, source);

  // On a full disk the last buffered block fails only when the stream is
  // closed, so the close is checked too; either failure is reported once.
  // A listing that was not written whole is removed rather than left to be
  // read as if complete.
  bool failed = ferror(f) != 0;
  if (fclose(f) != 0)
    failed = true;
  if (failed) {
    diag_notice(stderr, "Error writing output file '%s'\n", name.c_str());
    unlink(name.c_str());
    s->listing_failed = true;
  }
}

void cov_sum_line_counts(cov_session *s) {
  // The zeroed tables give every line no code, a zero count and empty lists, which sum_function
  // relies on.
  for (cov_source &source : s->sources)
    if (source.line_count != 0)
      source.lines = static_cast<cov_line *>(
          calloc_or_exit(source.line_count, sizeof(cov_line)));

  // A function may put blocks on lines of several sources, so all functions are walked before any
  // source is finished.
  for (cov_function *fn = s->functions; fn != nullptr; fn = fn->next)
    sum_function(s, fn);

  for (cov_source &source : s->sources) {
    // Skipped sources add nothing to the totals and get no listing.
    if (s->opts.relative_only && source.summary.name[0] == '/')
      continue;
    sum_source(s, &source);
    cov_print_coverage_summary(s, &source.summary, "File");
    s->total_lines += source.summary.lines;
    s->total_lines_executed += source.summary.lines_executed;
    if (s->opts.write_listings)
      cov_write_listing(s, &source);
    diag_notice(stdout, "\n");
  }
}
