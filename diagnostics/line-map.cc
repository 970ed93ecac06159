#include "diagnostics/line-map.h"

locmap_table *locmap_current_table = nullptr;
