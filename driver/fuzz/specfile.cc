// Fuzz target for the spec-file reader and -dumpspecs: any file content
// either loads or ends in one of the reader's fatal errors; it never reads
// past the end of the text, crashes or hangs.  After a load, the -dumpspecs
// text is read back as a "specs" file.  A fatal error comes back here
// through the exit hook; the texts the reader held then belong to the
// session, which the next fresh session frees, so that the target runs with
// leak detection on.
#include <setjmp.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diagnostics/diagnostic.h"
#include "driver/multilib.h"
#include "driver/session.h"
#include "driver/spec-tables.h"
#include "driver/specfile.h"
#include "driver/specs.h"
#include "support/alloc.h"
#include "zor-config.h"

namespace {

jmp_buf on_exit_point;
bool exit_expected = false;

// Fatal errors end in exit_with_hook: come back to the fuzz loop instead.
void back_to_fuzzer(int) {
  if (exit_expected)
    longjmp(on_exit_point, 1);
}

std::string directory;
std::string file_path;
std::string dump_path;

// The scratch directory goes when the fuzzer exits.
void remove_scratch() {
  unlink(file_path.c_str());
  unlink(dump_path.c_str());
  rmdir(directory.c_str());
}

void write_file(const std::string &path, const std::uint8_t *data,
                std::size_t size) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    std::abort();
  if (size && std::fwrite(data, 1, size, f) != size)
    std::abort();
  std::fclose(f);
}

std::string dump_text() {
  char *data = nullptr;
  std::size_t size = 0;
  std::FILE *out = open_memstream(&data, &size);
  specs_dump(out);
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

// A fresh session in the state a driver run has when it reads spec files.
void reset_state() {
  driver_session_fresh();
  session().specs.texts.compiler_version_text = ZOR_VERSION;
  multilib_texts_init();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (file_path.empty()) {
    // The scratch directory goes inside the inherited TMPDIR (or /tmp).
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") +
                          "/zor-specfile-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data()))
      std::abort();
    directory = pattern;
    file_path = directory + "/fuzz.spec";
    dump_path = directory + "/specs";
    std::atexit(remove_scratch);
    exit_cleanup_hook = back_to_fuzzer;
  }
  diag_program_name = "zor";
  diag_context_init(diag_global, 0);
  diag_global->exiting = false;
  reset_state();
  // The first byte chooses the main and user flags.
  bool main = size > 0 && (data[0] & 1);
  bool user = size > 0 && (data[0] & 2);
  write_file(file_path, data, size);

  exit_expected = true;
  if (setjmp(on_exit_point) == 0) {
    if (size > 0 && (data[0] & 4))
      spec_list_init_builtin();
    specfile_load(file_path.c_str(), main, user);
    exit_expected = false;
    std::string text = dump_text();
    write_file(dump_path, reinterpret_cast<const std::uint8_t *>(text.data()),
               text.size());
    reset_state();
    exit_expected = true;
    if (setjmp(on_exit_point) == 0) {
      specfile_load(dump_path.c_str(), true, false);
      exit_expected = false;
    }
  }
  exit_expected = false;
  return 0;
}
