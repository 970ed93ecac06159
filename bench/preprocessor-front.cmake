# Throughput of the preprocessor front against clang-cpp-14 over a file
# including every system header that both accept, once their outputs were
# found to be the same tokens (lexed by the library's own lexer).
add_executable(bench_preprocessor_front ${CMAKE_CURRENT_SOURCE_DIR}/preprocessor-front.cc)
target_link_libraries(bench_preprocessor_front PRIVATE zor_preprocessor
  zor_test_support benchmark::benchmark)
target_compile_definitions(bench_preprocessor_front PRIVATE
  ZOR_PREP_FRONT="$<TARGET_FILE:prep-front>"
  ZOR_BENCH_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(bench_preprocessor_front prep-front)
