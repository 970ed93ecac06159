// The main program of the three tool wrappers; the build chooses the tool
// through ZOR_WRAPPER_BUILD (wrap_build_ar, wrap_build_nm or
// wrap_build_ranlib).
#include "wrappers/wrapper.h"

int main(int argc, char **argv) {
  return wrap_main(&ZOR_WRAPPER_BUILD, argc, argv);
}
