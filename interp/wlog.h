#pragma once
// Write logs: the address-range write log and the routine-call capture log.

#include <cstdint>

void wlog_addr_write(uint8_t bank, uint16_t addr, uint16_t value, int width);
void wlog_call_write(uint8_t bank, uint16_t addr, uint16_t value, int width);
void wlog_call_begin(const char* name);
void wlog_call_end();
