# #if evaluation: 100,000 generated #if lines of mixed arithmetic, macros and
# "defined", and the same count of plain arithmetic lines.
add_executable(bench_preprocessor_expr ${CMAKE_CURRENT_SOURCE_DIR}/preprocessor-expr.cc)
target_link_libraries(bench_preprocessor_expr PRIVATE zor_preprocessor benchmark::benchmark)
