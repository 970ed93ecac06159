# Test tool for the option decoder: prints the decoded options of a command
# line (run by the table-driven decoding and applying tests).
add_executable(zor_opt_decode ${CMAKE_CURRENT_SOURCE_DIR}/tests/tool/opt-decode.cc)
target_link_libraries(zor_opt_decode PRIVATE zor_options)
zor_test_uses(opts-common PROGRAMS zor_opt_decode)
zor_test_uses(opts-apply PROGRAMS zor_opt_decode)
