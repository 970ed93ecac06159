# Comparison of the demangler with llvm-cxxfilt over the symbols of large
# libraries on the machine; the test skips itself when the tools or
# libraries are missing.
zor_gtest_program(support_demangle_corpus_test TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus/demangle-corpus.cc
  LIBS zor_support)
