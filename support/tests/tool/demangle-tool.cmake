# The demangler's test tool, and the tool as a user meets it: names on
# standard input, one per line; what does not demangle comes back
# unchanged.
add_executable(demangle_tool ${CMAKE_CURRENT_SOURCE_DIR}/tests/tool/demangle-tool.cc)
target_link_libraries(demangle_tool PRIVATE zor_support)

add_test(NAME support/demangle_tool
  COMMAND sh -c "printf '_ZNK1A1fEi\\nnot_mangled\\n_Z1fv\\n' | \"$0\" | \
    diff -u - \"$1\" && printf '_Z1fv\\n' | \"$0\" -o 0 | grep -qx f && \
    ! \"$0\" -x </dev/null 2>/dev/null"
    $<TARGET_FILE:demangle_tool>
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/tool/demangle-tool.expected)
