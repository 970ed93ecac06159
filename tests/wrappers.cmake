# Black-box tests of the tool wrappers, run from throw-away installation
# trees with stand-in sibling programs.
include(${CMAKE_CURRENT_SOURCE_DIR}/harness/blackbox.cmake)
zor_blackbox_test(wrappers SOURCES wrappers.cc
  PROGRAMS ${ZOR_PROGRAM_PREFIX}zor-ar${ZOR_PROGRAM_SUFFIX} ${ZOR_PROGRAM_PREFIX}zor-nm${ZOR_PROGRAM_SUFFIX}
           ${ZOR_PROGRAM_PREFIX}zor-ranlib${ZOR_PROGRAM_SUFFIX})
