// Buffers exported through Python code: the buffer slot of classes that
// define __buffer__ (the result memoryview is held by a wrapper exporter),
// the window through which a view is lent to a Python-level
// __release_buffer__, and the slot wrappers __buffer__ and
// __release_buffer__ of every exporting class.
#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/protocol/unraisable.h"
#include "runtime/types/type.h"
#include "types/bytes/memoryview.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// Carries buffers across the border between native exporters and Python-level __buffer__ and
// __release_buffer__ methods. A view obtained from Python is exported through a PyBufferWrapper,
// which passes storage access to the inner buffer and keeps the returned memoryview until the last
// export ends. In the other direction, a buffer being released is shown to Python through a
// PyBufferWindow and a restricted memoryview that is released once the method returns. The slot
// wrappers at the end expose the same protocol as callable methods and use the two payload types
// to tell whose view they were given.
void wrapper_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    PyBufferWrapper* w = payload_unchecked<PyBufferWrapper>(o);
    if (w->exporter) visit(w->exporter, ctx);
    // Traversal must not wait for a lock, so if mu is taken the returned memoryview is simply not
    // visited in this pass.
    if (w->mu.try_lock()) {
        if (w->returned_mv) visit(w->returned_mv, ctx);
        w->mu.unlock();
    }
    if (w->view.obj) visit(w->view.obj, ctx);
}

void window_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    PyBufferWindow* w = payload_unchecked<PyBufferWindow>(o);
    if (w->source.obj) visit(w->source.obj, ctx);
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyBufferWrapper, &wrapper_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PyBufferWindow, &window_traverse, nullptr);

// The wrapper owns a reference to each object. returned_mv is null if wr_release has already taken
// it, which xdecref accepts.
PyBufferWrapper::~PyBufferWrapper() {
    xdecref(exporter);
    xdecref(returned_mv);
}

bool is_buffer_window(ObjectHeader* o) { return o && has_payload<PyBufferWindow>(o); }

namespace {

// The internal exporters are never reachable by name from Python code; they
// are instances of object carrying their payload.
ObjectHeader* internal_class() { return global_context().object_type; }

std::string class_name_of(ObjectHeader* o) { return std::string(type_short_name(o->type_obj())); }

// Calls obj.__release_buffer__(mv); errors go to the unraisable hook.
void call_release_method(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* mv) {
    ObjResult r = call_method_by_name(vm, obj, "__release_buffer__", &mv, 1);
    if (r.is_err())
        write_unraisable(vm, r.take_err().take(),
                         fmt::format("Exception ignored in __release_buffer__ of {}", class_name_of(obj)),
                         nullptr);
}

// ---- the wrapper of a Python-level __buffer__ result -----------------------------------------------

PyBufferWrapper& wrapper_of(const PyBuffer& v) { return *payload_unchecked<PyBufferWrapper>(v.obj); }

// The borrow is opened on the inner buffer, so whatever lock its exporter takes stays held until
// wr_end_borrow ends the borrow on that same buffer.
std::string_view wr_obj_bytes(const PyBuffer& v) {
    const PyBuffer& in = wrapper_of(v).view;
    return in.methods->obj_bytes(in);
}
char* wr_obj_bytes_mut(const PyBuffer& v, size_t* len) {
    const PyBuffer& in = wrapper_of(v).view;
    return in.methods->obj_bytes_mut(in, len);
}
void wr_end_borrow(const PyBuffer& v) { wrapper_of(v).view.end_borrow(); }
// Raises two counts, the wrapper's own exports and the shares of the inner export. wr_release
// lowers both, so the two functions must stay in step.
void wr_retain(const PyBuffer& v) {
    PyBufferWrapper& w = wrapper_of(v);
    w.exports.fetch_add(1, std::memory_order_acq_rel);
    w.view.exp->shares.fetch_add(1, std::memory_order_acq_rel);
}
void wr_release(const PyBuffer& v) {
    PyBufferWrapper& w = wrapper_of(v);
    buffer_export_release_one(w.view);
    // fetch_sub returns the old value, so 1 means that this was the last export. With two exports
    // open, the first release sees 2 and stops here.
    if (w.exports.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    ObjectHeader* mv;
    {
        MutexGuard g(w.mu);
        // Swapping in null under the lock lets only one caller take the memoryview. The lock is
        // dropped before any Python code runs.
        mv = std::exchange(w.returned_mv, nullptr);
    }
    if (!mv) return;
    // Takes over the wrapper's reference, which is then given up on each way out, whether or not
    // the Python method is called.
    OwnedRef held = OwnedRef::adopt(mv);
    PyMemoryView* m = as_memoryview(mv);
    VirtualMachine* vm = current_vm();
    // The method is called only if this thread has an interpreter, the class defines the release
    // in Python and the returned view is not directly over the exporter itself.
    if (vm && m && m->buffer.obj != w.exporter &&
        slot_get(type_of(w.exporter)->slots.releasebuffer_is_python))
        call_release_method(*vm, w.exporter, mv);
}

const BufferMethods kWrapperMethods = {&wr_obj_bytes, &wr_obj_bytes_mut, &wr_end_borrow,
                                       &wr_release, &wr_retain};

// ---- the window lent to __release_buffer__ ---------------------------------------------------------

const PyBuffer& window_source(const PyBuffer& v) {
    return payload_unchecked<PyBufferWindow>(v.obj)->source;
}
std::string_view win_obj_bytes(const PyBuffer& v) {
    const PyBuffer& s = window_source(v);
    return s.methods->obj_bytes(s);
}
char* win_obj_bytes_mut(const PyBuffer& v, size_t* len) {
    const PyBuffer& s = window_source(v);
    return s.methods->obj_bytes_mut(s, len);
}
void win_end_borrow(const PyBuffer& v) { window_source(v).end_borrow(); }

// The null release and retain hooks mean that ending a view over the window does not run the
// exporter's release a second time.
const BufferMethods kWindowMethods = {&win_obj_bytes, &win_obj_bytes_mut, &win_end_borrow, nullptr,
                                      nullptr};

}  // namespace

// Calls the exporter's __release_buffer__ with a temporary memoryview of the buffer being
// released. Without a current interpreter or an exporter object it does nothing, and errors go to
// the unraisable hook.
void buffer_call_python_release(const PyBuffer& view) {
    VirtualMachine* vmp = current_vm();
    if (!vmp || !view.obj) return;
    VirtualMachine& vm = *vmp;
    OwnedRef window = alloc_emplace<PyBufferWindow>(OwnedRef::borrow(internal_class()));
    PyBufferWindow* w = payload_unchecked<PyBufferWindow>(window.get());
    buffer_view_borrow_copy(view, w->source);
    gc_track(window.get());
    PyBuffer lent;
    buffer_view_new(lent, window.get(), view.desc, &kWindowMethods);
    PyMemoryView m;
    VoidResult made = memoryview_from_buffer(vm, std::move(lent), m);
    if (made.is_err()) {
        write_unraisable(vm, made.take_err().take(),
                         fmt::format("Exception ignored in bf_releasebuffer of {}",
                                     class_name_of(view.obj)),
                         nullptr);
        return;
    }
    // Set before Python code can see the view, so the method can read it but cannot slice it, cast
    // it or return it from __buffer__ to make a view that lasts longer.
    m.restricted.store(true, std::memory_order_release);
    OwnedRef mv = new_memoryview_object(vm, std::move(m));
    call_release_method(vm, view.obj, mv.get());
    // Python code may have kept a reference to the memoryview. Releasing it here makes later use
    // fail the release check.
    memoryview_release(*as_memoryview(mv.get()));
}

// Calls __buffer__ and exports the memoryview it returns through a new wrapper. *view is written
// in the last step, so it stays untouched on an error.
VoidResult python_buffer_slot(VirtualMachine& vm, ObjectHeader* obj, PyBuffer* view, int flags) {
    OwnedRef f = int_from_i64(flags);
    ObjectHeader* a[1] = {f.get()};
    DZ_TRY(OwnedRef r, call_method_by_name(vm, obj, "__buffer__", a, 1));
    PyMemoryView* m = as_memoryview(r.get());
    if (!m) return new_type_error(vm, "__buffer__ returned non-memoryview object");
    DZ_CHECK(memoryview_check_released(vm, *m));
    DZ_CHECK(memoryview_check_restricted(vm, *m));
    // The descriptor is worked out while r still owns the memoryview. If the flags cannot be met,
    // r drops it and no wrapper has been made.
    DZ_TRY(BufferDescriptor d, memoryview_export_desc(vm, *m, flags));
    OwnedRef wobj = alloc_emplace<PyBufferWrapper>(OwnedRef::borrow(internal_class()));
    PyBufferWrapper* w = payload_unchecked<PyBufferWrapper>(wobj.get());
    incref(obj);
    w->exporter = obj;
    buffer_view_borrow_copy(m->buffer, w->view);
    w->returned_mv = r.release();
    // Tracking starts only once all fields are set, so the collector never traverses a half-filled
    // wrapper.
    gc_track(wobj.get());
    buffer_view_new(*view, wobj.get(), std::move(d), &kWrapperMethods);
    return {};
}

// Accepts null and returns null for anything that is not a wrapper. The result is a borrowed
// pointer that the wrapper keeps alive.
ObjectHeader* buffer_wrapper_exporter(ObjectHeader* o) {
    PyBufferWrapper* w = o ? payload_of<PyBufferWrapper>(o) : nullptr;
    return w ? w->exporter : nullptr;
}

// ---- the slot wrappers ---------------------------------------------------------------------------

ObjResult buffer_slot_wrapper_call(VirtualMachine& vm, GetBufferFunc f, ObjectHeader* self,
                                   FuncArgs& args) {
    DZ_TRY(OwnedRef flags, bind_one_argument(vm, args, CallDescription()));
    DZ_TRY(OwnedRef i, to_index_int(vm, flags.get()));
    int32_t v;
    if (!int_value(i.get()).get_i32(v))
        return new_overflow_error(vm, "cannot fit 'int' into an index-sized integer");
    PyBuffer view;
    // A request of exactly READ or WRITE is refused before the exporter is called.
    if (v == pybuf::READ || v == pybuf::WRITE)
        return new_system_error(vm, "bad argument to internal function");
    DZ_CHECK(f(vm, self, &view, v));
    PyMemoryView m;
    DZ_CHECK(memoryview_from_buffer(vm, std::move(view), m));
    return new_memoryview_object(vm, std::move(m));
}

ObjResult release_buffer_wrapper_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_TRY(OwnedRef arg, bind_one_argument(vm, args, CallDescription()));
    PyMemoryView* m = as_memoryview(arg.get());
    if (!m) return new_type_error(vm, "expected a memoryview object");
    ObjectHeader* exp = m->buffer.obj;
    // A view lent by buffer_call_python_release is released there after the method returns. A call
    // up to the base class's __release_buffer__ thus has nothing to do and succeeds.
    if (is_buffer_window(exp)) return none_object(vm);
    // Accepts a view directly over self or one that reaches self through a wrapper. The owner is
    // tested before the released flag, so a foreign view gets the error about the wrong object
    // even if it is already released.
    if (exp == self || buffer_wrapper_exporter(exp) == self) {
        if (m->released.load(std::memory_order_acquire))
            return new_value_error(vm, "memoryview's buffer has already been released");
        memoryview_release(*m);
        return none_object(vm);
    }
    return new_value_error(vm, "memoryview's buffer is not this object");
}

}  // namespace dz
