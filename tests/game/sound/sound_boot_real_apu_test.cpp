// The boot end to end on the real APU: a small sound program of our own in
// the sound data of a synthetic image, found through the blob's pointers,
// sent through the SPC700's IPL boot program byte for byte, started at its
// entry, and answering the ready word.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/apu.h"
#include "audio/spc700.h"
#include "core/snes.h"
#include "game/wram.h"
#include "sound_boot_support.h"

namespace {

using soundboot::ProgramBlock;

constexpr uint16_t ready_word = 0x5AA5;
constexpr uint16_t entry = 0x0400;
constexpr uint16_t marker_cell = 0x0500;

// The sound program: ports 2-3 := the ready word, a mark in its RAM, then
// it idles.
const std::vector<uint8_t> program = {
    0xE8, 0xA5,        // MOV A,#$A5
    0xC4, 0xF6,        // MOV $F6,A
    0xE8, 0x5A,        // MOV A,#$5A
    0xC4, 0xF7,        // MOV $F7,A
    0xE8, 0x77,        // MOV A,#$77
    0xC5, 0x00, 0x05,  // MOV !$0500,A
    0x2F, 0xFE,        // BRA $ (idle)
};
constexpr uint16_t idle_pc = entry + 13;

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(0x31 + i * 13);
  return out;
}

TEST(SoundBootRealApu, TheProgramLandsStartsAndAnswers) {
  // Blocks of odd and even length; the list lies across $C4:FFFF, so that
  // its reads step into bank $C5.
  const std::vector<ProgramBlock> blocks = {{0x0300, pattern(37)}, {0x1000, pattern(2)}, {entry, program}};
  soundboot::BlobTables blob;
  for (int i = 0; i < 6; ++i) blob.set_offset(i, 0x40);
  blob.set_offset(3, 0x7630);  // $C4:FFF8
  blob.put(0x7630, soundboot::block_list(blocks, entry));

  GameMachine gm;
  soundboot::plant_blob(gm, blob.bytes);
  soundboot::plant_ready_wait(gm, ready_word);

  // The pointers first, then the boot with the work RAM they left.
  GameCall init = soundboot::near_call(0xC482C4);
  const GameRun pointers = gm.run_body(init);
  ASSERT_TRUE(pointers.ok) << pointers.failure;
  ASSERT_EQ(pointers.r24(wram::sound_program_list_ptr), 0xC4FFF8u);

  // The APU has run since its reset, as frames do before the game boots the
  // sound CPU: the IPL boot program shows $BBAA when the boot begins (a port
  // read catches the APU up only once the S-CPU has written a port).
  gm.after_prepare = [] { apu_run_cycles(snes->apu, 4000); };
  GameCall call = soundboot::near_call(0xC4840E);
  call.wram.bytes() = pointers.wram;
  const GameRun run = gm.run_body(call);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.cpu.A, ready_word);
  EXPECT_EQ(run.r16(wram::apu_port0_shadow), 0);
  EXPECT_EQ(run.r16(wram::sound_program_ptr + 2), 0x00C5);

  // Every block byte for byte where its record puts it.
  const Apu* apu = snes->apu;
  for (const ProgramBlock& b : blocks) {
    for (size_t i = 0; i < b.data.size(); ++i) {
      ASSERT_EQ(apu->ram[b.address + i], b.data[i]) << std::hex << b.address + i;
    }
  }
  EXPECT_EQ(apu->ram[0x0300 + 37], 0x00);  // nothing past a block
  // The program ran from its entry: its mark, its ready word, its idle loop.
  apu_run_cycles(snes->apu, 200);
  EXPECT_EQ(apu->ram[marker_cell], 0x77);
  EXPECT_EQ(apu->port_out[2] | apu->port_out[3] << 8, ready_word);
  EXPECT_TRUE(apu->spc->pc == idle_pc || apu->spc->pc == idle_pc + 2) << std::hex << apu->spc->pc;
  // The writes the transfer made are those of the IPL exchange.
  EXPECT_EQ(soundboot::describe(soundboot::port_writes(run)),
            soundboot::describe(soundboot::transfer_writes(blocks, entry)));
}

}  // namespace
