#pragma once
// What the recompiler knows of an assembled set of routine sources, for the
// tests: the bytes each segment holds at its pc24 (planted into synthetic
// images), the blocks of every body it made (first pc24, entry widths of the
// block, static cycles, end) and the labels with their values. The recompiler
// writes one RecompImage per routine list (game_recomp_image for the game).

#include <cstdint>

#include "kit/routine_table.h"

struct RecompSegment {
  uint32_t pc24;
  uint32_t size;
  const uint8_t* bytes;
};

struct RecompBlock {
  const char* routine;  // the body's name, label_STATE
  uint32_t pc24;        // first instruction (the resume address of a yield there)
  uint8_t m;            // widths the block is made for (1 = 8-bit)
  uint8_t x;
  uint32_t cycles;      // static cycle charge
  uint32_t end;         // pc24 just past its last instruction
};

struct RecompSymbol {
  const char* name;
  uint32_t value;
};

struct RecompImage {
  const RecompSegment* segments;
  uint32_t segment_count;
  const RecompBlock* blocks;
  uint32_t block_count;
  const RecompSymbol* symbols;
  uint32_t symbol_count;
  RoutineRow* table;  // the routine table the bodies sit in
  const uint32_t& table_count;
  const RoutineSource* sources;
  const uint32_t& source_count;
};

// The game's sources (a test-only library).
extern const RecompImage game_recomp_image;
