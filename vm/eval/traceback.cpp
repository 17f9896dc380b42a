// Frame objects made on demand and the traceback entries of the run loop's
// exception path.
#include "vm/eval/traceback.h"

#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/exceptions/exception.h"

namespace dz {

namespace {

// A frame object owns its code, namespaces, function, caller (f_back),
// locals mapping, trace function, the variables it kept when its frame
// ended, and what a locals proxy stored (the caller, the locals mapping and
// the proxy's values under extras_mu, the trace function under its own
// lock; each skipped when its lock is held). While its frame runs, the
// frame's slots belong to the frame's owner, not to this object.
void frame_object_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyFrameObject>(o);
    for (ObjectHeader* r : {p->code.get(), p->globals.get(), p->builtins.get(), p->function.get()})
        if (r) visit(r, ctx);
    p->trace.traverse(visit, ctx);
    for (PyStackRef s : p->fast)
        if (s) visit(stackref_object(s), ctx);
    if (!p->extras_mu.try_lock()) return;
    for (ObjectHeader* r : {p->back.get(), p->locals.get(), p->extra_locals.get()})
        if (r) visit(r, ctx);
    for (const OwnedRef& k : p->kept) visit(k.get(), ctx);
    p->extras_mu.unlock();
}
void frame_object_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyFrameObject>(o);
    for (OwnedRef* r : {&p->globals, &p->builtins, &p->function})
        if (*r) out.push_back(r->release());
    if (ObjectHeader* t = p->trace.take()) out.push_back(t);
    for (PyStackRef& s : p->fast)
        if (s) out.push_back(stackref_object(std::exchange(s, kEmptyRef)));
    MutexGuard g(p->extras_mu);
    for (OwnedRef* r : {&p->back, &p->locals, &p->extra_locals})
        if (*r) out.push_back(r->release());
    for (OwnedRef& k : p->kept) out.push_back(k.release());
    p->kept.clear();
}

void traceback_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyTraceback>(o);
    p->next.traverse(visit, ctx);
    if (p->frame) visit(p->frame.get(), ctx);
}
void traceback_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyTraceback>(o);
    if (ObjectHeader* n = p->next.take()) out.push_back(n);
    if (p->frame) out.push_back(p->frame.release());
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyFrameObject, &frame_object_traverse, &frame_object_clear);
DZ_DEFINE_PAYLOAD(PyTraceback, &traceback_traverse, &traceback_clear);

OwnedRef get_frame_object(VirtualMachine& vm, InterpreterFrame* frame) {
    if (frame->frame_object) return OwnedRef::borrow(frame->frame_object);
    OwnedRef obj = alloc_emplace<PyFrameObject>(OwnedRef::borrow(vm.ctx->frame_type));
    PyFrameObject& p = *payload_unchecked<PyFrameObject>(obj.get());
    p.live = frame;
    p.code = OwnedRef::borrow(frame->code);
    p.globals = OwnedRef::borrow(frame->globals);
    p.builtins = OwnedRef::borrow(frame->builtins);
    p.function = OwnedRef::borrow(frame->function);
    p.lasti = frame->lasti;
    p.last_traced_line = frame->last_traced_line;
    // The frame keeps its object alive until it ends (the frame's own link
    // is not counted; this reference is the one detach drops).
    frame->frame_object = obj.get();
    incref(obj.get());
    gc_track(obj.get());
    return obj;
}

// Other threads read the object without a lock (frame.clear(), f_lineno,
// gc.get_referrers): one that sees `live` empty (an acquire load) sees the
// final fields stored here; one that sees the frame stops the world, and
// so must never find this thread stopped half-way: nothing up to the store
// of `live` may reach a safe point (no Python code, no collection, no lock
// wait).
void detach_frame_object(InterpreterFrame* frame) {
    ObjectHeader* o = frame->frame_object;
    if (!o) return;
    frame->frame_object = nullptr;
    auto* p = payload_unchecked<PyFrameObject>(o);
    // The object keeps the variables as they were at the end (cells stay
    // cells, so closures still share them).
    const LocalsPlus& lp = frame->lp;
    std::vector<PyStackRef> fast(lp.nlocalsplus, kEmptyRef);
    for (uint32_t k = 0; k < lp.nlocalsplus; ++k) {
        if (ObjectHeader* v = stackref_object(lp.slots[k])) {
            incref(v);
            fast[k] = stackref_owned(v);
        }
    }
    std::vector<PyStackRef> old = std::exchange(p->fast, std::move(fast));
    p->lasti = frame->lasti;
    p->last_traced_line = frame->last_traced_line;
    // Published last: a reader that sees no frame sees the final position.
    std::atomic_ref<InterpreterFrame*>(p->live).store(nullptr, std::memory_order_release);
    for (PyStackRef s : old) drop_stackref(s);
    decref(o);
}

PyFrameObject::~PyFrameObject() {
    for (PyStackRef s : fast) drop_stackref(s);
}

int32_t code_line_at(const CodeObject* code, uint32_t instr) {
    if (instr >= code->locations().size()) return -1;
    return code->locations()[instr].line;
}

bool exception_has_traceback(ObjectHeader* exc) {
    auto* pe = payload_of<PyBaseException>(exc);
    if (!pe) return false;
    ReadGuard g(pe->lock);
    return pe->traceback != nullptr;
}

void add_traceback_entry(VirtualMachine& vm, ExecutingFrame& f, ObjectHeader* exc, uint32_t instr) {
    auto* pe = payload_of<PyBaseException>(exc);
    if (!pe || instr >= f.code->locations().size()) return;
    // Without memory for the frame object or the entry (a MemoryError on
    // its way out, say) the traceback goes without this entry: the
    // exception itself still leaves the frame.
    PyTraceback tb;
    OwnedRef entry;
    try {
        tb.frame = get_frame_object(vm, f.frame);
    } catch (const std::bad_alloc&) {
        return;
    }
    tb.lasti = int32_t(instr * 2);
    tb.lineno = code_line_at(f.code, instr);
    {
        ReadGuard g(pe->lock);
        tb.next.init(OwnedRef::borrow(pe->traceback));
    }
    try {
        entry = alloc_instance(std::move(tb), OwnedRef::borrow(vm.ctx->traceback_type));
    } catch (const std::bad_alloc&) {
        return;
    }
    gc_track(entry.get());
    OwnedRef old;
    {
        WriteGuard g(pe->lock);
        old = exchange_field(pe->traceback, entry.get());
    }
}

}  // namespace dz
