#include "driver/driver-state.h"

#include <cstdlib>
#include <cstring>

#include "driver/spec-expand.h"
#include "support/alloc.h"
#include "zor-config.h"

char *exec_prefix_dir = nullptr;
const char *libexec_prefix_dir = ZOR_STANDARD_LIBEXEC_PREFIX;
int save_temps_mode = 0;
char *save_temps_prefix = nullptr;
std::size_t save_temps_prefix_length = 0;
int compare_debug_mode = 0;
const char *compare_debug_option = nullptr;
vec<char *> preprocessor_options;
vec<char *> assembler_options;
vec<char *> linker_options;
const char **outfiles = nullptr;
int input_index = 0;
const compiler_row *current_compiler_row = nullptr;
bool combine_inputs = false;
bool response_file_given = false;

namespace {

// The copies live in the interpreter's keep arena: the vectors themselves
// are released by static destruction at exit, which must not orphan them.
void passthrough_add(vec<char *> &list, const char *text, std::size_t length) {
  list.push(const_cast<char *>(spec_keep_text(text, length)));
}

} // namespace

void preprocessor_passthrough_add(const char *text, std::size_t length) {
  passthrough_add(preprocessor_options, text, length);
}

void assembler_passthrough_add(const char *text, std::size_t length) {
  passthrough_add(assembler_options, text, length);
}

void linker_passthrough_add(const char *text, std::size_t length) {
  passthrough_add(linker_options, text, length);
}

void outfiles_reset(int count) {
  // The old array may still be referred to by nobody; slots are plain
  // pointers into texts that live until exit.
  std::free(outfiles);
  outfiles = static_cast<const char **>(calloc_or_exit(
      count > 0 ? static_cast<std::size_t>(count) : 1, sizeof *outfiles));
}
