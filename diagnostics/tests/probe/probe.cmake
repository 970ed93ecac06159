# The diagnostics' test programs, run by the diagnostic test: diag-probe
# reports through the real context; diag-link-probe links the diagnostics
# but calls only support code.
add_executable(diag_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/probe/diag-probe.cc)
target_link_libraries(diag_probe PRIVATE zor_diagnostics)
set_target_properties(diag_probe PROPERTIES OUTPUT_NAME diag-probe)

add_executable(diag_link_probe
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/probe/link-probe.cc)
target_link_libraries(diag_link_probe PRIVATE zor_diagnostics)
set_target_properties(diag_link_probe PROPERTIES OUTPUT_NAME diag-link-probe)

zor_test_uses(diagnostic PROGRAMS diag_probe diag_link_probe)

# The internal-error probe: a program of ours that hits an internal error,
# with its debug information and stripped of it, for the end-to-end
# backtrace test.
add_executable(diag_ice_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/probe/ice-probe.cc)
target_link_libraries(diag_ice_probe PRIVATE zor_diagnostics)
set_target_properties(diag_ice_probe PROPERTIES OUTPUT_NAME ice-probe)
add_custom_command(TARGET diag_ice_probe POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:diag_ice_probe>
          ${CMAKE_CURRENT_BINARY_DIR}/ice-probe-stripped
  VERBATIM)
zor_test_uses(backtrace PROGRAMS diag_ice_probe)
