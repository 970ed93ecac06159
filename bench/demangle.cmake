# Demangler speed against llvm-cxxfilt on the same corpus.
add_executable(demangle_bench ${CMAKE_CURRENT_SOURCE_DIR}/demangle.cc)
target_link_libraries(demangle_bench PRIVATE zor_support zor_test_support
  benchmark::benchmark)
target_compile_definitions(demangle_bench PRIVATE
  ZOR_DEMANGLE_TOOL="$<TARGET_FILE:demangle_tool>")
add_dependencies(demangle_bench demangle_tool)
