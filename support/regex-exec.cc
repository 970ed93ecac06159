// Regular-expression matcher and searcher: a backtracking interpreter of
// the byte program that support/regex-compile.cc builds.
//
// Text positions are offsets into the joined text (string 1 followed by
// string 2), so that comparisons between positions in the two strings are
// plain comparisons.
//
// Undoing.  Every write made while failure points exist (a group's
// positions and bits, an interval counter in the program) is logged on a
// trail, and failing back to a point undoes the writes made since it was
// pushed: each alternative starts from exactly the state its point was
// pushed in, whichever groups the abandoned path touched.
//
// Bounded work.  Once a search has backtracked a great deal, the matcher
// remembers the branch points it has finished exploring: the program
// position, the text position and everything else the rest of the match
// depends on (active groups and whether they matched something, interval
// counters).  Coming back to such a state cannot find a longer match than
// the one already recorded (or any match at all, when the first visit
// found none), so it fails at once.  With back-references the group
// positions themselves are part of the state.
//
// A path may also run on without ever failing: a loop whose rounds read no
// text but push failure points ("{1,3}*" over the empty expression) goes
// round for ever.  So a deep failure stack turns the memo on as well, and a
// state that is still being explored further up the current path (its
// marker is on the stack) fails at once when it comes round again: the
// path from it back to itself read nothing and changed nothing the rest of
// the match depends on, so whatever can follow the second visit can follow
// the first one directly.
#include "support/regex-exec.h"

#include "support/assert.h"
#include "support/regex-compile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

std::uint64_t rgx_memo_budget = 20000;

// Small steps of the matcher that the compiler is asked to inline.
#define ZOR_HOT [[gnu::always_inline]] inline

namespace {

// Groups above 255 record nothing, so the per-call group state has a fixed
// size whatever the pattern's group count.
constexpr int max_tracked = 255;
constexpr int no_lowest = 257, no_highest = 256;

// Can-match-empty values of a group.
constexpr int cme_no = 0, cme_yes = 1, cme_unknown = 3;

// Info bits of a group.
constexpr int info_cme = 0x3, info_active = 0x4, info_matched = 0x8,
              info_ever = 0x10;

// The failure stack and the trail grow until they hold this many entries
// (512 MiB each); past that the call reports exhausted memory.
constexpr std::size_t max_entries = std::size_t(1) << 26;

// Program positions of the special failure points.
// A rounds point stands for the points that the rounds of a one-byte loop
// after its first pushed, each to resume after the loop: it lies directly
// above the first round's own point, which gives the place to resume at,
// and holds the text position of the newest of them (the oldest is one
// past the first round's).
constexpr std::int64_t resume_dummy = -1, resume_marker = -2,
                       resume_rounds = -3;

// Entries of a failure point: lowest and highest active group, the program
// position to resume at, the text position (-1: keep the one reached)
// together with the trail height.  A marker holds its memo key and the
// count of match ends seen when it was pushed in the first two.
constexpr std::size_t point_size = 4;

// Backtracking a search may do before the matcher starts remembering
// finished states: rgx_memo_budget at one start position, and five times
// that for a whole search on top of a share per start position that grows
// with the program (an alternation of many words backtracks once per word
// at every start, which is no reason to remember anything).
constexpr std::uint64_t backtracks_per_run = 16;
// Backtracking at one start position, per branch point and text position
// it can reach, before the matcher starts remembering finished states
// (when that is less than rgx_memo_budget).
constexpr std::uint64_t backtracks_per_place = 2;

// Most byte pairs a match may begin with that the searcher looks for
// sixteen positions at a time.
constexpr int max_listed_pairs = 8;

// Memo limits: distinct group-and-counter states (they must fit the key)
// and remembered states.
constexpr std::uint32_t max_states = 1u << 15;
constexpr std::size_t max_memo = std::size_t(1) << 22;
// Stamps of remembered states: dead, the run that finished it (1 and
// up), being explored in run r (-2 - r), or forgotten.
constexpr std::int32_t stamp_dead = -1, stamp_none = INT32_MIN;
// Failure-stack entries beyond which the matcher counts the path as long
// enough to look for states it comes back to (in units of the memo
// budget).
constexpr std::uint64_t deep_stack_per_budget = 4;

// What the matcher knows of one group during a call.
struct group_state {
  int start, end;
  int saved_start, saved_end; // restored when a repeated group matches empty
  int best_start, best_end;   // of the longest match seen so far
  int info;
};

// One logged write: a group field, or (program set) a 16-bit counter at a
// program offset.
struct trail_entry {
  int *field;
  std::uint32_t program;
  int old;
};

// The single-byte loop a program may begin with: "x*", "x+" or ".*"
// before a newline, where x consumes one byte.  A failed match at a start
// position whose byte the loop takes has tried the rest of the program at
// every position the loop reaches from there (or, for a loop that keeps no
// failure points, at the last one), and so has covered every later start
// position up to where the loop stops.
struct leading_loop {
  bool present = false;
  bool takes[256]; // the text bytes (untranslated) the loop body matches
  // A literal run right after the loop (untranslated programs only): a
  // match can start only where a run of loop bytes reaches it.
  const unsigned char *literal = nullptr;
  std::size_t literal_length = 0;
};

} // namespace

// What the matcher works out about a program once, for every later call:
// the state layout of the memo, branch filters, chains of alternatives,
// one-byte loops, and for the searcher the bytes and byte pairs a match can
// begin with and the loop it may begin with.  Each part is worked out when
// first needed.
struct rgx_analysis {
  // The program and translation the rest was worked out for.
  const unsigned char *program = nullptr;
  std::size_t used = 0;
  const unsigned char *translate = nullptr;

  // The program scan (see matcher::scan_program).
  bool scanned = false, memo_allowed = false;
  bool empty_groups = false; // a group start directly followed by its end
  bool backrefs = false;
  std::size_t branch_points = 0;     // instructions that may push a point
  std::uint32_t *counters = nullptr; // offsets of the interval counters
  std::size_t counter_count = 0;
  std::size_t state_words = 0;
  std::uint32_t *scratch = nullptr; // state_words words for a state key
  // Whether each group's body can match the empty string, by group
  // number, where that is a property of the program alone (no interval
  // counters, no back-references); cme_unknown where not known.
  bool cme_fixed = false;
  unsigned char group_cme[max_tracked + 1];

  // Branch filters: for the path that a branch point falls through to, the
  // text bytes (untranslated) it can begin with.  Per program position: 0
  // not worked out yet, 1 no filter, k + 2 the filter at filters[32 * k].
  std::uint32_t *filter_index = nullptr;
  unsigned char *filters = nullptr;
  std::uint32_t filter_count = 0, filter_room = 0;
  // Chains of alternatives: for a branch point whose target is another
  // branch point, where each text byte (256: the end) leads past the
  // alternatives that cannot begin with it.  Per program position: 0 not
  // worked out yet, 1 none, k + 2 the table at chains[257 * k].
  std::uint32_t *chain_index = nullptr;
  std::uint32_t *chains = nullptr;
  std::uint32_t chain_count = 0, chain_room = 0;
  // One-byte loops that keep no failure points, by the position of their
  // RGX_OP_ON_FAIL_JUMP: 0 not known yet, 1 none, else the exit + 2.
  std::uint32_t *loop_exits = nullptr;
  // One-byte loops that keep a failure point per round, by the same
  // position: 0 not known yet, 1 no, 2 yes.
  unsigned char *point_loops = nullptr;
  // For the path that a branch point falls through to, the pairs of text
  // bytes it can begin with (see matcher::pairs_from), kept for the ends
  // of such loops.  Per program position: 0 not worked out yet, 1 none,
  // k + 2 the table at pair_tables[8192 * k].
  std::uint32_t *pair_index = nullptr;
  unsigned char *pair_tables = nullptr;
  std::uint32_t pair_count = 0, pair_room = 0;

  // A program that is only an alternation of literal runs ("if|else|for"):
  // 0 not known yet, 1 no, 2 yes, with the runs by their first byte: those
  // beginning with byte c are literal_runs[literal_first[c]] up to
  // literal_runs[literal_first[c + 1]], each the program offset of its
  // bytes and their count.
  int literals_known = 0;
  std::uint32_t literal_first[257];
  std::uint32_t (*literal_runs)[2] = nullptr;

  // The searcher's: the fastmap the byte table was made from (none: not
  // made), the untranslated bytes that may begin a match, the only one of
  // them, or the one range of values they form (-1 when not so).
  const char *begins_from = nullptr;
  bool begins[256];
  int only_byte = -1, range_low = -1, range_high = -1;
  bool loop_known = false;
  leading_loop loop;
  // Pairs and triples of bytes a match can begin with (pairs: 0 not
  // worked out, 1 none, 2 made; triples only with pairs, or none).
  int pairs_known = 0;
  unsigned char (*pairs)[32] = nullptr;
  std::uint64_t *triples = nullptr;
  // The pairs as a list, when there are few of them (0: not listed).
  int pair_list_count = 0;
  unsigned char pair_list[max_listed_pairs][2];

  // Back to knowing nothing.
  void forget() {
    std::free(counters);
    std::free(scratch);
    std::free(filter_index);
    std::free(filters);
    std::free(chain_index);
    std::free(chains);
    std::free(loop_exits);
    std::free(point_loops);
    std::free(pair_index);
    std::free(pair_tables);
    std::free(literal_runs);
    std::free(pairs);
    std::free(triples);
    *this = rgx_analysis();
  }
  // A rewritten loop end may let a branch filter see further: work them
  // out again.
  void forget_filters() {
    if (filter_index)
      std::memset(filter_index, 0, used * sizeof *filter_index);
    if (chain_index)
      std::memset(chain_index, 0, used * sizeof *chain_index);
    if (loop_exits)
      std::memset(loop_exits, 0, used * sizeof *loop_exits);
    if (point_loops)
      std::memset(point_loops, 0, used);
    if (pair_index)
      std::memset(pair_index, 0, used * sizeof *pair_index);
    filter_count = chain_count = pair_count = 0;
  }
};

namespace {

class matcher {
public:
  matcher(rgx_pattern *pattern, rgx_analysis *analysis, const char *string1,
          int size1, const char *string2, int size2, int stop);
  matcher(const matcher &) = delete;
  matcher &operator=(const matcher &) = delete;
  ~matcher();
  int run(int start, rgx_registers *registers);
  bool start_pairs(unsigned char (*pairs)[32]) const;
  bool pairs_from(std::size_t from, unsigned char (*pairs)[32]) const;
  bool start_triples(std::uint64_t *triples) const;
  void loop_end_rewritten() { an_->forget_filters(); }

private:
  unsigned char text(int d) const {
    return d < size1_ ? s1_[d] : s2_[d - size1_];
  }
  unsigned char translate(unsigned char c) const { return tr_ ? tr_[c] : c; }
  bool word_at(int d) const { return rgx_word_table[text(d)]; }

  void scan_program();
  void reset();
  bool trail_room_for_one();
  void set(int &field, int value);
  ZOR_HOT void set_info(int g, int info) { set(grp_[g].info, info); }
  void keep_best() {
    for (int g = 1; g <= tracked_; g++) {
      grp_[g].best_start = grp_[g].start;
      grp_[g].best_end = grp_[g].end;
    }
  }
  void restore_best() {
    for (int g = 1; g <= tracked_; g++) {
      grp_[g].start = grp_[g].best_start;
      grp_[g].end = grp_[g].best_end;
    }
  }
  void mark_matched();
  bool grow_stack();
  bool push(std::int64_t resume, int d);
  bool push_marker(std::uint64_t key);
  // The text position of the point below `top` (-1: none; for a rounds
  // point, its newest).
  int point_position(std::size_t top) const {
    return static_cast<std::int32_t>(
        static_cast<std::uint64_t>(fail_[top - 1]) & 0xffffffffu);
  }
  bool find_literal_runs();
  int longest_literal_run(int start, rgx_registers *registers);
  // The height of the failure stack below the markers on its top.
  std::size_t height_below_markers() const {
    std::size_t used = fail_used_;
    while (used >= point_size && fail_[used - 2] == resume_marker)
      used -= point_size;
    return used;
  }
  bool marker_on_top() const {
    return fail_used_ >= point_size && fail_[fail_used_ - 2] == resume_marker;
  }
  bool write_count(std::size_t at, int value);
  void undo_trail(std::size_t height);
  bool on_fail_jump(std::size_t next, std::size_t target, int d);
  void note_branch_groups(std::size_t next);
  bool resumes_inner_repetition(std::size_t p) const;
  bool round_matched_nothing(std::size_t loop, int d);
  bool round_changed_nothing(std::size_t exit, int d);
  bool first_bytes(std::size_t from, unsigned char *set,
                   std::size_t *firsts = nullptr, int *first_count = nullptr,
                   bool end_anchors = false) const;
  bool path_cannot_start(std::size_t at, int d);
  bool filter_rejects(std::size_t at, int c);
  // The lazily worked-out tables: a lookup, and the work when the entry is
  // not known yet.
  ZOR_HOT const std::uint32_t *chain_at(std::size_t at) {
    std::uint32_t index = chain_index_ ? chain_index_[at] : 0;
    if (index == 0)
      return work_out_chain(at);
    return index > 1 ? chains_ + std::size_t(index - 2) * 257 : nullptr;
  }
  const std::uint32_t *work_out_chain(std::size_t at);
  ZOR_HOT const unsigned char *filter_of(std::size_t at) {
    std::uint32_t index = filter_index_ ? filter_index_[at] : 0;
    if (index == 0)
      return work_out_filter(at);
    return index > 1 ? filters_ + std::size_t(index - 2) * 32 : nullptr;
  }
  const unsigned char *work_out_filter(std::size_t at);
  const unsigned char *pairs_of(std::size_t at);
  ZOR_HOT std::size_t one_byte_loop_exit(std::size_t loop) {
    std::uint32_t known = loop_exits_ ? loop_exits_[loop] : 0;
    if (known == 0)
      return work_out_loop_exit(loop);
    return known > 1 ? known - 2 : 0;
  }
  std::size_t work_out_loop_exit(std::size_t loop);
  ZOR_HOT bool point_per_round_loop(std::size_t at) {
    unsigned char known = point_loops_ ? point_loops_[at] : 0;
    if (known == 0)
      return work_out_point_loop(at);
    return known == 2;
  }
  bool work_out_point_loop(std::size_t at);
  bool keeps_no_points(std::size_t at, std::size_t target) const;
  int loop_run_end(std::size_t loop, int d) const {
    // The bytes the loop body takes are its branch filter.
    const unsigned char *takes =
        filters_ + std::size_t(filter_index_[loop] - 2) * 32;
    auto taken = [takes](unsigned char c) {
      return (takes[c / 8] >> (c % 8)) & 1;
    };
    int first_end = stop_ < size1_ ? stop_ : size1_;
    while (d < first_end && taken(s1_[d]))
      d++;
    if (d < first_end)
      return d;
    while (d < stop_ && taken(s2_[d - size1_]))
      d++;
    return d;
  }
  bool group_can_match_empty(std::size_t p, std::size_t *end_at);
  // Records whether group g can match empty, if not known yet.
  void note_cme(int g, bool empty) {
    if ((grp_[g].info & info_cme) != cme_unknown)
      return;
    int cme = empty ? cme_yes : cme_no;
    set_info(g, (grp_[g].info & ~info_cme) | cme);
    if (an_->cme_fixed)
      an_->group_cme[g] = static_cast<unsigned char>(cme);
  }
  bool alternatives_can_match_empty(std::size_t *at);
  bool stretch_can_match_empty(std::size_t from, std::size_t to);
  bool step_can_match_empty(std::size_t *at);
  bool set_has(std::size_t set, unsigned c) const;
  unsigned char decide_loop(std::size_t at);
  int accept(int start, int d, rgx_registers *registers);

  // Memo of finished states.
  bool state_key(std::size_t at, int d, std::uint64_t *key);
  bool memo_seen(std::uint64_t key) const;
  void memo_record(std::uint64_t key, std::int32_t stamp);
  std::int32_t stamp_exploring() const { return -2 - run_id_; }
  void drop_marker() {
    fail_used_ -= point_size;
    memo_forget(static_cast<std::uint64_t>(fail_[fail_used_]));
  }
  void memo_forget(std::uint64_t key);
  void count_backtrack() {
    run_backtracks_++;
    if (memo_allowed_ && !memo_on_ &&
        (run_backtracks_ > run_budget_ ||
         search_backtracks_ + run_backtracks_ >
             5 * rgx_memo_budget + (backtracks_per_run + pend_) * runs_))
      memo_on_ = true;
  }

  rgx_pattern *pat_;
  unsigned char *prog_;
  std::size_t pend_;
  const unsigned char *s1_, *s2_;
  int size1_, total_, stop_;
  const unsigned char *tr_;
  std::uint64_t syntax_;
  int tracked_; // group numbers 1..tracked_ have state

  group_state grp_[max_tracked + 1];
  int lowest_ = no_lowest, highest_ = no_highest;
  bool matched_done_ = false;
  bool out_of_memory_ = false;
  bool positions_wanted_ = true;

  // The failure stack and the trail start in the call's own storage.
  static constexpr std::size_t inline_points = 64, inline_trail = 64;
  std::int64_t fail_inline_[inline_points * point_size];
  trail_entry trail_inline_[inline_trail];
  std::int64_t *fail_ = fail_inline_;
  std::size_t fail_used_ = 0, fail_room_ = inline_points * point_size;
  trail_entry *trail_ = trail_inline_;
  std::size_t trail_used_ = 0, trail_room_ = inline_trail;
  int keep_points_ = 0; // keep-the-text-position points on the stack

  // What the memo needs to know of the program.
  rgx_analysis *an_;
  bool memo_allowed_ = false, memo_on_ = false;
  bool empty_groups_ = false;
  bool backrefs_ = false;
  std::uint64_t branch_points_ = 0;
  const std::uint32_t *counters_ = nullptr;
  std::size_t counter_count_ = 0;
  std::size_t state_words_ = 0;
  // Interned states: state_words_ words each, and an open-addressing index.
  std::uint32_t *states_ = nullptr;
  std::uint32_t state_count_ = 0, state_room_ = 0;
  std::uint32_t *state_index_ = nullptr; // id + 1, 0 empty
  std::size_t state_index_room_ = 0;
  std::uint32_t *scratch_ = nullptr; // the analysis's
  // Remembered states: key and stamp (the run that finished it, or dead
  // when no match end was reached from it).
  std::uint64_t *memo_keys_ = nullptr;
  std::int32_t *memo_stamps_ = nullptr;
  std::size_t memo_used_ = 0, memo_room_ = 0;

  std::uint64_t ends_seen_ = 0;
  std::int32_t run_id_ = 0;
  std::uint64_t runs_ = 0, run_backtracks_ = 0, search_backtracks_ = 0;
  std::uint64_t run_budget_ = 0; // backtracks of this run before the memo
  std::size_t group_body_ = static_cast<std::size_t>(-1);

  // The analysis's branch filters, chains and one-byte loops.
  std::uint32_t *&filter_index_;
  unsigned char *&filters_;
  std::uint32_t &filter_count_, &filter_room_;
  std::uint32_t *&chain_index_;
  std::uint32_t *&chains_;
  std::uint32_t &chain_count_, &chain_room_;
  std::uint32_t *&loop_exits_;
  unsigned char *&point_loops_;
};

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// Bytes of the instruction at p, or 0 when it does not fit the program.
std::size_t instruction_size(const unsigned char *prog, std::size_t p,
                             std::size_t end) {
  std::size_t size;
  switch (prog[p]) {
  case RGX_OP_EXACT:
    size = p + 1 < end ? 2 + std::size_t(prog[p + 1]) : 0;
    break;
  case RGX_OP_SET:
  case RGX_OP_SET_NOT:
    size = p + 1 < end ? 2 + std::size_t(prog[p + 1]) : 0;
    break;
  case RGX_OP_GROUP_START:
  case RGX_OP_GROUP_END:
  case RGX_OP_JUMP:
  case RGX_OP_JUMP_PAST_ALT:
  case RGX_OP_ON_FAIL_JUMP:
  case RGX_OP_ON_FAIL_KEEP_STRING_JUMP:
  case RGX_OP_POP_FAIL_JUMP:
  case RGX_OP_MAYBE_POP_JUMP:
  case RGX_OP_DUMMY_FAIL_JUMP:
    size = 3;
    break;
  case RGX_OP_BACKREF:
    size = 2;
    break;
  case RGX_OP_SUCCEED_N:
  case RGX_OP_JUMP_N:
  case RGX_OP_SET_NUMBER_AT:
    size = 5;
    break;
  default:
    size = prog[p] <= RGX_OP_NOT_WORD_BOUNDARY ? 1 : 0;
    break;
  }
  return size && size <= end - p ? size : 0;
}

// Whether an instruction may push a failure point.
bool pushes_points(unsigned char op) {
  switch (op) {
  case RGX_OP_ON_FAIL_JUMP:
  case RGX_OP_ON_FAIL_KEEP_STRING_JUMP:
  case RGX_OP_SUCCEED_N:
  case RGX_OP_DUMMY_FAIL_JUMP:
  case RGX_OP_PUSH_DUMMY_FAIL:
  case RGX_OP_MAYBE_POP_JUMP:
  case RGX_OP_GROUP_END:
    return true;
  default:
    return false;
  }
}

matcher::matcher(rgx_pattern *pattern, rgx_analysis *analysis,
                 const char *string1, int size1, const char *string2, int size2,
                 int stop)
    : pat_(pattern), prog_(pattern->program), pend_(pattern->used),
      s1_(reinterpret_cast<const unsigned char *>(string1)),
      s2_(reinterpret_cast<const unsigned char *>(string2)), size1_(size1),
      total_(size1 + size2), stop_(stop), tr_(pattern->translate),
      syntax_(pattern->syntax), an_(analysis),
      filter_index_(analysis->filter_index), filters_(analysis->filters),
      filter_count_(analysis->filter_count),
      filter_room_(analysis->filter_room), chain_index_(analysis->chain_index),
      chains_(analysis->chains), chain_count_(analysis->chain_count),
      chain_room_(analysis->chain_room), loop_exits_(analysis->loop_exits),
      point_loops_(analysis->point_loops) {
  tracked_ = pattern->group_count > max_tracked
                 ? max_tracked
                 : static_cast<int>(pattern->group_count);
  if (!an_->scanned)
    scan_program();
  memo_allowed_ = an_->memo_allowed;
  empty_groups_ = an_->empty_groups;
  backrefs_ = an_->backrefs;
  branch_points_ = an_->branch_points;
  counters_ = an_->counters;
  counter_count_ = an_->counter_count;
  state_words_ = an_->state_words;
  scratch_ = an_->scratch;
}

matcher::~matcher() {
  if (fail_ != fail_inline_)
    std::free(fail_);
  if (trail_ != trail_inline_)
    std::free(trail_);
  // The memo's tables exist only where it was used: most calls never
  // call free.
  if (state_index_) {
    std::free(states_);
    std::free(state_index_);
  }
  if (memo_keys_) {
    std::free(memo_keys_);
    std::free(memo_stamps_);
  }
}

// Finds what the memo depends on: the interval counters, empty groups,
// and back-references (which make every group position part of the
// state).
void matcher::scan_program() {
  rgx_analysis &a = *an_;
  a.scanned = true;
  std::size_t counters = 0;
  bool usable = pend_ < (std::size_t(1) << 17);
  for (int pass = 0; pass < 2 && usable; pass++) {
    for (std::size_t p = 0; p < pend_;) {
      std::size_t size = instruction_size(prog_, p, pend_);
      if (size == 0) {
        usable = false;
        break;
      }
      if (prog_[p] == RGX_OP_BACKREF)
        a.backrefs = true;
      if (pass == 0 && pushes_points(prog_[p]))
        a.branch_points++;
      if (prog_[p] == RGX_OP_SUCCEED_N || prog_[p] == RGX_OP_JUMP_N) {
        if (pass == 1)
          a.counters[a.counter_count++] = static_cast<std::uint32_t>(p + 3);
        else
          counters++;
      }
      if (prog_[p] == RGX_OP_GROUP_START && p + 3 < pend_ &&
          prog_[p + 3] == RGX_OP_GROUP_END)
        a.empty_groups = true;
      p += size;
    }
    if (pass == 0 && usable && counters > 0) {
      a.counters = static_cast<std::uint32_t *>(
          std::malloc(counters * sizeof *a.counters));
      usable = a.counters != nullptr;
    }
  }
  a.cme_fixed = usable && a.counter_count == 0 && !a.backrefs;
  std::memset(a.group_cme, cme_unknown, sizeof a.group_cme);
  if (!usable)
    return;
  a.state_words = 2 + (static_cast<std::size_t>(tracked_) + 15) / 16 +
                  a.counter_count + (a.empty_groups ? 1 : 0) +
                  (a.backrefs ? 5 * static_cast<std::size_t>(tracked_) : 0);
  a.scratch = static_cast<std::uint32_t *>(
      std::malloc(a.state_words * sizeof *a.scratch));
  a.memo_allowed = a.scratch != nullptr;
}

void matcher::reset() {
  for (int g = 1; g <= tracked_; g++)
    grp_[g] = {-1, -1, -1, -1, -1, -1, an_->group_cme[g]};
  lowest_ = no_lowest;
  highest_ = no_highest;
  matched_done_ = false;
  out_of_memory_ = false;
  fail_used_ = 0;
  trail_used_ = 0;
  keep_points_ = 0;
  group_body_ = static_cast<std::size_t>(-1);
  search_backtracks_ += run_backtracks_;
  run_backtracks_ = 0;
  runs_++;
  run_id_++;
}

// Makes room on the trail for one more entry.
bool matcher::trail_room_for_one() {
  if (trail_used_ < trail_room_)
    return true;
  std::size_t grown = trail_room_ * 2;
  void *moved = grown > max_entries ? nullptr
                : trail_ == trail_inline_
                    ? std::malloc(grown * sizeof *trail_)
                    : std::realloc(trail_, grown * sizeof *trail_);
  if (!moved)
    return false;
  if (trail_ == trail_inline_)
    std::memcpy(moved, trail_inline_, sizeof trail_inline_);
  trail_ = static_cast<trail_entry *>(moved);
  trail_room_ = grown;
  return true;
}

// Writes a group field, logging the old value while there is a failure
// point that may need it back.
ZOR_HOT void matcher::set(int &field, int value) {
  if (field == value)
    return;
  if (fail_used_ > 0) {
    if (trail_used_ == trail_room_ && !trail_room_for_one()) {
      out_of_memory_ = true;
      return;
    }
    trail_[trail_used_++] = {&field, 0, field};
  }
  field = value;
}

// Rewrites a counter in the program, logged like a group field.
bool matcher::write_count(std::size_t at, int value) {
  int old = prog_[at] | (prog_[at + 1] << 8);
  if (old == (value & 0xffff))
    return true;
  if (fail_used_ > 0) {
    if (!trail_room_for_one())
      return false;
    trail_[trail_used_++] = {nullptr, static_cast<std::uint32_t>(at), old};
  }
  rgx_put16(prog_ + at, value);
  return true;
}

void matcher::undo_trail(std::size_t height) {
  while (trail_used_ > height) {
    const trail_entry &e = trail_[--trail_used_];
    if (e.field)
      *e.field = e.old;
    else
      rgx_put16(prog_ + e.program, e.old);
  }
}

// Marks every active group as having matched something, once until the
// next change of group activity.
ZOR_HOT void matcher::mark_matched() {
  if (matched_done_)
    return;
  for (int g = lowest_; g <= highest_; g++)
    if (grp_[g].info & info_active)
      set_info(g, grp_[g].info | info_matched | info_ever);
  matched_done_ = true;
}

bool matcher::grow_stack() {
  while (fail_room_ - fail_used_ < point_size) {
    std::size_t grown = fail_room_ * 2;
    if (grown > max_entries)
      return false;
    void *moved = fail_ == fail_inline_
                      ? std::malloc(grown * sizeof *fail_)
                      : std::realloc(fail_, grown * sizeof *fail_);
    if (!moved)
      return false;
    if (fail_ == fail_inline_)
      std::memcpy(moved, fail_inline_, sizeof fail_inline_);
    fail_ = static_cast<std::int64_t *>(moved);
    fail_room_ = grown;
  }
  return true;
}

// Pushes a failure point: resume is the program position (resume_dummy
// for a point that is only popped past), d the text position (-1: keep
// the one reached at the failure).
ZOR_HOT bool matcher::push(std::int64_t resume, int d) {
  if (fail_room_ - fail_used_ < point_size && !grow_stack())
    return false;
  fail_[fail_used_++] = lowest_;
  fail_[fail_used_++] = highest_;
  fail_[fail_used_++] = resume;
  fail_[fail_used_++] = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(trail_used_) << 32) |
      static_cast<std::uint32_t>(d));
  if (d < 0 && resume >= 0)
    keep_points_++;
  if (memo_allowed_ && !memo_on_ &&
      fail_used_ > deep_stack_per_budget * rgx_memo_budget)
    memo_on_ = true;
  return true;
}

// A marker below everything a branch point pushes: failing past it means
// every way on from that state has been tried.
bool matcher::push_marker(std::uint64_t key) {
  if (!grow_stack())
    return false;
  fail_[fail_used_++] = static_cast<std::int64_t>(key);
  fail_[fail_used_++] = static_cast<std::int64_t>(ends_seen_);
  fail_[fail_used_++] = resume_marker;
  fail_[fail_used_++] =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(trail_used_) << 32);
  memo_record(key, stamp_exploring());
  return true;
}

// A branch point followed (past no-ops) by a group start counts that group
// and the ones inside it as active for its failure point.
ZOR_HOT void matcher::note_branch_groups(std::size_t next) {
  while (next < pend_ && prog_[next] == RGX_OP_NOP)
    next++;
  if (next + 2 < pend_ && prog_[next] == RGX_OP_GROUP_START) {
    highest_ = prog_[next + 1] + prog_[next + 2];
    if (lowest_ == no_lowest)
      lowest_ = prog_[next + 1];
  }
}

// The failure point of RGX_OP_ON_FAIL_JUMP.
ZOR_HOT bool matcher::on_fail_jump(std::size_t next, std::size_t target,
                                   int d) {
  note_branch_groups(next);
  return push(static_cast<std::int64_t>(target), d);
}

// At the jump back to the RGX_OP_ON_FAIL_JUMP `loop` of a loop whose body
// is not a group: whether the newest failure point is the one the loop
// pushed at this same text position, so that the round now ending matched
// nothing ("\1*" after an empty group).  Another round would do the same
// for ever; failing back to that point leaves the loop instead.  Markers
// above the point are dropped first.
bool matcher::round_matched_nothing(std::size_t loop, int d) {
  std::size_t used = height_below_markers();
  if (used < point_size)
    return false;
  std::size_t exit = loop + 3 + rgx_get16(prog_ + loop + 1);
  if (fail_[used - 2] == static_cast<std::int64_t>(exit) &&
      point_position(used) == d) {
    while (fail_used_ > used)
      drop_marker();
    return true;
  }
  // The round left points of its own above the loop's ("{1,3}*" over the
  // empty expression).  If it read nothing, the next rounds will do the
  // same: the memo finds their state when it comes round again.
  if (memo_allowed_ && !memo_on_) {
    constexpr std::size_t looked_at = 64;
    for (std::size_t top = used, n = 0; top >= point_size && n < looked_at;
         top -= point_size, n++) {
      if (fail_[top - 2] == static_cast<std::int64_t>(exit)) {
        memo_on_ = point_position(top) == d;
        break;
      }
    }
  }
  return false;
}

// At the jump back of a loop whose point resumes at `exit`: whether the
// round now ending read nothing and wrote no group field since the loop
// pushed that point, the newest, at this same text position.  The next
// round would then start from the state this one started from and could
// reach nothing new, only go round again ("{1,}" over the empty expression
// goes round 32766 times, each round leaving a point; "{2,3}*" round its
// star for ever): failing back to that point leaves the loop instead.
// Markers above the point are dropped first.
bool matcher::round_changed_nothing(std::size_t exit, int d) {
  std::size_t used = height_below_markers();
  if (used < point_size)
    return false;
  if (fail_[used - 2] != static_cast<std::int64_t>(exit) ||
      point_position(used) != d)
    return false;
  std::size_t height = static_cast<std::uint64_t>(fail_[used - 1]) >> 32;
  for (std::size_t i = height; i < trail_used_; i++)
    if (trail_[i].field)
      return false;
  while (fail_used_ > used)
    drop_marker();
  return true;
}

// Whether resuming at p means resuming at the backward jump that closes an
// inner repetition, whose point must fail again.
inline bool matcher::resumes_inner_repetition(std::size_t p) const {
  if (p + 3 > pend_)
    return false;
  unsigned char op = prog_[p];
  int offset = rgx_get16(prog_ + p + 1);
  unsigned char wanted = op == RGX_OP_JUMP_N ? RGX_OP_SUCCEED_N
                         : op == RGX_OP_MAYBE_POP_JUMP ||
                                 op == RGX_OP_POP_FAIL_JUMP || op == RGX_OP_JUMP
                             ? RGX_OP_ON_FAIL_JUMP
                             : RGX_OP_NOP;
  if (wanted == RGX_OP_NOP || offset >= 0)
    return false;
  std::size_t target = p + 3 + offset;
  return target < pend_ && prog_[target] == wanted;
}

// The text bytes with which every way on from `from` must begin: false
// when some way may end the match, or drop a failure point, before it
// reads a byte (or the walk grows too long to be worth it).  With
// end_anchors, a way may also pass an end-of-line or end-of-text anchor
// first: it then counts as beginning with a newline (where the anchor
// matches before one), or with nothing at all short of the end of the
// text.
bool matcher::first_bytes(std::size_t from, unsigned char *set,
                          std::size_t *firsts, int *first_count,
                          bool end_anchors) const {
  constexpr int max_steps = 256;
  if (first_count)
    *first_count = 0;
  std::size_t pending[max_steps], seen[max_steps];
  int pending_count = 0, seen_count = 0;
  std::memset(set, 0, 32);
  auto add = [&](int raw) {
    set[raw / 8] |= static_cast<unsigned char>(1 << (raw % 8));
  };
  pending[pending_count++] = from;
  while (pending_count > 0) {
    std::size_t p = pending[--pending_count];
    for (;;) {
      if (p >= pend_)
        return false;
      bool again = false;
      for (int i = 0; i < seen_count; i++)
        again |= seen[i] == p;
      if (again)
        break;
      if (seen_count == max_steps)
        return false;
      seen[seen_count++] = p;
      unsigned char op = prog_[p];
      if (end_anchors && (op == RGX_OP_LINE_END || op == RGX_OP_BUF_END)) {
        if (op == RGX_OP_LINE_END && pat_->newline_anchors)
          add('\n');
        break;
      }
      if (std::size_t size = rgx_step_over_size(op)) {
        p += size;
        continue;
      }
      std::size_t target =
          p + 3 + (p + 3 <= pend_ ? rgx_get16(prog_ + p + 1) : 0);
      bool consumes = false;
      switch (op) {
      case RGX_OP_EXACT:
      case RGX_OP_ANY_CHAR:
      case RGX_OP_SET:
      case RGX_OP_SET_NOT:
        // Exactly the bytes the instruction takes: a one-byte loop's
        // filter is also the set of bytes it runs over.
        for (int raw = 0; raw < 256; raw++) {
          unsigned char c = translate(static_cast<unsigned char>(raw));
          bool member =
              op == RGX_OP_ANY_CHAR
                  ? !((c == '\n' && !(syntax_ & RGX_SYN_DOT_NEWLINE)) ||
                      (c == 0 && (syntax_ & RGX_SYN_DOT_NOT_NUL)))
              : op == RGX_OP_EXACT ? c == prog_[p + 2]
                                   : set_has(p, c) == (op == RGX_OP_SET);
          if (member)
            add(raw);
        }
        consumes = true;
        break;
      case RGX_OP_WORD_CHAR:
      case RGX_OP_NOT_WORD_CHAR:
        for (int raw = 0; raw < 256; raw++)
          if (rgx_word_table[raw] == (op == RGX_OP_WORD_CHAR))
            add(raw);
        consumes = true;
        break;
      case RGX_OP_JUMP:
      case RGX_OP_JUMP_PAST_ALT:
      case RGX_OP_DUMMY_FAIL_JUMP:
        p = target;
        break;
      case RGX_OP_ON_FAIL_JUMP:
      case RGX_OP_ON_FAIL_KEEP_STRING_JUMP:
      case RGX_OP_SUCCEED_N:
        if (pending_count == max_steps)
          return false;
        pending[pending_count++] = target;
        p += op == RGX_OP_SUCCEED_N ? 5 : 3;
        break;
      case RGX_OP_JUMP_N:
        if (pending_count == max_steps)
          return false;
        pending[pending_count++] = p + 5;
        p = target;
        break;
      default:
        // The end of the program, a back-reference, or a loop end that
        // may drop the branch point's own failure point.
        return false;
      }
      if (consumes) {
        if (firsts)
          firsts[(*first_count)++] = p;
        break;
      }
    }
  }
  return true;
}

// A hash of three bytes into the 65536 bits of a triples filter.
inline unsigned triple_hash(unsigned a, unsigned b, unsigned c) {
  return ((a * 0x3a9u) ^ (b * 0x1f3u) ^ (c * 0x2bu) ^ (a << 11)) & 0xffffu;
}

// When every match begins with a literal run of three bytes or more: the
// three-byte beginnings (untranslated) a match can have, as bits set in a
// 65536-bit filter through triple_hash.  False otherwise.
bool matcher::start_triples(std::uint64_t *triples) const {
  std::size_t firsts[256];
  int count;
  unsigned char set[32];
  if (pend_ == 0 || !first_bytes(0, set, firsts, &count) || count == 0)
    return false;
  std::memset(triples, 0, 65536 / 8);
  for (int i = 0; i < count; i++) {
    std::size_t p = firsts[i];
    if (prog_[p] != RGX_OP_EXACT || prog_[p + 1] < 3)
      return false;
    // The untranslated bytes of each of the three places.
    unsigned char raws[3][256];
    int sizes[3] = {0, 0, 0};
    for (int k = 0; k < 3; k++)
      for (int raw = 0; raw < 256; raw++)
        if (translate(static_cast<unsigned char>(raw)) == prog_[p + 2 + k])
          raws[k][sizes[k]++] = static_cast<unsigned char>(raw);
    if (sizes[0] * sizes[1] * sizes[2] > 64)
      return false;
    for (int x = 0; x < sizes[0]; x++)
      for (int y = 0; y < sizes[1]; y++)
        for (int z = 0; z < sizes[2]; z++) {
          unsigned bit = triple_hash(raws[0][x], raws[1][y], raws[2][z]);
          triples[bit / 64] |= std::uint64_t(1) << (bit % 64);
        }
  }
  return true;
}

// Which pairs of text bytes (untranslated) a match can begin with: byte b
// followed by byte c is possible when bit c of pairs[b] is set.  False when
// the program gives no such answer (a match may be empty, or the walk
// grows too long).  A match of a single byte needs no second byte; the
// caller allows every pair where no second byte is left.
bool matcher::start_pairs(unsigned char (*pairs)[32]) const {
  return pend_ > 0 && pairs_from(0, pairs);
}

// The same for the way on from program position `from`.
bool matcher::pairs_from(std::size_t from, unsigned char (*pairs)[32]) const {
  std::size_t firsts[256];
  int count;
  unsigned char set[32];
  if (!first_bytes(from, set, firsts, &count))
    return false;
  // A point that keeps the text position resumes where a later byte
  // failed; the second byte of a match is then harder to pin down.
  for (std::size_t p = 0; p < pend_;) {
    std::size_t size = instruction_size(prog_, p, pend_);
    if (size == 0 || prog_[p] == RGX_OP_ON_FAIL_KEEP_STRING_JUMP)
      return false;
    p += size;
  }
  std::memset(pairs, 0, 256 * 32);
  for (int i = 0; i < count; i++) {
    std::size_t p = firsts[i];
    unsigned char first[32], second[32];
    std::size_t after = p + instruction_size(prog_, p, pend_);
    if (!first_bytes(p, first))
      return false;
    if (prog_[p] == RGX_OP_EXACT && prog_[p + 1] >= 2) {
      std::memset(second, 0, 32);
      for (int raw = 0; raw < 256; raw++)
        if (translate(static_cast<unsigned char>(raw)) == prog_[p + 3])
          second[raw / 8] |= static_cast<unsigned char>(1 << (raw % 8));
    } else if (!first_bytes(after, second)) {
      std::memset(second, 0xff, 32);
    }
    for (int b = 0; b < 256; b++)
      if ((first[b / 8] >> (b % 8)) & 1)
        for (int j = 0; j < 32; j++)
          pairs[b][j] |= second[j];
  }
  return true;
}

// Whether the RGX_OP_ON_FAIL_JUMP at `at` begins a loop over one
// byte-consuming instruction that its closing jump has been found to leave
// without keeping a failure point ("[a-z]+" before a space).
bool matcher::keeps_no_points(std::size_t at, std::size_t target) const {
  std::size_t body = at + 3;
  if (body >= pend_)
    return false;
  unsigned char op = prog_[body];
  if (!(op == RGX_OP_ANY_CHAR || op == RGX_OP_SET || op == RGX_OP_SET_NOT ||
        op == RGX_OP_WORD_CHAR || op == RGX_OP_NOT_WORD_CHAR ||
        (op == RGX_OP_EXACT && prog_[body + 1] == 1)))
    return false;
  std::size_t back = body + instruction_size(prog_, body, pend_);
  return back > body && back + 3 <= pend_ &&
         prog_[back] == RGX_OP_POP_FAIL_JUMP &&
         back + 3 + rgx_get16(prog_ + back + 1) == at && target == back + 3;
}

// Whether the path the branch point at `at` falls through to cannot begin
// with text byte c (256: at the stop).
bool matcher::filter_rejects(std::size_t at, int c) {
  const unsigned char *filter = filter_of(at);
  return filter && (c == 256 || !((filter[c / 8] >> (c % 8)) & 1));
}

// The chain table of the branch point at `at`, or none.
const std::uint32_t *matcher::work_out_chain(std::size_t at) {
  constexpr std::uint32_t max_chains = 1024;
  if (!chain_index_) {
    chain_index_ =
        static_cast<std::uint32_t *>(std::calloc(pend_, sizeof(std::uint32_t)));
    if (!chain_index_)
      return nullptr;
  }
  std::uint32_t index = chain_index_[at];
  if (index == 0) {
    index = 1;
    std::size_t target = at + 3 + rgx_get16(prog_ + at + 1);
    if (target + 3 <= pend_ && prog_[target] == RGX_OP_ON_FAIL_JUMP &&
        chain_count_ < max_chains) {
      if (chain_count_ == chain_room_) {
        std::uint32_t room = chain_room_ ? 2 * chain_room_ : 4;
        void *moved = std::realloc(chains_, std::size_t(room) * 257 *
                                                sizeof(std::uint32_t));
        if (moved) {
          chains_ = static_cast<std::uint32_t *>(moved);
          chain_room_ = room;
        }
      }
      if (chain_count_ < chain_room_) {
        std::uint32_t *table = chains_ + std::size_t(chain_count_) * 257;
        for (int c = 0; c < 257; c++) {
          std::size_t q = at;
          for (;;) {
            if (q + 3 > pend_ || prog_[q] != RGX_OP_ON_FAIL_JUMP ||
                !filter_rejects(q, c))
              break;
            std::size_t next = q + 3;
            while (next < pend_ && prog_[next] == RGX_OP_NOP)
              next++;
            std::size_t to = q + 3 + rgx_get16(prog_ + q + 1);
            if ((next < pend_ && prog_[next] == RGX_OP_GROUP_START) ||
                resumes_inner_repetition(to))
              break;
            q = to;
          }
          table[c] = static_cast<std::uint32_t>(q);
        }
        index = chain_count_++ + 2;
      }
    }
    chain_index_[at] = index;
  }
  return index > 1 ? chains_ + std::size_t(index - 2) * 257 : nullptr;
}

// The filter of the branch point at `at`: the 32-byte set of text bytes
// the path it falls through to can begin with, or none.
const unsigned char *matcher::work_out_filter(std::size_t at) {
  if (!filter_index_) {
    filter_index_ =
        static_cast<std::uint32_t *>(std::calloc(pend_, sizeof(std::uint32_t)));
    if (!filter_index_)
      return nullptr;
  }
  std::uint32_t index = filter_index_[at];
  if (index == 0) {
    unsigned char set[32];
    std::size_t from = at + (prog_[at] == RGX_OP_SUCCEED_N ? 5 : 3);
    index = 1;
    if (first_bytes(from, set)) {
      if (filter_count_ == filter_room_) {
        std::uint32_t room = filter_room_ ? 2 * filter_room_ : 8;
        void *moved = std::realloc(filters_, std::size_t(room) * 32);
        if (moved) {
          filters_ = static_cast<unsigned char *>(moved);
          filter_room_ = room;
        }
      }
      if (filter_count_ < filter_room_) {
        std::memcpy(filters_ + std::size_t(filter_count_) * 32, set, 32);
        index = filter_count_++ + 2;
      }
    }
    filter_index_[at] = index;
  }
  return index > 1 ? filters_ + std::size_t(index - 2) * 32 : nullptr;
}

// The pairs table of the branch point at `at` (byte b followed by byte c
// is possible when bit c of row b is set), or none.
const unsigned char *matcher::pairs_of(std::size_t at) {
  constexpr std::uint32_t max_tables = 64;
  constexpr std::size_t table_size = 256 * 32;
  rgx_analysis &a = *an_;
  if (!a.pair_index) {
    a.pair_index =
        static_cast<std::uint32_t *>(std::calloc(pend_, sizeof(std::uint32_t)));
    if (!a.pair_index)
      return nullptr;
  }
  std::uint32_t index = a.pair_index[at];
  if (index == 0) {
    index = 1;
    if (a.pair_count == a.pair_room && a.pair_room < max_tables) {
      std::uint32_t room = a.pair_room ? 2 * a.pair_room : 2;
      void *moved = std::realloc(a.pair_tables, room * table_size);
      if (moved) {
        a.pair_tables = static_cast<unsigned char *>(moved);
        a.pair_room = room;
      }
    }
    if (a.pair_count < a.pair_room &&
        pairs_from(at + 3, reinterpret_cast<unsigned char(*)[32]>(
                               a.pair_tables + a.pair_count * table_size)))
      index = a.pair_count++ + 2;
    a.pair_index[at] = index;
  }
  return index > 1 ? a.pair_tables + (index - 2) * table_size : nullptr;
}

// Where the rest of the program goes on after the one-byte loop that keeps
// no failure points at `loop` (an RGX_OP_ON_FAIL_JUMP), or 0 when there is
// no such loop there or its exit must fail again.
std::size_t matcher::work_out_loop_exit(std::size_t loop) {
  if (!loop_exits_) {
    loop_exits_ =
        static_cast<std::uint32_t *>(std::calloc(pend_, sizeof(std::uint32_t)));
    if (!loop_exits_)
      return 0;
  }
  std::uint32_t known = loop_exits_[loop];
  if (known == 1)
    return 0;
  if (known > 1)
    return known - 2;
  if (loop + 3 > pend_ || prog_[loop] != RGX_OP_ON_FAIL_JUMP)
    return 0;
  std::size_t exit = loop + 3 + rgx_get16(prog_ + loop + 1);
  if (keeps_no_points(loop, exit) && filter_of(loop) &&
      !resumes_inner_repetition(exit)) {
    loop_exits_[loop] = static_cast<std::uint32_t>(exit + 2);
    return exit;
  }
  // A loop end not yet rewritten may still turn out to keep no points.
  std::size_t body = loop + 3;
  std::size_t back =
      body < pend_ ? body + instruction_size(prog_, body, pend_) : body;
  if (back + 3 > pend_ || prog_[back] != RGX_OP_MAYBE_POP_JUMP)
    loop_exits_[loop] = 1;
  // A loop that keeps a point per round, where what follows it cannot
  // begin with a byte the loop takes ("[0-9]*" before "\." or the end of
  // the line): resuming after any round but the last fails before it
  // reads a byte, so the loop may as well keep no points.
  if (point_per_round_loop(loop) && !resumes_inner_repetition(exit)) {
    unsigned char after[32];
    const unsigned char *takes = filter_of(loop);
    bool apart = takes && first_bytes(exit, after, nullptr, nullptr, true);
    for (int i = 0; apart && i < 32; i++)
      apart = (after[i] & takes[i]) == 0;
    if (apart) {
      loop_exits_[loop] = static_cast<std::uint32_t>(exit + 2);
      return exit;
    }
  }
  return 0;
}

// Whether the RGX_OP_ON_FAIL_JUMP at `at` begins a loop over one
// byte-consuming instruction whose closing jump keeps the loop's failure
// point of every round ("[a-z ]*" before an alternation).
bool matcher::work_out_point_loop(std::size_t at) {
  if (!point_loops_) {
    point_loops_ = static_cast<unsigned char *>(std::calloc(pend_, 1));
    if (!point_loops_)
      return false;
  }
  if (point_loops_[at])
    return point_loops_[at] == 2;
  std::size_t body = at + 3;
  if (body >= pend_)
    return false;
  unsigned char op = prog_[body];
  std::size_t back = body + instruction_size(prog_, body, pend_);
  if (back + 3 <= pend_ && prog_[back] == RGX_OP_MAYBE_POP_JUMP)
    return false; // not decided yet
  bool yes =
      (op == RGX_OP_ANY_CHAR || op == RGX_OP_SET || op == RGX_OP_SET_NOT ||
       op == RGX_OP_WORD_CHAR || op == RGX_OP_NOT_WORD_CHAR ||
       (op == RGX_OP_EXACT && prog_[body + 1] == 1)) &&
      back > body && back + 3 <= pend_ && prog_[back] == RGX_OP_JUMP &&
      back + 3 + rgx_get16(prog_ + back + 1) == at &&
      at + 3 + rgx_get16(prog_ + at + 1) == back + 3 && filter_of(at);
  point_loops_[at] = yes ? 2 : 1;
  return yes;
}

// Whether the path that the branch point at `at` falls through to fails at
// text position d before reading a byte: then the branch point may go
// straight to its target, as failing back to its point would.
ZOR_HOT bool matcher::path_cannot_start(std::size_t at, int d) {
  const unsigned char *filter = filter_of(at);
  if (!filter)
    return false;
  if (d >= stop_)
    return true;
  unsigned char raw = text(d);
  return !((filter[raw / 8] >> (raw % 8)) & 1);
}

// The key of the state at branch point `at` with text position d: false
// when the memo cannot hold it.
bool matcher::state_key(std::size_t at, int d, std::uint64_t *key) {
  std::uint32_t *v = scratch_;
  std::size_t n = 0;
  v[n++] = static_cast<std::uint32_t>(lowest_);
  v[n++] = static_cast<std::uint32_t>(highest_);
  for (int g = 1; g <= tracked_; g += 16) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 16 && g + i <= tracked_; i++) {
      int info = grp_[g + i].info;
      if (info & info_active)
        bits |= (info & info_matched ? 3u : 1u) << (2 * i);
    }
    v[n++] = bits;
  }
  for (std::size_t i = 0; i < counter_count_; i++)
    v[n++] = static_cast<std::uint32_t>(prog_[counters_[i]] |
                                        (prog_[counters_[i] + 1] << 8));
  if (empty_groups_)
    v[n++] = static_cast<std::uint32_t>(group_body_);
  // A back-reference reads the group positions, which a loop left by force
  // restores from the saved ones.
  for (int g = 1; backrefs_ && g <= tracked_; g++) {
    const group_state &s = grp_[g];
    v[n++] = static_cast<std::uint32_t>(s.start);
    v[n++] = static_cast<std::uint32_t>(s.end);
    v[n++] = static_cast<std::uint32_t>(s.saved_start);
    v[n++] = static_cast<std::uint32_t>(s.saved_end);
    v[n++] = static_cast<std::uint32_t>(s.info);
  }
  std::uint64_t hash = 0x9e3779b97f4a7c15ULL;
  for (std::size_t i = 0; i < n; i++)
    hash = mix(hash ^ v[i]);

  // Intern the state.
  if (2 * (static_cast<std::size_t>(state_count_) + 1) > state_index_room_) {
    std::size_t room = state_index_room_ ? 2 * state_index_room_ : 64;
    auto *index =
        static_cast<std::uint32_t *>(std::calloc(room, sizeof(std::uint32_t)));
    if (!index)
      return false;
    for (std::uint32_t id = 0; id < state_count_; id++) {
      std::uint64_t h = 0x9e3779b97f4a7c15ULL;
      for (std::size_t i = 0; i < n; i++)
        h = mix(h ^ states_[id * state_words_ + i]);
      std::size_t slot = h & (room - 1);
      while (index[slot])
        slot = (slot + 1) & (room - 1);
      index[slot] = id + 1;
    }
    std::free(state_index_);
    state_index_ = index;
    state_index_room_ = room;
  }
  std::size_t slot = hash & (state_index_room_ - 1);
  std::uint32_t id;
  for (;;) {
    std::uint32_t entry = state_index_[slot];
    if (entry == 0) {
      if (state_count_ >= max_states)
        return false;
      if (state_count_ == state_room_) {
        std::uint32_t room = state_room_ ? 2 * state_room_ : 16;
        void *moved = std::realloc(states_, static_cast<std::size_t>(room) * n *
                                                sizeof *states_);
        if (!moved)
          return false;
        states_ = static_cast<std::uint32_t *>(moved);
        state_room_ = room;
      }
      id = state_count_++;
      std::memcpy(states_ + static_cast<std::size_t>(id) * n, v, n * sizeof *v);
      state_index_[slot] = id + 1;
      break;
    }
    if (std::memcmp(states_ + static_cast<std::size_t>(entry - 1) * n, v,
                    n * sizeof *v) == 0) {
      id = entry - 1;
      break;
    }
    slot = (slot + 1) & (state_index_room_ - 1);
  }
  *key = (static_cast<std::uint64_t>(id) << 49) |
         (static_cast<std::uint64_t>(at) << 32) | static_cast<std::uint32_t>(d);
  return true;
}

bool matcher::memo_seen(std::uint64_t key) const {
  if (memo_used_ == 0)
    return false;
  std::size_t slot = mix(key) & (memo_room_ - 1);
  for (;;) {
    if (memo_keys_[slot] == key)
      return memo_stamps_[slot] == stamp_dead ||
             memo_stamps_[slot] == run_id_ ||
             memo_stamps_[slot] == stamp_exploring();
    if (memo_keys_[slot] == ~std::uint64_t(0))
      return false;
    slot = (slot + 1) & (memo_room_ - 1);
  }
}

// A state whose exploration was cut short is no longer known either way.
void matcher::memo_forget(std::uint64_t key) {
  if (memo_used_ == 0)
    return;
  std::size_t slot = mix(key) & (memo_room_ - 1);
  for (;;) {
    if (memo_keys_[slot] == key) {
      memo_stamps_[slot] = stamp_none;
      return;
    }
    if (memo_keys_[slot] == ~std::uint64_t(0))
      return;
    slot = (slot + 1) & (memo_room_ - 1);
  }
}

void matcher::memo_record(std::uint64_t key, std::int32_t stamp) {
  if (2 * (memo_used_ + 1) > memo_room_) {
    std::size_t room = memo_room_ ? 2 * memo_room_ : 1024;
    if (room > max_memo)
      return;
    auto *keys =
        static_cast<std::uint64_t *>(std::malloc(room * sizeof(std::uint64_t)));
    auto *stamps =
        static_cast<std::int32_t *>(std::malloc(room * sizeof(std::int32_t)));
    if (!keys || !stamps) {
      std::free(keys);
      std::free(stamps);
      return;
    }
    std::memset(keys, 0xff, room * sizeof *keys);
    for (std::size_t i = 0; i < memo_room_; i++) {
      if (memo_keys_[i] == ~std::uint64_t(0))
        continue;
      std::size_t slot = mix(memo_keys_[i]) & (room - 1);
      while (keys[slot] != ~std::uint64_t(0))
        slot = (slot + 1) & (room - 1);
      keys[slot] = memo_keys_[i];
      stamps[slot] = memo_stamps_[i];
    }
    std::free(memo_keys_);
    std::free(memo_stamps_);
    memo_keys_ = keys;
    memo_stamps_ = stamps;
    memo_room_ = room;
  }
  std::size_t slot = mix(key) & (memo_room_ - 1);
  while (memo_keys_[slot] != ~std::uint64_t(0) && memo_keys_[slot] != key)
    slot = (slot + 1) & (memo_room_ - 1);
  if (memo_keys_[slot] != key) {
    memo_keys_[slot] = key;
    memo_used_++;
  }
  memo_stamps_[slot] = stamp;
}

// Whether the body of a group, scanned from just after its start, can
// match the empty string; on yes, *end_at is its group end.
bool matcher::group_can_match_empty(std::size_t p, std::size_t *end_at) {
  while (p < pend_) {
    unsigned char op = prog_[p];
    if (op == RGX_OP_GROUP_END) {
      *end_at = p;
      return true;
    }
    if (op == RGX_OP_ON_FAIL_JUMP) {
      if (rgx_get16(prog_ + p + 1) < 0) {
        p += 3;
        continue;
      }
      if (!alternatives_can_match_empty(&p))
        return false;
      continue;
    }
    if (!step_can_match_empty(&p))
      return false;
  }
  return false;
}

// From an RGX_OP_ON_FAIL_JUMP with a forward offset: every alternative it
// begins, and the last stretch, must be able to match empty.
bool matcher::alternatives_can_match_empty(std::size_t *at) {
  std::size_t p = *at + 3;
  long offset = rgx_get16(prog_ + *at + 1);
  auto op_at = [&](long where) -> unsigned char {
    if (where < 0 || static_cast<std::size_t>(where) >= pend_)
      return RGX_OP_NOP;
    return prog_[where];
  };
  while (op_at(static_cast<long>(p) + offset - 3) == RGX_OP_JUMP_PAST_ALT) {
    if (!stretch_can_match_empty(p, p + offset - 3))
      return false;
    p += offset;
    if (op_at(static_cast<long>(p)) != RGX_OP_ON_FAIL_JUMP)
      break;
    offset = rgx_get16(prog_ + p + 1);
    p += 3;
    if (op_at(static_cast<long>(p) + offset - 3) != RGX_OP_JUMP_PAST_ALT) {
      p -= 3;
      break;
    }
  }
  long last = rgx_get16(prog_ + p - 2);
  if (last < 0 || !stretch_can_match_empty(p, p + last))
    return false;
  *at = p + last;
  return true;
}

bool matcher::stretch_can_match_empty(std::size_t from, std::size_t to) {
  std::size_t p = from;
  while (p < to && p < pend_) {
    if (prog_[p] == RGX_OP_ON_FAIL_JUMP) {
      int offset = rgx_get16(prog_ + p + 1);
      if (offset < 0)
        return false;
      p += 3 + offset;
      continue;
    }
    if (!step_can_match_empty(&p))
      return false;
  }
  return true;
}

bool matcher::step_can_match_empty(std::size_t *at) {
  std::size_t p = *at;
  switch (prog_[p]) {
  case RGX_OP_NOP:
  case RGX_OP_LINE_START:
  case RGX_OP_LINE_END:
  case RGX_OP_BUF_START:
  case RGX_OP_BUF_END:
  case RGX_OP_WORD_START:
  case RGX_OP_WORD_END:
  case RGX_OP_WORD_BOUNDARY:
  case RGX_OP_NOT_WORD_BOUNDARY:
    *at = p + 1;
    return true;
  case RGX_OP_GROUP_START: {
    int g = prog_[p + 1];
    std::size_t end_at = 0;
    bool empty = group_can_match_empty(p + 3, &end_at);
    if (g <= tracked_)
      note_cme(g, empty);
    if (!empty)
      return false;
    *at = end_at + 3;
    return true;
  }
  case RGX_OP_BACKREF: {
    int g = prog_[p + 1];
    *at = p + 2;
    return g > tracked_ || (grp_[g].info & info_cme) != cme_no;
  }
  case RGX_OP_JUMP: {
    int offset = rgx_get16(prog_ + p + 1);
    if (offset < 0)
      return false;
    *at = p + 3 + offset;
    return true;
  }
  case RGX_OP_SUCCEED_N: {
    int offset = rgx_get16(prog_ + p + 1);
    if (rgx_get16(prog_ + p + 3) != 0 || offset < 0)
      return false;
    *at = p + 3 + offset;
    return true;
  }
  default:
    return false;
  }
}

inline bool matcher::set_has(std::size_t set, unsigned c) const {
  unsigned length = prog_[set + 1];
  return c < 8 * length && ((prog_[set + 2 + c / 8] >> (c % 8)) & 1);
}

// RGX_OP_MAYBE_POP_JUMP at `at`: whether its loop can be left without
// keeping its failure point, because what follows the loop can never
// match where the loop body could.
unsigned char matcher::decide_loop(std::size_t at) {
  std::size_t q = at + 3;
  for (;;) {
    if (pend_ - q >= 3 &&
        (prog_[q] == RGX_OP_GROUP_START || prog_[q] == RGX_OP_GROUP_END))
      q += 3;
    else if (pend_ - q > 6 && prog_[q] == RGX_OP_DUMMY_FAIL_JUMP)
      q += 6;
    else
      break;
  }
  std::size_t body = at + 3 + rgx_get16(prog_ + at + 1) + 3;
  if (q == pend_)
    return RGX_OP_POP_FAIL_JUMP;
  if (body >= pend_)
    return RGX_OP_JUMP;
  unsigned char b = prog_[body];
  bool pop = false;
  if (prog_[q] == RGX_OP_EXACT ||
      (pat_->newline_anchors && prog_[q] == RGX_OP_LINE_END)) {
    unsigned c = prog_[q] == RGX_OP_EXACT ? prog_[q + 2] : '\n';
    if (b == RGX_OP_EXACT)
      pop = prog_[body + 2] != c;
    else if (b == RGX_OP_SET || b == RGX_OP_SET_NOT)
      pop = set_has(body, c) != (b == RGX_OP_SET);
  } else if (prog_[q] == RGX_OP_SET) {
    unsigned q_length = prog_[q + 1];
    if (b == RGX_OP_EXACT) {
      pop = !set_has(q, prog_[body + 2]);
    } else if (b == RGX_OP_SET_NOT) {
      pop = true;
      for (unsigned c = 0; c < 8 * q_length; c++)
        if (set_has(q, c) && !set_has(body, c))
          pop = false;
    } else if (b == RGX_OP_SET) {
      unsigned shorter =
          prog_[body + 1] < q_length ? prog_[body + 1] : q_length;
      pop = true;
      for (unsigned i = 0; i < shorter; i++)
        if (prog_[q + 2 + i] & prog_[body + 2 + i])
          pop = false;
    }
  }
  return pop ? RGX_OP_POP_FAIL_JUMP : RGX_OP_JUMP;
}

int matcher::accept(int start, int d, rgx_registers *regs) {
  if (regs && !pat_->no_group_report) {
    std::uint64_t needed = pat_->group_count + 2;
    if (needed > UINT32_MAX / sizeof(std::int32_t))
      return -2;
    std::uint32_t count = regs->count;
    if (pat_->register_mode == 0 ||
        (pat_->register_mode == 1 && count < needed)) {
      if (pat_->register_mode == 0)
        count = needed > 30 ? static_cast<std::uint32_t>(needed) : 30;
      else
        count = static_cast<std::uint32_t>(needed);
      void *starts =
          std::realloc(pat_->register_mode == 0 ? nullptr : regs->start,
                       count * sizeof(std::int32_t));
      if (!starts)
        return -2;
      regs->start = static_cast<std::int32_t *>(starts);
      void *ends = std::realloc(pat_->register_mode == 0 ? nullptr : regs->end,
                                count * sizeof(std::int32_t));
      if (!ends)
        return -2;
      regs->end = static_cast<std::int32_t *>(ends);
      regs->count = count;
      pat_->register_mode = 1;
    }
    if (count > 0) {
      regs->start[0] = start;
      regs->end[0] = d;
    }
    std::uint64_t reported =
        count < pat_->group_count + 1 ? count : pat_->group_count + 1;
    for (std::uint64_t i = 1; i < reported; i++) {
      bool set = i <= static_cast<std::uint64_t>(tracked_) &&
                 grp_[i].start >= 0 && grp_[i].end >= 0;
      regs->start[i] = set ? grp_[i].start : -1;
      regs->end[i] = set ? grp_[i].end : -1;
    }
    for (std::uint64_t i = pat_->group_count + 1; i < count; i++)
      regs->start[i] = regs->end[i] = -1;
  }
  return d - start;
}

// Whether the program is an alternation of literal runs, each one
// RGX_OP_EXACT: RGX_OP_ON_FAIL_JUMP to the next alternative, the run,
// RGX_OP_JUMP_PAST_ALT to the end (directly or through the jumps of later
// alternatives), and the last run ending the program.  Records the runs.
bool matcher::find_literal_runs() {
  rgx_analysis &a = *an_;
  if (a.literals_known)
    return a.literals_known == 2;
  a.literals_known = 1;
  constexpr std::size_t max_runs = 2048;
  std::uint32_t runs[max_runs][2];
  std::size_t count = 0;
  std::size_t p = 0;
  for (;;) {
    std::size_t run_at = p, next = pend_;
    if (p + 3 <= pend_ && prog_[p] == RGX_OP_ON_FAIL_JUMP) {
      // To the next alternative, which is not the empty one at the end.
      next = p + 3 + rgx_get16(prog_ + p + 1);
      run_at = p + 3;
      if (next <= p || next >= pend_)
        return false;
    }
    if (count == max_runs || run_at + 2 >= pend_ ||
        prog_[run_at] != RGX_OP_EXACT)
      return false;
    std::size_t length = prog_[run_at + 1], after = run_at + 2 + length;
    if (length == 0 || after > pend_)
      return false;
    runs[count][0] = static_cast<std::uint32_t>(run_at + 2);
    runs[count][1] = static_cast<std::uint32_t>(length);
    count++;
    if (next == pend_) {
      if (after != pend_)
        return false;
      break;
    }
    // The jump past the other alternatives, and where it leads.
    if (after + 3 != next || prog_[after] != RGX_OP_JUMP_PAST_ALT)
      return false;
    std::size_t to = after;
    for (int hops = 0; to < pend_ && hops <= 4096; hops++) {
      if (prog_[to] != RGX_OP_JUMP_PAST_ALT || to + 3 > pend_)
        return false;
      to = to + 3 + rgx_get16(prog_ + to + 1);
    }
    if (to != pend_)
      return false;
    p = next;
  }
  a.literal_runs = static_cast<std::uint32_t(*)[2]>(
      std::malloc(count * sizeof *a.literal_runs));
  if (!a.literal_runs)
    return false;
  // By first byte, keeping the program order within each byte.
  std::uint32_t placed = 0;
  for (int c = 0; c < 256; c++) {
    a.literal_first[c] = placed;
    for (std::size_t i = 0; i < count; i++)
      if (prog_[runs[i][0]] == c) {
        a.literal_runs[placed][0] = runs[i][0];
        a.literal_runs[placed][1] = runs[i][1];
        placed++;
      }
  }
  a.literal_first[256] = placed;
  a.literals_known = 2;
  return true;
}

// The match of an alternation of literal runs at `start`: the longest run
// that the text continues with.
int matcher::longest_literal_run(int start, rgx_registers *regs) {
  if (start >= stop_)
    return -1;
  const rgx_analysis &a = *an_;
  unsigned char c = translate(text(start));
  int best = -1;
  for (std::uint32_t i = a.literal_first[c]; i < a.literal_first[c + 1]; i++) {
    const unsigned char *bytes = prog_ + a.literal_runs[i][0];
    int length = static_cast<int>(a.literal_runs[i][1]);
    if (length <= best || length > stop_ - start)
      continue;
    int k = 1;
    while (k < length && translate(text(start + k)) == bytes[k])
      k++;
    if (k == length)
      best = length;
  }
  return best < 0 ? -1 : accept(start, start + best, regs);
}

int matcher::run(int start, rgx_registers *regs) {
  if (find_literal_runs())
    return longest_literal_run(start, regs);
  reset();
  // A run pushes its failure points at no more distinct places than
  // branch points times the text positions it can reach: backtracking
  // well past that count comes back to places it has been, which is what
  // the memo is for.  Over a short text that comes long before the
  // budget runs out.
  std::uint64_t reach =
      static_cast<std::uint64_t>(stop_ > start ? stop_ - start : 0);
  run_budget_ = std::min<std::uint64_t>(rgx_memo_budget,
                                        backtracks_per_place *
                                            (branch_points_ + 1) * (reach + 1));
  // Group positions matter to the registers and to back-references only.
  positions_wanted_ = (regs && !pat_->no_group_report) || backrefs_;
  std::size_t p = 0;
  int d = start;
  bool best_set = false;
  int best_d = -1;
  const bool dot_newline = syntax_ & RGX_SYN_DOT_NEWLINE;
  const bool dot_not_nul = syntax_ & RGX_SYN_DOT_NOT_NUL;

  for (;;) {
    if (out_of_memory_)
      return -2;
    if (p >= pend_) {
      // End of program: keep the longest match from this start position.
      if (d != stop_) {
        if (fail_used_ > 0) {
          ends_seen_++;
          if (!best_set || d > best_d) {
            best_set = true;
            best_d = d;
            if (positions_wanted_)
              keep_best();
          }
          goto fail;
        }
        if (best_set && d <= best_d) {
          d = best_d;
          if (positions_wanted_)
            restore_best();
        }
      }
      return accept(start, d, regs);
    }

    {
      const std::size_t at = p;
      unsigned char op = prog_[p++];
    dispatch:
      switch (op) {
      case RGX_OP_NOP:
        break;
      case RGX_OP_SUCCEED:
        return accept(start, d, regs);
      case RGX_OP_EXACT: {
        unsigned count = prog_[p++];
        for (unsigned i = 0; i < count; i++, p++) {
          if (d >= stop_ || translate(text(d)) != prog_[p])
            goto fail;
          d++;
        }
        mark_matched();
        break;
      }
      case RGX_OP_ANY_CHAR: {
        if (d >= stop_)
          goto fail;
        unsigned char c = translate(text(d));
        if ((c == '\n' && !dot_newline) || (c == 0 && dot_not_nul))
          goto fail;
        d++;
        mark_matched();
        break;
      }
      case RGX_OP_SET:
      case RGX_OP_SET_NOT: {
        if (d >= stop_)
          goto fail;
        if (set_has(at, translate(text(d))) != (op == RGX_OP_SET))
          goto fail;
        p += 1 + prog_[p];
        d++;
        mark_matched();
        break;
      }
      case RGX_OP_WORD_CHAR:
      case RGX_OP_NOT_WORD_CHAR:
        if (d >= stop_ || word_at(d) != (op == RGX_OP_WORD_CHAR))
          goto fail;
        d++;
        mark_matched();
        break;
      case RGX_OP_LINE_START:
        if (d == 0 ? pat_->not_line_start
                   : !(text(d - 1) == '\n' && pat_->newline_anchors))
          goto fail;
        break;
      case RGX_OP_LINE_END:
        if (d == total_ ? pat_->not_line_end
                        : !(text(d) == '\n' && pat_->newline_anchors))
          goto fail;
        break;
      case RGX_OP_BUF_START:
        if (d != 0 && total_ != 0)
          goto fail;
        break;
      case RGX_OP_BUF_END:
        if (d != total_)
          goto fail;
        break;
      case RGX_OP_WORD_START:
        if (d == total_ || !word_at(d) || (d > 0 && word_at(d - 1)))
          goto fail;
        break;
      case RGX_OP_WORD_END:
        if (d == 0 || !word_at(d - 1) || (d < total_ && word_at(d)))
          goto fail;
        break;
      case RGX_OP_WORD_BOUNDARY:
      case RGX_OP_NOT_WORD_BOUNDARY: {
        bool boundary = d == 0 || d == total_ || word_at(d - 1) != word_at(d);
        if (boundary != (op == RGX_OP_WORD_BOUNDARY))
          goto fail;
        break;
      }
      case RGX_OP_GROUP_START: {
        int g = prog_[p];
        p += 2;
        if ((grp_[g].info & info_cme) == cme_unknown) {
          std::size_t end_at;
          note_cme(g, group_can_match_empty(p, &end_at));
        }
        group_state &s = grp_[g];
        bool cme = (s.info & info_cme) != cme_no;
        if (positions_wanted_) {
          set(s.saved_start, cme && s.start < 0 ? d : s.start);
          set(s.start, d);
        }
        set_info(g, (s.info | info_active) & ~info_matched);
        highest_ = g;
        if (lowest_ == no_lowest)
          lowest_ = g;
        group_body_ = p;
        matched_done_ = false;
        break;
      }
      case RGX_OP_GROUP_END: {
        int g = prog_[p];
        int inner = prog_[p + 1];
        p += 2;
        group_state &s = grp_[g];
        bool cme = (s.info & info_cme) != cme_no;
        if (positions_wanted_) {
          set(s.saved_end, cme && s.end < 0 ? d : s.end);
          set(s.end, d);
        }
        set_info(g, s.info & ~info_active);
        if (lowest_ == highest_) {
          lowest_ = no_lowest;
          highest_ = no_highest;
        } else {
          int r = g - 1;
          while (r >= lowest_ && !(grp_[r].info & info_active))
            r--;
          if (r < lowest_) {
            lowest_ = no_lowest;
            highest_ = no_highest;
          } else {
            highest_ = r;
          }
        }
        matched_done_ = false;
        if ((s.info & info_matched) && group_body_ != at)
          break;
        // A repeated group that matched nothing this time round: leave its
        // loop by force instead of repeating the empty match.  A star loop
        // jumps back to its RGX_OP_ON_FAIL_JUMP; an interval loop to its
        // RGX_OP_SUCCEED_N, which must be past the rounds it requires.
        if (p + 3 > pend_)
          break;
        unsigned char next = prog_[p];
        int offset = rgx_get16(prog_ + p + 1);
        long loop = static_cast<long>(p) + 3 + offset;
        std::size_t past;
        if ((next == RGX_OP_JUMP || next == RGX_OP_POP_FAIL_JUMP ||
             next == RGX_OP_MAYBE_POP_JUMP || next == RGX_OP_DUMMY_FAIL_JUMP) &&
            offset < 0 && loop >= 0 &&
            static_cast<std::size_t>(loop) + 4 < pend_ &&
            prog_[loop] == RGX_OP_ON_FAIL_JUMP &&
            prog_[loop + 3] == RGX_OP_GROUP_START && prog_[loop + 4] == g)
          past = loop + 3 + rgx_get16(prog_ + loop + 1);
        else if (next == RGX_OP_JUMP_N && offset < 0 && loop >= 0 &&
                 static_cast<std::size_t>(loop) + 6 < pend_ &&
                 prog_[loop] == RGX_OP_SUCCEED_N &&
                 rgx_get16(prog_ + loop + 3) == 0 &&
                 prog_[loop + 5] == RGX_OP_GROUP_START && prog_[loop + 6] == g)
          past = loop + 3 + rgx_get16(prog_ + loop + 1);
        else
          break;
        if (s.info & info_ever) {
          set_info(g, s.info & ~info_ever);
          for (int r = g; r <= g + inner - 1 && r <= tracked_; r++) {
            set(grp_[r].start, grp_[r].saved_start);
            if (grp_[r].saved_end >= grp_[r].start)
              set(grp_[r].end, grp_[r].saved_end);
          }
        }
        if (!push(static_cast<std::int64_t>(past), d))
          return -2;
        goto fail;
      }
      case RGX_OP_BACKREF: {
        int g = prog_[p++];
        if (g > tracked_ || grp_[g].start < 0 || grp_[g].end < 0)
          goto fail;
        for (int i = grp_[g].start; i < grp_[g].end; i++) {
          if (d >= stop_ || translate(text(d)) != translate(text(i)))
            goto fail;
          d++;
        }
        break;
      }
      case RGX_OP_JUMP:
      case RGX_OP_JUMP_PAST_ALT:
        p = at + 3 + rgx_get16(prog_ + at + 1);
        if (op == RGX_OP_JUMP && p < at && p + 3 <= pend_ &&
            prog_[p] == RGX_OP_ON_FAIL_JUMP && round_matched_nothing(p, d))
          goto fail;
        break;
      case RGX_OP_ON_FAIL_JUMP:
      case RGX_OP_SUCCEED_N: {
        std::size_t target = at + 3 + rgx_get16(prog_ + at + 1);
        if (op == RGX_OP_SUCCEED_N) {
          p = at + 5;
          int count = rgx_get16(prog_ + at + 3);
          if (count > 0) {
            if (!write_count(at + 3, count - 1))
              return -2;
            break;
          }
        } else {
          p = at + 3;
        }
        if (op == RGX_OP_ON_FAIL_JUMP) {
          if (const std::uint32_t *chain = chain_at(at)) {
            std::size_t landing = chain[d < stop_ ? text(d) : 256];
            if (landing != at) {
              // Past the alternatives that cannot begin here; none of them
              // starts a group, so no failure point would have changed
              // the active groups.
              matched_done_ = false;
              p = landing;
              break;
            }
          }
        }
        if (path_cannot_start(at, d)) {
          // Straight to the target, and on along a chain of alternatives
          // none of which can begin here.
          for (;;) {
            note_branch_groups(p);
            matched_done_ = false;
            p = target;
            if (resumes_inner_repetition(p))
              goto fail;
            if (p + 3 > pend_ || prog_[p] != RGX_OP_ON_FAIL_JUMP ||
                !path_cannot_start(p, d))
              break;
            target = p + 3 + rgx_get16(prog_ + p + 1);
            p += 3;
          }
          break;
        }
        if (op == RGX_OP_ON_FAIL_JUMP) {
          if (std::size_t exit = one_byte_loop_exit(at)) {
            // A loop over one byte that keeps no failure points: it takes
            // every byte it can, and the rest of the program goes on from
            // there, as the loop's last failure point would resume it.
            int end = loop_run_end(at, d);
            if (end > d)
              mark_matched();
            d = end;
            matched_done_ = false;
            p = exit;
            break;
          }
        }
        if (op == RGX_OP_ON_FAIL_JUMP && !memo_on_ &&
            point_per_round_loop(at)) {
          int end = loop_run_end(at, d);
          if (end - d >= 2) {
            // A loop over one byte that keeps a point per round: the
            // first round as usual, the rest of the run of bytes it takes
            // at once with their points held as one, and the loop's
            // branch point again where the run ends.
            if (!on_fail_jump(p, target, d))
              return -2;
            mark_matched();
            if (!push(resume_rounds, end - 1))
              return -2;
            d = end;
            p = at;
            break;
          }
        }
        if (memo_on_ && keep_points_ == 0) {
          std::uint64_t key;
          if (state_key(at, d, &key)) {
            if (memo_seen(key))
              goto fail;
            if (!push_marker(key))
              return -2;
          }
        }
        if ((op == RGX_OP_SUCCEED_N && !write_count(at + 3, 0)) ||
            !on_fail_jump(p, target, d))
          return -2;
        break;
      }
      case RGX_OP_ON_FAIL_KEEP_STRING_JUMP:
        p = at + 3;
        if (!push(static_cast<std::int64_t>(at + 3 + rgx_get16(prog_ + at + 1)),
                  -1))
          return -2;
        break;
      case RGX_OP_POP_FAIL_JUMP: {
        p = at + 3 + rgx_get16(prog_ + at + 1);
        // Markers above the dropped point belong to states whose
        // exploration is now cut short: they are dropped with it.
        while (marker_on_top())
          drop_marker();
        if (fail_used_ == 0)
          break;
        fail_used_ -= point_size;
        std::int64_t resume = fail_[fail_used_ + 2];
        int resume_d = point_position(fail_used_ + point_size);
        if (resume == resume_rounds) {
          // Only the newest of the rounds it stands for goes.
          resume = fail_[fail_used_ - 2];
          if (resume_d > point_position(fail_used_) + 1) {
            fail_[fail_used_ + 3]--;
            fail_used_ += point_size;
          }
        }
        if (resume_d < 0 && resume >= 0)
          keep_points_--;
        if (fail_used_ == 0)
          trail_used_ = 0;
        // The loop's own point, at the text position it was pushed with:
        // this round matched nothing, and repeating it would repeat the
        // same state for ever.  Leave the loop instead.
        if (resume == static_cast<std::int64_t>(at + 3) && resume_d == d) {
          p = at + 3;
        } else if (p < at && round_changed_nothing(at + 3, d)) {
          // The newest point but one was the loop's own, and the round
          // dropped the points of its body.
          goto fail;
        }
        break;
      }
      case RGX_OP_MAYBE_POP_JUMP:
        op = decide_loop(at);
        prog_[at] = op;
        loop_end_rewritten();
        goto dispatch;
      case RGX_OP_DUMMY_FAIL_JUMP: {
        p = at + 3 + rgx_get16(prog_ + at + 1);
        std::size_t loop = at + 3;
        std::size_t exit;
        if (p == loop + 3 && (exit = one_byte_loop_exit(loop)) != 0) {
          // "x+" over one byte, keeping no failure points: the first round
          // must take a byte, the loop then takes every byte it can.
          int end = loop_run_end(loop, d);
          if (end == d)
            goto fail;
          mark_matched();
          d = end;
          matched_done_ = false;
          p = exit;
          break;
        }
        if (!push(resume_dummy, -1))
          return -2;
        break;
      }
      case RGX_OP_PUSH_DUMMY_FAIL:
        if (!push(resume_dummy, -1))
          return -2;
        break;
      case RGX_OP_JUMP_N: {
        int count = rgx_get16(prog_ + at + 3);
        if (count != 0) {
          int offset = rgx_get16(prog_ + at + 1);
          std::size_t loop = at + 3 + offset;
          if (offset < 0 && at + 3 >= static_cast<std::size_t>(-offset) &&
              prog_[loop] == RGX_OP_SUCCEED_N && loop + 5 <= pend_ &&
              rgx_get16(prog_ + loop + 3) == 0 &&
              round_changed_nothing(loop + 3 + rgx_get16(prog_ + loop + 1), d))
            goto fail;
          if (!write_count(at + 3, count - 1))
            return -2;
          p = at + 3 + rgx_get16(prog_ + at + 1);
        } else {
          p = at + 5;
        }
        break;
      }
      case RGX_OP_SET_NUMBER_AT:
        if (!write_count(at + 3 + rgx_get16(prog_ + at + 1),
                         rgx_get16(prog_ + at + 3)))
          return -2;
        p = at + 5;
        break;
      default:
        zor_unreachable();
      }
    }
    continue;

  fail:
    for (;;) {
      if (fail_used_ == 0) {
        if (!best_set)
          return -1;
        d = best_d;
        if (positions_wanted_)
          restore_best();
        return accept(start, d, regs);
      }
      count_backtrack();
      fail_used_ -= point_size;
      const std::int64_t *point = fail_ + fail_used_;
      std::int64_t resume = point[2];
      std::uint64_t packed = static_cast<std::uint64_t>(point[3]);
      if (resume == resume_marker) {
        // Every way on from the marker's state has been tried.
        memo_record(static_cast<std::uint64_t>(point[0]),
                    static_cast<std::uint64_t>(point[1]) == ends_seen_
                        ? stamp_dead
                        : run_id_);
        continue;
      }
      if (resume == resume_rounds) {
        // The newest round held in the point: resume after the loop from
        // there, and keep the older ones.  Rounds after which the rest of
        // the program cannot begin fail at once, and are passed over.
        int newest = point_position(fail_used_ + point_size);
        const int oldest = point_position(fail_used_) + 1;
        const std::size_t exit =
            static_cast<std::size_t>(fail_[fail_used_ - 2]);
        if (const unsigned char *after = filter_of(exit - 3)) {
          // And where a second byte is at hand, the pair of bytes.
          const unsigned char *pairs = pairs_of(exit - 3);
          auto passes = [&](int at) {
            unsigned char b = text(at);
            if (!((after[b / 8] >> (b % 8)) & 1))
              return false;
            if (!pairs || at + 1 >= stop_)
              return true;
            unsigned char c = text(at + 1);
            return ((pairs[32 * b + c / 8] >> (c % 8)) & 1) != 0;
          };
          while (newest >= oldest && (newest >= stop_ || !passes(newest)))
            newest--;
          if (newest < oldest)
            continue;
        }
        undo_trail(packed >> 32);
        lowest_ = static_cast<int>(point[0]);
        highest_ = static_cast<int>(point[1]);
        matched_done_ = false;
        d = newest;
        p = exit;
        if (resumes_inner_repetition(p))
          continue; // so would every older one
        if (newest > oldest) {
          fail_[fail_used_ + 3] =
              static_cast<std::int64_t>((packed & ~std::uint64_t(0xffffffffu)) |
                                        static_cast<std::uint32_t>(newest - 1));
          fail_used_ += point_size;
        }
        break;
      }
      undo_trail(packed >> 32);
      lowest_ = static_cast<int>(point[0]);
      highest_ = static_cast<int>(point[1]);
      matched_done_ = false;
      if (resume == resume_dummy)
        continue;
      int resume_d = static_cast<std::int32_t>(packed & 0xffffffffu);
      if (resume_d >= 0)
        d = resume_d;
      else
        keep_points_--;
      p = static_cast<std::size_t>(resume);
      if (resumes_inner_repetition(p))
        continue;
      break;
    }
  }
}

// Checks the sizes of a call and clips its stop into the text.
bool text_fits(int size1, int size2, int *stop) {
  if (size1 < 0 || size2 < 0 ||
      static_cast<long long>(size1) + size2 > INT32_MAX)
    return false;
  int total = size1 + size2;
  if (*stop < 0)
    *stop = 0;
  if (*stop > total)
    *stop = total;
  return true;
}

leading_loop find_leading_loop(const rgx_pattern *pattern) {
  leading_loop loop;
  const unsigned char *prog = pattern->program;
  const std::size_t end = pattern->used;
  std::size_t q = 0;
  if (end >= 3 && prog[0] == RGX_OP_DUMMY_FAIL_JUMP && rgx_get16(prog + 1) == 3)
    q = 3;
  if (end < q + 3 || (prog[q] != RGX_OP_ON_FAIL_JUMP &&
                      prog[q] != RGX_OP_ON_FAIL_KEEP_STRING_JUMP))
    return loop;
  std::size_t body = q + 3;
  if (body >= end)
    return loop;
  std::size_t size = instruction_size(prog, body, end);
  unsigned char op = prog[body];
  if (size == 0 ||
      !(op == RGX_OP_ANY_CHAR || op == RGX_OP_SET || op == RGX_OP_SET_NOT ||
        op == RGX_OP_WORD_CHAR || op == RGX_OP_NOT_WORD_CHAR ||
        (op == RGX_OP_EXACT && prog[body + 1] == 1)))
    return loop;
  std::size_t back = body + size;
  if (back + 3 > end ||
      !(prog[back] == RGX_OP_MAYBE_POP_JUMP ||
        prog[back] == RGX_OP_POP_FAIL_JUMP || prog[back] == RGX_OP_JUMP))
    return loop;
  long target = static_cast<long>(back) + 3 + rgx_get16(prog + back + 1);
  long wanted = prog[q] == RGX_OP_ON_FAIL_JUMP ? static_cast<long>(q)
                                               : static_cast<long>(body);
  if (target != wanted || q + 3 + rgx_get16(prog + q + 1) != back + 3)
    return loop;
  const unsigned char *tr = pattern->translate;
  const bool dot_newline = pattern->syntax & RGX_SYN_DOT_NEWLINE;
  const bool dot_not_nul = pattern->syntax & RGX_SYN_DOT_NOT_NUL;
  for (int raw = 0; raw < 256; raw++) {
    unsigned char c = tr ? tr[raw] : static_cast<unsigned char>(raw);
    bool takes = false;
    switch (op) {
    case RGX_OP_EXACT:
      takes = c == prog[body + 2];
      break;
    case RGX_OP_ANY_CHAR:
      takes = !((c == '\n' && !dot_newline) || (c == 0 && dot_not_nul));
      break;
    case RGX_OP_SET:
    case RGX_OP_SET_NOT: {
      unsigned length = prog[body + 1];
      bool member = c < 8 * length && ((prog[body + 2 + c / 8] >> (c % 8)) & 1);
      takes = member == (op == RGX_OP_SET);
      break;
    }
    default:
      takes = rgx_word_table[raw] == (op == RGX_OP_WORD_CHAR);
      break;
    }
    loop.takes[raw] = takes;
  }
  loop.present = true;
  std::size_t exit = back + 3;
  if (!tr && exit + 2 < end && prog[exit] == RGX_OP_EXACT &&
      exit + 2 + prog[exit + 1] <= end) {
    loop.literal = prog + exit + 2;
    loop.literal_length = prog[exit + 1];
  }
  return loop;
}

// The first position from `from` before `to` whose byte may begin a
// match, or `to`; eight bytes at a time while none of them may.
int skip_to_begin(const bool *begins, const unsigned char *base, int from,
                  int to) {
  int at = from;
  while (to - at >= 8) {
    const unsigned char *b = base + at;
    if (begins[b[0]] | begins[b[1]] | begins[b[2]] | begins[b[3]] |
        begins[b[4]] | begins[b[5]] | begins[b[6]] | begins[b[7]])
      break;
    at += 8;
  }
  while (at < to && !begins[base[at]])
    at++;
  return at;
}

// The first position from `from` before `to` whose byte lies in lo..hi,
// or `to`; sixteen bytes at a time where SSE2 is at hand.
int skip_to_range(const unsigned char *base, int from, int to, unsigned char lo,
                  unsigned char hi) {
  int at = from;
#ifdef __SSE2__
  const __m128i low = _mm_set1_epi8(static_cast<char>(lo));
  const __m128i span = _mm_set1_epi8(static_cast<char>(hi - lo));
  const __m128i zero = _mm_setzero_si128();
  while (to - at >= 16) {
    __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + at));
    // In range when byte - lo, as an unsigned byte, does not exceed the
    // span.
    __m128i over = _mm_subs_epu8(_mm_sub_epi8(bytes, low), span);
    int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(over, zero));
    if (mask)
      return at + __builtin_ctz(static_cast<unsigned>(mask));
    at += 16;
  }
#endif
  while (at < to && !(base[at] >= lo && base[at] <= hi))
    at++;
  return at;
}

// The byte pairs of a pairs table, in `list`, when there are at most
// max_listed_pairs of them; their count, or 0.
int list_pairs(const unsigned char (*pairs)[32], unsigned char (*list)[2]) {
  int count = 0;
  for (int b = 0; b < 256; b++)
    for (int c = 0; c < 256; c++)
      if ((pairs[b][c / 8] >> (c % 8)) & 1) {
        if (count == max_listed_pairs)
          return 0;
        list[count][0] = static_cast<unsigned char>(b);
        list[count][1] = static_cast<unsigned char>(c);
        count++;
      }
  return count;
}

// The first position from `from` before `to` where one of the listed
// pairs begins, looking only at positions before `paired` (those with a
// second byte before the stop); or the first position not looked at.
int skip_to_pair(const unsigned char *base, int from, int to, int paired,
                 const unsigned char (*list)[2], int count) {
  int limit = to < paired ? to : paired;
  int at = from;
#ifdef __SSE2__
  // Sixteen positions at a time, while their second bytes lie before the
  // stop too.
  while (limit - at >= 16) {
    const __m128i first =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + at));
    const __m128i second =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + at + 1));
    __m128i hits = _mm_setzero_si128();
    for (int i = 0; i < count; i++)
      hits = _mm_or_si128(
          hits, _mm_and_si128(
                    _mm_cmpeq_epi8(
                        first, _mm_set1_epi8(static_cast<char>(list[i][0]))),
                    _mm_cmpeq_epi8(
                        second, _mm_set1_epi8(static_cast<char>(list[i][1])))));
    int mask = _mm_movemask_epi8(hits);
    if (mask)
      return at + __builtin_ctz(static_cast<unsigned>(mask));
    at += 16;
  }
#endif
  for (; at < limit; at++)
    for (int i = 0; i < count; i++)
      if (base[at] == list[i][0] && base[at + 1] == list[i][1])
        return at;
  return at;
}

// The pattern's analysis, made now if it has none, and begun afresh if it
// was worked out for another program or translation.
rgx_analysis *analysis_of(rgx_pattern *pattern) {
  rgx_prepare_analysis(pattern);
  rgx_analysis *a = pattern->analysis;
  if (a->program != pattern->program || a->used != pattern->used ||
      a->translate != pattern->translate) {
    a->forget();
    a->program = pattern->program;
    a->used = pattern->used;
    a->translate = pattern->translate;
  }
  return a;
}

// The searcher's table of bytes that may begin a match, from the fastmap.
void fill_begins(rgx_analysis *a, const char *fastmap) {
  const unsigned char *tr = a->translate;
  int count = 0;
  a->only_byte = a->range_low = a->range_high = -1;
  for (int c = 0; c < 256; c++) {
    a->begins[c] = fastmap[tr ? tr[c] : c] != 0;
    if (a->begins[c]) {
      count++;
      a->only_byte = c;
      if (a->range_low < 0)
        a->range_low = c;
      a->range_high = c;
    }
  }
  if (count != 1)
    a->only_byte = -1;
  if (count != a->range_high - a->range_low + 1)
    a->range_low = a->range_high = -1;
  a->begins_from = fastmap;
}

} // namespace

void rgx_prepare_analysis(rgx_pattern *pattern) {
  if (!pattern->analysis)
    pattern->analysis = new rgx_analysis;
}

void rgx_drop_analysis(rgx_pattern *pattern) {
  if (!pattern->analysis)
    return;
  pattern->analysis->forget();
  delete pattern->analysis;
  pattern->analysis = nullptr;
}

int rgx_match_core(rgx_pattern *pattern, const char *string1, int size1,
                   const char *string2, int size2, int start,
                   rgx_registers *registers, int stop) {
  if (!text_fits(size1, size2, &stop))
    return -1;
  if (start < 0 || start > size1 + size2)
    return -1;
  if (size2 == 0 && string1) {
    string2 = string1;
    size2 = size1;
    string1 = nullptr;
    size1 = 0;
  }
  matcher m(pattern, analysis_of(pattern), string1, size1, string2, size2,
            stop);
  return m.run(start, registers);
}

int rgx_search_core(rgx_pattern *pattern, const char *string1, int size1,
                    const char *string2, int size2, int start, int range,
                    rgx_registers *registers, int stop) {
  if (!text_fits(size1, size2, &stop))
    return -1;
  int total = size1 + size2;
  if (start < 0 || start > total)
    return -1;
  long long last = static_cast<long long>(start) + range;
  if (last < 0)
    range = -start;
  else if (last > total)
    range = total - start;

  const unsigned char *prog = pattern->program;
  if (pattern->used > 0 && range > 0 &&
      (prog[0] == RGX_OP_BUF_START ||
       (prog[0] == RGX_OP_LINE_START && !pattern->newline_anchors))) {
    if (start > 0)
      return -1;
    // Position 1 is neither the start of the text nor of a line.
    range = 0;
  }
  const char *fastmap = pattern->fastmap;
  if (fastmap && !pattern->fastmap_valid && rgx_build_fastmap(pattern) == -2)
    return -2;
  const bool use_fastmap = fastmap && !pattern->may_match_empty;
  const unsigned char *tr = pattern->translate;
  const unsigned char *s1 = reinterpret_cast<const unsigned char *>(string1);
  const unsigned char *s2 = reinterpret_cast<const unsigned char *>(string2);

  rgx_analysis *a = analysis_of(pattern);
  // The untranslated bytes that may begin a match; when there is only
  // one, memchr finds the next; when they are one range of byte values,
  // its ends.
  if (use_fastmap && a->begins_from != fastmap)
    fill_begins(a, fastmap);
  const bool *begins = a->begins;
  const int only_byte = a->only_byte;
  const int range_low = a->range_low, range_high = a->range_high;
  // A program that begins with a literal run of two bytes or more, in one
  // untranslated string: memmem finds the next place it occurs.
  const unsigned char *prefix = nullptr;
  std::size_t prefix_length = 0;
  if (use_fastmap && !tr && size1 == 0 && pattern->used >= 4 &&
      prog[0] == RGX_OP_EXACT && prog[1] >= 2 &&
      pattern->used >= 2 + std::size_t(prog[1])) {
    prefix = prog + 2;
    prefix_length = prog[1];
  }
  if (range > 0 && !a->loop_known) {
    a->loop = find_leading_loop(pattern);
    a->loop_known = true;
  }
  static const leading_loop no_loop{};
  const leading_loop &loop = range > 0 ? a->loop : no_loop;

  // The matcher is made when first needed: most calls over a short text
  // find no place to try.
  std::optional<matcher> made;
  // The pairs (and triples) of bytes a match can begin with.
  const bool pairs_apply = use_fastmap && !prefix && size1 == 0 && range > 0;
  if (pairs_apply && a->pairs_known == 0) {
    a->pairs_known = 1;
    a->pairs = static_cast<unsigned char(*)[32]>(std::malloc(256 * 32));
    made.emplace(pattern, a, string1, size1, string2, size2, stop);
    if (a->pairs && made->start_pairs(a->pairs)) {
      a->pairs_known = 2;
      a->pair_list_count = list_pairs(a->pairs, a->pair_list);
      a->triples = static_cast<std::uint64_t *>(std::malloc(65536 / 8));
      if (a->triples && !made->start_triples(a->triples)) {
        std::free(a->triples);
        a->triples = nullptr;
      }
    } else {
      std::free(a->pairs);
      a->pairs = nullptr;
    }
  }
  unsigned char(*pairs)[32] = pairs_apply ? a->pairs : nullptr;
  const std::uint64_t *triples = pairs ? a->triples : nullptr;
  const int pair_count = pairs ? a->pair_list_count : 0;
  const unsigned char(*pair_list)[2] = a->pair_list;
  for (;;) {
    bool skip = false;
    if (loop.literal && range > 0 && size1 == 0 && start < total) {
      // The next place the literal after the loop occurs, and the run of
      // loop bytes that reaches it.
      const void *found =
          memmem(s2 + start, static_cast<std::size_t>(stop - start),
                 loop.literal, loop.literal_length);
      if (!found)
        return -1;
      int at = static_cast<int>(static_cast<const unsigned char *>(found) - s2);
      while (at > start && loop.takes[s2[at - 1]])
        at--;
      if (at - start > range)
        return -1;
      range -= at - start;
      start = at;
    }
    if (use_fastmap && start < total) {
      if (range > 0) {
        // Forward: skip bytes that cannot begin a match, but not across
        // the seam in one step.
        int limit = start < size1 ? size1 : total;
        int reach = range < limit - start ? start + range : limit;
        // Positions below are counted from the start of the string that
        // holds `start`.
        const int offset = start < size1 ? 0 : size1;
        const unsigned char *base = start < size1 ? s1 : s2;
        const int from = start - offset, to = reach - offset;
        const int text_end = total - offset, stop_at = stop - offset;
        int next = to;
        if (prefix) {
          const void *found =
              memmem(base + from, static_cast<std::size_t>(text_end - from),
                     prefix, prefix_length);
          if (found) {
            long at = static_cast<const unsigned char *>(found) - base;
            next = at < to ? static_cast<int>(at) : to;
          }
        } else if (only_byte >= 0) {
          const void *found = std::memchr(base + from, only_byte,
                                          static_cast<std::size_t>(to - from));
          if (found)
            next = static_cast<int>(static_cast<const unsigned char *>(found) -
                                    base);
        } else {
          // One string: the byte after a position is at hand up to the
          // stop.
          const int paired = to < stop_at - 1 ? to : stop_at - 1;
          auto advance = [&](int at) {
            if (pair_count > 0) {
              // Where there are few pairs, straight to the next of them;
              // the last position, which has no second byte, by its
              // first.
              at = skip_to_pair(base, at, to, paired, pair_list, pair_count);
              if (at < paired || at >= to)
                return at;
            }
            return range_low >= 0
                       ? skip_to_range(base, at, to,
                                       static_cast<unsigned char>(range_low),
                                       static_cast<unsigned char>(range_high))
                       : skip_to_begin(begins, base, at, to);
          };
          next = advance(from);
          if (pairs) {
            int tripled = to < stop_at - 2 ? to : stop_at - 2;
            for (;;) {
              if (next < paired && !((pairs[base[next]][base[next + 1] / 8] >>
                                      (base[next + 1] % 8)) &
                                     1)) {
                next = advance(next + 1);
                continue;
              }
              if (triples && next < tripled) {
                unsigned bit =
                    triple_hash(base[next], base[next + 1], base[next + 2]);
                if (!((triples[bit / 64] >> (bit % 64)) & 1)) {
                  next = advance(next + 1);
                  continue;
                }
              }
              break;
            }
          }
        }
        next += offset;
        range -= next - start;
        start = next;
      } else if (!begins[start < size1 ? s1[start] : s2[start - size1]]) {
        skip = true;
      }
    }
    if (!skip) {
      if (range >= 0 && start == total && use_fastmap)
        return -1;
      if (!made)
        made.emplace(pattern, a, string1, size1, string2, size2, stop);
      int result = made->run(start, registers);
      if (result >= 0)
        return start;
      if (result == -2)
        return -2;
      if (loop.present && range > 0) {
        // Every start up to where the leading loop stops has failed too.
        int end = start;
        while (end < stop &&
               loop.takes[end < size1 ? s1[end] : s2[end - size1]])
          end++;
        if (end - start >= range)
          return -1;
        range -= end - start;
        start = end;
      }
    }
    if (range == 0)
      return -1;
    if (range > 0) {
      range--;
      start++;
    } else {
      range++;
      start--;
    }
  }
}
