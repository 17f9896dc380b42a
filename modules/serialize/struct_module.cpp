// The _struct module. A Struct holds its compiled format behind a small lock
// as an immutable shared record: every operation takes a snapshot of the
// record under the lock and then works without it, so the value conversion
// hooks that packing calls (__index__, __float__, __bool__) may re-initialise
// the same Struct without waiting on themselves. An unpack_iterator keeps its
// own copy of the compiled format and the source's buffer export, and hands
// out records by one atomic add on its offset.
#include "modules/serialize/struct_module.h"

#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/sync/locks.h"
#include "runtime/types/class_create.h"
#include "runtime/types/inherit.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/bytes/element_codec.h"
#include "types/containers/seq_common.h"
#include "types/text/str.h"
#include "types/text/wtf8.h"

namespace dz {

namespace {
// The compiled form of one format. Once compile_argument has wrapped it as a SpecPtr nothing
// writes to it, so threads may read one record together without a lock. The shared pointer keeps a
// record alive for an operation that is still using it after __init__ has put another in its
// place. The module-level functions do not go through this type: they compile a FormatSpec on
// their own stack and hand it to the same do_ helpers.
struct StructSpec {
    FormatSpec spec;
    OwnedRef format;  // the str the spec was compiled from
};
using SpecPtr = std::shared_ptr<const StructSpec>;
}  // namespace

struct PyStruct {
    static const ObjectVTable vtable;
    RawMutex mu;
    // Read and replaced only under mu; the record behind it may be used without the lock once a
    // SpecPtr to it has been copied.
    SpecPtr spec;  // null until __init__ succeeds
    PyStruct() = default;
    // The new object starts with a fresh mutex and takes only the record. The source's lock is not
    // taken, so a move is valid only while no other thread can reach the source.
    PyStruct(PyStruct&& o) noexcept : spec(std::move(o.spec)) {}
};

struct PyUnpackIterator {
    static const ObjectVTable vtable;
    // A copy and not a SpecPtr, because do_iter_unpack also serves the module function, whose spec
    // lives on the caller's stack.
    FormatSpec spec;
    PyBuffer buffer;
    // Byte length of the buffer when the iterator was made, a whole multiple of spec.size.
    size_t length = 0;
    // Byte offset of the next unclaimed record. It starts at 0 and moves by spec.size, which
    // do_iter_unpack guarantees is not 0.
    std::atomic<uint32_t> offset{0};
    PyUnpackIterator() = default;
    // An atomic cannot be moved, so the offset is loaded and stored as a plain value; nobody may
    // be stepping the source meanwhile.
    PyUnpackIterator(PyUnpackIterator&& o) noexcept
        : spec(std::move(o.spec)), buffer(std::move(o.buffer)), length(o.length),
          offset(o.offset.load()) {}
};

DZ_DEFINE_PAYLOAD(PyStruct, nullptr, nullptr);
DZ_DEFINE_PAYLOAD(PyUnpackIterator, nullptr, nullptr);

// Declared ahead because the helpers below name these classes in errors and allocations, while the
// definitions at the end need the method tables that refer to those helpers.
ObjectHeader* struct_class();
ObjectHeader* unpack_iterator_class();

namespace {

// ---- format argument ---------------------------------------------------------------------

// The format as a str: an ASCII str as it is, bytes decoded from UTF-8.
ObjResult convert_format(VirtualMachine& vm, ObjectHeader* o) {
    if (is_str(o)) {
        std::string_view t = as_wtf8(o);
        if (bytes_are_ascii(t)) return OwnedRef::borrow(o);
        // Everything before the first non-ASCII byte is one byte per character, so this byte count
        // is also the character index the exception needs. For a format "<hé" the loop stops at 2,
        // and the error covers characters 2 to 3.
        int64_t index = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            if (uint8_t(t[i]) >= 0x80) break;
            ++index;
        }
        OwnedRef enc = OwnedRef::borrow(intern_str("ascii"));
        OwnedRef st = int_from_i64(index), en = int_from_i64(index + 1);
        OwnedRef reason = new_str("ordinal not in range(128)");
        ObjectHeader* args[] = {enc.get(), o, st.get(), en.get(), reason.get()};
        // If building the exception itself fails, DZ_TRY returns that error in its place.
        DZ_TRY(OwnedRef exc, call_object(vm, vm.ctx->exc_UnicodeEncodeError, args, 5));
        return PyErr(std::move(exc));
    }
    if (is_bytes(o)) {
        std::string_view b = bytes_view(o);
        // Bytes that are not valid UTF-8 give struct.error, whereas a str with non-ASCII
        // characters gives UnicodeEncodeError above. Valid non-ASCII bytes pass here and are left
        // for the format compiler to judge.
        if (utf8_valid_prefix(b) != b.size()) return new_struct_error(vm, "bad char in struct format");
        return new_str_copy(b);
    }
    return new_type_error(vm, fmt::format("Struct() argument 1 must be a str or bytes object, not {}",
                                          type_short_name(o->type_obj())));
}

// Builds the complete record before anyone can see it; a failure in either step leaves the caller
// with only an error, so struct_init never publishes a half-made spec.
CallResult<SpecPtr> compile_argument(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(OwnedRef text, convert_format(vm, o));
    DZ_TRY(FormatSpec spec, compile_struct_format(vm, as_wtf8(text.get())));
    auto rec = std::make_shared<StructSpec>();
    rec->spec = std::move(spec);
    // text is moved only after the compile above has finished reading its characters.
    rec->format = std::move(text);
    return SpecPtr(std::move(rec));
}

// ---- buffers -----------------------------------------------------------------------------

// A read view whose bytes are borrowed only while `bytes()` is in use.
struct ReadArg {
    // Holds the buffer export for as long as the ReadArg lives, so it must outlive every use of
    // the bytes taken from it.
    PyBuffer view;
    VoidResult acquire(VirtualMachine& vm, ObjectHeader* o) {
        return get_contiguous_buffer(vm, o, pybuf::SIMPLE, view);
    }
    // The length recorded in the export, available without borrowing the bytes.
    size_t length() const { return view.desc.len; }
};

// Runs `fn(bytes)` with the view's bytes borrowed (no Python code may run in
// fn).
template <class F>
ObjResult with_bytes(VirtualMachine& vm, const PyBuffer& view, F fn) {
    // A successful contiguous_bytes opens a borrow that end_borrow closes, so fn reports failure
    // through its result and must not leave by a C++ exception, which would skip the closing call.
    // The result must own its data, since the bytes are given back before it is returned.
    std::string_view bytes;
    if (!view.contiguous_bytes(bytes))
        return new_type_error(vm, "a bytes-like object is required");
    ObjResult r = fn(bytes);
    view.end_borrow();
    return r;
}

// The effective offset of a record of `size` bytes in a buffer of `len`.
CallResult<size_t> check_offset(VirtualMachine& vm, int64_t offset, size_t len, uint32_t size,
                                bool packing) {
    // A negative offset counts from the end. With len 10 and size 4, -4 gives 6; -12 lies before
    // the start and is out of range; -2 is inside the buffer but leaves only 2 bytes for the
    // record.
    if (offset < 0) {
        if (int64_t(len) < -offset)
            return new_struct_error(vm, fmt::format("offset {} out of range for {}-byte buffer", offset, len));
        if (-offset < int64_t(size))
            return new_struct_error(
                vm, packing ? fmt::format("no space to pack {} bytes at offset {}", size, offset)
                            : fmt::format("not enough data to unpack {} bytes at offset {}", size, offset));
        return size_t(int64_t(len) + offset);
    }
    // The sum is made in unsigned 64 bits, where the largest int64 plus a 32-bit size still fits.
    // With len 10 and size 4, offset 6 passes (10 > 10 is false) and offset 8 fails because 12
    // bytes would be needed. A zero-size record may sit exactly at the end.
    if (uint64_t(offset) + size > len)
        return new_struct_error(
            vm, fmt::format("{} requires a buffer of at least {} bytes for {} {} bytes at offset {} "
                            "(actual buffer size is {})",
                            packing ? "pack_into" : "unpack_from", uint64_t(offset) + size,
                            packing ? "packing" : "unpacking", size, offset, len));
    return size_t(offset);
}

// ---- the operations over a compiled spec ----------------------------------------------------

ObjResult do_pack(VirtualMachine& vm, const FormatSpec& spec, const std::vector<OwnedRef>& values) {
    // The packer wants a plain pointer array. The pointers stay valid while conversion hooks run
    // because values keeps its references until this function returns.
    std::vector<ObjectHeader*> raw;
    raw.reserve(values.size());
    for (const OwnedRef& v : values) raw.push_back(v.get());
    std::string out;
    PackStatus st = format_spec_pack_new(vm, spec, raw.data(), raw.size(), out);
    if (!st.ok()) return PyErr(std::move(st.exc));
    return new_bytes(std::move(out));
}

// The checks run in a fixed order, which decides the error seen when several arguments are wrong:
// writable buffer, then offset conversion, then number of values, then offset range. Nothing in
// the target changes until all of them have passed.
ObjResult do_pack_into(VirtualMachine& vm, const FormatSpec& spec, ObjectHeader* target,
                       ObjectHeader* offset_obj, const std::vector<OwnedRef>& values) {
    PyBuffer view;
    VoidResult got = get_contiguous_buffer(vm, target, pybuf::WRITABLE, view);
    if (got.is_err()) {
        // A read-only target or one without a buffer is reported with one uniform TypeError;
        // errors of other kinds, such as one raised by user code, pass through unchanged.
        if (!exception_matches(got.err(), vm.ctx->exc_BufferError) &&
            !exception_matches(got.err(), vm.ctx->exc_TypeError))
            return got.take_err();
        return new_type_error(vm, "argument must be read-write bytes-like object, not " +
                                      type_short_name(target->type_obj()));
    }
    DZ_TRY(int64_t offset, arg_to_index(vm, offset_obj));
    if (values.size() != spec.arg_count)
        return new_struct_error(vm, fmt::format("pack expected {} items for packing (got {})",
                                                spec.arg_count, values.size()));
    // From here at + spec.size lies within the length recorded in the export, so the first copy
    // below reads only bytes inside the buffer.
    DZ_TRY(size_t at, check_offset(vm, offset, view.desc.len, spec.size, true));
    // The record is built in a copy of the target's bytes (the conversion
    // hooks run Python code, so the target is not borrowed meanwhile) and
    // written back whole, the bytes packed before a failure included.
    std::string area(spec.size, '\0');
    {
        std::string_view cur;
        if (!view.contiguous_bytes(cur)) return new_type_error(vm, "a bytes-like object is required");
        // Starting from the target's current bytes rather than zeros matters because the whole
        // area is written back: whatever the packer leaves untouched, for instance fields after a
        // failing value, returns with its old content. With at 4 and size 6 this copies bytes 4 to
        // 9.
        std::memcpy(area.data(), cur.data() + at, spec.size);
        view.end_borrow();
    }
    std::vector<ObjectHeader*> raw;
    raw.reserve(values.size());
    for (const OwnedRef& v : values) raw.push_back(v.get());
    // The status is kept and not returned at once, since the write-back below has to happen for a
    // failed pack as well.
    PackStatus st = format_spec_pack_in_place(vm, spec, raw.data(), raw.size(), area.data());
    size_t len = 0;
    char* dst = view.methods->obj_bytes_mut(view, &len);
    // The length is taken afresh from the mutable view and compared again, because hooks have run
    // since check_offset; the copy is made only if the record still fits.
    if (at + spec.size <= len) std::memcpy(dst + at, area.data(), spec.size);
    view.end_borrow();
    if (!st.ok()) return PyErr(std::move(st.exc));
    return none_object(vm);
}

// Hands the entire buffer to format_spec_unpack, so the length of the source is judged there
// against the spec, unlike do_unpack_from, which cuts out one record first.
ObjResult do_unpack(VirtualMachine& vm, const FormatSpec& spec, ObjectHeader* source) {
    ReadArg arg;
    DZ_CHECK(arg.acquire(vm, source));
    return with_bytes(vm, arg.view, [&](std::string_view b) { return format_spec_unpack(vm, spec, b); });
}

// The buffer is exported before the offset is converted, so a source without a buffer is reported
// before a bad offset, and the export is already held while __index__ may run.
ObjResult do_unpack_from(VirtualMachine& vm, const FormatSpec& spec, ObjectHeader* source,
                         ObjectHeader* offset_obj) {
    ReadArg arg;
    DZ_CHECK(arg.acquire(vm, source));
    int64_t offset = 0;
    // A null offset_obj means the argument was omitted, and the record is then read from the
    // start.
    if (offset_obj) {
        DZ_TRY(int64_t v, arg_to_index(vm, offset_obj));
        offset = v;
    }
    DZ_TRY(size_t at, check_offset(vm, offset, arg.length(), spec.size, false));
    return with_bytes(vm, arg.view, [&](std::string_view b) {
        // check_offset has made sure the slice is complete, so substr neither throws nor comes
        // back shorter than spec.size.
        return format_spec_unpack(vm, spec, b.substr(at, spec.size));
    });
}

ObjResult do_iter_unpack(VirtualMachine& vm, const FormatSpec& spec, ObjectHeader* source) {
    PyBuffer view;
    DZ_CHECK(get_contiguous_buffer(vm, source, pybuf::SIMPLE, view));
    // Has to come before the remainder below, which would divide by zero, and it also protects the
    // division in ui_length_hint and the advance in ui_next.
    if (spec.size == 0)
        return new_struct_error(vm, "cannot iteratively unpack with a struct of length 0");
    // With 4-byte records a 12-byte buffer gives three steps, and a 10-byte one is refused here
    // and not at the last step. An empty buffer passes and makes an iterator that is exhausted
    // from the start.
    if (view.desc.len % spec.size != 0)
        return new_struct_error(
            vm, fmt::format("iterative unpacking requires a buffer of a multiple of {} bytes", spec.size));
    // Allocated only after the checks. The fields are filled in before the object is returned, so
    // no other code sees the iterator without its buffer.
    OwnedRef obj = alloc_emplace<PyUnpackIterator>(OwnedRef::borrow(unpack_iterator_class()));
    auto* it = payload_unchecked<PyUnpackIterator>(obj.get());
    it->spec = spec;
    // Read before the view is moved into the iterator on the next line.
    it->length = view.desc.len;
    it->buffer = std::move(view);
    return obj;
}

// ---- Struct ----------------------------------------------------------------------------------

CallResult<PyStruct*> struct_receiver(VirtualMachine& vm, ObjectHeader* o) {
    auto* s = payload_of<PyStruct>(o);
    if (!s) return new_downcast_type_error(vm, struct_class(), o);
    return s;
}

// The lock covers just the copy of the shared pointer. The result is null when __init__ has not
// yet succeeded.
SpecPtr snapshot(PyStruct& s) {
    std::lock_guard<RawMutex> g(s.mu);
    return s.spec;
}

// The common entry of the operations that need a format. Callers hold the returned SpecPtr in a
// local for the whole operation, which keeps the spec references they pass on valid even if a hook
// calls __init__ again.
CallResult<SpecPtr> initialised(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyStruct * s, struct_receiver(vm, self));
    SpecPtr p = snapshot(*s);
    if (!p) return new_runtime_error(vm, "Struct object is not initialized");
    return p;
}

// Accepts and ignores whatever arguments come, leaving their check to struct_init, so a subclass
// may give its __init__ a different signature. The object returned has no spec until __init__
// runs.
ObjResult struct_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("Struct"), 0, UINT32_MAX);
    (void)b.rest();
    (void)b.rest_keywords();
    DZ_CHECK(b.finish());
    DZ_CHECK(check_instance_class(vm, cls, struct_class()));
    // Only a class with the dict flag, such as an ordinary Python subclass, gets an instance dict,
    // and only then is the instance tracked by the collector, since the dict can refer back to it.
    bool with_dict = type_payload(cls)->has_flag(tpflags::HAS_DICT);
    OwnedRef obj = alloc_emplace<PyStruct>(OwnedRef::borrow(cls), with_dict ? new_dict_object() : OwnedRef());
    if (with_dict) gc_track(obj.get());
    return obj;
}

VoidResult struct_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_TRY(PyStruct * s, struct_receiver(vm, self));
    ArgBinder b(vm, args, CallDescription("Struct"), 1, 1);
    OwnedRef fmt_obj = b.required();
    DZ_CHECK(b.finish());
    // Compiling happens before the lock is taken and before the old record is touched, so a call
    // with a bad format leaves an initialised Struct working with its previous one.
    DZ_TRY(SpecPtr p, compile_argument(vm, fmt_obj.get()));
    // Declared outside the locked block so that the old record, if this was its last owner, is
    // destroyed after the mutex has been released.
    SpecPtr old;
    {
        std::lock_guard<RawMutex> g(s->mu);
        // The move leaves spec null for a moment, but both assignments are under the lock, so
        // snapshot returns either the old record or the new one.
        old = std::move(s->spec);
        s->spec = std::move(p);
    }
    return {};
}

// Places the format text between the quotes as it stands; a format given as bytes also shows as a
// str, because convert_format has decoded it: Struct(b'<hh') prints as Struct('<hh').
ObjResult struct_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(SpecPtr p, initialised(vm, self));
    std::string out = "Struct('";
    out += as_wtf8(p->format.get());
    out += "')";
    return str_object_from_wtf8(std::move(out));
}

ObjResult struct_get_format(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(SpecPtr p, initialised(vm, self));
    return OwnedRef::borrow(p->format.get());
}

// Does not go through initialised, because a Struct without a spec reports -1 here instead of
// raising RuntimeError.
ObjResult struct_get_size(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyStruct * s, struct_receiver(vm, self));
    SpecPtr p = snapshot(*s);
    return int_from_i64(p ? int64_t(p->spec.size) : -1);
}

// The minimum of 1 counts only self; the values after it are collected without an upper limit, and
// the packer compares them with the spec.
ObjResult st_pack(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, UINT32_MAX);
    OwnedRef self = b.required();
    std::vector<OwnedRef> values = b.rest();
    DZ_CHECK(b.finish());
    DZ_TRY(SpecPtr p, initialised(vm, self.get()));
    return do_pack(vm, p->spec, values);
}

// self, target and offset make the minimum of 3. do_pack_into checks the number of values only
// after the target and the offset.
ObjResult st_pack_into(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, UINT32_MAX);
    OwnedRef self = b.required();
    OwnedRef target = b.required();
    OwnedRef offset = b.required();
    std::vector<OwnedRef> values = b.rest();
    DZ_CHECK(b.finish());
    DZ_TRY(SpecPtr p, initialised(vm, self.get()));
    return do_pack_into(vm, p->spec, target.get(), offset.get(), values);
}

ObjResult st_unpack(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(SpecPtr p, initialised(vm, pair.first.get()));
    return do_unpack(vm, p->spec, pair.second.get());
}

// An omitted offset reaches do_unpack_from as null, and the buffer may be given by name, which is
// why this entry carries the KEYWORDS flag in the table below.
ObjResult st_unpack_from(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef buffer = b.pos_or_kw("buffer", true, 1);
    OwnedRef offset = b.pos_or_kw("offset");
    DZ_CHECK(b.finish());
    DZ_TRY(SpecPtr p, initialised(vm, self.get()));
    return do_unpack_from(vm, p->spec, buffer.get(), offset.get());
}

ObjResult st_iter_unpack(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(SpecPtr p, initialised(vm, pair.first.get()));
    return do_iter_unpack(vm, p->spec, pair.second.get());
}

// Used for unpack_from alone, the one method here that takes arguments by name.
constexpr uint32_t kMethKw = methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS;
constexpr uint32_t kMethFast = methflags::METHOD | methflags::FASTCALL;

const PyMethodDef kStructMethods[] = {
    {"pack", &st_pack, kMethFast,
     "pack($self, args, /)\n--\n\n"},
    {"pack_into", &st_pack_into, kMethFast,
     "pack_into($self, buffer, offset, args, /)\n--\n\n"},
    {"unpack", &st_unpack, kMethFast,
     "unpack($self, buffer, /)\n--\n\n"},
    {"unpack_from", &st_unpack_from, kMethKw,
     "unpack_from($self, args, /)\n--\n\n"},
    {"iter_unpack", &st_iter_unpack, kMethFast,
     "iter_unpack($self, buffer, /)\n--\n\n"},
};

// Runs once, from struct_class. The slot record is a local, while the method table it points to is
// static and stays valid for the life of the class.
ObjectHeader* make_struct_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_struct.Struct";
    rec.doc = "Struct(fmt) --> compiled struct object";
    // BASETYPE allows subclasses, which is why struct_new takes the class it is called with and
    // does not assume struct_class().
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyStruct);
    rec.tp_new = &struct_new;
    rec.tp_init = &struct_init;
    rec.tp_repr = &struct_repr;
    rec.methods = kStructMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kStructMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "format", &struct_get_format, nullptr, "struct format string");
    add_property(cls, "size", &struct_get_size, nullptr, "The size an uninitialized `Struct` reports, which no format has\nyet given a value.");
    finish_type_init(cls, "_struct");
    return cls;
}

// ---- unpack_iterator ---------------------------------------------------------------------

ObjResult ui_new(VirtualMachine& vm, ObjectHeader*, FuncArgs&) {
    return new_type_error(vm, "cannot create '_struct.unpack_iterator' instances");
}

ObjResult ui_iter(VirtualMachine&, ObjectHeader* self) { return OwnedRef::borrow(self); }

// A record is claimed before it is decoded, so threads sharing the iterator get different records,
// and one whose decoding fails is not offered again. An empty OwnedRef without an error signals
// the end.
ObjResult ui_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* it = payload_of<PyUnpackIterator>(self);
    if (!it) return unexpected_payload_error(vm, "__next__");
    uint32_t size = it->spec.size;
    // Claims the next record; once the records are used up the offset stays
    // put, so it never wraps however often the iterator is called.
    uint32_t old = it->offset.load(std::memory_order_relaxed);
    // For length 12 and size 4 the claims are 0, 4 and 8; at 12 the test 16 > 12 ends the
    // iteration. When another thread wins the exchange, old is reloaded with the current offset
    // and the bound is tested again. Relaxed order is enough because the spec and buffer are not
    // changed after creation.
    do {
        if (uint64_t(old) + size > it->length) return OwnedRef();  // exhausted
    } while (!it->offset.compare_exchange_weak(old, old + size, std::memory_order_relaxed));
    return with_bytes(vm, it->buffer, [&](std::string_view b) {
        return format_spec_unpack(vm, it->spec, b.substr(old, size));
    });
}

// Returns the number of whole records not yet claimed: with length 12, size 4 and one step taken,
// (12 - 4) / 4 gives 2. With other threads stepping the iterator it is only a momentary value.
ObjResult ui_length_hint(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    auto* it = payload_of<PyUnpackIterator>(self.get());
    if (!it) return new_downcast_type_error(vm, unpack_iterator_class(), self.get());
    uint32_t off = it->offset.load(std::memory_order_relaxed);
    // Returns before the subtraction, which is unsigned and would wrap for an offset beyond the
    // length.
    if (off >= it->length) return int_from_i64(0);
    return int_from_i64(int64_t((it->length - off) / it->spec.size));
}

const PyMethodDef kUnpackIteratorMethods[] = {
    {"__length_hint__", &ui_length_hint, methflags::METHOD | methflags::NOARGS,
     "__length_hint__($self, /)\n--\n\n"},
};

// Sets no BASETYPE flag, so Python code cannot subclass the iterator.
ObjectHeader* make_unpack_iterator_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_struct.unpack_iterator";
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyUnpackIterator);
    rec.tp_new = &ui_new;
    rec.tp_iter = &ui_iter;
    rec.tp_iternext = &ui_next;
    rec.methods = kUnpackIteratorMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kUnpackIteratorMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_struct");
    return cls;
}

// ---- module functions ---------------------------------------------------------------------

// Module functions receive the module first when the call description says so.
void skip_module(ArgBinder& b, const CallDescription& d) {
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
}

CallResult<std::pair<OwnedRef, OwnedRef>> bind_two(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef x = b.required();
    OwnedRef y = b.required();
    DZ_CHECK(b.finish());
    return std::make_pair(std::move(x), std::move(y));
}

// The converted text lives only for this call, so this suits callers that need the spec but not
// the format string.
CallResult<FormatSpec> compile_now(VirtualMachine& vm, ObjectHeader* fmt_obj) {
    DZ_TRY(OwnedRef text, convert_format(vm, fmt_obj));
    return compile_struct_format(vm, as_wtf8(text.get()));
}

ObjResult fn_pack(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d,  1 + d.bound, UINT32_MAX);
    skip_module(b, d);
    OwnedRef f = b.required();
    std::vector<OwnedRef> values = b.rest();
    DZ_CHECK(b.finish());
    // The format is compiled before the values are looked at, so a bad format is reported ahead of
    // a value that does not fit.
    DZ_TRY(OwnedRef text, convert_format(vm, f.get()));
    DZ_TRY(FormatSpec spec, compile_struct_format(vm, as_wtf8(text.get())));
    return do_pack(vm, spec, values);
}

ObjResult fn_pack_into(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d,  3 + d.bound, UINT32_MAX);
    skip_module(b, d);
    OwnedRef f = b.required();
    OwnedRef target = b.required();
    OwnedRef offset = b.required();
    std::vector<OwnedRef> values = b.rest();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef text, convert_format(vm, f.get()));
    DZ_TRY(FormatSpec spec, compile_struct_format(vm, as_wtf8(text.get())));
    return do_pack_into(vm, spec, target.get(), offset.get(), values);
}

// The buffer is exported between converting the format and compiling it, so with a malformed
// format and a source that has no buffer, the error about the source is the one raised.
ObjResult fn_unpack(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two(vm, args, d));
    DZ_TRY(OwnedRef text, convert_format(vm, pair.first.get()));
    ReadArg arg;
    DZ_CHECK(arg.acquire(vm, pair.second.get()));
    DZ_TRY(FormatSpec spec, compile_struct_format(vm, as_wtf8(text.get())));
    return with_bytes(vm, arg.view, [&](std::string_view bytes) { return format_spec_unpack(vm, spec, bytes); });
}

ObjResult fn_unpack_from(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // With the module bound the limits are 3 and 4: module, format, buffer and an optional offset.
    ArgBinder b(vm, args, d,  2 + d.bound, 3 + d.bound);
    skip_module(b, d);
    OwnedRef f = b.required();
    OwnedRef buffer = b.pos_or_kw("buffer", true, 2 + d.bound);
    OwnedRef offset = b.pos_or_kw("offset");
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef text, convert_format(vm, f.get()));
    DZ_TRY(FormatSpec spec, compile_struct_format(vm, as_wtf8(text.get())));
    return do_unpack_from(vm, spec, buffer.get(), offset.get());
}

ObjResult fn_iter_unpack(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two(vm, args, d));
    DZ_TRY(FormatSpec spec, compile_now(vm, pair.first.get()));
    // The local spec ends with this call; the iterator carries on with the copy made in
    // do_iter_unpack.
    return do_iter_unpack(vm, spec, pair.second.get());
}

// Yields the size held in the compiled spec, alignment included: "<hi" gives 2 + 4 = 6, while
// "@hi" gives 8 where an int is 4 bytes aligned to 4.
ObjResult fn_calcsize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef f = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(FormatSpec spec, compile_now(vm, f.get()));
    return int_from_i64(spec.size);
}

// Checks that no arguments were passed besides the module and returns None; it touches no state in
// this module.
ObjResult fn_clearcache(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_module(b, d);
    DZ_CHECK(b.finish());
    return none_object(vm);
}

constexpr uint32_t kFast = methflags::FASTCALL;
constexpr uint32_t kFastKw = methflags::FASTCALL | methflags::KEYWORDS;

const PyMethodDef kStructModuleMethods[] = {
    {"pack", &fn_pack, kFast,
     "pack(fmt, args, /)\n--\n\npack(format, v1, v2, ...) -> bytes\n\n"
     "The values, one for each item of the format, laid out as the format\n"
     "describes, as a new bytes object."},
    {"pack_into", &fn_pack_into, kFast,
     "pack_into(fmt, buffer, offset, args, /)\n--\n\npack_into(format, buffer, offset, v1, v2, ...)\n\n"
     "Lays the values out as the format describes and writes them into the\n"
     "writable buffer at offset. The offset must be given; a negative one\n"
     "counts from the end of the buffer."},
    {"unpack", &fn_unpack, kFast,
     "unpack(format, buffer, /)\n--\n\n"
     "Return a tuple containing values unpacked according to the format string.\n\n"
     "The buffer must hold exactly calcsize(format) bytes."},
    {"unpack_from", &fn_unpack_from, kFastKw,
     "unpack_from(fmt, args, /)\n--\n\n"
     "Return a tuple containing values unpacked according to the format string.\n\n"
     "The record is read at offset (0 by default; negative counts from the\n"
     "end), and the buffer must hold at least calcsize(format) bytes from there."},
    {"iter_unpack", &fn_iter_unpack, kFast,
     "iter_unpack(format, buffer, /)\n--\n\n"
     "Return an iterator yielding tuples unpacked from the given bytes.\n\n"
     "Each step reads the next record of the buffer; its length must be a\n"
     "whole number of records."},
    {"calcsize", &fn_calcsize, kFast,
     "calcsize(format, /)\n--\n\nReturn size in bytes of the struct described by the format string."},
    {"_clearcache", &fn_clearcache, kFast, "_clearcache()\n--\n\nClear the internal cache."},
};

// A failure to set one of the names ends in fatal_fault and not in a Python exception. This is
// also where the two classes are built, unless something asked for them earlier.
VoidResult struct_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    if (set_attr(vm, module, intern_str("Struct"), struct_class()).is_err() ||
        set_attr(vm, module, intern_str("unpack_iterator"), unpack_iterator_class()).is_err() ||
        set_attr(vm, module, intern_str("error"), struct_error_class(vm)).is_err())
        fatal_fault("_struct: the module could not be set up");
    return {};
}

}  // namespace

ObjectHeader* struct_class() {
    // A function-local static is initialised once even when threads race to the first call, so the
    // whole program sees a single class object. make_struct_class must therefore not call
    // struct_class itself, directly or through a helper.
    static ObjectHeader* const cls = make_struct_class();
    return cls;
}

ObjectHeader* unpack_iterator_class() {
    // Built on first use in the same way, so do_iter_unpack can ask for the class without
    // depending on the module's setup having run.
    static ObjectHeader* const cls = make_unpack_iterator_class();
    return cls;
}

const PyModuleDef kStructModuleDef = {
    "_struct", kStructModuleMethods, static_cast<uint32_t>(std::size(kStructModuleMethods)),
    "Functions to convert between Python values and C structs.\n"
    "A record is a bytes object whose layout a format string describes.\n\n"
    "A format may open with one byte-order character:\n"
    "  @  the machine's order, sizes and alignment (the default)\n"
    "  =  the machine's order, standard sizes, no alignment\n"
    "  <  little-endian, standard sizes, no alignment\n"
    "  >  big-endian, standard sizes, no alignment\n"
    "  !  network order, the same as >\n\n"
    "Each item after it is a code, optionally preceded by a decimal count:\n"
    "  x  a pad byte, which takes no value\n"
    "  c  a bytes object of length 1\n"
    "  b B  signed and unsigned byte      ?  a truth value in one byte\n"
    "  h H  signed and unsigned short     i I  signed and unsigned int\n"
    "  l L  signed and unsigned long      q Q  signed and unsigned long long\n"
    "  e f d  half, single and double precision float\n"
    "  F D  single and double precision complex\n"
    "  s  a bytes field whose length is the count\n"
    "  p  a bytes field of the count's length whose first byte holds the size\n"
    "Only with @ (or no byte-order character):\n"
    "  n N  signed and unsigned size      P  an int as wide as a pointer\n"
    "Whitespace between items is ignored.\n\n"
    "Errors raise struct.error.\n",
    nullptr, &struct_module_exec};

}  // namespace dz
