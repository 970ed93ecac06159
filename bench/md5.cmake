# MD5: this digest against the system's md5sum on the same file.
add_executable(bench_md5 ${CMAKE_CURRENT_SOURCE_DIR}/md5.cc)
target_link_libraries(bench_md5 PRIVATE zor_support benchmark::benchmark)
