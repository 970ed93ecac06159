# Fuzz target for the DWARF reader, built with clang's libFuzzer when
# clang++ is installed and run for a few seconds as a test, starting from
# the debug sections of the gcc_dwarf2 fixture (see stacktrace.cmake).
find_program(ZOR_CLANGXX NAMES clang++ clang++-14)
if(ZOR_CLANGXX)
  set(_st_fuzz_sources
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/dwarf_fuzz.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/dwarf.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/lines.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/mem.cc)
  set(_st_fuzz ${CMAKE_CURRENT_BINARY_DIR}/stacktrace_dwarf_fuzz)
  add_custom_command(
    OUTPUT ${_st_fuzz}
    COMMAND ${ZOR_CLANGXX} -std=c++20 -O1 -g -Wall -Wextra
      -fsanitize=fuzzer,address,undefined -I${CMAKE_SOURCE_DIR}
      ${_st_fuzz_sources} -o ${_st_fuzz}
    DEPENDS ${_st_fuzz_sources}
      ${CMAKE_CURRENT_SOURCE_DIR}/dwarf.h
      ${CMAKE_CURRENT_SOURCE_DIR}/lines.h
      ${CMAKE_CURRENT_SOURCE_DIR}/mem.h
      ${CMAKE_CURRENT_SOURCE_DIR}/sort.h
      ${CMAKE_CURRENT_SOURCE_DIR}/state.h
    COMMENT "Building the DWARF fuzz target with clang")

  add_executable(stacktrace_dwarf_seed ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/dwarf_seed.cc)
  set(_st_corpus ${CMAKE_CURRENT_BINARY_DIR}/dwarf_fuzz_corpus)
  add_custom_command(
    OUTPUT ${_st_corpus}/fixture
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_st_corpus}
    COMMAND stacktrace_dwarf_seed ${CMAKE_CURRENT_BINARY_DIR}/fixtures/gcc_dwarf2
            ${_st_corpus}/fixture
    DEPENDS stacktrace_dwarf_seed ${CMAKE_CURRENT_BINARY_DIR}/fixtures/gcc_dwarf2
    COMMENT "Seeding the DWARF fuzz corpus")
  add_custom_target(stacktrace_dwarf_fuzz ALL
    DEPENDS ${_st_fuzz} ${_st_corpus}/fixture)
  add_test(NAME stacktrace_dwarf_fuzz
    COMMAND ${_st_fuzz} -max_total_time=4 -seed=1 -max_len=8192
      -print_final_stats=0 ${_st_corpus})
endif()
