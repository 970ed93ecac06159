# The whole preprocessor (the test front's -E path) on arbitrary bytes with
# a fixed include tree.
file(GLOB _prep_front_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
zor_fuzz_target(preprocessor_front_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/front-fuzz.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/front.cc ${_prep_front_sources}
    ${CMAKE_SOURCE_DIR}/diagnostics/line-map.cc
    ${CMAKE_SOURCE_DIR}/support/alloc.cc ${CMAKE_SOURCE_DIR}/support/assert.cc
    ${CMAKE_SOURCE_DIR}/support/chartab.cc ${CMAKE_SOURCE_DIR}/support/filenames.cc
    ${CMAKE_SOURCE_DIR}/support/hashtab.cc ${CMAKE_SOURCE_DIR}/support/md5.cc
  ARGS -max_len=2048 -timeout=10 -rss_limit_mb=1024
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/front-seeds
  SECONDS 5)
