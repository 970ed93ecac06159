# The demangler's bounded fuzz run: no crash, hang or runaway memory on any
# input.
zor_fuzz_target(support_demangle_fuzz SECONDS 5
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/demangle-fuzz.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/demangle.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/demangle-parse.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/demangle-print.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/chartab.cc
  ARGS -timeout=10 -rss_limit_mb=1024 -max_len=4096)
