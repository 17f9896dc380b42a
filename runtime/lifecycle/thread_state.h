// Thread states of an interpreter: attach/detach and stop-the-world.
//
// Every OS thread that runs Python code for an interpreter owns a thread
// state there, ATTACHED while it runs Python code and DETACHED around every
// call that may block. Stopping the world parks every other thread: the
// detached ones cannot attach until the world restarts, the attached ones
// suspend themselves at their next safe point.
#pragma once

namespace dz {

struct InterpreterState;

// Stops every other thread of `interp` and returns once all of them are
// suspended (or shutting down). Only one stop runs at a time per interpreter.
void stop_the_world(InterpreterState& interp);
// Lets the threads stopped by stop_the_world run again.
void start_the_world(InterpreterState& interp);

}  // namespace dz
