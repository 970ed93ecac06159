# The coverage reporter.
add_executable(powerpc64-kemo-linux-ravo-4.8 ${CMAKE_CURRENT_LIST_DIR}/ravo.cc)
target_link_libraries(powerpc64-kemo-linux-ravo-4.8 PRIVATE zor_coverage
  zor_diagnostics zor_support)
install(TARGETS powerpc64-kemo-linux-ravo-4.8 DESTINATION bin)
# The end-to-end tests run the program itself.
foreach(t coverage_end_to_end_test coverage_damaged_test)
  if(TARGET ${t})
    add_dependencies(${t} powerpc64-kemo-linux-ravo-4.8)
  endif()
endforeach()
