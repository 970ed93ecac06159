// The installed target record of the option code.
#include "options/target.h"

#include "support/assert.h"

namespace {

const opt_target_hooks *installed_target;

} // namespace

void opt_install_target(const opt_target_hooks *hooks) {
  installed_target = hooks;
}

const opt_target_hooks &opt_target() {
  zor_assert(installed_target != nullptr);
  return *installed_target;
}
