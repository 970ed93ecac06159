# Decoding benchmark of the option handling.
add_executable(bench_options ${CMAKE_CURRENT_SOURCE_DIR}/options.cc)
target_link_libraries(bench_options PRIVATE zor_options benchmark::benchmark)
