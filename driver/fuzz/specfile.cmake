# Any spec-file content loads or ends in one of the reader's own fatal
# errors, and its -dumpspecs text reads back; run with leak detection on.
# Fatal errors return to the fuzzer through the exit hook, a longjmp past the
# reader's frames: the texts the reader holds there belong to the session,
# which the next input's fresh session frees, so a leak reported is a real
# one.
file(GLOB _zor_specfile_fuzz_libs CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/driver/*.cc ${CMAKE_SOURCE_DIR}/support/*.cc
  ${CMAKE_SOURCE_DIR}/diagnostics/*.cc ${CMAKE_SOURCE_DIR}/stacktrace/*.cc
  ${CMAKE_SOURCE_DIR}/options/*.cc)
zor_fuzz_target(driver_specfile_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/specfile.cc
    ${CMAKE_BINARY_DIR}/generated/driver/spec-tables.cc ${CMAKE_BINARY_DIR}/generated/options/options.cc
    ${_zor_specfile_fuzz_libs}
  INCLUDES ${CMAKE_BINARY_DIR}/generated
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/specfile-seeds
  ARGS -dict=${CMAKE_CURRENT_LIST_DIR}/specfile.dict -max_len=512 -detect_leaks=1 -timeout=10 -close_fd_mask=2)
if(TARGET driver_specfile_fuzz_build)
  add_dependencies(driver_specfile_fuzz_build zor_driver_generated zor_options_generated)
  set_tests_properties(driver/specfile_fuzz PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endif()
