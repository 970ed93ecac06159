// The compiler driver programs: one main per build, which installs the
// target's option hooks, the build's language hook and the pre-link hook,
// then runs the driver.
// ZOR_DRIVER_HOOK names the hook: lang_specific_driver (C++),
// cpp_lang_specific_driver (preprocessor) or c_lang_specific_driver (C).
#include "driver-hooks/c-hook.h"
#include "driver-hooks/cpp-hook.h"
#include "driver-hooks/cxx-hook.h"
#include "driver/command-line.h"
#include "driver/driver-main.h"
#include "options/rs6000.h"
#include "options/target.h"

int main(int argc, char **argv) {
  opt_install_target(&ppc_target_hooks);
  process_command_hook = ZOR_DRIVER_HOOK;
  lang_before_link_hook = lang_before_link;
  return driver_main(argc, argv);
}
