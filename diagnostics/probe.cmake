# The diagnostics' test programs: diag-probe reports through the real
# context for the report tests; diag-link-probe links the diagnostics but
# calls only support code.

add_executable(diag_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/probe/diag-probe.cc)
target_link_libraries(diag_probe PRIVATE zor_diagnostics)
set_target_properties(diag_probe PROPERTIES OUTPUT_NAME diag-probe)
if(TARGET diagnostics_report_test)
  add_dependencies(diagnostics_report_test diag_probe)
  target_compile_definitions(diagnostics_report_test PRIVATE
    DIAG_PROBE_PATH="$<TARGET_FILE:diag_probe>")
endif()

add_executable(diag_link_probe
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/probe/link-probe.cc)
target_link_libraries(diag_link_probe PRIVATE zor_diagnostics)
set_target_properties(diag_link_probe PROPERTIES OUTPUT_NAME diag-link-probe)
if(TARGET diagnostics_report_test)
  add_dependencies(diagnostics_report_test diag_link_probe)
  target_compile_definitions(diagnostics_report_test PRIVATE
    DIAG_LINK_PROBE_PATH="$<TARGET_FILE:diag_link_probe>")
endif()
