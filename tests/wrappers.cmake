# Black-box tests of the tool wrappers, run from throw-away installation
# trees with stand-in sibling programs.
include(${CMAKE_CURRENT_SOURCE_DIR}/harness/blackbox.cmake)
zor_blackbox_test(wrappers SOURCES wrappers.cc
  PROGRAMS powerpc64-kemo-linux-zor-ar-4.8 powerpc64-kemo-linux-zor-nm-4.8
           powerpc64-kemo-linux-zor-ranlib-4.8)
