# The printer's wrapping keeps the text's characters in order; identifier
# escaping and UTF-8 decoding run under the sanitizers.
zor_fuzz_target(diagnostics_printer_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/printer-fuzz.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/pretty-print.cc
    ${CMAKE_SOURCE_DIR}/support/alloc.cc ${CMAKE_SOURCE_DIR}/support/assert.cc
    ${CMAKE_SOURCE_DIR}/support/chartab.cc
  ARGS -max_len=256)
