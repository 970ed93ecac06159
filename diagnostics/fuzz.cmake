# Fuzz target for the printer's wrapping and identifier escaping, built with
# clang's libFuzzer when clang++ is installed, and run for a few seconds as a
# test.
find_program(ZOR_CLANGXX NAMES clang++ clang++-14)
if(ZOR_CLANGXX)
  set(_zor_printer_fuzz_sources
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/printer_fuzz.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/pretty-print.cc
    ${CMAKE_SOURCE_DIR}/support/alloc.cc
    ${CMAKE_SOURCE_DIR}/support/assert.cc
    ${CMAKE_SOURCE_DIR}/support/chartab.cc)
  set(_zor_printer_fuzz ${CMAKE_CURRENT_BINARY_DIR}/diagnostics_printer_fuzz)
  add_custom_command(
    OUTPUT ${_zor_printer_fuzz}
    COMMAND ${ZOR_CLANGXX} -std=c++20 -O1 -g -Wall -Wextra
      -fsanitize=fuzzer,address,undefined -I${CMAKE_SOURCE_DIR}
      ${_zor_printer_fuzz_sources} -o ${_zor_printer_fuzz}
    DEPENDS ${_zor_printer_fuzz_sources}
      ${CMAKE_CURRENT_SOURCE_DIR}/pretty-print.h
      ${CMAKE_SOURCE_DIR}/support/alloc.h
      ${CMAKE_SOURCE_DIR}/support/chartab.h
    COMMENT "Building the printer fuzz target with clang")
  add_custom_target(diagnostics_printer_fuzz ALL DEPENDS ${_zor_printer_fuzz})
  add_test(NAME diagnostics_printer_fuzz
    COMMAND ${_zor_printer_fuzz} -max_total_time=3 -seed=1 -max_len=256
      -print_final_stats=0)
endif()
