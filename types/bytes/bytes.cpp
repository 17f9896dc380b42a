// bytes objects: construction, the shared empty bytes, the class's slots
// (hash, comparison, buffer export, repr, sequence and mapping operations)
// and the conversion of constructor arguments to byte vectors.
#include "types/bytes/bytes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes_methods.h"
#include "runtime/call/routines.h"
#include "types/bytes/bytearray.h"
#include "types/containers/list.h"
#include "types/containers/set.h"
#include "types/containers/tuple.h"
#include "types/numbers/int.h"
#include "types/text/decode.h"
#include "types/text/repr.h"
#include "types/text/str.h"
#include "types/text/str_slots.h"

namespace dz {

// Builds immutable byte strings and supplies the operations their class needs. A constructor call
// goes from argument binding to bytes_new_core, which picks between returning an existing object,
// calling __bytes__ and gathering the bytes in a std::string; that vector is then wrapped in a new
// object. Operators take a second operand through the buffer protocol, so other exporters work
// beside bytes. Failures travel as returned results, and the allocation failures caught here
// become MemoryError. The shared empty object lives in the core context, and new_bytes allocates a
// fresh one until init_container_singletons has set it.
void fill_bytes_methods(TypeSlotRecord& r);

namespace {
// "PyBytes { inner: PyBytesInner { elements: [104, 105] } }"
void bytes_payload_debug(const PyBytes& b, std::string& out) {
    out += "PyBytes { inner: PyBytesInner { elements: [";
    for (size_t i = 0; i < b.data.size(); ++i) {
        if (i) out += ", ";
        // The cast keeps bytes from 0x80 up positive where char is signed: 0xff prints as 255, not
        // -1.
        out += std::to_string(static_cast<unsigned char>(b.data[i]));
    }
    out += "] } }";
}
void bytes_debug(ObjectHeader* o, std::string& out) {
    out += "[PyObject ";
    bytes_payload_debug(*payload_unchecked<PyBytes>(o), out);
    out += "]";
}
}  // namespace

const ObjectVTable PyBytes::vtable = {
    &detail::generic_drop_dealloc, &bytes_debug,  make_type_id("PyBytes"), nullptr, nullptr,
    &detail::destroy_payload<PyBytes>, sizeof(PyBytes), alignof(PyBytes),   "PyBytes"};
DZ_REGISTER_CLASS_SLOTS(bytes_type, fill_bytes_slots);

// Needs ctx.bytes_type to be set already. A singleton that exists is kept, so a second call does
// not replace an object that others may point to.
void init_container_singletons(CoreContext& ctx) {
    // Allocates from the ctx passed in rather than through new_bytes, which reads
    // global_context(). release() hands the reference over to the context's raw pointer.
    if (!ctx.empty_bytes)
        ctx.empty_bytes =
            make_immortal(alloc_instance(PyBytes(), OwnedRef::borrow(ctx.bytes_type)).release());
    if (!ctx.empty_frozenset)
        ctx.empty_frozenset =
            make_immortal(new_frozenset(TableRef::adopt(new_shared_dict_table()), ctx).release());
    init_memory_error_pool(ctx);
    // Filling the pool takes a VirtualMachine, so a temporary one is made with just its context
    // set. The pool must be initialised before it is filled.
    VirtualMachine vm;
    vm.ctx = &ctx;
    fill_memory_error_pool(vm);
}

// Even an empty vector gets its own object here; callers that want the shared empty object go
// through new_bytes.
OwnedRef new_bytes_direct(std::string data) {
    return alloc_instance(PyBytes(std::move(data)), OwnedRef::borrow(global_context().bytes_type));
}

// Empty data gives the shared object once that exists, so the result may be an object others
// already hold. Use new_bytes_direct where a distinct object is needed.
OwnedRef new_bytes(std::string data) {
    if (data.empty()) {
        CoreContext& ctx = global_context();
        if (ctx.empty_bytes) return OwnedRef::borrow(ctx.empty_bytes);
    }
    return new_bytes_direct(std::move(data));
}

// Wraps data in an instance of cls, which must be bytes or a class accepted by
// check_instance_class. The exact class takes the short path, with no instance dict and no
// tracking, and does not reuse the shared empty object; bytes_new_core handles that case before
// calling.
ObjResult new_bytes_of_class(VirtualMachine& vm, ObjectHeader* cls, std::string data) {
    CoreContext& ctx = *vm.ctx;
    if (cls == ctx.bytes_type) return new_bytes_direct(std::move(data));
    DZ_CHECK(check_instance_class(vm, cls, ctx.bytes_type));
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    // A plain byte string refers to no other object but its class, while an instance dict or a
    // heap class can form a reference cycle, so those instances are tracked. This is worked out
    // before dict is moved from in the next statement.
    bool track = dict || type_payload(cls)->is_heap();
    OwnedRef o = alloc_instance(PyBytes(std::move(data)), OwnedRef::borrow(cls), std::move(dict));
    if (track) gc_track(o.get());
    return o;
}

// On success out points into the object's own storage, so it is valid only while o is kept alive.
// On failure out is left untouched.
bool bytes_data(ObjectHeader* o, std::string_view& out) {
    auto* b = payload_of<PyBytes>(o);
    if (!b) return false;
    out = b->data;
    return true;
}

ObjResult downcast_bytes(VirtualMachine& vm, OwnedRef o) {
    // Both tests are needed: the payload shows how the object is laid out, the class chain shows
    // what it is to a program.
    if (has_payload<PyBytes>(o.get()) && type_mro_contains(o->type_obj(), vm.ctx->bytes_type))
        return o;
    return new_downcast_type_error(vm, vm.ctx->bytes_type, o.get());
}

// Returns n zero bytes. Zero needs no allocation, and a negative n is reported as MemoryError, so
// a caller wanting another error for it must test first, as bytes_args_to_vec does.
CallResult<std::string> alloc_bytes_or_memory_error(VirtualMachine& vm, int64_t n) {
    if (n == 0) return std::string();
    // Sizes follow the 32-bit target: nothing larger than the machine
    // maximum can be allocated there.
    if (n < 0 || n > kSeqIndexMax) return new_memory_error(vm);
    std::string s;
    try {
        s.assign(size_t(n), '\0');
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    return s;
}

namespace {

// Indexed by the numeric value of PyComparisonOp in compare_bytes_with_object, so the order here
// must follow the order of the enumerators.
const char* const kOpSymbols[] = {"<", "<=", "==", "!=", ">", ">="};

inline OwnedRef not_impl(VirtualMachine& vm) {
    return OwnedRef::borrow(vm.ctx->not_implemented_value);
}
inline OwnedRef bool_ref(VirtualMachine& vm, bool b) {
    return OwnedRef::borrow(b ? vm.ctx->true_value : vm.ctx->false_value);
}
// ---- buffer export ----------------------------------------------------------------

std::string_view bytes_obj_bytes(const PyBuffer& v) { return bytes_view(v.obj); }
// Byte strings cannot be written through a view: a request for writable bytes gets a null pointer
// and length 0.
char* bytes_obj_bytes_mut(const PyBuffer&, size_t* len) {
    *len = 0;
    return nullptr;
}
const BufferMethods kBytesBufferMethods = {&bytes_obj_bytes, &bytes_obj_bytes_mut, nullptr,
                                           nullptr, nullptr};

VoidResult bytes_getbuffer(VirtualMachine& vm, ObjectHeader* o, PyBuffer* view, int flags) {
    auto* b = payload_of<PyBytes>(o);
    if (!b) return unexpected_payload_error(vm, "as_buffer");
    // This compares the whole flag word, so a request that is exactly READ or exactly WRITE is
    // refused as a misuse of the call. The next test looks at the WRITABLE bits within a
    // combination and gives BufferError instead. The view is filled in only after both have
    // passed.
    if (flags == pybuf::READ || flags == pybuf::WRITE)
        return new_system_error(vm, "bad argument to internal function");
    if (flags & pybuf::WRITABLE) return new_buffer_error(vm, "Object is not writable.");
    buffer_view_new(*view, o, BufferDescriptor::simple(b->data.size(), true), &kBytesBufferMethods);
    return {};
}

// ---- slots ---------------------------------------------------------------------------

CallResult<int64_t> bytes_hash(VirtualMachine& vm, ObjectHeader* o) {
    auto* b = payload_of<PyBytes>(o);
    if (!b) return unexpected_payload_error(vm, "__hash__");
    if (b->data.empty()) return int64_t(0);
    int64_t h = hash_bytes_keyed(b->data);
    // In the Python hash protocol -1 signals an error, so a real hash of -1 is moved to -2.
    return h == -1 ? -2 : h;
}

ObjResult bytes_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                            PyComparisonOp op) {
    auto* p = payload_of<PyBytes>(a);
    if (!p) return unexpected_payload_error(vm, compare_dunder(op));
    // Identity settles equality without reading the bytes: the same object gives true for == and
    // false for !=. Orderings go on to the full comparison.
    if (a == b && (op == PyComparisonOp::Equal || op == PyComparisonOp::NotEqual))
        return bool_ref(vm, op == PyComparisonOp::Equal);
    return compare_bytes_with_object(vm, p->data, b, op, true);
}

ObjResult bytes_repr(VirtualMachine& vm, ObjectHeader* o) {
    auto* b = payload_of<PyBytes>(o);
    if (!b) return unexpected_payload_error(vm, "__repr__");
    return bytes_repr_of(vm, b->data);
}

CallResult<int64_t> bytes_len(VirtualMachine& vm, ObjectHeader* o) {
    auto* b = payload_of<PyBytes>(o);
    if (!b) return unexpected_payload_error(vm, "__len__");
    return int64_t(b->data.size());
}

// The right operand may be any object that exports a simple buffer. The result has the exact bytes
// class even when the left operand is a subclass instance, and joining two empty operands gives
// the shared empty object.
ObjResult bytes_concat(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    auto* p = payload_of<PyBytes>(a);
    if (!p) return unexpected_payload_error(vm, "__add__");
    PyBuffer view;
    DZ_CHECK(get_buffer(vm, b, pybuf::SIMPLE, view));
    size_t total = p->data.size() + view.desc.len;
    // The limit is tested before reserving, so an oversized result fails without an attempt to
    // allocate it.
    if (total > size_t(kSeqIndexMax)) return new_memory_error(vm);
    std::string out;
    try {
        out.reserve(total);
        out.append(p->data);
        append_buffer_bytes(view, out);
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    return new_bytes(std::move(out));
}

ObjResult bytes_repeat(VirtualMachine& vm, ObjectHeader* a, int64_t n) {
    auto* p = payload_of<PyBytes>(a);
    if (!p) return new_type_error(vm, "bad argument type for built-in operation");
    // Immutability lets x * 1 be x itself, but only for the exact class: a subclass instance must
    // still produce a plain bytes object, so it goes through the copy below.
    if (n == 1 && a->type_obj() == vm.ctx->bytes_type) return OwnedRef::borrow(a);
    DZ_TRY(std::string out, repeat_bytes(vm, p->data, n));
    return new_bytes_direct(std::move(out));
}

ObjResult bytes_item(VirtualMachine& vm, ObjectHeader* a, int64_t i) {
    auto* p = payload_of<PyBytes>(a);
    if (!p) return unexpected_payload_error(vm, "__getitem__");
    int64_t n = int64_t(p->data.size());
    // Negative indices count from the end. With three bytes, -1 becomes 2 and is valid, while -4
    // becomes -1 and is refused by the range test.
    if (i < 0) i += n;
    if (i < 0 || i >= n) return new_index_error(vm, "index out of range");
    return new_bytes(std::string(1, p->data[size_t(i)]));
}

CallResult<bool> bytes_contains(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* needle) {
    auto* p = payload_of<PyBytes>(a);
    if (!p) return unexpected_payload_error(vm, "__contains__");
    // The needle is either an integer naming one byte or a bytes-like object, and arrives as a
    // copy. An empty needle is found at position 0, so the answer is then true.
    DZ_TRY(std::string sub, byte_needle_from_object(vm, needle));
    return p->data.find(sub) != std::string::npos;
}


ObjResult bytes_mod(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    auto* p = payload_of<PyBytes>(a);
    // The same function fills the left and the right remainder slot. The format string must be the
    // left operand, so a call where a is not bytes answers NotImplemented and leaves the operation
    // to others.
    if (!p || !type_mro_contains(a->type_obj(), vm.ctx->bytes_type)) return not_impl(vm);
    DZ_TRY(std::string out, bytes_format(vm, p->data, b));
    return new_bytes_direct(std::move(out));
}

ObjResult bytes_iter(VirtualMachine& vm, ObjectHeader* o) {
    if (!has_payload<PyBytes>(o)) return unexpected_payload_error(vm, "__iter__");
    return new_bytes_iterator(vm, o);
}
ObjResult bytes_subscript(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* key) {
    auto* p = payload_of<PyBytes>(a);
    if (!p) return unexpected_payload_error(vm, "__getitem__");
    DZ_TRY(SeqKey k, sequence_index_or_slice(vm, key, "byte"));
    const std::string& d = p->data;
    int64_t n = int64_t(d.size());
    if (!k.is_slice()) {
        int64_t i = k.index < 0 ? k.index + n : k.index;
        if (i < 0 || i >= n) return new_index_error(vm, "index out of range");
        // Indexing yields the number 0 to 255; the uint8_t cast keeps high bytes from turning
        // negative.
        return int_from_i64(uint8_t(d[size_t(i)]));
    }
    SliceIndices r = slice_adjust_indices(k.start, k.stop, k.step, n);
    std::string out;
    out.reserve(size_t(r.count));
    // The count ends the loop, not the position, so one loop serves both directions. With first()
    // at 4, count 3 and step -2 it reads positions 4, 2 and 0; pos then becomes -2, which is why
    // it is signed, and is not used.
    for (int64_t i = 0, pos = r.first(); i < r.count; ++i, pos += r.step) out.push_back(d[size_t(pos)]);
    return new_bytes(std::move(out));
}

}  // namespace

// Reduces both ranges to a sign c and then maps the operator onto it. For == and != c is merely 0
// or 1 and says nothing about order.
bool compare_byte_ranges(std::string_view a, std::string_view b, PyComparisonOp op) {
    int c;
    if (op == PyComparisonOp::Equal || op == PyComparisonOp::NotEqual) {
        // Differing lengths settle equality before the contents are looked at.
        c = (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) ? 0 : 1;
    } else {
        size_t m = std::min(a.size(), b.size());
        int r = m ? std::memcmp(a.data(), b.data(), m) : 0;
        // The common prefix decides first and the length breaks a tie: for "ab" against "abc", m
        // is 2, r is 0 and 2 < 3 gives c = -1. memcmp compares unsigned bytes, so 0x80 sorts above
        // 0x7f.
        c = r < 0 ? -1 : r > 0 ? 1 : a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }
    switch (op) {
        case PyComparisonOp::Less: return c < 0;
        case PyComparisonOp::LessOrEqual: return c <= 0;
        case PyComparisonOp::Equal: return c == 0;
        case PyComparisonOp::NotEqual: return c != 0;
        case PyComparisonOp::Greater: return c > 0;
        default: return c >= 0;
    }
}

ObjResult compare_bytes_with_object(VirtualMachine& vm, std::string_view data,
                                    ObjectHeader* other, PyComparisonOp op, bool is_bytes_cls) {
    // Tries the right operand in a fixed order: a memoryview under an ordering operator is a
    // TypeError when the left side is bytes, a bytes payload is compared directly, and what
    // remains goes through the buffer protocol. The memoryview test must come first, since the
    // buffer path would otherwise go on to compare it.
    bool ordering = op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual;
    if (is_bytes_cls && ordering && vm.ctx->memoryview_type &&
        type_mro_contains(other->type_obj(), vm.ctx->memoryview_type))
        return new_type_error(vm, fmt::format("'{}' not supported between instances of 'bytes' and '{}'",
                                              kOpSymbols[static_cast<int>(op)],
                                              type_short_name(other->type_obj())));
    if (auto* ob = payload_of<PyBytes>(other)) return bool_ref(vm, compare_byte_ranges(data, ob->data, op));
    if (!slot_get(type_of(other)->slots.bf_getbuffer)) return not_impl(vm);
    PyBuffer view;
    VoidResult got = get_buffer(vm, other, pybuf::SIMPLE, view);
    // A failed export is not passed on as an error. NotImplemented lets the other operand try, and
    // the same answer is given for a buffer whose bytes are not contiguous.
    if (got.is_err()) return not_impl(vm);
    std::string_view o;
    if (!view.contiguous_bytes(o)) return not_impl(vm);
    bool res = compare_byte_ranges(data, o, op);
    // The view o is borrowed from the buffer, so the comparison has to be finished before the
    // borrow ends.
    view.end_borrow();
    return bool_ref(vm, res);
}

ObjResult bytes_repr_of(VirtualMachine& vm, std::string_view data) {
    ReprLayout l = bytes_repr_layout(data);
    // The 3 stands for the leading b and the two quotes around the body, so the whole text is held
    // to the index limit, not just the body.
    if (!l.ok() || l.body_len + 3 > kSeqIndexMax)
        return new_overflow_error(vm, "bytes object is too large to make repr");
    std::string out;
    push_bytes_repr(l, data, out);
    // Bytes outside ASCII are written as escapes in a bytes repr, which is what allows the ASCII
    // kind to be stated here.
    return str_from_wtf8_kind(out, StrKind::Ascii);
}

// ---- construction ----------------------------------------------------------------------

CallResult<uint8_t> byte_value_from_object(VirtualMachine& vm, ObjectHeader* o,
                                           std::string_view msg) {
    DZ_TRY(OwnedRef i, to_index_int(vm, o));
    int32_t v;
    // get_i32 fails for integers too wide for 32 bits, so -1, 256 and 2**40 all end in the same
    // ValueError with the caller's message.
    if (!int_value(i.get()).get_i32(v) || v < 0 || v > 255) return new_value_error(vm, msg);
    return uint8_t(v);
}

// Returns a copy, so the result stays valid after the view is gone and whatever later happens to
// the exporter.
CallResult<std::string> bytes_like_to_vec(VirtualMachine& vm, ObjectHeader* o) {
    PyBuffer view;
    DZ_CHECK(get_contiguous_buffer(vm, o, pybuf::SIMPLE, view));
    std::string out;
    append_buffer_bytes(view, out);
    return out;
}

CallResult<std::string> byte_needle_from_object(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(OwnedRef i, number_index_opt(vm, o));
    // An empty reference means the object is not an integer, and it is then read as bytes-like. An
    // integer does not fall through: 97 gives the one byte "a", and 256 is a ValueError.
    if (i) {
        int32_t v;
        if (!int_value(i.get()).get_i32(v) || v < 0 || v > 255)
            return new_value_error(vm, "byte must be in range(0, 256)");
        return std::string(1, char(v));
    }
    return bytes_like_to_vec(vm, o);
}

namespace {
// Appends the integers of a tuple, a list or another iterable to out, with separate paths for the
// first two. It may throw on allocation, so it is called through append_byte_items.
VoidResult append_byte_items_unguarded(VirtualMachine& vm, ObjectHeader* o, std::string_view msg,
                                       bool hint, std::string& out) {
    size_t start = out.size();
    // out may already hold bytes from the caller, so an error cuts it back to its old length
    // rather than clearing it.
    auto fail = [&](PyErr e) -> VoidResult {
        out.resize(start);
        return e;
    };
    // A tuple cannot change its length, so the count is read once and no lock is taken.
    if (is_tuple(o)) {
        size_t n = tuple_len(o);
        out.reserve(start + n);
        for (size_t i = 0; i < n; ++i) {
            CallResult<uint8_t> b = byte_value_from_object(vm, tuple_item(o, i), msg);
            if (b.is_err()) return fail(b.take_err());
            out.push_back(char(b.value()));
        }
        return {};
    }
    if (auto* l = payload_of<PyList>(o)) {
        {
            ReadGuard g(l->lock);
            out.reserve(start + l->items.size());
        }
        // Converting an item can run a program's __index__, which may change this very list. The
        // size is therefore read again on each pass: if the list shrinks to 2 items while pos is 2
        // the loop stops, and items appended meanwhile are picked up.
        for (size_t pos = 0;; ++pos) {
            OwnedRef item;
            {
                // The lock covers just the fetch and is released before the conversion, which
                // could otherwise deadlock by touching the same list. The owned reference keeps
                // the item alive if it is removed in between.
                ReadGuard g(l->lock);
                if (pos >= l->items.size()) break;
                item = OwnedRef::borrow(l->items[pos]);
            }
            CallResult<uint8_t> b = byte_value_from_object(vm, item.get(), msg);
            if (b.is_err()) return fail(b.take_err());
            out.push_back(char(b.value()));
        }
        return {};
    }
    DZ_TRY(OwnedRef it, get_iter(vm, o));
    // The length hint serves to reserve space; the loop below runs until the iterator ends,
    // whatever the hint said. An error raised while asking for the hint is still passed on.
    if (hint) {
        DZ_TRY(int64_t n, object_length_hint(vm, o));
        if (n > 0) {
            // Subtracting start from the limit, instead of adding it to n, keeps a huge hint from
            // overflowing the sum.
            if (n >= kSeqIndexMax - int64_t(start)) return new_memory_error(vm);
            try {
                out.reserve(start + size_t(n));
            } catch (const std::bad_alloc&) {
                return new_memory_error(vm);
            }
        }
    }
    for (;;) {
        ObjResult r = iter_next(vm, it.get());
        if (r.is_err()) return fail(r.take_err());
        OwnedRef item = r.take();
        // An empty reference without an error marks the end of the iteration.
        if (!item) break;
        CallResult<uint8_t> b = byte_value_from_object(vm, item.get(), msg);
        if (b.is_err()) return fail(b.take_err());
        out.push_back(char(b.value()));
    }
    return {};
}
}  // namespace

// Both exceptions that growing a string can throw fall through to the common tail, which restores
// out to its old length and reports MemoryError. Shrinking needs no allocation, so the restore
// itself cannot fail that way.
VoidResult append_byte_items(VirtualMachine& vm, ObjectHeader* o, std::string_view msg, bool hint,
                             std::string& out) {
    size_t start = out.size();
    try {
        return append_byte_items_unguarded(vm, o, msg, hint, out);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    out.resize(start);
    return new_memory_error(vm);
}

// Prefers the buffer protocol, which copies the bytes in one go, and falls back to iterating over
// integers. A str is refused between the two because it is iterable and would otherwise fail later
// with a less helpful message about its items.
CallResult<std::string> bytes_from_object(VirtualMachine& vm, ObjectHeader* o) {
    PyType* t = type_of(o);
    if (slot_get(t->slots.bf_getbuffer)) {
        PyBuffer view;
        DZ_CHECK(get_buffer(vm, o, pybuf::FULL_RO, view));
        std::string out;
        append_buffer_bytes(view, out);
        return out;
    }
    if (is_str(o))
        return new_type_error(vm, "can assign only bytes, buffers, or iterables of ints in range(0, 256)");
    // A class with neither slot may still be iterable through the old sequence protocol, so a
    // __getitem__ found on the type is enough to continue.
    if (!slot_get(t->slots.tp_iter) && !slot_get(t->slots.as_sequence.sq_item)) {
        OwnedRef gi = type_lookup(o->type_obj(), intern_str("__getitem__"));
        if (!gi)
            return new_type_error(vm, fmt::format("cannot convert '{}' object to bytes",
                                                  type_short_name(o->type_obj())));
    }
    std::string out;
    DZ_CHECK(append_byte_items(vm, o, "bytes must be in range(0, 256)", true, out));
    // A hint that was too high, or growth by doubling, can leave spare capacity that a finished
    // byte string would carry for its whole life.
    out.shrink_to_fit();
    return out;
}

CallResult<std::string> bytes_args_to_vec(VirtualMachine& vm, ObjectHeader* source,
                                          ObjectHeader* encoding, ObjectHeader* errors,
                                          BytesFromObjectFn from_object) {
    // Without a source an encoding or errors argument has nothing to apply to; when both are
    // given, the encoding is the one reported.
    if (!source) {
        if (encoding) return new_type_error(vm, "encoding without a string argument");
        if (errors) return new_type_error(vm, "errors without a string argument");
        return std::string();
    }
    if (encoding) {
        if (!is_str(source)) return new_type_error(vm, "encoding without a string argument");
        DZ_TRY(OwnedRef b, str_encode(vm, source, as_wtf8(encoding), errors));
        // The bytes are copied out because b, which owns them, is released on return.
        return std::string(bytes_view(b.get()));
    }
    if (errors) return new_type_error(vm, "string argument without an encoding");
    if (is_str(source)) return new_type_error(vm, "string argument without an encoding");
    // An integer source is a count, not a value: 3 gives three zero bytes, -1 is a ValueError and
    // 2**31 an OverflowError.
    ObjResult idx = number_index_opt(vm, source);
    if (idx.is_err()) {
        // A TypeError from the integer probe is dropped, so the object still gets its chance as a
        // buffer or iterable. Other exceptions come from the program and are passed on.
        if (!exception_matches(idx.err(), vm.ctx->exc_TypeError)) return idx.take_err();
    } else if (OwnedRef i = idx.take()) {
        int32_t n;
        if (!int_value(i.get()).get_i32(n))
            return new_overflow_error(vm, "cannot fit 'int' into an index-sized integer");
        if (n < 0) return new_value_error(vm, "negative count");
        return alloc_bytes_or_memory_error(vm, n);
    }
    // A caller may supply its own conversion for sources that are neither str nor integer; null
    // selects the one above.
    return from_object ? from_object(vm, source) : bytes_from_object(vm, source);
}

// Tries the cheapest result first: the shared empty object, then the source itself, then
// __bytes__, and last the general conversion. A null source, encoding or errors means the argument
// was not given.
ObjResult bytes_new_core(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* source,
                         ObjectHeader* encoding, ObjectHeader* errors) {
    CoreContext& ctx = *vm.ctx;
    bool exact = cls == ctx.bytes_type;
    if (exact && !source && !encoding && !errors) return new_bytes(std::string());
    if (source && !encoding && !errors) {
        // Sharing needs both classes to be exact. A subclass constructor must make a new instance,
        // and a subclass source must be reduced to plain bytes.
        if (exact && source->type_obj() == ctx.bytes_type) return OwnedRef::borrow(source);
        OwnedRef meth = type_lookup(source->type_obj(), intern_str("__bytes__"));
        if (meth) {
            DZ_TRY(OwnedRef r, get_attr_str(vm, source, "__bytes__"));
            DZ_TRY(OwnedRef res, call_no_args(vm, r.get()));
            // For the exact class a result with a bytes payload is handed on uncopied. A subclass
            // constructor instead copies the bytes into an instance of cls, and also accepts other
            // contiguous buffers.
            if (exact && has_payload<PyBytes>(res.get())) return res;
            DZ_TRY(std::string v, bytes_like_to_vec(vm, res.get()));
            return new_bytes_of_class(vm, cls, std::move(v));
        }
    }
    DZ_TRY(std::string v, bytes_args_to_vec(vm, source, encoding, errors));
    // new_bytes_of_class would allocate a distinct empty object, so the exact empty case is caught
    // here to return the shared one.
    if (exact && v.empty()) return new_bytes(std::string());
    return new_bytes_of_class(vm, cls, std::move(v));
}

void fill_bytes_slots(TypeSlotRecord& r) {
    r.tp_hash = &bytes_hash;
    r.tp_richcompare = &bytes_richcompare;
    r.bf_getbuffer = &bytes_getbuffer;
    r.tp_repr = &bytes_repr;
    // str() of a byte string gives its repr text, with the b and the quotes; no decoding takes
    // place.
    r.tp_str = &bytes_repr;
    r.as_sequence.sq_length = &bytes_len;
    r.as_sequence.sq_concat = &bytes_concat;
    r.as_sequence.sq_repeat = &bytes_repeat;
    r.as_sequence.sq_item = &bytes_item;
    r.as_sequence.sq_contains = &bytes_contains;
    r.as_mapping.mp_length = &bytes_len;
    r.as_mapping.mp_subscript = &bytes_subscript;
    r.as_number.nb_remainder = &bytes_mod;
    r.as_number.nb_remainder_right = &bytes_mod;
    r.tp_iter = &bytes_iter;
    fill_bytes_methods(r);
}

// ---- the constructor slot, methods and the bytes-like reader of the text layer -------------

namespace {

using namespace methflags;

// Has three outcomes: true with bytes set, false for an object that exports no buffer, or an
// error. For a bytes object the view points into the object; otherwise it points into storage. The
// caller must therefore keep both alive while reading.
CallResult<bool> read_bytes_like(VirtualMachine& vm, ObjectHeader* o, std::string& storage,
                                 std::string_view& bytes) {
    if (auto* b = payload_of<PyBytes>(o)) {
        bytes = b->data;
        return true;
    }
    if (!slot_get(type_of(o)->slots.bf_getbuffer)) return false;
    PyBuffer view;
    DZ_CHECK(get_buffer(vm, o, pybuf::SIMPLE, view));
    storage.clear();
    append_buffer_bytes(view, storage);
    bytes = storage;
    return true;
}

// The constructor of the global installs the reader during static initialisation. The order across
// source files is unspecified there, so set_bytes_like_reader must not rely on other globals that
// need a constructor to run.
struct ReaderInstaller {
    ReaderInstaller() { set_bytes_like_reader(&read_bytes_like); }
} g_reader_installer;

// An optional str argument: absent or None gives null.
CallResult<OwnedRef> optional_str_arg(VirtualMachine& vm, OwnedRef v) {
    if (!v || v.get() == vm.ctx->none_value) return OwnedRef();
    if (!is_str(v.get())) return new_downcast_type_error(vm, vm.ctx->str_type, v.get());
    return v;
}

ObjResult bytes_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("bytes");
    ArgBinder b(vm, args, d, 0, 3);
    OwnedRef source = b.pos_or_kw("source");
    OwnedRef encoding = b.pos_or_kw("encoding");
    OwnedRef errors = b.pos_or_kw("errors");
    // Binding problems surface at finish(), so the bound values must not be used before it.
    DZ_CHECK(b.finish());
    // None is refused here, unlike in decode, where optional_str_arg treats it as absent.
    if (encoding && !is_str(encoding.get()))
        return new_downcast_type_error(vm, vm.ctx->str_type, encoding.get());
    if (errors && !is_str(errors.get()))
        return new_downcast_type_error(vm, vm.ctx->str_type, errors.get());
    return bytes_new_core(vm, cls, source.get(), encoding.get(), errors.get());
}

// A method can be fetched from the class and called with an arbitrary first argument, so the
// receiver is verified before its payload is read.
CallResult<OwnedRef> bound_bytes_self(VirtualMachine& vm, OwnedRef self) {
    if (!has_payload<PyBytes>(self.get()) ||
        !type_mro_contains(self->type_obj(), vm.ctx->bytes_type))
        return new_downcast_type_error(vm, vm.ctx->bytes_type, self.get());
    return self;
}

ObjResult m_decode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return byte_string_decode(vm, args, d, false);
}

ObjResult m_bytes(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(self, bound_bytes_self(vm, std::move(self)));
    // An exact receiver returns itself; a subclass instance is copied so that the result is plain
    // bytes.
    if (self->type_obj() == vm.ctx->bytes_type) return self;
    return new_bytes_direct(std::string(bytes_view(self.get())));
}

// Gives the one-element argument tuple that copying and pickling pass to __new__. The content is
// rewrapped as exact bytes, so rebuilding a subclass instance does not depend on the subclass
// itself.
ObjResult m_getnewargs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(self, bound_bytes_self(vm, std::move(self)));
    std::vector<OwnedRef> one;
    one.push_back(new_bytes(std::string(bytes_view(self.get()))));
    return new_tuple_from_vec(std::move(one));
}

}  // namespace

namespace {
// A copy of the receiver's bytes (a bytearray's taken under its lock).
std::string byte_string_copy(ObjectHeader* self) {
    // The string is built before r is destroyed, so a bytearray is still locked while its bytes
    // are copied, and the lock is gone by the time the caller uses them.
    ByteRead r(self);
    return std::string(r.bytes());
}
}  // namespace

CallResult<OwnedRef> bound_byte_string_self(VirtualMachine& vm, OwnedRef self, bool bytearray) {
    ObjectHeader* cls = bytearray ? vm.ctx->bytearray_type : vm.ctx->bytes_type;
    bool ok = bytearray ? is_bytearray(self.get()) : has_payload<PyBytes>(self.get());
    if (!ok || !type_mro_contains(self->type_obj(), cls))
        return new_downcast_type_error(vm, cls, self.get());
    return self;
}

ObjResult byte_string_decode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                             bool bytearray) {
    ArgBinder b(vm, args, d, 1, 3);
    OwnedRef self = b.required();
    OwnedRef encoding_arg = b.pos_or_kw("encoding");
    OwnedRef errors_arg = b.pos_or_kw("errors");
    DZ_CHECK(b.finish());
    DZ_TRY(self, bound_byte_string_self(vm, std::move(self), bytearray));
    DZ_TRY(OwnedRef encoding, optional_str_arg(vm, std::move(encoding_arg)));
    DZ_TRY(OwnedRef errors, optional_str_arg(vm, std::move(errors_arg)));
    // Decoding can run a program's codec or error handler, which may change a bytearray, so that
    // is decoded from a copy with no lock held. Immutable bytes are viewed in place and kept alive
    // by self. The copy is declared out here so that data stays valid after the branch.
    std::string copy;
    std::string_view data;
    if (bytearray) {
        copy = byte_string_copy(self.get());
        data = copy;
    } else {
        data = bytes_view(self.get());
    }
    // Returns before the encoding is looked up, so decoding empty data with an unknown encoding
    // name succeeds.
    if (data.empty()) return empty_str();
    return decode_to_str(vm, self.get(), data, encoding ? as_wtf8(encoding.get()) : "utf-8",
                         errors ? as_wtf8(errors.get()) : "");
}

// (class of self, (exact bytes copy,), instance dict or None)
ObjResult byte_string_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                             bool bytearray, bool ex) {
    ArgBinder b(vm, args, d, ex ? 2 : 1, ex ? 2 : 1);
    OwnedRef self = b.required();
    OwnedRef proto = ex ? b.required() : OwnedRef();
    DZ_CHECK(b.finish());
    DZ_TRY(self, bound_byte_string_self(vm, std::move(self), bytearray));
    if (ex) {
        // The protocol must be a non-negative int; its value is not used. A
        // negative one is an OverflowError here, not the ValueError of the
        // general unsigned conversion.
        if (!is_int(proto.get())) return new_downcast_type_error(vm, vm.ctx->int_type, proto.get());
        if (int_value(proto.get()).is_negative())
            return new_overflow_error(vm, "can't convert negative number to unsigned");
        // Run for its error alone: a non-negative protocol that does not fit the unsigned type is
        // refused here.
        DZ_TRY(uint32_t p, int_to_unsigned_narrow(vm, int_value(proto.get())));
        (void)p;
    }
    std::vector<OwnedRef> inner;
    inner.push_back(new_bytes(byte_string_copy(self.get())));
    OwnedRef state;
    if (InstanceExtra* extra = instance_extra(self.get())) {
        // The lock is held just long enough to take a reference to the dict. The state is the live
        // dict, not a copy of its entries.
        ReadGuard g(extra->dict_lock);
        state = OwnedRef::borrow(extra->dict_ref);
    }
    if (!state) state = OwnedRef::borrow(vm.ctx->none_value);
    // The order is the one the pickle protocol expects: callable, arguments, state. Using the
    // receiver's own class makes a subclass instance come back as that subclass.
    std::vector<OwnedRef> items;
    items.push_back(OwnedRef::borrow(self->type_obj()));
    items.push_back(new_tuple_from_vec(std::move(inner)));
    items.push_back(std::move(state));
    return new_tuple_from_vec(std::move(items));
}

namespace {

ObjResult m_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return byte_string_reduce(vm, args, d, false, false);
}

ObjResult m_reduce_ex(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return byte_string_reduce(vm, args, d, false, true);
}

ObjResult m_sizeof(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(self, bound_bytes_self(vm, std::move(self)));
    // The size is the length plus a fixed 12, so five bytes report 17.
    return int_from_i64(int64_t(bytes_view(self.get()).size()) + 12);
}

// Appends the separator that Python uses to split a signature line from the documentation after
// it, so the text that follows in a table entry becomes the docstring.
#define DZ_SIG(text) text "\n--\n\n"
const PyMethodDef kBytesMethods[] = {
    {"__bytes__", &m_bytes, NOARGS | METHOD, DZ_SIG("__bytes__($self, /)")},
    {"__reduce__", &m_reduce, NOARGS | METHOD, DZ_SIG("__reduce__($self, /)")},
    {"__reduce_ex__", &m_reduce_ex, O | METHOD, DZ_SIG("__reduce_ex__($self, proto, /)")},
    {"__getnewargs__", &m_getnewargs, NOARGS | METHOD, DZ_SIG("__getnewargs__($self, /)")},
    {"__sizeof__", &m_sizeof, NOARGS | METHOD, DZ_SIG("__sizeof__($self, /)")},
    {"decode", &m_decode, FASTCALL | KEYWORDS | METHOD,
     DZ_SIG("decode($self, args, /)")
         "Return a string decoded from the given bytes.\n\n"
         "Default encoding is 'utf-8'. errors may be given to set a different error\n"
         "handling scheme. Default is 'strict' meaning that encoding errors raise a\n"
         "UnicodeDecodeError. Other possible values are 'ignore' and 'replace'."},
};
#undef DZ_SIG

}  // namespace

// Runs as the last step of fill_bytes_slots. The constructor and the method table are local to
// this part of the file, which is why the function is declared at the top and defined here.
void fill_bytes_methods(TypeSlotRecord& r) {
    r.tp_new = &bytes_slot_new;
    r.methods = byte_string_method_table(kBytesMethods, false, r.method_count);
}

}  // namespace dz
