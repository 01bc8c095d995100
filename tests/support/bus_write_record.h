#pragma once
// An ordered, in-memory record of the bus's writes, taken through its write
// tap (core/bus.h): while a BusWriteRecord lives, every bus_write8 and
// bus_write16 is appended to `writes` before it is routed. One record at a
// time; the tap it found is put back when it goes.

#include <cstdint>
#include <vector>

#include "core/bus.h"

struct BusWrite {
  uint8_t bank;
  uint16_t addr;
  uint16_t value;  // the low byte alone for width 1
  int width;       // 1 (bus_write8) or 2 (bus_write16)
  bool operator==(const BusWrite&) const = default;
};

class BusWriteRecord {
 public:
  BusWriteRecord() : previous_(bus_state.bus_write_tap) {
    active() = this;
    bus_state.bus_write_tap = &BusWriteRecord::tap;
  }
  ~BusWriteRecord() {
    bus_state.bus_write_tap = previous_;
    active() = nullptr;
  }
  BusWriteRecord(const BusWriteRecord&) = delete;
  BusWriteRecord& operator=(const BusWriteRecord&) = delete;

  std::vector<BusWrite> writes;

 private:
  static BusWriteRecord*& active() {
    static BusWriteRecord* record = nullptr;
    return record;
  }
  static void tap(uint8_t bank, uint16_t addr, uint16_t value, int width) {
    active()->writes.push_back(BusWrite{bank, addr, value, width});
  }
  BusWriteTap previous_;
};
