# The demangler's test tool, the comparison with llvm-cxxfilt over a corpus
# of real symbols, and a bounded libFuzzer run.
add_executable(demangle_tool ${CMAKE_CURRENT_SOURCE_DIR}/tests/tool/demangle_tool.cc)
target_link_libraries(demangle_tool PRIVATE zor_support)

# Comparison with llvm-cxxfilt over the symbols of large libraries on the
# machine; the test skips itself when the tools or libraries are missing.
zor_gtest_program(support_demangle_corpus_test TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus/demangle_corpus.cc
  LIBS zor_support)

# A bounded fuzz run: no crash, hang or runaway memory on any input.
zor_fuzz_target(support_demangle_fuzz SECONDS 5
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/demangle_fuzz.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/demangle.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/demangle-parse.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/demangle-print.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/chartab.cc
  ARGS -timeout=10 -rss_limit_mb=1024 -max_len=4096)

# The test tool as a user meets it: names on standard input, one per line;
# what does not demangle comes back unchanged.
add_test(NAME support/demangle_tool
  COMMAND sh -c "printf '_ZNK1A1fEi\\nnot_mangled\\n_Z1fv\\n' | \"$0\" | \
    diff -u - \"$1\" && printf '_Z1fv\\n' | \"$0\" -o 0 | grep -qx f && \
    ! \"$0\" -x </dev/null 2>/dev/null"
    $<TARGET_FILE:demangle_tool>
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/tool/demangle_tool.expected)
