// The variables of a frame object as the frame properties and the locals
// proxy see them, and the rule that keeps other threads out of a running
// frame's variables.
#pragma once
#include <cstdint>

#include "runtime/object/result.h"
#include "vm/eval/traceback.h"

namespace dz {

struct CodeObject;
struct Coro;

// Slot kind bits of a code object's localsplus_kinds.
inline constexpr uint8_t kSlotHidden = 0x10;
inline constexpr uint8_t kSlotCell = 0x40;
inline constexpr uint8_t kSlotFree = 0x80;

// The variable slots of a frame object: the frame's own while it runs or is
// suspended, else the copy the object kept when it ended (empty once
// cleared).
struct FrameSlots {
    PyStackRef* slots = nullptr;
    uint32_t count = 0;
    CodeObject* code = nullptr;
};
FrameSlots frame_slots(PyFrameObject* p);

// The value of slot k (a cell's contents for cell and free slots), or null.
OwnedRef frame_slot_value(const FrameSlots& s, uint32_t k);

// Permission to touch a frame's variables, decided with the world stopped
// when the frame is not on this thread: a frame running on another
// thread refuses ("cannot access frame locals while the frame is executing
// in another thread"); a suspended generator's frame is held by the
// generator's running claim until the access ends, so it cannot be resumed
// meanwhile. Slots are also read and exchanged atomically, and values a
// write displaces are kept, never released, while the frame object lives.
class FrameAccess {
public:
    FrameAccess() = default;
    FrameAccess(const FrameAccess&) = delete;
    ~FrameAccess();
    VoidResult begin(VirtualMachine& vm, PyFrameObject* p);

private:
    Coro* claimed_ = nullptr;
    OwnedRef owner_;  // the claimed generator, kept alive while claimed
};

// Whether the frame is on the current thread's frame chain.
bool frame_on_current_thread(VirtualMachine& vm, InterpreterFrame* f);

// A new FrameLocalsProxy of a frame object.
ObjResult new_frame_locals_proxy(VirtualMachine& vm, ObjectHeader* frame);

// The kind of a value a line jump pops (3 bits each in the frame object's
// pending_start_shape, the first to pop lowest) that an except block saved:
// the exception handled before the block, handled again once it is popped.
inline constexpr int64_t kJumpKindException = 2;

// The f_lineno setter: a checked jump of the frame to another line.
VoidResult frame_set_lineno(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value);

// Clears a frame object that is not running: its variables, extra locals,
// displaced values, trace function and f_back.
void frame_object_release_variables(PyFrameObject* p);

}  // namespace dz
