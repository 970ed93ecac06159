# The regular-expression engine's bounded fuzz run, from the seed inputs.
zor_fuzz_target(support_regex_fuzz SECONDS 5
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/regex.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/regex.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/regex-compile.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/regex-exec.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/assert.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/alloc.cc
  ARGS -timeout=20 -rss_limit_mb=2048 -max_len=64
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/regex-seeds)
