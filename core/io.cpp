#include "core/io.h"

uint8_t memsel_fast = 0;
