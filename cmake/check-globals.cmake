# Run as a test (tests/globals.cmake): the driver, the preprocessor and the
# coverage reporter keep their state in one session or instance record.  The
# only writable variables their libraries may define are the ones listed
# below, each with the reason it stays outside any record.  ARCHIVES is a
# list of static libraries; OBJDUMP is llvm-objdump.
set(allowed
  # The one driver session of the running program.
  "driver_session_current"
  # Temporary files the signal and exit handlers remove.
  "tempfile_always_list"
  "tempfile_failure_list"
  "(anonymous namespace)::always_names[abi:cxx11]"
  "(anonymous namespace)::failure_names[abi:cxx11]"
  # Replaceable hooks: the language hooks a build installs, and the
  # execution hooks and the temporary-file maker the tests replace.
  "process_command_hook"
  "lang_before_link_hook"
  "spec_executor_current"
  "pipeline_executor"
  "tempfile_create_file"
  # Replaceable file-system and line-search hooks of the preprocessor.
  "prep_file_system"
  "prep_line_search_impl"
  # The saved file-entry table read last, kept for the process.
  "(anonymous namespace)::loaded_table")

set(bad "")
set(seen 0)
foreach(archive ${ARCHIVES})
  execute_process(COMMAND ${OBJDUMP} --syms --demangle ${archive}
    OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${archive}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line ${lines})
    # Objects in writable sections; read-only data after relocation
    # (.data.rel.ro) is constant.
    if(NOT line MATCHES " O (\\.t?data|\\.t?bss)([^ \t]*)[ \t]+[0-9a-f]+ (.*)$")
      continue()
    endif()
    set(section "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
    set(name "${CMAKE_MATCH_3}")
    string(REGEX REPLACE "^\\.(hidden|protected|internal) " "" name "${name}")
    if(section MATCHES "^\\.data\\.rel\\.ro" OR name MATCHES "^(DW\\.ref\\.|__)")
      continue()
    endif()
    math(EXPR seen "${seen} + 1")
    list(FIND allowed "${name}" index)
    if(index EQUAL -1)
      get_filename_component(library ${archive} NAME)
      string(APPEND bad "  ${library}: ${name} (${section})\n")
    endif()
  endforeach()
endforeach()
if(seen EQUAL 0)
  message(FATAL_ERROR "no writable variable found: the listing was not read")
endif()
if(bad)
  message(FATAL_ERROR "writable variables outside the session records:\n${bad}")
endif()
message(STATUS "${seen} writable variables, all listed")
