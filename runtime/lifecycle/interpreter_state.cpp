// The process's main interpreter record.
#include "runtime/lifecycle/interpreter_state.h"

namespace dz {
namespace {
std::atomic<InterpreterState*> g_main_state{nullptr};
}  // namespace

InterpreterState* main_interpreter_state() { return g_main_state.load(std::memory_order_acquire); }

void set_main_interpreter_state(InterpreterState* state) { g_main_state.store(state, std::memory_order_release); }

}  // namespace dz
