// The IPL boot program's upload protocol, driven through the port queue the
// way the S-CPU drives it: writes stamped with an advancing guest time, reads
// that first run the APU up to that time.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/apu.h"
#include "tests/audio/apu_test_util.h"

namespace {

// The S-CPU side of the protocol.
class IplDriver {
 public:
  explicit IplDriver(Apu* apu) : apu_(apu) {}

  void write(uint8_t port, uint8_t value) {
    while (!apu_queue_port_write(apu_, port, value, time_)) apu_cycle(apu_);
    time_ += 6;  // a few CPU cycles between accesses
  }

  uint8_t read(uint8_t port) {
    if (apu_->time_based) {
      EXPECT_TRUE(apu_run_until(apu_, time_, kApuSyncBudget));
    } else {
      // Before the first port write only the interpreter's pending-cycle
      // flush moves the APU.
      apu_run_cycles(apu_, 6);
    }
    time_ += 6;
    return apu_read_port(apu_, port);
  }

  // Polls a port until it shows `value`; false after `polls` tries.
  bool wait_for(uint8_t port, uint8_t value, int polls = 20000) {
    for (int i = 0; i < polls; ++i) {
      if (read(port) == value) return true;
    }
    return false;
  }

  // One block to `address`; `first` says whether this is the opening
  // handshake after the $AA/$BB announcement.
  bool send_block(uint16_t address, const std::vector<uint8_t>& data, bool first) {
    write(2, static_cast<uint8_t>(address));
    write(3, static_cast<uint8_t>(address >> 8));
    write(1, 1);  // non-zero: a block follows
    const uint8_t kick = first ? 0xCC : static_cast<uint8_t>(index_ + 2);
    write(0, kick);
    if (!wait_for(0, kick)) return false;
    for (size_t i = 0; i < data.size(); ++i) {
      write(1, data[i]);
      write(0, static_cast<uint8_t>(i));
      if (!wait_for(0, static_cast<uint8_t>(i))) return false;
    }
    index_ = static_cast<uint8_t>(data.size() - 1);
    return true;
  }

  // Ends the transfer and starts the program at `entry`.
  bool start(uint16_t entry) {
    write(2, static_cast<uint8_t>(entry));
    write(3, static_cast<uint8_t>(entry >> 8));
    write(1, 0);  // zero: jump
    const auto kick = static_cast<uint8_t>(index_ + 2);
    write(0, kick);
    return wait_for(0, kick);
  }

 private:
  Apu* apu_;
  uint64_t time_ = 17088ull * 300000;  // well into a long run
  uint8_t index_ = 0;
};

TEST(ApuIplUpload, UploadedProgramAnswersOnThePorts) {
  ApuPtr apu = make_apu();
  Apu* a = apu.get();
  IplDriver cpu(a);

  // The boot program announces itself.
  ASSERT_TRUE(cpu.wait_for(0, 0xAA));
  ASSERT_EQ(cpu.read(1), 0xBB);

  // $0200: MOV $F7,#$5A ; loop: MOV A,$F5 ; EOR A,#$FF ; MOV $F6,A ; BRA loop
  const std::vector<uint8_t> program = {0x8F, 0x5A, 0xF7, 0xE4, 0xF5, 0x48,
                                        0xFF, 0xC4, 0xF6, 0x2F, 0xF8};
  // A second block of data to $0300, to exercise the block-to-block step.
  const std::vector<uint8_t> table = {0xDE, 0xAD, 0xBE, 0xEF};
  ASSERT_TRUE(cpu.send_block(0x0200, program, true));
  ASSERT_TRUE(cpu.send_block(0x0300, table, false));
  ASSERT_TRUE(cpu.start(0x0200));

  for (size_t i = 0; i < program.size(); ++i) EXPECT_EQ(a->ram[0x0200 + i], program[i]) << i;
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(a->ram[0x0300 + i], table[i]) << i;

  ASSERT_TRUE(cpu.wait_for(3, 0x5A));
  cpu.write(1, 0x12);
  ASSERT_TRUE(cpu.wait_for(2, 0xED));
  cpu.write(1, 0x00);
  ASSERT_TRUE(cpu.wait_for(2, 0xFF));
  EXPECT_EQ(a->spc->stopped, 0);
  EXPECT_GE(a->spc->pc, 0x0203);
  EXPECT_LE(a->spc->pc, 0x020A);
}

}  // namespace
