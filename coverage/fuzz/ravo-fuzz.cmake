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

# Inputs that once took the target far too long, each run once: a line
# number near the reader's limit asks for a table of millions of lines,
# which the harness must not build (the malloc limit catches it, as the
# run's time alone would not do reliably).
if(TARGET coverage_ravo_fuzz_build)
  file(GLOB _ravo_regressions CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/ravo-regressions/*)
  add_test(NAME coverage/ravo_fuzz_regressions
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/private-tmpdir.sh
      $<TARGET_FILE:coverage_ravo_fuzz_build> -malloc_limit_mb=32 -timeout=10
      -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${_ravo_regressions})
endif()
