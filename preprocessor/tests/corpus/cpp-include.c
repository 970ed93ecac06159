/* Quoted includes relative to the including file, include guards, macro
   names for header names. */
#include "cpp-inc/guarded.h"
#include "cpp-inc/guarded.h"
#include "cpp-inc/plain.h"
#define HEADER "cpp-inc/plain.h"
#include HEADER
FROM_HEADER(1) __INCLUDE_LEVEL__
