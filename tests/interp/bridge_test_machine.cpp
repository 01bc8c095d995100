// The interpreter-bridge test machine: set-up, cartridge building and the
// small helpers of BridgeMachine.
#include "bridge_test_machine.h"

#include <cstdlib>

#include "core/bus.h"
#include "core/cart.h"
#include "core/io.h"
#include "core/snes.h"
#include "interp/bridge.h"
#include "interp/bridge_state.h"
#include "interp/yield.h"
#include "kit/name_stack.h"
#include "kit/routine_links.h"
#include "kit/yield_gate.h"
#include "seams/test_seams.h"

namespace {

uint8_t machine_wram[0x20000];

}  // namespace

void bridge_native_cpu(uint8_t m, uint8_t xf) {
  cpu_power_on(&cpu, machine_wram);
  cpu.E = 0;
  cpu.M = m;
  cpu.Xf = xf;
  cpu.I = 1;
  cpu_pack_p(&cpu);
}

void BridgeMachine::SetUp() {
  runtime_reset_process_state();
  wram_ = machine_wram;
  snes = snes_create(wram_);
  ASSERT_NE(snes, nullptr);
  cart_set_clock_source(snes->cart, &cpu.block_start_clock);
  snes_reset(snes, true);
  bridge_native_cpu(1, 1);
  snes->catch_up_mark = cpu.master_clock;
  io_state.guest_clock_mode = 1;
  routine_link_interp(interp_floor_links);
  image_ = cart_image_make(CartMap::hirom, 524288, 0xEA);
}

void BridgeMachine::TearDown() {
  snes_destroy(snes);
  snes = nullptr;
  runtime_reset_process_state();
}

void BridgeMachine::load(uint32_t sram_size) {
  rom_ = cart_image_rom(image_);
  ASSERT_TRUE(cart_load(snes->cart, cart_type_hirom, rom_.data(), static_cast<uint32_t>(rom_.size()), sram_size));
  bus_publish_cart(snes->cart);
}

void BridgeMachine::poke(uint32_t a24, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) {
    bus_write8(&cpu, static_cast<uint8_t>(a24 >> 16), static_cast<uint16_t>(a24), b);
    ++a24;
  }
}

uint8_t BridgeMachine::peek(uint32_t a24) {
  return bus_read8(&cpu, static_cast<uint8_t>(a24 >> 16), static_cast<uint16_t>(a24));
}

void BridgeMachine::use_routines(const RoutineRow* rows, uint32_t count) { routine_table_override(rows, count); }

void BridgeMachine::push_interrupt_frame(uint32_t pc24) {
  cpu_pack_p(&cpu);
  const uint8_t bytes[4] = {static_cast<uint8_t>(pc24 >> 16), static_cast<uint8_t>(pc24 >> 8),
                            static_cast<uint8_t>(pc24), cpu.P};
  for (uint8_t b : bytes) {
    bus_write8(&cpu, 0, cpu.S, b);
    --cpu.S;
  }
}

void BridgeMachine::push_return(uint32_t call_pc24, int size) {
  const uint32_t last = call_pc24 + static_cast<uint32_t>(size == 3 ? 3 : 2);
  if (size == 3) {
    bus_write8(&cpu, 0, cpu.S, static_cast<uint8_t>(call_pc24 >> 16));
    --cpu.S;
  }
  bus_write8(&cpu, 0, cpu.S, static_cast<uint8_t>(last >> 8));
  --cpu.S;
  bus_write8(&cpu, 0, cpu.S, static_cast<uint8_t>(last));
  --cpu.S;
}

int BridgeMachine::run_scheduled(uint32_t pc24, uint64_t budget) {
  lle_set_deadline(budget == 0 ? 0 : cpu.master_clock + budget);
  const int r = interp_run_scheduled(&cpu, pc24);
  lle_set_deadline(0);
  return r;
}
