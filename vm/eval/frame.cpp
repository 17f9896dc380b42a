// Frames: data-stack areas, frame set-up and release, the handled-exception
// stack and the small shared routines of the run loop.
#include "vm/eval/frame.h"

#include <utility>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <string>

#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/context.h"
#include "runtime/gc/collector.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/memory_reserve.h"
#include "runtime/signals/signals.h"
#include "runtime/support/fault.h"
#include "types/containers/dict.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/frame_push.h"
#include "vm/eval/trace.h"
#include "vm/eval/trampoline.h"
#include "vm/eval/traceback.h"
#include "vm/exceptions/exception.h"

namespace dz {

CodeObject* InterpreterFrame::code_payload() const { return payload_unchecked<CodeObject>(code); }

// ---- Data stack ----------------------------------------------------------------------
namespace {

constexpr uint32_t kFirstChunk = 0x4000;
constexpr uint32_t kChunkHeadroom = 4028;

// Bytes of data-stack chunks this thread holds, so that flat calls stop
// growing the data stack at a bound (a program can raise the recursion
// limit without end); signed because a VirtualMachine may be torn down on
// another thread than the one that grew it.
thread_local int64_t t_chunk_bytes = 0;
// Above this the trampoline leaves further calls to the nested path, whose
// native stack guard ends a runaway recursion with RecursionError.
constexpr int64_t kFlatDataStackCap = int64_t(64) << 20;

DataStackChunk* alloc_chunk(uint32_t size, DataStackChunk* previous) {
    if (size > 0x7FFFFFF0u) fatal_fault("invalid chunk layout");
    void* mem = reserve_aligned_alloc(16, size);
    if (!mem) throw_out_of_memory();
    t_chunk_bytes += size;
    auto* c = new (mem) DataStackChunk();
    c->previous = previous;
    c->size = size;
    return c;
}
inline char* chunk_data(DataStackChunk* c) { return datastack_chunk_data(c); }
inline char* chunk_end(DataStackChunk* c) { return reinterpret_cast<char*>(c) + c->size; }

void ensure_first_chunk(DataStack& ds) {
    if (ds.chunk) return;
    ds.chunk = alloc_chunk(kFirstChunk, nullptr);
    // The first 16 bytes of the first chunk's data are never handed out.
    ds.top = chunk_data(ds.chunk) + 16;
    ds.limit = chunk_end(ds.chunk);
}

char* datastack_push_chunk(DataStack& ds, uint32_t bytes) {
    if (bytes > 0xFFFFF043u) fatal_fault("DataStack chunk size overflow");
    uint32_t size = kFirstChunk;
    while (size < uint64_t(bytes) + kChunkHeadroom) {
        if (size >= 0x80000000u / 2 + 1) fatal_fault("DataStack chunk size overflow");
        size *= 2;
    }
    ds.chunk->saved_top = uint32_t(ds.top - reinterpret_cast<char*>(ds.chunk));
    DataStackChunk* c = alloc_chunk(size, ds.chunk);
    ds.chunk = c;
    ds.limit = chunk_end(c);
    char* area = chunk_data(c);
    ds.top = area + bytes;
    return area;
}

}  // namespace

void datastack_pop_to(DataStack& ds, char* addr) {
    while (ds.chunk && !(addr >= chunk_data(ds.chunk) && addr <= chunk_end(ds.chunk))) {
        DataStackChunk* prev = ds.chunk->previous;
        t_chunk_bytes -= ds.chunk->size;
        std::free(ds.chunk);
        ds.chunk = prev;
        if (!prev) fatal_fault("data stack popped past its first chunk");
        ds.limit = chunk_end(prev);
    }
    ds.top = addr;
}

namespace {

// Takes an area of `bytes` (a multiple of 16) from the data stack.
inline char* datastack_take(DataStack& ds, uint32_t bytes) {
    ensure_first_chunk(ds);
    if (uint32_t(ds.limit - ds.top) < bytes) return datastack_push_chunk(ds, bytes);
    char* area = ds.top;
    ds.top += bytes;
    return area;
}

inline uint32_t align16(uint32_t n) { return (n + 15) & ~uint32_t(15); }

}  // namespace

void datastack_free_all(DataStack& ds) {
    DataStackChunk* c = ds.chunk;
    while (c) {
        DataStackChunk* prev = c->previous;
        t_chunk_bytes -= c->size;
        std::free(c);
        c = prev;
    }
    ds = DataStack();
}

bool datastack_room_for_flat_frame(const DataStack& ds, uint32_t bytes) {
    bytes = align16(bytes);
    if (ds.chunk && uint32_t(ds.limit - ds.top) >= bytes) return true;
    return t_chunk_bytes + int64_t(bytes) + kChunkHeadroom <= kFlatDataStackCap;
}

namespace {
// The area of a frame (inlined into the frame push and pop).
[[gnu::always_inline]] inline FrameAreaSize area_size(uint32_t nlocalsplus, uint32_t stack_slots) {
    uint64_t capacity = uint64_t(nlocalsplus) + stack_slots;
    if (capacity > 0xFFFFFFFFu) fatal_fault("LocalsPlus capacity overflow");
    if (capacity >= 0x40000000u) fatal_fault("LocalsPlus byte size overflow");
    uint32_t record = align16(uint32_t(sizeof(InterpreterFrame)));
    uint64_t bytes = uint64_t(record) + capacity * sizeof(PyStackRef);
    if (bytes > 0xFFFFFFF0u) fatal_fault("datastack iframe total size overflow");
    return {uint32_t(bytes), record};
}

}  // namespace

void fill_free_slots(PyStackRef* slots, uint32_t nlocalsplus, uint32_t nfree, ObjectHeader* closure) {
    // Bytecode from outside can give a function a longer closure than its
    // code has free variables (SET_FUNCTION_ATTRIBUTE): the extra cells are
    // not used.
    size_t n = std::min<size_t>(tuple_len(closure), nfree);
    for (size_t k = 0; k < n; ++k) {
        ObjectHeader* cell = tuple_item(closure, k);
        incref(cell);
        slots[nlocalsplus - nfree + uint32_t(k)] = stackref_owned(cell);
    }
}

FrameAreaSize localsplus_byte_size(uint32_t nlocalsplus, uint32_t stack_slots) {
    return area_size(nlocalsplus, stack_slots);
}

InterpreterFrame* push_thread_frame(VirtualMachine& vm, ObjectHeader* code_obj, ObjectHeader* function,
                                    ObjectHeader* globals, ObjectHeader* builtins, ObjectHeader* locals,
                                    ObjectHeader* closure) {
    CodeObject* code = payload_unchecked<CodeObject>(code_obj);
    uint32_t nlocalsplus = code->nlocalsplus();
    FrameAreaSize sz = area_size(nlocalsplus, code->max_stackdepth);
    DataStack& ds = vm.datastack;
    bool was_clean = ds.marker_flag;
    char* clean_addr = ds.marker_addr;
    uint32_t clean_size = ds.marker_size;
    ds.marker_flag = false;
    char* area = datastack_take(ds, align16(sz.bytes));

    // Default-initialised: the members' own initialisers, as plain stores
    // (value-initialisation clears the record with a slow string store).
    auto* f = new (area) InterpreterFrame;
    auto* slots = reinterpret_cast<PyStackRef*>(area + sz.slots_offset);
    uint32_t capacity = nlocalsplus + code->max_stackdepth;
    // A frame of the same size released clean at this address left every
    // slot zero.
    if (!(was_clean && clean_addr == area && clean_size == sz.bytes))
        std::memset(slots, 0, size_t(capacity) * sizeof(PyStackRef));

    // Borrowed: see release_displaced_codes for a code replaced meanwhile.
    f->code = code_obj;
    f->function = function;
    f->globals = globals;
    f->builtins = builtins;
    f->builtins_dict = exact_builtins_dict(globals, builtins, (vm.ctx ? *vm.ctx : global_context()).dict_type);
    f->lp = LocalsPlus(LocalsStorage::DataStackArea, slots, capacity, nlocalsplus);
    if (!(code->co_flags & coflags::NEWLOCALS)) {
        ObjectHeader* m = locals ? locals : globals;
        if (m) {
            incref(m);
            f->locals = m;
            f->locals_set = true;
        }
    }
    uint32_t nfree = code->nfreevars();
    if (nfree && closure) fill_free_slots(slots, nlocalsplus, nfree, closure);
    f->last_traced_line = (code->co_flags & 0x2A0) ? code->co_firstlineno : 0;
    f->home = area;
    f->set_state(FrameState::Executing);
    return f;
}

void clear_localsplus(LocalsPlus& lp) { clear_frame_slots(lp); }

void pop_thread_frame(VirtualMachine& vm, InterpreterFrame* f) {
    if (!f->home) return;
    char* area = static_cast<char*>(f->home);
    f->home = nullptr;
    if (f->frame_object) detach_frame_object(f);
    FrameAreaSize sz = area_size(f->lp.nlocalsplus, f->lp.capacity - f->lp.nlocalsplus);
    clear_frame_slots(f->lp);
    f->lp = LocalsPlus{};
    f->set_state(FrameState::Inactive);
    ObjectHeader* locals = f->locals_set ? f->locals : nullptr;
    f->locals = nullptr;
    f->locals_set = false;
    // Read after the slots are cleared: a destructor run there may have made
    // the frame count its code.
    ObjectHeader* counted_code = f->code_counted ? f->code : nullptr;
    f->code = nullptr;
    f->~InterpreterFrame();
    DataStack& ds = vm.datastack;
    datastack_give_back(ds, area);
    ds.marker_flag = true;
    ds.marker_addr = area;
    ds.marker_size = sz.bytes;
    // Released last: a destructor run by these may call into Python and
    // take new frames from the data stack.
    xdecref(locals);
    xdecref(counted_code);
}

// ---- Code objects displaced while frames run them -----------------------------------------
namespace {

// Displaced code objects whose thread ended before it released them: the
// next release on any thread takes them along.
std::mutex g_orphan_codes_mutex;
std::vector<ObjectHeader*> g_orphan_codes;

// Calls fn for every frame on a data stack, oldest first. The areas lie
// back to back from the start of each chunk (the first chunk after its 16
// unused bytes) up to the top, or to where a newer chunk began; every area
// below the top holds a frame record whose slot counts give its size.
template <class Fn>
void for_each_stack_frame(const DataStack& ds, Fn&& fn) {
    for (DataStackChunk* c = ds.chunk; c; c = c->previous) {
        char* p = chunk_data(c) + (c->previous ? 0 : 16);
        char* end = c == ds.chunk ? ds.top : reinterpret_cast<char*>(c) + c->saved_top;
        while (p < end) {
            auto* f = reinterpret_cast<InterpreterFrame*>(p);
            fn(f);
            p += align16(area_size(f->lp.nlocalsplus, f->lp.capacity - f->lp.nlocalsplus).bytes);
        }
    }
}

// Makes every frame on `ds` that runs one of `codes` uncounted count it.
void count_displaced_in(const DataStack& ds, const std::vector<ObjectHeader*>& codes) {
    for_each_stack_frame(ds, [&](InterpreterFrame* f) {
        if (f->code_counted || !f->code || std::find(codes.begin(), codes.end(), f->code) == codes.end()) return;
        incref(f->code);
        f->code_counted = true;
    });
}

void count_displaced_in_thread(ThreadState& ts, void* arg) {
    if (ts.vm) count_displaced_in(ts.vm->datastack, *static_cast<const std::vector<ObjectHeader*>*>(arg));
}

inline bool is_code_object(ObjectHeader* o) { return o->cls == global_context().code_type; }

}  // namespace

void release_displaced_codes(VirtualMachine* vm, std::vector<ObjectHeader*> codes) {
    {
        std::lock_guard<std::mutex> g(g_orphan_codes_mutex);
        codes.insert(codes.end(), g_orphan_codes.begin(), g_orphan_codes.end());
        g_orphan_codes.clear();
    }
    if (codes.empty()) return;
    if (!vm) {
        // No thread state to stop the others from: kept for a later release.
        std::lock_guard<std::mutex> g(g_orphan_codes_mutex);
        g_orphan_codes.insert(g_orphan_codes.end(), codes.begin(), codes.end());
        return;
    }
    // The other threads stand at safe points or in blocking calls, never
    // between reading a function's code and pushing its frame.
    if (vm->interp) {
        stop_the_world(*vm->interp);
        for_each_thread_state(*vm->interp, &count_displaced_in_thread, &codes);
        start_the_world(*vm->interp);
    }
    // This thread's own frames (a second visit finds them counted).
    count_displaced_in(vm->datastack, codes);
    for (ObjectHeader* c : codes) decref(c);
}

// ---- Namespace values on the value stack without a count ----------------------------------

namespace {

struct BorrowedSearch {
    ObjectHeader* obj;
    uint32_t owned = 0;  // entries made owned
};

// Makes every borrowed entry naming the object in one thread's running
// frames and call records owned (the caller adds the counts).
void own_borrowed_entries(VirtualMachine& vm, BorrowedSearch& s) {
    const PyStackRef borrowed = stackref_borrowed(s.obj);
    for (InterpreterFrame* f = vm.current_frame.load(std::memory_order_acquire); f; f = f->previous) {
        LocalsPlus& lp = f->lp;
        if (!lp.slots) continue;
        PyStackRef* stack = lp.slots + lp.nlocalsplus;
        for (uint32_t k = 0; k < lp.depth(); ++k) {
            if (stack[k] != borrowed) continue;
            stack[k] = stackref_owned(s.obj);
            ++s.owned;
        }
    }
    for (uint32_t k = 0; k < vm.continuations_len; ++k) {
        if (vm.continuations[k].owner != borrowed) continue;
        vm.continuations[k].owner = stackref_owned(s.obj);
        ++s.owned;
    }
    if (vm.pending_owner == borrowed) {
        vm.pending_owner = stackref_owned(s.obj);
        ++s.owned;
    }
}

void own_borrowed_in_thread(ThreadState& ts, void* arg) {
    if (ts.vm) own_borrowed_entries(*ts.vm, *static_cast<BorrowedSearch*>(arg));
}

}  // namespace

// The cached global reads push a flagged function without a count, which is
// sound while the namespace entry holds it. When the count reaches zero,
// every thread stands at a safe point or in a blocking call (never inside
// the read, and a suspended generator holds no borrowed entry), so its
// running frames and call records show every entry that still names the
// object. The object is held by one count of this thread meanwhile, so a
// collection that runs while the world stops sees a live object.
bool rescue_stack_borrowed(ObjectHeader* obj) {
    obj->refcount.fetch_add(1, std::memory_order_relaxed);
    VirtualMachine* vm = current_vm();
    // Without a thread state the other threads cannot be stopped: the
    // object is kept for good.
    if (!vm) return true;
    BorrowedSearch s{obj};
    if (vm->interp) {
        stop_the_world(*vm->interp);
        for_each_thread_state(*vm->interp, &own_borrowed_in_thread, &s);
        own_borrowed_entries(*vm, s);
        if (s.owned) obj->refcount.fetch_add(s.owned, std::memory_order_relaxed);
        start_the_world(*vm->interp);
    } else {
        own_borrowed_entries(*vm, s);
        if (s.owned) obj->refcount.fetch_add(s.owned, std::memory_order_relaxed);
    }
    // Dropped only when this thread's count is the last one (an entry made
    // owned, or a reference taken from a borrowed entry before the stop,
    // keeps it).
    return (obj->refcount.fetch_sub(1, std::memory_order_acq_rel) & refbits::kCountMask) != 1;
}

void make_executing_frame(ExecutingFrame& ef, InterpreterFrame* frame, FrameOwner owner) {
    ef.code_obj = frame->code;
    ef.code = payload_unchecked<CodeObject>(frame->code);
    ef.lp = &frame->lp;
    ef.frame = frame;
    ef.globals = frame->globals;
    ef.builtins = frame->builtins;
    ef.builtins_dict = exact_builtins_dict(frame->globals, frame->builtins, global_context().dict_type);
    ef.function = frame->function;
    ef.active_events = 0;
    ef.owner = owner;
    ef.flat_cur = nullptr;
}

// ---- Handled-exception stack -----------------------------------------------------------
void push_handled_exception(VirtualMachine& vm, OwnedRef exc) { vm.handled_exceptions.push_back(exc.release()); }

OwnedRef pop_exception(VirtualMachine& vm) {
    if (vm.handled_exceptions.empty()) fatal_fault("pop_exception() without nested exc stack");
    ObjectHeader* e = vm.handled_exceptions.back();
    vm.handled_exceptions.pop_back();
    return OwnedRef::adopt(e);
}

OwnedRef top_handled_exception(VirtualMachine& vm) {
    if (vm.handled_exceptions.empty()) return OwnedRef();
    return OwnedRef::borrow(vm.handled_exceptions.back());
}

void set_handled_exception(VirtualMachine& vm, OwnedRef exc) {
    if (vm.handled_exceptions.empty()) {
        vm.handled_exceptions.push_back(exc.release());
        return;
    }
    ObjectHeader* old = vm.handled_exceptions.back();
    vm.handled_exceptions.back() = exc.release();
    xdecref(old);
}

void restore_handled_exception(VirtualMachine& vm, OwnedRef saved) {
    ObjectHeader* t = vm.handled_exceptions.empty() ? nullptr : vm.handled_exceptions.back();
    if (t == saved.get()) return;
    set_handled_exception(vm, std::move(saved));
}

OwnedRef current_handled_exception(VirtualMachine& vm) {
    for (size_t k = vm.handled_exceptions.size(); k-- > 0;)
        if (vm.handled_exceptions[k]) return OwnedRef::borrow(vm.handled_exceptions[k]);
    return OwnedRef();
}

VirtualMachine::~VirtualMachine() {
    // A thread that ends while tracing stops counting among the traced ones.
    if (trace_func) set_thread_trace(*this, nullptr);
    if (profile_func) set_thread_profile(*this, nullptr);
    xdecref(std::exchange(asyncio_running_loop, nullptr));
    xdecref(std::exchange(asyncio_current_task, nullptr));
    // Code objects may still run in other threads' frames: the next release
    // on another thread takes them.
    for (KeptAlive& k : keep_alive) {
        if (is_code_object(k.obj)) {
            std::lock_guard<std::mutex> g(g_orphan_codes_mutex);
            g_orphan_codes.push_back(k.obj);
        } else {
            release_when_quiescent(k.obj);
        }
    }
    keep_alive.clear();
    for (ObjectHeader* e : handled_exceptions) xdecref(e);
    handled_exceptions.clear();
    release_pending_calls(*this);
    datastack_free_all(datastack);
}

// ---- Shared routines of the run loop ----------------------------------------------------
void frame_fatal(const ExecutingFrame& f, const char* message) {
    std::string line = "ExecutingFrame { code: ";
    if (f.code && f.code->co_name) line += std::string(as_wtf8(f.code->co_name.get()));
    line += ", stack_len: " + std::to_string(f.lp ? f.lp->depth() : 0) + " }: ";
    line += message;
    line += "\n";
    (void)!write(2, line.data(), line.size());
    fatal_fault(message);
}

void stack_fault(const ExecutingFrame& f, const char* msg) { frame_fatal(f, msg); }

void pop_multiple_fault(const ExecutingFrame& f, uint32_t n) {
    // The frame's position names the next unit; the instruction that popped
    // is the one before it.
    uint32_t lasti = f.frame && f.frame->lasti ? f.frame->lasti - 1 : 0;
    const char* op = "?";
    if (f.code && lasti < f.code->units.size)
        op = opcode_name(unit_opcode(f.code->units.units[lasti].load(std::memory_order_relaxed)));
    std::string msg = "Stack underflow in pop_multiple: trying to pop " + std::to_string(n) +
                      " elements from stack with " + std::to_string(f.lp ? f.lp->depth() : 0) +
                      " elements. lasti=" + std::to_string(lasti) + ", code=";
    if (f.code && f.code->co_name) msg += as_wtf8(f.code->co_name.get());
    msg += ", op=";
    msg += op;
    msg += ", source_path=";
    if (f.code && f.code->source_path) msg += as_wtf8(f.code->source_path.get());
    frame_fatal(f, msg.c_str());
}

std::vector<OwnedRef> collect_popped(PyStackRef* first, uint32_t n) {
    std::vector<OwnedRef> out;
    out.reserve(n < 4 && n ? 4 : n);
    for (uint32_t k = 0; k < n; ++k) {
        PyStackRef r = first[k];
        first[k] = kEmptyRef;
        out.push_back(stackref_into_object(r));
    }
    return out;
}

void drop_popped(PyStackRef* first, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
        PyStackRef r = first[k];
        first[k] = kEmptyRef;
        drop_stackref(r);
    }
}

ObjectHeader* localsplus_name_at(const ExecutingFrame& f, uint32_t slot) {
    if (slot >= f.code->localsplus_names.size()) frame_fatal(f, "local slot index out of bounds");
    return f.code->localsplus_names[slot].get();
}
ObjectHeader* code_name_at(const ExecutingFrame& f, uint32_t index) {
    if (index >= f.code->co_names.size()) frame_fatal(f, "name index out of range");
    return f.code->co_names[index].get();
}
ObjectHeader* code_const_at(const ExecutingFrame& f, uint32_t index) {
    if (index >= f.code->co_consts.size()) frame_fatal(f, "constant index out of range");
    return f.code->co_consts[index].get();
}

PyErr unbound_local_error(VirtualMachine& vm, const ExecutingFrame& f, uint32_t slot) {
    std::string msg = "local variable '";
    msg += as_wtf8(localsplus_name_at(f, slot));
    msg += "' referenced before assignment";
    return new_exception_msg(vm, vm.ctx->exc_UnboundLocalError, msg);
}

StepOutcome load_common_constant(ExecutingFrame& f, VirtualMachine& vm, uint32_t which) {
    CoreContext& ctx = *vm.ctx;
    ObjectHeader* o = nullptr;
    switch (which) {
        case 0: o = ctx.exc_AssertionError; break;
        case 1: o = ctx.exc_NotImplementedError; break;
        case 2: o = ctx.tuple_type; break;
        case 3:
        case 4: {
            const char* name = which == 3 ? "all" : "any";
            OwnedRef found;
            if (f.builtins) {
                ObjResult r = dict_get_item(vm, f.builtins, intern_str(name));
                if (r.ok()) found = r.take();
            }
            if (!found) return dz_raise(new_system_error(vm, which == 3 ? "builtin all not found" : "builtin any not found"));
            push(f, std::move(found));
            return dz_continue();
            break;
        }
        case 5: o = ctx.list_type; break;
        case 6: o = ctx.set_type; break;
        default: frame_fatal(f, "LOAD_COMMON_CONSTANT argument out of range");
    }
    incref(o);
    push_ref(f, stackref_owned(o));
    return dz_continue();
}

// ---- Context chaining and pending work ------------------------------------------------
void chain_exception_context(VirtualMachine& vm, ObjectHeader* exc) {
    OwnedRef handled = current_handled_exception(vm);
    if (!handled || handled.get() == exc) return;
    // Walk the handled exception's context chain. When exc is on it, cut the
    // link to exc so it never becomes its own ancestor. A chain that already
    // loops (contexts assigned by hand) is caught by a second pointer moving
    // at half the speed: the walk ends when the leading one meets it.
    OwnedRef x = handled.clone();
    OwnedRef slow = handled.clone();
    bool toggle = false;
    for (;;) {
        auto* px = payload_of<PyBaseException>(x.get());
        if (!px) break;
        OwnedRef next;
        {
            ReadGuard g(px->lock);
            next = OwnedRef::borrow(px->context);
        }
        if (!next) break;
        if (next.get() == exc) {
            OwnedRef old;
            {
                WriteGuard g(px->lock);
                if (px->context == exc) old = exchange_field(px->context, nullptr);
            }
            break;
        }
        if (next.get() == slow.get()) break;
        if (toggle) {
            auto* ps = payload_of<PyBaseException>(slow.get());
            if (!ps) break;
            OwnedRef step;
            {
                ReadGuard g(ps->lock);
                step = OwnedRef::borrow(ps->context);
            }
            if (!step) break;  // the chain changed under the walk
            slow = std::move(step);
        }
        toggle = !toggle;
        x = std::move(next);
    }
    auto* pe = payload_of<PyBaseException>(exc);
    if (!pe) return;
    OwnedRef old;
    {
        WriteGuard g(pe->lock);
        old = exchange_field(pe->context, handled.get());
    }
}

// ---- Keep-alive hand-over ----------------------------------------------------------------
// An entry may go once the frame it was handed to has reached an instruction
// boundary (its handlers hold nothing then) or has finished. The frames still
// in the middle of an instruction are the running frame's callers. Other
// threads may hold the displaced value without a count too (an object's old
// class, read in the instruction they are running): a value other than a
// code object is then dropped once every thread has passed a safe point.
void hand_over_to_running_frame(VirtualMachine* vm, ObjectHeader* old) {
    InterpreterFrame* f = vm ? vm->current_frame.load(std::memory_order_relaxed) : nullptr;
    if (!f) {
        if (is_code_object(old)) release_displaced_codes(vm, {old});
        else release_when_quiescent(old);
        return;
    }
    vm->keep_alive.push_back({old, f});
    pending_work_flags.fetch_or(kPendingKeepAlive, std::memory_order_relaxed);
}

void request_keep_alive_release() { pending_work_flags.fetch_or(kPendingKeepAlive, std::memory_order_relaxed); }

void release_kept_alive(VirtualMachine& vm) {
    if (vm.keep_alive.empty()) return;
    InterpreterFrame* running = vm.current_frame.load(std::memory_order_relaxed);
    std::vector<VirtualMachine::KeptAlive> keep, drop;
    for (VirtualMachine::KeptAlive& k : vm.keep_alive) {
        bool mid_instruction = false;
        for (InterpreterFrame* p = running ? running->previous : nullptr; p; p = p->previous)
            if (p == k.frame) {
                mid_instruction = true;
                break;
            }
        (mid_instruction ? keep : drop).push_back(k);
    }
    // Released after the list is consistent again: a release may run a
    // finaliser that hands over more.
    vm.keep_alive = std::move(keep);
    std::vector<ObjectHeader*> codes;
    for (VirtualMachine::KeptAlive& k : drop) {
        if (is_code_object(k.obj)) codes.push_back(k.obj);
        else release_when_quiescent(k.obj);
    }
    if (!codes.empty()) release_displaced_codes(&vm, std::move(codes));
}

VoidResult eval_breaker(VirtualMachine& vm) {
    static_assert(pending::kSignal == kPendingSignal, "one pending-work byte, one signal bit");
    // The safe point's work, in order: a stop-the-world request, the
    // quiescent-state report, the signal handlers and pending calls
    // (check_signals); an exception from a handler raises here and leaves a
    // wanted collection for the next safe point.
    VoidResult r = check_signals(vm);
    if (r.is_err()) {
        release_kept_alive(vm);
        return r;
    }
    // The hand-over and collection bits are taken here; the trace bit stays
    // while some thread traces (vm/eval/trace.h), the stop bit until the
    // world restarts.
    constexpr uint8_t kTaken = pending::kKeepAlive | pending::kCollectionWanted;
    // While no thread holds a handler table (the start-up installs the main
    // thread's), no handler can run: a signal mark is dropped rather than
    // left to stop every instruction.
    if ((pending_work_flags.load(std::memory_order_relaxed) & kPendingSignal) && !thread_signal_handlers() &&
        !signal_handler_tables_held())
        pending_work_flags.fetch_and(static_cast<uint8_t>(~kPendingSignal), std::memory_order_relaxed);
    uint8_t flags = pending_work_flags.load(std::memory_order_acquire);
    if (flags & kTaken) flags = pending_work_flags.fetch_and(static_cast<uint8_t>(~kTaken), std::memory_order_acq_rel);
    // Entries of callers still mid-instruction wait for the return to them
    // (unlink_frame asks again).
    release_kept_alive(vm);
    if (flags & pending::kCollectionWanted) collect_wanted(vm);
    // The memory reserve spent: mapped again once memory is free. (A
    // pending MemoryError is raised by the loop at its next function start
    // or jump back.)
    if (pending_work_flags.load(std::memory_order_relaxed) & pending::kMemory) memory_reserve_upkeep();
    return VoidResult();
}

}  // namespace dz
