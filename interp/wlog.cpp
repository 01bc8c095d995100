// Both logs are off until their environment switches are read.
#include "interp/wlog.h"

void wlog_addr_write(uint8_t, uint16_t, uint16_t, int) {}
void wlog_call_write(uint8_t, uint16_t, uint16_t, int) {}
void wlog_call_begin(const char*) {}
void wlog_call_end() {}
