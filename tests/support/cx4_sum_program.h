#pragma once
// A small Cx4 program for the machine tests: it sums start + (start - 1) +
// ... + 1 into gpr0 in a loop and halts (the halt raises the chip's
// interrupt), placed as the board's program ROM at $01:8000.

#include <cstdint>

#include "support/cart_image.h"

inline void cx4_put_sum_program(CartImage& img, uint8_t start) {
  const uint16_t program[] = {
      0x6400,  // 00 a := 0
      0xE060,  //    gpr0 := a
      static_cast<uint16_t>(0x6400 | start),  //    a := start
      0xE061,  //    gpr1 := a
      0x6060,  // 04 a := gpr0
      0x8061,  //    a += gpr1
      0xE060,  //    gpr0 := a
      0x6061,  //    a := gpr1
      0x9401,  //    a -= 1
      0xE061,  //    gpr1 := a
      0x0C0C,  //    jump to 0C when zero
      0x0804,  //    jump to 04
      0xFC00,  // 0C halt
  };
  uint32_t at = 0x018000;
  for (const uint16_t word : program) {
    cart_image_put_word(img, at, word);
    at += 2;
  }
}
