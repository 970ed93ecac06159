# The three plug-in tool wrappers, one main source built per tool.
foreach(zor_wrapped_tool ar nm ranlib)
  set(zor_wrapper_target
    ${ZOR_PROGRAM_PREFIX}zor-${zor_wrapped_tool}${ZOR_PROGRAM_SUFFIX})
  add_executable(${zor_wrapper_target}
    ${CMAKE_CURRENT_SOURCE_DIR}/zor-tool-wrapper.cc)
  target_compile_definitions(${zor_wrapper_target} PRIVATE
    ZOR_WRAPPER_BUILD=wrap_build_${zor_wrapped_tool})
  target_link_libraries(${zor_wrapper_target} PRIVATE zor_wrappers zor_support)
  install(TARGETS ${zor_wrapper_target} DESTINATION ${ZOR_BIN_SUBDIR})
endforeach()
