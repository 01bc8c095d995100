#pragma once
// The interpreter floor as the routine kit reaches it. The kit lies below the
// interpreter, so it calls the interpreter's entries through these links; the
// runtime start installs them once (interp_floor_links, interp/yield.h).

#include <cstdint>

struct CpuState;

struct RoutineInterpLinks {
  bool (*should_yield)(CpuState*);
  int (*begin_yield)(CpuState*, uint32_t resume_pc24);
  bool (*scheduler_active)();
  bool (*frames_balanced)();
  bool (*returned_above_entry)(uint16_t s_at_return, uint16_t s_now);
  int (*call_gap)(CpuState*, uint32_t target, uint32_t site, uint8_t return_size, uint32_t* out);
  int (*resume_at)(CpuState*, uint32_t pc24, uint32_t site);
  int (*resume_restore_s)(CpuState*, uint32_t pc24, uint32_t site, uint16_t s_restore);
  int (*vector_entry)(CpuState*, uint32_t target, uint32_t site, uint16_t entry_s, uint8_t hrv);
  int (*indirect_dispatch)(CpuState*, uint32_t target, uint32_t site, uint16_t entry_s,
                           uint8_t hrv);
  // The write log's call capture, which the name stack opens and closes
  // around routines whose name begins with the capture prefix; may be null.
  void (*call_capture_begin)(const char* name);
  void (*call_capture_end)();
};

// The links in use; all null until the runtime start installs them.
extern RoutineInterpLinks routine_interp;

// Installs the interpreter floor's entries (the runtime start, once).
void routine_link_interp(const RoutineInterpLinks& links);
