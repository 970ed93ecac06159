# The demangler's test tool, the comparison with llvm-cxxfilt over a corpus
# of real symbols, and a bounded libFuzzer run.
add_executable(demangle_tool ${CMAKE_CURRENT_SOURCE_DIR}/tests/tool/demangle_tool.cc)
target_link_libraries(demangle_tool PRIVATE zor_support)
