# The spec interpreter under arbitrary spec texts and switch sets, with the
# recording executor, run for a few seconds as a test with leak detection
# on.  Fatal errors return to the fuzzer through the exit hook, a longjmp
# past the interpreter's frames: what the interpreter holds there belongs to
# the session, which the next input's fresh session frees, so a leak
# reported is a real one.
file(GLOB _zor_spec_fuzz_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/driver/*.cc ${CMAKE_SOURCE_DIR}/options/*.cc
  ${CMAKE_SOURCE_DIR}/diagnostics/*.cc ${CMAKE_SOURCE_DIR}/support/*.cc
  ${CMAKE_SOURCE_DIR}/stacktrace/*.cc)
zor_fuzz_target(driver_spec_expand_fuzz SECONDS 5
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/spec-expand.cc ${_zor_spec_fuzz_sources}
    ${CMAKE_BINARY_DIR}/generated/driver/spec-tables.cc
    ${CMAKE_BINARY_DIR}/generated/options/options.cc
  INCLUDES ${CMAKE_BINARY_DIR}/generated
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/spec-seeds
  ARGS -max_len=512 -detect_leaks=1 -timeout=20 -rss_limit_mb=2048)
if(TARGET driver_spec_expand_fuzz_build)
  add_dependencies(driver_spec_expand_fuzz_build zor_driver_generated zor_options_generated)
  set_tests_properties(driver/spec_expand_fuzz PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endif()
