// The named methods of mmap.mmap: reading and writing at the position,
// searching, seeking, moving bytes, resizing, and the calls that talk to
// the operating system about the mapping (flush, madvise, size).
//
// Arguments are converted and the range checks made before the mapping's
// mutex is taken; the bytes are then reached under the mutex, with every
// range tested again against the mapping's own length (another thread may
// have resized or closed it meanwhile). Data that may come from this very
// object (a view of it) is copied out before the mutex is taken.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "modules/mmap/mmap_internal.h"
#include "modules/posix/os_call.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/arg_convert.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"

namespace dz {

// These three are only declared here; the method table at the end needs their addresses.
ObjResult mmap_close_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult mmap_enter_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult mmap_exit_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

namespace {

// Seek and madvise measure their sums against this limit, so that offsets stay within what the
// 32-bit position and size can hold.
constexpr int64_t kMaxSize = INT32_MAX;  // the 32-bit target's largest size

// An omitted optional argument arrives as an empty reference, and it counts the same as an
// explicit None.
bool is_none(VirtualMachine& vm, const OwnedRef& o) { return !o || o.get() == vm.ctx->none_value; }

// An int instance whose value may lie anywhere: `fits` false when it is
// beyond 64 bits.
struct WideInt {
    int64_t value;
    bool fits;
};
// A value beyond 64 bits is not an error here, because each caller reports it with its own
// message. When `fits` is false, `value` must not be used.
CallResult<WideInt> wide_int_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!object_is_instance_of_type(o, vm.ctx->int_type)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    int64_t v = 0;
    bool fits = int_to_i64(o, v);
    return WideInt{v, fits};
}

// The needle of find and rfind: a bytes object or any buffer as its bytes,
// else an iterable of int instances (no __index__), each in range(0, 256).
CallResult<std::string> needle_bytes(VirtualMachine& vm, ObjectHeader* o) {
    std::string out;
    // The buffer slot is tested before iteration, so an object that offers both is searched for by
    // its raw bytes and its items are not type-checked.
    if (slot_get(type_of(o)->slots.bf_getbuffer)) {
        PyBuffer view;
        DZ_CHECK(get_buffer(vm, o, pybuf::FULL_RO, view));
        try {
            append_buffer_bytes(view, out);
        } catch (const std::bad_alloc&) {
            return new_memory_error(vm);
        }
        return out;
    }
    DZ_TRY(OwnedRef it, get_iter(vm, o));
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        if (!item) return out;
        if (!object_is_instance_of_type(item.get(), vm.ctx->int_type))
            return new_downcast_type_error(vm, vm.ctx->int_type, item.get());
        // A value beyond 64 bits fails the conversion and gets the same ValueError as -1 or 256.
        int64_t v = -1;
        if (!int_to_i64(item.get(), v) || v < 0 || v > 255)
            return new_value_error(vm, "byte must be in range(0, 256)");
        out.push_back(char(v));
    }
}

// Copies n bytes into a new string; false when memory runs out.
bool copy_out(std::string& out, const char* p, size_t n) {
    // The exception is turned into a plain result so that callers holding the mutex can return a
    // MemoryError in the usual way. MapHold unlocks on that return.
    try {
        out.assign(p, n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// ---- reading ---------------------------------------------------------------------------

ObjResult mm_read(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef n_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyMmap * m, mmap_self(vm, self.get()));
    // A negative count, whether given or left at this default, means everything up to the end of
    // the map.
    int64_t n = -1;
    if (!is_none(vm, n_o)) {
        // Any failure of the conversion is replaced by this TypeError, which names the type of the
        // argument.
        CallResult<int64_t> r = int_to_native_int(vm, n_o.get());
        if (r.is_err())
            return new_type_error(vm, fmt::format("read argument must be int or None, not {}",
                                                  type_short_name(n_o->type_obj())));
        n = r.take();
    }
    // Declared outside the locked block so that the bytes object is built after the mutex is
    // released; only the copy itself needs the mapping.
    std::string out;
    {
        MapHold h(m);
        if (!h.open()) return mmap_closed_error(vm);
        size_t size = h.map().len, pos = m->pos.load(std::memory_order_acquire);
        // The comparison comes first because the subtraction is unsigned and would wrap to a huge
        // count if the position lay past the end.
        size_t remaining = pos < size ? size - pos : 0;
        // With a length of 10, a position of 7 and n = 5, remaining is 3, so three bytes are
        // copied and the position becomes 10. The next read returns empty bytes, not an error.
        size_t count = (n < 0 || size_t(n) > remaining) ? remaining : size_t(n);
        if (!copy_out(out, h.map().start + pos, count)) return new_memory_error(vm);
        // The position moves only after the copy succeeded, so a MemoryError leaves it where it
        // was.
        m->pos.store(uint32_t(pos + count), std::memory_order_release);
    }
    return new_bytes(std::move(out));
}

ObjResult mm_read_byte(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyMmap * m, mmap_self(vm, self.get()));
    // This test reads the atomics without the mutex and gives an early error. The one inside the
    // block decides whether the byte may be touched, since the position or length can change in
    // between.
    if (m->pos.load(std::memory_order_acquire) >= m->size.load(std::memory_order_acquire))
        return new_value_error(vm, "read byte out of range");
    uint8_t byte;
    {
        MapHold h(m);
        if (!h.open()) return mmap_closed_error(vm);
        size_t pos = m->pos.load(std::memory_order_acquire);
        if (pos >= h.map().len) return new_value_error(vm, "read byte out of range");
        byte = uint8_t(h.map().start[pos]);
        m->pos.store(uint32_t(pos + 1), std::memory_order_release);
    }
    return new_int_u8(byte);
}

ObjResult mm_readline(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyMmap * m, mmap_self(vm, self.get()));
    std::string out;
    {
        MapHold h(m);
        if (!h.open()) return mmap_closed_error(vm);
        size_t size = h.map().len, pos = m->pos.load(std::memory_order_acquire);
        // At the end of the map the result is empty bytes and the position stays put, which lets
        // callers loop until an empty line.
        if (pos >= size) return new_bytes(std::string());
        const char* from = h.map().start + pos;
        const void* nl = std::memchr(from, '\n', size - pos);
        // The newline belongs to the line. For "ab\ncd" from position 0 the count is 3, and the
        // following call finds no newline and takes the remaining 2 bytes.
        size_t count = nl ? size_t(static_cast<const char*>(nl) - from) + 1 : size - pos;
        if (!copy_out(out, from, count)) return new_memory_error(vm);
        m->pos.store(uint32_t(pos + count), std::memory_order_release);
    }
    return new_bytes(std::move(out));
}

// ---- writing ---------------------------------------------------------------------------

ObjResult mm_write(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(PyMmap * m, mmap_self(vm, pair.first.get()));
    // A bytes object is used in place; anything else is copied first, so
    // no other object's storage is borrowed while the mutex is held (the
    // data may be a view of this map).
    std::string copy;
    // `data` points either into the bytes object, which `pair` keeps alive, or into `copy`. Both
    // must outlive the locked block below.
    std::string_view data;
    if (is_bytes(pair.second.get())) {
        data = bytes_view(pair.second.get());
    } else {
        PyBuffer view;
        DZ_CHECK(get_contiguous_buffer(vm, pair.second.get(), pybuf::SIMPLE, view));
        try {
            append_buffer_bytes(view, copy);
        } catch (const std::bad_alloc&) {
            return new_memory_error(vm);
        }
        data = copy;
    }
    // The range is judged before the access mode, so data that does not fit gives a ValueError
    // even on a read-only map.
    size_t size = m->size.load(std::memory_order_acquire), pos = m->pos.load(std::memory_order_acquire);
    if (pos > size || size - pos < data.size()) return new_value_error(vm, "data out of range");
    if (m->access == AccessMode::Read) return mmap_readonly_error(vm);
    {
        MapHold h(m);
        if (!h.open()) return mmap_closed_error(vm);
        // The position is loaded again because another thread may have moved it since the first
        // test. Writing is all or nothing: data that does not fit is refused, never cut short.
        pos = m->pos.load(std::memory_order_acquire);
        if (pos > h.map().len || h.map().len - pos < data.size()) return new_value_error(vm, "data out of range");
        // An empty view may hold a null pointer, which memcpy does not accept even for zero bytes.
        if (!data.empty()) std::memcpy(h.map().start + pos, data.data(), data.size());
        m->pos.store(uint32_t(pos + data.size()), std::memory_order_release);
    }
    return new_int_i64(int64_t(data.size()));
}

ObjResult mm_write_byte(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(PyMmap * m, mmap_self(vm, pair.first.get()));
    // The value is converted before the range and access tests, so a bad byte value is reported
    // ahead of either.
    DZ_TRY(uint8_t byte, byte_value_from_object(vm, pair.second.get(), "byte must be in range(0, 256)"));
    if (m->pos.load(std::memory_order_acquire) >= m->size.load(std::memory_order_acquire))
        return new_value_error(vm, "write byte out of range");
    // Storing into a map with read-only protection would end the process with a signal, so this
    // test has to come before the store.
    if (m->access == AccessMode::Read) return mmap_readonly_error(vm);
    {
        MapHold h(m);
        if (!h.open()) return mmap_closed_error(vm);
        size_t pos = m->pos.load(std::memory_order_acquire);
        if (pos >= h.map().len) return new_value_error(vm, "write byte out of range");
        h.map().start[pos] = char(byte);
        m->pos.store(uint32_t(pos + 1), std::memory_order_release);
    }
    return none_object(vm);
}

// ---- searching -------------------------------------------------------------------------

// An explicit bound: negative counts from the end; clamped to 0..size.
int64_t clamp_bound(int64_t v, int64_t size) {
    // For a size of 10, -3 becomes 7, -20 becomes 0 and 25 becomes 10. Bounds out of range are
    // therefore never an error.
    if (v < 0) v += size;
    if (v < 0) return 0;
    return v > size ? size : v;
}

ObjResult find_common(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool reverse) {
    ArgBinder b(vm, args, d, 2, 4);
    OwnedRef self = b.required();
    OwnedRef sub_o = b.required();
    OwnedRef start_o = b.optional();
    OwnedRef end_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyMmap * m, mmap_self(vm, self.get()));
    // Declared before `sub` and outside the branch because `sub` may point into it until the
    // search is over.
    std::string sub_copy;
    std::string_view sub;
    if (is_bytes(sub_o.get())) {
        sub = bytes_view(sub_o.get());
    } else {
        DZ_TRY(sub_copy, needle_bytes(vm, sub_o.get()));
        sub = sub_copy;
    }
    bool has_start = !is_none(vm, start_o), has_end = !is_none(vm, end_o);
    int64_t start = 0, end = 0;
    // Bounds are converted before locking but clamped under the mutex, as a negative bound depends
    // on the length at the moment of the search.
    if (has_start) {
        DZ_TRY(start, int_to_native_int(vm, start_o.get()));
    }
    if (has_end) {
        DZ_TRY(end, int_to_native_int(vm, end_o.get()));
    }
    int64_t found;
    {
        MapHold h(m);
        if (!h.open()) return mmap_closed_error(vm);
        int64_t size = int64_t(h.map().len);
        // Without an explicit start both directions search from the current position, not from 0.
        // The search does not move that position.
        start = has_start ? clamp_bound(start, size)
                          : std::min<int64_t>(m->pos.load(std::memory_order_acquire), size);
        end = has_end ? clamp_bound(end, size) : size;
        // A reversed range gives -1 even for an empty needle. Otherwise an empty needle matches at
        // the near end: start for find, end for rfind.
        if (end < start) return new_int_i64(-1);
        if (sub.empty()) return new_int_i64(reverse ? end : start);
        std::string_view hay(h.map().start + start, size_t(end - start));
        size_t at = reverse ? hay.rfind(sub) : hay.find(sub);
        // Offsets in `hay` are relative to start, so it is added back. In "abcabc" with start 1,
        // "bc" is at 0 in the slice for find and at 3 for rfind, giving 1 and 4.
        found = at == std::string_view::npos ? -1 : start + int64_t(at);
    }
    return new_int_i64(found);
}

ObjResult mm_find(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return find_common(vm, args, d, false);
}
ObjResult mm_rfind(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return find_common(vm, args, d, true);
}

// ---- position --------------------------------------------------------------------------

ObjResult mm_seek(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef dist_o = b.required();
    OwnedRef whence_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyMmap * m, mmap_self(vm, self.get()));
    DZ_TRY(int64_t dist, int_to_native_int(vm, dist_o.get()));
    int32_t whence = 0;
    if (whence_o) {
        DZ_TRY(whence, mmap_i32_arg(vm, whence_o.get()));
    }
    int64_t size = m->size.load(std::memory_order_acquire);
    int64_t where;
    // Whence 0 counts from the beginning, 1 from the current position and 2 from the end. At
    // position 4 of 10, (3, 1) gives 7 and (-2, 2) gives 8.
    switch (whence) {
    case 0:
        where = dist;
        break;
    case 1:
    case 2: {
        // The limit is compared by subtraction because base + dist could overflow for a huge dist.
        // The -1 then fails the range test below. A negative dist cannot overflow, as base is
        // never negative.
        int64_t base = whence == 1 ? int64_t(m->pos.load(std::memory_order_acquire)) : size;
        where = dist > kMaxSize - base ? -1 : base + dist;
        break;
    }
    default:
        return new_value_error(vm, "unknown seek type");
    }
    // A position equal to the size is allowed: it is the end of the map, where reads return
    // nothing.
    if (where < 0 || where > size) return new_value_error(vm, "seek out of range");
    m->pos.store(uint32_t(where), std::memory_order_release);
    return new_int_i64(where);
}

ObjResult mm_tell(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyMmap * m, mmap_self(vm, self.get()));
    return new_int_i64(m->pos.load(std::memory_order_acquire));
}

ObjResult mm_seekable(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    // The payload is not needed, but the call still rejects an object of the wrong type. The
    // answer does not depend on the state of the map.
    DZ_CHECK(mmap_self(vm, self.get()));
    return bool_object(vm, true);
}

ObjResult mm_size(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyMmap * m, mmap_self(vm, self.get()));
    int32_t fd = m->fd.load(std::memory_order_acquire);
    // Without a descriptor there is no file to ask, so EBADF is raised without a system call.
    if (fd < 0) return os_error_from_errno(vm, EBADF);
    struct stat64 st;
    if (::fstat64(fd, &st) != 0) return os_error_from_errno(vm, errno);
    // This is the length of the file, which can differ from the length of the map when only part
    // of the file is mapped.
    return new_int_i64(int64_t(st.st_size));
}

// ---- moving and resizing ---------------------------------------------------------------

ObjResult mm_move(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 4, 4);
    OwnedRef self = b.required();
    OwnedRef dest_o = b.required();
    OwnedRef src_o = b.required();
    OwnedRef cnt_o = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyMmap * m, mmap_self(vm, self.get()));
    DZ_TRY(WideInt dest, wide_int_arg(vm, dest_o.get()));
    DZ_TRY(WideInt src, wide_int_arg(vm, src_o.get()));
    DZ_TRY(WideInt cnt, wide_int_arg(vm, cnt_o.get()));
    auto bad = [&] { return new_value_error(vm, "source, destination, or count out of range"); };
    // Limiting all three to 32 unsigned bits keeps the 64-bit comparisons below free of overflow.
    for (const WideInt& w : {dest, src, cnt})
        if (!w.fits || w.value < 0 || w.value > int64_t(UINT32_MAX)) return bad();
    int64_t size = m->size.load(std::memory_order_acquire);
    // Each offset is tested before it is subtracted, so the differences are never negative. With
    // size 10, src 2 and dest 6, a count of 4 fits exactly and 5 is refused.
    if (src.value > size || dest.value > size || cnt.value > size - src.value || cnt.value > size - dest.value)
        return bad();
    if (m->access == AccessMode::Read) return mmap_readonly_error(vm);
    MapHold h(m);
    if (!h.open()) return mmap_closed_error(vm);
    int64_t len = int64_t(h.map().len);
    if (src.value > len || dest.value > len || cnt.value > len - src.value || cnt.value > len - dest.value)
        return bad();
    // The two ranges may overlap, which memmove handles and memcpy does not.
    std::memmove(h.map().start + dest.value, h.map().start + src.value, size_t(cnt.value));
    return none_object(vm);
}

// Resizes the mapping (and the file behind it) under the mutex.
VoidResult resize_locked(VirtualMachine& vm, PyMmap* m, MapState& s, int64_t newsize) {
    // The caller must hold the mutex, have seen no exports and pass a newsize of at least 0.
    // `align` is the distance from the page boundary to the first visible byte, and it is carried
    // over to the new mapping.
    size_t align = size_t(s.start - s.base);
    size_t new_os_len = align + size_t(newsize);
    // The system calls refuse a length of zero, so an empty map still occupies one byte of mapping
    // while `len` says 0.
    if (new_os_len == 0) new_os_len = 1;
    if (!m->anonymous) {
        int32_t fd = m->fd.load(std::memory_order_acquire);
        if (fd < 0) return mmap_closed_error(vm);
        // The file is given its new end before the mapping grows, because touching a page that
        // lies wholly past the end of the file raises SIGBUS. The mapping begins at `offset` in
        // the file, hence the sum.
        if (::ftruncate64(fd, off64_t(m->offset + newsize)) != 0) return os_error_from_errno(vm, errno);
    }
    if (m->anon_shared) {
        // Moving a shared anonymous mapping would leave the new pages
        // outside the memory the other processes share: make a new shared
        // area of the new length and copy the bytes over.
        void* p = ::mmap(nullptr, new_os_len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        // On failure the old area is still mapped and the state unchanged, since it is unmapped
        // only after the copy.
        if (p == MAP_FAILED) return os_error_from_errno(vm, errno);
        // When shrinking, only the bytes that still fit are copied. When growing, the added bytes
        // are zero, as new anonymous memory is.
        std::memcpy(p, s.start, std::min(s.len, size_t(newsize)));
        ::munmap(s.base, s.os_len);
        s.base = static_cast<char*>(p);
    } else {
        // The kernel may choose another address, so every pointer into the old mapping becomes
        // invalid. This is why exported views forbid a resize.
        void* p = ::mremap(s.base, s.os_len, new_os_len, MREMAP_MAYMOVE);
        if (p == MAP_FAILED) return os_error_from_errno(vm, errno);
        s.base = static_cast<char*>(p);
    }
    s.os_len = new_os_len;
    // Base, start and lengths must change together before the mutex is released, because other
    // methods compute addresses from all of them.
    s.start = s.base + align;
    s.len = size_t(newsize);
    m->size.store(uint32_t(newsize), std::memory_order_release);
    // A position past the new end is pulled back to it: shrinking from 100 to 40 with the position
    // at 70 leaves it at 40.
    if (m->pos.load(std::memory_order_acquire) > uint32_t(newsize))
        m->pos.store(uint32_t(newsize), std::memory_order_release);
    return {};
}

ObjResult mm_resize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(PyMmap * m, mmap_self(vm, pair.first.get()));
    DZ_TRY(int64_t newsize, int_to_native_int(vm, pair.second.get()));
    auto exported = [&] { return new_buffer_error(vm, "mmap can't resize with extant buffers exported."); };
    // This early test fixes which error comes first. It does not settle the matter, since a view
    // may still be exported before the mutex is taken, so the count is read again below.
    if (m->exports.load(std::memory_order_acquire) != 0) return exported();
    if (!m->trackfd) return new_value_error(vm, "mmap can't resize with trackfd=False.");
    if (m->access == AccessMode::Read || m->access == AccessMode::Copy)
        return new_type_error(vm, "mmap can't resize a readonly or copy-on-write memory map.");
    if (newsize < 0) return new_value_error(vm, "new size out of range");
    MapHold h(m);
    if (!h.open()) return mmap_closed_error(vm);
    // Exports are counted under the mutex: none can appear while it is held.
    if (m->exports.load(std::memory_order_acquire) != 0) return exported();
    DZ_CHECK(resize_locked(vm, m, h.map(), newsize));
    return none_object(vm);
}

// ---- flush and madvise -----------------------------------------------------------------

ObjResult mm_flush(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 3);
    OwnedRef self = b.required();
    OwnedRef offset_o = b.optional();
    OwnedRef size_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyMmap * m, mmap_self(vm, self.get()));
    int64_t map_size = m->size.load(std::memory_order_acquire);
    // A size left out stands for the length of the whole map, not for the rest after the offset,
    // so a nonzero offset needs its own size.
    int64_t offset = 0, size = map_size;
    if (!is_none(vm, offset_o)) {
        DZ_TRY(offset, int_to_native_int(vm, offset_o.get()));
    }
    if (!is_none(vm, size_o)) {
        DZ_TRY(size, int_to_native_int(vm, size_o.get()));
    }
    auto bad = [&] { return new_value_error(vm, "flush values out of range"); };
    if (offset < 0 || size < 0 || offset > map_size || size > map_size - offset) return bad();
    // Such maps have no changes to write back to the file, so the call succeeds without doing
    // anything, though only after the range was checked.
    if (m->access == AccessMode::Read || m->access == AccessMode::Copy) return none_object(vm);
    MapHold h(m);
    if (!h.open()) return mmap_closed_error(vm);
    if (offset > int64_t(h.map().len) || size > int64_t(h.map().len) - offset) return bad();
    if (h.map().writable) {
        char* start = h.map().start + offset;
        // msync requires a page-aligned address. If the range starts 100 bytes into a page and is
        // 50 bytes long, the call begins at the page boundary and covers 150 bytes. MS_SYNC waits
        // until the data is written.
        size_t align = size_t(reinterpret_cast<uintptr_t>(start) % mmap_page_size());
        if (::msync(start - align, size_t(size) + align, MS_SYNC) != 0) return os_error_from_errno(vm, errno);
    }
    return none_object(vm);
}

// The advice values madvise passes on.
bool valid_advice(int32_t v) { return (v >= 0 && v <= 4) || (v >= 8 && v <= 17) || v == 100; }

ObjResult mm_madvise(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 4);
    OwnedRef self = b.required();
    OwnedRef option_o = b.required();
    OwnedRef start_o = b.optional();
    OwnedRef length_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyMmap * m, mmap_self(vm, self.get()));
    DZ_TRY(int32_t option, mmap_i32_arg(vm, option_o.get()));
    // The arithmetic is done in 64 bits, so that a start and a length of up to 32 bits each can be
    // added without wrapping.
    uint64_t size = m->size.load(std::memory_order_acquire);
    uint64_t start = 0, length = size;
    if (!is_none(vm, start_o)) {
        DZ_TRY(WideInt w, wide_int_arg(vm, start_o.get()));
        // A start equal to the size is refused too, so on an empty map any explicit start is an
        // error.
        if (!w.fits || w.value < 0 || w.value > int64_t(UINT32_MAX) || uint64_t(w.value) >= size)
            return new_value_error(vm, "madvise start out of bounds");
        start = uint64_t(w.value);
    }
    if (!is_none(vm, length_o)) {
        DZ_TRY(WideInt w, wide_int_arg(vm, length_o.get()));
        if (!w.fits || w.value < 0 || w.value > int64_t(UINT32_MAX))
            return new_value_error(vm, "madvise length invalid");
        length = uint64_t(w.value);
    }
    // The sum is tested before the length is clipped, so an excessive length is an OverflowError
    // and not silently shortened.
    if (start + length > uint64_t(kMaxSize)) return new_overflow_error(vm, "madvise length too large");
    // With a size of 8192, a start of 4096 and a length of 8192, the length is cut to 4096. The
    // same step makes an omitted length run from start to the end.
    if (start + length > size) length = size - start;
    if (!valid_advice(option)) return new_value_error(vm, "Not a valid Advice value");
    MapHold h(m);
    if (!h.open()) return mmap_closed_error(vm);
    // The range was clipped to a size read without the mutex, so it is measured once more against
    // the mapping itself in case that has shrunk.
    if (start + length > h.map().len) return new_value_error(vm, "madvise start out of bounds");
    // The start is not rounded down as in flush: the kernel rejects an address off a page
    // boundary, and that surfaces as an OSError.
    if (::madvise(h.map().start + start, size_t(length), option) != 0) return os_error_from_errno(vm, errno);
    return none_object(vm);
}

// The flags must agree with how a handler binds its arguments: here kNoArgs goes with
// bind_one_argument, kOne with bind_two_arguments and kFast with an ArgBinder that checks the
// count itself.
constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kOne = methflags::METHOD | methflags::O;
constexpr uint32_t kFast = methflags::METHOD | methflags::FASTCALL;
constexpr uint32_t kFastKw = methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS;

}  // namespace

// Each row gives the name, the handler, the calling flags and the text whose first line is the
// signature. find and rfind have separate handlers because a row cannot carry the direction.
const PyMethodDef kMmapMethods[] = {
    {"close", &mmap_close_method, kNoArgs, "close($self, /)\n--\n\n"},
    {"find", &mm_find, kFast, "find($self, options, /)\n--\n\n"},
    {"rfind", &mm_rfind, kFast, "rfind($self, options, /)\n--\n\n"},
    {"flush", &mm_flush, kFast, "flush($self, options, /)\n--\n\n"},
    {"madvise", &mm_madvise, kFast, "madvise($self, options, /)\n--\n\n"},
    {"move", &mm_move, kFast, "move($self, dest, src, cnt, /)\n--\n\n"},
    {"read", &mm_read, kFast, "read($self, n, /)\n--\n\n"},
    {"read_byte", &mm_read_byte, kNoArgs, "read_byte($self, /)\n--\n\n"},
    {"readline", &mm_readline, kNoArgs, "readline($self, /)\n--\n\n"},
    {"resize", &mm_resize, kOne, "resize($self, newsize, /)\n--\n\n"},
    {"seek", &mm_seek, kFast, "seek($self, dist, whence, /)\n--\n\n"},
    {"size", &mm_size, kNoArgs, "size($self, /)\n--\n\n"},
    {"tell", &mm_tell, kNoArgs, "tell($self, /)\n--\n\n"},
    {"seekable", &mm_seekable, kNoArgs, "seekable($self, /)\n--\n\n"},
    {"write", &mm_write, kOne, "write($self, bytes, /)\n--\n\n"},
    {"write_byte", &mm_write_byte, kOne, "write_byte($self, byte, /)\n--\n\n"},
    {"__enter__", &mmap_enter_method, kNoArgs, "__enter__($self, /)\n--\n\n"},
    {"__exit__", &mmap_exit_method, kFastKw, "__exit__($self, *args, **kwargs)\n--\n\n"},
};
// Taken from the array itself, so a new row is counted without further change.
const uint32_t kMmapMethodCount = static_cast<uint32_t>(std::size(kMmapMethods));

}  // namespace dz
