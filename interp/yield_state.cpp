// The yield state: set by a routine that hands control back to the
// interpreter, cleared by the bridge run that resumes it.
#include "interp/bridge_internal.h"

bool yield_pending = false;
uint32_t yield_resume_pc = 0;
int yield_depth = 0;
