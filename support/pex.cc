// Pipelines of child processes.
#include "support/pex.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "support/alloc.h"
#include "support/concat.h"
#include "support/pex-unix.h"
#include "support/tempfile.h"

namespace {

void pex_add_child(pex_object *obj, pid_t pid) {
  std::size_t count = static_cast<std::size_t>(obj->child_count) + 1;
  obj->child_ids = static_cast<pid_t *>(
      realloc_or_exit(obj->child_ids, count * sizeof *obj->child_ids));
  obj->child_ids[obj->child_count++] = pid;
}

void pex_add_temp(pex_object *obj, char *name) {
  std::size_t count = static_cast<std::size_t>(obj->temp_count) + 1;
  obj->temp_names = static_cast<char **>(
      realloc_or_exit(obj->temp_names, count * sizeof *obj->temp_names));
  obj->temp_names[obj->temp_count++] = name;
}

// Waits, in start order, for every child not yet waited for.  A failed wait
// does not stop the loop; the last failure's text and number are returned.
int pex_reap_children(pex_object *obj, int terminate_first, const char **errmsg,
                      int *errnum) {
  if (obj->waited_count == obj->child_count)
    return 0;

  std::size_t count = static_cast<std::size_t>(obj->child_count);
  std::size_t done = static_cast<std::size_t>(obj->waited_count);
  bool keep_times = (obj->flags & PEX_KEEP_TIMES) != 0;
  obj->statuses = static_cast<int *>(
      realloc_or_exit(obj->statuses, count * sizeof *obj->statuses));
  std::memset(obj->statuses + done, 0, (count - done) * sizeof *obj->statuses);
  if (keep_times) {
    obj->times = static_cast<pex_child_time *>(
        realloc_or_exit(obj->times, count * sizeof *obj->times));
    std::memset(obj->times + done, 0, (count - done) * sizeof *obj->times);
  }

  int result = 0;
  for (std::size_t i = done; i < count; ++i) {
    const char *msg;
    int err;
    if (obj->ops->wait_child(obj, obj->child_ids[i], &obj->statuses[i],
                             keep_times ? &obj->times[i] : nullptr,
                             terminate_first, &msg, &err) < 0) {
      result = -1;
      *errmsg = msg;
      *errnum = err;
    }
  }
  obj->waited_count = obj->child_count;
  return result;
}

// Copies one result per child from the member array into vector, after
// waiting for every child not yet waited for (with temporary files the
// earlier stages were reaped when later ones started, the last ones not).
// Entries beyond the children started read as zero.
template <typename T>
int pex_copy_results(pex_object *obj, int count, T *vector,
                     T *pex_object::*results) {
  const char *msg;
  int err;
  if (pex_reap_children(obj, 0, &msg, &err) < 0) {
    errno = err;
    return 0;
  }
  int copied = count < obj->child_count ? count : obj->child_count;
  for (int i = 0; i < count; ++i)
    vector[i] = i < copied ? (obj->*results)[i] : T{};
  return 1;
}

} // namespace

pex_object *pex_new_object(int flags, const char *program_name,
                           const char *temp_base, const pex_ops *ops) {
  pex_object *obj =
      static_cast<pex_object *>(calloc_or_exit(1, sizeof(pex_object)));
  obj->flags = flags;
  obj->program_name = program_name;
  obj->temp_base = temp_base;
  obj->next_stage_fd = 0;
  obj->stderr_pipe_fd = -1;
  obj->ops = ops;
  return obj;
}

pex_object *pex_init(int flags, const char *program_name,
                     const char *temp_base) {
  return pex_new_object(flags, program_name, temp_base, &pex_posix_ops);
}

const char *pex_temp_name(const char *temp_base, int flags, const char *name) {
  if (name != nullptr) {
    if ((flags & PEX_NAME_IS_SUFFIX) == 0)
      return name;
    if (temp_base != nullptr)
      return cat_alloc(temp_base, name, nullptr);
    return temp_file_create(name);
  }
  if (temp_base == nullptr)
    return temp_file_create(nullptr);

  std::size_t length = std::strlen(temp_base);
  char *pattern =
      length >= 6 && std::strcmp(temp_base + length - 6, "XXXXXX") == 0
          ? strdup_or_exit(temp_base)
          : cat_alloc(temp_base, "XXXXXX", nullptr);
  int fd = mkstemps(pattern, 0);
  if (fd < 0) {
    std::free(pattern);
    return nullptr;
  }
  close(fd);
  return pattern;
}

void pex_set_stage_output(pex_object *obj, const char *name) {
  obj->stage_output = name;
}

const char *pex_start_stage(pex_object *obj, int flags, const char *program,
                            char *const *argv, const char *out_name,
                            const char *err_name, int *errnum) {
  return pex_start_stage_env(obj, flags, program, argv, nullptr, out_name,
                             err_name, errnum);
}

const char *pex_start_stage_env(pex_object *obj, int flags, const char *program,
                                char *const *argv, char *const *env,
                                const char *out_name, const char *err_name,
                                int *errnum) {
  const pex_ops *ops = obj->ops;
  const char *errmsg = nullptr;
  int in = -1;
  int out = -1;
  int err = -1;
  char *made_out_name = nullptr; // a name built here, freed on every path
  const char *out_file = nullptr;
  int to_close;
  pid_t pid;

  *errnum = 0;

  // A stream from pex_open_input_file must be complete before the child
  // reads the file.
  if (obj->input_stream != nullptr) {
    int failed = std::fclose(obj->input_stream);
    obj->input_stream = nullptr;
    if (failed != 0) {
      *errnum = errno;
      errmsg = "closing pipeline input file";
      goto fail;
    }
  }

  // Input: the previous stage's file (once every earlier child has ended and
  // so the file is complete), or the previous stage's descriptor.
  if (obj->next_stage_file != nullptr) {
    if (pex_reap_children(obj, 0, &errmsg, errnum) < 0)
      goto fail;
    in = ops->open_input(obj, obj->next_stage_file, flags & PEX_BIN_INPUT);
    if (in < 0) {
      *errnum = errno;
      errmsg = "open temporary file";
      goto fail;
    }
    if (obj->next_stage_file_owned)
      std::free(obj->next_stage_file);
    obj->next_stage_file = nullptr;
    obj->next_stage_file_owned = 0;
  } else {
    in = obj->next_stage_fd;
    if (in < 0) {
      errmsg = "pipeline already complete";
      goto fail;
    }
  }

  // Output.
  if ((flags & PEX_FINAL_STAGE) != 0) {
    if (out_name == nullptr) {
      out = 1;
    } else if ((flags & PEX_NAME_IS_SUFFIX) != 0) {
      // Without a temp base the suffix is the whole name.
      made_out_name = cat_alloc(obj->temp_base != nullptr ? obj->temp_base : "",
                                out_name, nullptr);
      out_file = made_out_name;
    } else {
      out_file = out_name;
    }
    obj->next_stage_fd = -1;
  } else if ((obj->flags & PEX_PIPES) == 0) {
    const char *name = pex_temp_name(obj->temp_base, flags, out_name);
    if (name == nullptr) {
      errmsg = "could not create temporary file";
      goto fail;
    }
    if ((obj->flags & PEX_KEEP_TEMPS) == 0) {
      char *kept =
          name == out_name ? strdup_or_exit(name) : const_cast<char *>(name);
      pex_add_temp(obj, kept);
      obj->next_stage_file = kept;
      obj->next_stage_file_owned = 0;
    } else {
      obj->next_stage_file = const_cast<char *>(name);
      obj->next_stage_file_owned = name != out_name;
    }
    out_file = obj->next_stage_file;
  } else {
    int fds[2];
    if (ops->make_pipe(obj, fds, flags & PEX_BIN_OUTPUT) < 0) {
      *errnum = errno;
      errmsg = "pipe";
      goto fail;
    }
    out = fds[1];
    obj->next_stage_fd = fds[0];
  }
  if (out < 0) {
    out = ops->open_output(obj, out_file, flags & PEX_BIN_OUTPUT);
    if (out < 0) {
      *errnum = errno;
      errmsg = "open temporary output file";
      goto fail;
    }
  }

  // Error output.
  if (err_name != nullptr && (flags & PEX_STDERR_TO_PIPE) != 0) {
    errmsg = "both ERRNAME and PEX_STDERR_TO_PIPE specified.";
    goto fail;
  }
  if (obj->stderr_pipe_fd != -1) {
    errmsg = "PEX_STDERR_TO_PIPE used in the middle of pipeline";
    goto fail;
  }
  if (err_name == nullptr) {
    if ((flags & PEX_STDERR_TO_PIPE) != 0) {
      int fds[2];
      if (ops->make_pipe(obj, fds, flags & PEX_BIN_ERRFILE) < 0) {
        *errnum = errno;
        errmsg = "pipe";
        goto fail;
      }
      err = fds[1];
      obj->stderr_pipe_fd = fds[0];
    } else {
      err = 2;
    }
  } else {
    err = ops->open_output(obj, err_name, flags & PEX_BIN_ERRFILE);
    if (err < 0) {
      *errnum = errno;
      errmsg = "open error file";
      goto fail;
    }
  }

  // The child must not hold the read end that the next stage reads, or that
  // stage would never see the end of its input.
  to_close = (obj->flags & PEX_PIPES) != 0 ? obj->next_stage_fd : -1;

  errmsg = nullptr;
  pid = ops->start_child(obj, flags, program, argv, env, in, out, err, to_close,
                         &errmsg, errnum);
  // start_child has taken the three descriptors, whatever its result, so the
  // clean-up below must not close them a second time.
  in = out = err = -1;
  // A child that started is recorded even when the start reports a failure
  // after it (a close in the parent), so that it is waited for.
  if (pid >= 0)
    pex_add_child(obj, pid);
  if (pid < 0 || errmsg != nullptr)
    goto fail;

  obj->stage_output = nullptr;
  std::free(made_out_name);
  return nullptr;

fail:
  obj->stage_output = nullptr;
  if (in > 0) {
    ops->close_fd(obj, in);
    // The descriptor is gone; pex_destroy must not close it again.
    if (obj->next_stage_fd == in)
      obj->next_stage_fd = -1;
  }
  if (out >= 0 && out != 1)
    ops->close_fd(obj, out);
  if (err >= 0 && err != 2)
    ops->close_fd(obj, err);
  std::free(made_out_name);
  return errmsg;
}

int pex_get_status(pex_object *obj, int count, int *vector) {
  return pex_copy_results(obj, count, vector, &pex_object::statuses);
}

int pex_child_times(pex_object *obj, int count, pex_child_time *vector) {
  if ((obj->flags & PEX_KEEP_TIMES) == 0)
    return 0;
  return pex_copy_results(obj, count, vector, &pex_object::times);
}

void pex_destroy(pex_object *obj) {
  const pex_ops *ops = obj->ops;
  if (obj->next_stage_fd > 0)
    ops->close_fd(obj, obj->next_stage_fd);
  if (obj->stderr_pipe_fd > 0)
    ops->close_fd(obj, obj->stderr_pipe_fd);
  // An input file opened but never handed to a stage.
  if (obj->input_stream != nullptr)
    std::fclose(obj->input_stream);
  if (obj->output_stream != nullptr)
    std::fclose(obj->output_stream);
  if (obj->error_stream != nullptr)
    std::fclose(obj->error_stream);

  // No child is left behind: those never waited for get SIGTERM first.
  if (obj->waited_count < obj->child_count) {
    const char *msg;
    int err;
    obj->flags &= ~PEX_KEEP_TIMES;
    pex_reap_children(obj, 1, &msg, &err);
  }

  if (obj->next_stage_file_owned)
    std::free(obj->next_stage_file);
  std::free(obj->child_ids);
  std::free(obj->statuses);
  std::free(obj->times);
  for (int i = 0; i < obj->temp_count; ++i) {
    std::remove(obj->temp_names[i]);
    std::free(obj->temp_names[i]);
  }
  std::free(obj->temp_names);
  if (ops->clean_up != nullptr)
    ops->clean_up(obj);
  std::free(obj);
}

FILE *pex_open_input_file(pex_object *obj, int flags, const char *in_name) {
  if (obj->child_count != 0 || obj->next_stage_fd != 0 ||
      obj->next_stage_file != nullptr || obj->input_stream != nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const char *name = pex_temp_name(obj->temp_base, flags, in_name);
  if (name == nullptr)
    return nullptr;
  FILE *stream = std::fopen(name, (flags & PEX_BIN_OUTPUT) != 0 ? "wb" : "w");
  if (stream == nullptr) {
    int saved = errno;
    if (name != in_name)
      std::free(const_cast<char *>(name));
    errno = saved;
    return nullptr;
  }
  obj->input_stream = stream;
  obj->next_stage_file = const_cast<char *>(name);
  obj->next_stage_file_owned = name != in_name;
  return stream;
}

FILE *pex_open_input_pipe(pex_object *obj, int binary) {
  if ((obj->flags & PEX_PIPES) == 0 || obj->child_count != 0 ||
      obj->next_stage_fd != 0 || obj->next_stage_file != nullptr ||
      obj->input_stream != nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  int fds[2];
  if (obj->ops->make_pipe(obj, fds, binary) < 0)
    return nullptr;
  FILE *stream = obj->ops->write_stream(obj, fds[1], binary);
  if (stream == nullptr) {
    int saved = errno;
    obj->ops->close_fd(obj, fds[0]);
    obj->ops->close_fd(obj, fds[1]);
    errno = saved;
    return nullptr;
  }
  obj->next_stage_fd = fds[0];
  return stream;
}

FILE *pex_read_stdout(pex_object *obj, int binary) {
  if (obj->next_stage_file != nullptr) {
    // The file is complete only once every child has ended.
    const char *msg;
    int err;
    if (pex_reap_children(obj, 0, &msg, &err) < 0) {
      errno = err;
      return nullptr;
    }
    obj->output_stream = std::fopen(obj->next_stage_file, binary ? "rb" : "r");
    if (obj->next_stage_file_owned)
      std::free(obj->next_stage_file);
    obj->next_stage_file = nullptr;
    obj->next_stage_file_owned = 0;
    return obj->output_stream;
  }
  if (obj->next_stage_fd < 1)
    return nullptr;
  FILE *stream = obj->ops->read_stream(obj, obj->next_stage_fd, binary);
  if (stream == nullptr)
    return nullptr; // the descriptor stays recorded for pex_destroy
  obj->output_stream = stream;
  obj->next_stage_fd = -1;
  return stream;
}

FILE *pex_read_stderr(pex_object *obj, int binary) {
  if (obj->stderr_pipe_fd < 1)
    return nullptr;
  FILE *stream = obj->ops->read_stream(obj, obj->stderr_pipe_fd, binary);
  if (stream == nullptr)
    return nullptr;
  obj->error_stream = stream;
  obj->stderr_pipe_fd = -1;
  return stream;
}
