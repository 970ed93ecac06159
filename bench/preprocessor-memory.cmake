# Whole-process CPU time and peak resident size of the preprocessor front
# and of clang-cpp-14 (and of a front given with --compare=PROGRAM), side by
# side, over one logical line of 10, 50 and 100 MB, macro-heavy files of 1,
# 2 and 4 MB, expansion-heavy files of 1, 2, 4 and 8 MB and large
# expansions of reused arguments (all generated).
add_executable(bench_preprocessor_memory ${CMAKE_CURRENT_SOURCE_DIR}/preprocessor-memory.cc)
target_link_libraries(bench_preprocessor_memory PRIVATE zor_test_support benchmark::benchmark)
target_compile_definitions(bench_preprocessor_memory PRIVATE
  ZOR_PREP_FRONT="$<TARGET_FILE:prep-front>")
add_dependencies(bench_preprocessor_memory prep-front)
