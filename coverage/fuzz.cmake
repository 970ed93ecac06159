# Fuzz target for the notes and data readers, the solver and the line
# counts, built with clang's libFuzzer when clang++ is installed and run for
# a few seconds as a test.
find_program(ZOR_CLANGXX NAMES clang++ clang++-14)
if(ZOR_CLANGXX)
  file(GLOB _zor_ravo_fuzz_coverage CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(_zor_ravo_fuzz_sources
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/ravo_fuzz.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/ravo-io.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/records.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/solve.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/sources.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/listing.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/summary.cc
    ${CMAKE_SOURCE_DIR}/support/alloc.cc
    ${CMAKE_SOURCE_DIR}/support/assert.cc
    ${CMAKE_SOURCE_DIR}/support/chartab.cc
    ${CMAKE_SOURCE_DIR}/support/filenames.cc
    ${CMAKE_SOURCE_DIR}/support/unlocked-io.cc)
  set(_zor_ravo_fuzz ${CMAKE_CURRENT_BINARY_DIR}/coverage_ravo_fuzz)
  add_custom_command(
    OUTPUT ${_zor_ravo_fuzz}
    COMMAND ${ZOR_CLANGXX} -std=c++20 -O1 -g -Wall -Wextra
      -fsanitize=fuzzer,address,undefined -I${CMAKE_SOURCE_DIR}
      "-DZOR_BINARY_DIR=\"${CMAKE_BINARY_DIR}\""
      ${_zor_ravo_fuzz_sources} -o ${_zor_ravo_fuzz}
    DEPENDS ${_zor_ravo_fuzz_sources} ${_zor_ravo_fuzz_coverage}
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixture.h
    COMMENT "Building the coverage-reader fuzz target with clang"
    VERBATIM)
  add_custom_target(coverage_ravo_fuzz ALL DEPENDS ${_zor_ravo_fuzz})
  add_test(NAME coverage_ravo_fuzz
    COMMAND ${_zor_ravo_fuzz} -max_total_time=3 -seed=1 -max_len=2048
      -print_final_stats=0)
  set_tests_properties(coverage_ravo_fuzz PROPERTIES
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
