# The coverage reporter on a generated project (writes it, then runs the
# program over it).
add_executable(bench_coverage ${CMAKE_CURRENT_LIST_DIR}/coverage.cc)
target_link_libraries(bench_coverage PRIVATE zor_test_support benchmark::benchmark)
add_dependencies(bench_coverage ${ZOR_PROGRAM_PREFIX}ravo${ZOR_PROGRAM_SUFFIX})
