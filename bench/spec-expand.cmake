# The spec interpreter: the compile and link specs of one C input, with and
# without a thousand switches on the command line.
add_executable(bench_spec_expand ${CMAKE_CURRENT_SOURCE_DIR}/spec-expand.cc)
target_link_libraries(bench_spec_expand PRIVATE zor_driver benchmark::benchmark)
