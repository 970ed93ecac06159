# The demangler's test tool, the comparison with llvm-cxxfilt over a corpus
# of real symbols, and a bounded libFuzzer run.
add_executable(demangle_tool ${CMAKE_CURRENT_SOURCE_DIR}/tests/tool/demangle_tool.cc)
target_link_libraries(demangle_tool PRIVATE zor_support)

# Comparison with llvm-cxxfilt over the symbols of large libraries on the
# machine; the test skips itself when the tools or libraries are missing.
add_executable(support_demangle_corpus_test
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus/demangle_corpus.cc)
target_link_libraries(support_demangle_corpus_test PRIVATE zor_support
  GTest::gtest_main)
gtest_discover_tests(support_demangle_corpus_test DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 300)

# A libFuzzer target under the address and undefined-behaviour sanitizers,
# built with clang whatever the project's compiler, and a bounded run of it.
find_program(ZOR_CLANGXX NAMES clang++ clang++-14)
set(_dmg_fuzz_ok FALSE)
if(ZOR_CLANGXX)
  # clang without its fuzzing runtime cannot build the target: probe once.
  set(_probe ${CMAKE_CURRENT_BINARY_DIR}/fuzz_probe.cc)
  file(WRITE ${_probe} "#include <cstdint>\n#include <cstddef>\n"
    "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t *, std::size_t) { return 0; }\n")
  execute_process(
    COMMAND ${ZOR_CLANGXX} -fsanitize=fuzzer,address,undefined ${_probe}
            -o ${CMAKE_CURRENT_BINARY_DIR}/fuzz_probe
    RESULT_VARIABLE _probe_result OUTPUT_QUIET ERROR_QUIET)
  if(_probe_result EQUAL 0)
    set(_dmg_fuzz_ok TRUE)
  endif()
endif()
if(_dmg_fuzz_ok)
  set(_dmg_fuzz ${CMAKE_CURRENT_BINARY_DIR}/demangle_fuzz)
  set(_dmg_src ${CMAKE_CURRENT_SOURCE_DIR})
  add_custom_command(OUTPUT ${_dmg_fuzz}
    COMMAND ${ZOR_CLANGXX} -std=c++20 -g -O1 -Wall -Wextra
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${CMAKE_SOURCE_DIR}
            ${_dmg_src}/tests/fuzz/demangle_fuzz.cc ${_dmg_src}/demangle.cc
            ${_dmg_src}/demangle-parse.cc ${_dmg_src}/demangle-print.cc
            ${_dmg_src}/chartab.cc -o ${_dmg_fuzz}
    DEPENDS ${_dmg_src}/tests/fuzz/demangle_fuzz.cc ${_dmg_src}/demangle.cc
            ${_dmg_src}/demangle-parse.cc ${_dmg_src}/demangle-print.cc
            ${_dmg_src}/demangle.h ${_dmg_src}/demangle-parse.h
            ${_dmg_src}/demangle-print.h ${_dmg_src}/chartab.cc
            ${_dmg_src}/chartab.h
    COMMENT "Building the demangler fuzz target with clang")
  add_custom_target(demangle_fuzz ALL DEPENDS ${_dmg_fuzz})
  add_test(NAME support_demangle_fuzz
    COMMAND ${_dmg_fuzz} -max_total_time=5 -timeout=10 -rss_limit_mb=1024
            -max_len=4096 -seed=1)
  set_tests_properties(support_demangle_fuzz PROPERTIES TIMEOUT 60)
else()
  add_test(NAME support_demangle_fuzz
    COMMAND sh -c "echo clang++ with libFuzzer is missing; exit 77")
  set_tests_properties(support_demangle_fuzz PROPERTIES SKIP_RETURN_CODE 77)
endif()

# The test tool as a user meets it: names on standard input, one per line;
# what does not demangle comes back unchanged.
add_test(NAME support_demangle_tool
  COMMAND sh -c "printf '_ZNK1A1fEi\\nnot_mangled\\n_Z1fv\\n' | \"$0\" | \
    diff -u - \"$1\" && printf '_Z1fv\\n' | \"$0\" -o 0 | grep -qx f && \
    ! \"$0\" -x </dev/null 2>/dev/null"
    $<TARGET_FILE:demangle_tool>
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/tool/demangle_tool.expected)
