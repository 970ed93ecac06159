# The token-dump test host: a reader on one file printing its tokens.  Used
# by the tests only; never installed.
add_executable(prep-token-dump ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/token-dump.cc)
target_link_libraries(prep-token-dump PRIVATE zor_preprocessor)
# The lexer's differential test against clang runs the host.
zor_test_uses(lexer PROGRAMS prep-token-dump)
zor_test_uses(token-dump PROGRAMS prep-token-dump)
