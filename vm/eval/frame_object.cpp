// The Python-visible attributes of frame and traceback objects: the frame
// properties (f_code, f_lineno, f_locals, f_back, f_trace ...), clear() and
// repr(); the traceback properties with the loop check of tb_next, and the
// traceback constructor. Also the frame's variable slots as the locals
// proxy reads them, and the access rule for frames of other threads.
#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/cell.h"
#include "runtime/call/method_def.h"
#include "runtime/descr/descr.h"
#include "runtime/descr/downcast.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "vm/code/code_object.h"
#include "vm/eval/frame_locals.h"
#include "vm/eval/names.h"
#include "vm/eval/traceback.h"
#include "vm/gen/coro.h"

namespace dz {

ObjResult fast_locals_snapshot(VirtualMachine& vm, InterpreterFrame* fr) {
    CodeObject* code = fr->code_payload();
    OwnedRef d = new_dict_object();
    uint32_t n = fr->lp.nlocalsplus;
    for (uint32_t k = 0; k < n && k < code->localsplus_names.size(); ++k) {
        uint8_t kind = k < code->localsplus_kinds.size() ? code->localsplus_kinds[k] : 0;
        if (kind & kSlotHidden) continue;
        ObjectHeader* v = stackref_object(fr->lp.slots[k]);
        OwnedRef value;
        if (v && (kind & (kSlotCell | kSlotFree)) && is_cell(v)) value = cell_get(payload_unchecked<PyCell>(v));
        else if (v) value = OwnedRef::borrow(v);
        if (!value) continue;
        DZ_CHECK(dict_set_item(vm, d.get(), code->localsplus_names[k].get(), value.get()));
    }
    return d;
}

void frame_object_leaving(VirtualMachine& vm, InterpreterFrame* frame) {
    // A generator's frame leaves the chain at every yield; while suspended
    // it has no caller, and its variables stay in the generator.
    if (frame->generator) return;
    auto* p = payload_unchecked<PyFrameObject>(frame->frame_object);
    // frame.clear() and readers on other threads reach these fields through
    // the object: they change under its extras lock. What a field already
    // held is released after it.
    OwnedRef back, locals;
    if (frame->previous) back = get_frame_object(vm, frame->previous);
    if (!(frame->code_payload()->co_flags & coflags::OPTIMIZED) && frame->locals_set && frame->locals)
        locals = OwnedRef::borrow(frame->locals);
    if (!back && !locals) return;
    MutexGuard g(p->extras_mu);
    if (back && !p->back) p->back = std::move(back);
    if (locals && !p->locals) p->locals = std::move(locals);
}

FrameSlots frame_slots(PyFrameObject* p) {
    FrameSlots s;
    s.code = payload_unchecked<CodeObject>(p->code.get());
    if (InterpreterFrame* live = frame_object_live(p)) {
        s.slots = live->lp.slots;
        s.count = live->lp.nlocalsplus;
    } else {
        s.slots = p->fast.data();
        s.count = uint32_t(p->fast.size());
    }
    if (s.count > s.code->localsplus_names.size()) s.count = uint32_t(s.code->localsplus_names.size());
    return s;
}

OwnedRef frame_slot_value(const FrameSlots& s, uint32_t k) {
    PyStackRef r = std::atomic_ref<PyStackRef>(s.slots[k]).load(std::memory_order_acquire);
    ObjectHeader* v = stackref_object(r);
    if (!v) return OwnedRef();
    uint8_t kind = k < s.code->localsplus_kinds.size() ? s.code->localsplus_kinds[k] : 0;
    if ((kind & (kSlotCell | kSlotFree)) && is_cell(v)) return cell_get(payload_unchecked<PyCell>(v));
    return OwnedRef::borrow(v);
}

bool frame_on_current_thread(VirtualMachine& vm, InterpreterFrame* f) {
    for (InterpreterFrame* cur = vm.current_frame.load(std::memory_order_acquire); cur; cur = cur->previous)
        if (cur == f) return true;
    return false;
}

namespace {
PyErr frame_access_error(VirtualMachine& vm) {
    return new_runtime_error(vm, "cannot access frame locals while the frame is executing in another thread");
}
}  // namespace


VoidResult FrameAccess::begin(VirtualMachine& vm, PyFrameObject* p) {
    InterpreterFrame* live = frame_object_live(p);
    if (!live || frame_on_current_thread(vm, live)) return {};
    // The frame belongs to another thread or to a generator: it may run,
    // suspend or end at any moment there, so it is looked at with the world
    // stopped. A generator's frame is then held by the generator's running
    // claim (and the generator by a reference) until the access ends, which
    // keeps it from being resumed, on any thread, while the variables are
    // read or replaced; a claim held elsewhere means it runs there. Any
    // other thread's frame is running: its variables are that thread's.
    bool refused = false;
    OwnedRef held;
    // (Code run with no interpreter cannot stop one; it decides directly.)
    InterpreterState* world = vm.interp;
    if (world) stop_the_world(*world);
    live = frame_object_live(p);
    if (live) {
        Coro* c = live->generator ? coro_of(live->generator) : nullptr;
        if (!c) {
            refused = live->get_state() == FrameState::Executing;
        } else if (!try_incref(live->generator)) {
            refused = true;  // the generator is being freed
        } else {
            held = OwnedRef::adopt(live->generator);
            if (c->running.exchange(1, std::memory_order_acq_rel) != 0) {
                refused = true;
            } else {
                claimed_ = c;
                owner_ = std::move(held);
            }
        }
    }
    if (world) start_the_world(*world);
    held.reset();  // after the restart: a finaliser may run
    if (refused) return frame_access_error(vm);
    return {};
}

FrameAccess::~FrameAccess() {
    // The claim goes first; the generator's reference (owner_) after it.
    if (claimed_) claimed_->running.store(0, std::memory_order_release);
}

void frame_object_release_variables(PyFrameObject* p) {
    // Other threads may read the slots through a locals proxy at the same
    // time (an atomic load, then a count): each slot is emptied atomically in
    // place (the vector itself stays), and what it held is dropped once every
    // thread has passed a safe point.
    std::vector<ObjectHeader*> fast;
    for (PyStackRef& s : p->fast) {
        PyStackRef old = std::atomic_ref<PyStackRef>(s).exchange(kEmptyRef, std::memory_order_acq_rel);
        if (old && !(old & 1)) fast.push_back(stackref_object(old));
    }
    OwnedRef trace = p->trace.exchange(OwnedRef());
    OwnedRef locals, back, extra;
    std::vector<OwnedRef> kept;
    {
        MutexGuard g(p->extras_mu);
        locals = std::move(p->locals);
        back = std::move(p->back);
        extra = std::move(p->extra_locals);
        kept = std::move(p->kept);
        p->kept.clear();
    }
    // Released after the fields are emptied: a finaliser run by a released
    // value sees a cleared frame. The values a proxy displaced from slots may
    // still be in another thread's hands the same way.
    for (ObjectHeader* o : fast) release_when_quiescent(o);
    for (OwnedRef& k : kept) release_when_quiescent(k.release());
}

namespace {

ObjResult none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

CallResult<PyFrameObject*> downcast_frame(VirtualMachine& vm, ObjectHeader* o) {
    return downcast<PyFrameObject>(vm, o, vm.ctx->frame_type);
}

// Reading the position, the caller or the generator of a frame object's
// frame, and what frame.clear() finds it doing. The thread running a frame
// writes its lasti and links with plain stores (the run loop's hot path),
// and ends it when it returns. A reader on another thread therefore stops
// the world first: the running thread then waits at a safe point between
// two instructions, a suspended generator cannot be resumed, and the frame
// cannot end while it is read (its memory is given back only after
// `live` is emptied, and detaching has no safe point). The frame's own
// thread reads directly. A frame that has ended costs one acquire load:
// detaching the object publishes its final position and variables before
// `live` is emptied with release, so the owner's exit path takes no lock.
class LiveFrameRead {
public:
    LiveFrameRead(VirtualMachine& vm, PyFrameObject* p) : p_(p) {
        live_ = frame_object_live(p);
        if (!live_ || !vm.interp || frame_on_current_thread(vm, live_)) return;
        stopped_ = vm.interp;
        stop_the_world(*stopped_);
        live_ = frame_object_live(p);  // the frame may have ended meanwhile
    }
    LiveFrameRead(const LiveFrameRead&) = delete;
    ~LiveFrameRead() {
        if (stopped_) start_the_world(*stopped_);
    }
    // The running or suspended frame; null once it has ended.
    InterpreterFrame* live() const { return live_; }
    // The index of the next unit to fetch (0 before the frame starts).
    uint32_t next_index() const { return live_ ? live_->lasti : p_->lasti; }
    // Index of the last instruction run (0 before the frame starts).
    uint32_t last_instr() const {
        uint32_t n = next_index();
        return n ? n - 1 : 0;
    }
    // The current line: before the frame starts its first line (at least 1),
    // afterwards the line of the last instruction run; -1 when it has none.
    int32_t line() const {
        const CodeObject* code = payload_unchecked<CodeObject>(p_->code.get());
        if (next_index() == 0) return code->co_firstlineno ? int32_t(code->co_firstlineno) : 1;
        return code_line_at(code, last_instr());
    }

private:
    PyFrameObject* p_;
    InterpreterFrame* live_ = nullptr;
    InterpreterState* stopped_ = nullptr;
};

ObjResult f_code(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFrameObject * p, downcast_frame(vm, self));
    return p->code.clone();
}
ObjResult f_lineno(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFrameObject * p, downcast_frame(vm, self));
    int32_t line = LiveFrameRead(vm, p).line();
    if (line < 0) return none_ref(vm);
    return new_int_u32(uint32_t(line));
}
ObjResult f_builtins(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFrameObject * p, downcast_frame(vm, self));
    return p->builtins.clone();
}
ObjResult f_globals(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFrameObject * p, downcast_frame(vm, self));
    return p->globals.clone();
}
ObjResult f_lasti(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFrameObject * p, downcast_frame(vm, self));
    return new_int_u32(LiveFrameRead(vm, p).last_instr() * 2);
}
ObjResult f_trace(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFrameObject * p, downcast_frame(vm, self));
    if (OwnedRef t = p->trace.get()) return t;
    return none_ref(vm);
}
VoidResult f_trace_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyFrameObject * p, downcast_frame(vm, self));
    OwnedRef v;
    if (value && value != vm.ctx->none_value) v = OwnedRef::borrow(value);
    bool setting = bool(v);
    // Swapped under the field's lock (other threads read and set it through
    // the frame object); the old value is released after the lock.
    OwnedRef old = p->trace.exchange(std::move(v));
    // Setting a trace function on a running frame: the next line event
    // comes with the next change of line.
    if (setting && !old) {
        LiveFrameRead read(vm, p);
        if (InterpreterFrame* live = read.live(); live && live->lasti > 0) {
            int32_t line = read.line();
            if (line >= 0) live->last_traced_line = line;
        }
    }
    return VoidResult();
}
ObjResult f_back(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFrameObject * p, downcast_frame(vm, self));
    {
        LiveFrameRead read(vm, p);
        if (read.live() && read.live()->previous) return get_frame_object(vm, read.live()->previous);
    }
    // Read once the world runs again: its lock is not one to wait for while
    // the other threads are stopped.
    OwnedRef back;
    {
        MutexGuard g(p->extras_mu);
        back = p->back.clone();
    }
    if (back) return back;
    return none_ref(vm);
}
ObjResult f_generator(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFrameObject * p, downcast_frame(vm, self));
    LiveFrameRead read(vm, p);
    // A generator already being freed (its count zero) is not handed out:
    // its frame is ending.
    if (read.live() && read.live()->generator && try_incref(read.live()->generator))
        return OwnedRef::adopt(read.live()->generator);
    return none_ref(vm);
}
// Whether a hidden slot (a comprehension variable of module or class code)
// is bound: such a frame's f_locals must show it, so it is a proxy.
bool hidden_slot_bound(PyFrameObject* p) {
    FrameSlots s = frame_slots(p);
    for (uint32_t k = 0; k < s.count && k < s.code->localsplus_kinds.size(); ++k)
        if ((s.code->localsplus_kinds[k] & kSlotHidden) && frame_slot_value(s, k)) return true;
    return false;
}

ObjResult f_locals(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFrameObject * p, downcast_frame(vm, self));
    const CodeObject* code = payload_unchecked<CodeObject>(p->code.get());
    {
        FrameAccess access;
        DZ_CHECK(access.begin(vm, p));
        if ((code->co_flags & coflags::OPTIMIZED) || hidden_slot_bound(p)) return new_frame_locals_proxy(vm, self);
    }
    if (InterpreterFrame* live = frame_object_live(p)) return OwnedRef::borrow(frame_locals_mapping(live));
    // Two threads asking at once share one mapping.
    OwnedRef fresh;
    {
        MutexGuard g(p->extras_mu);
        if (p->locals) return p->locals.clone();
    }
    fresh = new_dict_object();
    MutexGuard g(p->extras_mu);
    if (!p->locals) p->locals = fresh.clone();
    return p->locals.clone();
}

// f_trace_lines and f_trace_opcodes: two bytes under one lock of their own.
// Any int is accepted: only zero or not matters (a big int is non-zero).
template <bool PyFrameObject::*Flag>
ObjResult trace_flag_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFrameObject * p, downcast_frame(vm, self));
    bool on;
    {
        MutexGuard g(p->trace_flags_lock);
        on = p->*Flag;
    }
    return OwnedRef::borrow(on ? vm.ctx->true_value : vm.ctx->false_value);
}
template <bool PyFrameObject::*Flag>
VoidResult trace_flag_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyFrameObject * p, downcast_frame(vm, self));
    if (!value) return new_type_error(vm, "can't delete numeric/char attribute");
    int64_t v;
    if (!is_int(value)) return new_type_error(vm, "attribute value type must be bool");
    bool on = !(int_to_i64(value, v) && v == 0);
    MutexGuard g(p->trace_flags_lock);
    std::atomic_ref<bool>(p->*Flag).store(on, std::memory_order_relaxed);
    return VoidResult();
}

ObjResult frame_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFrameObject * p, downcast_frame(vm, self));
    const CodeObject* code = payload_unchecked<CodeObject>(p->code.get());
    DZ_TRY(OwnedRef file, object_repr(vm, code->source_path.get()));
    std::string_view file_text, name_text;
    as_str(file.get(), file_text);
    as_str(code->co_name.get(), name_text);
    return new_str(fmt::format("<frame at {:#x}, file {}, line {}, code {}>", reinterpret_cast<uintptr_t>(self),
                               file_text, LiveFrameRead(vm, p).line(), name_text));
}

ObjResult frame_clear(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(PyFrameObject * p, downcast_frame(vm, self.get()));
    // What the frame is doing is decided while it is held still (a frame of
    // another thread or a generator's with the world stopped), since its
    // owner may end it at any moment: ending it publishes the final
    // variables into the object and then empties `live`, which is read with
    // acquire. Nothing here waits or runs code while the world is stopped.
    enum class Found : uint8_t { Ended, Executing, Suspended, Unstarted } found = Found::Ended;
    OwnedRef unstarted;
    {
        LiveFrameRead read(vm, p);
        if (InterpreterFrame* live = read.live()) {
            if (!live->generator || live->get_state() == FrameState::Executing || frame_on_current_thread(vm, live)) {
                found = Found::Executing;
            } else if (live->lasti != 0) {
                found = Found::Suspended;
            } else if (try_incref(live->generator)) {
                found = Found::Unstarted;
                unstarted = OwnedRef::adopt(live->generator);
            } else {
                found = Found::Executing;  // its generator is being freed, which ends the frame
            }
        }
    }
    switch (found) {
    case Found::Executing: return new_runtime_error(vm, "cannot clear an executing frame");
    case Found::Suspended: return new_runtime_error(vm, "cannot clear a suspended frame");
    case Found::Unstarted:
        // A generator kind that never started: its finaliser closes it (a
        // coroutine warns that it was never awaited), which releases the
        // frame.
        if (is_coroutine_object(unstarted.get())) coroutine_finalize(vm, unstarted.get());
        else if (is_generator_object(unstarted.get())) generator_finalize(vm, unstarted.get());
        return none_ref(vm);
    case Found::Ended: break;
    }
    frame_object_release_variables(p);
    return none_ref(vm);
}

const PyMethodDef kFrameMethods[] = {
    {"clear", &frame_clear, methflags::METHOD | methflags::NOARGS,
     "clear($self, /)\n--\n\nClear all references held by the frame."},
};

void fill_frame_slots(TypeSlotRecord& r) {
    r.tp_repr = &frame_repr;
    r.methods = kFrameMethods;
    r.method_count = std::size(kFrameMethods);
}

void add_frame_properties(ObjectHeader* cls) {
    add_property(cls, "f_code", &f_code);
    add_property(cls, "f_lineno", &f_lineno, &frame_set_lineno);
    add_property(cls, "f_builtins", &f_builtins);
    add_property(cls, "f_trace", &f_trace, &f_trace_set);
    add_property(cls, "f_lasti", &f_lasti);
    add_property(cls, "f_globals", &f_globals);
    add_member(cls, "f_trace_lines", MemberKind::Bool, &trace_flag_get<&PyFrameObject::trace_lines>,
               &trace_flag_set<&PyFrameObject::trace_lines>);
    add_member(cls, "f_trace_opcodes", MemberKind::Bool, &trace_flag_get<&PyFrameObject::trace_opcodes>,
               &trace_flag_set<&PyFrameObject::trace_opcodes>);
    add_property(cls, "f_back", &f_back);
    add_property(cls, "f_generator", &f_generator);
    add_property(cls, "f_locals", &f_locals);
}

// ---- traceback ------------------------------------------------------------------------------

CallResult<PyTraceback*> downcast_traceback(VirtualMachine& vm, ObjectHeader* o) {
    return downcast<PyTraceback>(vm, o, vm.ctx->traceback_type);
}

ObjResult tb_lasti(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTraceback * t, downcast_traceback(vm, self));
    return new_int_i32(t->lasti);
}
ObjResult tb_lineno(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTraceback * t, downcast_traceback(vm, self));
    if (t->lineno < 0) return none_ref(vm);
    return new_int_i32(t->lineno);
}
ObjResult tb_frame(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTraceback * t, downcast_traceback(vm, self));
    return t->frame.clone();
}
ObjResult tb_next(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTraceback * t, downcast_traceback(vm, self));
    OwnedRef next = t->next.get();
    if (!next) return none_ref(vm);
    return next;
}

// tb_next assignments, one at a time: two of them on different threads
// could otherwise each pass the loop check and together close a loop.
RawMutex g_tb_link_lock;

VoidResult tb_next_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyTraceback * t, downcast_traceback(vm, self));
    if (!value) return new_type_error(vm, "can't delete tb_next attribute");
    OwnedRef next;
    if (value != vm.ctx->none_value) {
        DZ_TRY(PyTraceback * n, downcast_traceback(vm, value));
        (void)n;
        next = OwnedRef::borrow(value);
    }
    OwnedRef old;  // released after the lock: it may end frames and run code
    {
        MutexGuard g(g_tb_link_lock);
        // The chain from the new entry must not come back to this one.
        for (OwnedRef cur = next.clone(); cur; cur = payload_unchecked<PyTraceback>(cur.get())->next.get())
            if (cur.get() == self) return new_value_error(vm, "traceback loop detected");
        old = t->next.exchange(std::move(next));
    }
    return VoidResult();
}

ObjResult tb_dir(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(PyTraceback * t, downcast_traceback(vm, self.get()));
    (void)t;
    std::vector<OwnedRef> names;
    for (const char* n : {"tb_frame", "tb_next", "tb_lasti", "tb_lineno"}) names.push_back(new_str(n));
    return new_list_object(std::move(names));
}

ObjResult traceback_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("traceback");
    ArgBinder b(vm, args, d, 4, 4);
    OwnedRef next = b.pos_or_kw("tb_next", true, 1);
    OwnedRef frame = b.pos_or_kw("tb_frame", true, 2);
    OwnedRef lasti = b.pos_or_kw("tb_lasti", true, 3);
    OwnedRef lineno = b.pos_or_kw("tb_lineno", true, 4);
    DZ_CHECK(b.finish());
    if (next.get() == vm.ctx->none_value) next = OwnedRef();
    if (next && !payload_of<PyTraceback>(next.get()))
        return new_type_error(vm, fmt::format("expected traceback object or None, got '{}'",
                                              type_short_name(next->type_obj())));
    if (!payload_of<PyFrameObject>(frame.get()))
        return new_type_error(vm, fmt::format("traceback() argument 'tb_frame' must be frame, not {}",
                                              type_short_name(frame->type_obj())));
    int64_t lasti_v, lineno_v;
    for (auto* arg : {&lasti, &lineno})
        if (!is_int(arg->get()))
            return new_type_error(vm, fmt::format("'{}' object cannot be interpreted as an integer",
                                                  type_short_name((*arg)->type_obj())));
    if (!int_to_i64(lasti.get(), lasti_v) || lasti_v < INT32_MIN || lasti_v > INT32_MAX ||
        !int_to_i64(lineno.get(), lineno_v) || lineno_v < 0 || lineno_v > INT32_MAX)
        return new_overflow_error(vm, "Python int too large to convert to C int");
    if (lineno_v == 0) return new_value_error(vm, "lineno must be positive");
    if (!type_is_subtype(cls, vm.ctx->traceback_type))
        return new_type_error(vm, fmt::format("'{}' is not a subtype of 'traceback'", type_short_name(cls)));
    PyTraceback t;
    t.next.init(std::move(next));
    t.frame = std::move(frame);
    t.lasti = int32_t(lasti_v);
    t.lineno = int32_t(lineno_v);
    OwnedRef o = alloc_instance(std::move(t), OwnedRef::borrow(cls));
    gc_track(o.get());
    return o;
}

const PyMethodDef kTracebackMethods[] = {
    {"__dir__", &tb_dir, methflags::METHOD | methflags::NOARGS, "__dir__($self, /)\n--\n\n"},
};

void fill_traceback_slots(TypeSlotRecord& r) {
    r.tp_new = &traceback_new;
    r.methods = kTracebackMethods;
    r.method_count = std::size(kTracebackMethods);
}

void add_traceback_properties(ObjectHeader* cls) {
    add_property(cls, "tb_lasti", &tb_lasti);
    add_property(cls, "tb_next", &tb_next, &tb_next_set);
    add_property(cls, "tb_lineno", &tb_lineno);
    add_property(cls, "tb_frame", &tb_frame);
}

}  // namespace

DZ_REGISTER_CLASS_SLOTS(frame_type, fill_frame_slots);
DZ_REGISTER_CLASS_FINISHER(frame_type, add_frame_properties);
DZ_REGISTER_CLASS_SLOTS(traceback_type, fill_traceback_slots);
DZ_REGISTER_CLASS_FINISHER(traceback_type, add_traceback_properties);

}  // namespace dz
