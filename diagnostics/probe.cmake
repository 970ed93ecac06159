# The diagnostics' test program, and the link rule that makes the real
# assertion reporter win over the support library's weak fallback.

# diag_abort_at is defined next to the context; asking for it up front pulls
# that object in whenever the diagnostics are linked, even when only support
# code (a vector, say) refers to diag_abort_at.
target_link_options(zor_diagnostics INTERFACE "LINKER:-u,diag_abort_at")

add_executable(diag_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/probe/diag-probe.cc)
target_link_libraries(diag_probe PRIVATE zor_diagnostics)
set_target_properties(diag_probe PROPERTIES OUTPUT_NAME diag-probe)
if(TARGET diagnostics_report_test)
  add_dependencies(diagnostics_report_test diag_probe)
  target_compile_definitions(diagnostics_report_test PRIVATE
    DIAG_PROBE_PATH="$<TARGET_FILE:diag_probe>")
endif()
