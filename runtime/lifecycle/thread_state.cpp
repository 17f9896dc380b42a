// Placeholder: thread states and stop-the-world are being built; until then
// stopping the world does nothing.
#include "runtime/lifecycle/thread_state.h"

namespace dz {

void stop_the_world(InterpreterState&) {}
void start_the_world(InterpreterState&) {}

}  // namespace dz
