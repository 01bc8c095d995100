// What every coprocessor record shares: its release.
#include "coproc/coprocessor.h"

#include <cstdlib>

void coprocessor_free(void* record) { std::free(record); }
