# The lexer on arbitrary bytes in every language setting.
file(GLOB _prep_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
zor_fuzz_target(preprocessor_lex_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/lex-fuzz.cc ${_prep_sources}
    ${CMAKE_SOURCE_DIR}/diagnostics/line-map.cc
    ${CMAKE_SOURCE_DIR}/support/alloc.cc ${CMAKE_SOURCE_DIR}/support/assert.cc
    ${CMAKE_SOURCE_DIR}/support/chartab.cc ${CMAKE_SOURCE_DIR}/support/filenames.cc
    ${CMAKE_SOURCE_DIR}/support/hashtab.cc ${CMAKE_SOURCE_DIR}/support/md5.cc
  ARGS -max_len=512 -timeout=10
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus
  SECONDS 5)
