// The array module. An array keeps its items unboxed, contiguous and in
// native byte order in one byte string; the kind (the position of the type
// code in "bBuwhHiIlLqQfd") fixes the width and the conversions. Python
// values become items before the array's lock is taken, and items become
// Python values after it is released, so no Python code runs under it.
// `exports` counts live buffer views: while it is non-zero the number of
// items may not change.
#include "modules/array/array_module.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/support/wtf8.h"
#include "runtime/sync/locks.h"
#include "runtime/types/class_create.h"
#include "runtime/types/inherit.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytearray.h"
#include "types/bytes/bytes.h"
#include "types/containers/list.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/float_text.h"
#include "types/text/percent.h"
#include "types/text/str.h"
#include "vm/exceptions/warnings.h"

namespace dz {

namespace {
// Kind values index this string, kSizes, kNativeFormat and, for the integer kinds, kIntTypeNames,
// so the tables must keep one order. For example position 4 is 'h' in kCodes, 2 bytes in kSizes
// and the enumerator kh. A new code needs an entry at the same position in each table and a new
// loop bound in kind_of_letter.
constexpr char kCodes[] = "bBuwhHiIlLqQfd";
// Item widths in bytes, fixed here rather than taken from the C types of the platform: 'l' and 'L'
// are 4 bytes everywhere, the same as 'i' and 'I'.
constexpr uint8_t kSizes[] = {1, 1, 4, 4, 2, 2, 4, 4, 4, 4, 8, 8, 4, 8};
// The order must match kCodes, because kind_of_letter returns a position in that string which is
// then stored as a Kind.
enum Kind : uint8_t { kb, kB, ku, kw, kh, kH, ki, kI, kl, kL, kq, kQ, kf, kd };
// The machine-format code each kind is stored as (pickles carry it).
constexpr uint8_t kNativeFormat[] = {1, 0, 20, 20, 4, 2, 8, 6, 8, 6, 12, 10, 14, 16};
// 2**31 - 1. The repeat functions and m_fromfile divide this by a count before they multiply, so a
// size that is too large is refused before any product is computed.
constexpr uint32_t kMaxSize = 2147483647u;
}  // namespace

// The payload of an array object. The length of `data` is kept a multiple of the item size by each
// path that appends or erases, and count() and the item loops depend on that. Code that holds
// `lock` must not call into Python, since the code it runs could come back to the same array and
// wait on the lock forever.
struct PyArray {
    static const ObjectVTable vtable;
    // Guards `data`: shared for reading, exclusive for writing or resizing. It is mutable so that
    // a const array can still be locked.
    mutable RwLock lock;
    std::string data;  // the items' bytes
    // Set when the payload is constructed and not changed afterwards, which is why the methods
    // read it, and itemsize(), without holding the lock.
    uint8_t kind = 0;
    // Atomic because ar_retain and ar_release change it without taking the lock. Resizing code
    // reads it while holding the exclusive lock.
    std::atomic<uint32_t> exports{0};

    PyArray() = default;
    PyArray(uint8_t k, std::string d) : data(std::move(d)), kind(k) {}
    // Moves only the items and the kind. The new payload starts with its own unlocked lock and no
    // exports, so a payload may be moved only before it is shared, as when alloc_instance receives
    // a temporary.
    PyArray(PyArray&& o) noexcept : data(std::move(o.data)), kind(o.kind) {}
    size_t itemsize() const { return kSizes[kind]; }
    // Exact division as long as `data` holds whole items: 12 bytes of kind 'h' are 6 items. The
    // caller holds the lock, since `data` may otherwise change underneath.
    size_t count() const { return data.size() / kSizes[kind]; }
};

// The two null hooks stand where the iterator below passes its traverse and clear functions. An
// array payload holds raw bytes and no object references, so it has nothing to visit or clear.
DZ_DEFINE_PAYLOAD(PyArray, nullptr, nullptr);

// The payload of an array iterator: a reference to the array and the next position. It is active
// while `arr` is set; running off the end drops the reference for good, so an exhausted iterator
// stays exhausted even if the array grows later.
struct PyArrayIter {
    static const ObjectVTable vtable;
    // Guards `arr` and `pos` together. iter_setstate takes the array's lock while holding this
    // one, so code that needs both must take them in that order.
    RawMutex mu;
    ObjectHeader* arr = nullptr;  // owned while active
    // Index of the next item to hand out, advanced before the item is read.
    uint32_t pos = 0;
    PyArrayIter() = default;
    // Takes over the reference and nulls the source, so the destructor of the moved-from iterator
    // does not release it a second time.
    PyArrayIter(PyArrayIter&& o) noexcept : arr(o.arr), pos(o.pos) { o.arr = nullptr; }
    ~PyArrayIter() {
        if (arr) decref(arr);
    }
};

namespace {
// Uses try_lock because a traversal must not wait for a thread that is in the middle of using the
// iterator. When the mutex is taken the reference is simply not reported in this pass.
void array_iter_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* it = payload_unchecked<PyArrayIter>(obj);
    if (!it->mu.try_lock()) return;
    if (it->arr) visit(it->arr, ctx);
    it->mu.unlock();
}
// Hands the owned reference to `out` instead of releasing it here, so no destructor runs under the
// mutex. Nulling `arr` moves the ownership: the iterator's destructor then has nothing left to
// release.
void array_iter_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* it = payload_unchecked<PyArrayIter>(obj);
    std::lock_guard<RawMutex> g(it->mu);
    if (it->arr) out.push_back(it->arr);
    it->arr = nullptr;
}
}  // namespace

DZ_DEFINE_PAYLOAD(PyArrayIter, &array_iter_traverse, &array_iter_clear);

ObjectHeader* array_iter_class();

namespace {

using WriteLock = std::lock_guard<RwLock>;

// Maps a code point to its Kind, or -1 when it is no type code. The bound of 14 leaves out the
// terminating zero of kCodes, so the character U+0000 is not taken for a type code. The cast to
// uint8_t keeps the comparison free of sign extension.
int kind_of_letter(uint32_t c) {
    for (int i = 0; i < 14; ++i)
        if (uint32_t(uint8_t(kCodes[i])) == c) return i;
    return -1;
}

bool is_unicode_kind(uint8_t k) { return k == ku || k == kw; }

PyErr range_char_error(VirtualMachine& vm, uint32_t v) {
    return new_value_error(vm, fmt::format("character U+{:x} is not in range [U+0000; U+10ffff]", v));
}

// ---- items -----------------------------------------------------------------------------

template <class T>
T load(const char* p) {
    // Copied with memcpy because an item's bytes come from a char buffer that need not be aligned
    // for T, and reading them through a cast pointer would be undefined behaviour.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Builds the Python value of one item from its native bytes; `p` must point at a full item. It
// allocates objects and can raise, so callers pass a local copy of the bytes and hold no array
// lock.
ObjResult item_object(VirtualMachine& vm, uint8_t kind, const char* p) {
    switch (kind) {
        case kb: return new_int_i64(load<int8_t>(p));
        case kB: return new_int_i64(load<uint8_t>(p));
        case kh: return new_int_i64(load<int16_t>(p));
        case kH: return new_int_i64(load<uint16_t>(p));
        case ki:
        case kl: return new_int_i64(load<int32_t>(p));
        case kI:
        case kL: return new_int_i64(load<uint32_t>(p));
        case kq: return new_int_i64(load<int64_t>(p));
        // Needs the unsigned constructor: values from 2**63 upwards would turn negative in an
        // int64_t. The narrower unsigned kinds fit in int64_t and do not need it.
        case kQ: return new_int_u64(load<uint64_t>(p));
        case kf: return new_float(double(load<float>(p)));
        case kd: return new_float(load<double>(p));
        // Reached for 'u' and 'w'. The stored unit has to be checked on reading, because frombytes
        // and byteswap can leave any 32-bit pattern in the array: 'a' is 0x61, and after a
        // byteswap it is 0x61000000, which raises ValueError here.
        default: {
            uint32_t v = load<uint32_t>(p);
            if (v >= 0x110000) return range_char_error(vm, v);
            return str_from_code_point(v);
        }
    }
}

// Indexed by Kind for overflow messages. The entries for 'u' and 'w' are empty and there are none
// for 'f' and 'd', because convert_item has returned for those kinds before it can use this table.
const char* const kIntTypeNames[] = {"i8", "u8", "", "", "i16", "u16", "i32", "u32", "i32", "u32", "i64", "u64"};

// Converts v into the item bytes of `kind` (out holds at least 8 bytes).
VoidResult convert_item(VirtualMachine& vm, uint8_t kind, ObjectHeader* v, char* out) {
    if (kind == kf || kind == kd) {
        // Conversion to double may call the value's __float__, so this function must run with no
        // array lock held. The same goes for the __index__ call made for the integer kinds.
        DZ_TRY(double d, to_f64(vm, v));
        if (kind == kd) {
            std::memcpy(out, &d, 8);
        } else {
            // Rounds to single precision, so the value read back may differ from the one stored:
            // 0.1 comes back as 0.10000000149011612.
            float f = float(d);
            std::memcpy(out, &f, 4);
        }
        return {};
    }
    if (kind == ku) {
        if (!is_str(v))
            return new_type_error(vm, fmt::format("Expected type 'str' but '{}' found.", type_short_name(v->type_obj())));
        // One character is recognised by its lead byte: the sequence length it announces must be
        // the length of the whole string. 'é' is 2 bytes and announces 2, so it passes; 'ab' is 2
        // bytes and announces 1, so it fails. The empty test comes first because t[0] needs at
        // least one byte.
        std::string_view t = as_wtf8(v);
        if (t.empty() || size_t(utf8_char_len(uint8_t(t[0]))) != t.size())
            return new_type_error(vm, "array item must be unicode character");
        uint32_t cp = decode_wtf8_char(t.data());
        std::memcpy(out, &cp, 4);
        return {};
    }
    if (kind == kw) {
        if (!is_str(v))
            return new_type_error(vm, fmt::format("array item must be a unicode character, not {}",
                                                  type_short_name(v->type_obj())));
        std::string_view t = as_wtf8(v);
        if (t.empty() || size_t(utf8_char_len(uint8_t(t[0]))) != t.size()) {
            // Counts characters, not bytes, for the message, by stepping from lead byte to lead
            // byte. The empty string gives length 0.
            size_t n = 0;
            for (size_t i = 0; i < t.size(); i += utf8_char_len(uint8_t(t[i]))) ++n;
            return new_type_error(
                vm, fmt::format("array item must be a unicode character, not a string of length {}", n));
        }
        uint32_t cp = decode_wtf8_char(t.data());
        std::memcpy(out, &cp, 4);
        return {};
    }
    // `iv` owns the integer that `b` refers to, so it must stay alive until the last use of `b`.
    DZ_TRY(OwnedRef iv, to_index_int(vm, v));
    const BigInt& b = int_value(iv.get());
    auto overflow = [&]() -> VoidResult {
        return new_overflow_error(
            vm, fmt::format("Python int too large to convert to type '{}'", kIntTypeNames[kind]));
    };
    // Handled apart from the other kinds because the upper half of its range does not fit the
    // int64_t used below: 2**63 is a valid 'Q' item but get_i64 would refuse it. Negative values
    // fail in get_u64.
    if (kind == kQ) {
        uint64_t u;
        if (!b.get_u64(u)) return overflow();
        std::memcpy(out, &u, 8);
        return {};
    }
    // The remaining kinds go through int64_t first and are then checked against their own range,
    // so 2**70 and, for 'b', 128 end in the same OverflowError.
    int64_t x;
    if (!b.get_i64(x)) return overflow();
    switch (kind) {
        case kb:
            if (x < -128 || x > 127) return overflow();
            out[0] = char(int8_t(x));
            return {};
        case kB:
            if (x < 0 || x > 255) return overflow();
            out[0] = char(uint8_t(x));
            return {};
        case kh: {
            if (x < -32768 || x > 32767) return overflow();
            int16_t s = int16_t(x);
            std::memcpy(out, &s, 2);
            return {};
        }
        case kH: {
            if (x < 0 || x > 65535) return overflow();
            uint16_t s = uint16_t(x);
            std::memcpy(out, &s, 2);
            return {};
        }
        case ki:
        case kl: {
            if (x < INT32_MIN || x > INT32_MAX) return overflow();
            int32_t s = int32_t(x);
            std::memcpy(out, &s, 4);
            return {};
        }
        case kI:
        case kL: {
            if (x < 0 || x > int64_t(UINT32_MAX)) return overflow();
            uint32_t s = uint32_t(x);
            std::memcpy(out, &s, 4);
            return {};
        }
        // Only 'q' arrives here, as the other kinds have returned above. Its range is exactly that
        // of int64_t, so get_i64 was the whole check.
        default:
            std::memcpy(out, &x, 8);
            return {};
    }
}

// ---- objects ---------------------------------------------------------------------------

PyArray* arr_of(ObjectHeader* o) { return payload_of<PyArray>(o); }

// The checked way from an object to its array payload: it raises a TypeError for anything that has
// none. The pointer is not owning and lasts only as long as the caller keeps `o` alive.
CallResult<PyArray*> array_downcast(VirtualMachine& vm, ObjectHeader* o) {
    auto* a = payload_of<PyArray>(o);
    if (!a) return new_downcast_type_error(vm, array_class(), o);
    return a;
}

// Makes an instance of exactly array.array. It is not handed to the garbage collector, since such
// an object has no instance dict and its payload holds no references.
OwnedRef new_array_object(uint8_t kind, std::string data) {
    return alloc_instance(PyArray(kind, std::move(data)), OwnedRef::borrow(array_class()));
}

// Used where the caller names the class, in array_new and the pickle reconstructor. A subclass
// instance may carry a dict and through it be part of a reference cycle, so it gets the dict its
// class asks for and is tracked by the collector. The class is checked before anything is
// allocated.
ObjResult new_array_of_class(VirtualMachine& vm, ObjectHeader* cls, uint8_t kind, std::string data) {
    if (cls == array_class()) return new_array_object(kind, std::move(data));
    DZ_CHECK(check_instance_class(vm, cls, array_class()));
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef o = alloc_instance(PyArray(kind, std::move(data)), OwnedRef::borrow(cls), std::move(dict));
    gc_track(o.get());
    return o;
}

// The export guard: the exclusive lock, held, when no buffer is exported.
CallResult<std::unique_lock<RwLock>> try_resizable(VirtualMachine& vm, PyArray* a) {
    // The count is read after the lock is taken, and the lock is returned still held, so no other
    // thread can resize the array between this check and the caller's change. The caller must not
    // take the array's lock again while the result lives. On the error path the lock is dropped
    // before the exception object is built.
    std::unique_lock<RwLock> lk(a->lock);
    if (a->exports.load(std::memory_order_seq_cst) != 0) {
        lk.unlock();
        return new_buffer_error(vm, "cannot resize an array that is exporting buffers");
    }
    return lk;
}

// Copies the items in one hold of the shared lock, so the result is a consistent state of the
// array. The caller can then run Python code, or lock the same array for writing, without a
// deadlock.
std::string snapshot(PyArray* a) {
    ReadGuard g(a->lock);
    return a->data;
}

// The item at position i as a Python value, or null past the end.
ObjResult item_at(VirtualMachine& vm, PyArray* a, size_t i) {
    char buf[8];
    uint8_t k = a->kind;
    {
        ReadGuard g(a->lock);
        size_t s = kSizes[k];
        // The bound is tested under the lock for each call, so a caller that walks by index
        // notices when the array shrinks. A null result with no error means the end, which
        // array_contains and array_iter_next use to stop.
        if ((i + 1) * s > a->data.size()) return OwnedRef();
        std::memcpy(buf, a->data.data() + i * s, s);
    }
    return item_object(vm, k, buf);
}

// Text of 'u'/'w' items (each checked to be a code point).
CallResult<std::string> items_text(VirtualMachine& vm, uint8_t kind, std::string_view data) {
    std::string out;
    out.reserve(data.size() / 4);
    (void)kind;
    // The loop takes whole 4-byte units, so an empty input gives an empty string.
    for (size_t p = 0; p + 4 <= data.size(); p += 4) {
        uint32_t v = load<uint32_t>(data.data() + p);
        if (v >= 0x110000) return range_char_error(vm, v);
        push_code_point(out, v);
    }
    return out;
}

// The code points of a str as native 32-bit units.
std::string text_units(std::string_view t) {
    std::string out;
    // An upper bound that avoids growing: each character takes at least one byte in the source and
    // exactly 4 here. 'aé' is 3 bytes, reserves 12 and fills 8.
    out.reserve(t.size() * 4);
    for (size_t i = 0; i < t.size(); i += utf8_char_len(uint8_t(t[i]))) {
        uint32_t cp = decode_wtf8_char(t.data() + i);
        out.append(reinterpret_cast<const char*>(&cp), 4);
    }
    return out;
}

// Appends the items converted from each value the iterable yields. The
// values are drawn and converted with no lock held (so a.extend(iter(a))
// terminates, and an __index__ may read the array); the converted items
// are then appended in one hold of the exclusive lock, and only after that
// is the first iteration or conversion error raised: the items before it
// stay appended (extend's contract). A buffer exported meanwhile refuses
// the whole append before any item is added.
VoidResult append_objects_each(VirtualMachine& vm, PyArray* a, ObjectHeader* iterable) {
    // The iterator is obtained before anything else, so a value that is not iterable fails with
    // the array untouched.
    DZ_TRY(OwnedRef it, get_iter(vm, iterable));
    const size_t s = a->itemsize();
    std::string items;
    std::optional<PyErr> failure;
    char buf[8];
    for (;;) {
        ObjResult x = iter_next(vm, it.get());
        if (x.is_err()) {
            failure.emplace(x.take_err());
            break;
        }
        // A null value without an error is the normal end of the iteration.
        if (!x.value()) break;
        VoidResult converted = convert_item(vm, a->kind, x.value(), buf);
        if (converted.is_err()) {
            failure.emplace(converted.take_err());
            break;
        }
        items.append(buf, s);
    }
    // With nothing converted the lock and the export check are skipped, so an empty iterable, or
    // one whose first value fails, does not report a BufferError of its own.
    if (!items.empty()) {
        DZ_TRY(auto lk, try_resizable(vm, a));
        a->data += items;
    }
    if (failure) return std::move(*failure);
    return {};
}

// Appends raw item bytes, all or nothing: a length that would leave a partial item is refused
// before the lock is taken, for example 6 bytes for kind 'i'. An empty input returns before the
// export check and therefore succeeds while buffers are exported. `b` must not point into this
// array's own data, because appending may move that storage.
VoidResult append_whole_bytes(VirtualMachine& vm, PyArray* a, std::string_view b) {
    if (b.size() % a->itemsize() != 0) return new_value_error(vm, "bytes length not a multiple of item size");
    if (b.empty()) return {};
    DZ_TRY(auto lk, try_resizable(vm, a));
    a->data.append(b);
    return {};
}

// ---- sequence slots -------------------------------------------------------------------

CallResult<int64_t> array_len(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyArray * a, array_downcast(vm, o));
    ReadGuard g(a->lock);
    return int64_t(a->count());
}

// Collects the selected items in slice order, working on byte offsets. With 2-byte items, first
// position 4, step -2 and count 3, it copies from offsets 8, 4 and 0. The caller holds the lock
// and must have fitted `si` to the current length; a count of zero reads nothing.
std::string slice_bytes(const std::string& d, size_t s, const SliceIndices& si) {
    std::string out;
    out.reserve(size_t(si.count) * s);
    int64_t p = si.first();
    for (int64_t n = 0; n < si.count; ++n, p += si.step) out.append(d, size_t(p) * s, s);
    return out;
}

ObjResult array_item(VirtualMachine& vm, ObjectHeader* o, int64_t i) {
    DZ_TRY(PyArray * a, array_downcast(vm, o));
    char buf[8];
    {
        // The length test and the copy share one hold, so the item cannot disappear between them.
        // The Python object is built after the block, with the lock released.
        ReadGuard g(a->lock);
        int64_t n = int64_t(a->count());
        if (i < 0) i += n;
        if (i < 0 || i >= n) return new_index_error(vm, "index out of range");
        std::memcpy(buf, a->data.data() + size_t(i) * a->itemsize(), a->itemsize());
    }
    return item_object(vm, a->kind, buf);
}

// Handles a[key] for an index or a slice. The key is decoded first, as that may run its __index__,
// and a slice is then fitted to the length under the lock, so bounds that went stale meanwhile do
// no harm. A slice of a subclass instance is a plain array.array.
ObjResult array_subscript(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key) {
    DZ_TRY(PyArray * a, array_downcast(vm, o));
    DZ_TRY(SeqKey k, sequence_index_or_slice(vm, key, "array"));
    if (!k.is_slice()) return array_item(vm, o, k.index);
    std::string out;
    {
        ReadGuard g(a->lock);
        SliceIndices si = slice_adjust_indices(k.start, k.stop, k.step, int64_t(a->count()));
        out = slice_bytes(a->data, a->itemsize(), si);
    }
    return new_array_object(a->kind, std::move(out));
}

// Removes the selected items by closing the gaps in one pass, so the cost does not grow with the
// number of gaps. The caller holds the exclusive lock and has checked for exports.
void delete_selected(std::string& d, size_t s, const SliceIndices& si) {
    if (si.count == 0) return;
    // With a step of 1 or -1 the selected items are one block from lo to hi, so a single erase
    // does it.
    if (si.step == 1 || si.step == -1) {
        d.erase(size_t(si.lo) * s, size_t(si.hi - si.lo) * s);
        return;
    }
    int64_t step = si.step > 0 ? si.step : -si.step;
    // A negative step is turned into the same set walked upwards, beginning at its lowest
    // position. With first position 5, step -2 and count 3 the set is 5, 3, 1, so start is 5 - 2*2
    // = 1 and the step becomes 2.
    int64_t start = si.step > 0 ? si.lo : si.first() + si.step * (si.count - 1);
    int64_t n = int64_t(d.size() / s), removed = 0, next = start, taken = 0;
    for (int64_t i = start; i < n; ++i) {
        if (taken < si.count && i == next) {
            ++removed;
            ++taken;
            next += step;
            continue;
        }
        // Kept items move down by the number removed so far. For del a[::2] on six items, 0, 2 and
        // 4 go, item 1 moves to 0, 3 to 1 and 5 to 2, and the resize below cuts the length to
        // three. Source and target never overlap, as they are at least one item apart.
        if (removed) std::memmove(&d[size_t(i - removed) * s], &d[size_t(i) * s], s);
    }
    d.resize(d.size() - size_t(removed) * s);
}

// Serves assignment and deletion for both an index and a slice; a null `value` means delete.
// Deleting changes the length and so goes through try_resizable, while storing into an existing
// position is allowed during an export.
VoidResult array_ass_subscript(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key, ObjectHeader* value) {
    DZ_TRY(PyArray * a, array_downcast(vm, o));
    DZ_TRY(SeqKey k, sequence_index_or_slice(vm, key, "array"));
    size_t s = a->itemsize();
    if (!k.is_slice()) {
        if (!value) {
            DZ_TRY(auto lk, try_resizable(vm, a));
            int64_t n = int64_t(a->count()), i = k.index;
            if (i < 0) i += n;
            if (i < 0 || i >= n) return new_index_error(vm, "assignment index out of range");
            a->data.erase(size_t(i) * s, s);
            return {};
        }
        char buf[8];
        // Converted before the lock, because the value's __index__ or __float__ may run Python
        // code that touches this array. The index is therefore resolved only afterwards, against
        // the length at that moment.
        DZ_CHECK(convert_item(vm, a->kind, value, buf));
        WriteLock g(a->lock);
        int64_t n = int64_t(a->count()), i = k.index;
        if (i < 0) i += n;
        if (i < 0 || i >= n) return new_index_error(vm, "assignment index out of range");
        std::memcpy(&a->data[size_t(i) * s], buf, s);
        return {};
    }
    if (!value) {
        DZ_TRY(auto lk, try_resizable(vm, a));
        SliceIndices si = slice_adjust_indices(k.start, k.stop, k.step, int64_t(a->count()));
        delete_selected(a->data, s, si);
        return {};
    }
    PyArray* src = arr_of(value);
    if (!src)
        return new_type_error(vm, fmt::format("can only assign array (not \"{}\") to array slice",
                                              type_short_name(value->type_obj())));
    // The source is copied and its lock released before the target is locked. That makes a[1:3] =
    // a work, where both are one object, and means two arrays assigned to each other by two
    // threads cannot block one another.
    std::string items = snapshot(src);
    WriteLock g(a->lock);
    // The kinds must be the same, not just the item width: an 'l' array cannot be assigned to a
    // slice of an 'i' array, though both hold 4-byte integers.
    if (src->kind != a->kind) return new_type_error(vm, "bad argument type for built-in operation");
    SliceIndices si = slice_adjust_indices(k.start, k.stop, k.step, int64_t(a->count()));
    int64_t n = int64_t(items.size() / s);
    bool exported = a->exports.load(std::memory_order_seq_cst) != 0;
    // A slice store is refused during an export only if it would change the number of items, which
    // is why this tests the count itself instead of calling try_resizable.
    if (exported && n != si.count) return new_buffer_error(vm, "Existing exports of data: object cannot be re-sized");
    if (si.step == 1) {
        // A plain slice may grow or shrink the array. Replacing positions 1 to 3 of five 'i' items
        // by three items swaps bytes 4 to 12 for 12 new ones and leaves six items.
        a->data.replace(size_t(si.lo) * s, size_t(si.hi - si.lo) * s, items);
        return {};
    }
    // With any other step the gaps between the selected items stay where they are, so the counts
    // must match exactly. This includes step -1.
    if (n != si.count)
        return new_value_error(
            vm, fmt::format("attempt to assign sequence of size {} to extended slice of size {}", n, si.count));
    int64_t p = si.first();
    for (int64_t j = 0; j < n; ++j, p += si.step) std::memcpy(&a->data[size_t(p) * s], items.data() + size_t(j) * s, s);
    return {};
}

// Wraps the position in an int and takes the general path, so the range check, the export rule and
// deletion through a null value are the same as for a[i].
VoidResult array_ass_item(VirtualMachine& vm, ObjectHeader* o, int64_t i, ObjectHeader* value) {
    OwnedRef key = new_int_i64(i);
    return array_ass_subscript(vm, o, key.get(), value);
}

ObjResult array_concat(VirtualMachine& vm, ObjectHeader* x, ObjectHeader* y) {
    DZ_TRY(PyArray * a, array_downcast(vm, x));
    PyArray* b = arr_of(y);
    if (!b)
        return new_type_error(
            vm, fmt::format("can only append array (not \"{}\") to array", type_short_name(y->type_obj())));
    if (a->kind != b->kind) return new_type_error(vm, "bad argument type for built-in operation");
    // The two snapshots are taken one after the other, never with both locks held, so a + a works
    // and opposite additions in two threads cannot deadlock. The result is a plain array.array
    // even for subclass operands.
    std::string d = snapshot(a);
    d += snapshot(b);
    return new_array_object(a->kind, std::move(d));
}

ObjResult array_repeat(VirtualMachine& vm, ObjectHeader* o, int64_t n) {
    DZ_TRY(PyArray * a, array_downcast(vm, o));
    std::string d = snapshot(a);
    size_t len = d.size() / a->itemsize();
    if (n <= 0 || d.empty()) return new_array_object(a->kind, std::string());
    // Two limits by division, the first on items and the second on bytes. Three 'i' items (12
    // bytes) times 2**30 allow 2147483647 / 2**30 = 1 item, and 3 > 1 raises OverflowError. Times
    // 2**28 the quotient is 7, so the 3 items pass but the 12 bytes raise MemoryError. A repeat of
    // 1 skips the second test.
    if (int64_t(len) > int64_t(kMaxSize) / n) return new_overflow_error(vm, "repeated value are too long");
    if (n >= 2 && int64_t(d.size()) >= int64_t(kMaxSize) / n) return new_memory_error(vm);
    std::string out;
    out.reserve(d.size() * size_t(n));
    for (int64_t i = 0; i < n; ++i) out += d;
    return new_array_object(a->kind, std::move(out));
}

CallResult<bool> array_contains(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* x) {
    DZ_TRY(PyArray * a, array_downcast(vm, o));
    // Reads one item per round under its own short lock, since the comparison may run a Python
    // __eq__ that changes the array. Items added during the walk are seen, and a shrunken array
    // ends it early. Identity counts as equality, as for lists.
    for (size_t i = 0;; ++i) {
        DZ_TRY(OwnedRef item, item_at(vm, a, i));
        if (!item) return false;
        if (item.get() == x) return true;
        DZ_TRY(bool eq, compare_truth(vm, item.get(), x, PyComparisonOp::Equal));
        if (eq) return true;
    }
}

// Shared by a *= n and a += a. The export check comes first, so even n == 1, which changes
// nothing, is refused while a buffer is exported.
VoidResult repeat_in_place(VirtualMachine& vm, PyArray* a, int64_t n) {
    DZ_TRY(auto lk, try_resizable(vm, a));
    if (n <= 0) {
        a->data.clear();
        return {};
    }
    if (n == 1 || a->data.empty()) return {};
    if (int64_t(a->data.size()) >= int64_t(kMaxSize) / n) return new_memory_error(vm);
    // A separate copy is appended each time; adding a->data to itself would double it every round
    // and give 2**(n-1) copies instead of n.
    std::string one = a->data;
    a->data.reserve(one.size() * size_t(n));
    for (int64_t i = 1; i < n; ++i) a->data += one;
    return {};
}

ObjResult array_inplace_concat(VirtualMachine& vm, ObjectHeader* x, ObjectHeader* y) {
    DZ_TRY(PyArray * a, array_downcast(vm, x));
    // a += a is a repeat by 2, done in one hold of the lock so that what is appended is exactly
    // what the array held at that moment.
    if (x == y) {
        DZ_CHECK(repeat_in_place(vm, a, 2));
        return OwnedRef::borrow(x);
    }
    PyArray* b = arr_of(y);
    if (!b)
        return new_type_error(
            vm, fmt::format("can only extend array with array (not \"{}\")", type_short_name(y->type_obj())));
    std::string items = snapshot(b);
    DZ_TRY(auto lk, try_resizable(vm, a));
    if (a->kind != b->kind) return new_type_error(vm, "can only extend with array of same kind");
    a->data += items;
    return OwnedRef::borrow(x);
}

ObjResult array_inplace_repeat(VirtualMachine& vm, ObjectHeader* o, int64_t n) {
    DZ_TRY(PyArray * a, array_downcast(vm, o));
    DZ_CHECK(repeat_in_place(vm, a, n));
    return OwnedRef::borrow(o);
}

// ---- comparison, repr, buffer ---------------------------------------------------------

ObjResult array_richcompare(VirtualMachine& vm, ObjectHeader* x, ObjectHeader* y, PyComparisonOp op) {
    PyArray* a = arr_of(x);
    PyArray* b = arr_of(y);
    if (!a || !b) return seq_not_implemented(vm);
    // Works on copies taken one at a time, so comparing an array with itself or running a Python
    // __eq__ below cannot deadlock, and changes made during the comparison are not seen.
    std::string da = snapshot(a), db = snapshot(b);
    size_t na = da.size() / a->itemsize(), nb = db.size() / b->itemsize();
    // Arrays of different length are never equal, so these two operators are answered without
    // creating any item objects.
    if (na != nb && (op == PyComparisonOp::Equal || op == PyComparisonOp::NotEqual))
        return bool_object(vm, op == PyComparisonOp::NotEqual);
    size_t i = 0;
    for (; i < na && i < nb; ++i) {
        // Items are compared as Python values, so arrays of different kinds can be equal: an 'i'
        // array holding 1 equals a 'd' array holding 1.0. The first unequal pair decides an
        // ordering operator, as in list comparison.
        DZ_TRY(OwnedRef u, item_object(vm, a->kind, da.data() + i * a->itemsize()));
        DZ_TRY(OwnedRef v, item_object(vm, b->kind, db.data() + i * b->itemsize()));
        DZ_TRY(bool eq, compare_truth(vm, u.get(), v.get(), PyComparisonOp::Equal));
        if (eq) continue;
        if (op == PyComparisonOp::Equal) return bool_object(vm, false);
        if (op == PyComparisonOp::NotEqual) return bool_object(vm, true);
        return object_rich_compare(vm, u.get(), v.get(), op);
    }
    // One array is a prefix of the other here, so the lengths decide: [1, 2] is less than [1, 2,
    // 3].
    bool r = false;
    switch (op) {
        case PyComparisonOp::Less: r = na < nb; break;
        case PyComparisonOp::LessOrEqual: r = na <= nb; break;
        case PyComparisonOp::Equal: r = na == nb; break;
        case PyComparisonOp::NotEqual: r = na != nb; break;
        case PyComparisonOp::Greater: r = na > nb; break;
        case PyComparisonOp::GreaterOrEqual: r = na >= nb; break;
    }
    return bool_object(vm, r);
}

// A float item as repr writes it: the shortest digits that read back as
// the same value of the item's own precision, in positional notation (no
// exponent), with no fractional part for a whole number; "NaN", "inf",
// "-inf" and "-0" for the special values.
template <class F>
void append_array_float(F v, std::string& out) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    if (v == 0) {
        out += std::signbit(v) ? "-0" : "0";
        return;
    }
    // The shortest digits in scientific form ("-d.ddde+XX"), then those
    // digits placed by the exponent, padded with zeros.
    char buf[64];
    // to_chars without a precision gives the shortest text that reads back as the same F, so a
    // float item prints with float digits and not those of the double it would widen to. 64 bytes
    // are ample, as a double needs at most 17 digits plus sign, point and exponent.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, size_t(r.ptr - buf));
    size_t e_at = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_at))
        if (c >= '0' && c <= '9') digits.push_back(c);
    // The part after the 'e' has a sign and is not zero-terminated inside `sci`, hence the
    // std::string; atoi accepts the leading plus.
    int exp10 = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
    if (sci[0] == '-') out.push_back('-');
    // The first digit stands for 10**exp10.
    int int_digits = exp10 + 1;
    // A value below 1: zeros go between the point and the digits. 0.0015 is 1.5e-03, with digits
    // 15 and int_digits -2, so the output is "0.", then "00", then "15". The next branch pads
    // whole numbers instead, so 1e+22 is a 1 followed by 22 zeros. The last one splits the digits:
    // 1.2345e+02 becomes 123.45.
    if (int_digits <= 0) {
        out += "0.";
        out.append(size_t(-int_digits), '0');
        out += digits;
    } else if (size_t(int_digits) >= digits.size()) {
        out += digits;
        out.append(size_t(int_digits) - digits.size(), '0');
    } else {
        out.append(digits, 0, size_t(int_digits));
        out.push_back('.');
        out.append(digits, size_t(int_digits), std::string::npos);
    }
}

// Formats a snapshot, so the lock is free while the text is built. The name printed is that of the
// object's own class, and an empty array shows only its type code.
ObjResult array_repr(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyArray * a, array_downcast(vm, o));
    std::string d = snapshot(a);
    std::string name = type_short_name(o->type_obj());
    std::string out = fmt::format("{}('{}'", name, kCodes[a->kind]);
    if (d.empty()) return new_str(out + ")");
    if (is_unicode_kind(a->kind)) {
        // Character arrays are shown as one str. Building a real str object and taking its repr
        // brings in the usual quoting and escapes. A unit above U+10FFFF makes the whole repr
        // raise ValueError.
        DZ_TRY(std::string text, items_text(vm, a->kind, d));
        OwnedRef s = str_object_from_wtf8(std::move(text));
        DZ_TRY(OwnedRef r, object_repr(vm, s.get()));
        out += ", ";
        out += as_wtf8(r.get());
        out += ")";
        return str_object_from_wtf8(std::move(out));
    }
    out += ", [";
    size_t s = a->itemsize();
    for (size_t p = 0; p < d.size(); p += s) {
        if (p) out += ", ";
        const char* q = d.data() + p;
        switch (a->kind) {
            case kf: append_array_float(load<float>(q), out); break;
            case kd: append_array_float(load<double>(q), out); break;
            case kQ: out += fmt::format("{}", load<uint64_t>(q)); break;
            case kq: out += fmt::format("{}", load<int64_t>(q)); break;
            case kI:
            case kL: out += fmt::format("{}", load<uint32_t>(q)); break;
            case ki:
            case kl: out += fmt::format("{}", load<int32_t>(q)); break;
            case kh: out += fmt::format("{}", load<int16_t>(q)); break;
            case kH: out += fmt::format("{}", load<uint16_t>(q)); break;
            case kb: out += fmt::format("{}", int(load<int8_t>(q))); break;
            default: out += fmt::format("{}", int(load<uint8_t>(q))); break;
        }
    }
    out += "])";
    return new_str(out);
}

// Returns with the shared lock still held: the view into `data` is valid until ar_end_borrow,
// which the borrower must call exactly once. Until then a thread that wants to write to this array
// waits.
std::string_view ar_obj_bytes(const PyBuffer& v) {
    auto* p = payload_unchecked<PyArray>(v.obj);
    p->lock.lock_shared();
    return p->data;
}
// The writing counterpart of ar_obj_bytes; it leaves the exclusive lock held until ar_end_borrow.
// The borrower may change bytes but not the length.
char* ar_obj_bytes_mut(const PyBuffer& v, size_t* len) {
    auto* p = payload_unchecked<PyArray>(v.obj);
    p->lock.lock();
    *len = p->data.size();
    return p->data.data();
}
void ar_end_borrow(const PyBuffer& v) {
    auto* p = payload_unchecked<PyArray>(v.obj);
    // One function ends both kinds of borrow, so it asks the lock which kind is held. An exclusive
    // lock can only be the borrower's own, since nobody else can hold one while this borrow is
    // open.
    if (p->lock.is_locked_exclusive())
        p->lock.unlock();
    else
        p->lock.unlock_shared();
}
// Counts a live view. While the count is above zero try_resizable refuses, which keeps the item
// storage from moving under the exported memory. Each retain needs one matching ar_release.
void ar_retain(const PyBuffer& v) { payload_unchecked<PyArray>(v.obj)->exports.fetch_add(1, std::memory_order_acq_rel); }
void ar_release(const PyBuffer& v) { payload_unchecked<PyArray>(v.obj)->exports.fetch_sub(1, std::memory_order_acq_rel); }
const BufferMethods kArrayBufferMethods = {&ar_obj_bytes, &ar_obj_bytes_mut, &ar_end_borrow, &ar_release, &ar_retain};

VoidResult array_getbuffer(VirtualMachine& vm, ObjectHeader* o, PyBuffer* view, int flags) {
    DZ_TRY(PyArray * a, array_downcast(vm, o));
    // The bare READ and WRITE values are rejected as a request on their own with SystemError.
    if (flags == pybuf::READ || flags == pybuf::WRITE)
        return new_system_error(vm, "bad argument to internal function");
    // Held while the descriptor is filled, so that the byte length and the item count in it
    // describe the same state. The view is one-dimensional with a stride of one item and is
    // writable; its format is the type code itself.
    ReadGuard g(a->lock);
    BufferDescriptor d;
    d.len = a->data.size();
    d.readonly = false;
    d.itemsize = a->itemsize();
    d.format = std::string(1, kCodes[a->kind]);
    d.dim_desc.push_back({a->count(), ptrdiff_t(a->itemsize()), 0});
    buffer_view_new(*view, o, std::move(d), &kArrayBufferMethods);
    return {};
}

// ---- construction ---------------------------------------------------------------------

ObjResult array_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Keywords are refused only for array.array itself. For a subclass they are dropped here,
    // which leaves them free for the subclass's own __init__.
    if (cls == array_class() && !args.kwargs.empty())
        return new_type_error(vm, "array.array() takes no keyword arguments");
    args.kwargs.clear();
    ArgBinder b(vm, args, CallDescription("array"), 1, 2);
    OwnedRef code = b.required();
    OwnedRef init = b.optional();
    DZ_CHECK(b.finish());
    if (!is_str(code.get()))
        return new_type_error(vm, fmt::format("Expected type 'str' but '{}' found.", type_short_name(code->type_obj())));
    std::string_view t = as_wtf8(code.get());
    if (t.empty() || size_t(utf8_char_len(uint8_t(t[0]))) != t.size())
        return new_type_error(vm, "array() argument 1 must be a unicode character, not str");
    int k = kind_of_letter(decode_wtf8_char(t.data()));
    if (k < 0) return new_value_error(vm, "bad typecode (must be b, B, u, w, h, H, i, I, l, L, q, Q, f or d)");
    // A warning filter may turn this into an exception, in which case DZ_CHECK returns it and no
    // array is made.
    if (k == ku)
        DZ_CHECK(warn(vm, vm.ctx->exc_DeprecationWarning,
                      "The 'u' type code is deprecated and will be removed in Python 3.16", 1));
    uint8_t kind = uint8_t(k);
    std::string data;
    ObjectHeader* iv = init.get();
    bool iterate = false;
    if (iv) {
        if (is_str(iv)) {
            // Text goes only into character arrays. For the numeric kinds this is an error, not an
            // iteration over characters that would each fail to convert.
            if (!is_unicode_kind(kind))
                return new_type_error(
                    vm, fmt::format("cannot use a str to initialize an array with typecode '{}'", kCodes[kind]));
            // Copies code points directly, which gives the same units as converting character by
            // character.
            data = text_units(as_wtf8(iv));
        } else if (PyArray* src = arr_of(iv)) {
            if (is_unicode_kind(src->kind) && !is_unicode_kind(kind))
                return new_type_error(
                    vm, fmt::format("cannot use a unicode array to initialize an array with typecode '{}'", kCodes[kind]));
            // Items of the same kind are copied as bytes. Otherwise the source is iterated and
            // converted value by value, so an 'i' array may fill a 'd' array, and 300 from an 'i'
            // array does not fit a 'B' array and raises OverflowError.
            if (src->kind == kind)
                data = snapshot(src);
            else
                iterate = true;
        } else if (is_bytes(iv) || is_bytearray(iv)) {
            PyBuffer view;
            DZ_CHECK(get_buffer(vm, iv, pybuf::SIMPLE, view));
            // The bytes are copied out and the view given back before the length is judged, so the
            // error return leaves no buffer exported.
            append_buffer_bytes(view, data);
            buffer_release_share(view);
            if (data.size() % kSizes[kind] != 0) return new_value_error(vm, "bytes length not a multiple of item size");
        } else {
            iterate = true;
        }
    }
    DZ_TRY(OwnedRef obj, new_array_of_class(vm, cls, kind, std::move(data)));
    // Iterated items go into the finished object, since append_objects_each works on an array. If
    // a value fails, the error is returned and `obj` is released with the items it had gathered.
    if (iterate) DZ_CHECK(append_objects_each(vm, arr_of(obj.get()), iv));
    return obj;
}

// ---- methods --------------------------------------------------------------------------

struct SelfArg {
    OwnedRef self, argref;
    PyArray* a;
};
// Binds self, and one argument if `with_arg` is set, then checks that self really is an array,
// because the methods can be called through the class with any object.
CallResult<SelfArg> bind_self(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool with_arg) {
    SelfArg r;
    if (with_arg) {
        DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
        r.self = std::move(pair.first);
        r.argref = std::move(pair.second);
    } else {
        DZ_TRY(OwnedRef s, bind_one_argument(vm, args, d));
        r.self = std::move(s);
    }
    DZ_TRY(PyArray * a, array_downcast(vm, r.self.get()));
    r.a = a;
    return r;
}
// Declares `sa` and `a` in the calling method and returns from it on a binding error. It relies on
// the parameters being named vm, args and d.
#define SELF_ONLY()                                    \
    DZ_TRY(SelfArg sa, bind_self(vm, args, d, false)); \
    PyArray* a = sa.a
// As SELF_ONLY, and also declares `arg`, a pointer borrowed from `sa`.
#define SELF_AND_ARG()                                \
    DZ_TRY(SelfArg sa, bind_self(vm, args, d, true)); \
    PyArray* a = sa.a;                                \
    ObjectHeader* arg = sa.argref.get()

ObjResult m_append(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_AND_ARG();
    char buf[8];
    // The value is converted before the lock is taken, so a failing conversion leaves the array
    // unchanged and one that runs Python code may use the array.
    DZ_CHECK(convert_item(vm, a->kind, arg, buf));
    DZ_TRY(auto lk, try_resizable(vm, a));
    a->data.append(buf, a->itemsize());
    return none_object(vm);
}

ObjResult m_extend(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_AND_ARG();
    // While buffers are exported the call fails whatever the argument is,
    // before any of it is looked at.
    {
        // The lock is released again at the end of this block; it serves only the early refusal.
        // The export count can change before the append, which is why the later paths call
        // try_resizable again.
        DZ_TRY(auto lk, try_resizable(vm, a));
    }
    if (PyArray* b = arr_of(arg)) {
        if (b->kind != a->kind) return new_type_error(vm, "can only extend with array of same kind");
        // Copied before the exclusive lock is taken, so a.extend(a) doubles the array instead of
        // waiting on its own lock.
        std::string items = snapshot(b);
        DZ_TRY(auto lk, try_resizable(vm, a));
        a->data += items;
        return none_object(vm);
    }
    DZ_CHECK(append_objects_each(vm, a, arg));
    return none_object(vm);
}

ObjResult m_insert(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    OwnedRef self = b.required();
    OwnedRef io = b.required();
    OwnedRef v = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyArray * a, array_downcast(vm, self.get()));
    // The index and the value are both converted before the length is read, as either conversion
    // may run Python code that resizes the array.
    DZ_TRY(int32_t i, to_isize_index(vm, io.get()));
    char buf[8];
    DZ_CHECK(convert_item(vm, a->kind, v.get(), buf));
    DZ_TRY(auto lk, try_resizable(vm, a));
    int64_t n = int64_t(a->count()), p = i;
    if (p < 0) p += n;
    // Positions outside the array are clamped, as list.insert does. With three items, -10 becomes
    // -7 and then 0, and 99 becomes 3, an append.
    p = std::clamp<int64_t>(p, 0, n);
    a->data.insert(size_t(p) * a->itemsize(), buf, a->itemsize());
    return none_object(vm);
}

ObjResult m_pop(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef io = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyArray * a, array_downcast(vm, self.get()));
    int64_t i = -1;
    if (io) {
        DZ_TRY(int32_t v, to_isize_index(vm, io.get()));
        i = v;
    }
    char buf[8];
    {
        DZ_TRY(auto lk, try_resizable(vm, a));
        // The default of -1 and other negative positions are resolved here against the length
        // under the lock. The bytes are copied out before the erase, and the Python object is
        // built after the lock is released.
        int64_t n = int64_t(a->count());
        if (n == 0) return new_index_error(vm, "pop from empty array");
        if (i < 0) i += n;
        if (i < 0 || i >= n) return new_index_error(vm, "pop index out of range");
        size_t s = a->itemsize();
        std::memcpy(buf, a->data.data() + size_t(i) * s, s);
        a->data.erase(size_t(i) * s, s);
    }
    return item_object(vm, a->kind, buf);
}

// Whether two items of `kind` hold the same value: floats by value (NaN
// equals nothing, -0.0 equals 0.0), every other kind by its bytes.
bool items_equal(uint8_t kind, const char* x, const char* y) {
    // Comparing bytes would be wrong for floats: 0.0 and -0.0 have different bytes but are equal,
    // and a NaN has the same bytes as itself but is not.
    if (kind == kf) return load<float>(x) == load<float>(y);
    if (kind == kd) return load<double>(x) == load<double>(y);
    return std::memcmp(x, y, kSizes[kind]) == 0;
}

// index, count and remove share one rule: the value is converted for the
// array's kind first (that may run __index__ or __float__, so no lock is
// held), and a value that does not convert is in no array; the items are
// then compared with it as native values.

// The first position at or after `start` and below `stop` (and the current
// length) whose item equals the converted value `want`, or -1.
int64_t find_native(PyArray* a, const char* want, int64_t start, int64_t stop) {
    ReadGuard g(a->lock);
    const size_t s = a->itemsize();
    // The caller worked out its bounds from an earlier length, and the array may have shrunk
    // since, so the end is cut to the present length before any item is read.
    stop = std::min(stop, int64_t(a->count()));
    for (int64_t i = start; i < stop; ++i)
        if (items_equal(a->kind, a->data.data() + size_t(i) * s, want)) return i;
    return -1;
}

// remove: the search and the erase happen in one hold of the exclusive
// lock, so no other thread's insertion or removal can fall between finding
// the item and taking it out.
ObjResult m_remove(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_AND_ARG();
    // Tested ahead of the conversion so that an exporting array raises BufferError even for a
    // value it could not contain. try_resizable below repeats the test under the lock.
    if (a->exports.load(std::memory_order_seq_cst) != 0)
        return new_buffer_error(vm, "cannot resize an array that is exporting buffers");
    char want[8];
    // A conversion error is dropped and reported as "not in array": removing 1000 from a 'b' array
    // raises ValueError, not OverflowError.
    if (convert_item(vm, a->kind, arg, want).ok()) {
        DZ_TRY(auto lk, try_resizable(vm, a));
        const size_t s = a->itemsize();
        for (size_t off = 0; off + s <= a->data.size(); off += s)
            if (items_equal(a->kind, a->data.data() + off, want)) {
                a->data.erase(off, s);
                return none_object(vm);
            }
    }
    return new_value_error(vm, "array.remove(x): x not in array");
}

ObjResult m_index(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 4);
    OwnedRef self = b.required();
    OwnedRef x = b.required();
    OwnedRef start = b.optional();
    OwnedRef stop = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyArray * a, array_downcast(vm, self.get()));
    int64_t n;
    {
        ReadGuard g(a->lock);
        n = int64_t(a->count());
    }
    // Start and stop are resolved with no lock held, as they may be objects with an __index__.
    // They refer to the length read just above; find_native copes with a later change.
    DZ_TRY(SearchBounds sb, resolve_search_bounds(vm, start.get(), stop.get(), n));
    char want[8];
    int64_t i = -1;
    // A value that does not convert leaves i at -1 and so ends in the same ValueError as one that
    // is not found.
    if (convert_item(vm, a->kind, x.get(), want).ok()) i = find_native(a, want, sb.start, sb.stop);
    if (i < 0) return new_value_error(vm, "array.index(x): x not in array");
    return new_int_i64(i);
}

ObjResult m_count(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_AND_ARG();
    char want[8];
    // A value that cannot be an item of this kind occurs zero times, so counting 'x' in an 'i'
    // array gives 0 and no error.
    if (!convert_item(vm, a->kind, arg, want).ok()) return new_int_i64(0);
    int64_t c = 0;
    ReadGuard g(a->lock);
    const size_t s = a->itemsize();
    for (size_t off = 0; off + s <= a->data.size(); off += s)
        if (items_equal(a->kind, a->data.data() + off, want)) ++c;
    return new_int_i64(c);
}

ObjResult m_clear(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_ONLY();
    DZ_TRY(auto lk, try_resizable(vm, a));
    a->data.clear();
    return none_object(vm);
}

ObjResult m_reverse(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_ONLY();
    // The exclusive lock alone is enough, without the export check, since items change places but
    // their number stays the same.
    WriteLock g(a->lock);
    size_t s = a->itemsize(), n = a->count();
    char tmp[8];
    // An empty array needs its own case because n - 1 would wrap round to a huge size_t. With an
    // odd count the two indexes meet on the middle item, which stays.
    for (size_t i = 0, j = n ? n - 1 : 0; i < j; ++i, --j) {
        std::memcpy(tmp, &a->data[i * s], s);
        std::memcpy(&a->data[i * s], &a->data[j * s], s);
        std::memcpy(&a->data[j * s], tmp, s);
    }
    return none_object(vm);
}

ObjResult m_byteswap(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_ONLY();
    WriteLock g(a->lock);
    size_t s = a->itemsize();
    // Reverses the bytes inside each item, so an 'h' item holding 1 becomes 256 and a second call
    // restores it. One-byte kinds are unaffected. The item count is unchanged, so this is allowed
    // during an export.
    for (size_t p = 0; p + s <= a->data.size(); p += s) std::reverse(a->data.begin() + p, a->data.begin() + p + s);
    return none_object(vm);
}

// Returns the address of the storage and the number of items, not bytes. The address is read under
// the lock but may go stale as soon as the array is next resized.
ObjResult m_buffer_info(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_ONLY();
    uintptr_t addr;
    size_t n;
    {
        ReadGuard g(a->lock);
        addr = reinterpret_cast<uintptr_t>(a->data.data());
        n = a->count();
    }
    return new_tuple_pair(new_int_u64(uint64_t(addr)), new_int_i64(int64_t(n)));
}

ObjResult m_tobytes(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_ONLY();
    return new_bytes(snapshot(a));
}

ObjResult m_frombytes(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_AND_ARG();
    PyBuffer view;
    DZ_CHECK(get_buffer(vm, arg, pybuf::SIMPLE, view));
    // The item size is noted while the view is open and judged after it is released. Copying first
    // and giving the view back before appending also lets a one-byte array take its own bytes, as
    // its own export would otherwise block the resize.
    size_t isz = view.desc.itemsize;
    std::string b;
    append_buffer_bytes(view, b);
    buffer_release_share(view);
    if (isz != 1) return new_type_error(vm, "a bytes-like object is required");
    DZ_CHECK(append_whole_bytes(vm, a, b));
    return none_object(vm);
}

ObjResult m_tolist(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_ONLY();
    // The objects are made from a copy, so the list shows one consistent state even if other
    // threads change the array meanwhile.
    std::string data = snapshot(a);
    std::vector<OwnedRef> items;
    size_t s = a->itemsize();
    items.reserve(data.size() / s);
    for (size_t p = 0; p + s <= data.size(); p += s) {
        DZ_TRY(OwnedRef x, item_object(vm, a->kind, data.data() + p));
        items.push_back(std::move(x));
    }
    return new_list_object(std::move(items));
}

ObjResult m_fromlist(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_AND_ARG();
    if (!is_list(arg))
        return new_type_error(vm, fmt::format("Expected type 'list' but '{}' found.", type_short_name(arg->type_obj())));
    {
        // An early refusal before any item is converted. The lock is dropped at the end of the
        // block, because the conversions below may run Python code.
        DZ_TRY(auto lk, try_resizable(vm, a));
    }
    std::vector<OwnedRef> items = list_snapshot(*payload_unchecked<PyList>(arg));
    std::string out;
    char buf[8];
    // Converts the whole list into a local buffer first. An error returns from here with the array
    // untouched, which makes fromlist all or nothing, unlike extend.
    for (auto& x : items) {
        DZ_CHECK(convert_item(vm, a->kind, x.get(), buf));
        out.append(buf, a->itemsize());
    }
    DZ_TRY(auto lk, try_resizable(vm, a));
    a->data += out;
    return none_object(vm);
}

ObjResult m_tounicode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_ONLY();
    if (!is_unicode_kind(a->kind))
        return new_value_error(vm, "tounicode() may only be called on unicode type arrays ('u' or 'w')");
    DZ_TRY(std::string text, items_text(vm, a->kind, snapshot(a)));
    return str_object_from_wtf8(std::move(text));
}

ObjResult m_fromunicode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_AND_ARG();
    if (!is_str(arg))
        return new_type_error(
            vm, fmt::format("fromunicode() argument must be str, not {}", type_short_name(arg->type_obj())));
    if (!is_unicode_kind(a->kind))
        return new_value_error(vm, "fromunicode() may only be called on unicode type arrays ('u' or 'w')");
    // The units are built before the lock is taken, and the checks above have already ruled out
    // numeric arrays, where 4-byte units would not be items.
    std::string units = text_units(as_wtf8(arg));
    DZ_TRY(auto lk, try_resizable(vm, a));
    a->data += units;
    return none_object(vm);
}

ObjResult m_tofile(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_AND_ARG();
    // Writing from a snapshot means the file's write method may run any Python code, even code
    // that changes this array, without affecting what is written.
    std::string data = snapshot(a);
    constexpr size_t kBlock = 65536;
    // Data goes out in blocks so no single bytes object has to hold a second full copy. 150000
    // bytes are written as 65536, 65536 and 18928. An empty array makes no write call.
    for (size_t p = 0; p < data.size(); p += kBlock) {
        OwnedRef block = new_bytes(data.substr(p, kBlock));
        ObjectHeader* argv[1] = {block.get()};
        DZ_TRY(OwnedRef r, call_method_by_name(vm, arg, "write", argv, 1));
    }
    return none_object(vm);
}

ObjResult m_fromfile(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    OwnedRef self = b.required();
    OwnedRef f = b.required();
    OwnedRef no = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyArray * a, array_downcast(vm, self.get()));
    DZ_TRY(int32_t n, to_isize_index(vm, no.get()));
    if (n < 0) return new_value_error(vm, "negative count");
    size_t s = a->itemsize();
    // Checks the product by division, and the n > 0 test keeps a count of zero from dividing by
    // zero. For 'd' and a count of 300000000 the quotient is 7, and 8 > 7 raises OverflowError.
    if (n > 0 && s > kMaxSize / uint32_t(n)) return new_overflow_error(vm, "repeated value are too long");
    size_t nbytes = s * size_t(n);
    OwnedRef count = new_int_i64(int64_t(nbytes));
    ObjectHeader* argv[1] = {count.get()};
    DZ_TRY(OwnedRef r, call_method_by_name(vm, f.get(), "read", argv, 1));
    if (!is_bytes(r.get())) return new_type_error(vm, "read() didn't return bytes");
    std::string_view got = bytes_view(r.get());
    // What was read is appended before the length is compared, so on a short read the whole items
    // that did arrive stay in the array and EOFError follows. A read that ends inside an item
    // fails here instead, with ValueError and nothing appended.
    DZ_CHECK(append_whole_bytes(vm, a, got));
    if (got.size() != nbytes) return new_exception_msg(vm, vm.ctx->exc_EOFError, "read() didn't return enough bytes");
    return none_object(vm);
}

ObjResult m_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_ONLY();
    // The copy is a plain array.array, also when self belongs to a subclass.
    return new_array_object(a->kind, snapshot(a));
}

ObjResult m_deepcopy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_AND_ARG();
    (void)arg;
    // Items are raw values with no references, so a copy of the bytes is already a deep copy and
    // the memo argument has no use.
    return new_array_object(a->kind, snapshot(a));
}

// The state part of a pickle. An exact array has no instance dict and gives None; an instance of a
// subclass with a dict gives that dict.
ObjResult instance_dict_or_none(VirtualMachine& vm, ObjectHeader* self) {
    if (!type_of(self)->has_flag(tpflags::HAS_DICT)) return none_object(vm);
    return get_attr_str(vm, self, "__dict__");
}

ObjectHeader* reconstructor_function(VirtualMachine& vm);

// (class, (typecode, items as a list), instance dict or None): what
// __reduce__ gives and __reduce_ex__ below protocol 3.
ObjResult reduce_list_form(VirtualMachine& vm, ObjectHeader* self, PyArray* a) {
    OwnedRef cls = OwnedRef::borrow(self->type_obj());
    OwnedRef code = new_str(std::string(1, kCodes[a->kind]));
    std::vector<OwnedRef> items;
    // Items are turned into objects from a copy, without the lock, and a character unit above
    // U+10FFFF makes the pickling fail with ValueError.
    std::string data = snapshot(a);
    for (size_t p = 0; p + a->itemsize() <= data.size(); p += a->itemsize()) {
        DZ_TRY(OwnedRef x, item_object(vm, a->kind, data.data() + p));
        items.push_back(std::move(x));
    }
    DZ_TRY(OwnedRef dict, instance_dict_or_none(vm, self));
    OwnedRef ctor_args = new_tuple_pair(std::move(code), new_list_object(std::move(items)));
    std::vector<OwnedRef> r;
    r.push_back(std::move(cls));
    r.push_back(std::move(ctor_args));
    r.push_back(std::move(dict));
    return new_tuple_from_vec(std::move(r));
}

ObjResult m_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_ONLY();
    return reduce_list_form(vm, sa.self.get(), a);
}

ObjResult m_reduce_ex(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SELF_AND_ARG();
    // The protocol: an int (no __index__), as an unsigned 32-bit value.
    if (!is_int(arg)) return new_downcast_type_error(vm, vm.ctx->int_type, arg);
    DZ_TRY(uint32_t protocol, int_to_unsigned_narrow(vm, int_value(arg)));
    if (protocol < 3) return reduce_list_form(vm, sa.self.get(), a);
    // From protocol 3 on the items travel as raw bytes with a code for their layout, so that a
    // reader can convert them if its own layout differs. An 'h' array of 1 and 2 gives format 4
    // and the bytes 01 00 02 00, which m_reconstructor takes back.
    DZ_TRY(OwnedRef dict, instance_dict_or_none(vm, sa.self.get()));
    OwnedRef cls = OwnedRef::borrow(sa.self->type_obj());
    OwnedRef code = new_str(std::string(1, kCodes[a->kind]));
    std::vector<OwnedRef> rargs;
    rargs.push_back(std::move(cls));
    rargs.push_back(std::move(code));
    rargs.push_back(new_int_i64(kNativeFormat[a->kind]));
    rargs.push_back(new_bytes(snapshot(a)));
    std::vector<OwnedRef> r;
    r.push_back(OwnedRef::borrow(reconstructor_function(vm)));
    r.push_back(new_tuple_from_vec(std::move(rargs)));
    r.push_back(std::move(dict));
    return new_tuple_from_vec(std::move(r));
}

ObjResult array_iter(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyArray * a, array_downcast(vm, o));
    (void)a;
    PyArrayIter it;
    // Borrow followed by release leaves the iterator with an owned reference to the array. The
    // move into alloc_instance empties the local `it`, so its destructor does not drop that
    // reference.
    it.arr = OwnedRef::borrow(o).release();
    OwnedRef r = alloc_instance(std::move(it), OwnedRef::borrow(array_iter_class()));
    // The iterator refers to an array, which as a subclass instance may refer back to it, so the
    // collector has to know about it.
    gc_track(r.get());
    return r;
}

ObjResult array_iter_next(VirtualMachine& vm, ObjectHeader* o) {
    auto* it = payload_unchecked<PyArrayIter>(o);
    OwnedRef arr;
    uint32_t pos;
    {
        // The position is claimed and advanced in one hold, so two threads sharing an iterator get
        // different positions. The local reference keeps the array alive while the item is read
        // after the mutex is released.
        std::lock_guard<RawMutex> g(it->mu);
        if (!it->arr) return OwnedRef();
        arr = OwnedRef::borrow(it->arr);
        pos = it->pos++;
    }
    DZ_TRY(OwnedRef x, item_at(vm, arr_of(arr.get()), pos));
    if (!x) {
        std::lock_guard<RawMutex> g(it->mu);
        // The end was reached: drop the array so later calls stop at once. Another thread may have
        // done so already, hence the test. This decref cannot destroy the array under the mutex,
        // because `arr` still holds a reference.
        if (it->arr) {
            decref(it->arr);
            it->arr = nullptr;
        }
    }
    return x;
}

ObjResult iter_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    auto* it = payload_of<PyArrayIter>(self.get());
    if (!it) return new_type_error(vm, "descriptor requires an array iterator");
    // The builtin is looked up before the iterator's state is read, so the mutex is not held
    // during the lookup and the state is taken after it.
    DZ_TRY(OwnedRef iter_fn, get_builtin_by_name(vm, "iter"));
    OwnedRef walked;
    uint32_t pos = 0;
    {
        std::lock_guard<RawMutex> g(it->mu);
        if (it->arr) walked = OwnedRef::borrow(it->arr);
        pos = it->pos;
    }
    if (!walked) {
        // An exhausted iterator no longer knows its array, so it is rebuilt as iter(()) with no
        // position, which is exhausted as well.
        std::vector<OwnedRef> one;
        one.push_back(new_tuple_from_vec({}));
        return new_tuple_pair(std::move(iter_fn), new_tuple_from_vec(std::move(one)));
    }
    std::vector<OwnedRef> one;
    // An active iterator is rebuilt as iter(array), and the position in the third place is passed
    // to __setstate__.
    one.push_back(std::move(walked));
    std::vector<OwnedRef> r;
    r.push_back(std::move(iter_fn));
    r.push_back(new_tuple_from_vec(std::move(one)));
    r.push_back(new_int_i64(pos));
    return new_tuple_from_vec(std::move(r));
}

ObjResult iter_setstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    auto* it = payload_of<PyArrayIter>(pair.first.get());
    if (!it) return new_type_error(vm, "descriptor requires an array iterator");
    ObjectHeader* state = pair.second.get();
    std::lock_guard<RawMutex> g(it->mu);
    // An exhausted iterator ignores the new state, whatever its type, and cannot be revived this
    // way.
    if (!it->arr) return none_object(vm);
    if (!is_int(state)) return new_type_error(vm, "an integer is required.");
    uint32_t pos = 0;
    if (!int_value(state).get_u32(pos)) pos = 0;  // negative or past 32 bits
    PyArray* a = payload_unchecked<PyArray>(it->arr);
    ReadGuard rl(a->lock);
    // Cut to the current length, so on three items a state of 10 gives position 3 and a state of
    // -1 has become 0 above. The array's lock is taken inside the iterator's mutex only to read
    // the count.
    it->pos = std::min<uint32_t>(pos, uint32_t(a->count()));
    return none_object(vm);
}

ObjResult get_typecode(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyArray * a, array_downcast(vm, o));
    return new_str(std::string(1, kCodes[a->kind]));
}
ObjResult get_itemsize(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyArray * a, array_downcast(vm, o));
    return new_int_i64(int64_t(a->itemsize()));
}

constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kOne = methflags::METHOD | methflags::O;
constexpr uint32_t kFast = methflags::METHOD | methflags::FASTCALL;

const PyMethodDef kArrayMethods[] = {
    {"append", &m_append, kOne, "append($self, v, /)\n--\n\n"},
    {"clear", &m_clear, kNoArgs, "clear($self, /)\n--\n\n"},
    {"buffer_info", &m_buffer_info, kNoArgs, "buffer_info($self, /)\n--\n\n"},
    {"count", &m_count, kOne, "count($self, v, /)\n--\n\n"},
    {"remove", &m_remove, kOne, "remove($self, v, /)\n--\n\n"},
    {"extend", &m_extend, kOne, "extend($self, bb, /)\n--\n\n"},
    {"fromunicode", &m_fromunicode, kOne, "fromunicode($self, ustr, /)\n--\n\n"},
    {"tounicode", &m_tounicode, kNoArgs, "tounicode($self, /)\n--\n\n"},
    {"frombytes", &m_frombytes, kOne, "frombytes($self, buffer, /)\n--\n\n"},
    {"fromfile", &m_fromfile, kFast, "fromfile($self, f, n, /)\n--\n\n"},
    {"byteswap", &m_byteswap, kNoArgs, "byteswap($self, /)\n--\n\n"},
    // index and pop keep signatures that name their real optional arguments.
    {"index", &m_index, kFast, "index($self, x, start=0, stop=sys.maxsize, /)\n--\n\n"},
    {"insert", &m_insert, kFast, "insert($self, i, v, /)\n--\n\n"},
    {"pop", &m_pop, kFast, "pop($self, i=-1, /)\n--\n\n"},
    {"tobytes", &m_tobytes, kNoArgs, "tobytes($self, /)\n--\n\n"},
    {"tofile", &m_tofile, kOne, "tofile($self, f, /)\n--\n\n"},
    {"tolist", &m_tolist, kNoArgs, "tolist($self, /)\n--\n\n"},
    {"fromlist", &m_fromlist, kOne, "fromlist($self, list, /)\n--\n\n"},
    {"reverse", &m_reverse, kNoArgs, "reverse($self, /)\n--\n\n"},
    {"__copy__", &m_copy, kNoArgs, "__copy__($self, /)\n--\n\n"},
    {"__deepcopy__", &m_deepcopy, kOne, "__deepcopy__($self, unused, /)\n--\n\n"},
    {"__reduce_ex__", &m_reduce_ex, kOne, "__reduce_ex__($self, value, /)\n--\n\n"},
    {"__reduce__", &m_reduce, kNoArgs, "__reduce__($self, /)\n--\n\n"},
    DZ_CLASS_GETITEM_METHOD,
};

const PyMethodDef kIterMethods[] = {
    {"__setstate__", &iter_setstate, kOne, "__setstate__($self, state, /)\n--\n\n"},
    {"__reduce__", &iter_reduce, kNoArgs, "__reduce__($self, /)\n--\n\n"},
};

ObjectHeader* make_array_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "array.array";
    rec.doc =
        "array(typecode [, initializer]) -> array\n"
        "\n"
        "Return a new array whose items are restricted by typecode, and\n"
        "filled from the optional initializer: a list, a string (for the\n"
        "unicode type codes only), a bytes-like object or another iterable.\n"
        "\n"
        "An array keeps its items unboxed, all of the machine type that the\n"
        "type code names.  It supports indexing, slicing, concatenation,\n"
        "repetition and comparison like a list, and it exports its memory\n"
        "through the buffer protocol.  The type codes are:\n"
        "\n"
        "    Code  Kind of value      Minimum size in bytes\n"
        "    'b'   signed integer     1\n"
        "    'B'   unsigned integer   1\n"
        "    'u'   Unicode character  2 (see note)\n"
        "    'h'   signed integer     2\n"
        "    'H'   unsigned integer   2\n"
        "    'i'   signed integer     2\n"
        "    'I'   unsigned integer   2\n"
        "    'l'   signed integer     4\n"
        "    'L'   unsigned integer   4\n"
        "    'q'   signed integer     8 (see note)\n"
        "    'Q'   unsigned integer   8 (see note)\n"
        "    'f'   floating point     4\n"
        "    'd'   floating point     8\n"
        "\n"
        "NOTE: a 'u' item is one character, 4 bytes here.  The 'u' code is\n"
        "deprecated and will be removed in Python 3.16; use 'w' instead.\n"
        "\n"
        "NOTE: 'q' and 'Q' hold 64-bit integers on every platform.\n"
        "\n"
        "Methods:\n"
        "\n"
        "append() -- append a new item to the end of the array\n"
        "buffer_info() -- return the address of the items and their count\n"
        "byteswap() -- reverse the byte order of every item in place\n"
        "count() -- return how many items equal the value\n"
        "extend() -- append the items of an iterable or of an array\n"
        "frombytes() -- append items from the machine bytes of a buffer\n"
        "fromfile() -- read items from a file object and append them\n"
        "fromlist() -- append the items of a list (all of them or none)\n"
        "fromunicode() -- append the characters of a string to a unicode array\n"
        "index() -- return the position of the first item equal to a value\n"
        "insert() -- insert a new item before a position\n"
        "pop() -- remove and return an item (the last by default)\n"
        "remove() -- remove the first item equal to a value\n"
        "reverse() -- reverse the order of the items in place\n"
        "tofile() -- write the items to a file object as machine bytes\n"
        "tolist() -- return the items as an ordinary list\n"
        "tounicode() -- return the characters of a unicode array as a string\n"
        "tobytes() -- return the items as machine bytes\n"
        "\n"
        "Attributes:\n"
        "\n"
        "typecode -- the typecode character used to create the array\n"
        "itemsize -- the length in bytes of one array item";
    // HAS_DICT is absent, which is why exact arrays have no instance dict and new_array_of_class
    // makes one only for classes with that flag. BASETYPE permits subclasses, and SEQUENCE lets
    // arrays match sequence patterns.
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_WEAKREF | tpflags::SEQUENCE;
    rec.basic_size = sizeof(PyArray);
    rec.tp_new = &array_new;
    rec.tp_repr = &array_repr;
    rec.tp_richcompare = &array_richcompare;
    // Arrays are mutable and compare by value, so they are unhashable.
    rec.tp_hash = &hash_not_implemented;
    rec.tp_iter = &array_iter;
    rec.bf_getbuffer = &array_getbuffer;
    // Length, reading and storing are given in both slot groups: the mapping slots take any key,
    // including slices, and the sequence slots take a plain integer position. Both end in the same
    // locking and range rules.
    rec.as_mapping.mp_length = &array_len;
    rec.as_mapping.mp_subscript = &array_subscript;
    rec.as_mapping.mp_ass_subscript = &array_ass_subscript;
    rec.as_sequence.sq_length = &array_len;
    rec.as_sequence.sq_concat = &array_concat;
    rec.as_sequence.sq_repeat = &array_repeat;
    rec.as_sequence.sq_item = &array_item;
    rec.as_sequence.sq_ass_item = &array_ass_item;
    rec.as_sequence.sq_contains = &array_contains;
    rec.as_sequence.sq_inplace_concat = &array_inplace_concat;
    rec.as_sequence.sq_inplace_repeat = &array_inplace_repeat;
    rec.methods = kArrayMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kArrayMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "typecode", &get_typecode, nullptr, "the typecode character used to create the array");
    add_property(cls, "itemsize", &get_itemsize, nullptr, "the size, in bytes, of one array item");
    finish_type_init(cls, "array");
    return cls;
}

ObjectHeader* make_array_iter_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "array.arrayiterator";
    // Instantiation from Python is disallowed; array_iter makes the instances, so an iterator
    // starts with an array set.
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION | tpflags::HAS_DICT;
    rec.basic_size = sizeof(PyArrayIter);
    rec.tp_iter = &iter_return_self;
    rec.tp_iternext = &array_iter_next;
    rec.methods = kIterMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kIterMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "__dict__", &builtin_instance_dict_get, &builtin_instance_dict_set);
    finish_type_init(cls, "array");
    return cls;
}

// ---- _array_reconstructor --------------------------------------------------------------

// Classes of machine formats: 8/16/32/64-bit integers, single, double,
// UTF-16, UTF-32.
constexpr uint8_t kClassSize[] = {1, 2, 4, 8, 4, 8, 2, 4};

// A decoded machine format: `cls` indexes kClassSize, and `big` says that the bytes are in
// big-endian order. `is_signed` matters only for the integer classes 0 to 3.
struct MachineFormat {
    uint8_t cls;
    bool is_signed;
    bool big;
};

// Splits a format code into its parts; the caller has limited it to 0 to 21. Codes 0 and 1 are
// unsigned and signed bytes. Codes 2 to 13 come in fours per width: unsigned little, unsigned big,
// signed little, signed big. Code 8 gives g = 1 and r = 2, a signed little-endian 32-bit integer.
// From 14 on they come in pairs, little then big: 17 gives g = 1, a big-endian double.
MachineFormat decode_format(uint32_t code) {
    if (code <= 1) return {0, code == 1, false};
    if (code <= 13) {
        uint32_t g = (code - 2) / 4, r = (code - 2) % 4;
        return {uint8_t(1 + g), r >= 2, (r & 1) != 0};
    }
    uint32_t g = (code - 14) / 2;
    return {uint8_t(4 + g), false, ((code - 14) & 1) != 0};
}

// Builds a UnicodeDecodeError for the 2-byte unit at index `unit`: unit 3 covers bytes 6 to 8. If
// constructing the exception itself fails, that error is returned instead.
PyErr utf16_error(VirtualMachine& vm, std::string_view bytes, bool big, size_t unit, const char* reason) {
    OwnedRef enc = new_str(big ? "utf-16-be" : "utf-16-le");
    OwnedRef obj = new_bytes(std::string(bytes));
    OwnedRef start = new_int_i64(int64_t(unit * 2));
    OwnedRef end = new_int_i64(int64_t(unit * 2 + 2));
    OwnedRef why = new_str(reason);
    ObjectHeader* argv[5] = {enc.get(), obj.get(), start.get(), end.get(), why.get()};
    ObjResult e = call_object(vm, vm.ctx->exc_UnicodeDecodeError, argv, 5);
    if (e.is_err()) return e.take_err();
    return PyErr(e.take());
}

// Rebuilds an array from the class, type code, format code and bytes that m_reduce_ex wrote. Bytes
// already in this kind's native layout are copied; numeric formats are converted value by value;
// UTF-16 and UTF-32 are decoded to code points first. The object is created last, so no failure
// leaves a half-filled array behind.
ObjResult m_reconstructor(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Arguments already bound to the call come first; they are counted in the arity and skipped.
    ArgBinder b(vm, args, d, 4 + d.bound, 4 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef cls = b.required();
    OwnedRef code = b.required();
    OwnedRef fmt_o = b.required();
    OwnedRef data_o = b.required();
    DZ_CHECK(b.finish());
    if (!is_type(cls.get()))
        return new_type_error(vm, fmt::format("Expected type 'type' but '{}' found.", type_short_name(cls->type_obj())));
    if (!is_str(code.get()))
        return new_type_error(vm, fmt::format("Expected type 'str' but '{}' found.", type_short_name(code->type_obj())));
    if (!has_payload<PyInt>(fmt_o.get()))
        return new_type_error(vm,
                              fmt::format("an integer is required (got type {})", type_short_name(fmt_o->type_obj())));
    DZ_TRY(int32_t mcode, int_to_native32(vm, int_value(fmt_o.get())));
    // Negative and too large codes are folded into 255 so that one range test rejects them all
    // with the same ValueError. After it the code is below 22, as decode_format and kClassSize
    // need.
    if (mcode < 0 || mcode > 255) mcode = 255;
    if (mcode >= 22) return new_value_error(vm, "third argument must be a valid machine format code.");
    if (!is_bytes(data_o.get()))
        return new_type_error(vm, fmt::format("Expected type 'bytes' but '{}' found.", type_short_name(data_o->type_obj())));
    if (!type_is_subtype(cls.get(), array_class()))
        return new_type_error(vm, fmt::format("{} is not a subtype of array.array", type_short_name(cls.get())));
    std::string_view t = as_wtf8(code.get());
    if (t.empty() || size_t(utf8_char_len(uint8_t(t[0]))) != t.size())
        return new_type_error(vm, "_array_reconstructor() argument 2 must be a unicode character, not str");
    int k = kind_of_letter(decode_wtf8_char(t.data()));
    if (k < 0) return new_value_error(vm, "second argument must be a valid type code");
    uint8_t kind = uint8_t(k);
    // A view into the bytes object, valid because `data_o` holds it to the end of the function.
    std::string_view bytes = bytes_view(data_o.get());
    MachineFormat mf = decode_format(uint32_t(mcode));
    size_t fs = kClassSize[mf.cls];
    // `fs` is the unit size of the stored format, which may differ from the item size of `kind`.
    // This check lets the loops below read whole units without further bounds tests.
    if (bytes.size() % fs != 0) return new_value_error(vm, "bytes length not a multiple of item size");
    std::string out;
    if (uint32_t(mcode) == kNativeFormat[kind]) {
        out.assign(bytes);
        return new_array_of_class(vm, cls.get(), kind, std::move(out));
    }
    // Reads the unit at byte offset p as an unsigned number whatever the byte order of the host:
    // big-endian bytes are reversed, then the bytes are joined with the lowest first. Big-endian
    // 01 02 becomes 02 01 and gives 0x0102, which is 258.
    auto unit = [&](size_t p) {
        unsigned char u[8];
        std::memcpy(u, bytes.data() + p, fs);
        if (mf.big) std::reverse(u, u + fs);
        uint64_t v = 0;
        for (size_t i = 0; i < fs; ++i) v |= uint64_t(u[i]) << (8 * i);
        return v;
    };
    // Classes 0 to 5 are numbers and 6 and 7 are text. Numbers pass through a Python value, so the
    // stored width may differ from that of `kind`.
    if (mf.cls <= 5) {
        char buf[8];
        out.reserve(bytes.size() / fs * kSizes[kind]);
        for (size_t p = 0; p < bytes.size(); p += fs) {
            uint64_t v = unit(p);
            OwnedRef x;
            if (mf.cls == 4) {
                uint32_t w = uint32_t(v);
                float f;
                std::memcpy(&f, &w, 4);
                x = new_float(double(f));
            } else if (mf.cls == 5) {
                double dv;
                std::memcpy(&dv, &v, 8);
                x = new_float(dv);
            } else if (mf.is_signed) {
                unsigned bits = unsigned(fs * 8);
                // Sign extension: the unit is shifted up until its sign bit is the top bit and
                // shifted back arithmetically. The 16-bit value 0xFFFE becomes -2.
                int64_t sv = bits == 64 ? int64_t(v) : int64_t(v << (64 - bits)) >> (64 - bits);
                x = new_int_i64(sv);
            } else {
                x = new_int_u64(v);
            }
            // Applies the same range checks as storing from Python, so a stored 300 does not fit
            // kind 'B' and raises OverflowError.
            DZ_CHECK(convert_item(vm, kind, x.get(), buf));
            out.append(buf, kSizes[kind]);
        }
        return new_array_of_class(vm, cls.get(), kind, std::move(out));
    }
    std::string units;  // 32-bit code points
    size_t n = bytes.size() / fs;
    if (mf.cls == 6) {
        for (size_t i = 0; i < n; ++i) {
            uint32_t u = uint32_t(unit(i * 2));
            // A high surrogate must be followed by a low one, and the pair makes one code point:
            // 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i skips
            // the second unit.
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (i + 1 >= n) return utf16_error(vm, bytes, mf.big, i, "unexpected end of data");
                uint32_t lo = uint32_t(unit((i + 1) * 2));
                if (lo < 0xDC00 || lo > 0xDFFF) return utf16_error(vm, bytes, mf.big, i, "illegal UTF-16 surrogate");
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                return utf16_error(vm, bytes, mf.big, i, "illegal encoding");
            }
            units.append(reinterpret_cast<const char*>(&u), 4);
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            uint32_t u = uint32_t(unit(i * 4));
            // UTF-32 units are checked here so that `units` holds nothing above U+10FFFF.
            if (u >= 0x110000) return range_char_error(vm, u);
            units.append(reinterpret_cast<const char*>(&u), 4);
        }
    }
    // Kinds with 2-byte items take the text as UTF-16 units, so a code point from 0x10000 up
    // becomes two items: 0x1F600 is stored as 0xD83D and 0xDE00.
    if (kSizes[kind] == 2) {
        for (size_t p = 0; p < units.size(); p += 4) {
            uint32_t cp = load<uint32_t>(units.data() + p);
            auto put = [&](uint32_t c) {
                uint16_t h = uint16_t(c);
                out.append(reinterpret_cast<const char*>(&h), 2);
            };
            if (cp >= 0x10000) {
                put(0xD800 + ((cp - 0x10000) >> 10));
                put(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                put(cp);
            }
        }
    } else {
        out = std::move(units);
    }
    // Cuts off bytes that do not fill a whole item, which keeps the length a multiple of the item
    // size. Three code points are 12 bytes; for the 8-byte kind 'd' only 8 remain.
    out.resize(out.size() - out.size() % kSizes[kind]);
    return new_array_of_class(vm, cls.get(), kind, std::move(out));
}

const PyMethodDef kModuleMethods[] = {
    {"_array_reconstructor", &m_reconstructor, methflags::FASTCALL,
     "_array_reconstructor(args, /)\n--\n\nInternal. Used for pickling support."},
};

// Runs when the module is set up. `array` and `ArrayType` are the same class. Failing to set the
// module's own attributes is fatal, while an error from importing collections.abc or registering
// is returned to the importer.
VoidResult array_exec(VirtualMachine& vm, ObjectHeader* module) {
    ObjectHeader* cls = array_class();
    if (set_attr(vm, module, intern_str("ArrayType"), cls).is_err() ||
        set_attr(vm, module, intern_str("array"), cls).is_err() ||
        set_attr(vm, module, intern_str("arrayiterator"), array_iter_class()).is_err() ||
        set_attr(vm, module, intern_str("typecodes"), new_str(kCodes).get()).is_err())
        fatal_fault("array: the module could not be set up");
    DZ_TRY(OwnedRef abc, import_module_str(vm, "collections.abc"));
    DZ_TRY(OwnedRef abc2, get_attr_str(vm, abc.get(), "abc"));
    DZ_TRY(OwnedRef ms, get_attr_str(vm, abc2.get(), "MutableSequence"));
    // Registration makes isinstance(a, MutableSequence) true without array inheriting from that
    // class.
    DZ_TRY(OwnedRef r, call_method_by_name(vm, ms.get(), "register", &cls, 1));
    return {};
}

}  // namespace

// The class is created on first use. Initialisation of a function-local static is thread-safe in
// C++, so all callers get the same pointer, which can be compared directly, as new_array_of_class
// does.
ObjectHeader* array_class() {
    static ObjectHeader* const cls = make_array_class();
    return cls;
}

ObjectHeader* array_iter_class() {
    static ObjectHeader* const cls = make_array_iter_class();
    return cls;
}

namespace {
// Finds the pickling helper through the imported module, so that the pickle refers to the function
// under its public module name. The first function found is kept with an owned reference for the
// life of the process, and callers get a pointer they do not own. A missing module or attribute is
// fatal.
ObjectHeader* reconstructor_function(VirtualMachine& vm) {
    ObjResult mod = import_module_str(vm, "array");
    if (mod.is_err()) fatal_fault("array: module missing");
    ObjResult f = get_attr_str(vm, mod.take().get(), "_array_reconstructor");
    if (f.is_err()) fatal_fault("array: reconstructor missing");
    static ObjectHeader* keep = f.take().release();
    return keep;
}
}  // namespace

const PyModuleDef kArrayModuleDef = {
    "array", kModuleMethods, static_cast<uint32_t>(std::size(kModuleMethods)),
    "This module defines an object type which can efficiently represent\n"
    "an array of basic values: characters, integers, floating-point\n"
    "numbers.  Arrays are sequence types and behave very much like lists,\n"
    "except that the type of objects stored in them is constrained.",
    nullptr, &array_exec};

}  // namespace dz
