# Driver start-up: building the spec list and compilers table, and full
# walks of the search lists.
add_executable(bench_driver_specs ${CMAKE_CURRENT_SOURCE_DIR}/driver-specs.cc)
target_link_libraries(bench_driver_specs PRIVATE zor_driver benchmark::benchmark)
