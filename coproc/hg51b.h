#pragma once
// The HG51B processor inside the Cx4: 16-bit instruction words, 24-bit
// registers, a program cache of two 256-word pages filled from the chip's bus,
// an 8-level return stack, a bus of its own (cartridge ROM, cartridge save
// RAM, the Cx4's data RAM and registers) with wait states, a DMA engine and
// data-ROM lookups. All state lives in the Cx4State record (coproc/cx4.h);
// the chip's clocking loop (cx4_sync) drives it.
//
// Instruction fields: bits 15-10 select the group; reg is bits 6-0, imm8 bits
// 7-0, imm5 bits 4-0, imm10 bits 9-0, far bit 9; bits 9-8 shift the
// accumulator operand A' = (a << s) & $FFFFFF by s = 0, 1, 8 or 16.

#include <cstdint>

struct Cx4State;

// Executes one instruction word; its fetch cycle and the pc advance have
// already happened.
void hg51b_execute(Cx4State* cx4, uint16_t word);
// Spends n Cx4 cycles: lowers the owed cycles and advances a pending bus
// access, completing it once enough cycles have passed.
void hg51b_wait(Cx4State* cx4, uint32_t n);
// Moves pc on by one word; off the end of page 0 it goes on in page 1 at the
// bank held in p, off the end of page 1 (or onto a locked page 1) it halts.
void hg51b_advance_pc(Cx4State* cx4);
// Makes the program page of pb present, loading it from the bus when neither
// cached page holds it; false when both pages are locked.
bool cx4_cache_load(Cx4State* cx4);
// Runs the requested DMA. A transfer between two ROM or two save-RAM
// addresses is refused: it sets lock and drops the request.
void cx4_dma(Cx4State* cx4);
// The processor's bus (24-bit addresses): unmapped reads give 0, writes to
// ROM or to unmapped addresses are dropped.
uint8_t cx4_bus_read(Cx4State* cx4, uint32_t addr);
void cx4_bus_write(Cx4State* cx4, uint32_t addr, uint8_t value);
// Wait states of a bus address: 1 + wait_rom for ROM, 1 + wait_ram for save
// RAM, 1 for everything else.
uint32_t cx4_bus_wait_states(const Cx4State* cx4, uint32_t addr);
// Halts the processor and raises the interrupt unless it is disabled.
void hg51b_halt(Cx4State* cx4);

// The register file as instructions see it (number & $7F). Reading $2E/$2F
// starts a bus read from mar and gives 0; writing them starts a bus write.
uint32_t hg51b_read_register(Cx4State* cx4, uint8_t number);
void hg51b_write_register(Cx4State* cx4, uint8_t number, uint32_t value);

// Pushes the return address and jumps to `target` (in bank p when far) when
// the condition holds; 2 cycles when taken.
void hg51b_call(Cx4State* cx4, uint8_t target, bool far, bool condition);
// Pops the return address; 2 cycles.
void hg51b_return(Cx4State* cx4);
// Looks up data-ROM entry value & $3FF into rom_reg, with statistics.
void hg51b_rdrom(Cx4State* cx4, uint32_t value);
// Arithmetic shift right and rotate right of a 24-bit value; a count above 24
// counts as 0. Both set n and z.
uint32_t hg51b_shift_right(Cx4State* cx4, uint32_t value, uint32_t n);
uint32_t hg51b_rotate_right(Cx4State* cx4, uint32_t value, uint32_t n);
// Signed 24 x 24-bit product, modulo 2^48.
uint64_t hg51b_multiply(uint32_t x, uint32_t y);
