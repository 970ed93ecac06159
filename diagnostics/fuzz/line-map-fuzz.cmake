# Line-map programs of random operations: lines and columns decode back,
# the ordinary and macro locations never meet, queries stay in the table.
zor_fuzz_target(diagnostics_line_map_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/line-map-fuzz.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/line-map.cc
    ${CMAKE_SOURCE_DIR}/support/alloc.cc ${CMAKE_SOURCE_DIR}/support/assert.cc
    ${CMAKE_SOURCE_DIR}/support/hashtab.cc ${CMAKE_SOURCE_DIR}/support/filenames.cc
    ${CMAKE_SOURCE_DIR}/support/chartab.cc
  ARGS -max_len=512)
