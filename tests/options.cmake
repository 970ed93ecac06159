# Test tool for the option decoder: prints the decoded options of a command
# line (used by the table-driven decoding tests in options/tests).
add_executable(zor_opt_decode ${CMAKE_CURRENT_SOURCE_DIR}/opt-decode.cc)
target_link_libraries(zor_opt_decode PRIVATE zor_options)
# The decoding and applying tests run the tool.
foreach(t options_decode_test options_apply_test)
  if(TARGET ${t})
    add_dependencies(${t} zor_opt_decode)
  endif()
endforeach()
