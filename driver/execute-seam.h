// Where the spec interpreter hands over a finished command and the
// environment assignments that go with it.  The interpreter calls execute()
// and env_put_echo(); both go through the installed executor, so that the
// driver runs real pipelines while tests, the fuzz target and the benchmark
// only record what would run.
#ifndef ZOR_DRIVER_EXECUTE_SEAM_H
#define ZOR_DRIVER_EXECUTE_SEAM_H

#include <string>
#include <vector>

struct spec_executor {
  // Runs the command in the argument buffer (stages separated by "|"
  // arguments); 0 on success, -1 when a stage failed.
  int (*run)(spec_executor *self);
  // Puts a "NAME=value" assignment into the children's environment.  The
  // text stays alive as long as the environment refers to it.
  void (*put_env)(spec_executor *self, char *assignment);
};

// The executor in use; none until the driver installs its own (a command
// reaching execute() without one is an internal error).
extern spec_executor *spec_executor_current;

// Runs the argument buffer through the current executor.  A spec function
// must not be under evaluation.
int execute();

// Under -v prints the assignment on standard error, then hands it to the
// executor's environment.
void env_put_echo(char *assignment);

// Builds "BROVIK_ZOR_OPTIONS" from the live switch list and exports it.  The
// previous text is freed once the new one has replaced it.
void env_export_switches();

// TEXT (a heap text) made safe to stand as one argument in a spec text:
// returned unchanged when it holds nothing the spec language treats
// specially, else a new text with a backslash before every blank, tab,
// newline, '%', '\\' and '|' (the old text is freed).
char *path_escape_blanks(char *text);

// The standard environment hook: putenv.
void env_put_process(spec_executor *self, char *assignment);

// An executor that runs nothing and records, in order, every command (its
// arguments as the interpreter built them, "|" included) and every
// environment assignment.
struct spec_recording_executor : spec_executor {
  struct event {
    bool is_env;                    // an assignment, else a command
    std::vector<std::string> words; // the command's arguments, or the text
  };
  std::vector<event> events;
  // Results handed back for the commands in order; 0 once they run out.
  std::vector<int> results;
  std::size_t commands_run = 0;

  spec_recording_executor();
  // The commands only, each as one line of its arguments joined by blanks.
  std::vector<std::string> commands() const;
  // The environment assignments only, in order.
  std::vector<std::string> assignments() const;
};

#endif
