#pragma once
// A fresh machine for each interpreter-bridge test: the process-wide `snes`
// with a HiROM cartridge built from the test's code bytes, the CPU powered on
// over the machine's work RAM in native mode, the routine kit linked to the
// interpreter floor as the runtime start links it, and the bridge's
// process-wide values cleared. Routines for bounces come from a small table of the test's
// own (the game's table is left alone).

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/cpu_state.h"
#include "kit/routine_table.h"
#include "support/cart_image.h"

class BridgeMachine : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Code or data placed in the cartridge at a ROM address (before load()).
  void put(uint32_t pc24, std::initializer_list<uint8_t> bytes) { cart_image_put(image_, pc24, bytes); }
  // Builds the cartridge from the placed bytes, with sram_size bytes of save
  // RAM, and publishes it to the bus.
  void load(uint32_t sram_size = 0);
  // Bytes written through the bus (work RAM code and data).
  void poke(uint32_t a24, std::initializer_list<uint8_t> bytes);
  uint8_t peek(uint32_t a24);
  // Routines the bounces may reach (rows sorted by pc24 by the caller).
  void use_routines(const RoutineRow* rows, uint32_t count);

  // Pushes an interrupt frame for pc24 as the scheduler does (native mode).
  void push_interrupt_frame(uint32_t pc24);
  // Pushes a return address the way JSL (3 bytes) or JSR (2) leaves it.
  void push_return(uint32_t call_pc24, int size);

  // One scheduled run with a deadline `budget` master cycles ahead (0 = none).
  int run_scheduled(uint32_t pc24, uint64_t budget);

  CartImage image_;
  std::vector<uint8_t> rom_;
  uint8_t* wram_ = nullptr;
};

// Native mode, 8-bit accumulator and index registers, S $01FF, D 0, DB 0.
void bridge_native_cpu(uint8_t m, uint8_t xf);
