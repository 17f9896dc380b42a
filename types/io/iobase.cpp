// The abstract classes of the _io module (_IOBase, _RawIOBase,
// _BufferedIOBase, _TextIOBase) and the helpers every stream class shares.
// The generic methods reach the stream only through its Python-level
// methods, so Python subclasses that define the primitives get the rest.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/protocol/unraisable.h"
#include "runtime/types/inherit.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytearray.h"
#include "types/bytes/bytes.h"
#include "types/io/io_internal.h"

namespace dz::io {

// Supplies the stream behaviour that the io classes inherit, along with the error constructors,
// argument converters and class construction they share. Derived operations call back into the
// object by method name: readline and readall call read, raw read calls readinto, tell calls seek,
// and leaving a with block or finalising calls close, which calls flush. A class that defines the
// primitives therefore gets the rest. The generic close records its state in one instance
// attribute, while most open checks go through `closed`, which a subclass may override. The method
// tables become classes when io_classes first runs, bases before the classes derived from them.
OwnedRef none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
OwnedRef bool_ref(VirtualMachine& vm, bool v) {
    return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value);
}
// A null pointer counts as None, so an omitted optional argument and an explicit None take the
// same path in size_arg and the other callers.
bool is_none(VirtualMachine& vm, ObjectHeader* o) { return !o || o == vm.ctx->none_value; }

PyErr closed_error(VirtualMachine& vm) { return new_value_error(vm, "I/O operation on closed file"); }

// Double-checked creation: the acquire load pairs with the release store, so a thread that sees
// the pointer also sees a finished class. If creation fails, OSError itself is returned and
// nothing is cached, so the next call tries again.
ObjectHeader* unsupported_operation_class(VirtualMachine& vm) {
    static std::atomic<ObjectHeader*> cls{nullptr};
    static RawMutex mu;
    if (ObjectHeader* c = cls.load(std::memory_order_acquire)) return c;
    std::lock_guard<RawMutex> g(mu);
    // Another thread may have built the class while this one waited for the lock. Without the
    // second look there could be two distinct classes, and an except clause naming one would miss
    // instances of the other.
    if (ObjectHeader* c = cls.load(std::memory_order_acquire)) return c;
    std::vector<OwnedRef> bases;
    bases.push_back(OwnedRef::borrow(vm.ctx->exc_OSError));
    bases.push_back(OwnedRef::borrow(vm.ctx->exc_ValueError));
    OwnedRef ns = new_dict_object();
    OwnedRef mod = new_str("io");
    (void)dict_set_item(vm, ns.get(), intern_str("__module__"), mod.get());
    OwnedRef name = new_str("UnsupportedOperation");
    OwnedRef bt = new_tuple_from_vec(std::move(bases));
    ObjectHeader* argv[] = {name.get(), bt.get(), ns.get()};
    // Equivalent to type("UnsupportedOperation", (OSError, ValueError), {"__module__": "io"}), so
    // handlers for either base catch it.
    ObjResult made = call_object(vm, vm.ctx->type_type, argv, 3, nullptr);
    if (!made.ok()) return vm.ctx->exc_OSError;
    ObjectHeader* c = made.take().release();  // kept for the life of the process
    cls.store(c, std::memory_order_release);
    return c;
}

// If building the exception fails, the error from that attempt is returned in its place, so the
// caller has an error to raise in both cases.
PyErr unsupported(VirtualMachine& vm, std::string_view msg) {
    OwnedRef m = new_str(msg);
    ObjectHeader* argv[] = {m.get()};
    ObjResult e = new_exception_of_type(vm, unsupported_operation_class(vm), argv, 1);
    if (!e.ok()) return e.take_err();
    return PyErr(e.take());
}

// Calling the OSError class with the errno first lets it pick the subclass, for example
// FileNotFoundError for ENOENT. The argument array has three slots, but the count is 2 when there
// is no filename, so the null is not passed on.
PyErr os_error(VirtualMachine& vm, int err, ObjectHeader* filename) {
    OwnedRef no = int_from_i64(err);
    OwnedRef text = new_str(std::strerror(err));
    ObjectHeader* argv[] = {no.get(), text.get(), filename};
    ObjResult e = call_exception_class(vm, vm.ctx->exc_OSError, argv, filename ? 3 : 2);
    if (!e.ok()) return e.take_err();
    return PyErr(e.take());
}

PyErr reentrant_error(VirtualMachine& vm, std::string_view what) {
    return new_runtime_error(vm, "reentrant call inside " + std::string(what));
}

// An empty result from number_index_opt means the object has no __index__ and becomes a TypeError,
// while an error raised inside __index__ is passed on as it is. A value outside the signed 64-bit
// range is a ValueError: 2**63 - 1 is accepted and 2**63 is not.
CallResult<int64_t> offset_from_object(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(OwnedRef i, number_index_opt(vm, o));
    if (!i)
        return new_type_error(vm, "'" + type_short_name(o->type_obj()) + "' object cannot be interpreted as an integer");
    int64_t v = 0;
    if (!int_to_i64(i.get(), v))
        return new_value_error(vm, "cannot fit '" + type_short_name(o->type_obj()) + "' into an offset-sized integer");
    return v;
}

ObjResult fspath_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (is_str(o) || has_payload<PyBytes>(o)) return OwnedRef::borrow(o);
    // The class decides: an instance attribute of that name does not count.
    OwnedRef method = type_lookup(o->type_obj(), intern_str("__fspath__"));
    // A class that sets __fspath__ to None opts out of the protocol and gets the same error as one
    // that lacks the method.
    if (!method || method.get() == vm.ctx->none_value)
        return new_type_error(vm, "expected str, bytes or os.PathLike object, not " + type_short_name(o->type_obj()));
    DZ_TRY(OwnedRef bound, get_attr_str(vm, o, "__fspath__"));
    DZ_TRY(OwnedRef r, call_no_args(vm, bound.get()));
    // The result is not converted a second time: an __fspath__ that returns another path object
    // ends in the TypeError below.
    if (is_str(r.get()) || has_payload<PyBytes>(r.get())) return r;
    return new_type_error(vm, "expected " + type_short_name(o->type_obj()) +
                                  ".__fspath__() to return str or bytes, not " + type_short_name(r->type_obj()));
}


// The owner test comes first because a thread that already holds the mutex would otherwise poll
// against itself until the deadline. A limit of zero gives one attempt at the lock and then
// TimedOut.
ThreadMutex::Enter ThreadMutex::enter_within(std::chrono::milliseconds limit) {
    std::thread::id me = std::this_thread::get_id();
    if (owner_.load(std::memory_order_acquire) == me) return Enter::Reentered;
    if (!mu_.try_lock()) {
        // Polls with growing pauses: the holder may be blocked in a system
        // call for good, and a timed park does not exist for the one-byte mutex.
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + limit;
        std::chrono::microseconds pause(50);
        const LockWaitHooks& hooks = lock_wait_hooks();
        for (;;) {
            Clock::time_point now = Clock::now();
            // The deadline is tested before each sleep and the lock is tried after it, so the last
            // sleep is still followed by one more attempt.
            if (now >= deadline) return Enter::TimedOut;
            // The hooks bracket only the sleep. The lock is tried after after_wait has returned,
            // so this thread does not hold the mutex while it is inside either hook.
            if (hooks.before_wait) hooks.before_wait();
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
            if (hooks.after_wait) hooks.after_wait();
            if (mu_.try_lock()) break;
            // The pauses run 50, 100, 200 and so on up to 12800 microseconds, and from the tenth
            // on they stay at 20000. A short wait thus ends quickly, while a long one wakes about
            // fifty times a second.
            pause = std::min(pause * 2, std::chrono::microseconds(20000));
        }
    }
    // The owner is written only once the mutex is held, so a thread can find its own id here only
    // if it is the holder.
    owner_.store(me, std::memory_order_release);
    return Enter::Entered;
}
// A failure to attach the context is dropped on purpose: the later error must still reach the
// caller, with or without the link.
PyErr chain_error(VirtualMachine& vm, PyErr later, PyErr earlier) {
    (void)set_attr(vm, later.get(), intern_str("__context__"), earlier.get());
    return later;
}

// Only None and an absent argument are mapped to -1; an explicit negative such as -5 comes back
// unchanged, so callers must test for below zero and not for -1.
CallResult<int64_t> size_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (is_none(vm, o)) return int64_t(-1);
    ObjResult i = number_index_opt(vm, o);
    if (!i.ok()) return i.take_err();
    OwnedRef v = i.take();
    if (!v) return new_type_error(vm, "'" + type_short_name(o->type_obj()) + "' object cannot be interpreted as an integer");
    // The variable stays unset until int_to_i64 succeeds, and the short-circuit in the test below
    // keeps a failed conversion from reading it. 2147483647 is accepted and 2147483648 raises
    // OverflowError.
    int64_t out;
    // A machine-size value of the 32-bit target on every build.
    if (!int_to_i64(v.get(), out) || out > INT32_MAX || out < INT32_MIN)
        return new_overflow_error(vm, "Python int too large to convert to C ssize_t");
    return out;
}

// The request does not ask for a writable view, so a read-only object that grants a simple view
// reaches the test below and gets this function's own message.
CallResult<size_t> writable_buffer_len(VirtualMachine& vm, ObjectHeader* dest) {
    PyBuffer view;
    DZ_CHECK(get_contiguous_buffer(vm, dest, pybuf::SIMPLE, view));
    if (view.desc.readonly) return new_type_error(vm, "buffer is not a read-write bytes-like object");
    return view.desc.len;
}

// Copies the shorter of the two lengths: 10 bytes of data into a 4-byte buffer copies 4 and
// reports 4, without an error. A caller that must not lose data has to compare the lengths first,
// as bufferediobase_readinto_generic does.
CallResult<size_t> copy_into_buffer(VirtualMachine& vm, ObjectHeader* dest, std::string_view data) {
    PyBuffer view;
    DZ_CHECK(get_contiguous_buffer(vm, dest, pybuf::WRITABLE, view));
    size_t total = 0;
    char* base = view.methods->obj_bytes_mut(view, &total);
    size_t n = std::min(view.desc.len, data.size());
    // The copy is skipped for zero bytes because memcpy requires valid pointers even then, and an
    // empty buffer or view may have a null one. The offset is added because the view may begin
    // inside the exporter's storage.
    if (n) std::memcpy(base + view.desc.offset, data.data(), n);
    view.end_borrow();
    return n;
}

ObjResult refuse_getstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    return new_type_error(vm, "cannot pickle '" + type_short_name(self->type_obj()) + "' instances");
}

// The native stream classes refuse pickling outright; an instance of a class
// derived from one reduces to (cls.__new__, (cls,), state), where the state
// comes from __getstate__ (the inherited refusal unless the class overrides it).
ObjResult stream_reduce_ex(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    // The protocol number must be given but is not consulted, so each protocol gets the same
    // answer.
    OwnedRef proto = b.required();
    DZ_CHECK(b.finish());
    ObjectHeader* cls = self->type_obj();
    // This flag separates classes made at run time from the native ones, and only the former go on
    // to a reduction.
    if (!type_payload(cls)->heap)
        return new_type_error(vm, "cannot pickle '" + type_short_name(cls) + "' object");
    DZ_TRY(OwnedRef make, get_attr_str(vm, cls, "__new__"));
    // With the inherited __getstate__ this call raises, and the reduction ends here; a derived
    // class becomes picklable by overriding that method.
    DZ_TRY(OwnedRef state, call_method0(vm, self.get(), "__getstate__"));
    std::vector<OwnedRef> cls_args;
    cls_args.push_back(OwnedRef::borrow(cls));
    std::vector<OwnedRef> items;
    items.push_back(std::move(make));
    items.push_back(new_tuple_from_vec(std::move(cls_args)));
    items.push_back(std::move(state));
    return new_tuple_from_vec(std::move(items));
}

// The fast path avoids an attribute lookup for the common buffered objects. For others the lookup
// may run Python code, and an error from it is passed on and not read as open or closed.
CallResult<bool> stream_closed(VirtualMachine& vm, ObjectHeader* self) {
    if (std::optional<bool> c = buffered_closed_fast(self)) return *c;
    DZ_TRY(OwnedRef c, get_attr_str(vm, self, "closed"));
    return object_is_true(vm, c.get());
}

VoidResult check_stream_open(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(bool c, stream_closed(vm, self));
    if (c) return closed_error(vm);
    return {};
}

namespace {

#define IO_METHOD(fn) ObjResult fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d)

// The return type has no room for an error, so a failed binding is reported only through `failed`.
// The caller must test that flag before using the reference.
OwnedRef self_only(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool& failed) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    failed = false;
    if (b.finish().is_err()) failed = true;
    return self;
}

// ---- _IOBase -----------------------------------------------------------------------------

// The closed flag of the generic close lives in the instance dict.
constexpr std::string_view kClosedAttr = "__IOBase_closed";

// The attribute does not exist until the generic close sets it, so a missing one means open and
// gives False. Errors other than AttributeError are passed on.
ObjResult iobase_closed_get(VirtualMachine& vm, ObjectHeader* self) {
    ObjResult r = get_attr_str(vm, self, kClosedAttr);
    if (r.ok()) return r;
    PyErr e = r.take_err();
    if (!exception_matches(e.get(), vm.ctx->exc_AttributeError)) return e;
    return bool_ref(vm, false);
}

// `most` counts self, so seek passes 3 for self, offset and whence. The arguments are bound before
// the refusal, which means a call with too many of them reports the argument error. The message
// names the object's own class, as in "Foo.seek() not supported".
ObjResult unsupported_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                             const char* name, uint32_t most) {
    ArgBinder b(vm, args, d, 1, most);
    OwnedRef self = b.required();
    (void)b.rest();
    DZ_CHECK(b.finish());
    return unsupported(vm, type_short_name(self->type_obj()) + "." + name + "() not supported");
}

IO_METHOD(iobase_seek) { return unsupported_method(vm, args, d, "seek", 3); }
IO_METHOD(iobase_truncate) { return unsupported_method(vm, args, d, "truncate", 2); }
IO_METHOD(iobase_fileno) { return unsupported_method(vm, args, d, "fileno", 1); }

// Whence 1 means relative to the current position, so seek(0, 1) moves nothing and its result is
// the position. A subclass that defines only seek gets a working tell; without one, the error
// names seek.
IO_METHOD(iobase_tell) {
    bool f;
    OwnedRef self = self_only(vm, args, d, f);
    if (f) return ArgBinder(vm, args, d, 1, 1).finish().take_err();
    OwnedRef zero = int_from_i64(0), one = int_from_i64(1);
    ObjectHeader* argv[] = {zero.get(), one.get()};
    return call_method_by_name(vm, self.get(), "seek", argv, 2);
}

IO_METHOD(iobase_false) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    return bool_ref(vm, false);
}

IO_METHOD(iobase_isatty) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    // A closed stream raises here instead of answering False.
    DZ_CHECK(check_stream_open(vm, self.get()));
    return bool_ref(vm, false);
}

IO_METHOD(iobase_flush) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    // Reads the generic close's own flag and not `closed`, so a subclass that overrides that
    // property does not change when this flush refuses.
    DZ_TRY(OwnedRef c, iobase_closed_get(vm, self.get()));
    DZ_TRY(bool closed, object_is_true(vm, c.get()));
    if (closed) return closed_error(vm);
    return none_ref(vm);
}

// Closing is idempotent: once the flag is set, a further call returns None without flushing again.
IO_METHOD(iobase_close) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef c, iobase_closed_get(vm, self.get()));
    DZ_TRY(bool closed, object_is_true(vm, c.get()));
    if (closed) return none_ref(vm);
    // The flush must come before the flag is set, because the generic flush raises on a closed
    // stream. Its result is held back so that the flag can be set first.
    ObjResult flushed = call_method0(vm, self.get(), "flush");
    // The stream counts as closed even when the flush failed, so a later close or the finaliser
    // does not repeat the failing flush. Should setting the flag fail, that error is returned and
    // the one from the flush is lost.
    DZ_CHECK(set_attr(vm, self.get(), intern_str(kClosedAttr), vm.ctx->true_value));
    if (!flushed.ok()) return flushed.take_err();
    return none_ref(vm);
}

IO_METHOD(iobase_enter) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(check_stream_open(vm, self.get()));
    return self;
}

// The upper bound of 4 is self plus the exception type, value and traceback, none of which is
// looked at. The result is whatever close returns; the generic close gives None, which is false,
// so an exception from the with body carries on.
IO_METHOD(iobase_exit) {
    ArgBinder b(vm, args, d, 1, 4);
    OwnedRef self = b.required();
    (void)b.rest();
    DZ_CHECK(b.finish());
    return call_method0(vm, self.get(), "close");
}

// The stream is its own iterator, so two loops over it share one position.
ObjResult iobase_iter(VirtualMachine& vm, ObjectHeader* self) {
    DZ_CHECK(check_stream_open(vm, self));
    return OwnedRef::borrow(self);
}

ObjResult iobase_iternext(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(OwnedRef line, call_method0(vm, self, "readline"));
    DZ_TRY(int64_t n, object_len(vm, line.get()));
    // An empty reference tells the iteration protocol that there are no more items. Only a
    // zero-length line ends the loop; a blank line still holds its newline and has length 1.
    if (n == 0) return OwnedRef();
    return line;
}

// readline through peek/read(1): a line ends after b"\n" or at the limit.
IO_METHOD(iobase_readline) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef limit_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(int64_t limit, size_arg(vm, limit_obj.get()));
    std::string out;
    OwnedRef one = int_from_i64(1);
    // The limit is tested before each read, so a size of 0 returns empty bytes without touching
    // the stream. With size 3 and data b"abcdef" the loop makes three one-byte reads and returns
    // b"abc". Reading singly keeps the bytes after the newline in the stream.
    while (limit < 0 || static_cast<int64_t>(out.size()) < limit) {
        ObjectHeader* argv[] = {one.get()};
        DZ_TRY(OwnedRef chunk, call_method_by_name(vm, self.get(), "read", argv, 1));
        // None means no data is available now. The bytes gathered so far are returned, which may
        // be none at all.
        if (is_none(vm, chunk.get())) break;
        std::string_view v;
        std::string storage;
        if (!bytes_data(chunk.get(), v)) {
            if (!is_bytearray(chunk.get()))
                return new_type_error(vm, "read() should have returned a bytes object");
            // The bytearray is copied, so the view refers to storage that cannot change or be
            // resized while it is appended.
            storage = bytearray_copy(chunk.get());
            v = storage;
        }
        if (v.empty()) break;
        out.append(v);
        if (out.back() == '\n') break;
    }
    return new_bytes(std::move(out));
}

IO_METHOD(iobase_readlines) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef hint_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(int64_t hint, size_arg(vm, hint_obj.get()));
    std::vector<OwnedRef> lines;
    DZ_TRY(OwnedRef it, get_iter(vm, self.get()));
    int64_t total = 0;
    for (;;) {
        DZ_TRY(OwnedRef line, iter_next(vm, it.get()));
        if (!line) break;
        // The length has to be taken before the line is moved into the vector, which leaves the
        // local reference empty.
        DZ_TRY(int64_t n, object_len(vm, line.get()));
        lines.push_back(std::move(line));
        total += n;
        // The hint is a stopping point and not a cap: with hint 5 and lines of length 3 the totals
        // are 3 and then 6, so two whole lines come back. Zero or a negative hint reads to the
        // end.
        if (hint > 0 && total >= hint) break;
    }
    return new_list_object(std::move(lines));
}

// Items are written as they come, with no line endings added. The open check precedes the loop, so
// a closed stream raises even for an empty iterable. If a write fails part way, the earlier items
// have already been handed to write.
IO_METHOD(iobase_writelines) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef lines = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(check_stream_open(vm, self.get()));
    DZ_TRY(OwnedRef it, get_iter(vm, lines.get()));
    for (;;) {
        DZ_TRY(OwnedRef line, iter_next(vm, it.get()));
        if (!line) break;
        ObjectHeader* argv[] = {line.get()};
        DZ_CHECK(call_method_by_name(vm, self.get(), "write", argv, 1));
    }
    return none_ref(vm);
}

// The msg argument is accepted and ignored; the error text is the fixed one of closed_error.
IO_METHOD(iobase_check_closed) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    (void)b.rest();
    DZ_CHECK(b.finish());
    DZ_CHECK(check_stream_open(vm, self.get()));
    return none_ref(vm);
}

// Asks the object through its named method, so an override in a subclass decides. The caller's own
// msg argument is swallowed by rest() and the fixed text is used.
ObjResult check_capability(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                           const char* method, const char* msg) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    (void)b.rest();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef r, call_method0(vm, self.get(), method));
    DZ_TRY(bool yes, object_is_true(vm, r.get()));
    if (!yes) return unsupported(vm, msg);
    return none_ref(vm);
}
IO_METHOD(iobase_check_readable) { return check_capability(vm, args, d, "readable", "File or stream is not readable"); }
IO_METHOD(iobase_check_writable) { return check_capability(vm, args, d, "writable", "File or stream is not writable."); }
IO_METHOD(iobase_check_seekable) { return check_capability(vm, args, d, "seekable", "File or stream is not seekable"); }

// A finaliser has no caller to raise to, so this returns success on every path. Failures to read
// the closed state are dropped, and a failing close is reported as unraisable.
VoidResult iobase_del(VirtualMachine& vm, ObjectHeader* self) {
    // The marks must be set before close runs, since close consults them. Calling all three is
    // harmless because each ignores objects that are not of its kind.
    fileio_mark_finalizing(self);
    buffered_mark_finalizing(self);
    textio_mark_finalizing(self);
    ObjResult c = get_attr_str(vm, self, "closed");
    if (!c.ok()) return {};  // a stream without a closed state is left alone
    CallResult<bool> closed = object_is_true(vm, c.value());
    if (!closed.ok() || closed.value()) return {};
    (void)set_attr(vm, self, intern_str("_finalizing"), vm.ctx->true_value);
    // The call goes by name, so a close defined in a subclass also runs at finalisation.
    ObjResult r = call_method0(vm, self, "close");
    if (!r.ok()) {
        // A reader gone from the other end of a pipe is no news at this point.
        PyErr e = r.take_err();
        if (!exception_matches(e.get(), vm.ctx->exc_BrokenPipeError))
            write_unraisable(vm, std::move(e).take(), std::nullopt, self);
    }
    return {};
}

// Builds one table row whose doc string begins with the signature: name "tell" and sig "($self,
// /)" give "tell($self, /)" followed by the "--" line that separates a signature from its doc
// text. Adjacent literals are joined by the compiler, so both arguments must be string literals.
#define M(name, fn, flags, sig) {name, &fn, methflags::METHOD | flags, name sig "\n--\n\n"}
constexpr uint32_t kVar = methflags::FASTCALL | methflags::KEYWORDS;

// There is no read or write entry here, although readline and writelines call them, so a derived
// class has to provide them. The three capability queries share one function that answers False
// until a subclass overrides them.
const PyMethodDef kIOBaseMethods[] = {
    M("seek", iobase_seek, kVar, "($self, offset, whence=0, /)"),
    M("tell", iobase_tell, methflags::NOARGS, "($self, /)"),
    M("truncate", iobase_truncate, kVar, "($self, size=None, /)"),
    M("flush", iobase_flush, methflags::NOARGS, "($self, /)"),
    M("close", iobase_close, methflags::NOARGS, "($self, /)"),
    M("seekable", iobase_false, methflags::NOARGS, "($self, /)"),
    M("readable", iobase_false, methflags::NOARGS, "($self, /)"),
    M("writable", iobase_false, methflags::NOARGS, "($self, /)"),
    M("_checkClosed", iobase_check_closed, kVar, "($self, msg=None, /)"),
    M("_checkSeekable", iobase_check_seekable, kVar, "($self, msg=None, /)"),
    M("_checkReadable", iobase_check_readable, kVar, "($self, msg=None, /)"),
    M("_checkWritable", iobase_check_writable, kVar, "($self, msg=None, /)"),
    M("fileno", iobase_fileno, methflags::NOARGS, "($self, /)"),
    M("isatty", iobase_isatty, methflags::NOARGS, "($self, /)"),
    M("__enter__", iobase_enter, methflags::NOARGS, "($self, /)"),
    M("__exit__", iobase_exit, kVar, "($self, *args)"),
    M("readline", iobase_readline, kVar, "($self, size=-1, /)"),
    M("readlines", iobase_readlines, kVar, "($self, hint=-1, /)"),
    M("writelines", iobase_writelines, kVar, "($self, lines, /)"),
};

// ---- _RawIOBase -----------------------------------------------------------------------------

IO_METHOD(rawiobase_read) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef size_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(int64_t n, size_arg(vm, size_obj.get()));
    // The generic readall calls read again with a positive size, which takes the readinto path
    // below, so the two methods do not recurse without end. A subclass needs only readinto to get
    // both.
    if (n < 0) return call_method0(vm, self.get(), "readall");
    DZ_TRY(std::string zeros, alloc_bytes_or_memory_error(vm, n));
    OwnedRef ba = new_bytearray(std::move(zeros));
    ObjectHeader* argv[] = {ba.get()};
    DZ_TRY(OwnedRef got, call_method_by_name(vm, self.get(), "readinto", argv, 1));
    // None from readinto, meaning no data yet, is passed through, which keeps it distinct from the
    // empty bytes of end of file.
    if (is_none(vm, got.get())) return got;
    int64_t k;
    if (!is_int(got.get()) || !int_to_i64(got.get(), k)) return new_type_error(vm, "readinto() must return an int");
    // The count comes from code that may be written in Python, so it is checked before use. With n
    // = 4, a result of 5 is an error; a negative one would turn into a huge length in the cast
    // below.
    if (k < 0 || k > n) return new_value_error(vm, "readinto returned " + std::to_string(k) + " outside buffer size " + std::to_string(n));
    // readinto had the bytearray in hand and may have shrunk it. substr stops at the current
    // length, so the result is then shorter than k and does not run past the end.
    ByteArrayRead r(payload_unchecked<PyByteArray>(ba.get()));
    return new_bytes(std::string(r.bytes().substr(0, static_cast<size_t>(k))));
}

// A short chunk does not end the loop, only an empty one or None does, because a raw read may
// return less than it was asked for before the end.
IO_METHOD(rawiobase_readall) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    std::string out;
    OwnedRef size = int_from_i64(kDefaultBufferSize);
    for (;;) {
        ObjectHeader* argv[] = {size.get()};
        DZ_TRY(OwnedRef chunk, call_method_by_name(vm, self.get(), "read", argv, 1));
        if (is_none(vm, chunk.get())) {
            // With nothing read yet, None goes back to the caller as the sign of a read that would
            // block. After some data, that data is returned instead, so it is not lost.
            if (out.empty()) return chunk;
            break;
        }
        std::string_view v;
        if (!bytes_data(chunk.get(), v)) return new_type_error(vm, "read() should return bytes");
        if (v.empty()) break;
        out.append(v);
    }
    return new_bytes(std::move(out));
}

// Stands in for readinto and write, which a concrete raw class must define. It raises
// NotImplementedError, unlike the buffered and text bases, which raise UnsupportedOperation.
IO_METHOD(rawiobase_not_implemented) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    (void)b.rest();
    DZ_CHECK(b.finish());
    return new_not_implemented_error(vm, "");
}

const PyMethodDef kRawIOBaseMethods[] = {
    M("read", rawiobase_read, kVar, "($self, size=-1, /)"),
    M("readall", rawiobase_readall, methflags::NOARGS, "($self, /)"),
    M("readinto", rawiobase_not_implemented, kVar, "($self, buffer, /)"),
    M("write", rawiobase_not_implemented, kVar, "($self, b, /)"),
};

// ---- _BufferedIOBase ------------------------------------------------------------------------

IO_METHOD(bufferediobase_read) { return unsupported_method(vm, args, d, "read", 2); }
IO_METHOD(bufferediobase_read1) { return unsupported_method(vm, args, d, "read1", 2); }
IO_METHOD(bufferediobase_write) { return unsupported_method(vm, args, d, "write", 2); }
IO_METHOD(bufferediobase_detach) { return unsupported_method(vm, args, d, "detach", 1); }

// Serves readinto and readinto1, which differ only in the method that fetches the data. The bytes
// are read into a new object first and then copied.
ObjResult bufferediobase_readinto_generic(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                                          const char* method) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef dest = b.required();
    DZ_CHECK(b.finish());
    // The destination is checked before the read, so a read-only buffer fails without consuming
    // anything from the stream.
    DZ_TRY(size_t len, writable_buffer_len(vm, dest.get()));
    OwnedRef n = int_from_i64(static_cast<int64_t>(len));
    ObjectHeader* argv[] = {n.get()};
    DZ_TRY(OwnedRef data, call_method_by_name(vm, self.get(), method, argv, 1));
    std::string_view v;
    if (!bytes_data(data.get(), v)) return new_type_error(vm, "read() should return bytes");
    // Without this test copy_into_buffer would cut the surplus silently and those bytes would be
    // lost. If 4 bytes were requested and 6 came back, the call raises and the destination stays
    // untouched.
    if (v.size() > len)
        return new_value_error(vm, "read() returned too much data: " + std::to_string(len) +
                                       " bytes requested, " + std::to_string(v.size()) + " returned");
    // The read may have run code that resized the destination, so its length is taken afresh
    // inside the copy, and the count returned is what was really stored.
    DZ_TRY(size_t k, copy_into_buffer(vm, dest.get(), v));
    return int_from_i64(static_cast<int64_t>(k));
}
IO_METHOD(bufferediobase_readinto) { return bufferediobase_readinto_generic(vm, args, d, "read"); }
IO_METHOD(bufferediobase_readinto1) { return bufferediobase_readinto_generic(vm, args, d, "read1"); }

const PyMethodDef kBufferedIOBaseMethods[] = {
    M("detach", bufferediobase_detach, methflags::NOARGS, "($self, /)"),
    M("read", bufferediobase_read, kVar, "($self, size=-1, /)"),
    M("read1", bufferediobase_read1, kVar, "($self, size=-1, /)"),
    M("readinto", bufferediobase_readinto, kVar, "($self, buffer, /)"),
    M("readinto1", bufferediobase_readinto1, kVar, "($self, buffer, /)"),
    M("write", bufferediobase_write, kVar, "($self, b, /)"),
};

// ---- _TextIOBase ----------------------------------------------------------------------------

IO_METHOD(textiobase_read) { return unsupported_method(vm, args, d, "read", 2); }
IO_METHOD(textiobase_readline) { return unsupported_method(vm, args, d, "readline", 2); }
IO_METHOD(textiobase_write) { return unsupported_method(vm, args, d, "write", 2); }

// detach is shared with the buffered base, which works because the message takes its class name
// from the object and not from the function.
const PyMethodDef kTextIOBaseMethods[] = {
    M("detach", bufferediobase_detach, methflags::NOARGS, "($self, /)"),
    M("read", textiobase_read, kVar, "($self, size=-1, /)"),
    M("readline", textiobase_readline, kVar, "($self, size=-1, /)"),
    M("write", textiobase_write, kVar, "($self, s, /)"),
};

// Default for the encoding, newlines and errors properties of the text base.
ObjResult none_getter(VirtualMachine& vm, ObjectHeader*) { return none_ref(vm); }

// A null base stands for object.
ObjectHeader* make_abstract(ObjectHeader* base, const char* name, const char* doc,
                            const PyMethodDef* methods, uint32_t count, bool iter) {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = name;
    rec.doc = doc;
    // The instance dict is required and not just a convenience: the generic close stores its flag
    // there. BASETYPE is what allows class statements to derive from these classes.
    rec.flags = tpflags::BASETYPE | tpflags::HAS_DICT;
    rec.methods = methods;
    rec.method_count = count;
    // Only the root class asks for these slots; the other bases here are built with `iter` false
    // and derive from it.
    if (iter) {
        rec.tp_iter = &iobase_iter;
        rec.tp_iternext = &iobase_iternext;
        rec.tp_del = &iobase_del;
    }
    return create_static_class(ctx, base ? base : ctx.object_type, rec);
}

}  // namespace

ObjectHeader* make_iobase_class() {
    ObjectHeader* cls = make_abstract(nullptr, "_io._IOBase", "The abstract base class for all I/O classes.",
                                      kIOBaseMethods, std::size(kIOBaseMethods), true);
    // The properties are added before finish_type_init, an order that the text base's builder
    // follows too.
    add_property(cls, "closed", &iobase_closed_get);
    add_property(cls, "__dict__", &builtin_instance_dict_get);
    finish_type_init(cls, "_io");
    return cls;
}

ObjectHeader* make_rawiobase_class(ObjectHeader* base) {
    ObjectHeader* cls = make_abstract(base, "_io._RawIOBase", "Base class for raw binary I/O.",
                                      kRawIOBaseMethods, std::size(kRawIOBaseMethods), false);
    finish_type_init(cls, "_io");
    return cls;
}

ObjectHeader* make_bufferediobase_class(ObjectHeader* base) {
    ObjectHeader* cls = make_abstract(base, "_io._BufferedIOBase", "Base class for buffered IO objects.",
                                      kBufferedIOBaseMethods, std::size(kBufferedIOBaseMethods), false);
    finish_type_init(cls, "_io");
    return cls;
}

ObjectHeader* make_textiobase_class(ObjectHeader* base) {
    ObjectHeader* cls = make_abstract(base, "_io._TextIOBase", "Base class for text I/O.",
                                      kTextIOBaseMethods, std::size(kTextIOBaseMethods), false);
    add_property(cls, "encoding", &none_getter, nullptr,
                 "Encoding of the text stream.\n\nSubclasses should override.");
    add_property(cls, "newlines", &none_getter, nullptr,
                 "Line endings translated so far.\n\nOnly line endings met while reading count.\n\n"
                 "Subclasses should override.");
    add_property(cls, "errors", &none_getter, nullptr,
                 "The error setting of the decoder or encoder.\n\nSubclasses should override.");
    finish_type_init(cls, "_io");
    return cls;
}

// A function-local static is initialised once, and other threads that arrive meanwhile wait for
// it. A builder must not call io_classes() itself, since re-entering the initialisation is
// undefined behaviour.
const IoClasses& io_classes() {
    static const IoClasses classes = [] {
        // The members start as null and are filled in dependency order: each builder receives its
        // base as an argument, so that base must already have been stored. make_buffered_classes
        // gets the whole struct because it has several members to fill.
        IoClasses c{};
        c.iobase = make_iobase_class();
        c.rawiobase = make_rawiobase_class(c.iobase);
        c.bufferediobase = make_bufferediobase_class(c.iobase);
        c.textiobase = make_textiobase_class(c.iobase);
        c.fileio = make_fileio_class(c.rawiobase);
        c.bytesio = make_bytesio_class(c.bufferediobase);
        c.stringio = make_stringio_class(c.textiobase);
        make_buffered_classes(c.bufferediobase, c);
        c.textiowrapper = make_textiowrapper_class(c.textiobase);
        return c;
    }();
    return classes;
}

}  // namespace dz::io
