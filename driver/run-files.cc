// The inputs, the outputs asked for and the kept intermediate files of a
// run, so that none of them is written over or removed.
#include "driver/run-files.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "diagnostics/diagnostic.h"
#include "driver/session.h"
#include "driver/switches.h"
#include "support/filenames.h"

namespace {

// Adds NAME to SET by name and, when it exists, as a file (device and
// inode).  With REGULAR_ONLY, NAME is left out unless it is a regular file:
// only such a file can be written over, while a device, a FIFO, a socket
// or a directory is no file that an output could replace (-x c -c
// /dev/null -o /dev/null, as configure scripts probe a compiler), and a
// missing one holds nothing.
void add_file(run_file_set &set, const char *name, bool regular_only) {
  struct stat st;
  bool exists = stat(name, &st) == 0;
  if (regular_only && !(exists && S_ISREG(st.st_mode)))
    return;
  set.names.emplace(name, name);
  if (exists)
    set.files.emplace(std::make_pair(st.st_dev, st.st_ino), name);
}

// The name in SET that NAME is, or null.
const char *find_file(const run_file_set &set, const char *name) {
  auto named = set.names.find(name);
  if (named != set.names.end())
    return named->second;
  struct stat st;
  if (set.files.empty() || stat(name, &st) != 0)
    return nullptr;
  auto same = set.files.find(std::make_pair(st.st_dev, st.st_ino));
  return same == set.files.end() ? nullptr : same->second;
}

bool is_switch(const driver_switch &sw, int i, const char *text) {
  return std::strcmp(sw.text, text) == 0 && !(sw.flags & SWITCH_IGNORE) &&
         switch_is_live(i, -1);
}

bool switch_given(const char *text) {
  for (int i = 0; i < session().work.switch_count; i++)
    if (is_switch(session().work.switches[i], i, text))
      return true;
  return false;
}

// The file that switch I (SW) names with -o, or null; "-o -" names
// standard output.
const char *output_file(const driver_switch &sw, int i) {
  if (!is_switch(sw, i, "o") || !sw.args || !sw.args[0] ||
      std::strcmp(sw.args[0], "-") == 0)
    return nullptr;
  return sw.args[0];
}

// The inputs and -o files, made again when inputs or switches were added.
driver_work &known_files() {
  driver_work &work = session().work;
  if (work.run_files_input_count == work.input_count &&
      work.run_files_switch_count == work.switch_count)
    return work;
  work.run_inputs = {};
  work.run_outputs = {};
  for (int i = 0; i < work.input_count; i++) {
    const input_file &in = work.inputs[i];
    if (std::strcmp(in.name, "-") != 0 &&
        !(in.language && std::strcmp(in.language, "*") == 0))
      add_file(work.run_inputs, in.name, true);
  }
  for (int i = 0; i < work.switch_count; i++)
    if (const char *output = output_file(work.switches[i], i))
      add_file(work.run_outputs, output, false);
  work.run_files_input_count = work.input_count;
  work.run_files_switch_count = work.switch_count;
  return work;
}

// What the last step writes for each input when no -o names it.
enum class last_step { standard_output, assembly, object, link };

last_step last_step_given() {
  for (const char *to_standard_output : {"E", "M", "MM", "fsyntax-only"})
    if (switch_given(to_standard_output))
      return last_step::standard_output;
  if (switch_given("S"))
    return last_step::assembly;
  if (switch_given("c"))
    return last_step::object;
  return last_step::link;
}

// The suffix of the file that STEP writes for an input of ROW by default,
// or null when it writes none: inputs in assembly are not compiled under
// -S, and headers compile to a precompiled header, not an object.
const char *default_suffix(last_step step, const compiler_row *row) {
  if (!row || row->spec[0] == '#')
    return nullptr;
  auto row_of = [](const char *language) -> const compiler_row * {
    for (int i = session().work.compiler_count - 1; i >= 0; --i) {
      const compiler_row &r = session().work.compilers[i];
      if (r.suffix[0] == '@' && std::strcmp(r.suffix + 1, language) == 0)
        return &r;
    }
    return nullptr;
  };
  if (step == last_step::assembly)
    return row == row_of("assembler") || row == row_of("assembler-with-cpp")
               ? nullptr
               : ".s";
  if (step == last_step::object)
    return row == row_of("c-header") || row == row_of("c++-header") ? nullptr
                                                                    : ".o";
  return nullptr;
}

// NAME's base name without its suffix (a '.' that begins the base name
// starts none), followed by SUFFIX.
std::string base_with_suffix(const char *name, const char *suffix) {
  const char *base = base_name_of(name);
  const char *dot = std::strrchr(base, '.');
  std::string out(base, dot && dot != base ? dot : base + std::strlen(base));
  return out + suffix;
}

} // namespace

const char *run_files_input_named(const char *name) {
  return find_file(known_files().run_inputs, name);
}

bool run_files_check_outputs() {
  driver_work &work = known_files();
  bool clear = true;
  auto check = [&clear](const char *output) {
    if (const char *input = run_files_input_named(output)) {
      diag_error("input file %qs is the same as output file", input);
      clear = false;
    }
  };
  if (switch_given("o")) {
    for (int i = 0; i < work.switch_count; i++)
      if (const char *output = output_file(work.switches[i], i))
        check(output);
    return clear;
  }
  last_step step = last_step_given();
  if (step == last_step::link) {
    check("a.out");
    return clear;
  }
  for (int i = 0; i < work.input_count; i++)
    if (const char *suffix = default_suffix(step, work.inputs[i].row))
      check(base_with_suffix(work.inputs[i].name, suffix).c_str());
  return clear;
}

bool run_files_may_save(const char *name) {
  driver_work &work = known_files();
  const char *current = session().interp.current_input.name;
  // The output asked for is no intermediate file; it was checked against
  // the inputs before the run.
  if (current && !switch_given("o")) {
    last_step step = last_step_given();
    const char *suffix = step == last_step::assembly ? ".s"
                         : step == last_step::object ? ".o"
                                                     : nullptr;
    if (suffix && base_with_suffix(current, suffix) == name)
      return true;
  }
  int owner = work.input_index;
  auto saved = work.saved_names.find(name);
  if (saved != work.saved_names.end() && saved->second == owner)
    return true;
  const char *input = run_files_input_named(name);
  bool output = find_file(work.run_outputs, name) != nullptr;
  if (saved == work.saved_names.end() && !input && !output) {
    work.saved_names.emplace(name, owner);
    return true;
  }
  if (!work.refused_saved_names.emplace(name, owner).second)
    return false;
  const char *kept_for = current ? current : "";
  if (input)
    diag_warning(0,
                 "%s: intermediate file %qs would overwrite an input file; "
                 "using a temporary file instead",
                 kept_for, name);
  else if (output)
    diag_warning(0,
                 "%s: intermediate file %qs would overwrite the output file; "
                 "using a temporary file instead",
                 kept_for, name);
  else if (saved->second >= 0 && saved->second < work.input_count)
    diag_warning(0,
                 "%s: intermediate file %qs would overwrite the one kept for "
                 "%qs; using a temporary file instead",
                 kept_for, name, work.inputs[saved->second].name);
  return false;
}
