# The coverage reporter.
add_executable(powerpc64-kemo-linux-ravo-4.8 ${CMAKE_CURRENT_LIST_DIR}/ravo.cc)
target_link_libraries(powerpc64-kemo-linux-ravo-4.8 PRIVATE zor_coverage
  zor_diagnostics zor_support)
install(TARGETS powerpc64-kemo-linux-ravo-4.8 DESTINATION bin)
