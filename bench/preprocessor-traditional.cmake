# Traditional-mode throughput of the preprocessor over a generated macro
# corpus, with the standard expander over the same text for comparison.
add_executable(bench_preprocessor_traditional
  ${CMAKE_CURRENT_SOURCE_DIR}/preprocessor-traditional.cc)
target_link_libraries(bench_preprocessor_traditional PRIVATE zor_preprocessor
  benchmark::benchmark)
