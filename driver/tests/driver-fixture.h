// A fresh driver session and diagnostic context before each test; plus a
// throw-away directory and helpers to write files into it and to capture
// standard output.
#ifndef ZOR_DRIVER_TESTS_DRIVER_FIXTURE_H
#define ZOR_DRIVER_TESTS_DRIVER_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "diagnostics/diagnostic.h"
#include "driver/multilib.h"
#include "driver/session.h"
#include "driver/spec-tables.h"
#include "options/opts-common.h"
#include "tests/support/files.h"

// A fresh driver session, and the options of the options library that the
// driver reads back to their start.
inline void driver_state_reset() {
  driver_session_fresh();
  opt_global_values.x_pipe = 0;
  opt_global_values.x_v = 0;
}

// The state a driver run has when it reaches -dumpspecs: the version set by
// command-line processing and the multilib texts built at start-up.
inline void driver_state_startup() {
  session().specs.texts.compiler_version_text = "4.8.5";
  multilib_texts_init();
}

class DriverFixture : public testing::Test {
protected:
  zor_test::scratch_dir scratch{"zor-driver-test"};
  const std::string &dir = scratch.dir();

  void SetUp() override {
    diag_program_name = "zor";
    diag_context_init(diag_global, 0);
    printer_set_line_cutoff(diag_global->printer, 0);
    driver_state_reset();
    ASSERT_TRUE(scratch.ok());
  }

  void TearDown() override { driver_state_reset(); }

  // Writes CONTENT to DIR/NAME (directories made as needed); returns the path.
  std::string write_file(const std::string &name, const std::string &content) {
    return scratch.write(name, content);
  }

  std::string make_dir(const std::string &name) {
    return scratch.make_dir(name);
  }
};

// What FN writes to a memory stream.
template <typename Fn> std::string capture_stream(Fn fn) {
  char *data = nullptr;
  std::size_t size = 0;
  std::FILE *out = open_memstream(&data, &size);
  fn(out);
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

#endif
