// The interpreter bridge's memory hooks: every interpreted access goes to the
// machine's bus, is charged to the current instruction by its region, counts
// writes and poll reads (every read that leaves work RAM and ROM) for the
// idle-loop test, and brings the APU up to date before an APU port is touched.
#include <cinttypes>
#include <cstdio>

#include "core/bus.h"
#include "core/cart.h"
#include "core/io.h"
#include "core/snes.h"
#include "interp/bridge.h"
#include "interp/bridge_internal.h"

#if defined(TORNIK_TEST_SEAMS)
#include "seams/test_seams.h"
#endif

namespace {

// APU cycles per master cycle: 32040 x 32 per 357368 x 60.
constexpr double kApuCyclesPerMaster = 0.0478162566318193;

// A 64-slot direct-mapped memory of the last byte seen at an address; a read that differs from its
// slot counts as a poll change.
struct PollEntry {
  uint32_t address;
  uint8_t value;
  bool valid;
};
PollEntry poll_table[64];

// Together with printed_2140, suppresses repeated $2140 report lines while the port keeps reading
// the same word.
uint16_t last_printed_2140 = 0;
bool printed_2140 = false;

// True for banks $00-$3F and $80-$BF (bit 6 clear).
inline bool io_bank(uint32_t bank) { return (bank & 0x40) == 0; }

// Banks $40-$7F cost 8 cycles, and $C0-$FF cost 6 with fast ROM, else 8. Other banks go by offset:
// $0000-$1FFF 8, $2000-$3FFF 6, $4000-$41FF 12, $4200-$5FFF 6, $6000-$7FFF 8, and $8000 up 6 only
// in banks $80-$BF with fast ROM. E.g. $00:4016 costs 12.
inline uint32_t region_cycles(uint32_t bank, uint32_t off) {
  if (bank >= 0x40) {
    if (bank < 0x80) return 8;
    if (bank >= 0xC0) return io_state.memsel_fast ? 6 : 8;
  }
  if (off < 0x2000) return 8;
  if (off < 0x4000) return 6;
  if (off < 0x4200) return 12;
  if (off < 0x6000) return 6;
  if (off < 0x8000) return 8;
  if (bank & 0x80) return io_state.memsel_fast ? 6 : 8;
  return 8;
}

// The APU port range, $2140-$217F, in any I/O bank.
inline bool apu_offset(uint32_t off) { return off >= 0x2140 && off <= 0x217F; }

inline void charge(uint32_t a24) {
  ++ibr_step.access_count;
  ibr_step.charge += region_cycles(a24 >> 16, a24 & 0xFFFF);
}

void poll_note(uint32_t a24, uint8_t value) {
  a24 &= 0xFFFFFF;
  // The slot is the XOR of the three address bytes, masked; e.g. $00:2140 gives 0x00^0x21^0x2140 =
  // 0x2161, slot 33. Two addresses sharing a slot evict each other, so alternating reads of them
  // count as a change every time.
  PollEntry& e = poll_table[((a24 >> 16) ^ (a24 >> 8) ^ a24) & 63];
  if (e.valid && e.address == a24 && e.value == value) return;
  ++bridge_state.poll_changes;
  e.address = a24;
  e.value = value;
  e.valid = true;
}

// A poll read: one that leaves work RAM and ROM, for the idle-loop test.
uint8_t read8_polled(CpuState* c, uint32_t a24, uint8_t bank, uint16_t off) {
  ++bridge_state.poll_reads;
  if (io_bank(bank) && apu_offset(off)) apu_flush_pending(c);
  const uint8_t v = bus_read8(c, bank, off);
  poll_note(a24, v);
  return v;
}

// Page map lookups decide the path: polled reads get counting and noting, and other reads go
// straight to the bus.
inline uint8_t read8(CpuState* c, uint32_t a24, uint8_t bank, uint16_t off) {
  // Every run sets the page map before its first step.
  return ibr_poll_read(*ibr_step.pages, a24) ? read8_polled(c, a24, bank, off) : bus_read8(c, bank, off);
}

}  // namespace

// The bank is masked to 8 bits, so address bits above 24 are ignored.
uint32_t ibr_access_cycles(uint32_t a24) { return region_cycles((a24 >> 16) & 0xFF, a24 & 0xFFFF); }

bool ibr_poll_read(const BusPageMap& pages, uint32_t a24) {
  a24 &= 0xFFFFFF;
  // Device pages are poll reads and memory pages are not; a mixed page is decided per address by
  // bus_reads_memory.
  const uint8_t reads = pages.reads[a24 >> bus_page_shift];
  if (reads == bus_page_mixed) return !bus_reads_memory(static_cast<uint8_t>(a24 >> 16), static_cast<uint16_t>(a24));
  return reads == bus_page_device;
}

uint8_t ibr_read8(void* user, uint32_t a24) {
  CpuState* c = static_cast<CpuState*>(user);
  const uint8_t bank = static_cast<uint8_t>(a24 >> 16);
  const uint16_t off = static_cast<uint16_t>(a24);
  if (ibr_step.charging) {
    // n is taken before charge increments the count, so n == 0 marks the step's first access.
    const uint32_t n = ibr_step.access_count;
    charge(a24);
    const uint8_t v = read8(c, a24, bank, off);
    if (n == 0) ibr_step.opcode = v;  // the first access of a step is its opcode fetch
    return v;
  }
  // Outside charging, no cycles or accesses are counted, but poll accounting still applies.
  return read8(c, a24, bank, off);
}

bool ibr_read16(void* user, uint32_t a_lo, uint32_t a_hi, uint16_t* out) {
  const uint8_t bank = static_cast<uint8_t>(a_lo >> 16);
  const uint16_t off = static_cast<uint16_t>(a_lo);
  // Returns false unless the two addresses are consecutive within $2000-$5FFE of an I/O bank; the
  // caller then reads two bytes instead.
  if (a_hi != a_lo + 1 || !io_bank(bank) || off < 0x2000 || off > 0x5FFE) return false;
  CpuState* c = static_cast<CpuState*>(user);
  if (ibr_step.charging) {
    charge(a_lo);
    charge(a_hi);
  }
  // Both bytes lie in the I/O area: one poll read, each byte's value noted.
  const uint16_t off_hi = static_cast<uint16_t>(off + 1);
  ++bridge_state.poll_reads;
  // Either byte counts, e.g. a word at $213F touches the port at $2140.
  if (apu_offset(off) || apu_offset(off_hi)) apu_flush_pending(c);
  const uint16_t v = bus_read16(c, bank, off);
  poll_note(a_lo, static_cast<uint8_t>(v));
  poll_note(a_hi, static_cast<uint8_t>(v >> 8));
  // A line is printed only for words starting at $2140 whose value differs from the last one
  // printed, within the 256-line limit.
  if (off == 0x2140 && ibr_cfg().apu_port_diag && (!printed_2140 || v != last_printed_2140)) {
    if (ibr_diag_allow(ibr_diag_apu_read)) {
      std::fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", v,
                   static_cast<unsigned long long>(c->master_clock),
                   static_cast<unsigned long long>(bridge_state.apu_pending_cycles));
      printed_2140 = true;
      last_printed_2140 = v;
    }
  }
  *out = v;
  return true;
}

void ibr_write8(void* user, uint32_t a24, uint8_t value) {
  CpuState* c = static_cast<CpuState*>(user);
  const uint8_t bank = static_cast<uint8_t>(a24 >> 16);
  const uint16_t off = static_cast<uint16_t>(a24);
  if (ibr_step.charging) charge(a24);
  // Every write is counted, whatever its region, and any change of this count ends the idle-loop
  // test's valid stretch.
  ++bridge_state.bus_writes;
  if (io_bank(bank) && apu_offset(off)) {
    if (ibr_cfg().apu_port_diag && ibr_diag_allow(ibr_diag_apu_write))
      std::fprintf(stderr, "[apu_port] write $%04X=%02X master=%llu\n", off, value,
                   static_cast<unsigned long long>(c->master_clock));
    // The APU catches up before the write, so it runs to the present time before it sees the new
    // value.
    apu_flush_pending(c);
  }
  bus_write8(c, bank, off, value);
}

bool ibr_write16(void* user, uint32_t a_lo, uint32_t a_hi, uint16_t value, bool high_first) {
  // High-byte-first words are declined, so the caller writes the two bytes separately.
  if (high_first) return false;
  const uint8_t bank = static_cast<uint8_t>(a_lo >> 16);
  const uint16_t off = static_cast<uint16_t>(a_lo);
  if (a_hi != a_lo + 1 || !io_bank(bank) || off < 0x2000 || off > 0x5FFE) return false;
  CpuState* c = static_cast<CpuState*>(user);
  if (ibr_step.charging) {
    charge(a_lo);
    charge(a_hi);
  }
  ++bridge_state.bus_writes;
  if (apu_offset(off) || apu_offset(static_cast<uint16_t>(off + 1))) {
    if (ibr_cfg().apu_port_diag && ibr_diag_allow(ibr_diag_apu_writew))
      std::fprintf(stderr, "[apu_port] writew $%04X=%04X master=%llu\n", off, value,
                   static_cast<unsigned long long>(c->master_clock));
    apu_flush_pending(c);
  }
  bus_write16(c, bank, off, value);
  return true;
}

// True only with a machine whose cart is SA-1 with its record and a nonzero guest-clock mode.
bool ibr_apu_cycles_dropped() {
  const Snes* s = snes;
  if (s == nullptr || s->cart == nullptr) return false;
  return s->cart->type == cart_type_sa1 && s->cart->sa1 != nullptr && apu_guest_clock_mode() != 0;
}

void apu_flush_pending(CpuState* cpu) {
  // With nothing pending, the APU is not run at all.
  if (bridge_state.apu_pending_cycles == 0) return;
  Snes* s = snes;
  if (s == nullptr || ibr_apu_cycles_dropped()) {
    // Pending cycles are discarded here and never reach the APU.
    bridge_state.apu_pending_cycles = 0;
    return;
  }
  // Master cycles are converted to APU cycles, e.g. 4096 pending adds about 195.85 to the
  // accumulator.
  s->apu_cycle_accumulator += static_cast<double>(bridge_state.apu_pending_cycles) * kApuCyclesPerMaster;
  io_state.apu_last_sync_clock = cpu->master_clock;
  bridge_state.apu_pending_cycles = 0;
  snes_run_apu(s);
}

void cpu_load_from_interp(const InterpCpu* ic, CpuState* cpu) {
  cpu->A = ic->A;
  cpu->X = ic->X;
  cpu->Y = ic->Y;
  cpu->S = ic->SP;
  cpu->D = ic->D;
  cpu->DB = ic->DB;
  cpu->PB = ic->PB;
  cpu->C = ic->C;
  cpu->Z = ic->Z;
  cpu->V = ic->V;
  cpu->N = ic->N;
  cpu->I = ic->I;
  cpu->Df = ic->Df;
  cpu->M = ic->M;
  cpu->Xf = ic->Xf;
  cpu->E = ic->E;
  // P is packed as N V M X D I Z C from bit 7 down, so only N and C set gives 0x81; E is not in P.
  cpu->P = static_cast<uint8_t>((ic->N ? 0x80 : 0) | (ic->V ? 0x40 : 0) | (ic->M ? 0x20 : 0) |
                                (ic->Xf ? 0x10 : 0) | (ic->Df ? 0x08 : 0) | (ic->I ? 0x04 : 0) |
                                (ic->Z ? 0x02 : 0) | (ic->C ? 0x01 : 0));
}

#if defined(TORNIK_TEST_SEAMS)
// Clears the poll table and the $2140 print memory; the bridge_state counters are left as they
// are.
void ibr_hooks_reset() {
  for (PollEntry& e : poll_table) e = PollEntry{};
  last_printed_2140 = 0;
  printed_2140 = false;
}
#endif
