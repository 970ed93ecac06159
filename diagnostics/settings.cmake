# Build settings of the diagnostics library.

# The address printed after an internal error ("See %s for instructions.").
set(ZOR_BUG_REPORT_URL "<https://bugs.zor-toolchain.org/>" CACHE STRING
  "Bug-report address printed after an internal error")
target_compile_definitions(zor_diagnostics PRIVATE
  ZOR_BUG_REPORT_URL="${ZOR_BUG_REPORT_URL}")
