// Benchmarks of the support library's hash table (against the standard
// unordered set, as a yardstick) and of MD5.
#include "support/hashtab.h"
#include "support/md5.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

std::vector<std::string> make_keys(std::size_t n) {
  std::vector<std::string> keys;
  keys.reserve(n);
  // The multiplier is odd, so the products stay distinct even where size_t wraps; with a 64-bit
  // size_t, i = 2 gives "identifier_5308871522".
  for (std::size_t i = 0; i < n; ++i)
    keys.push_back("identifier_" + std::to_string(i * 2654435761u));
  return keys;
}

// Returns nonzero for equal strings, the reverse of strcmp's own result.
int string_equal(const void *entry, const void *key) {
  return std::strcmp(static_cast<const char *>(entry),
                     static_cast<const char *>(key)) == 0;
}

// Uses the same hash function as the open table, so a difference in time does not come from the
// hashing.
struct StringHash {
  std::size_t operator()(const char *s) const { return oht_string_hash(s); }
};
struct StringEqual {
  bool operator()(const char *a, const char *b) const {
    return std::strcmp(a, b) == 0;
  }
};

void BM_OpenHashInsertFind(benchmark::State &state) {
  auto keys = make_keys(state.range(0));
  for (auto _ : state) {
    open_hash_table *t = oht_create(0, oht_string_hash, string_equal, nullptr);
    // The entry is the key's own character pointer, not a copy, so keys must stay unchanged until
    // the table is destroyed.
    for (const std::string &k : keys)
      *oht_slot(t, k.c_str(), OHT_INSERT) = const_cast<char *>(k.c_str());
    for (const std::string &k : keys)
      benchmark::DoNotOptimize(oht_find(t, k.c_str()));
    oht_destroy(t);
  }
  // A key counts as one item though it is both inserted and looked up: 1000 keys make 2000
  // operations but 1000 items per iteration.
  state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(BM_OpenHashInsertFind)->Arg(1000)->Arg(100000);

void BM_UnorderedSetInsertFind(benchmark::State &state) {
  auto keys = make_keys(state.range(0));
  for (auto _ : state) {
    std::unordered_set<const char *, StringHash, StringEqual> set;
    for (const std::string &k : keys)
      set.insert(k.c_str());
    for (const std::string &k : keys)
      benchmark::DoNotOptimize(set.find(k.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(BM_UnorderedSetInsertFind)->Arg(1000)->Arg(100000);

void BM_Md5OfBuffer(benchmark::State &state) {
  std::string data(state.range(0), 'x');
  unsigned char digest[16];
  for (auto _ : state) {
    md5_of_buffer(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
// MD5 padding adds a second 64-byte block to the 64-byte input, a cost that is negligible at 1
// MiB.
BENCHMARK(BM_Md5OfBuffer)->Arg(64)->Arg(1 << 20);

} // namespace

BENCHMARK_MAIN();
