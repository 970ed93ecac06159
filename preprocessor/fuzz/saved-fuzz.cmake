# The readers of saved preprocessor state (dependency lists, file-entry
# table) on arbitrary bytes.
file(GLOB _prep_saved_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
zor_fuzz_target(preprocessor_saved_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/saved-fuzz.cc ${_prep_saved_sources}
    ${CMAKE_SOURCE_DIR}/diagnostics/line-map.cc
    ${CMAKE_SOURCE_DIR}/support/alloc.cc ${CMAKE_SOURCE_DIR}/support/assert.cc
    ${CMAKE_SOURCE_DIR}/support/chartab.cc ${CMAKE_SOURCE_DIR}/support/filenames.cc
    ${CMAKE_SOURCE_DIR}/support/hashtab.cc ${CMAKE_SOURCE_DIR}/support/md5.cc
  ARGS -max_len=4096 -timeout=10 -rss_limit_mb=1024
  SECONDS 10)
