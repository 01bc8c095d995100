// The game module's description of itself to the runtime.

#include "runtime/runtime.h"
#include "runtime/scheduler.h"

namespace {

const GameDescriptor voror_tornik_descriptor = {
    "voror_tornik",    // game name: coverage file names and the manifest's title
    nullptr,           // no initialisation hook
    schedule_frame,    // NMI, main and IRQ slices of each frame
    render_frame,      // the picture pass
    "tornik",          // short name
    save_glue_state,   // scheduler state out (no caller)
    load_glue_state,   // scheduler state in (no caller)
    after_load_state,  // clocks and deadline after a load (no caller)
    nullptr,
};

}  // namespace

const GameDescriptor* game_descriptor() { return &voror_tornik_descriptor; }
