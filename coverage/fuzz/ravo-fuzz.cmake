# Fuzz target for the notes and data readers, the solver and the line
# counts (run for a few seconds as a test).
zor_fuzz_target(coverage_ravo_fuzz
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ravo-fuzz.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/ravo-io.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/session.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/solve.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/sources.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/listing.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/summary.cc
    ${CMAKE_SOURCE_DIR}/support/alloc.cc
    ${CMAKE_SOURCE_DIR}/support/assert.cc
    ${CMAKE_SOURCE_DIR}/support/chartab.cc
    ${CMAKE_SOURCE_DIR}/support/filenames.cc
    ${CMAKE_SOURCE_DIR}/support/unlocked-io.cc
    ${CMAKE_SOURCE_DIR}/tests/support/coverage-files.cc
  # Crash inputs go to the build tree, not to the working directory, which
  # the listing mode changes for a while.
  ARGS -max_len=2048 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/)
