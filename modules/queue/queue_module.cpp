// The _queue module. A SimpleQueue keeps its items in a ring buffer under a
// one-byte mutex (held for a few instructions, never while waiting) and
// counts them in a semaphore: an atomic count that a getter finding none
// sleeps on (a futex word). get() takes one from the count and the front
// item in one hold of the buffer mutex, so each put lets exactly one get
// through and a fork never finds a count taken for an item still queued.
// A blocking get waits detached from the interpreter; on the signal-handling
// thread it sleeps on the handlers' wake word instead, so that a signal
// ends the wait and runs the handlers. No pthread mutex or condition
// variable is used: a thread stopped for a fork, or running detached while
// another forks, can never leave one taken in the child.
#include "modules/queue/queue_module.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <optional>

#include "modules/collections/ring_buffer.h"
#include "modules/thread/thread_internal.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/signals/signals.h"
#include "runtime/support/fault.h"
#include "runtime/sync/locks.h"
#include "runtime/sync/park.h"
#include "runtime/types/class_create.h"
#include "runtime/types/inherit.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"

namespace dz {

struct PySimpleQueue {
    static const ObjectVTable vtable;
    RawMutex buf_mu;
    RingBuffer buf;
    std::atomic<uint32_t> count{0};     // items a get may still take; getters sleep on it
    std::atomic<uint32_t> sleepers{0};  // getters asleep on count, or about to be
    std::atomic<bool> handler_waiting{false};  // the signal-handling thread sleeps on its wake word

    PySimpleQueue() { buf.reserve(8); }
    PySimpleQueue(PySimpleQueue&& o) noexcept
        : buf(std::move(o.buf)), count(o.count.load(std::memory_order_relaxed)) {}
};

namespace {
// The queued items, under the buffer mutex (nothing when it is held: a
// traverse never waits). Clearing empties the buffer; a get then finds it
// empty.
void simple_queue_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* q = payload_unchecked<PySimpleQueue>(obj);
    if (!q->buf_mu.try_lock()) return;
    for (uint32_t i = 0; i < q->buf.size(); ++i) visit(q->buf.at(i), ctx);
    q->buf_mu.unlock();
}
void simple_queue_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* q = payload_unchecked<PySimpleQueue>(obj);
    std::lock_guard<RawMutex> g(q->buf_mu);
    std::vector<ObjectHeader*> items = q->buf.take_all();
    out.insert(out.end(), items.begin(), items.end());
}
}  // namespace

DZ_DEFINE_PAYLOAD(PySimpleQueue, &simple_queue_traverse, &simple_queue_clear);

namespace {

using Clock = std::chrono::steady_clock;

ObjectHeader* empty_class(VirtualMachine& vm) {
    static OnceFlag once;
    static ObjectHeader* cls = nullptr;
    once.call_once([&] {
        cls = new_exception_type(vm, "_queue", "Empty").release();
        type_set_attr(cls, intern_str("__doc__"), new_str("Exception raised by Queue.get(block=0)/get_nowait()."));
    });
    return cls;
}

PyErr raise_queue_empty(VirtualMachine& vm) {
    ObjResult e = call_no_args(vm, empty_class(vm));
    if (e.is_err()) return e.take_err();
    return PyErr(e.take());
}

CallResult<PySimpleQueue*> simple_queue_downcast(VirtualMachine& vm, ObjectHeader* o) {
    auto* q = payload_of<PySimpleQueue>(o);
    if (!q || !object_is_instance_of_type(o, simple_queue_class()))
        return new_downcast_type_error(vm, simple_queue_class(), o);
    return q;
}

void put_item(PySimpleQueue& q, OwnedRef item) {
    {
        std::lock_guard<RawMutex> g(q.buf_mu);
        q.buf.push_back(item.release());
    }
    // The increment and the look at the sleepers, and a getter's count of
    // itself and the futex's look at the count, are ordered one after the
    // other: either this put sees the getter and wakes it, or the getter's
    // wait sees the new count and does not sleep. The same holds for the
    // signal-handling thread's flag and its look at the count.
    q.count.fetch_add(1, std::memory_order_seq_cst);
    if (q.sleepers.load(std::memory_order_seq_cst) != 0) sync_detail::futex_wake(&q.count, 1);
    if (q.handler_waiting.load(std::memory_order_seq_cst)) wake_handler_thread();
}

// Takes one from the count and the front item together, under the buffer
// mutex: a getter never sleeps (detached, waiting for the mutex) between
// the two, so a fork cannot leave a count already taken for an item still
// in the buffer. False when the count was 0; `item` stays null when the
// collector emptied the buffer.
bool take_item(PySimpleQueue& q, ObjectHeader*& item) {
    if (q.count.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard<RawMutex> g(q.buf_mu);
    uint32_t c = q.count.load(std::memory_order_acquire);
    for (;;) {
        if (c == 0) return false;
        if (q.count.compare_exchange_weak(c, c - 1, std::memory_order_acquire, std::memory_order_acquire))
            break;
    }
    if (q.buf.empty()) return true;
    q.buf.shrink_if_sparse();
    item = q.buf.pop_front();
    return true;
}

// Takes one from the count and its item (see take_item): true when taken,
// false when not (non-blocking, or the deadline passed), or the exception
// of a signal handler. The signal-handling thread sleeps on its wake word,
// so that a signal ends the sleep: the handlers run and the wait goes on
// with the same deadline.
CallResult<bool> semaphore_acquire(VirtualMachine& vm, PySimpleQueue& q, bool blocking,
                                   std::optional<Clock::time_point> deadline, ObjectHeader*& item) {
    auto take = [&q, &item] { return take_item(q, item); };
    if (take()) return true;
    if (!blocking) return false;
    const bool interruptible = may_run_signal_handlers(vm);
    for (;;) {
        if (!interruptible) {
            int64_t timeout_ns = -1;
            if (deadline) {
                auto left = *deadline - Clock::now();
                if (left <= Clock::duration::zero()) return false;
                timeout_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            }
            q.sleepers.fetch_add(1, std::memory_order_seq_cst);
            quiescent_detach();
            sync_detail::futex_wait_for(&q.count, 0, timeout_ns);
            quiescent_attach();
            q.sleepers.fetch_sub(1, std::memory_order_relaxed);
            if (take()) return true;
            continue;
        }
        // The word is read, then the flag set, then the count looked at: a
        // put after that look bumps the word and the sleep returns at once.
        uint32_t seen = handler_wake_seen();
        q.handler_waiting.store(true, std::memory_order_seq_cst);
        if (take()) {
            q.handler_waiting.store(false, std::memory_order_relaxed);
            return true;
        }
        quiescent_detach();
        HandlerSleep slept = handler_thread_sleep(seen, deadline);
        quiescent_attach();
        q.handler_waiting.store(false, std::memory_order_relaxed);
        if (take()) return true;
        if (slept == HandlerSleep::TimedOut) return false;
        if (slept == HandlerSleep::Signal) DZ_CHECK(check_signals(vm));
    }
}

// ---- class slots ----------------------------------------------------------------------

ObjResult simple_queue_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("SimpleQueue"), 0, 0);
    DZ_CHECK(b.finish());
    DZ_CHECK(check_instance_class(vm, cls, simple_queue_class()));
    bool with_dict = type_payload(cls)->has_flag(tpflags::HAS_DICT);
    OwnedRef obj = alloc_emplace<PySimpleQueue>(OwnedRef::borrow(cls), with_dict ? new_dict_object() : OwnedRef());
    gc_track(obj.get());
    return obj;
}

ObjResult simple_queue_repr(VirtualMachine& vm, ObjectHeader* self) {
    if (!payload_of<PySimpleQueue>(self)) return unexpected_payload_error(vm, "__repr__");
    return new_str(fmt::format("<_queue.SimpleQueue at {:#x}>", reinterpret_cast<uintptr_t>(self)));
}

ObjResult simple_queue_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
    if (!payload_of<PySimpleQueue>(a)) return unexpected_payload_error(vm, "__eq__");
    if (op == PyComparisonOp::Equal && a == b) return bool_object(vm, true);
    if (op == PyComparisonOp::NotEqual && a == b) return bool_object(vm, false);
    return seq_not_implemented(vm);
}

// ---- methods --------------------------------------------------------------------------

ObjResult sq_empty(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySimpleQueue * q, simple_queue_downcast(vm, self.get()));
    std::lock_guard<RawMutex> g(q->buf_mu);
    return bool_object(vm, q->buf.empty());
}

ObjResult sq_qsize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySimpleQueue * q, simple_queue_downcast(vm, self.get()));
    uint32_t n;
    {
        std::lock_guard<RawMutex> g(q->buf_mu);
        n = q->buf.size();
    }
    return new_int_i64(n);
}

ObjResult sq_put(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 4);
    OwnedRef self = b.required();
    OwnedRef item = b.required();
    OwnedRef block = b.pos_or_kw("block");
    OwnedRef timeout = b.pos_or_kw("timeout");
    DZ_CHECK(b.finish());
    DZ_TRY(PySimpleQueue * q, simple_queue_downcast(vm, self.get()));
    if (block) DZ_CHECK(arg_to_bool(vm, block.get()));
    put_item(*q, std::move(item));
    return none_object(vm);
}

ObjResult sq_put_nowait(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(PySimpleQueue * q, simple_queue_downcast(vm, pair.first.get()));
    put_item(*q, std::move(pair.second));
    return none_object(vm);
}

ObjResult get_common(VirtualMachine& vm, ObjectHeader* self, PySimpleQueue& q, bool blocking,
                     std::optional<Clock::time_point> deadline) {
    OwnedRef keep = OwnedRef::borrow(self);  // the queue outlives the wait
    ObjectHeader* item = nullptr;
    DZ_TRY(bool taken, semaphore_acquire(vm, q, blocking, deadline, item));
    if (!taken || !item) return raise_queue_empty(vm);
    return OwnedRef::adopt(item);
}

ObjResult sq_get(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 3);
    OwnedRef self = b.required();
    OwnedRef block_obj = b.pos_or_kw("block");
    OwnedRef timeout_obj = b.pos_or_kw("timeout");
    DZ_CHECK(b.finish());
    DZ_TRY(PySimpleQueue * q, simple_queue_downcast(vm, self.get()));
    bool blocking = true;
    if (block_obj) {
        DZ_TRY(bool v, arg_to_bool(vm, block_obj.get()));
        blocking = v;
    }
    std::optional<double> timeout;
    if (timeout_obj && timeout_obj.get() != vm.ctx->none_value) {
        DZ_TRY(double t, timeout_seconds_arg(vm, timeout_obj.get()));
        timeout = t;
    }
    std::optional<Clock::time_point> deadline;
    if (blocking && timeout) {
        if (*timeout < 0) return new_value_error(vm, "'timeout' must be a non-negative number");
        // A time-out past the clock's range waits without a deadline.
        if (*timeout < 9223372036.0) {
            auto span = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*timeout));
            deadline = Clock::now() + span;
        }
    }
    return get_common(vm, self.get(), *q, blocking, deadline);
}

ObjResult sq_get_nowait(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySimpleQueue * q, simple_queue_downcast(vm, self.get()));
    return get_common(vm, self.get(), *q, false, std::nullopt);
}

constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kFastKw = methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS;

const PyMethodDef kSimpleQueueMethods[] = {
    {"empty", &sq_empty, kNoArgs, "empty($self, /)\n--\n\nReturn True if the queue is empty, False otherwise (not reliable!)."},
    {"qsize", &sq_qsize, kNoArgs, "qsize($self, /)\n--\n\nReturn the approximate size of the queue (not reliable!)."},
    {"put", &sq_put, kFastKw,
     "put($self, args, /)\n--\n\nPut the item on the queue.\n\n"
     "The optional 'block' and 'timeout' arguments are ignored, as this method\n"
     "never blocks.  They are provided for compatibility with the Queue class."},
    {"put_nowait", &sq_put_nowait, methflags::METHOD | methflags::O,
     "put_nowait($self, item, /)\n--\n\nPut an item into the queue without blocking.\n\n"
     "This is exactly equivalent to `put(item)` and is only provided\n"
     "for compatibility with the Queue class."},
    {"get", &sq_get, kFastKw,
     "get($self, args, /)\n--\n\nRemove and return an item from the queue.\n\n"
     "If optional args 'block' is true and 'timeout' is None (the default),\n"
     "block if necessary until an item is available. If 'timeout' is\n"
     "a non-negative number, it blocks at most 'timeout' seconds and raises\n"
     "the Empty exception if no item was available within that time.\n"
     "Otherwise ('block' is false), return an item if one is immediately\n"
     "available, else raise the Empty exception ('timeout' is ignored\n"
     "in that case)."},
    {"get_nowait", &sq_get_nowait, kNoArgs,
     "get_nowait($self, /)\n--\n\nRemove and return an item from the queue without blocking.\n\n"
     "Only get an item if one is immediately available. Otherwise\n"
     "raise the Empty exception."},
    DZ_CLASS_GETITEM_METHOD,
};

ObjectHeader* make_simple_queue_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_queue.SimpleQueue";
    rec.doc = "Simple, unbounded, reentrant FIFO queue.";
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_WEAKREF;
    rec.basic_size = sizeof(PySimpleQueue);
    rec.tp_new = &simple_queue_new;
    rec.tp_repr = &simple_queue_repr;
    rec.tp_richcompare = &simple_queue_richcompare;
    rec.tp_hash = &hash_not_implemented;
    rec.methods = kSimpleQueueMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kSimpleQueueMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_queue");
    return cls;
}

VoidResult queue_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    if (set_attr(vm, module, intern_str("Empty"), empty_class(vm)).is_err() ||
        set_attr(vm, module, intern_str("SimpleQueue"), simple_queue_class()).is_err())
        fatal_fault("_queue: the module could not be set up");
    return {};
}

}  // namespace

ObjectHeader* simple_queue_class() {
    static ObjectHeader* const cls = make_simple_queue_class();
    return cls;
}

const PyModuleDef kQueueModuleDef = {
    "_queue", nullptr, 0,
    "C implementation of the Python queue module.\n"
    "This module is an implementation detail, please do not use it directly.",
    nullptr, &queue_module_exec};

}  // namespace dz
