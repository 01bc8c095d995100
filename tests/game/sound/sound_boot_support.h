#pragma once
// Helpers of the tests of the sound-CPU boot, the sound data's pointers and
// the song lookup: near calls made as the driver makes them, the sound data
// laid out in the image as the cartridge lays it out, the port writes of a
// run, a scripted IPL boot program on the APU ports, and stand-ins for the
// driver routines of other areas.

#include <cstdint>
#include <string>
#include <vector>

#include "support/game_harness.h"

namespace soundboot {

// The JSR that calls a near routine of the driver lies here, in bank $C4.
constexpr uint32_t call_site = 0xC4F000;
// The stack of every call, clear of the driver's direct page ($0100-$01FF).
constexpr uint16_t stack_top = 0x1FF0;

// A near routine called as the driver calls it: JSR from call_site, D =
// sound_work_page, DB = $C4, the given widths.
GameCall near_call(uint32_t pc24, uint8_t m = 0, uint8_t xf = 0);

// ---- the sound data --------------------------------------------------------

constexpr uint32_t blob_base = 0xC489C8;
// Where blob byte k lies: the upper halves of banks $C4, $C5, ... from
// $C4:89C8 on.
uint32_t blob_address(uint32_t k);
// Plants bytes at a cartridge address of the upper half of a bank onwards,
// going on at $8000 of the next bank after $FFFF; in the banks after the
// first each byte also lies at its lower-half mirror (addr AND $7FFF), as
// the cartridge's 32 KiB windows show in both halves of a bank, so that a
// pointer carried into $0000 of the next bank reads on in the window. (The
// first bank's lower half keeps the code of the synthetic image.)
void plant_windows(GameMachine& gm, uint32_t pc24, const std::vector<uint8_t>& bytes);
// Plants the blob (its header included) at blob_base.
inline void plant_blob(GameMachine& gm, const std::vector<uint8_t>& blob) { plant_windows(gm, blob_base, blob); }

// A blob: six big-endian offsets, then the tables at the offsets given.
struct BlobTables {
  uint32_t offsets[6] = {};
  std::vector<uint8_t> bytes;  // the whole blob, header included
  // Puts bytes at blob offset `at` (growing the blob).
  void put(uint32_t at, const std::vector<uint8_t>& data);
  // Sets table i's offset (written big-endian into the header).
  void set_offset(int table, uint32_t offset);
};

// One music-bank header: its instrument, item and song ids (L = 3 + counts).
struct BankHeader {
  std::vector<uint8_t> instruments;
  std::vector<uint8_t> items;
  std::vector<uint8_t> songs;
};
// The music-bank list: the bank count (big-endian), then the headers.
std::vector<uint8_t> bank_list(const std::vector<BankHeader>& banks);

// ---- the sound program's block list -----------------------------------------

struct ProgramBlock {
  uint16_t address;
  std::vector<uint8_t> data;
};
// The records (length, address, data) and the end record (0, entry).
std::vector<uint8_t> block_list(const std::vector<ProgramBlock>& blocks, uint16_t entry);

// ---- port writes --------------------------------------------------------------

// The writes a run made to $00:2140-$2143, in order.
std::vector<BusWrite> port_writes(const GameRun& run);
// The port writes the transfer of a block list makes, as the IPL exchange
// gives them and the write log holds them (a 16-bit write as its two bytes,
// the lower address first, though port 3 and port 1 are written first): per
// record ports 2 and 3 (the address), port 1 (1 or 0) and port 0 (the kick);
// per data byte port 0 (its counter) and port 1 (the byte).
std::vector<BusWrite> transfer_writes(const std::vector<ProgramBlock>& blocks, uint16_t entry);
// Writes as text ("2140=CC 2141=01 ..."), for readable comparisons.
std::string describe(const std::vector<BusWrite>& writes);
// The values written to one cartridge address by the stand-ins, in order.
std::vector<uint8_t> writes_to(const GameRun& run, uint32_t a24);

// ---- a scripted IPL ------------------------------------------------------------

// The SPC700 stopped and the output ports set at each S-CPU read of them:
// ports 0-1 read `before` until `ready_after` reads of port 0 have been made,
// then $BBAA; port 0 then echoes each port-0 write at the next read of port
// 0. The IPL's own answers, without its timing.
struct IplScript {
  int ready_after = 0;
  uint16_t before = 0x0000;
  uint16_t ports23 = 0x0000;  // ports 2-3 throughout (the ready word, say)
  // Internal state of a run.
  uint32_t seen_writes = 0;
  int port0_reads = 0;
  bool ready = false;
  bool pending = false;
  uint8_t pending_value = 0;
  void install(GameMachine& gm);
  void start();
  void on_read(uint16_t addr);
};

// ---- stand-ins ------------------------------------------------------------------

// The ready wait at $C4:84D1 as the port protocol has it: ports 2-3 polled
// until they read ready_word, then apu_port0_shadow := 0; P restored.
void plant_ready_wait(GameMachine& gm, uint16_t ready_word);
// A near routine that only writes `mark` to a cartridge address (the write
// reaches the run's write log alone) and returns with the caller's P.
void plant_marker(GameMachine& gm, uint32_t pc24, uint8_t mark);

}  // namespace soundboot
