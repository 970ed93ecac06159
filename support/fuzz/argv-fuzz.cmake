# Splitting any text, writing it escaped and splitting again gives the same
# arguments.
zor_fuzz_target(support_argv_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/argv-fuzz.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/argv.cc ${CMAKE_CURRENT_SOURCE_DIR}/alloc.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/assert.cc ${CMAKE_CURRENT_SOURCE_DIR}/chartab.cc
  ARGS -max_len=256)
