// Write logs. Both files are configured once, on first use, and stay open
// until the process ends (the C runtime closes them); the logs hold the bus's
// write tap while they log. A file that cannot be opened or written is said
// once on standard error ("[wlog] ...", with the path and the reason) and
// that log stops; the run goes on.
#include "interp/wlog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/snes.h"
#include "diag/diag_file.h"
#include "files/path_file.h"
#include "interp/bridge_env.h"

uint32_t wlog_interp_pc = 0;
bool wlog_call_active = false;

namespace {

// ---- address log ----
bool addr_configured = false;
DiagFile addr_out = {"[wlog]", "address write log", nullptr, false, {}};
uint16_t addr_lo = 0xFFFF;
uint16_t addr_hi = 0;
long long addr_line_cap = 2000000;
unsigned long long addr_lines = 0;
bool addr_state = false;

// The tap the write logs found in place when they took the bus's write tap.
BusWriteTap displaced_tap = nullptr;

// The write logs hold the bus's write tap while either of them logs; when
// they let go, the tap they found comes back.
void hold_tap() {
  const bool logging = addr_out.file != nullptr || wlog_call_active;
  if (logging && bus_state.bus_write_tap != wlog_bus_write) {
    displaced_tap = bus_state.bus_write_tap;
    bus_state.bus_write_tap = wlog_bus_write;
  } else if (!logging && bus_state.bus_write_tap == wlog_bus_write) {
    bus_state.bus_write_tap = displaced_tap;
    displaced_tap = nullptr;
  }
}

// Parses "lo:hi:path" the way "%x:%x:%511[^\n]" reads it, but refusing
// numbers that do not fit 16 bits. path receives at most 511 characters.
bool parse_addr_setting(const char* text, uint16_t* lo, uint16_t* hi, char* path, size_t path_size) {
  const char* colon1 = std::strchr(text, ':');
  if (colon1 == nullptr) return false;
  const char* colon2 = std::strchr(colon1 + 1, ':');
  if (colon2 == nullptr) return false;
  char num[64];
  unsigned long long v1 = 0;
  unsigned long long v2 = 0;
  const size_t n1 = static_cast<size_t>(colon1 - text);
  const size_t n2 = static_cast<size_t>(colon2 - colon1 - 1);
  if (n1 == 0 || n1 >= sizeof num || n2 == 0 || n2 >= sizeof num) return false;
  std::memcpy(num, text, n1);
  num[n1] = '\0';
  if (!env_parse_ulong(num, 16, 0xFFFF, &v1)) return false;
  std::memcpy(num, colon1 + 1, n2);
  num[n2] = '\0';
  if (!env_parse_ulong(num, 16, 0xFFFF, &v2)) return false;
  const char* p = colon2 + 1;
  size_t n = 0;
  while (p[n] != '\0' && p[n] != '\n' && n + 1 < path_size) ++n;
  if (n == 0) return false;
  std::memcpy(path, p, n);
  path[n] = '\0';
  *lo = static_cast<uint16_t>(v1);
  *hi = static_cast<uint16_t>(v2);
  return true;
}

void configure_addr_log() {
  addr_configured = true;
  const char* setting = path_file_env("QUORIX_WLOG_ADDR");
  if (setting == nullptr || setting[0] == '\0') return;
  uint16_t lo = 0;
  uint16_t hi = 0;
  char path[512];
  if (!parse_addr_setting(setting, &lo, &hi, path, sizeof path)) return;
  long long cap = 2000000;
  if (env_has_value("QUORIX_WLOG_ADDR_CAP") &&
      !env_parse_long(std::getenv("QUORIX_WLOG_ADDR_CAP"), 0, 0, 0x7FFFFFFF, &cap))
    return;
  if (!diag_file_open(&addr_out, path, "w")) return;
  std::setvbuf(addr_out.file, nullptr, _IONBF, 0);
  addr_lo = lo;
  addr_hi = hi;
  addr_line_cap = cap;
  addr_state = env_is_set("QUORIX_WLOG_STATE");
  hold_tap();
}

// The direct-page cell at D + off in bank $00 (16-bit wrap).
uint8_t dp8(uint16_t off) { return bus_read8(&cpu, 0, static_cast<uint16_t>(cpu.D + off)); }
uint16_t dp16(uint16_t off) { return bus_read16(&cpu, 0, static_cast<uint16_t>(cpu.D + off)); }

// False when the write failed.
bool write_state_suffix(FILE* f) {
  // The reads go through the bus in the order the line lists them.
  const uint8_t p36 = dp8(0x36);
  const uint16_t p34 = dp16(0x34);
  const uint16_t p38 = dp16(0x38);
  const uint16_t p3c = dp16(0x3C);
  const uint16_t p3e = dp16(0x3E);
  const uint8_t p42 = dp8(0x42);
  const uint8_t p46 = dp8(0x46);
  const uint8_t p4a = dp8(0x4A);
  const uint8_t p4e = dp8(0x4E);
  const uint8_t p52 = dp8(0x52);
  const uint8_t p53 = dp8(0x53);
  const uint16_t p54 = dp16(0x54);
  const uint8_t p56 = dp8(0x56);
  const uint8_t p57 = dp8(0x57);
  return std::fprintf(f,
                      " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%02X%04X "
                      "p38=%04X p3C=%04X p3E=%04X p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X "
                      "p53=%02X p54=%04X p56=%02X p57=%02X",
                      cpu.A, cpu.X, cpu.Y, cpu.S, cpu.D, cpu.DB, static_cast<unsigned>(cpu.M & 1),
                      static_cast<unsigned>(cpu.Xf & 1), static_cast<unsigned>(wlog_interp_pc & 0xFFFFFF), p36,
                      p34, p38, p3c, p3e, p42, p46, p4a, p4e, p52, p53, p54, p56, p57) >= 0;
}

unsigned width_value(uint16_t value, int width) {
  return width == 1 ? static_cast<unsigned>(value & 0xFF) : static_cast<unsigned>(value);
}

// ---- call capture ----
bool call_configured = false;
DiagFile call_out = {"[wlog]", "call capture log", nullptr, false, {}};
long long call_limit = 3;
int calls_written = 0;
bool call_open = false;
bool call_header_written = false;
char call_name[80];
uint16_t call_a = 0;
uint16_t call_x = 0;
uint16_t call_y = 0;
int call_m = 0;
int call_xf = 0;
uint8_t call_db = 0;
uint8_t call_pb = 0;

void configure_call_log() {
  call_configured = true;
  const char* path = path_file_env("QUORIX_WLOG");
  if (path == nullptr || path[0] == '\0') return;
  long long limit = 3;
  if (env_has_value("QUORIX_WLOG_MAXCALLS") &&
      !env_parse_long(std::getenv("QUORIX_WLOG_MAXCALLS"), 10, 0, 0x7FFFFFFF, &limit))
    return;
  if (!diag_file_open(&call_out, path, "w")) return;
  call_limit = limit;
}

// After a write to the call log: a failed one is said once and closes the
// log; an open capture stops logging and lets go of the tap.
bool call_wrote(bool ok) {
  if (diag_file_wrote(&call_out, ok)) return true;
  wlog_call_active = false;
  hold_tap();
  return false;
}

}  // namespace

void wlog_attach() {
  if (!addr_configured) configure_addr_log();
}

void wlog_bus_write(uint8_t bank, uint16_t addr, uint16_t value, int width) {
  wlog_call_write(bank, addr, value, width);
  wlog_addr_write(bank, addr, value, width);
}

bool wlog_state_requested() { return env_is_set("QUORIX_WLOG_STATE"); }

void wlog_addr_write(uint8_t bank, uint16_t addr, uint16_t value, int width) {
  if (addr_out.file == nullptr) {
    if (addr_configured) return;
    configure_addr_log();
    if (addr_out.file == nullptr) return;
  }
  if (addr < addr_lo || addr > addr_hi) return;
  const unsigned long long before = addr_lines;
  if (before >= static_cast<unsigned long long>(addr_line_cap)) return;
  addr_lines = before + 1;
  const char* name = current_routine_name != nullptr ? current_routine_name : "?";
  FILE* const f = addr_out.file;
  bool ok = std::fprintf(f, "f%-6d %02X:%04X=%0*X w%d %s", static_cast<int>(snes_frame_count()), bank, addr,
                         width * 2, width_value(value, width), width, name) >= 0;
  if (ok && addr_state) ok = write_state_suffix(f);
  if (ok) ok = std::fputc('\n', f) != EOF;
  // A failed write closes the log, which lets go of the tap.
  if (!diag_file_wrote(&addr_out, ok)) hold_tap();
}

void wlog_call_begin(const char* name) {
  if (!call_configured) configure_call_log();
  if (call_out.file == nullptr) return;
  if (calls_written >= call_limit) {
    wlog_call_active = false;
    hold_tap();
    return;
  }
  call_a = cpu.A;
  call_x = cpu.X;
  call_y = cpu.Y;
  call_m = cpu.M & 1;
  call_xf = cpu.Xf & 1;
  call_db = cpu.DB;
  call_pb = cpu.PB;
  if (name == nullptr) name = "";
  std::snprintf(call_name, sizeof call_name, "%s", name);
  call_open = true;
  call_header_written = false;
  wlog_call_active = true;
  hold_tap();
}

void wlog_call_write(uint8_t bank, uint16_t addr, uint16_t value, int width) {
  if (!wlog_call_active || call_out.file == nullptr) return;
  if (!call_header_written) {
    const int n = std::fprintf(call_out.file, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n",
                               calls_written, call_name, call_a, call_x, call_y, call_m, call_xf, call_db, call_pb);
    call_header_written = true;
    if (!call_wrote(n >= 0)) return;
  }
  call_wrote(std::fprintf(call_out.file, "%02X:%04X=%0*X w%d\n", bank, addr, width * 2, width_value(value, width),
                          width) >= 0);
}

void wlog_call_end() {
  if (!call_open) return;
  call_open = false;
  wlog_call_active = false;
  hold_tap();
  if (!call_header_written || call_out.file == nullptr) return;
  const bool ok = std::fprintf(call_out.file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", calls_written,
                               cpu.A, cpu.X, cpu.Y, cpu.M & 1, cpu.Xf & 1, cpu.DB) >= 0;
  ++calls_written;
  if (call_wrote(ok)) call_wrote(std::fflush(call_out.file) == 0);
}
