# Fuzz target for the DWARF reader, run for a few seconds as a test,
# starting from the debug sections of the gcc_dwarf2 fixture (built by
# stacktrace.cmake).
add_executable(stacktrace_dwarf_seed ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/dwarf_seed.cc)
set(_st_seeds ${CMAKE_CURRENT_BINARY_DIR}/dwarf_fuzz_seeds)
add_custom_command(
  OUTPUT ${_st_seeds}/fixture
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_st_seeds}
  COMMAND stacktrace_dwarf_seed ${CMAKE_CURRENT_BINARY_DIR}/fixtures/gcc_dwarf2
          ${_st_seeds}/fixture
  DEPENDS stacktrace_dwarf_seed ${CMAKE_CURRENT_BINARY_DIR}/fixtures/gcc_dwarf2
  COMMENT "Seeding the DWARF fuzz corpus")
add_custom_target(stacktrace_dwarf_fuzz_seeds ALL DEPENDS ${_st_seeds}/fixture)

zor_fuzz_target(stacktrace_dwarf_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/dwarf_fuzz.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/dwarf.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/lines.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/mem.cc
  ARGS -max_len=8192
  SECONDS 4
  SEEDS ${_st_seeds})
