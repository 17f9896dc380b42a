// The records and shared operations of the _asyncio module: the native
// future, its iterator, the task and the module's registries.
#pragma once
#include <atomic>
#include <cstdint>
#include <string_view>

#include "runtime/call/function.h"
#include "runtime/object/object.h"
#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;
struct PyModuleDef;

enum FutureState : uint8_t {
    kFuturePending = 0,
    kFutureCancelled = 1,
    kFutureFinished = 2,
    // Between the winning compare-and-swap from PENDING and the store of the
    // final state: the outcome fields are being written. Seen as pending.
    kFutureCompleting = 3,
};

// Every object field has a lock of its own; the state byte changes from
// PENDING only by compare-and-swap, so one transition wins.
struct PyFuture {
    static const ObjectVTable vtable;
    LockedRef fut_loop;
    LockedRef fut_callback0;
    LockedRef fut_context0;
    LockedRef fut_callbacks;  // list of (callback, context) tuples
    LockedRef fut_exception;
    LockedRef fut_exception_tb;
    LockedRef fut_result;
    LockedRef fut_source_tb;
    LockedRef fut_cancel_msg;
    LockedRef fut_cancelled_exc;
    LockedRef fut_awaited_by;  // one object, or a set
    std::atomic<uint8_t> fut_state{kFuturePending};
    std::atomic<uint8_t> fut_awaited_by_is_set{0};
    std::atomic<uint8_t> fut_log_tb{0};
    std::atomic<uint8_t> fut_blocking{0};
};

struct PyTask : PyFuture {
    static const ObjectVTable vtable;
    LockedRef task_coro;
    LockedRef task_fut_waiter;
    LockedRef task_name;
    LockedRef task_context;
    std::atomic<uint8_t> task_must_cancel{0};
    std::atomic<int32_t> task_num_cancels_requested{0};
    std::atomic<uint8_t> task_log_destroy_pending{1};
};

// The future part of a native future or task, or null.
PyFuture* future_of(ObjectHeader* o);
// The task record when `o` is an instance of the Task class, or null.
PyTask* task_of(ObjectHeader* o);

ObjectHeader* future_class();
ObjectHeader* future_iter_class();
ObjectHeader* task_class();
ObjectHeader* task_step_wrapper_class();
ObjectHeader* task_wakeup_wrapper_class();

// The state as seen from outside (COMPLETING reads as PENDING).
uint8_t future_state(const PyFuture& f);
// One compare-and-swap from PENDING; true when this call won. The winner
// writes the outcome and then calls future_finish_transition.
bool future_begin_transition(PyFuture& f);
void future_finish_transition(PyFuture& f, FutureState to);

// Shared operations.
PyErr new_invalid_state_error(VirtualMachine& vm, std::string_view msg);
ObjResult cancelled_error_class(VirtualMachine& vm);
ObjResult make_cancelled_error(VirtualMachine& vm, PyFuture& f);
VoidResult schedule_future_callbacks(VirtualMachine& vm, ObjectHeader* fut, PyFuture& f);
VoidResult report_to_exception_handler(VirtualMachine& vm, ObjectHeader* loop, ObjectHeader* context);
ObjResult new_future_iter(ObjectHeader* fut);
ObjResult future_repr_info(VirtualMachine& vm, ObjectHeader* fut);
// The loop's get_debug() is true: traceback.extract_stack() into
// fut_source_tb (every error dropped).
void capture_source_traceback(VirtualMachine& vm, PyFuture& f, ObjectHeader* loop);
// Native implementations of the shared Future methods, for Task's table.
ObjResult future_add_done_callback_impl(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* fn,
                                        ObjectHeader* context);
ObjResult future_callbacks_view(VirtualMachine& vm, PyFuture& f);
// The finaliser's "exception was never retrieved" report.
VoidResult report_unretrieved_exception(VirtualMachine& vm, ObjectHeader* self, PyFuture& f);

// Module state (asyncio_state.cpp).
ObjResult call_copy_context(VirtualMachine& vm);
ObjResult get_running_loop_or_error(VirtualMachine& vm);
ObjResult get_event_loop(VirtualMachine& vm);
VoidResult enter_task(VirtualMachine& vm, ObjectHeader* loop, ObjectHeader* task);
VoidResult leave_task(VirtualMachine& vm, ObjectHeader* loop, ObjectHeader* task);
OwnedRef swap_current_task(VirtualMachine& vm, ObjectHeader* loop, ObjectHeader* task);
VoidResult register_task(VirtualMachine& vm, ObjectHeader* task);
VoidResult unregister_task(VirtualMachine& vm, ObjectHeader* task);
VoidResult register_eager_task(VirtualMachine& vm, ObjectHeader* task);
VoidResult unregister_eager_task(VirtualMachine& vm, ObjectHeader* task);
VoidResult future_add_to_awaited_by(VirtualMachine& vm, ObjectHeader* fut, ObjectHeader* waiter);
VoidResult future_discard_from_awaited_by(VirtualMachine& vm, ObjectHeader* fut, ObjectHeader* waiter);

// Task steps (task_step.cpp).
ObjResult task_step(VirtualMachine& vm, ObjectHeader* task, ObjectHeader* exc);
VoidResult task_eager_start(VirtualMachine& vm, ObjectHeader* task, ObjectHeader* loop);
ObjResult new_task_step_wrapper(ObjectHeader* task);
VoidResult loop_call_soon(VirtualMachine& vm, ObjectHeader* loop, ObjectHeader* callback);
// Records the call_soon function of the package's own loop (the first one
// given is kept): step wrappers for such a loop go onto its ready queue.
void adopt_loop_call_soon(ObjectHeader* fn);

// A method called by name with positional arguments and at most one
// keyword argument (null name: none).
ObjResult call_method_kw(VirtualMachine& vm, ObjectHeader* obj, std::string_view method,
                         ObjectHeader* const* args, size_t nargs, std::string_view kw_name,
                         ObjectHeader* kw_value);
// An object's truth: True and False directly, anything else by its test.
CallResult<bool> truth_of(VirtualMachine& vm, ObjectHeader* o);

extern const PyModuleDef kAsyncioModuleDef;

}  // namespace dz
