// The in-memory streams: _io.BytesIO over a byte vector and _io.StringIO
// over its text (see PyStringIO), each guarded by its own lock. No lock is
// held while another object's buffer is read or written.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <mutex>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/memory_reserve.h"
#include "runtime/support/wtf8.h"
#include "runtime/types/inherit.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/bytes/memoryview.h"
#include "types/io/io_internal.h"
#include "types/text/str.h"

namespace dz::io {

struct PyBytesIO {
    static const ObjectVTable vtable;
    RawMutex mu;
    std::string buf;
    size_t pos = 0;
    std::atomic<bool> closed{false};
    std::atomic<uint32_t> exports{0};
};
DZ_DEFINE_PAYLOAD(PyBytesIO, nullptr, nullptr);

// The text of a StringIO takes one of two forms.
//
// Appended (the usual life of a StringIO: write() at the end, then
// getvalue()): the text as str stores it, WTF-8 bytes of a known kind and
// character count, in one block grown by realloc. A write copies the str's
// bytes once (line ends translated on the way where the mode changes any)
// and getvalue() hands the block to its str (a short text is copied).
// Reads, seeks, tell and truncate work on this form as well: a remembered pair of a
// character position and its byte offset lets sequential reads walk each
// byte once.
//
// Indexed: one code point per array element, which a write before the end
// overwrites in place. The stream switches to it at the first such write;
// getvalue(), __getstate__() and a truncate to zero turn it back (they make
// the bytes anyway, or have none to convert).
struct SioBytes {
    char* data = nullptr;
    size_t len = 0, cap = 0;
    // Set after getvalue() handed the block to a str: data is then that
    // str's text (len may have been cut by a truncate) and is copied into a
    // block of the stream's own before anything is written to it.
    OwnedRef lent_to;

    SioBytes() = default;
    SioBytes(const SioBytes&) = delete;
    SioBytes& operator=(const SioBytes&) = delete;
    ~SioBytes() {
        if (!lent_to) std::free(data);
    }

    std::string_view view() const { return {data, len}; }
    // Makes room for n more bytes after the text (len stays); false when the
    // text would be longer than a str holds or the memory cannot be had.
    bool reserve_more(size_t n) {
        if (n > kMaxStrBytes || len + n > kMaxStrBytes) return false;
        if (len + n <= cap) return true;
        size_t want = std::max<size_t>({len + n, (lent_to ? len : cap) * 2, 64});
        if (want > kMaxStrBytes) want = kMaxStrBytes;
        char* grown;
        if (lent_to) {
            grown = static_cast<char*>(reserve_malloc(want));
            if (!grown) return false;
            if (len) std::memcpy(grown, data, len);
            lent_to.reset();
        } else {
            grown = static_cast<char*>(reserve_realloc(data, want));
            if (!grown) return false;
        }
        data = grown;
        cap = want;
        advise_huge_pages();
        return true;
    }
    char* end() { return data + len; }
    void release() {
        if (lent_to) lent_to.reset();
        else std::free(data);
        data = nullptr;
        len = cap = 0;
    }

    // A large block is asked to be backed by transparent huge pages: the
    // first touch of each of its pages is a fault otherwise, which costs
    // more than the copying of the text into it. A block this large is a
    // mapping of its own, from the page holding its start to the end of its
    // usable size; the advice covers exactly that, since advice on a part
    // would split the mapping and the next growth could then no longer
    // remap it in place but would copy it. A refusal changes nothing.
    void advise_huge_pages() {
#if defined(MADV_HUGEPAGE)
        if (cap < (size_t(8) << 20)) return;
        const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
        const uintptr_t lo = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
        const uintptr_t hi = reinterpret_cast<uintptr_t>(data) + ::malloc_usable_size(data);
        if (hi % page == 0 && hi > lo) (void)::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#endif
    }
};

struct PyStringIO {
    static const ObjectVTable vtable;
    RawMutex mu;
    bool indexed = false;
    // The appended form.
    SioBytes bytes;
    size_t chars = 0;
    StrKind kind = StrKind::Ascii;
    size_t mark_char = 0, mark_byte = 0;
    // The indexed form.
    std::u32string cps;
    size_t pos = 0;
    std::atomic<bool> closed{false};
    Newlines newline = Newlines::Lf;
    uint8_t seen = 0;  // 1 "\n", 2 "\r", 4 "\r\n"
};
DZ_DEFINE_PAYLOAD(PyStringIO, nullptr, nullptr);

namespace {

#define IO_METHOD(fn) ObjResult fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d)
#define M(name, fn, flags, sig) {name, &fn, methflags::METHOD | flags, name sig "\n--\n\n"}
constexpr uint32_t kVar = methflags::FASTCALL | methflags::KEYWORDS;

// Extends a stream's storage with zeros up to `end` (a seek may have gone
// far past the end); false when the memory cannot be had.
template <class C>
bool grow_to(C& buf, size_t end) {
    if (end < buf.size() || end > buf.max_size()) return false;
    try {
        buf.resize(end, typename C::value_type(0));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

PyErr resize_error(VirtualMachine& vm) {
    return new_buffer_error(vm, "Existing exports of data: object cannot be re-sized");
}

CallResult<PyBytesIO*> bio(VirtualMachine& vm, ObjectHeader* self) {
    if (PyBytesIO* p = payload_of<PyBytesIO>(self)) return p;
    return new_downcast_type_error(vm, io_classes().bytesio, self);
}

// The receiver, checked open.
CallResult<PyBytesIO*> bio_open(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyBytesIO * p, bio(vm, self));
    if (p->closed) return closed_error(vm);
    return p;
}

ObjResult bytesio_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    args.clear();
    return new_io_instance<PyBytesIO>(cls);
}

VoidResult bytesio_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_TRY(PyBytesIO * p, bio(vm, self));
    ArgBinder b(vm, args, CallDescription("BytesIO"), 0, 1);
    OwnedRef init = b.pos_or_kw("initial_bytes");
    DZ_CHECK(b.finish());
    std::string data;
    if (init && !is_none(vm, init.get())) {
        DZ_TRY(std::string v, bytes_like_to_vec(vm, init.get()));
        data = std::move(v);
    }
    std::lock_guard<RawMutex> g(p->mu);
    if (p->exports.load() > 0) return resize_error(vm);
    p->buf = std::move(data);
    p->pos = 0;
    return {};
}

IO_METHOD(bytesio_getvalue) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyBytesIO * p, bio_open(vm, self.get()));
    std::string copy;
    {
        std::lock_guard<RawMutex> g(p->mu);
        copy = p->buf;
    }
    return new_bytes(std::move(copy));
}

// Takes up to n bytes (n < 0: all) from the position, advancing it.
std::string bytesio_take(PyBytesIO* p, int64_t n) {
    std::lock_guard<RawMutex> g(p->mu);
    size_t avail = p->pos < p->buf.size() ? p->buf.size() - p->pos : 0;
    size_t k = n < 0 ? avail : std::min(avail, static_cast<size_t>(n));
    std::string out = p->buf.substr(std::min(p->pos, p->buf.size()), k);
    p->pos += k;
    return out;
}

IO_METHOD(bytesio_read) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef size_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyBytesIO * p, bio_open(vm, self.get()));
    DZ_TRY(int64_t n, size_arg(vm, size_obj.get()));
    return new_bytes(bytesio_take(p, n));
}

std::string bytesio_take_line(PyBytesIO* p, int64_t limit) {
    std::lock_guard<RawMutex> g(p->mu);
    if (p->pos >= p->buf.size()) return {};
    size_t start = p->pos;
    size_t nl = p->buf.find('\n', start);
    size_t end = nl == std::string::npos ? p->buf.size() : nl + 1;
    if (limit >= 0 && end - start > static_cast<size_t>(limit)) end = start + static_cast<size_t>(limit);
    p->pos = end;
    return p->buf.substr(start, end - start);
}

IO_METHOD(bytesio_readline) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef size_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyBytesIO * p, bio_open(vm, self.get()));
    DZ_TRY(int64_t n, size_arg(vm, size_obj.get()));
    return new_bytes(bytesio_take_line(p, n));
}

ObjResult bytesio_iternext(VirtualMachine& vm, ObjectHeader* self) {
    if (self->type_obj() != io_classes().bytesio) {
        // A subclass may define its own readline.
        DZ_TRY(OwnedRef line, call_method0(vm, self, "readline"));
        DZ_TRY(int64_t n, object_len(vm, line.get()));
        if (n == 0) return OwnedRef();
        return line;
    }
    DZ_TRY(PyBytesIO * p, bio_open(vm, self));
    std::string line = bytesio_take_line(p, -1);
    if (line.empty()) return OwnedRef();
    return new_bytes(std::move(line));
}

IO_METHOD(bytesio_readinto) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef dest = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyBytesIO * p, bio_open(vm, self.get()));
    DZ_TRY(size_t len, writable_buffer_len(vm, dest.get()));
    // The bytes are taken under this stream's lock and copied after it is
    // released, so two streams reading into each other's views cannot deadlock.
    std::string data = bytesio_take(p, static_cast<int64_t>(len));
    DZ_TRY(size_t k, copy_into_buffer(vm, dest.get(), data));
    return int_from_i64(static_cast<int64_t>(k));
}

IO_METHOD(bytesio_write) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef data = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyBytesIO * p, bio_open(vm, self.get()));
    DZ_TRY(std::string bytes, bytes_like_to_vec(vm, data.get()));
    std::lock_guard<RawMutex> g(p->mu);
    if (p->closed) return closed_error(vm);
    if (p->exports.load() > 0) return resize_error(vm);
    if (bytes.empty()) return int_from_i64(0);
    size_t end = p->pos + bytes.size();
    if (end > p->buf.size() && !grow_to(p->buf, end)) return new_memory_error(vm);
    std::memcpy(p->buf.data() + p->pos, bytes.data(), bytes.size());
    p->pos = end;
    return int_from_i64(static_cast<int64_t>(bytes.size()));
}

// The size of truncate: -1 when absent or None (the current position);
// ValueError for a negative one.
CallResult<int64_t> truncate_size_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (is_none(vm, o)) return int64_t(-1);
    DZ_TRY(int64_t s, size_arg(vm, o));
    if (s < 0) return new_value_error(vm, "Negative size value " + std::to_string(s));
    return s;
}

CallResult<int64_t> whence_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!o) return int64_t(0);
    int64_t w;
    if (!is_int(o) || !int_to_i64(o, w)) return new_type_error(vm, "an integer is required");
    if (w < 0 || w > 2)
        return new_value_error(vm, "invalid whence (" + std::to_string(w) + ", should be 0, 1 or 2)");
    return w;
}

IO_METHOD(bytesio_seek) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef pos_obj = b.required();
    OwnedRef whence_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyBytesIO * p, bio(vm, self.get()));
    int64_t whence = 0;
    if (whence_obj) {
        if (!is_int(whence_obj.get())) return new_downcast_type_error(vm, vm.ctx->int_type, whence_obj.get());
        if (!int_to_i64(whence_obj.get(), whence) || whence < INT32_MIN || whence > INT32_MAX)
            return new_overflow_error(vm, "Python int too large to convert to C int");
    }
    if (whence < 0 || whence > 2) return new_value_error(vm, "invalid value for how");
    if (!is_int(pos_obj.get())) return new_downcast_type_error(vm, vm.ctx->int_type, pos_obj.get());
    int64_t pos;
    // Positions are machine-size values of the 32-bit target on every build.
    if (!int_to_i64(pos_obj.get(), pos) || pos > INT32_MAX || pos < INT32_MIN)
        return new_overflow_error(vm, "Python int too large to convert to C ssize_t");
    if (whence == 0 && pos < 0) return new_value_error(vm, "can't convert negative number to unsigned");
    if (p->closed) return closed_error(vm);
    std::lock_guard<RawMutex> g(p->mu);
    if (whence == 1) {
        pos += static_cast<int64_t>(p->pos);
        if (pos < 0) pos = 0;
    }
    if (whence == 2) {
        pos += static_cast<int64_t>(p->buf.size());
        if (pos < 0) {
            OwnedRef no = int_from_i64(EINVAL);
            OwnedRef msg = new_str("invalid seek to a negative or overflowing position");
            ObjectHeader* argv[] = {no.get(), msg.get()};
            ObjResult e = call_exception_class(vm, vm.ctx->exc_OSError, argv, 2);
            if (!e.ok()) return e.take_err();
            return PyErr(e.take());
        }
    }
    p->pos = static_cast<size_t>(pos);
    return int_from_i64(pos);
}

// tell of either in-memory stream: the cursor, read under the lock.
template <class P, CallResult<P*> (*Open)(VirtualMachine&, ObjectHeader*)>
ObjResult memio_tell(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(P * p, Open(vm, self.get()));
    std::lock_guard<RawMutex> g(p->mu);
    return int_from_i64(static_cast<int64_t>(p->pos));
}

IO_METHOD(bytesio_truncate) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef size_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyBytesIO * p, bio_open(vm, self.get()));
    DZ_TRY(int64_t size, truncate_size_arg(vm, size_obj.get()));
    std::lock_guard<RawMutex> g(p->mu);
    if (p->exports.load() > 0) return resize_error(vm);
    if (size < 0) size = static_cast<int64_t>(p->pos);
    if (static_cast<size_t>(size) < p->buf.size()) p->buf.resize(static_cast<size_t>(size));
    return int_from_i64(size);
}

IO_METHOD(bytesio_close) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyBytesIO * p, bio(vm, self.get()));
    std::lock_guard<RawMutex> g(p->mu);
    if (p->exports.load() > 0) return new_buffer_error(vm, "Existing exports of data: object cannot be closed");
    p->closed = true;
    std::string().swap(p->buf);
    return none_ref(vm);
}

ObjResult bio_flag(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool value) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyBytesIO * p, bio_open(vm, self.get()));
    (void)p;
    return bool_ref(vm, value);
}
IO_METHOD(bytesio_true) { return bio_flag(vm, args, d, true); }
IO_METHOD(bytesio_false) { return bio_flag(vm, args, d, false); }
IO_METHOD(bytesio_flush) {
    DZ_TRY(OwnedRef r, bio_flag(vm, args, d, false));
    return none_ref(vm);
}

// The export of getbuffer: the stream's own bytes, lent while the view lives.
std::string_view bio_obj_bytes(const PyBuffer& v) {
    PyBytesIO* p = payload_unchecked<PyBytesIO>(v.obj);
    p->mu.lock();
    return p->buf;
}
char* bio_obj_bytes_mut(const PyBuffer& v, size_t* len) {
    PyBytesIO* p = payload_unchecked<PyBytesIO>(v.obj);
    p->mu.lock();
    *len = p->buf.size();
    return p->buf.data();
}
void bio_end_borrow(const PyBuffer& v) { payload_unchecked<PyBytesIO>(v.obj)->mu.unlock(); }
void bio_release(const PyBuffer& v) { payload_unchecked<PyBytesIO>(v.obj)->exports.fetch_sub(1); }
const BufferMethods kBytesIOBufferMethods = {&bio_obj_bytes, &bio_obj_bytes_mut, &bio_end_borrow,
                                             &bio_release, nullptr};

IO_METHOD(bytesio_getbuffer) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyBytesIO * p, bio(vm, self.get()));
    if (p->closed) return new_value_error(vm, "I/O operation on closed file.");
    // The export is counted before the length is read, so no write can
    // resize the storage between the two.
    p->exports.fetch_add(1);
    size_t len;
    {
        std::lock_guard<RawMutex> g(p->mu);
        len = p->buf.size();
    }
    PyBuffer view;
    buffer_view_new(view, self.get(), BufferDescriptor::simple(len, false), &kBytesIOBufferMethods);
    PyMemoryView mv;
    DZ_CHECK(memoryview_from_buffer(vm, std::move(view), mv));
    return new_memoryview_object(vm, std::move(mv));
}

ObjResult bytesio_closed_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyBytesIO * p, bio(vm, self));
    return bool_ref(vm, p->closed);
}

// The instance dict when it is not empty, else None (the third or fourth item
// of a pickled state).
ObjResult state_dict(VirtualMachine& vm, ObjectHeader* self) {
    ObjResult d = get_attr_str(vm, self, "__dict__");
    if (!d.ok() || !is_dict(d.value()) || dict_len(d.value()) == 0) return none_ref(vm);
    return d;
}

VoidResult restore_dict(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* saved) {
    if (is_none(vm, saved)) return {};
    if (!is_dict(saved)) return new_downcast_type_error(vm, vm.ctx->dict_type, saved);
    DZ_TRY(OwnedRef d, get_attr_str(vm, self, "__dict__"));
    ObjectHeader* argv[] = {saved};
    DZ_CHECK(call_method_by_name(vm, d.get(), "update", argv, 1));
    return {};
}

IO_METHOD(bytesio_getstate) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyBytesIO * p, bio_open(vm, self.get()));
    std::string copy;
    size_t pos;
    {
        std::lock_guard<RawMutex> g(p->mu);
        copy = p->buf;
        pos = p->pos;
    }
    DZ_TRY(OwnedRef dict, state_dict(vm, self.get()));
    std::vector<OwnedRef> items;
    items.push_back(new_bytes(std::move(copy)));
    items.push_back(int_from_i64(static_cast<int64_t>(pos)));
    items.push_back(std::move(dict));
    return new_tuple_from_vec(std::move(items));
}

IO_METHOD(bytesio_setstate) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef state = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyBytesIO * p, bio(vm, self.get()));
    if (!is_tuple(state.get()))
        return new_type_error(vm, "Expected type 'tuple' but '" + type_short_name(state->type_obj()) + "' found.");
    if (p->closed) return new_value_error(vm, "__setstate__ on closed file");
    if (tuple_len(state.get()) != 3)
        return new_type_error(vm, "__setstate__ argument should be 3-tuple, got " + std::to_string(tuple_len(state.get())));
    DZ_TRY(std::string data, bytes_like_to_vec(vm, tuple_item(state.get(), 0)));
    ObjectHeader* pos_obj = tuple_item(state.get(), 1);
    int64_t pos;
    if (!is_int(pos_obj) || !int_to_i64(pos_obj, pos))
        return new_type_error(vm, "second item of state must be an integer, not " + type_short_name(pos_obj->type_obj()));
    if (pos < 0) return new_value_error(vm, "position value cannot be negative");
    {
        std::lock_guard<RawMutex> g(p->mu);
        if (p->exports.load() > 0) return resize_error(vm);
        p->buf = std::move(data);
        p->pos = static_cast<size_t>(pos);
    }
    DZ_CHECK(restore_dict(vm, self.get(), tuple_item(state.get(), 2)));
    return none_ref(vm);
}

const PyMethodDef kBytesIOMethods[] = {
    M("__getstate__", bytesio_getstate, methflags::NOARGS, "($self, /)"),
    M("__setstate__", bytesio_setstate, kVar, "($self, state, /)"),
    M("readable", bytesio_true, methflags::NOARGS, "($self, /)"),
    M("seekable", bytesio_true, methflags::NOARGS, "($self, /)"),
    M("writable", bytesio_true, methflags::NOARGS, "($self, /)"),
    M("close", bytesio_close, methflags::NOARGS, "($self, /)"),
    M("flush", bytesio_flush, methflags::NOARGS, "($self, /)"),
    M("isatty", bytesio_false, methflags::NOARGS, "($self, /)"),
    M("tell", (memio_tell<PyBytesIO, bio_open>), methflags::NOARGS, "($self, /)"),
    M("write", bytesio_write, kVar, "($self, b, /)"),
    M("read", bytesio_read, kVar, "($self, size=-1, /)"),
    M("read1", bytesio_read, kVar, "($self, size=-1, /)"),
    M("readinto", bytesio_readinto, kVar, "($self, buffer, /)"),
    M("readline", bytesio_readline, kVar, "($self, size=-1, /)"),
    M("getvalue", bytesio_getvalue, methflags::NOARGS, "($self, /)"),
    M("getbuffer", bytesio_getbuffer, methflags::NOARGS, "($self, /)"),
    M("seek", bytesio_seek, kVar, "($self, pos, whence=0, /)"),
    M("truncate", bytesio_truncate, kVar, "($self, size=None, /)"),
};

// ---- StringIO ------------------------------------------------------------------------------

CallResult<PyStringIO*> sio(VirtualMachine& vm, ObjectHeader* self) {
    if (PyStringIO* p = payload_of<PyStringIO>(self)) return p;
    return new_downcast_type_error(vm, io_classes().stringio, self);
}

CallResult<PyStringIO*> sio_open(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyStringIO * p, sio(vm, self));
    if (p->closed) return closed_error(vm);
    return p;
}

// Decodes WTF-8 text into out (room for its characters).
void decode_into(char32_t* out, std::string_view wtf8) {
    for (size_t i = 0; i < wtf8.size();) {
        uint32_t len = utf8_char_len(static_cast<uint8_t>(wtf8[i]));
        if (len == 0 || i + len > wtf8.size()) len = 1;
        *out++ = len == 1 ? static_cast<unsigned char>(wtf8[i]) : decode_wtf8_char(wtf8.data() + i);
        i += len;
    }
}

OwnedRef str_of(const char32_t* p, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) push_code_point(out, p[i]);
    return str_object_from_wtf8(std::move(out));
}

// Characters in n bytes of WTF-8: the bytes that are not continuation bytes.
size_t count_wtf8_chars(const char* s, size_t n) {
    size_t c = 0;
    for (size_t i = 0; i < n; ++i) c += (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80;
    return c;
}

// The byte offset k characters after byte offset b.
size_t skip_chars(const char* s, size_t b, size_t k) {
    for (; k > 0; --k) b += utf8_char_len(static_cast<uint8_t>(s[b]));
    return b;
}

// A str of a slice of the appended form's text that holds `chars`
// characters; `whole` is the kind of the whole text.
ObjResult sio_str(VirtualMachine& vm, std::string_view text, StrKind whole, size_t chars) {
    if (text.empty()) return empty_str();
    StrKind kind = text.size() == chars ? StrKind::Ascii
                   : whole == StrKind::Wtf8 ? detect_str_kind(text)
                                            : whole;
    if (text.size() <= kStrInlineBytes) return str_from_wtf8_kind(text, kind);
    DZ_TRY(PyStr s, make_str_payload_checked(vm, text, kind));
    s.text.note_char_count(static_cast<uint32_t>(chars));
    return new_str_object(std::move(s));
}

// Texts from this size on are handed to the str getvalue() makes rather
// than copied into it.
constexpr size_t kLendBytes = 4096;

// The whole text of a stream in the appended form as a str. A large text is
// not copied: the str takes the stream's block, which the stream goes on
// reading through the str until it next writes (see SioBytes), and a second
// getvalue() before then gives the same str.
ObjResult sio_value_locked(VirtualMachine& vm, PyStringIO* p) {
    SioBytes& b = p->bytes;
    if (b.lent_to) {
        if (b.len == str_payload(b.lent_to.get())->text.len) return OwnedRef::borrow(b.lent_to.get());
    } else if (b.len >= kLendBytes) {
        // The object is made first: once the str holds the block, nothing
        // may fail.
        OwnedRef obj = new_str_object(PyStr());
        if (b.cap > b.len) {
            if (char* fitted = static_cast<char*>(std::realloc(b.data, b.len))) b.data = fitted;
        }
        PyStr made = make_str_payload_adopt(b.data, b.len, p->kind);
        made.text.note_char_count(static_cast<uint32_t>(p->chars));
        StrText& t = str_payload(obj.get())->text;
        t.~StrText();
        new (&t) StrText(std::move(made.text));
        b.cap = 0;
        b.lent_to = OwnedRef::borrow(obj.get());
        return obj;
    }
    return sio_str(vm, b.view(), p->kind, p->chars);
}

size_t sio_size(const PyStringIO* p) { return p->indexed ? p->cps.size() : p->chars; }

// The byte offset of character c (c <= chars) of the appended form, found
// from the start, or forward or back from the remembered position, which it
// then becomes.
size_t sio_byte_of(PyStringIO* p, size_t c) {
    if (p->kind == StrKind::Ascii) return c;
    if (c >= p->chars) return p->bytes.len;
    const char* s = p->bytes.data;
    size_t b;
    if (c >= p->mark_char) {
        b = skip_chars(s, p->mark_byte, c - p->mark_char);
    } else if (c < p->mark_char - c) {
        b = skip_chars(s, 0, c);
    } else {
        b = p->mark_byte;
        for (size_t k = p->mark_char; k > c; --k) b = wtf8_prev_boundary(s, static_cast<uint32_t>(b));
    }
    p->mark_char = c;
    p->mark_byte = b;
    return b;
}

void sio_clear_appended(PyStringIO* p) {
    p->chars = 0;
    p->kind = StrKind::Ascii;
    p->mark_char = p->mark_byte = 0;
}

// Switches an appended stream to the indexed form; false when the memory
// cannot be had (the stream is then unchanged).
bool sio_to_indexed(PyStringIO* p) {
    std::u32string cps;
    if (!grow_to(cps, p->chars)) return false;
    decode_into(cps.data(), p->bytes.view());
    p->cps = std::move(cps);
    p->bytes.release();
    sio_clear_appended(p);
    p->indexed = true;
    return true;
}

// Switches an indexed stream back to the appended form; false when the
// memory cannot be had (the stream is then unchanged).
bool sio_to_appended(PyStringIO* p) {
    size_t n = 0;
    bool wide = false, surrogate = false;
    for (char32_t c : p->cps) {
        n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        wide |= c >= 0x80;
        surrogate |= is_surrogate(c);
    }
    if (!p->bytes.reserve_more(n)) return false;
    char* d = p->bytes.end();
    for (char32_t c : p->cps) d += encode_utf8_char_to(c, d);
    p->bytes.len = n;
    p->chars = p->cps.size();
    p->kind = surrogate ? StrKind::Wtf8 : wide ? StrKind::Utf8 : StrKind::Ascii;
    p->mark_char = p->mark_byte = 0;
    std::u32string().swap(p->cps);
    p->indexed = false;
    return true;
}

// The bytes text takes once its line ends are translated for the mode
// (only "\r\n" output makes it longer).
size_t translated_size(std::string_view s, Newlines mode) {
    if (mode != Newlines::Crlf) return s.size();
    return s.size() + static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

// Writes s to dst (translated_size bytes of room) with its line ends
// translated for the mode, noting those seen in universal mode; returns the
// bytes written. Only line ends change, one byte for one character each.
size_t translate_into(char* dst, std::string_view s, Newlines mode, uint8_t& seen) {
    const char* src = s.data();
    const size_t n = s.size();
    if (n == 0) return 0;
    switch (mode) {
    case Newlines::Universal: {
        if (!std::memchr(src, '\r', n)) {
            if (!(seen & 1) && std::memchr(src, '\n', n)) seen |= 1;
            std::memcpy(dst, src, n);
            return n;
        }
        char* o = dst;
        for (size_t i = 0; i < n; ++i) {
            char c = src[i];
            if (c == '\r') {
                if (i + 1 < n && src[i + 1] == '\n') {
                    seen |= 4;
                    ++i;
                } else {
                    seen |= 2;
                }
                c = '\n';
            } else if (c == '\n') {
                seen |= 1;
            }
            *o++ = c;
        }
        return static_cast<size_t>(o - dst);
    }
    case Newlines::Cr: {
        std::memcpy(dst, src, n);
        for (char* q = dst; (q = static_cast<char*>(std::memchr(q, '\n', static_cast<size_t>(dst + n - q))));)
            *q++ = '\r';
        return n;
    }
    case Newlines::Crlf: {
        char* o = dst;
        size_t i = 0;
        while (const char* nl = static_cast<const char*>(std::memchr(src + i, '\n', n - i))) {
            size_t k = static_cast<size_t>(nl - (src + i));
            std::memcpy(o, src + i, k);
            o += k;
            *o++ = '\r';
            *o++ = '\n';
            i += k + 1;
            if (i == n) break;
        }
        std::memcpy(o, src + i, n - i);
        return static_cast<size_t>(o + (n - i) - dst);
    }
    default:
        std::memcpy(dst, src, n);
        return n;
    }
}

// Writes s (`chars` characters of kind `kind`) at the end of an appended
// stream, first filling with NULs up to the position where that lies past
// the end; false when the memory cannot be had.
bool sio_append_locked(PyStringIO* p, std::string_view s, size_t chars, StrKind kind) {
    const size_t gap = p->pos > p->chars ? p->pos - p->chars : 0;
    const size_t need = translated_size(s, p->newline);
    if (gap > kMaxStrBytes) return false;
    if (gap + need == 0) return true;
    if (!p->bytes.reserve_more(gap + need)) return false;
    char* dst = p->bytes.end();
    if (gap) std::memset(dst, 0, gap);
    const size_t wrote = translate_into(dst + gap, s, p->newline, p->seen);
    p->bytes.len += gap + wrote;
    p->chars += gap + chars + wrote - s.size();
    if (kind > p->kind) p->kind = kind;
    p->pos = p->chars;
    return true;
}

// Writes s (`chars` characters) at the position of the indexed form,
// switching to it first; false when the memory cannot be had.
bool sio_write_indexed_locked(PyStringIO* p, std::string_view s, size_t chars) {
    if (!p->indexed && !sio_to_indexed(p)) return false;
    std::string translated;
    std::string_view t = s;
    if (p->newline == Newlines::Universal || p->newline == Newlines::Cr || p->newline == Newlines::Crlf) {
        translated.resize(translated_size(s, p->newline));
        translated.resize(translate_into(translated.data(), s, p->newline, p->seen));
        t = translated;
    }
    const size_t n = chars + t.size() - s.size();
    const size_t end = p->pos + n;
    if (end > p->cps.size() && !grow_to(p->cps, end)) return false;
    decode_into(p->cps.data() + p->pos, t);
    p->pos = end;
    return true;
}

// Writes str object `text` at the position: appended at the end while the
// stream is in its appended form and the position is not before the end.
bool sio_write_locked(PyStringIO* p, ObjectHeader* text) {
    const StrText& st = str_payload(text)->text;
    std::string_view s = st.view();
    const size_t chars = text_char_len(st);
    if (!p->indexed && p->pos >= p->chars) return sio_append_locked(p, s, chars, st.kind);
    if (s.empty() && p->pos <= sio_size(p)) return true;
    return sio_write_indexed_locked(p, s, chars);
}

} // namespace
CallResult<Newlines> parse_newline(VirtualMachine& vm, ObjectHeader* o) {
    if (is_none(vm, o)) return Newlines::Universal;
    std::string_view s;
    if (!str_utf8(o, s))
        return new_type_error(vm, "newline argument must be str or None, not " +
                                      type_short_name(o->type_obj()));
    if (s.empty()) return Newlines::Passthrough;
    if (s == "\n") return Newlines::Lf;
    if (s == "\r") return Newlines::Cr;
    if (s == "\r\n") return Newlines::Crlf;
    // The text as it is; its repr only when it holds lone surrogates.
    if (str_payload(o)->text.kind != StrKind::Wtf8) return new_value_error(vm, "illegal newline value: " + std::string(s));
    DZ_TRY(OwnedRef r, object_repr(vm, o));
    return new_value_error(vm, "illegal newline value: " + std::string(as_wtf8(r.get())));
}
namespace {

ObjResult stringio_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    args.clear();
    return new_io_instance<PyStringIO>(cls);
}

// Empties the stream into its appended form.
void sio_reset_locked(PyStringIO* p) {
    p->bytes.release();
    std::u32string().swap(p->cps);
    p->indexed = false;
    sio_clear_appended(p);
    p->pos = 0;
}

VoidResult stringio_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_TRY(PyStringIO * p, sio(vm, self));
    ArgBinder b(vm, args, CallDescription("StringIO"), 0, 2);
    OwnedRef init = b.pos_or_kw("initial_value");
    OwnedRef nl = b.pos_or_kw("newline");
    DZ_CHECK(b.finish());
    Newlines mode = Newlines::Lf;
    if (nl) {
        DZ_TRY(Newlines m, parse_newline(vm, nl.get()));
        mode = m;
    }
    bool has_init = init && !is_none(vm, init.get());
    if (has_init && !is_str(init.get()))
        return new_type_error(vm, "Expected type 'str' but '" + type_short_name(init->type_obj()) + "' found.");
    std::lock_guard<RawMutex> g(p->mu);
    p->newline = mode;
    p->seen = 0;
    sio_reset_locked(p);
    p->closed = false;
    if (has_init && !sio_write_locked(p, init.get())) return new_memory_error(vm);
    p->pos = 0;
    return {};
}

IO_METHOD(stringio_getvalue) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStringIO * p, sio_open(vm, self.get()));
    std::lock_guard<RawMutex> g(p->mu);
    if (p->indexed && !sio_to_appended(p)) return new_memory_error(vm);
    return sio_value_locked(vm, p);
}

IO_METHOD(stringio_read) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef size_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStringIO * p, sio_open(vm, self.get()));
    DZ_TRY(int64_t n, size_arg(vm, size_obj.get()));
    std::lock_guard<RawMutex> g(p->mu);
    const size_t size = sio_size(p);
    size_t avail = p->pos < size ? size - p->pos : 0;
    size_t k = n < 0 ? avail : std::min(avail, static_cast<size_t>(n));
    if (k == 0) return empty_str();
    if (p->indexed) {
        OwnedRef out = str_of(p->cps.data() + p->pos, k);
        p->pos += k;
        return out;
    }
    size_t from = sio_byte_of(p, p->pos);
    size_t to = p->kind == StrKind::Ascii ? from + k : skip_chars(p->bytes.data, from, k);
    DZ_TRY(OwnedRef out, sio_str(vm, std::string_view(p->bytes.data + from, to - from), p->kind, k));
    p->pos += k;
    p->mark_char = p->pos;
    p->mark_byte = to;
    return out;
}

// The end of the line of the indexed form that starts at `start`, per the
// newline mode.
size_t cps_line_end(const PyStringIO* p, size_t start) {
    const std::u32string& s = p->cps;
    for (size_t i = start; i < s.size(); ++i) {
        char32_t c = s[i];
        if (p->newline == Newlines::Passthrough) {
            if (c == U'\n') return i + 1;
            if (c == U'\r') return (i + 1 < s.size() && s[i + 1] == U'\n') ? i + 2 : i + 1;
        } else if (p->newline == Newlines::Cr) {
            if (c == U'\r') return i + 1;
        } else if (p->newline == Newlines::Crlf) {
            if (c == U'\r' && i + 1 < s.size() && s[i + 1] == U'\n') return i + 2;
        } else if (c == U'\n') {
            return i + 1;
        }
    }
    return s.size();
}

// The byte offset where the line of the appended form that starts at byte
// `from` ends, per the newline mode. Line ends are ASCII bytes, which never
// occur inside a longer character.
size_t bytes_line_end(const PyStringIO* p, size_t from) {
    const char* s = p->bytes.data;
    const size_t n = p->bytes.len;
    auto find = [&](char c, size_t i, size_t end) -> size_t {
        const void* hit = std::memchr(s + i, c, end - i);
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - s) : end;
    };
    switch (p->newline) {
    case Newlines::Passthrough: {
        size_t lf = find('\n', from, n);
        size_t cr = find('\r', from, lf);
        if (cr < lf) return cr + 1 < n && s[cr + 1] == '\n' ? cr + 2 : cr + 1;
        return lf < n ? lf + 1 : n;
    }
    case Newlines::Cr: {
        size_t cr = find('\r', from, n);
        return cr < n ? cr + 1 : n;
    }
    case Newlines::Crlf:
        for (size_t i = from; (i = find('\r', i, n)) < n; ++i)
            if (i + 1 < n && s[i + 1] == '\n') return i + 2;
        return n;
    default: {
        size_t lf = find('\n', from, n);
        return lf < n ? lf + 1 : n;
    }
    }
}

// The next line from the position, per the newline mode, at most `limit`
// characters when that is not negative; advances.
ObjResult sio_take_line(VirtualMachine& vm, PyStringIO* p, int64_t limit) {
    std::lock_guard<RawMutex> g(p->mu);
    if (p->pos >= sio_size(p)) return empty_str();
    const size_t start = p->pos;
    if (p->indexed) {
        size_t end = cps_line_end(p, start);
        if (limit >= 0 && end - start > static_cast<size_t>(limit)) end = start + static_cast<size_t>(limit);
        p->pos = end;
        return str_of(p->cps.data() + start, end - start);
    }
    const char* s = p->bytes.data;
    const size_t from = sio_byte_of(p, start);
    size_t to = bytes_line_end(p, from);
    size_t k = p->kind == StrKind::Ascii ? to - from : count_wtf8_chars(s + from, to - from);
    if (limit >= 0 && k > static_cast<size_t>(limit)) {
        k = static_cast<size_t>(limit);
        to = p->kind == StrKind::Ascii ? from + k : skip_chars(s, from, k);
    }
    DZ_TRY(OwnedRef out, sio_str(vm, std::string_view(s + from, to - from), p->kind, k));
    p->pos = start + k;
    p->mark_char = p->pos;
    p->mark_byte = to;
    return out;
}

IO_METHOD(stringio_readline) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef size_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStringIO * p, sio_open(vm, self.get()));
    DZ_TRY(int64_t n, size_arg(vm, size_obj.get()));
    return sio_take_line(vm, p, n);
}

ObjResult stringio_iternext(VirtualMachine& vm, ObjectHeader* self) {
    if (self->type_obj() != io_classes().stringio) {
        DZ_TRY(OwnedRef line, call_method0(vm, self, "readline"));
        if (!is_str(line.get())) return new_type_error(vm, "readline() should have returned a str object");
        if (str_char_len(line.get()) == 0) return OwnedRef();
        return line;
    }
    DZ_TRY(PyStringIO * p, sio_open(vm, self));
    DZ_TRY(OwnedRef line, sio_take_line(vm, p, -1));
    if (str_char_len(line.get()) == 0) return OwnedRef();
    return line;
}

ObjResult sio_write_str(VirtualMachine& vm, PyStringIO* p, ObjectHeader* text) {
    const size_t n = str_char_len(text);
    std::lock_guard<RawMutex> g(p->mu);
    if (p->closed) return closed_error(vm);
    if (!sio_write_locked(p, text)) return new_memory_error(vm);
    return int_from_i64(static_cast<int64_t>(n));
}

IO_METHOD(stringio_write) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef text = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStringIO * p, sio_open(vm, self.get()));
    if (!is_str(text.get()))
        return new_type_error(vm, "string argument expected, got '" +
                                  type_short_name(text->type_obj()) + "'");
    return sio_write_str(vm, p, text.get());
}

// write(s) on an open stream with a str, without binding an argument
// record; anything else is declined to stringio_write.
ObjResult stringio_write_direct(VirtualMachine& vm, ObjectHeader* const* args, size_t nargs) {
    PyStringIO* p = nargs == 2 ? payload_of<PyStringIO>(args[0]) : nullptr;
    if (!p || p->closed || !is_str(args[1])) return nullptr;
    return sio_write_str(vm, p, args[1]);
}

IO_METHOD(stringio_seek) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef pos_obj = b.required();
    OwnedRef whence_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStringIO * p, sio_open(vm, self.get()));
    DZ_TRY(OwnedRef idx, to_index_int(vm, pos_obj.get()));
    int64_t pos;
    if (!int_to_i64(idx.get(), pos) || pos > INT32_MAX || pos < INT32_MIN)
        return new_overflow_error(vm, "Python int too large to convert to C ssize_t");
    DZ_TRY(int64_t whence, whence_arg(vm, whence_obj.get()));
    if (whence == 0 && pos < 0) return new_value_error(vm, "negative seek position " + std::to_string(pos));
    if (whence != 0 && pos != 0) return new_exception_msg(vm, vm.ctx->exc_OSError, whence == 1 ? "can't do nonzero cur-relative seeks" : "can't do nonzero end-relative seeks");
    std::lock_guard<RawMutex> g(p->mu);
    if (whence == 1) pos = static_cast<int64_t>(p->pos);
    if (whence == 2) pos = static_cast<int64_t>(sio_size(p));
    p->pos = static_cast<size_t>(pos);
    return int_from_i64(pos);
}

IO_METHOD(stringio_truncate) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef size_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStringIO * p, sio_open(vm, self.get()));
    DZ_TRY(int64_t size, truncate_size_arg(vm, size_obj.get()));
    std::lock_guard<RawMutex> g(p->mu);
    if (size < 0) size = static_cast<int64_t>(p->pos);
    const size_t keep = static_cast<size_t>(size);
    if (keep >= sio_size(p)) return int_from_i64(size);
    if (p->indexed) {
        p->cps.resize(keep);
        // An emptied stream starts again in the appended form.
        if (keep == 0) {
            std::u32string().swap(p->cps);
            p->indexed = false;
            sio_clear_appended(p);
        }
        return int_from_i64(size);
    }
    const size_t b_end = sio_byte_of(p, keep);
    p->bytes.len = b_end;
    p->chars = keep;
    if (b_end == keep) p->kind = StrKind::Ascii;
    else if (p->kind == StrKind::Wtf8) p->kind = detect_str_kind(p->bytes.view());
    return int_from_i64(size);
}

IO_METHOD(stringio_close) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStringIO * p, sio(vm, self.get()));
    std::lock_guard<RawMutex> g(p->mu);
    p->closed = true;
    sio_reset_locked(p);
    return none_ref(vm);
}

ObjResult sio_flag(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool value) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStringIO * p, sio_open(vm, self.get()));
    (void)p;
    return bool_ref(vm, value);
}
IO_METHOD(stringio_true) { return sio_flag(vm, args, d, true); }

ObjResult stringio_closed_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyStringIO * p, sio(vm, self));
    return bool_ref(vm, p->closed);
}
ObjResult stringio_line_buffering_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyStringIO * p, sio_open(vm, self));
    (void)p;
    return bool_ref(vm, false);
}
ObjResult stringio_newlines_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyStringIO * p, sio_open(vm, self));
    uint8_t seen;
    {
        std::lock_guard<RawMutex> g(p->mu);
        seen = p->newline == Newlines::Universal ? p->seen : 0;
    }
    return newlines_value(vm, seen);
}

IO_METHOD(stringio_getstate) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStringIO * p, sio_open(vm, self.get()));
    OwnedRef value, newline;
    size_t pos;
    {
        std::lock_guard<RawMutex> g(p->mu);
        if (p->indexed && !sio_to_appended(p)) return new_memory_error(vm);
        DZ_TRY(OwnedRef v, sio_value_locked(vm, p));
        value = std::move(v);
        pos = p->pos;
        static constexpr const char* kNames[] = {nullptr, "", "\n", "\r", "\r\n"};
        const char* nl = kNames[static_cast<int>(p->newline)];
        newline = nl ? new_str(nl) : none_ref(vm);
    }
    DZ_TRY(OwnedRef dict, state_dict(vm, self.get()));
    std::vector<OwnedRef> items;
    items.push_back(std::move(value));
    items.push_back(std::move(newline));
    items.push_back(int_from_i64(static_cast<int64_t>(pos)));
    items.push_back(std::move(dict));
    return new_tuple_from_vec(std::move(items));
}

IO_METHOD(stringio_setstate) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef state = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStringIO * p, sio(vm, self.get()));
    if (!is_tuple(state.get()))
        return new_type_error(vm, "Expected type 'tuple' but '" + type_short_name(state->type_obj()) + "' found.");
    if (p->closed) return new_value_error(vm, "__setstate__ on closed file");
    if (tuple_len(state.get()) != 4)
        return new_type_error(vm, "__setstate__ argument should be 4-tuple, got " + std::to_string(tuple_len(state.get())));
    ObjectHeader* text = tuple_item(state.get(), 0);
    if (!is_str(text))
        return new_type_error(vm, "Expected type 'str' but '" + type_short_name(text->type_obj()) + "' found.");
    DZ_TRY(Newlines mode, parse_newline(vm, tuple_item(state.get(), 1)));
    ObjectHeader* pos_obj = tuple_item(state.get(), 2);
    int64_t pos;
    if (!is_int(pos_obj) || !int_to_i64(pos_obj, pos))
        return new_type_error(vm, "third item of state must be an integer, got " + type_short_name(pos_obj->type_obj()));
    if (pos < 0) return new_value_error(vm, "position value cannot be negative");
    {
        // The saved value is stored as it is: its line ends were translated
        // when it was written.
        const StrText& st = str_payload(text)->text;
        std::lock_guard<RawMutex> g(p->mu);
        p->newline = mode;
        sio_reset_locked(p);
        if (!p->bytes.reserve_more(st.len)) return new_memory_error(vm);
        if (st.len) std::memcpy(p->bytes.end(), st.data(), st.len);
        p->bytes.len = st.len;
        p->chars = text_char_len(st);
        p->kind = st.kind;
        p->pos = static_cast<size_t>(pos);
    }
    DZ_CHECK(restore_dict(vm, self.get(), tuple_item(state.get(), 3)));
    return none_ref(vm);
}

const PyMethodDef kStringIOMethods[] = {
    M("__getstate__", stringio_getstate, methflags::NOARGS, "($self, /)"),
    M("__setstate__", stringio_setstate, kVar, "($self, state, /)"),
    M("close", stringio_close, methflags::NOARGS, "($self, /)"),
    M("getvalue", stringio_getvalue, methflags::NOARGS, "($self, /)"),
    M("read", stringio_read, kVar, "($self, size=-1, /)"),
    M("readline", stringio_readline, kVar, "($self, size=-1, /)"),
    M("tell", (memio_tell<PyStringIO, sio_open>), methflags::NOARGS, "($self, /)"),
    M("truncate", stringio_truncate, kVar, "($self, pos=None, /)"),
    M("seek", stringio_seek, kVar, "($self, pos, whence=0, /)"),
    {"write", &stringio_write, methflags::METHOD | kVar, "write($self, s, /)\n--\n\n", &stringio_write_direct},
    M("seekable", stringio_true, methflags::NOARGS, "($self, /)"),
    M("readable", stringio_true, methflags::NOARGS, "($self, /)"),
    M("writable", stringio_true, methflags::NOARGS, "($self, /)"),
};

}  // namespace

ObjectHeader* make_bytesio_class(ObjectHeader* base) {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_io.BytesIO";
    rec.doc = "Buffered I/O implementation using an in-memory bytes buffer.";
    rec.flags = tpflags::BASETYPE | tpflags::HAS_DICT;
    rec.basic_size = sizeof(PyBytesIO);
    rec.tp_new = &bytesio_new;
    rec.tp_init = &bytesio_init;
    rec.tp_iternext = &bytesio_iternext;
    rec.methods = kBytesIOMethods;
    rec.method_count = std::size(kBytesIOMethods);
    ObjectHeader* cls = create_static_class(ctx, base, rec);
    add_property(cls, "closed", &bytesio_closed_get, nullptr, "True if the file is closed.");
    finish_type_init(cls, "_io");
    return cls;
}

ObjectHeader* make_stringio_class(ObjectHeader* base) {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_io.StringIO";
    rec.doc =
        "Text I/O implementation using an in-memory buffer.\n\nThe initial_value argument sets the value of object.  The "
        "newline\nargument is like the one of TextIOWrapper's constructor.";
    rec.flags = tpflags::BASETYPE | tpflags::HAS_DICT;
    rec.basic_size = sizeof(PyStringIO);
    rec.tp_new = &stringio_new;
    rec.tp_init = &stringio_init;
    rec.tp_iternext = &stringio_iternext;
    rec.methods = kStringIOMethods;
    rec.method_count = std::size(kStringIOMethods);
    ObjectHeader* cls = create_static_class(ctx, base, rec);
    add_property(cls, "closed", &stringio_closed_get);
    add_property(cls, "line_buffering", &stringio_line_buffering_get);
    add_property(cls, "newlines", &stringio_newlines_get);
    finish_type_init(cls, "_io");
    return cls;
}

}  // namespace dz::io
