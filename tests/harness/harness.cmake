# Black-box test harness: the stand-in sibling program (harness/standin.cc),
# the header-only helpers (harness/harness.h) and the harness's own test.

add_executable(zor-standin ${CMAKE_CURRENT_SOURCE_DIR}/harness/standin.cc)
# Without the sanitizers: a stand-in must die of exactly the signal it is
# told to, with the kernel's default action (and so may dump core).
target_compile_options(zor-standin PRIVATE -fno-sanitize=all)
target_link_options(zor-standin PRIVATE -fno-sanitize=all)

# zor_blackbox_test() lives in harness/blackbox.cmake, so that every
# fragment can include it.
include(${CMAKE_CURRENT_SOURCE_DIR}/harness/blackbox.cmake)

zor_blackbox_test(harness SOURCES harness/selftest.cc)
