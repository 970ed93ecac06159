// Stack walking and symbolisation state of the stack-trace library.
#include "stacktrace/state.h"

#include "stacktrace/elf.h"
#include "stacktrace/mem.h"

#include <cerrno>
#include <cstring>
#include <unwind.h>

stackwalk_state *stackwalk_new_state(const char *executable_name, int threaded,
                                     stackwalk_error_cb error_cb, void *data) {
  // The allocator needs a state for its free list before there is one: a
  // zero-filled one on the stack serves, and is then copied into place
  // with whatever remained of the first mapping on its free list.
  stackwalk_state init;
  std::memset(&init, 0, sizeof init);
  init.threaded = threaded;
  auto *state = static_cast<stackwalk_state *>(
      stackwalk_get_mem(&init, sizeof(stackwalk_state), error_cb, data));
  if (state == nullptr)
    return nullptr;
  init.executable_name = executable_name;
  *state = init;
  return state;
}

int stackwalk_frame_step(_Unwind_Context *context, void *walk) {
  auto *w = static_cast<stackwalk_walk_data *>(walk);
  int ip_before_insn = 0;
  std::uintptr_t pc = _Unwind_GetIPInfo(context, &ip_before_insn);
  if (w->skip > 0) {
    --w->skip;
    return _URC_NO_REASON;
  }
  // A return address belongs to the instruction after the call; one byte
  // back lies inside the call itself, on the calling line.
  if (!ip_before_insn)
    --pc;
  w->result =
      stackwalk_pc_to_lines(w->state, pc, w->frame_cb, w->error_cb, w->data);
  return w->result != 0 ? _URC_END_OF_STACK : _URC_NO_REASON;
}

namespace {

_Unwind_Reason_Code unwind_trampoline(_Unwind_Context *context, void *walk) {
  return static_cast<_Unwind_Reason_Code>(stackwalk_frame_step(context, walk));
}

} // namespace

__attribute__((noinline)) int stackwalk_walk_full(stackwalk_state *state,
                                                  int skip,
                                                  stackwalk_frame_cb frame_cb,
                                                  stackwalk_error_cb error_cb,
                                                  void *data) {
  stackwalk_walk_data w;
  w.skip = skip + 1; // this routine's own frame
  w.state = state;
  w.frame_cb = frame_cb;
  w.error_cb = error_cb;
  w.data = data;
  w.result = 0;
  _Unwind_Backtrace(unwind_trampoline, &w);
  // Keeps this call from becoming a tail call, which would take this
  // routine's frame off the stack that the skip count expects.
  __asm__ volatile("" ::: "memory");
  return w.result;
}

namespace {

stackwalk_lookup_fn load_lines_fn(stackwalk_state *state) {
  return state->threaded ? __atomic_load_n(&state->lines_fn, __ATOMIC_ACQUIRE)
                         : state->lines_fn;
}

int load_failed(stackwalk_state *state) {
  return state->threaded
             ? __atomic_load_n(&state->init_failed, __ATOMIC_ACQUIRE)
             : state->init_failed;
}

// The lazy initialisation: reads the executable and the loaded shared
// objects once.  1 when a lookup function is installed.
int initialize(stackwalk_state *state, stackwalk_error_cb error_cb,
               void *data) {
  if (load_failed(state)) {
    error_cb(data, "failed to read executable information", -1);
    return 0;
  }
  if (load_lines_fn(state) != nullptr)
    return 1;

  const char *candidates[] = {state->executable_name, "/proc/self/exe",
                              "/proc/curproc/file"};
  int descriptor = -1;
  bool reported = false;
  for (const char *name : candidates) {
    if (name == nullptr)
      continue;
    int not_found;
    descriptor = stackwalk_open_file(name, error_cb, data, &not_found);
    if (descriptor >= 0)
      break;
    if (!not_found) {
      reported = true;
      break;
    }
  }
  if (descriptor < 0 && !reported) {
    if (state->executable_name != nullptr)
      error_cb(data, state->executable_name, ENOENT);
    else
      error_cb(data, "libtovrel could not find executable to open", 0);
  }

  stackwalk_lookup_fn fn = nullptr;
  if (descriptor < 0 ||
      !stackwalk_read_executable(state, descriptor, error_cb, data, &fn)) {
    if (state->threaded)
      __atomic_store_n(&state->init_failed, 1, __ATOMIC_RELEASE);
    else
      state->init_failed = 1;
    return 0;
  }
  if (state->threaded) {
    // Two threads may have read the file at once; the first result stays.
    stackwalk_lookup_fn expected = nullptr;
    __atomic_compare_exchange_n(&state->lines_fn, &expected, fn, false,
                                __ATOMIC_RELEASE, __ATOMIC_RELAXED);
  } else {
    state->lines_fn = fn;
  }
  return 1;
}

} // namespace

int stackwalk_pc_to_lines(stackwalk_state *state, std::uintptr_t pc,
                          stackwalk_frame_cb frame_cb,
                          stackwalk_error_cb error_cb, void *data) {
  if (!initialize(state, error_cb, data))
    return 0;
  return load_lines_fn(state)(state, pc, frame_cb, error_cb, data);
}

int stackwalk_pc_to_symbol(stackwalk_state *state, std::uintptr_t pc,
                           stackwalk_symbol_cb symbol_cb,
                           stackwalk_error_cb error_cb, void *data) {
  if (!initialize(state, error_cb, data))
    return 0;
  stackwalk_symbol_fn fn =
      state->threaded ? __atomic_load_n(&state->symbol_fn, __ATOMIC_ACQUIRE)
                      : state->symbol_fn;
  fn(state, pc, symbol_cb, error_cb, data);
  return 1;
}
