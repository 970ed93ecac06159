# Driver start-up: the C driver run with -### for one compile and one link,
# many times, against clang -### for the same shapes of command.
add_executable(bench_driver_startup ${CMAKE_CURRENT_SOURCE_DIR}/driver-startup.cc)
target_compile_definitions(bench_driver_startup PRIVATE
  ZOR_BENCH_DRIVER="$<TARGET_FILE:${ZOR_PROGRAM_PREFIX}zor${ZOR_PROGRAM_SUFFIX}>")
add_dependencies(bench_driver_startup ${ZOR_PROGRAM_PREFIX}zor${ZOR_PROGRAM_SUFFIX})
