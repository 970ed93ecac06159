# Fuzz target for the argument-vector quoting, built with clang's libFuzzer
# when clang++ is installed, and run for a few seconds as a test.
find_program(ZOR_CLANGXX NAMES clang++ clang++-14)
if(ZOR_CLANGXX)
  set(_zor_argv_fuzz_sources
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/argv_fuzz.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/argv.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/alloc.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/assert.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/chartab.cc)
  set(_zor_argv_fuzz ${CMAKE_CURRENT_BINARY_DIR}/support_argv_fuzz)
  add_custom_command(
    OUTPUT ${_zor_argv_fuzz}
    COMMAND ${ZOR_CLANGXX} -std=c++20 -O1 -g -Wall -Wextra
      -fsanitize=fuzzer,address,undefined -I${CMAKE_SOURCE_DIR}
      ${_zor_argv_fuzz_sources} -o ${_zor_argv_fuzz}
    DEPENDS ${_zor_argv_fuzz_sources}
      ${CMAKE_CURRENT_SOURCE_DIR}/argv.h
      ${CMAKE_CURRENT_SOURCE_DIR}/alloc.h
      ${CMAKE_CURRENT_SOURCE_DIR}/chartab.h
    COMMENT "Building the argument-vector fuzz target with clang")
  add_custom_target(support_argv_fuzz ALL DEPENDS ${_zor_argv_fuzz})
  add_test(NAME support_argv_fuzz
    COMMAND ${_zor_argv_fuzz} -max_total_time=3 -seed=1 -max_len=256
      -print_final_stats=0)
endif()
