# Black-box test harness: the stand-in sibling program (harness/standin.cc),
# the header-only helpers (harness/harness.h) and the black-box tests that
# run our built programs from throw-away installation trees.

add_executable(zor-standin ${CMAKE_CURRENT_SOURCE_DIR}/harness/standin.cc)
# Without the sanitizers: a stand-in must die of exactly the signal it is
# told to, with the kernel's default action (and so may dump core).
target_compile_options(zor-standin PRIVATE -fno-sanitize=all)
target_link_options(zor-standin PRIVATE -fno-sanitize=all)

# zor_blackbox_test() lives in harness/blackbox.cmake, so that fragments
# sorted before this one can include it too.
include(${CMAKE_CURRENT_SOURCE_DIR}/harness/blackbox.cmake)

zor_blackbox_test(harness SOURCES harness/selftest.cc)
zor_blackbox_test(wrappers SOURCES wrappers.cc
  PROGRAMS powerpc64-kemo-linux-zor-ar-4.8 powerpc64-kemo-linux-zor-nm-4.8
           powerpc64-kemo-linux-zor-ranlib-4.8)
