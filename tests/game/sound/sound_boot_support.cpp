// Helpers of the sound boot, sound data and song lookup tests: near calls,
// the sound data's layout, port writes, a scripted IPL and stand-ins.
#include "sound_boot_support.h"

#include <algorithm>
#include <cstdio>

#include "audio/apu.h"
#include "audio/spc700.h"
#include "core/snes.h"
#include "game/wram.h"
#include "seams/test_seams.h"

namespace soundboot {

// Pushes a two-byte return, as a near JSR does, so the routine's RTS must find the call site on
// the stack at stack_top; D and DB are what the driver's near routines expect for their
// direct-page and absolute accesses.
GameCall near_call(uint32_t pc24, uint8_t m, uint8_t xf) {
  GameCall call = game_call(pc24, m, xf);
  call.call_site = call_site;
  call.return_size = 2;
  call.d = static_cast<uint16_t>(wram::sound_work_page);
  call.db = 0xC4;
  call.s = stack_top;
  return call;
}

// Maps a blob offset onto upper halves of consecutive banks: k = 0 gives $C4:89C8, k = $7630 gives
// $C4:FFF8, and k = $7638 carries into $C5:8000.
uint32_t blob_address(uint32_t k) {
  const uint32_t at = k + 0x09C8;
  return (0xC4 + (at >> 15)) << 16 | 0x8000 | (at & 0x7FFF);
}

// Each piece ends at the bank's end: from $C4:89C8 the first piece holds $10000 - $89C8 = $7638
// bytes, and each later piece starts at $8000 and holds at most $8000.
void plant_windows(GameMachine& gm, uint32_t pc24, const std::vector<uint8_t>& bytes) {
  size_t i = 0;
  uint32_t bank = pc24 >> 16;
  uint32_t addr = pc24 & 0xFFFF;
  while (i < bytes.size()) {
    const size_t n = std::min<size_t>(bytes.size() - i, 0x10000 - addr);
    const std::vector<uint8_t> part(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + n));
    gm.plant(bank << 16 | addr, part);
    // Only later banks get the lower-half copy, so bank $C4's $0000-$7FFF code stays as planted.
    if (bank != pc24 >> 16) gm.plant(bank << 16 | (addr & 0x7FFF), part);
    i += n;
    ++bank;
    addr = 0x8000;
  }
}

void BlobTables::put(uint32_t at, const std::vector<uint8_t>& data) {
  // Growing fills the gap with zeros; a later put over the same offsets overwrites the earlier
  // bytes.
  if (bytes.size() < at + data.size()) bytes.resize(at + data.size(), 0);
  for (size_t i = 0; i < data.size(); ++i) bytes[at + i] = data[i];
}

void BlobTables::set_offset(int table, uint32_t offset) {
  // offsets holds six entries, so table is 0-5; offset $7630 goes to header bytes 4*table on as 00
  // 00 76 30.
  offsets[table] = offset;
  put(static_cast<uint32_t>(4 * table), {static_cast<uint8_t>(offset >> 24), static_cast<uint8_t>(offset >> 16),
                                         static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)});
}

std::vector<uint8_t> bank_list(const std::vector<BankHeader>& banks) {
  // The count is big-endian, but each bank's length L that follows is little-endian.
  std::vector<uint8_t> out = {static_cast<uint8_t>(banks.size() >> 8), static_cast<uint8_t>(banks.size())};
  for (const BankHeader& b : banks) {
    // Three count bytes plus the ids: instruments {1,2}, no items, songs {7} give L = 6 and 06 00
    // 02 01 02 00 01 07.
    const size_t l = 3 + b.instruments.size() + b.items.size() + b.songs.size();
    out.push_back(static_cast<uint8_t>(l));
    out.push_back(static_cast<uint8_t>(l >> 8));
    for (const std::vector<uint8_t>* ids : {&b.instruments, &b.items, &b.songs}) {
      out.push_back(static_cast<uint8_t>(ids->size()));
      out.insert(out.end(), ids->begin(), ids->end());
    }
  }
  return out;
}

// Length and address are little-endian: the test's 37-byte block at $0300 opens with 25 00 00 03,
// and entry $0400 ends the list with 00 00 00 04.
std::vector<uint8_t> block_list(const std::vector<ProgramBlock>& blocks, uint16_t entry) {
  std::vector<uint8_t> out;
  for (const ProgramBlock& b : blocks) {
    const size_t n = b.data.size();
    out.insert(out.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(b.address),
                           static_cast<uint8_t>(b.address >> 8)});
    out.insert(out.end(), b.data.begin(), b.data.end());
  }
  out.insert(out.end(), {0, 0, static_cast<uint8_t>(entry), static_cast<uint8_t>(entry >> 8)});
  return out;
}

std::vector<BusWrite> port_writes(const GameRun& run) {
  std::vector<BusWrite> out;
  for (const BusWrite& w : run.writes)
    if (w.a24 >= 0x002140 && w.a24 <= 0x002143) out.push_back(w);
  return out;
}

std::vector<BusWrite> transfer_writes(const std::vector<ProgramBlock>& blocks, uint16_t entry) {
  std::vector<BusWrite> out;
  // The first kick is $CC; each later one is the last data counter plus 4, so 37 bytes give $28
  // and 2 bytes give $05.
  uint8_t kick = 0xCC;
  auto header = [&](uint16_t address, uint8_t data_follows) {
    out.push_back({0x002142, static_cast<uint8_t>(address)});
    out.push_back({0x002143, static_cast<uint8_t>(address >> 8)});
    out.push_back({0x002141, data_follows});
    out.push_back({0x002140, kick});
  };
  for (const ProgramBlock& b : blocks) {
    header(b.address, b.data.empty() ? 0 : 1);
    // An empty block ends the list with its own header, so no entry header follows.
    if (b.data.empty()) return out;  // a length of 0 ends the list here
    for (size_t k = 0; k < b.data.size(); ++k) {
      out.push_back({0x002140, static_cast<uint8_t>(k)});
      out.push_back({0x002141, b.data[k]});
    }
    kick = static_cast<uint8_t>(b.data.size() - 1 + 4);
    // The kick must not be 0: a 253-byte block gives 252 + 4 = 256, which wraps to 0 and becomes
    // 4.
    if (kick == 0) kick = 4;
  }
  header(entry, 0);
  return out;
}

std::string describe(const std::vector<BusWrite>& writes) {
  std::string out;
  char text[24];
  // Only the low 16 bits of each address are shown, so every port write reads as 2140-2143.
  for (const BusWrite& w : writes) {
    std::snprintf(text, sizeof text, "%s%04X=%02X", out.empty() ? "" : " ", static_cast<unsigned>(w.a24 & 0xFFFF),
                  static_cast<unsigned>(w.value));
    out += text;
  }
  return out;
}

std::vector<uint8_t> writes_to(const GameRun& run, uint32_t a24) {
  std::vector<uint8_t> out;
  for (const BusWrite& w : run.writes)
    if (w.a24 == a24) out.push_back(w.value);
  return out;
}

namespace {

// Lets the plain-function port-read observer reach the script that start() installed.
IplScript* active_ipl = nullptr;

void ipl_read(uint16_t addr) {
  if (active_ipl != nullptr) active_ipl->on_read(addr);
}

}  // namespace

void IplScript::install(GameMachine& gm) {
  gm.after_prepare = [this]() { start(); };
}

void IplScript::start() {
  Apu* apu = snes->apu;
  // Stops the SPC700 so that only the scripted values stand in its output ports.
  apu->spc->stopped = 1;
  apu->port_out[0] = static_cast<uint8_t>(before);
  apu->port_out[1] = static_cast<uint8_t>(before >> 8);
  apu->port_out[2] = static_cast<uint8_t>(ports23);
  apu->port_out[3] = static_cast<uint8_t>(ports23 >> 8);
  // Skips port writes queued before the run, so only later port-0 writes are echoed.
  seen_writes = apu->queue_write;
  port0_reads = 0;
  ready = false;
  pending = false;
  active_ipl = this;
  apu_port_read_observe(ipl_read);
}

void IplScript::on_read(uint16_t addr) {
  Apu* apu = snes->apu;
  // Drains every queued write since the last read; only port-0 writes count, and the latest one
  // wins. The mask assumes kApuPortQueueSize is a power of two.
  for (; seen_writes != apu->queue_write; ++seen_writes) {
    const PortWrite& w = apu->port_queue[seen_writes & (kApuPortQueueSize - 1)];
    if (w.port != 0) continue;
    pending = true;
    pending_value = w.value;
  }
  if (addr != 0x2140) return;
  if (!ready) {
    // The read that finds ready_after earlier port-0 reads switches ports 0-1 to $BBAA; a write
    // still pending is echoed at the next port-0 read.
    if (port0_reads++ >= ready_after) {
      ready = true;
      apu->port_out[0] = 0xAA;
      apu->port_out[1] = 0xBB;
    }
    return;
  }
  if (pending) {
    apu->port_out[0] = pending_value;
    pending = false;
  }
}

void plant_ready_wait(GameMachine& gm, uint16_t ready_word) {
  // PHP; REP #$20; LDA #ready_word; CMP $002142; BNE -6; STZ $76; PLP; RTS
  gm.plant(0xC484D1, {0x08, 0xC2, 0x20, 0xA9, static_cast<uint8_t>(ready_word), static_cast<uint8_t>(ready_word >> 8),
                      0xCF, 0x42, 0x21, 0x00, 0xD0, 0xFA, 0x64, 0x76, 0x28, 0x60});
}

void plant_marker(GameMachine& gm, uint32_t pc24, uint8_t mark) {
  // PHP; SEP #$20; LDA #mark; STA $C00000; PLP; RTS
  gm.plant(pc24, {0x08, 0xE2, 0x20, 0xA9, mark, 0x8F, 0x00, 0x00, 0xC0, 0x28, 0x60});
}

}  // namespace soundboot
