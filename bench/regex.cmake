# Regular expressions: compile and search against the C library's
# regcomp/regexec.
add_executable(bench_regex ${CMAKE_CURRENT_SOURCE_DIR}/regex.cc)
target_link_libraries(bench_regex PRIVATE zor_support benchmark::benchmark)
