// zor-standin: a stand-in for the sibling programs that our programs run
// (target tools, compiler proper, assembler, ...), for black-box tests.
//
// Every run appends one record to the file named by ZOR_STANDIN_LOG (when
// set), in a single write so that the stages of a pipeline do not mix:
//   run
//   exe PATH            the file that was executed (/proc/self/exe)
//   arg TEXT            once per argv entry, argv[0] first
//   env NAME=VALUE      for each name listed in ZOR_STANDIN_ENV (commas)
//   unset NAME          ... that is not set
//   end
// Backslashes and newlines in TEXT, NAME and VALUE are written as \\ and \n.
//
// What it does next is read from the file beside it, PATH.standin, one
// directive a line (a missing file means: exit 0):
//   stdout TEXT  write TEXT and a newline on standard output
//   stderr TEXT  write TEXT and a newline on standard error
//   cat          copy standard input to standard output
//   output TEXT  write TEXT and a newline into the file named by the
//                argument after "-o" (when there is one), as a compiler,
//                assembler or linker would create its output ("-o -" is
//                standard output)
//   sleep MS     pause MS milliseconds (a run that a test can interrupt)
//   ignore N     ignore signal N from here on (a child that outlives the
//                signal its parent passes on)
//   trap N       exit with status 0 on signal N from here on (a child that
//                ends well after the signal its parent passes on)
//   burn MS      use MS milliseconds of CPU time (a run that -time can see)
//   exit N       exit with status N
//   signal N     die of signal N (default action, so SIGSEGV may dump core)
//   argfile PREFIX TEXT  write TEXT (no newline added; \n and \\ stand for
//                a newline and a backslash) into the file named by the rest
//                of the last argument that begins with PREFIX, as a
//                compiler writes a dump named by an option
//   if ARG DIRECTIVE     carry out DIRECTIVE only when ARG is one of the
//                arguments (so two runs of one stand-in can differ)
//   unless ARG DIRECTIVE ... only when ARG is none of the arguments
// Output, cat, sleep, ignore, trap, burn and argfile happen in file order;
// exit or signal comes last.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

std::string escape(const char *text) {
  std::string out;
  for (const char *p = text; *p; ++p) {
    if (*p == '\\')
      out += "\\\\";
    else if (*p == '\n')
      out += "\\n";
    else
      out += *p;
  }
  return out;
}

bool write_all(int fd, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string own_path(const char *argv0) {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0)
    return argv0 ? argv0 : "";
  buffer[n] = '\0';
  return buffer;
}

void log_run(const std::string &exe, int argc, char **argv) {
  const char *log = std::getenv("ZOR_STANDIN_LOG");
  if (log == nullptr || *log == '\0')
    return;
  std::string record = "run\nexe " + escape(exe.c_str()) + "\n";
  for (int i = 0; i < argc; ++i)
    record += "arg " + escape(argv[i]) + "\n";
  if (const char *names = std::getenv("ZOR_STANDIN_ENV")) {
    std::string list = names;
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t comma = list.find(',', start);
      if (comma == std::string::npos)
        comma = list.size();
      std::string name = list.substr(start, comma - start);
      if (!name.empty()) {
        const char *value = std::getenv(name.c_str());
        if (value)
          record += "env " + escape(name.c_str()) + "=" + escape(value) + "\n";
        else
          record += "unset " + escape(name.c_str()) + "\n";
      }
      start = comma + 1;
    }
  }
  record += "end\n";
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0 || !write_all(fd, record)) {
    std::fprintf(stderr, "zor-standin: cannot write log %s: %s\n", log,
                 std::strerror(errno));
    _exit(125);
  }
  close(fd);
}

void copy_input() {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    if (!write_all(1, std::string(buffer, static_cast<std::size_t>(n))))
      return;
  }
}

void write_output(int argc, char **argv, const std::string &text) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-o") != 0)
      continue;
    if (std::strcmp(argv[i + 1], "-") == 0) {
      write_all(1, text);
      return;
    }
    int fd = open(argv[i + 1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || !write_all(fd, text)) {
      std::fprintf(stderr, "zor-standin: cannot write %s: %s\n", argv[i + 1],
                   std::strerror(errno));
      _exit(125);
    }
    close(fd);
    return;
  }
}

void pause_for(long ms) {
  struct timespec left = {ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

double cpu_seconds() {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void burn_for(long ms) {
  double end = cpu_seconds() + static_cast<double>(ms) / 1000.0;
  volatile unsigned long sink = 0;
  while (cpu_seconds() < end)
    for (int i = 0; i < 10000; ++i)
      sink = sink + static_cast<unsigned long>(i);
}

// Strips the "if ARG " and "unless ARG " conditions from the front of
// LINE; false when one of them does not hold.
bool conditions_hold(std::string &line, int argc, char **argv) {
  for (;;) {
    bool wanted_present = line.rfind("if ", 0) == 0;
    if (!wanted_present && line.rfind("unless ", 0) != 0)
      return true;
    std::size_t start = wanted_present ? 3 : 7;
    std::size_t end = line.find(' ', start);
    std::string word =
        line.substr(start, end == std::string::npos ? end : end - start);
    bool present = false;
    for (int i = 1; i < argc; ++i)
      present = present || word == argv[i];
    if (present != wanted_present)
      return false;
    line = end == std::string::npos ? "" : line.substr(end + 1);
  }
}

void write_arg_file(int argc, char **argv, const std::string &spec) {
  std::size_t space = spec.find(' ');
  std::string prefix = spec.substr(0, space);
  std::string text;
  if (space != std::string::npos)
    for (std::size_t i = space + 1; i < spec.size(); ++i) {
      if (spec[i] == '\\' && i + 1 < spec.size()) {
        ++i;
        text += spec[i] == 'n' ? '\n' : spec[i];
      } else {
        text += spec[i];
      }
    }
  const char *name = nullptr;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
      name = argv[i] + prefix.size();
  if (name == nullptr)
    return;
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || !write_all(fd, text)) {
    std::fprintf(stderr, "zor-standin: cannot write %s: %s\n", name,
                 std::strerror(errno));
    _exit(125);
  }
  close(fd);
}

void exit_well(int) { _exit(0); }

void trap_signal(int sig) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = exit_well;
  sigaction(sig, &action, nullptr);
}

[[noreturn]] void die_of(int sig) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigaction(sig, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(126); // a signal whose default action does not end the process
}

} // namespace

int main(int argc, char **argv) {
  std::string exe = own_path(argc > 0 ? argv[0] : nullptr);
  log_run(exe, argc, argv);

  int status = 0;
  int sig = 0;
  std::string config = exe + ".standin";
  if (FILE *f = std::fopen(config.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
      std::string l = line;
      if (!l.empty() && l.back() == '\n')
        l.pop_back();
      if (!conditions_hold(l, argc, argv))
        continue;
      if (l.rfind("stdout ", 0) == 0)
        write_all(1, l.substr(7) + "\n");
      else if (l.rfind("stderr ", 0) == 0)
        write_all(2, l.substr(7) + "\n");
      else if (l == "cat")
        copy_input();
      else if (l.rfind("output ", 0) == 0)
        write_output(argc, argv, l.substr(7) + "\n");
      else if (l.rfind("sleep ", 0) == 0)
        pause_for(std::atol(l.c_str() + 6));
      else if (l.rfind("ignore ", 0) == 0)
        signal(std::atoi(l.c_str() + 7), SIG_IGN);
      else if (l.rfind("trap ", 0) == 0)
        trap_signal(std::atoi(l.c_str() + 5));
      else if (l.rfind("burn ", 0) == 0)
        burn_for(std::atol(l.c_str() + 5));
      else if (l.rfind("argfile ", 0) == 0)
        write_arg_file(argc, argv, l.substr(8));
      else if (l.rfind("exit ", 0) == 0)
        status = std::atoi(l.c_str() + 5);
      else if (l.rfind("signal ", 0) == 0)
        sig = std::atoi(l.c_str() + 7);
    }
    std::fclose(f);
  }
  if (sig != 0)
    die_of(sig);
  return status;
}
