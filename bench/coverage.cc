// The coverage reporter on a synthetic project of realistic size: many
// objects that all carry the same header functions, many functions per
// object, long sources, data records out of notes order, and a header
// line that holds a long chain of diamonds inside a loop (option -a).
//
// Each benchmark writes its project once and then times whole runs of the
// program with every object as an operand.  The objects argument doubles
// from one size to the next, so linear behaviour shows as doubling times.
#include <benchmark/benchmark.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/coverage-files.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "zor-config.h"

namespace {

using fx::tree;

constexpr int header_functions = 100; // in every object
constexpr int own_functions = 20;     // per object
constexpr int header_lines = 5 * header_functions + 10;
constexpr int diamonds = 300; // on one header line, inside a loop

// A small function: entry, a branch (lines first+1, first+2), a loop
// (first+3, first+4), exit.
fx::function small_function(uint32_t ident, const char *name,
                            const char *source, uint32_t first, uint64_t runs) {
  return {ident,
          name,
          source,
          first,
          7,
          {{0, {{2, tree, runs}}},
           {2, {{3, 0, runs / 2}, {4, 0, runs - runs / 2}}},
           {3, {{4, tree, runs / 2}}},
           {4, {{5, tree, runs}}},
           {5, {{6, 0, 3 * runs}, {5, 0, 0}}},
           {6, {{1, tree, runs}}}},
          {{2, {{first + 1}}},
           {3, {{first + 2}}},
           {4, {{first + 3}}},
           {5, {{first + 3}}},
           {6, {{first + 4}}}}};
}

// The diamond chain: every block on the header's last line.
fx::function diamond_function(uint32_t ident, const char *source) {
  fx::function f{ident, "chain", source, header_lines - 2, 0, {}, {}};
  uint32_t line = header_lines - 1;
  f.arcs.push_back({0, {{2, tree, 1}}});
  uint32_t top = 2;
  for (int d = 0; d < diamonds; d++) {
    uint32_t left = top + 1, right = top + 2, bottom = top + 3;
    f.arcs.push_back({top, {{left, 0, 4}, {right, 0, 0}}});
    f.arcs.push_back({left, {{bottom, tree, 4}}});
    f.arcs.push_back({right, {{bottom, tree, 0}}});
    top = bottom;
  }
  uint32_t after = top + 1;
  f.arcs.push_back({top, {{2, 0, 3}, {after, tree, 1}}});
  f.arcs.push_back({after, {{1, tree, 1}}});
  f.blocks = after + 1;
  for (uint32_t b = 2; b <= top; b++)
    f.lines.push_back({b, {{line}}});
  f.lines.push_back({after, {{line + 1}}});
  return f;
}

struct project {
  zor_test::scratch_dir dir;
  std::vector<std::string> operands;
  std::deque<std::string> names; // the texts the descriptions point to
};

std::unique_ptr<project> make_project(int objects) {
  auto p = std::make_unique<project>();
  std::string header;
  for (int l = 1; l < header_lines + 4; l++)
    header += "  header_line(" + std::to_string(l) + ");\n";
  p->dir.write("common.h", header);
  zor_test::make_old(p->dir.path("common.h"));
  for (int o = 0; o < objects; o++) {
    std::string unit = "unit" + std::to_string(o);
    std::string source = unit + ".c";
    std::string text;
    for (int l = 1; l < 5 * own_functions + 10; l++)
      text += "  unit_line(" + std::to_string(l) + ");\n";
    p->dir.write(source, text);
    zor_test::make_old(p->dir.path(source));

    std::vector<fx::function> fns;
    uint32_t ident = 1;
    for (int h = 0; h < header_functions; h++)
      fns.push_back(small_function(
          ident++, p->names.emplace_back("header_" + std::to_string(h)).c_str(),
          "common.h", 5 * h + 1, o + 1));
    fns.push_back(diamond_function(ident++, "common.h"));
    const char *source_name = p->names.emplace_back(source).c_str();
    for (int f = 0; f < own_functions; f++)
      fns.push_back(small_function(
          ident++,
          p->names.emplace_back(unit + "_" + std::to_string(f)).c_str(),
          source_name, 5 * f + 1, 2));
    p->dir.write(unit + ".rvno", fx::notes(fns).bytes(false));
    // The run-time writes functions in its own order: reversed here.
    std::vector<fx::function> reversed(fns.rbegin(), fns.rend());
    p->dir.write(unit + ".rvda", fx::data(reversed).bytes(false));
    p->operands.push_back(source);
  }
  return p;
}

void ravo_project(benchmark::State &state, std::vector<std::string> options) {
  static std::map<int, std::unique_ptr<project>> projects;
  int objects = static_cast<int>(state.range(0));
  std::unique_ptr<project> &p = projects[objects];
  if (!p)
    p = make_project(objects);
  const std::string program = zor_test::binary_dir() +
                              "/programs/" ZOR_PROGRAM_PREFIX
                              "ravo" ZOR_PROGRAM_SUFFIX;
  std::vector<std::string> args = options;
  args.insert(args.end(), p->operands.begin(), p->operands.end());
  for (auto _ : state) {
    zor_test::run_options o;
    o.cwd = p->dir.dir();
    zor_test::run_result r = zor_test::run_program(program, args, o);
    if (r.code() != 0 || !r.err.empty()) {
      state.SkipWithError(("ravo failed: " + r.err.substr(0, 200)).c_str());
      break;
    }
  }
  state.counters["functions"] =
      static_cast<double>(objects) * (header_functions + own_functions + 1);
}

void BM_ravo_listings(benchmark::State &state) { ravo_project(state, {}); }
void BM_ravo_all_blocks_branches(benchmark::State &state) {
  ravo_project(state, {"-a", "-b", "-f"});
}

BENCHMARK(BM_ravo_listings)
    ->RangeMultiplier(2)
    ->Range(50, 400)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ravo_all_blocks_branches)
    ->RangeMultiplier(2)
    ->Range(50, 400)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
