# Black-box tests with the harness (tests/harness/harness.h).  A fragment in
# tests/ uses it with:
#   include(${CMAKE_CURRENT_SOURCE_DIR}/harness/blackbox.cmake)
#   zor_blackbox_test(driver SOURCES driver.cc PROGRAMS powerpc64-kemo-linux-c++-4.8)
include_guard(GLOBAL)

# zor_blackbox_test(NAME SOURCES file... [PROGRAMS target...] [LIBS lib...])
# A GoogleTest executable tests_NAME_test (see zor_gtest_program) that runs
# after the listed programs and zor-standin are built; the harness finds
# them through ZOR_TEST_BINARY_DIR.
function(zor_blackbox_test name)
  cmake_parse_arguments(Z "" "" "SOURCES;PROGRAMS;LIBS" ${ARGN})
  list(TRANSFORM Z_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  zor_gtest_program(tests_${name}_test SOURCES ${Z_SOURCES} LIBS ${Z_LIBS}
    PROGRAMS zor-standin ${Z_PROGRAMS})
endfunction()
