// libFuzzer target for the regular-expression engine: compiles a pattern
// under fuzzed syntax bits or compile flags and runs it against a short
// subject through every entry point, checking every reported span, and
// compares the POSIX-style front with the C library's regcomp/regexec.
//
// Input: 3 bytes of syntax bits, 1 byte of flags, then the pattern, a NUL
// byte and the subject.  The matcher bounds its own backtracking, so no
// input is filtered out for being slow.
#include "support/regex.h"
#include "support/regex-compile.h"
#include "support/regex-exec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <regex.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every span is -1, -1 or lies inside the text; group spans lie inside
// the whole match.
void check_spans(const std::int32_t *starts, const std::int32_t *ends,
                 std::size_t count, int size) {
  if (count == 0)
    return;
  if (starts[0] < 0 || ends[0] < starts[0] || ends[0] > size)
    std::abort();
  for (std::size_t i = 1; i < count; i++) {
    int start = starts[i], end = ends[i];
    if (start == -1 && end == -1)
      continue;
    if (start < starts[0] || end < start || end > ends[0])
      std::abort();
  }
}

void check_registers(const rgx_registers &registers, int size) {
  check_spans(registers.start, registers.end, registers.count, size);
}

void run_syntax_bits(const std::string &pattern, const std::string &subject,
                     std::uint64_t syntax, int flags) {
  static unsigned char lower[256];
  for (int i = 0; i < 256; i++)
    lower[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
  rgx_pattern compiled{};
  char fastmap[256];
  compiled.fastmap = (flags & 0x10) ? fastmap : nullptr;
  compiled.translate = (flags & 0x20) ? lower : nullptr;
  compiled.newline_anchors = (flags & 0x40) != 0;
  if (rgx_compile_core(pattern.data(), pattern.size(), syntax, &compiled) ==
      0) {
    int size = static_cast<int>(subject.size());
    rgx_registers registers{};
    int found = rgx_search_core(&compiled, nullptr, 0, subject.data(), size, 0,
                                size, &registers, size);
    if (found >= 0)
      check_registers(registers, size);
    if (found > size || found < -2)
      std::abort();
    // Backwards, and as two strings split in the middle with a stop.
    rgx_search_core(&compiled, nullptr, 0, subject.data(), size, size, -size,
                    &registers, size);
    int half = size / 2;
    rgx_search_core(&compiled, subject.data(), half, subject.data() + half,
                    size - half, 0, size, &registers, size - (flags & 1));
    for (int start = 0; start <= size; start++) {
      int length =
          rgx_match_core(&compiled, subject.data(), half, subject.data() + half,
                         size - half, start, nullptr, size);
      if (length > size - start)
        std::abort();
    }
    std::free(registers.start);
    std::free(registers.end);
  }
  rgx_drop_analysis(&compiled);
  std::free(compiled.program);
}

// Patterns whose whole match the C library computes by the same rules:
// extended syntax over plain operators, anchors only at the ends, interval
// bounds of one digit (large ones make the C library's automaton huge).
bool comparable(const std::string &pattern, int flags) {
  if (!(flags & RGX_EXTENDED) || pattern.empty())
    return false;
  for (std::size_t i = 0; i < pattern.size(); i++) {
    char c = pattern[i];
    if (std::strchr("abc.*+?|(){},[]-", c))
      continue;
    if (c >= '0' && c <= '9' && i > 0 &&
        (pattern[i - 1] == '{' || pattern[i - 1] == ','))
      continue;
    if ((c == '^' && i == 0) || (c == '$' && i + 1 == pattern.size()))
      continue;
    return false;
  }
  // A bracket list's own rules ([]...], [^...]) are left out.
  return pattern.find("[]") == std::string::npos &&
         pattern.find("[^") == std::string::npos;
}

// The C library's whole match, worked out by a child process that serves
// one question after another (forking an instrumented process for every
// input costs more than the input itself); a child that gives no answer
// within the deadline (the C library does not finish on some patterns) is
// killed, and the next question starts another.
struct library_worker {
  pid_t pid = -1;
  int ask = -1, hear = -1;
};
library_worker worker;

bool read_all(int fd, void *buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, static_cast<char *>(buffer) + got, size - got);
    if (n <= 0)
      return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const void *buffer, std::size_t size) {
  std::size_t put = 0;
  while (put < size) {
    ssize_t n = write(fd, static_cast<const char *>(buffer) + put, size - put);
    if (n <= 0)
      return false;
    put += static_cast<std::size_t>(n);
  }
  return true;
}

void stop_worker() {
  if (worker.pid < 0)
    return;
  kill(worker.pid, SIGKILL);
  waitpid(worker.pid, nullptr, 0);
  close(worker.ask);
  close(worker.hear);
  worker = library_worker();
}

// The child: a question is the flags and the two lengths, then the
// pattern and the subject; the answer is match (1 or 0, -1 when the
// pattern does not compile), start and end.
[[noreturn]] void serve_questions(int questions, int answers) {
  for (;;) {
    int head[3];
    if (!read_all(questions, head, sizeof head))
      _exit(0);
    std::string pattern(static_cast<std::size_t>(head[1]), '\0');
    std::string subject(static_cast<std::size_t>(head[2]), '\0');
    if (!read_all(questions, pattern.data(), pattern.size()) ||
        !read_all(questions, subject.data(), subject.size()))
      _exit(0);
    int answer[3] = {-1, -1, -1};
    regex_t compiled;
    if (regcomp(&compiled, pattern.c_str(), head[0]) == 0) {
      regmatch_t span[1];
      answer[0] = regexec(&compiled, subject.c_str(), 1, span, 0) == 0;
      answer[1] = static_cast<int>(span[0].rm_so);
      answer[2] = static_cast<int>(span[0].rm_eo);
      regfree(&compiled);
    }
    if (!write_all(answers, answer, sizeof answer))
      _exit(0);
  }
}

bool start_worker() {
  int questions[2], answers[2];
  if (pipe(questions) != 0)
    return false;
  if (pipe(answers) != 0) {
    close(questions[0]);
    close(questions[1]);
    return false;
  }
  pid_t child = fork();
  if (child == 0) {
    close(questions[1]);
    close(answers[0]);
    serve_questions(questions[0], answers[1]);
  }
  close(questions[0]);
  close(answers[1]);
  if (child < 0) {
    close(questions[1]);
    close(answers[0]);
    return false;
  }
  worker = {child, questions[1], answers[0]};
  return true;
}

// 1 for a match with *start and *end set, 0 for none, -1 when the C
// library gave no answer.
int library_match(const std::string &pattern, int flags, const char *subject,
                  int *start, int *end) {
  signal(SIGPIPE, SIG_IGN);
  if (worker.pid < 0 && !start_worker())
    return -1;
  int head[3] = {flags, static_cast<int>(pattern.size()),
                 static_cast<int>(std::strlen(subject))};
  int answer[3];
  pollfd ready = {worker.hear, POLLIN, 0};
  if (!write_all(worker.ask, head, sizeof head) ||
      !write_all(worker.ask, pattern.data(), pattern.size()) ||
      !write_all(worker.ask, subject, std::strlen(subject)) ||
      poll(&ready, 1, 500) != 1 ||
      !read_all(worker.hear, answer, sizeof answer)) {
    stop_worker();
    return -1;
  }
  if (answer[0] < 0)
    return -1;
  *start = answer[1];
  *end = answer[2];
  return answer[0];
}

void run_posix(const std::string &pattern, const std::string &subject,
               int flags) {
  rgx_pattern compiled{};
  int compile_flags = flags & 0xf;
  if (rgx_compile_posix(&compiled, pattern.c_str(), compile_flags) == 0) {
    rgx_span spans[12];
    std::int32_t starts[12], ends[12];
    int size = static_cast<int>(std::strlen(subject.c_str()));
    int found = rgx_execute_posix(&compiled, subject.c_str(), 12, spans,
                                  (flags >> 4) & 3);
    if (found != 0 && found != 1)
      std::abort();
    if (found == 0 && !compiled.no_group_report) {
      for (int i = 0; i < 12; i++) {
        starts[i] = spans[i].start;
        ends[i] = spans[i].end;
      }
      check_spans(starts, ends, 12, size);
    }
    // The whole match must be the C library's, where it has one to give.
    if (!compiled.no_group_report && ((flags >> 4) & 3) == 0 &&
        comparable(pattern, compile_flags)) {
      int start = -1, end = -1;
      int theirs =
          library_match(pattern, compile_flags, subject.c_str(), &start, &end);
      if (theirs >= 0 && (theirs == 1) != (found == 0))
        std::abort();
      if (theirs == 1 && (spans[0].start != start || spans[0].end != end))
        std::abort();
    }
  }
  rgx_release(&compiled);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size < 4)
    return 0;
  std::uint64_t syntax = data[0] | (data[1] << 8) | ((data[2] & 0x3f) << 16);
  int flags = data[3];
  const char *text = reinterpret_cast<const char *>(data + 4);
  std::size_t rest = size - 4;
  const char *nul = static_cast<const char *>(std::memchr(text, 0, rest));
  std::string pattern(text, nul ? nul - text : rest);
  std::string subject = nul ? std::string(nul + 1, text + rest) : "";
  run_syntax_bits(pattern, subject, syntax, flags);
  run_posix(pattern, subject, flags);
  return 0;
}
