#pragma once
// Helpers of the sound-driver tests: calls made the way the driver makes
// them, the port writes of a run, a scripted sound CPU that answers on the
// APU ports read by read, a small sound program of our own for the real
// SPC700, and stand-ins for the driver routines of other areas.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/cart_image.h"
#include "support/game_harness.h"

// ---- calls ----------------------------------------------------------------

// The JSR that calls a near routine of the driver lies here, in bank $C4.
constexpr uint32_t driver_call_site = 0xC4F000;
// The stack of every call, clear of the driver's direct page.
constexpr uint16_t test_stack = 0x1FF0;

// A near routine called as the driver calls it: JSR from driver_call_site,
// D = sound_work_page, DB = $C4, 16-bit registers unless told otherwise.
GameCall driver_call(uint32_t pc24, uint8_t m = 0, uint8_t xf = 0);
// A long call (JSL from $C0:8000) of an entry point or of the dispatcher,
// with the game's D = 0 and DB = $00.
GameCall game_side_call(uint32_t pc24, uint8_t m = 0, uint8_t xf = 0);

// ---- port writes ------------------------------------------------------------

// The writes a run made to $00:2140-$2143, in order (a 16-bit write as its
// two bytes, the low address first).
std::vector<BusWrite> port_writes(const GameRun& run);
// The values written to one port (0-3), in order.
std::vector<uint8_t> port_values(const GameRun& run, int port);
// The values written to $C0:0000 by the stand-ins, in order.
std::vector<uint8_t> stand_in_marks(const GameRun& run);

// ---- scripted sound CPU -------------------------------------------------------

// The SPC700 stopped, and the output ports set by a script at each read the
// S-CPU makes of them (the APU runs first, so every port write made before
// the read has reached the input ports):
// - port 0 echoes each port-0 write once echo_delay reads of $2140 have
//   still seen the old value (no echo at all while `echo` is false);
// - ports 2-3 read `word` from the (word_delay + 1)-th read of $2142 on
//   (never while word_delay is negative).
// A 16-bit read of $2142 counts once whichever way it is made.
struct ScriptedSoundCpu {
  bool echo = true;
  int echo_delay = 0;
  int word_delay = -1;
  uint16_t word = 0;
  // Input port 0 at the start of each run, as an earlier write left it (-1:
  // as reset leaves it, 0), and whether that value is still to be echoed
  // (as if it had just been written).
  int port_in0 = -1;
  bool echo_at_start = false;
  // Output ports at the start of each run.
  uint8_t port0 = 0;
  uint8_t port1 = 0;
  uint16_t ports23 = 0;
  // Fast ROM timing ($420D bit 0) for the run.
  bool fast_rom = false;

  struct Read {
    uint16_t addr;
    uint32_t writes_before;  // port bytes the S-CPU had written before this read
  };
  std::vector<Read> reads;  // of the last run

  // Installs the script in the machine's runs (GameMachine::after_prepare).
  void install(GameMachine& gm);
  // Reads of one address in the last run.
  int reads_of(uint16_t addr) const;
  // Reads of one address made once the S-CPU had written `writes` port bytes
  // (port_writes(run).size(): after the run's last write).
  int reads_after(uint16_t addr, size_t writes) const;

  // Internal state of a run.
  uint32_t seen_writes = 0;  // port writes looked at so far
  uint8_t pending_value = 0;
  bool pending = false;
  int countdown = 0;
  int word_reads = 0;
  void start();
  void on_read(uint16_t addr);
};

// ---- a sound program of our own -------------------------------------------------

// An SPC700 program that speaks the driver's protocol, for the real APU. It
// logs each new port-0 or port-1 value as the four input ports [0, 1, 2, 3]
// at program_log and echoes every new port-0 value but one: on a $3E message
// it posts the acknowledgement word (ack_word) on ports 2-3 and takes the
// next port-0 value (the game's zero) as the start of an upload without
// answering it, so that port 0 still reads the $3E message; in an upload a header
// word (bit 6) sets the destination address, a data word (bits 0-5 clear) is
// stored there and the address moves on by 2, and any other value ends the
// upload: port 0 := $00 and the ready word (ready_word) on ports 2-3.
struct SoundProgram {
  static constexpr uint16_t origin = 0x0400;
  static constexpr uint16_t program_log = 0x1000;
  // Direct-page cells of the program.
  static constexpr uint16_t seen0_cell = 0x00;
  static constexpr uint16_t mode_cell = 0x02;  // 0 messages, 1 upload, 2 waiting for the zero
  static constexpr uint16_t log_ptr_cell = 0x04;
  static constexpr uint16_t dest_cell = 0x06;
  static constexpr uint16_t ack_cell = 0x10;
  static constexpr uint16_t ready_cell = 0x12;

  static std::vector<uint8_t> bytes();
  // Loads it into the APU's RAM, sets up its cells and starts the SPC700 there
  // (after a reset), in one of its modes.
  static void load(uint16_t ack_word, uint16_t ready_word, uint8_t mode = 0);
  // Lets it run a while with the S-CPU idle (nothing else runs the APU once
  // a native run has written its last port value).
  static void run_on(uint32_t clocks = 4000);
  // The log entries written so far.
  struct Entry {
    uint8_t p[4];
  };
  static std::vector<Entry> log();
};

// ---- stand-ins ---------------------------------------------------------------

// Marks the stand-ins write to $C0:0000 (a ROM address: the write only
// reaches the run's write log).
constexpr uint8_t mark_init_pointers = 0xA1;  // init_array_of_music_related_pointers at $C4:82C4
constexpr uint8_t mark_load_bank = 0xA2;      // load_music_bank at $C4:829C
constexpr uint8_t mark_boot = 0xA3;           // sub_C4840E at $C4:840E
constexpr uint8_t mark_play_music = 0xA4;     // play_music_internal at $C4:80DE

// Plants stand-ins for the driver routines that the handlers reach but other
// areas write: each near routine writes its mark and returns with the
// caller's P; the command-19 handler pulls X, writes its mark and leaves by
// the shared exit like every handler.
void plant_driver_stand_ins(GameMachine& gm);

// The values a bank-$C4 routine reads from the image in place of its
// immediates: upload_ack_word at $C4:84EC, sound_ready_word at $C4:84D5.
constexpr uint32_t upload_ack_operand = 0xC484EC;
constexpr uint32_t sound_ready_operand = 0xC484D5;

// ---- a cartridge with a main program ---------------------------------------

// A HiROM image with the recompiled routines' code at their addresses and
// the assembled test program `blob` at $C4:F000, entered at reset (JML from
// $00:FF81); the IRQ and NMI handlers are a bare RTI. Empty when the program
// was not assembled.
CartImage sound_image_with_main(const char* blob);

// The process state of a whole-machine run, before and after one: the
// interpreter's coverage records go to a temporary directory, and the
// machine, the scheduler, the harness's state and every set-aside body are
// put back as a fresh process has them.
void sound_machine_setup();
void sound_machine_release();
