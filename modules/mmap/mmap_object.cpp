// mmap.mmap: construction, the sequence and mapping slots, the buffer
// export, close, repr, the context manager, and the module object.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "modules/mmap/mmap_internal.h"
#include "modules/mmap/mmap_module.h"
#include "modules/posix/os_call.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/arg_convert.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytearray.h"
#include "types/bytes/bytes.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"

namespace dz {

// The destructor takes no lock, because nobody else can hold the object by then. Swapping the
// descriptor for -1 and letting mmap_unmap skip a null base makes this harmless after
// mmap_close_map has already released both. The order of the two releases is free, since a mapping
// stays valid after its descriptor is closed.
PyMmap::~PyMmap() {
    int32_t f = fd.exchange(-1, std::memory_order_acq_rel);
    if (f >= 0) ::close(f);
    mmap_unmap(map);
}

DZ_DEFINE_PAYLOAD(PyMmap, nullptr, nullptr);

// The function-local static runs sysconf once, on the first call, and keeps the answer for the
// life of the process. A result of zero or below falls back to 4096, so callers can divide by the
// page size without testing it.
size_t mmap_page_size() {
    static const size_t page = [] {
        long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? size_t(p) : size_t(4096);
    }();
    return page;
}

// munmap gets base and os_len, the page-aligned range the system handed out, and not start and
// len, which describe the bytes the caller asked for. Resetting the state afterwards clears base,
// so a second call does nothing.
void mmap_unmap(MapState& s) {
    if (s.base) ::munmap(s.base, s.os_len);
    s = MapState();
}

// The short-circuit matters: v is compared with the 32-bit limits only when int_to_i64 succeeded.
// 2147483647 passes, while 2147483648 and integers too big for 64 bits give the same
// OverflowError.
CallResult<int32_t> mmap_i32_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!object_is_instance_of_type(o, vm.ctx->int_type)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    int64_t v = 0;
    if (!int_to_i64(o, v) || v < INT32_MIN || v > INT32_MAX)
        return new_overflow_error(vm, "Python int too large to convert to type 'i32'");
    return int32_t(v);
}

PyErr mmap_closed_error(VirtualMachine& vm) { return new_value_error(vm, "mmap closed or invalid"); }

PyErr mmap_readonly_error(VirtualMachine& vm) {
    return new_type_error(vm, "mmap can't modify a readonly memory map.");
}

// Both tests must pass, the class check and the payload lookup. If either fails the caller gets
// the same type error, so a returned pointer is never null.
CallResult<PyMmap*> mmap_self(VirtualMachine& vm, ObjectHeader* o) {
    if (object_is_instance_of_type(o, mmap_class()))
        if (PyMmap* m = payload_of<PyMmap>(o)) return m;
    return new_downcast_type_error(vm, mmap_class(), o);
}

// Closing twice is allowed: the second call returns None. The first test of closed is a shortcut
// without the lock, and the one made under MapHold decides, because another thread may have closed
// the map in between. An outstanding export leaves the object fully open and raises BufferError,
// so the caller can release the view and close again.
ObjResult mmap_close_map(VirtualMachine& vm, PyMmap* m) {
    if (m->closed.load(std::memory_order_acquire)) return none_object(vm);
    {
        // Exports are counted under the mutex, so the test below cannot
        // miss a view made by another thread at the same moment.
        MapHold h(m);
        if (m->closed.load(std::memory_order_acquire)) return none_object(vm);
        if (m->exports.load(std::memory_order_acquire) != 0)
            return new_buffer_error(vm, "cannot close exported pointers exist.");
        // The flag is set before the memory goes away, so code that reads closed without the lock
        // does not see an open object whose mapping is already gone.
        m->closed.store(true, std::memory_order_release);
        mmap_unmap(h.map());
        int32_t f = m->fd.exchange(-1, std::memory_order_acq_rel);
        if (f >= 0) ::close(f);
    }
    return none_object(vm);
}

namespace {

constexpr std::string_view kIndexRange = "mmap index out of range";
constexpr std::string_view kByteRange = "byte must be in range(0, 256)";

PyErr os_error(VirtualMachine& vm, int err) { return os_error_from_errno(vm, err); }

// ---- construction ------------------------------------------------------------------------

CallResult<AccessMode> access_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!object_is_instance_of_type(o, vm.ctx->int_type)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    int64_t x = 0;
    bool fits = int_to_i64(o, x);
    // A value that fits is judged by x, and one too big for 64 bits by the sign of the stored
    // integer. So -1 and -2**70 both give the ValueError about negative numbers, 2**32 and 2**70
    // give OverflowError, and 4 reaches the last test and is refused as no valid mode.
    if ((fits && x < 0) || (!fits && has_payload<PyInt>(o) && int_value(o).is_negative()))
        return new_value_error(vm, "can't convert negative number to unsigned");
    if (!fits || x > int64_t(UINT32_MAX)) return new_overflow_error(vm, "Python int too large to convert to type 'u32'");
    if (x > 3) return new_value_error(vm, "Not a valid AccessMode value");
    return AccessMode(x);
}

// The type bits of mmap flags: private when asked for, else shared when
// asked for, else none (the system refuses). MAP_FIXED forms never reach
// the system: the object always lets the system choose the address.
int mapping_flags(int32_t flags, bool force_private) {
    // Bits outside this mask, such as MAP_STACK, pass through unchanged. MAP_ANONYMOUS is dropped
    // too, since fileno alone decides whether the memory is anonymous, and mmap_new adds the bit
    // back for -1. When both type bits are given, private wins.
    int rest = flags & ~(MAP_SHARED | MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_FIXED_NOREPLACE);
    if (force_private || (flags & MAP_PRIVATE)) return rest | MAP_PRIVATE;
    if (flags & MAP_SHARED) return rest | MAP_SHARED;
    return rest;
}

// The outcome of map_region. A null state.base means failure, and only then does err hold a
// meaningful errno.
struct Mapped {
    MapState state;
    int err = 0;
};

// The system accepts only page-aligned offsets, so the mapping begins at the page boundary below
// offset and start points past the extra bytes. With 4096-byte pages, offset 5000 and length 100,
// align is 904, the system maps 1004 bytes from 4096, and start is base + 904. Callers see just
// the 100 bytes through len.
Mapped map_region(int fd, int64_t offset, size_t length, int prot, int flags, bool writable) {
    Mapped r;
    size_t page = mmap_page_size();
    size_t align = size_t(uint64_t(offset) % page);
    size_t os_len = length + align;
    // mmap refuses a length of zero. An empty anonymous map therefore takes one byte from the
    // system while state.len stays 0, and base is non-null as for other successful maps.
    if (os_len == 0) os_len = 1;
    void* p = ::mmap64(nullptr, os_len, prot, flags, fd, off64_t(offset - int64_t(align)));
    if (p == MAP_FAILED) {
        // errno is saved at once, before a later call can overwrite it. The caller may close a
        // descriptor before it builds the exception.
        r.err = errno;
        return r;
    }
    r.state.base = static_cast<char*>(p);
    r.state.os_len = os_len;
    r.state.start = r.state.base + align;
    r.state.len = length;
    r.state.writable = writable;
    return r;
}

// Arguments are converted and checked first, then the memory is mapped, and only then is the
// object allocated. Until the object takes over the mapping and the descriptor, each error path
// after they are acquired has to release them by hand.
ObjResult mmap_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("mmap"), 0, 6);
    OwnedRef fileno_o = b.pos_or_kw("fileno", true, 1);
    OwnedRef length_o = b.pos_or_kw("length", true, 2);
    OwnedRef flags_o = b.pos_or_kw("flags");
    OwnedRef prot_o = b.pos_or_kw("prot");
    OwnedRef access_o = b.pos_or_kw("access");
    OwnedRef offset_o = b.pos_or_kw("offset");
    OwnedRef trackfd_o = b.keyword_only("trackfd");
    DZ_CHECK(b.finish());

    DZ_TRY(int32_t fileno, mmap_i32_arg(vm, fileno_o.get()));
    DZ_TRY(int64_t length, int_to_native_int(vm, length_o.get()));
    // These defaults also serve as the "not given" values in the check of access against flags and
    // prot below, so changing them changes that check.
    int32_t flags = MAP_SHARED, prot = PROT_READ | PROT_WRITE;
    if (flags_o) {
        DZ_TRY(flags, mmap_i32_arg(vm, flags_o.get()));
    }
    if (prot_o) {
        DZ_TRY(prot, mmap_i32_arg(vm, prot_o.get()));
    }
    AccessMode access = AccessMode::Default;
    if (access_o) {
        DZ_TRY(access, access_arg(vm, access_o.get()));
    }
    int64_t offset = 0;
    if (offset_o) {
        DZ_TRY(offset, int_arg_convert(vm, offset_o.get()));
    }
    bool trackfd = true;
    if (trackfd_o) {
        DZ_TRY(trackfd, arg_to_bool(vm, trackfd_o.get()));
    }

    // Zero passes both tests. For a file, length 0 means "up to the end"; for anonymous memory it
    // makes an empty map.
    if (length < 0) return new_overflow_error(vm, "memory mapped length must be positive");
    if (offset < 0) return new_overflow_error(vm, "memory mapped offset must be positive");
    // The comparison is by value, so passing access together with flags or prot that equal the
    // defaults is accepted. ACCESS_READ with prot=PROT_READ is refused, even though the two agree.
    if (access != AccessMode::Default && (flags != MAP_SHARED || prot != (PROT_READ | PROT_WRITE)))
        return new_value_error(vm, "mmap can't specify both access and flags, prot.");
    // Without an explicit mode, prot picks one, and later checks look at access alone. PROT_READ
    // gives Read, PROT_WRITE alone gives Write, and both bits keep Default. A prot with neither
    // bit also ends up as Read.
    if (access == AccessMode::Default) {
        if ((prot & PROT_READ) && (prot & PROT_WRITE)) access = AccessMode::Default;
        else if (prot & PROT_WRITE) access = AccessMode::Write;
        else access = AccessMode::Read;
    }

    Mapped mapped;
    int32_t kept_fd = -1;
    bool anon_shared = false;
    // Anonymous memory ignores offset when mapping, and no descriptor is kept for it.
    if (fileno == -1) {
        int mf = mapping_flags(flags, access == AccessMode::Copy);
        anon_shared = (mf & MAP_SHARED) != 0;
        // The pages are mapped readable and writable whatever the access mode. For a Read map the
        // refusal to store comes from the tests of m->access in the item and slice setters, not
        // from the system.
        mapped = map_region(-1, 0, size_t(length), PROT_READ | PROT_WRITE, mf | MAP_ANONYMOUS, true);
        if (!mapped.state.base) return os_error(vm, mapped.err);
    } else {
        struct stat64 st;
        if (::fstat64(fileno, &st) != 0) return os_error(vm, errno);
        // The size checks below use file_size - offset instead of offset + length, because the sum
        // of two large arguments could overflow. Both values are non-negative here, so the
        // difference cannot.
        int64_t file_size = st.st_size;
        // Length 0 maps from offset to the end of the file: a 10000-byte file with offset 4096
        // gives 5904 bytes. The result replaces length, so the size stored in the object is the
        // real one.
        if (length == 0) {
            if (file_size == 0) return new_value_error(vm, "cannot mmap an empty file");
            if (offset > file_size) return new_value_error(vm, "mmap offset is greater than file size");
            // Lengths follow the 32-bit target: a map can hold at most
            // 2**31-1 bytes there.
            if (file_size - offset > INT32_MAX) return new_value_error(vm, "mmap length is too large");
            length = file_size - offset;
        } else if (offset > file_size || file_size - offset < length) {
            return new_value_error(vm, "mmap length is greater than file size");
        }
        // The object works on its own duplicate, so the caller may close fileno right after
        // construction. The duplicate is close-on-exec and does not leak into programs started
        // later.
        int dup_fd = ::fcntl(fileno, F_DUPFD_CLOEXEC, 0);
        if (dup_fd < 0) return os_error(vm, errno);
        switch (access) {
        case AccessMode::Read:
            mapped = map_region(dup_fd, offset, size_t(length), PROT_READ, MAP_SHARED, false);
            break;
        // MAP_PRIVATE makes the pages copy-on-write: stores are visible through this map but do
        // not reach the file.
        case AccessMode::Copy:
            mapped = map_region(dup_fd, offset, size_t(length), PROT_READ | PROT_WRITE, MAP_PRIVATE, true);
            break;
        // Default and Write share this branch, and here the caller's flags choose between a shared
        // and a private mapping.
        default:
            mapped = map_region(dup_fd, offset, size_t(length), PROT_READ | PROT_WRITE,
                                mapping_flags(flags, false), true);
            break;
        }
        if (!mapped.state.base) {
            ::close(dup_fd);
            return os_error(vm, mapped.err);
        }
        // The mapping does not need the descriptor once it exists. With trackfd false the
        // duplicate is closed now and the object stores -1, which the destructor and
        // mmap_close_map skip.
        if (trackfd) kept_fd = dup_fd;
        else ::close(dup_fd);
    }

    // No object owns the resources yet, so a refused class has to undo the mapping and the kept
    // descriptor here. The anonymous case and trackfd=False leave kept_fd at -1, with nothing to
    // close.
    VoidResult cls_ok = check_instance_class(vm, cls, mmap_class());
    if (cls_ok.is_err()) {
        mmap_unmap(mapped.state);
        if (kept_fd >= 0) ::close(kept_fd);
        return cls_ok.take_err();
    }
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    // An instance enters the garbage collector only if it has a dict or its class is a heap type,
    // as a Python subclass is. A plain mmap.mmap takes part in no reference cycles through these.
    bool track = dict || type_payload(cls)->is_heap();
    OwnedRef obj = alloc_emplace<PyMmap>(OwnedRef::borrow(cls), std::move(dict));
    PyMmap* m = payload_unchecked<PyMmap>(obj.get());
    // From here the object owns the mapping, and its destructor releases it. Relaxed stores are
    // enough for the fields below, since no other thread can reach the object yet.
    m->map = mapped.state;
    m->fd.store(kept_fd, std::memory_order_relaxed);
    m->offset = offset;
    m->size.store(uint32_t(length), std::memory_order_relaxed);
    m->access = access;
    m->trackfd = trackfd;
    m->anonymous = fileno == -1;
    m->anon_shared = anon_shared;
    // Tracking comes last, so the collector does not meet an object whose fields are half filled.
    if (track) gc_track(obj.get());
    return obj;
}

// ---- buffer export -------------------------------------------------------------------------

// A view exists only while `exports` is above 0, and then the mapping
// neither moves nor goes away, so the view's bytes are reached directly.
std::string_view mm_obj_bytes(const PyBuffer& v) {
    const MapState& s = payload_unchecked<PyMmap>(v.obj)->map;
    return std::string_view(s.start, s.len);
}
// A mapping made with PROT_READ would fault on a store, so callers get a null pointer and length 0
// for it instead of the address.
char* mm_obj_bytes_mut(const PyBuffer& v, size_t* len) {
    const MapState& s = payload_unchecked<PyMmap>(v.obj)->map;
    if (!s.writable) {
        *len = 0;
        return nullptr;
    }
    *len = s.len;
    return s.start;
}
// Retain and release must stay balanced. A missing release would make close raise BufferError for
// good, and a missing retain would let close unmap memory that a view still reads.
void mm_retain(const PyBuffer& v) {
    payload_unchecked<PyMmap>(v.obj)->exports.fetch_add(1, std::memory_order_acq_rel);
}
void mm_release(const PyBuffer& v) {
    payload_unchecked<PyMmap>(v.obj)->exports.fetch_sub(1, std::memory_order_acq_rel);
}
const BufferMethods kMmapBufferMethods = {&mm_obj_bytes, &mm_obj_bytes_mut, nullptr, &mm_release,
                                          &mm_retain};

// The view is built while MapHold is held, so a concurrent close either sees the new export and
// refuses, or has finished first and the open test fails here. Read-only follows the access mode:
// asking for a writable view of a Read map raises BufferError after the closed test, so a closed
// map reports that it is closed.
VoidResult mm_getbuffer(VirtualMachine& vm, ObjectHeader* o, PyBuffer* view, int flags) {
    auto* m = payload_of<PyMmap>(o);
    if (!m) return unexpected_payload_error(vm, "as_buffer");
    // PyBuffer flags describe a request, and the bare READ and WRITE values are not valid as one,
    // hence SystemError.
    if (flags == pybuf::READ || flags == pybuf::WRITE)
        return new_system_error(vm, "bad argument to internal function");
    bool readonly = m->access == AccessMode::Read;
    {
        MapHold h(m);
        if (!h.open()) return mmap_closed_error(vm);
        if (!(readonly && (flags & pybuf::WRITABLE))) {
            buffer_view_new(*view, o, BufferDescriptor::simple(h.map().len, readonly), &kMmapBufferMethods);
            return {};
        }
    }
    return new_buffer_error(vm, "Object is not writable.");
}

// ---- length, items and slices --------------------------------------------------------------

CallResult<int64_t> mm_length(VirtualMachine& vm, ObjectHeader* o) {
    auto* m = payload_of<PyMmap>(o);
    if (!m) return unexpected_payload_error(vm, "__len__");
    return int64_t(m->size.load(std::memory_order_acquire));
}

// The index is resolved against the size read without the lock, then checked again against the
// real mapping under it, since the map may have closed or shrunk in between. With size 10, index
// -3 becomes 7, while -11 becomes -1 and is out of range.
ObjResult byte_at(VirtualMachine& vm, PyMmap* m, int64_t i) {
    int64_t n = m->size.load(std::memory_order_acquire);
    if (i < 0) i += n;
    if (i < 0 || i >= n) return new_index_error(vm, kIndexRange);
    uint8_t b;
    {
        MapHold h(m);
        if (!h.open()) return mmap_closed_error(vm);
        if (size_t(i) >= h.map().len) return new_index_error(vm, kIndexRange);
        b = uint8_t(h.map().start[i]);
    }
    return new_int_u8(b);
}

ObjResult mm_item(VirtualMachine& vm, ObjectHeader* o, int64_t i) {
    auto* m = payload_of<PyMmap>(o);
    if (!m) return unexpected_payload_error(vm, "__getitem__");
    return byte_at(vm, m, i);
}

// Integer keys go to byte_at. Slices are clipped to the current size and copied into a string
// under the lock, so the resulting bytes object shares no memory with the map and outlives it.
ObjResult mm_subscript(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key) {
    auto* m = payload_of<PyMmap>(o);
    if (!m) return unexpected_payload_error(vm, "__getitem__");
    DZ_TRY(SeqKey k, sequence_index_or_slice(vm, key, "mmap"));
    if (!k.is_slice()) return byte_at(vm, m, k.index);
    SliceIndices s = slice_adjust_indices(k.start, k.stop, k.step, m->size.load(std::memory_order_acquire));
    std::string out;
    {
        MapHold h(m);
        if (!h.open()) return mmap_closed_error(vm);
        // An empty slice has to leave before last is computed, because there is no last element to
        // check.
        if (s.count == 0) return new_bytes(std::string());
        // The mapping may have shrunk since the size was read.
        int64_t last = s.step > 0 ? s.first() + (s.count - 1) * s.step : s.first();
        if (size_t(last) >= h.map().len) return new_index_error(vm, kIndexRange);
        const char* d = h.map().start;
        try {
            if (s.step == 1) {
                out.assign(d + s.lo, size_t(s.count));
            } else {
                out.resize(size_t(s.count));
                for (int64_t i = 0, p = s.first(); i < s.count; ++i, p += s.step) out[size_t(i)] = d[p];
            }
        } catch (const std::bad_alloc&) {
            // A failed allocation becomes a Python MemoryError here, and leaving the scope
            // releases the hold.
            return new_memory_error(vm);
        }
    }
    return new_bytes(std::move(out));
}

PyErr no_deletion(VirtualMachine& vm) { return new_type_error(vm, "mmap object doesn't support item deletion"); }

// The value is converted before the lock is taken, and a bad index or value is reported before the
// read-only error. The bounds are tested again under MapHold, as in byte_at, because the size may
// have changed since n was read.
VoidResult store_byte(VirtualMachine& vm, PyMmap* m, int64_t i, ObjectHeader* value) {
    int64_t n = m->size.load(std::memory_order_acquire);
    if (i < 0) i += n;
    if (i < 0 || i >= n) return new_index_error(vm, kIndexRange);
    DZ_TRY(uint8_t b, byte_value_from_object(vm, value, kByteRange));
    if (m->access == AccessMode::Read) return mmap_readonly_error(vm);
    MapHold h(m);
    if (!h.open()) return mmap_closed_error(vm);
    if (size_t(i) >= h.map().len) return new_index_error(vm, kIndexRange);
    h.map().start[i] = char(b);
    return {};
}

// The slot serves both assignment and deletion, and a null value means del. A map cannot lose
// single bytes, so that is a TypeError.
VoidResult mm_ass_item(VirtualMachine& vm, ObjectHeader* o, int64_t i, ObjectHeader* value) {
    auto* m = payload_of<PyMmap>(o);
    if (!m) return unexpected_payload_error(vm, "__setitem__");
    if (!value) return no_deletion(vm);
    return store_byte(vm, m, i, value);
}

VoidResult mm_ass_subscript(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key, ObjectHeader* value) {
    auto* m = payload_of<PyMmap>(o);
    if (!m) return unexpected_payload_error(vm, "__setitem__");
    if (!value) return no_deletion(vm);
    DZ_TRY(SeqKey k, sequence_index_or_slice(vm, key, "mmap"));
    if (!k.is_slice()) return store_byte(vm, m, k.index, value);
    SliceIndices s = slice_adjust_indices(k.start, k.stop, k.step, m->size.load(std::memory_order_acquire));
    // The value's bytes are copied before the lock is taken: the value may
    // be a view of this very map.
    DZ_TRY(std::string v, collect_assigned_bytes(vm, value));
    // Slice assignment cannot resize the map, so the value must have exactly as many bytes as the
    // slice selects. Four bytes assigned to m[0:3] raise IndexError and nothing is written.
    if (int64_t(v.size()) != s.count) return new_index_error(vm, "mmap slice assignment is wrong size");
    if (s.count == 0) return {};
    if (m->access == AccessMode::Read) return mmap_readonly_error(vm);
    MapHold h(m);
    if (!h.open()) return mmap_closed_error(vm);
    // The highest index is checked before the first byte is stored, so a slice that no longer fits
    // changes nothing.
    int64_t last = s.step > 0 ? s.first() + (s.count - 1) * s.step : s.first();
    if (size_t(last) >= h.map().len) return new_index_error(vm, kIndexRange);
    char* d = h.map().start;
    if (s.step == 1) {
        // memcpy needs ranges that do not overlap, which holds because v is a separate copy even
        // when the value was a view of this map.
        std::memcpy(d + s.lo, v.data(), v.size());
    } else {
        for (int64_t i = 0, p = s.first(); i < s.count; ++i, p += s.step) d[p] = v[size_t(i)];
    }
    return {};
}

// ---- repr, closed, close and the context manager ---------------------------------------

const char* access_name(AccessMode a) {
    switch (a) {
    case AccessMode::Read: return "ACCESS_READ";
    case AccessMode::Write: return "ACCESS_WRITE";
    case AccessMode::Copy: return "ACCESS_COPY";
    default: return "ACCESS_DEFAULT";
    }
}

// The fields are formatted under the hold, so the text cannot say closed=False for a map that
// another thread closes midway. The string object is created after the hold is released.
ObjResult mm_repr(VirtualMachine& vm, ObjectHeader* o) {
    auto* m = payload_of<PyMmap>(o);
    if (!m) return unexpected_payload_error(vm, "__repr__");
    std::string text;
    {
        MapHold h(m);
        if (!h.open()) {
            text = "<mmap.mmap closed=True>";
        } else {
            text = fmt::format("<mmap.mmap closed=False, access={}, length={}, pos={}, offset={}>",
                               access_name(m->access), m->size.load(std::memory_order_acquire),
                               m->pos.load(std::memory_order_acquire), m->offset);
        }
    }
    return new_str(text);
}

ObjResult mm_closed_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyMmap * m, mmap_self(vm, o));
    return bool_object(vm, m->closed.load(std::memory_order_acquire));
}

ObjResult mm_close(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyMmap * m, mmap_self(vm, self.get()));
    return mmap_close_map(vm, m);
}

// Entering a closed map raises ValueError instead of letting the block start. The result is the
// same object, so "with mmap(...) as m" binds the map itself.
ObjResult mm_enter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyMmap * m, mmap_self(vm, self.get()));
    {
        MapHold h(m);
        if (!h.open()) return mmap_closed_error(vm);
    }
    return self;
}

// The exception details are accepted and ignored. The result is None, which is false, so an
// exception from the block carries on. If a view is still exported, the close raises BufferError.
ObjResult mm_exit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    (void)b.rest();
    (void)b.rest_keywords();
    DZ_CHECK(b.finish());
    DZ_TRY(PyMmap * m, mmap_self(vm, self.get()));
    return mmap_close_map(vm, m);
}

constexpr const char kMmapDoc[] =
    "Windows: mmap(fileno, length[, tagname[, access[, offset]]])\n"
    "\n"
    "Maps length bytes from the file specified by the file handle fileno,\n"
    "and returns a mmap object.  If length is larger than the current size\n"
    "of the file, the file is extended to contain length bytes.  If length\n"
    "is 0, the maximum length of the map is the current size of the file,\n"
    "except that if the file is empty Windows raises an exception (you cannot\n"
    "create an empty mapping on Windows).\n"
    "\n"
    "Unix: mmap(fileno, length[, flags[, prot[, access[, offset[, trackfd]]]]])\n"
    "\n"
    "Maps length bytes from the file specified by the file descriptor fileno,\n"
    "and returns a mmap object.  If length is 0, the maximum length of the map\n"
    "will be the current size of the file when mmap is called.\n"
    "flags specifies the nature of the mapping. MAP_PRIVATE creates a\n"
    "private copy-on-write mapping, so changes to the contents of the mmap\n"
    "object will be private to this process, and MAP_SHARED creates a mapping\n"
    "that's shared with all other processes mapping the same areas of the file.\n"
    "The default value is MAP_SHARED.\n"
    "\n"
    "To map anonymous memory, pass -1 as the fileno (both versions).";

// Both protocols are filled in: the mapping slots take integers and slices, the sequence slots
// integers only, and each pair shares byte_at or store_byte. The closed property has no setter, so
// scripts cannot assign it.
ObjectHeader* make_mmap_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "mmap.mmap";
    rec.doc = kMmapDoc;
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_WEAKREF;
    rec.basic_size = sizeof(PyMmap);
    rec.tp_new = &mmap_new;
    rec.tp_repr = &mm_repr;
    rec.bf_getbuffer = &mm_getbuffer;
    rec.as_mapping.mp_length = &mm_length;
    rec.as_mapping.mp_subscript = &mm_subscript;
    rec.as_mapping.mp_ass_subscript = &mm_ass_subscript;
    rec.as_sequence.sq_length = &mm_length;
    rec.as_sequence.sq_item = &mm_item;
    rec.as_sequence.sq_ass_item = &mm_ass_item;
    rec.methods = kMmapMethods;
    rec.method_count = kMmapMethodCount;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "closed", &mm_closed_get, nullptr);
    finish_type_init(cls, "mmap");
    return cls;
}

}  // namespace

// The static makes the class once, on first use, and C++ guarantees that concurrent first callers
// wait for it. Later calls return the same pointer, which the type checks in mmap_self rely on.
ObjectHeader* mmap_class() {
    static ObjectHeader* const cls = make_mmap_class();
    return cls;
}

// The close, __enter__ and __exit__ entries of the method table.
ObjResult mmap_close_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The wrappers have external linkage, which the functions in the unnamed namespace lack, so a
    // method table in another source file can name them.
    return mm_close(vm, args, d);
}
ObjResult mmap_enter_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return mm_enter(vm, args, d);
}
ObjResult mmap_exit_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return mm_exit(vm, args, d);
}

// ---- the module --------------------------------------------------------------------------

namespace {

// Setup failures do not come back as a result: put stops the process if an attribute cannot be
// set, so reaching the end means the names are all in place.
VoidResult mmap_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    struct Constant {
        const char* name;
        int64_t value;
    };
    // The ACCESS_ numbers are the ones access_arg casts straight to AccessMode, so they must match
    // that enum. A new mode would also need the upper limit of 3 raised there.
    static const Constant kFirst[] = {
        {"MADV_DONTNEED", MADV_DONTNEED}, {"MADV_NORMAL", MADV_NORMAL},       {"MADV_RANDOM", MADV_RANDOM},
        {"MADV_SEQUENTIAL", MADV_SEQUENTIAL}, {"MADV_WILLNEED", MADV_WILLNEED}, {"MAP_ANON", MAP_ANONYMOUS},
        {"MAP_ANONYMOUS", MAP_ANONYMOUS}, {"MAP_PRIVATE", MAP_PRIVATE},       {"MAP_SHARED", MAP_SHARED},
        {"PROT_EXEC", PROT_EXEC},         {"PROT_READ", PROT_READ},           {"PROT_WRITE", PROT_WRITE},
        {"MADV_FREE", 8},                 {"MADV_DODUMP", 17},                {"MADV_DOFORK", 11},
        {"MADV_DONTDUMP", 16},            {"MADV_DONTFORK", 10},              {"MADV_HUGEPAGE", 14},
        {"MADV_HWPOISON", 100},           {"MADV_MERGEABLE", 12},             {"MADV_NOHUGEPAGE", 15},
        {"MADV_REMOVE", 9},               {"MADV_UNMERGEABLE", 13},           {"MADV_SOFT_OFFLINE", 101},
        {"MAP_STACK", MAP_STACK},         {"ACCESS_DEFAULT", 0},              {"ACCESS_READ", 1},
        {"ACCESS_WRITE", 2},              {"ACCESS_COPY", 3},
    };
    auto put = [&](const char* name, ObjectHeader* value) {
        if (set_attr(vm, module, intern_str(name), value).is_err())
            fatal_fault("mmap: the module could not be set up");
    };
    put("mmap", mmap_class());
    // The temporary integer lives until the end of the full expression, so the raw pointer from
    // get() stays valid throughout put.
    for (const Constant& c : kFirst) put(c.name, new_int_i64(c.value).get());
    put("PAGESIZE", new_int_i64(int64_t(mmap_page_size())).get());
    put("ALLOCATIONGRANULARITY", new_int_i64(int64_t(mmap_page_size())).get());
    // mmap.error is OSError itself, not a subclass, so either name catches failures of the system
    // calls.
    put("error", vm.ctx->exc_OSError);
    return {};
}

}  // namespace

// A const object at namespace scope has internal linkage by default. The extern declaration in
// mmap_module.h is what makes this definition visible to other source files, so that include has
// to stay.
const PyModuleDef kMmapModuleDef = {"mmap", nullptr, 0, nullptr, nullptr, &mmap_module_exec};

}  // namespace dz
