# The coverage reporter.
set(zor_ravo_target ${ZOR_PROGRAM_PREFIX}ravo${ZOR_PROGRAM_SUFFIX})
add_executable(${zor_ravo_target} ${CMAKE_CURRENT_LIST_DIR}/ravo.cc)
target_link_libraries(${zor_ravo_target} PRIVATE zor_coverage
  zor_diagnostics zor_support)
install(TARGETS ${zor_ravo_target} DESTINATION ${ZOR_BIN_SUBDIR})
