// Saved switches and inputs, switch_is_live and compiler_for_input.
#include "driver/switches.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "diagnostics/diagnostic.h"
#include "driver/session.h"
#include "options/options.h"
#include "options/opts-common.h"
#include "support/alloc.h"

namespace {

// Grows VECTOR (of COUNT used and CAPACITY allocated records of SIZE bytes)
// so that one more record fits.
void reserve_one(void **vector, int count, int *capacity, std::size_t size) {
  // A growth may move the whole array, so a record pointer or reference taken before the call must
  // not be used after it.
  if (count < *capacity)
    return;
  int grown = *capacity == 0 ? 16 : *capacity * 2;
  if (*capacity > (1 << 29))
    alloc_failed(static_cast<std::size_t>(-1));
  *vector = realloc_or_exit(*vector, size * static_cast<std::size_t>(grown));
  *capacity = grown;
}

// Switches under these letters may be cancelled by a later "no-" counterpart, as -fx by -fno-x;
// 'O' is handled apart, because there a later -O wins whatever follows the letter.
bool is_override_letter(char c) {
  return c == 'W' || c == 'f' || c == 'g' || c == 'm';
}

} // namespace

driver_work::~driver_work() {
  // The -fcompare-debug sets copy switch records of the live vector, and
  // with them the pointers to the argument vectors: each vector, and each
  // array of records, is freed once.
  std::unordered_set<const void *> freed;
  for (const switch_set &set :
       {switch_set{switch_count, switch_capacity, switches}, first_set,
        second_set}) {
    // A null array has nothing to free, and insert reports false for an array that an earlier set
    // already gave up.
    if (!set.array || !freed.insert(set.array).second)
      continue;
    // Argument vectors go before the array that holds their pointers; one shared by two sets is
    // freed at the first.
    for (int i = 0; i < set.count; ++i)
      if (set.array[i].args && freed.insert(set.array[i].args).second)
        std::free(set.array[i].args);
    std::free(set.array);
  }
  std::free(inputs);
  std::free(explicit_link);
  std::free(outfiles);
  std::free(compilers);
  std::free(compare_debug_dump_first);
  std::free(compare_debug_dump_second);
  // The exported option text stays while the process environment points
  // at it.
  if (!in_process_environment(previous_options_text))
    std::free(previous_options_text);
}

void switch_list_reserve() {
  // reserve_one serves both record types through a void pointer, so the vector is passed as a copy
  // and written back.
  void *v = session().work.switches;
  reserve_one(&v, session().work.switch_count, &session().work.switch_capacity,
              sizeof(driver_switch));
  session().work.switches = static_cast<driver_switch *>(v);
}

void input_list_reserve() {
  void *v = session().work.inputs;
  reserve_one(&v, session().work.input_count, &session().work.input_capacity,
              sizeof(input_file));
  session().work.inputs = static_cast<input_file *>(v);
}

// Only the argument pointers are copied, not the strings, so TEXT and the arguments must outlive
// the saved switch.
void switch_list_append(const char *text, std::size_t arg_count,
                        const char *const *args, bool validated, bool known) {
  switch_list_reserve();
  // Taken after the reserve, which may have moved the array.
  driver_switch &s = session().work.switches[session().work.switch_count++];
  s.text = text + 1;
  s.args = nullptr;
  if (arg_count) {
    // One slot more than ARG_COUNT holds the terminating null; a switch without arguments keeps a
    // null vector instead.
    s.args = static_cast<const char **>(
        malloc_or_exit(sizeof(const char *) * (arg_count + 1)));
    std::memcpy(s.args, args, sizeof(const char *) * arg_count);
    s.args[arg_count] = nullptr;
  }
  // Zero means that switch_is_live has no cached answer yet.
  s.flags = 0;
  s.ordering = 0;
  s.validated = validated;
  s.known = known;
}

void input_list_append(const char *name, const char *language) {
  input_list_reserve();
  input_file &f = session().work.inputs[session().work.input_count++];
  f = input_file{name, language, nullptr, 0, 0};
}

void switch_and_input_lists_clear() {
  for (int i = 0; i < session().work.switch_count; ++i)
    std::free(session().work.switches[i].args);
  // With the count at zero, the destructor does not reach the argument vectors freed above.
  session().work.switch_count = 0;
  session().work.input_count = 0;
}

int switch_is_live(int i, int n) {
  driver_switch &s = session().work.switches[i];
  // The mask keeps LIVE, FALSE and IGNORE_PERMANENTLY, and the switch is live when LIVE alone is
  // left: 0x11 is live, 0x9 is not.
  if (s.flags != 0)
    return (s.flags & 0xb) == SWITCH_LIVE;
  // After a match of at most one letter, an overridden switch still counts as live, and nothing is
  // cached.
  if (n == 0 || n == 1)
    return 1;

  const char *text = s.text;
  char c = text[0];
  bool overridden = false;
  if (is_override_letter(c)) {
    bool negative = std::strncmp(text + 1, "no-", 3) == 0;
    // "Wno-unused" gives the rest "unused" and is overridden by a later "Wunused"; "funroll" gives
    // "unroll" and needs a later "fno-unroll". A repeat of the same switch overrides nothing.
    const char *rest = negative ? text + 4 : text + 1;
    for (int j = i + 1; j < session().work.switch_count && !overridden; ++j) {
      const char *later = session().work.switches[j].text;
      if (!later || later[0] != c)
        continue;
      if (negative)
        overridden = std::strcmp(later + 1, rest) == 0;
      else
        overridden = std::strncmp(later + 1, "no-", 3) == 0 &&
                     std::strcmp(later + 4, rest) == 0;
    }
    // An overridden switch reaches no spec that could validate it, so it is marked here; an
    // unknown one stays unvalidated.
    if (overridden && s.known)
      s.validated = 1;
  } else if (c == 'O') {
    for (int j = i + 1; j < session().work.switch_count && !overridden; ++j)
      overridden = session().work.switches[j].text &&
                   session().work.switches[j].text[0] == 'O';
    if (overridden)
      s.validated = 1;
  }
  if (overridden) {
    // The answer is cached, so a switch appended later no longer changes it.
    s.flags = SWITCH_FALSE;
    return 0;
  }
  s.flags = SWITCH_LIVE;
  return 1;
}

compiler_row *compiler_for_input(const char *name, std::size_t length,
                                 const char *language) {
  if (!language) {
    compiler_row *found = nullptr;
    // Rows are searched from the last to the first, so a later row takes precedence over an
    // earlier one with the same suffix.
    for (int i = session().work.compiler_count - 1; i >= 0 && !found; --i) {
      compiler_row *row = &session().work.compilers[i];
      const char *suffix = row->suffix;
      std::size_t suffix_length = std::strlen(suffix);
      if (std::strcmp(suffix, "-") == 0) {
        if (length == 1 && name[0] == '-')
          found = row;
      } else if (suffix_length < length &&
                 std::memcmp(name + length - suffix_length, suffix,
                             suffix_length) == 0) {
        found = row;
      }
    }
    if (!found)
      return nullptr;
    // A spec such as "@c" is an alias: the search goes on for the row whose suffix is "@c".
    if (found->spec[0] != '@')
      return found;
    language = found->spec + 1;
  }
  // Linker inputs have no compilers row, and that is no error.
  if (std::strcmp(language, "*") == 0)
    return nullptr;
  for (int i = session().work.compiler_count - 1; i >= 0; --i) {
    const char *suffix = session().work.compilers[i].suffix;
    if (suffix[0] == '@' && std::strcmp(suffix + 1, language) == 0)
      return &session().work.compilers[i];
  }
  diag_error("language %s not recognized", language);
  return nullptr;
}

void driver_wrong_language_callback(const opt_decoded *decoded, std::uint32_t) {
  const opt_record &row = opt_table[decoded->index];
  if (row.bits.reject_driver) {
    diag_error("unrecognized command line option %qs", decoded->orig_text);
    return;
  }
  // The first canonical element is the option itself and the others are its arguments, hence the
  // count less one.
  switch_list_append(decoded->canonical[0], decoded->canonical_count - 1,
                     decoded->canonical + 1, false, true);
}

bool driver_unknown_option_callback(const opt_decoded *decoded) {
  const char *text = decoded->arg;
  // An unknown -Wno- option is saved as known and not reported here, unless the decoder flagged
  // its negative form as an error.
  if (std::strncmp(text, "-Wno-", 5) == 0 &&
      !(decoded->errors & OPT_ERR_NEGATIVE)) {
    switch_list_append(text, 0, nullptr, false, true);
    return false;
  }
  if (decoded->index == OPT_SPECIAL_UNKNOWN) {
    // Saved as unknown, so only a user spec can validate it later.
    switch_list_append(text, 0, nullptr, false, false);
    return false;
  }
  return true;
}
