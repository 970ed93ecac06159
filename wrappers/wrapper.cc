// The plug-in tool wrapper: runs a target tool with the linker plug-in.
#include "wrappers/wrapper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/alloc.h"
#include "support/assert.h"
#include "support/concat.h"
#include "support/pex.h"
#include "support/relpath.h"
#include "zor-config.h"

namespace {

// Configuration shared with the driver.
const char *const wrap_bin_dir = ZOR_STANDARD_BIN_PREFIX;
// Serves both as the starting point for relocation and as the fallback without it. The target name
// is joined straight onto it, so it has to end in '/'.
const char *const wrap_lib_dir = ZOR_STANDARD_LIBEXEC_PREFIX;
// Names directories inside the installation and also prefixes the tool's name for the search along
// PATH.
const char *const wrap_target = ZOR_TARGET;
const char *const wrap_version = ZOR_SHORT_VERSION;
const char *const wrap_plugin = "libilk_plugin.so";

int wrap_search_trace = 0;

// The texts and the argument vector that one run of wrap_main makes; all
// are freed when the run ends, whichever way it ends.
class run_allocations {
public:
  run_allocations() = default;
  // A copy would hold the same pointers, and both destructors would free them.
  run_allocations(const run_allocations &) = delete;
  run_allocations &operator=(const run_allocations &) = delete;
  // Null entries are harmless here, since free() ignores them.
  ~run_allocations() {
    for (int i = 0; i < count_; ++i)
      std::free(blocks_[i]);
  }
  // Takes ownership of a block from the malloc family and hands the same pointer back, so an
  // allocation can be wrapped where it is made. A null, such as a failed lookup, is accepted and
  // uses up a slot.
  template <typename T> T *keep(T *block) {
    zor_assert(count_ < capacity);
    blocks_[count_++] = block;
    return block;
  }

private:
  // One run of wrap_main calls keep() at most 13 times, counting every optional branch; new calls
  // there have to stay within this limit.
  static constexpr int capacity = 16;
  void *blocks_[capacity] = {};
  int count_ = 0;
};

} // namespace

// wrap_main appends to both lists and does not empty them, so their entries last as long as the
// process.
wrap_search_list wrap_install_list = {nullptr, nullptr, 0};
wrap_search_list wrap_path_list = {nullptr, nullptr, 0};

// Only ar has the last field set, because its first argument may be bare key letters such as
// "rcs".
const wrap_build wrap_build_ar = {"ar", "zor-ar", 1};
const wrap_build wrap_build_nm = {"nm", "zor-nm", 0};
const wrap_build wrap_build_ranlib = {"ranlib", "zor-ranlib", 0};

void wrap_set_search_trace(int on) { wrap_search_trace = on; }

void wrap_list_append(wrap_search_list *list, const char *prefix) {
  // Points at the link to fill: the last entry's next, or first in an empty list, where last has
  // no meaning yet.
  wrap_search_entry **tail =
      list->first != nullptr ? &list->last->next : &list->first;
  int length = static_cast<int>(std::strlen(prefix));
  // wrap_locate sizes its buffer from longest, so every entry has to be counted here; one that is
  // added another way could overrun that buffer.
  if (length > list->longest)
    list->longest = length;
  wrap_search_entry *entry =
      static_cast<wrap_search_entry *>(malloc_or_exit(sizeof *entry));
  // The list owns its copy, which lets wrap_list_add_string reuse one scratch buffer for all
  // elements.
  entry->prefix = strdup_or_exit(prefix);
  entry->next = nullptr;
  *tail = entry;
  list->last = entry;
}

void wrap_list_add_string(const char *text, wrap_search_list *list) {
  if (wrap_search_trace)
    std::fprintf(stderr,
                 "Convert string '%s' into prefixes, separator = '%c'\n", text,
                 ':');
  // Room for the longest element, a '/' or the "./" of an empty one, and
  // the terminator.
  char *scratch = static_cast<char *>(malloc_or_exit(std::strlen(text) + 3));
  // path_list_prefix writes one finished prefix to scratch and moves element on, to null after the
  // last one. The test for null rather than for the end of the text is what gives "" its single
  // "./" entry.
  for (const char *element = text; element != nullptr;) {
    path_list_prefix(element, &element, scratch);
    if (wrap_search_trace)
      std::fprintf(stderr, "  - add prefix: %s\n", scratch);
    wrap_list_append(list, scratch);
  }
  std::free(scratch);
}

void wrap_list_add_env(const char *variable, wrap_search_list *list) {
  const char *value = std::getenv(variable);
  // Only an unset variable adds nothing; an empty PATH still adds "./".
  if (value != nullptr)
    wrap_list_add_string(value, list);
}

char *wrap_locate(const wrap_search_list *list, const char *name, int mode) {
  if (wrap_search_trace)
    std::fprintf(stderr, "Looking for '%s'\n", name);

  // The list plays no part for an absolute name, and a directory is accepted here, unlike in the
  // search below.
  if (name[0] == '/') {
    if (access(name, mode) == 0) {
      if (wrap_search_trace)
        std::fprintf(stderr, "  - found: absolute path\n");
      // A copy is returned, so the caller frees the result in the same way whichever branch found
      // it.
      return strdup_or_exit(name);
    }
    if (wrap_search_trace)
      std::fprintf(stderr, "  - failed to locate using absolute path\n");
    return nullptr;
  }
  if (list->first == nullptr) {
    if (wrap_search_trace)
      std::fprintf(stderr, "  - failed: no entries in prefix list\n");
    return nullptr;
  }

  std::size_t name_length = std::strlen(name);
  // One buffer serves all candidates: with a longest prefix of 13 and the name "tool" it takes 13
  // + 4 + 1 = 18 bytes.
  char *candidate = static_cast<char *>(malloc_or_exit(
      name_length + static_cast<std::size_t>(list->longest) + 1));
  for (const wrap_search_entry *e = list->first; e != nullptr; e = e->next) {
    std::size_t prefix_length = std::strlen(e->prefix);
    std::memcpy(candidate, e->prefix, prefix_length);
    // The extra byte copies the terminator, which also cuts off what a longer earlier candidate
    // left behind.
    std::memcpy(candidate + prefix_length, name, name_length + 1);
    struct stat st;
    // Directories are ruled out first because X_OK on a directory means search permission and
    // would usually be granted. A candidate that fails either check does not end the search.
    if (stat(candidate, &st) == 0 && !S_ISDIR(st.st_mode) &&
        access(candidate, mode) == 0)
      return candidate;
  }
  std::free(candidate);
  return nullptr;
}

const char *pex_run_single(int flags, const char *program, char *const *argv,
                           const char *pipeline_name, const char *out_name,
                           const char *err_name, int *status, int *errnum) {
  pex_object *px = pex_init(0, pipeline_name, nullptr);
  const char *errmsg =
      pex_start_stage(px, flags, program, argv, out_name, err_name, errnum);
  // The status is collected only if the stage started; after a failed start errnum keeps what
  // pex_start_stage stored. A failure to collect has no errno of its own and reports 0.
  if (errmsg == nullptr && !pex_get_status(px, 1, status)) {
    *errnum = 0;
    errmsg = "pex_get_status failed";
  }
  // Runs on success and failure alike, so the pipeline object does not outlive the call.
  pex_destroy(px);
  return errmsg;
}

int wrap_main(const wrap_build *build, int argc, char **argv) {
  // A program started without arguments has no argv[0] (Linux passes an
  // empty one instead): it is then named by its installed name and not
  // relocated, rather than searched for as "" along PATH.
  run_allocations made;
  // The order matters: argv[0] is looked at only once argc and argv show that it exists.
  bool has_name =
      argc > 0 && argv != nullptr && argv[0] != nullptr && argv[0][0] != '\0';
  const char *program_name =
      has_name ? argv[0]
               : made.keep(cat_alloc(wrap_target, "-", build->own_name, "-",
                                     wrap_version, nullptr));

  // 1-2: the installation's library directory, relative to the wrapper.
  const char *own_path = has_name ? argv[0] : nullptr;
  const char *exec_prefix = std::getenv("ZOR_EXEC_PREFIX");
  // The variable takes precedence over argv[0] and gives a location even without one. The name is
  // joined on directly, so "/opt/x/bin/" makes "/opt/x/bin/zor-ar", and the value needs its final
  // '/'.
  if (exec_prefix != nullptr)
    own_path = made.keep(cat_alloc(exec_prefix, build->own_name, nullptr));
  char *lib_dir =
      made.keep(relative_prefix_resolved(own_path, wrap_bin_dir, wrap_lib_dir));
  // Null means no relocated directory could be worked out, so the configured one is used.
  if (lib_dir == nullptr)
    lib_dir = made.keep(strdup_or_exit(wrap_lib_dir));

  // 3-4: the search lists.  The first installation entry is the target's
  // tool directory, by default /usr/TARGET/bin/.
  char *tool_dir = made.keep(cat_alloc(lib_dir, wrap_target, "/", wrap_version,
                                       "/", ZOR_TARGET_LIBEXEC_TO_PREFIX,
                                       wrap_target, "/", "bin", nullptr));
  // tool_dir ends in "bin" and gets its '/' from the split; version_dir below already ends in one
  // and can be appended as it stands.
  wrap_list_add_string(tool_dir, &wrap_install_list);
  char *version_dir = made.keep(
      cat_alloc(lib_dir, wrap_target, "/", wrap_version, "/", nullptr));
  wrap_list_append(&wrap_install_list, version_dir);
  wrap_list_add_env("PATH", &wrap_path_list);

  // 5-6: the plug-in first, then the tool.
  char *plugin = made.keep(wrap_locate(&wrap_install_list, wrap_plugin, R_OK));
  if (plugin == nullptr) {
    std::fprintf(stderr, "%s: Cannot find plugin '%s'\n", program_name,
                 wrap_plugin);
    return 1;
  }
  char *prefixed_tool =
      made.keep(cat_alloc(wrap_target, "-", build->tool_name, nullptr));
  // Inside the installation the tool has its plain name, such as "ranlib". Along PATH that name
  // could be the host's own tool, so only the name with the target prefix is tried there.
  char *tool =
      made.keep(wrap_locate(&wrap_install_list, build->tool_name, X_OK));
  if (tool == nullptr)
    tool = made.keep(wrap_locate(&wrap_path_list, prefixed_tool, X_OK));
  if (tool == nullptr) {
    std::fprintf(stderr, "%s: Cannot find binary '%s'\n", program_name,
                 prefixed_tool);
    return 1;
  }

  // 7-8: tool, "--plugin", plug-in, then the user's arguments.
  int user_count = argc > 1 ? argc - 1 : 0;
  // The four extra slots hold the tool, "--plugin", the plug-in and the closing null, which calloc
  // has already zeroed. Two user arguments give six slots, with args[5] as the end.
  char **args = made.keep(static_cast<char **>(calloc_or_exit(
      static_cast<std::size_t>(user_count) + 4, sizeof(char *))));
  args[0] = tool;
  args[1] = const_cast<char *>("--plugin");
  args[2] = plugin;
  for (int i = 0; i < user_count; ++i)
    args[3 + i] = argv[1 + i];
  // ar accepts key letters without '-' only as its first argument, a place "--plugin" now takes,
  // so "rcs" is passed as "-rcs". Later arguments are left alone.
  if (build->dash_first_argument && user_count > 0 && argv[1][0] != '-')
    args[3] = made.keep(cat_alloc("-", argv[1], nullptr));

  // 9-10: run it and pass its outcome on.
  char *pipeline_name = made.keep(cat_alloc("zor-", tool, nullptr));
  int status = 0;
  int errnum = 0;
  // The tool's path contains a '/' from its prefix or its absolute name, so PEX_USE_PATH starts no
  // second search. The null file names leave its output on the wrapper's own streams.
  const char *errmsg =
      pex_run_single(PEX_FINAL_STAGE | PEX_USE_PATH, tool, args, pipeline_name,
                     nullptr, nullptr, &status, &errnum);
  if (errmsg != nullptr) {
    std::fprintf(stderr, "Error running %s: %s\n", tool, errmsg);
    return 1;
  }
  if (status == 0)
    return 0;
  // A tool killed by a signal has no exit code, so the signal is named on standard error and the
  // wrapper returns 1.
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    std::fprintf(stderr, "%s terminated with signal %d [%s]%s\n", tool, sig,
                 strsignal(sig), WCOREDUMP(status) ? ", core dumped" : "");
    return 1;
  }
  // Unpacks the code from the wait status: a tool that exits with 3 gives 768, and 3 is returned.
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  return 1;
}
