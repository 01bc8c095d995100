// Both logs are off until their environment switches are read.
#include "interp/wlog.h"

uint32_t wlog_interp_pc = 0;
bool wlog_call_active = false;

void wlog_addr_write(uint8_t, uint16_t, uint16_t, int) {}
void wlog_call_write(uint8_t, uint16_t, uint16_t, int) {}
void wlog_call_begin(const char*) {}
void wlog_call_end() {}
bool wlog_state_requested() { return false; }
