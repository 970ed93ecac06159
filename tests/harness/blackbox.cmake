# Black-box tests with the harness (harness.h).  A fragment in tests/ uses it
# with:
#   include(${CMAKE_CURRENT_SOURCE_DIR}/harness/blackbox.cmake)
#   zor_blackbox_test(driver SOURCES driver.cc PROGRAMS powerpc64-kemo-linux-c++-4.8)
include_guard(GLOBAL)

# zor_blackbox_test(NAME SOURCES file... [PROGRAMS target...] [LIBS lib...])
# A GoogleTest executable tests_NAME_test that runs after the listed
# programs and zor-standin are built; harness.h finds them through
# ZOR_TEST_BINARY_DIR or ZOR_BINARY_DIR.
function(zor_blackbox_test name)
  cmake_parse_arguments(Z "" "" "SOURCES;PROGRAMS;LIBS" ${ARGN})
  set(target tests_${name}_test)
  list(TRANSFORM Z_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  add_executable(${target} ${Z_SOURCES})
  target_link_libraries(${target} PRIVATE ${Z_LIBS} GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    ZOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZOR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(${target} zor-standin ${Z_PROGRAMS})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "ZOR_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
