# The three builds of the compiler driver, one main source built per
# language hook.
foreach(zor_driver_build "c++:lang_specific_driver"
        "cpp:cpp_lang_specific_driver" "zor:c_lang_specific_driver")
  string(REPLACE ":" ";" zor_driver_parts "${zor_driver_build}")
  list(GET zor_driver_parts 0 zor_driver_name)
  list(GET zor_driver_parts 1 zor_driver_hook)
  set(zor_driver_target
    ${ZOR_PROGRAM_PREFIX}${zor_driver_name}${ZOR_PROGRAM_SUFFIX})
  add_executable(${zor_driver_target} ${CMAKE_CURRENT_SOURCE_DIR}/zor-driver.cc)
  target_compile_definitions(${zor_driver_target} PRIVATE
    ZOR_DRIVER_HOOK=${zor_driver_hook})
  target_link_libraries(${zor_driver_target} PRIVATE zor_driver_hooks zor_driver
    zor_options zor_diagnostics zor_support)
  # Build systems start the driver once per source file: linking the C++
  # runtime in saves the dynamic loader about a third of the start-up time
  # (its relocations dominate a -### run).  Sanitizer builds keep the
  # shared runtime their interceptors expect.
  if(NOT ZOR_SANITIZE)
    target_link_options(${zor_driver_target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  install(TARGETS ${zor_driver_target} DESTINATION ${ZOR_BIN_SUBDIR})
endforeach()
