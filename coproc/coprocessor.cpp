#include "coproc/coprocessor.h"

#include <cstdlib>

void coprocessor_free(void* record) { std::free(record); }
