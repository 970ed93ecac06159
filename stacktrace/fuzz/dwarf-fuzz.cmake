# Fuzz target for the DWARF reader, run for a few seconds as a test,
# starting from the debug sections of several fixture programs (built by
# tests/fixtures/fixtures.cmake): DWARF 2, 64-bit DWARF 3 and 4, functions
# nested in other functions' entries, constructors, and a program with
# DWARF 5 units among DWARF 4 ones.  The largest seed is about 16 KB; inputs may grow to
# twice that.
add_executable(stacktrace_dwarf_seed ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/dwarf-seed.cc)
set(_st_seeds ${CMAKE_CURRENT_BINARY_DIR}/dwarf_fuzz_seeds)
set(_st_seed_fixtures dwarf2 asm_dwarf64 asm_nested mixed_dwarf5 ctors)
set(_st_seed_files)
foreach(f ${_st_seed_fixtures})
  add_custom_command(
    OUTPUT ${_st_seeds}/${f}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_st_seeds}
    COMMAND stacktrace_dwarf_seed ${CMAKE_CURRENT_BINARY_DIR}/fixtures/${f}
            ${_st_seeds}/${f}
    DEPENDS stacktrace_dwarf_seed ${CMAKE_CURRENT_BINARY_DIR}/fixtures/${f}
    COMMENT "Seeding the DWARF fuzz corpus from ${f}")
  list(APPEND _st_seed_files ${_st_seeds}/${f})
endforeach()
add_custom_target(stacktrace_dwarf_fuzz_seeds ALL DEPENDS ${_st_seed_files})

zor_fuzz_target(stacktrace_dwarf_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/dwarf-fuzz.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/dwarf.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/lines.cc
          ${CMAKE_CURRENT_SOURCE_DIR}/mem.cc
  ARGS -max_len=32768
  SECONDS 4
  SEEDS ${_st_seeds})
