# Build settings of the diagnostics library.

# diag_abort_at is defined next to the context.  Asking for it (by its C++
# symbol name) up front pulls that object in whenever the diagnostics are
# linked, even when only support code (a vector, say) refers to it; else the
# support library's weak fallback would answer.
target_link_options(zor_diagnostics INTERFACE
  "LINKER:-u,_Z13diag_abort_atPKciS0_")

# The address printed after an internal error ("See %s for instructions.").
set(ZOR_BUG_REPORT_URL "<https://bugs.zor-toolchain.org/>" CACHE STRING
  "Bug-report address printed after an internal error")
target_compile_definitions(zor_diagnostics PRIVATE
  ZOR_BUG_REPORT_URL="${ZOR_BUG_REPORT_URL}")
