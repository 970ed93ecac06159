# Benchmarks of the support core: hash table and MD5.
add_executable(bench_support_core ${CMAKE_CURRENT_SOURCE_DIR}/support-core.cc)
target_link_libraries(bench_support_core PRIVATE zor_support benchmark::benchmark)
