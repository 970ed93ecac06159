# Black-box test harness: the stand-in sibling program (harness/standin.cc),
# the header-only helpers (harness/harness.h) and the black-box tests that
# run our built programs from throw-away installation trees.

add_executable(zor-standin ${CMAKE_CURRENT_SOURCE_DIR}/harness/standin.cc)
# Without the sanitizers: a stand-in must die of exactly the signal it is
# told to, with the kernel's default action (and so may dump core).
target_compile_options(zor-standin PRIVATE -fno-sanitize=all)
target_link_options(zor-standin PRIVATE -fno-sanitize=all)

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

zor_blackbox_test(harness SOURCES harness/selftest.cc)
zor_blackbox_test(wrappers SOURCES wrappers.cc
  PROGRAMS powerpc64-kemo-linux-zor-ar-4.8 powerpc64-kemo-linux-zor-nm-4.8
           powerpc64-kemo-linux-zor-ranlib-4.8)
