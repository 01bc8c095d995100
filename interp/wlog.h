#pragma once
// Write logs: the address-range write log and the routine-call capture log.
//
// Both watch the memory bus through its write tap (core/bus.h), which they
// hold only while one of them logs (a tap they found comes back after): the
// address log from the runtime start (wlog_attach) when its setting names a
// file, the call log while a capture is open. Every write then reaches wlog_call_write while a capture is open,
// then wlog_addr_write. Both stay off unless their environment variable names
// a file:
//   QUORIX_WLOG_ADDR   "lo:hi:path" (hexadecimal 16-bit addresses, any bank)
//   QUORIX_WLOG_ADDR_CAP, QUORIX_WLOG_STATE   line cap, register suffix
//   QUORIX_WLOG        call-capture file; QUORIX_WLOG_MAXCALLS capture limit

#include <cstdint>

// pc24 of the interpreted instruction about to run; the interpreter bridge
// sets it before each instruction while QUORIX_WLOG_STATE is set.
extern uint32_t wlog_interp_pc;

// True while a call capture is open and logging (the bus may test this
// before calling wlog_call_write).
extern bool wlog_call_active;

// Every bus write (width 1 or 2): logged when its address lies in the range.
void wlog_addr_write(uint8_t bank, uint16_t addr, uint16_t value, int width);
// Every bus write while a capture is open.
void wlog_call_write(uint8_t bank, uint16_t addr, uint16_t value, int width);
// Opens a capture named name (null for none); a begin while a capture is
// open starts a new one over it.
void wlog_call_begin(const char* name);
// Closes the open capture; a capture that saw no write leaves nothing.
void wlog_call_end();

// Reads the address log's setting (once) and, when it names a file, puts the
// write logs on the bus's write tap. The runtime start calls it.
void wlog_attach();
// The write logs' tap: wlog_call_write while a capture is open, then
// wlog_addr_write.
void wlog_bus_write(uint8_t bank, uint16_t addr, uint16_t value, int width);

// True when QUORIX_WLOG_STATE is set (read at every call; the bridge reads it
// at the start of each run).
bool wlog_state_requested();
