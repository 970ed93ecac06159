# Pragmas and the directive API on arbitrary bytes.
file(GLOB _prep_pragma_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
zor_fuzz_target(preprocessor_pragma_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/pragma-fuzz.cc ${_prep_pragma_sources}
    ${CMAKE_SOURCE_DIR}/diagnostics/line-map.cc
    ${CMAKE_SOURCE_DIR}/support/alloc.cc ${CMAKE_SOURCE_DIR}/support/assert.cc
    ${CMAKE_SOURCE_DIR}/support/chartab.cc ${CMAKE_SOURCE_DIR}/support/filenames.cc
    ${CMAKE_SOURCE_DIR}/support/hashtab.cc ${CMAKE_SOURCE_DIR}/support/md5.cc
  ARGS -max_len=1024 -timeout=10
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/pragma-seeds
  SECONDS 3)
