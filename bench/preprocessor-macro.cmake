# Macro expansion over generated inputs (object-like chain, X-macro table,
# nested invocations, one huge argument) at locations levels 0 and 2, with
# clang-cpp-14 on the same inputs.
add_executable(bench_preprocessor_macro ${CMAKE_CURRENT_SOURCE_DIR}/preprocessor-macro.cc)
target_link_libraries(bench_preprocessor_macro PRIVATE zor_preprocessor zor_test_support
                      benchmark::benchmark)
