// The black-box harness: everything a test of the built programs needs from
// the test-support library (tests/support/): the runner, scratch files and
// installation trees with stand-in sibling programs.
#ifndef ZOR_TESTS_HARNESS_HARNESS_H
#define ZOR_TESTS_HARNESS_HARNESS_H

#include "tests/support/files.h"
#include "tests/support/install-tree.h"
#include "tests/support/names.h"
#include "tests/support/process.h"

#endif
