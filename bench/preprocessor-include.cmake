# Include search over a generated tree of 2,000 headers in 40 directories
# (cold, cached, counted file calls), a whole include tree against
# clang-cpp-14, and transcoding of 10 MB / 20 MB ISO-8859-1 input.
add_executable(bench_preprocessor_include
               ${CMAKE_CURRENT_SOURCE_DIR}/preprocessor-include.cc)
target_link_libraries(bench_preprocessor_include PRIVATE zor_preprocessor
                      benchmark::benchmark)
