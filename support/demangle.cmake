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
