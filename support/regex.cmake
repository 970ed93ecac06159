# The regular-expression engine's libFuzzer target, built with clang when
# clang and its fuzzer runtime are there, and a bounded fuzz run as a test
# that is skipped otherwise.
find_program(ZOR_REGEX_CLANGXX NAMES clang++ clang++-14)
set(zor_regex_fuzzer ${CMAKE_CURRENT_BINARY_DIR}/regex_fuzz)
set(zor_regex_fuzz_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/regex.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/regex.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/regex-compile.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/regex-exec.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/assert.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/alloc.cc)
set(zor_regex_fuzz_flags -std=c++20 -O1 -g -gdwarf-4
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -I${CMAKE_SOURCE_DIR})

set(zor_regex_fuzz_usable FALSE)
if(ZOR_REGEX_CLANGXX)
  # Probe once: clang may be there without the fuzzer runtime.
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/regex_fuzz_probe.cc)
  file(WRITE ${probe}
    "#include <cstddef>\n#include <cstdint>\n"
    "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t *, std::size_t) { return 0; }\n")
  execute_process(
    COMMAND ${ZOR_REGEX_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe}
            -o ${CMAKE_CURRENT_BINARY_DIR}/regex_fuzz_probe
    RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(probe_result EQUAL 0)
    set(zor_regex_fuzz_usable TRUE)
  endif()
endif()

if(zor_regex_fuzz_usable)
  add_custom_command(OUTPUT ${zor_regex_fuzzer}
    COMMAND ${ZOR_REGEX_CLANGXX} ${zor_regex_fuzz_flags}
            ${zor_regex_fuzz_sources} -o ${zor_regex_fuzzer}
    DEPENDS ${zor_regex_fuzz_sources}
            ${CMAKE_CURRENT_SOURCE_DIR}/regex.h
            ${CMAKE_CURRENT_SOURCE_DIR}/regex-compile.h
            ${CMAKE_CURRENT_SOURCE_DIR}/regex-exec.h
    COMMENT "Building the regular-expression fuzz target with clang"
    VERBATIM)
  add_custom_target(support_regex_fuzz ALL DEPENDS ${zor_regex_fuzzer})
endif()

# Five seconds of fuzzing from the seed inputs; new inputs go to a corpus
# directory in the build tree.  Exit status 77 marks the test as skipped.
set(zor_regex_corpus ${CMAKE_CURRENT_BINARY_DIR}/regex_fuzz_corpus)
add_test(NAME support_regex_fuzz
  COMMAND sh -c "if [ ! -x \"$0\" ]; then echo 'regex fuzzing skipped: no clang with libFuzzer'; exit 77; fi; mkdir -p \"$1\" && exec \"$0\" -max_total_time=5 -timeout=20 -rss_limit_mb=2048 -max_len=64 -print_final_stats=1 \"$1\" \"$2\""
          ${zor_regex_fuzzer} ${zor_regex_corpus}
          ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/regex-seeds)
set_tests_properties(support_regex_fuzz PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
