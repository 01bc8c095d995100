#pragma once
// The test seams of every layer, in one place: the ways tests replace a
// clock, a table or the interpreter floor, and put process-wide state back
// where a fresh process starts it.
//
// They exist in test builds only. The build compiles every library twice:
// once for the programs, and once, with TORNIK_TEST_SEAMS defined, for the
// test programs (the "_seams" copies, see cmake/TornikTargets.cmake). Only
// the second copy defines these functions, and only there does the block
// head of a recompiled routine ask the linked interpreter floor whether to
// yield (so that tests can stand in doubles) instead of testing the yield
// gate inline.
//
// This header names no other project header: any layer may include it to
// define its seams.

#if !defined(TORNIK_TEST_SEAMS)
#error "seams/test_seams.h belongs to test builds (TORNIK_TEST_SEAMS)"
#endif

#include <cstdint>

struct RamGuardRecord;
struct RoutineInterpLinks;
struct RoutineRow;
struct RoutineSource;

// ---- machine ----
// Sees every S-CPU read of an APU port ($2140-$217F; a 16-bit read once, with
// its first address) once the APU has been brought up to date and before the
// port's value is taken: a test may set the output ports there, as a
// scripted sound CPU. Null removes it.
void apu_port_read_observe(void (*observer)(uint16_t addr));
// The machine layer's process-wide state as a fresh process starts it: the
// CPU record, the bus's and the I/O shadows' records (the published ROM and
// save RAM among them), the DMA observer, the port-read observer and the
// APU touch timing.
void core_reset_process_state();
// Sees each part file of a file written whole (core/output_file.h) right
// after it is made, while it exists and a stop would remove it: its path. A
// test may stop the process there. Null removes it.
void output_file_whole_observe(void (*observer)(const char* part_path));

// ---- routine kit ----
// Puts `links` in place of the interpreter floor's entries (recording
// doubles); null puts back the links the runtime start installed.
void routine_interp_override(const RoutineInterpLinks* links);
// Looks routines (and work-RAM guard records) up in another sorted table;
// null puts back the game's table.
void routine_table_override(const RoutineRow* rows, uint32_t count);
void ram_guard_override(const RamGuardRecord* records, uint32_t count);
// Forgets the guard's refusal counts.
void ram_guard_reset_counts();
// Puts every body of the list back into its slots, undoing the start-up
// check's setting aside.
void routine_restore_bodies(const RoutineSource* sources, uint32_t count);
// Replaces the watchdogs' clock (milliseconds); null restores the process
// clock.
void watchdog_set_clock(uint64_t (*now_ms)());
// Forgets every stack-balance statistic.
void stack_balance_reset();
// Exits the stack-balance auditor has counted for the routine of that name
// (0 when it has none).
uint32_t stack_balance_calls(const char* name);
// The watchdogs' record as a fresh process starts it (not started, limits
// not read).
void watchdog_reset_state();
// The routine kit's process-wide state as a fresh process starts it: the
// yield gate, the pending entry, the links, table and guard records the
// runtime start installed (guard counts forgotten), the name stack, the
// stack-balance statistics and the watchdogs.
void kit_reset_process_state();

// ---- interpreter ----
// Forgets the values the memory hooks remember: the poll reads' last values
// and the APU port lines already printed.
void ibr_hooks_reset();
// The bridge's settings unread again and its diagnostic line counts at 0.
void ibr_config_reset();
// The interpreter bridge's process-wide state as a fresh process starts it
// (interp_bridge_reset, then the pending APU cycles, the counters and the
// step record too, the hooks' remembered values, the settings and the
// diagnostic counts) and the interpreter's last instruction address.
void interp_reset_process_state();

// ---- runtime ----
// The scheduler's state, and the machine's frame count and frame-start
// clock, as a fresh process starts them.
void scheduler_reset_state();
// The one reset of the process: the machine layer, the routine kit (every
// body of the game's list back in its slots too), the interpreter, the
// scheduler, the per-frame traces, the audio statistics and output and the
// picture unit's cached switches as a fresh process starts them. The
// machine record itself (snes) stays the caller's: only its frame count and
// frame-start clock go back to 0, and a live machine stays the audio
// output's source. Tests call it before they build a machine, after they
// release one, and between runs on one machine (the cartridge's memories
// must then be published again, bus_publish_cart).
void runtime_reset_process_state();
// Replaces the calendar clock of the "[fps]" line (whole seconds); null
// restores the system clock.
void frame_trace_set_clock(int64_t (*seconds)());
// Closes the trace files and returns every trace to undecided.
void frame_trace_reset();

// ---- audio ----
// Every audio statistic back to its start value, the statistics mode
// undecided again (a file it opened is closed).
void audiodiag_clear();
// Replaces the clock of the once-a-second statistics records
// (milliseconds), read on the first sample and then every
// `samples_per_reading` samples; null restores host_ms, read every
// kAudioClockSamples samples.
void audiodiag_set_clock(uint64_t (*clock)(), uint32_t samples_per_reading = 1);
// The audio output as a fresh process starts it (no source either).
void audio_output_reset();

// ---- picture processing unit ----
// Forgets the cached environment switches (layer mask included), watched
// addresses and the stack warning flag, so that the next use reads them
// again.
void ppu_diag_rearm();

// ---- player ----
// Sees each call of the player's file layer that reads, makes, renames,
// removes or flushes a file or folder, or opens a folder of the user's own
// (plat_private_dir_open), before it is made: the call's name ("open_read",
// "create", "rename", "rename_new", "remove", "sync_dir", "open_dir") and
// the path (for a folder held open, its path, "/" and the name; for
// "rename" and "rename_new" the path it goes to). A nonzero return fails
// the call with that errno instead of making it (a test's unreadable file,
// read-only folder, failing flush or folder that cannot be opened). Null
// removes it. Linux; on Windows "open_dir" alone.
void plat_files_observe(int (*observer)(const char* call, const char* path));
