// The buffered streams: BufferedReader, BufferedWriter, BufferedRandom over
// any raw stream, and BufferedRWPair over two. One engine serves the first
// three; the raw stream is reached through its Python-level methods, with a
// direct path when it is a plain FileIO.
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/inherit.h"
#include "types/bytes/bytearray.h"
#include "types/bytes/bytes.h"
#include "types/io/io_internal.h"

namespace dz::io {

// Implements the buffered byte streams on top of a raw stream, plus a pair object that delegates
// to one reader and one writer. A Python-level method binds its arguments, checks the object with
// receiver, takes the stream's lock, and then works through helpers that expect the lock to be
// held already. Those helpers move bytes between rbuf or wbuf and the raw stream, and report a raw
// stream that would block as -1. Reading first flushes wbuf and writing first gives back rbuf, so
// the two buffers do not hold data together. Closing adds a per-thread ClosingScope that bounds
// lock waits, so a stuck operation on another thread ends the close with an error.
enum class BufKind : uint8_t { Reader, Writer, Random };

// State of one buffered stream. The logical position is the raw position minus the unread part of
// rbuf plus the length of wbuf, which is why each switch of direction has to settle one buffer
// before filling the other.
struct PyBuffered {
    static const ObjectVTable vtable;
    ThreadMutex lock;
    OwnedRef raw;
    bool finalizing = false;  // set by the finaliser: close asks the raw file to warn
    BufKind kind = BufKind::Reader;
    // Atomic because receiver and closed_fast read them without holding the lock. ok is set at the
    // end of a successful init, and detached is set when detach gives the raw stream away.
    std::atomic<bool> ok{false}, detached{false};
    int64_t buffer_size = kDefaultBufferSize;
    std::string rbuf;  // bytes read ahead of the position
    // Index of the first unread byte in rbuf, kept at or below rbuf.size(). Consumed bytes stay in
    // front of it until take drains the buffer or fill compacts it.
    size_t rpos = 0;
    std::string wbuf;  // bytes written and not yet handed to the raw stream
    bool fast_raw = false;  // raw is exactly a FileIO
};

// Reports the raw stream, the one object reference held here, to the visitor. The null test covers
// a stream that was not initialised or was detached.
void buffered_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    PyBuffered* b = payload_unchecked<PyBuffered>(o);
    if (b->raw) visit(b->raw.get(), ctx);
}
// Hands ownership of the raw reference to the caller's list instead of dropping it here, leaving
// raw null.
void buffered_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    PyBuffered* b = payload_unchecked<PyBuffered>(o);
    if (b->raw) out.push_back(b->raw.release());
}
DZ_DEFINE_PAYLOAD(PyBuffered, &buffered_traverse, &buffered_clear);

// Holds the two inner buffered streams. Both are null until init succeeds, and pair_of relies on
// that to detect an uninitialised pair.
struct PyRWPair {
    static const ObjectVTable vtable;
    OwnedRef reader, writer;
};
void rwpair_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    PyRWPair* p = payload_unchecked<PyRWPair>(o);
    if (p->reader) visit(p->reader.get(), ctx);
    if (p->writer) visit(p->writer.get(), ctx);
}
void rwpair_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    PyRWPair* p = payload_unchecked<PyRWPair>(o);
    if (p->reader) out.push_back(p->reader.release());
    if (p->writer) out.push_back(p->writer.release());
}
DZ_DEFINE_PAYLOAD(PyRWPair, &rwpair_traverse, &rwpair_clear);

namespace {

// Gives the method functions one shared signature; their bodies depend on the parameter names vm,
// args and d.
#define IO_METHOD(fn) ObjResult fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d)
// Builds one method table entry. The name and signature are joined with the "--" marker into a
// single doc string at compile time, so both must be string literals.
#define M(name, fn, flags, sig) {name, &fn, methflags::METHOD | flags, name sig "\n--\n\n"}
constexpr uint32_t kVar = methflags::FASTCALL | methflags::KEYWORDS;

// Entry check for methods that need a live raw stream. detached is tested before ok because detach
// leaves ok true, and a detached stream has its own message. It takes no lock; callers do that
// afterwards.
CallResult<PyBuffered*> receiver(VirtualMachine& vm, ObjectHeader* self) {
    if (PyBuffered* p = payload_of<PyBuffered>(self)) {
        if (p->detached) return new_value_error(vm, "raw stream has been detached");
        if (!p->ok) return new_value_error(vm, "I/O operation on uninitialized object");
        return p;
    }
    return new_downcast_type_error(vm, io_classes().buffered_reader, self);
}

size_t unread(const PyBuffered* b) { return b->rbuf.size() - b->rpos; }

// ---- raw calls ------------------------------------------------------------------------------

// Reads at most n bytes from the raw stream, appending them to `out`: the
// count (0 at end of file) or -1 when the raw stream would block.
CallResult<int64_t> raw_read(VirtualMachine& vm, PyBuffered* b, size_t n, std::string& out) {
    // For an exact FileIO the bytes are read straight into the tail of out, with no Python call or
    // temporary object. out grows by n first and is then cut back to what arrived: with 100 bytes
    // present, n = 8192 and 50 read, it ends at 150.
    if (b->fast_raw) {
        size_t old = out.size();
        try {
            out.resize(old + n);
        } catch (const std::bad_alloc&) {
            return new_memory_error(vm);
        } catch (const std::length_error&) {
            return new_memory_error(vm);
        }
        CallResult<int64_t> r = fileio_read_into(vm, fileio_of(b->raw.get()), out.data() + old, n);
        // On an error or a would-block answer out returns to its old length, so the filler bytes
        // from resize do not reach the caller as data.
        if (!r.ok() || r.value() < 0) {
            out.resize(old);
            return r;
        }
        out.resize(old + static_cast<size_t>(r.value()));
        return r;
    }
    // Other raw streams fill a temporary bytearray of n bytes through their readinto method.
    DZ_TRY(std::string zeros, alloc_bytes_or_memory_error(vm, static_cast<int64_t>(n)));
    OwnedRef ba = new_bytearray(std::move(zeros));
    ObjectHeader* argv[] = {ba.get()};
    DZ_TRY(OwnedRef got, call_method_by_name(vm, b->raw.get(), "readinto", argv, 1));
    if (is_none(vm, got.get())) return int64_t(-1);
    int64_t k;
    // The count comes from arbitrary Python code, so it must be an int in 0..n before it is used
    // as a length. With n = 8192, an answer of 9000 raises OSError.
    if (!is_int(got.get()) || !int_to_i64(got.get(), k) || k < 0 || k > static_cast<int64_t>(n)) {
        int64_t shown = 0;
        if (got && is_int(got.get())) (void)int_to_i64(got.get(), shown);
        return new_exception_msg(vm, vm.ctx->exc_OSError,
                                 "raw readinto() returned invalid length " + std::to_string(shown) +
                                     " (should have been between 0 and " + std::to_string(n) + ")");
    }
    {
        // Only the k bytes read are copied, not the whole area.
        ByteArrayRead r(payload_unchecked<PyByteArray>(ba.get()));
        out.append(r.bytes().substr(0, static_cast<size_t>(k)));
    }
    return k;
}

// Offers data to the raw stream once and returns how many bytes it took, which may be fewer than
// offered, or -1 when the raw write answers None. Callers must go on from the returned count.
CallResult<int64_t> raw_write(VirtualMachine& vm, PyBuffered* b, std::string_view data) {
    if (b->fast_raw) return fileio_write_bytes(vm, fileio_of(b->raw.get()), data.data(), data.size());
    OwnedRef bytes = new_bytes(std::string(data));
    ObjectHeader* argv[] = {bytes.get()};
    DZ_TRY(OwnedRef got, call_method_by_name(vm, b->raw.get(), "write", argv, 1));
    if (is_none(vm, got.get())) return int64_t(-1);
    int64_t k;
    // A count above the offered size would push the callers' write offsets past the end of their
    // data, so it is rejected here.
    if (!is_int(got.get()) || !int_to_i64(got.get(), k) || k < 0 || k > static_cast<int64_t>(data.size()))
        return new_exception_msg(vm, vm.ctx->exc_OSError,
                                 "raw write() returned invalid length (should have been between 0 and " +
                                     std::to_string(data.size()) + ")");
    return k;
}

// Moves the raw position and returns the new absolute one. It knows nothing of the buffers, so
// callers must first flush wbuf and allow for the unread part of rbuf.
CallResult<int64_t> raw_seek(VirtualMachine& vm, PyBuffered* b, int64_t pos, int whence) {
    OwnedRef p = int_from_i64(pos), w = int_from_i64(whence);
    ObjectHeader* argv[] = {p.get(), w.get()};
    DZ_TRY(OwnedRef r, call_method_by_name(vm, b->raw.get(), "seek", argv, 2));
    int64_t out;
    if (!is_int(r.get()) || !int_to_i64(r.get(), out)) return new_type_error(vm, "seek() should return an integer");
    if (out < 0) return new_exception_msg(vm, vm.ctx->exc_OSError, "Raw stream returned invalid position " + std::to_string(out));
    return out;
}

// Returns the raw stream's own position, which differs from the logical one while either buffer
// holds data; buffered_tell and buffered_truncate make the correction.
CallResult<int64_t> raw_tell(VirtualMachine& vm, PyBuffered* b) {
    DZ_TRY(OwnedRef r, call_method0(vm, b->raw.get(), "tell"));
    int64_t out;
    if (!is_int(r.get()) || !int_to_i64(r.get(), out)) return new_type_error(vm, "tell() should return an integer");
    if (out < 0) return new_exception_msg(vm, vm.ctx->exc_OSError, "Raw stream returned invalid position " + std::to_string(out));
    return out;
}

CallResult<bool> raw_closed(VirtualMachine& vm, PyBuffered* b) {
    if (b->fast_raw) {
        DZ_TRY(OwnedRef c, get_attr_str(vm, b->raw.get(), "closed"));
        return c.get() == vm.ctx->true_value;
    }
    return stream_closed(vm, b->raw.get());
}

// The closed test of the raw stream; `what` is the message when closed (the
// plain closed-file text when none is given).
VoidResult check_open(VirtualMachine& vm, PyBuffered* b, const char* what = nullptr) {
    DZ_TRY(bool c, raw_closed(vm, b));
    if (c) return what ? PyErr(new_value_error(vm, what)) : closed_error(vm);
    return {};
}

// BlockingIOError(EAGAIN, ..., written): `written` bytes of the caller's data
// were taken (into the buffer or the raw stream) and must not be sent again.
PyErr blocking_error(VirtualMachine& vm, int64_t written) {
    OwnedRef no = int_from_i64(EAGAIN);
    OwnedRef msg = new_str("write could not complete without blocking");
    OwnedRef count = int_from_i64(written);
    ObjectHeader* argv[] = {no.get(), msg.get(), count.get()};
    // Should building the BlockingIOError itself fail, that failure is returned in its place, so
    // the caller gets an error either way.
    ObjResult e = call_exception_class(vm, vm.ctx->exc_BlockingIOError, argv, 3);
    if (!e.ok()) return e.take_err();
    return PyErr(e.take());
}

// Hands every pending written byte to the raw stream.
VoidResult flush_writes(VirtualMachine& vm, PyBuffered* b) {
    size_t done = 0;
    while (done < b->wbuf.size()) {
        CallResult<int64_t> n = raw_write(vm, b, std::string_view(b->wbuf).substr(done));
        if (!n.ok()) {
            b->wbuf.erase(0, done);
            return n.take_err();
        }
        if (n.value() < 0) {
            b->wbuf.erase(0, done);
            // Reports 0 because these bytes came from earlier writes; none of the current caller's
            // data has been looked at yet.
            return blocking_error(vm, 0);
        }
        done += static_cast<size_t>(n.value());
    }
    b->wbuf.clear();
    return {};
}

// Gives the read-ahead back to the raw stream (its position moves back).
VoidResult drop_read_ahead(VirtualMachine& vm, PyBuffered* b) {
    size_t n = unread(b);
    b->rbuf.clear();
    b->rpos = 0;
    // The raw stream is ahead of the logical position by exactly the unread bytes. With the raw
    // position at 8192 and 8092 bytes unread, a relative seek of -8092 puts it at 100.
    if (n) DZ_CHECK(raw_seek(vm, b, -static_cast<int64_t>(n), 1));
    return {};
}

// Must run under the lock before any read-side helper. The kind test comes first, so a writer
// reports an unsupported operation even when closed. Pending writes go out before the read,
// because the raw stream has to stand at the logical position first.
VoidResult before_read(VirtualMachine& vm, PyBuffered* b, const char* what = nullptr) {
    if (b->kind == BufKind::Writer) return unsupported(vm, "read");
    DZ_CHECK(check_open(vm, b, what));
    if (!b->wbuf.empty()) DZ_CHECK(flush_writes(vm, b));
    return {};
}

// Refills the read-ahead with one raw read: the count or -1 (would block).
CallResult<int64_t> fill(VirtualMachine& vm, PyBuffered* b) {
    // Drops the consumed prefix before appending, so rbuf does not grow with bytes that were
    // already delivered.
    if (b->rpos > 0) {
        b->rbuf.erase(0, b->rpos);
        b->rpos = 0;
    }
    return raw_read(vm, b, static_cast<size_t>(b->buffer_size), b->rbuf);
}

// Removes up to n unread bytes and returns them, fewer when the buffer holds fewer. A drained
// buffer is reset at once, so an empty rbuf means there is no read-ahead, which buffered_write
// relies on.
std::string take(PyBuffered* b, size_t n) {
    n = std::min(n, unread(b));
    std::string out = b->rbuf.substr(b->rpos, n);
    b->rpos += n;
    if (b->rpos == b->rbuf.size()) {
        b->rbuf.clear();
        b->rpos = 0;
    }
    return out;
}

// read() with no size over a raw stream that is not a plain FileIO: one
// call of the raw class's `readall` when it has one, else `read()` until it
// gives empty bytes or None. `out` holds the bytes already buffered; a
// would-block answer with nothing at all read gives the null result (None).
CallResult<OwnedRef> read_rest_of_raw(VirtualMachine& vm, PyBuffered* b, std::string out) {
    // A null result without an error means that the raw class has no readall, and the loop over
    // read() below is used instead.
    DZ_TRY(OwnedRef readall, lookup_special_method(vm, b->raw.get(), intern_str("readall")));
    if (readall) {
        DZ_TRY(OwnedRef got, call_object(vm, readall.get(), nullptr, 0));
        if (is_none(vm, got.get())) {
            if (out.empty()) return OwnedRef();
            return new_bytes(std::move(out));
        }
        std::string_view v;
        if (!is_bytes(got.get()) || !bytes_data(got.get(), v))
            return new_downcast_type_error(vm, vm.ctx->bytes_type, got.get());
        // With nothing buffered, the raw stream's own bytes object is returned as it is, without a
        // copy.
        if (out.empty()) return got;
        out.append(v);
        return new_bytes(std::move(out));
    }
    // Keeps the chunks alive and joins them once at the end with the exact total reserved, rather
    // than growing one string on each read.
    std::vector<OwnedRef> chunks;
    size_t total = out.size();
    for (;;) {
        DZ_TRY(OwnedRef got, call_method0(vm, b->raw.get(), "read"));
        std::string_view v;
        if (!is_none(vm, got.get()) && (!is_bytes(got.get()) || !bytes_data(got.get(), v)))
            return new_downcast_type_error(vm, vm.ctx->bytes_type, got.get());
        // v stays empty both for None and for empty bytes, so either one ends the loop. They are
        // told apart only when nothing was read at all: None gives the null result, empty bytes
        // are returned as end of file.
        if (v.empty()) {
            if (total == 0) {
                if (is_none(vm, got.get())) return OwnedRef();
                return got;
            }
            break;
        }
        total += v.size();
        chunks.push_back(std::move(got));
    }
    out.reserve(total);
    for (const OwnedRef& c : chunks) {
        std::string_view v;
        bytes_data(c.get(), v);
        out.append(v);
    }
    return new_bytes(std::move(out));
}

// read(n): short only at end of file; null when nothing could be read without blocking.
CallResult<OwnedRef> read_locked(VirtualMachine& vm, PyBuffered* b, int64_t n) {
    // A negative n means read to the end. The buffered bytes come first in the result because they
    // precede the raw position.
    if (n < 0) {
        std::string out = take(b, unread(b));
        if (b->fast_raw) {
            DZ_TRY(int64_t got, fileio_read_to_end(vm, fileio_of(b->raw.get()), out));
            if (got < 0 && out.empty()) return OwnedRef();
            return new_bytes(std::move(out));
        }
        return read_rest_of_raw(vm, b, std::move(out));
    }
    size_t want = static_cast<size_t>(n);
    std::string out = take(b, want);
    // When this loop runs the read-ahead is already drained, so raw bytes can be appended directly
    // to out without getting out of order.
    while (out.size() < want) {
        size_t rest = want - out.size();
        int64_t got;
        // Rounds the missing amount down to whole buffers. With 20000 bytes missing and a
        // buffer_size of 8192, whole is 16384, and the remaining 3616 go through fill. The
        // division is why init insists on a positive buffer size.
        const size_t whole = rest - rest % static_cast<size_t>(b->buffer_size);
        if (whole > 0) {
            // Whole buffers go straight into the result; only the tail is
            // read through the buffer.
            DZ_TRY(int64_t g, raw_read(vm, b, whole, out));
            got = g;
        } else {
            DZ_TRY(int64_t g, fill(vm, b));
            got = g;
            out += take(b, rest);
        }
        // A would-block answer after some data returns that data; the null result is kept for the
        // case where nothing was read.
        if (got < 0) {
            if (out.empty()) return OwnedRef();
            break;
        }
        if (got == 0) break;
    }
    return new_bytes(std::move(out));
}

// Collects one line, including its newline, across as many refills as it takes. A negative limit
// means no limit. End of file and a would-block answer both return what was gathered so far,
// possibly an empty string.
CallResult<std::string> readline_locked(VirtualMachine& vm, PyBuffered* b, int64_t limit) {
    std::string out;
    for (;;) {
        size_t avail = unread(b);
        // The subtraction cannot wrap, since the loop returns as soon as out reaches limit. With
        // limit 10, 6 bytes gathered and 20 available, room is 4, so the newline search stops at
        // the limit.
        size_t room = limit < 0 ? avail : std::min(avail, static_cast<size_t>(limit) - out.size());
        const char* start = b->rbuf.data() + b->rpos;
        const void* nl = room ? std::memchr(start, '\n', room) : nullptr;
        if (nl) {
            out += take(b, static_cast<size_t>(static_cast<const char*>(nl) - start) + 1);
            return out;
        }
        // No newline within room, so those bytes all belong to the line. If the limit is still not
        // reached, room was the whole read-ahead and the buffer is now empty for fill.
        out += take(b, room);
        if (limit >= 0 && out.size() >= static_cast<size_t>(limit)) return out;
        DZ_TRY(int64_t got, fill(vm, b));
        if (got <= 0) return out;
    }
}

// ---- methods --------------------------------------------------------------------------------


std::atomic<int32_t> g_close_wait_ms{10000};

// The closes running on this thread, innermost first.
thread_local ClosingScope* t_closing = nullptr;

// Picks the waiting rule. A thread inside a close of this same stream gets a bounded wait, also
// when it arrives here indirectly through the flush method that close calls. Other callers use the
// lock without that limit.
ThreadMutexGuard lock_buffered(PyBuffered* b) {
    if (t_closing && ClosingScope::of(b)) return ThreadMutexGuard(b->lock, buffered_close_wait());
    return ThreadMutexGuard(b->lock);
}

// The error of a failed lock_buffered: reentry, or a close whose wait for
// another thread's operation timed out.
PyErr lock_error(VirtualMachine& vm, PyBuffered* b, const ThreadMutexGuard& g) {
    if (!g.timed_out()) return reentrant_error(vm, "buffered io");
    // Leaves a mark on the close in progress. The timeout may happen inside a flush called through
    // Python, and the mark lets buffered_close tell it from an ordinary flush failure.
    if (ClosingScope* s = ClosingScope::of(b)) s->mark_timed_out();
    return close_timeout_error(vm);
}

// Declares guard_ in the enclosing scope and holds the lock until that scope ends; when the lock
// is not obtained, it returns the error from the function. It expands to several statements, so it
// cannot be the body of an if without braces, and a scope can hold only one.
#define LOCK_OR_FAIL(b)                          \
    ThreadMutexGuard guard_ = lock_buffered(b);  \
    if (!guard_.ok()) return lock_error(vm, (b), guard_)

// Ignores the constructor arguments, which init parses. The new object is unusable until then,
// because ok is still false.
ObjResult buffered_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    args.clear();
    return new_io_instance<PyBuffered>(cls);
}

// Shared initialiser of the three classes; kind decides which abilities the raw stream must
// confirm. The questions to the raw stream come before the lock and before any change, so a failed
// repeated init leaves the previous state as it was.
VoidResult buffered_init_kind(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args, BufKind kind,
                              const char* name) {
    PyBuffered* b = payload_of<PyBuffered>(self);
    if (!b) return new_downcast_type_error(vm, io_classes().buffered_reader, self);
    ArgBinder a(vm, args, CallDescription(name), 1, 2);
    OwnedRef raw = a.pos_or_kw("raw", true, 1);
    OwnedRef size_obj = a.pos_or_kw("buffer_size");
    DZ_CHECK(a.finish());
    int64_t size = kDefaultBufferSize;
    if (size_obj) {
        DZ_TRY(int64_t s, size_arg(vm, size_obj.get()));
        size = s;
    }
    if (kind != BufKind::Writer) {
        DZ_TRY(OwnedRef r, call_method0(vm, raw.get(), "readable"));
        DZ_TRY(bool yes, object_is_true(vm, r.get()));
        if (!yes) return unsupported(vm, "File or stream is not readable");
    }
    if (kind != BufKind::Reader) {
        DZ_TRY(OwnedRef r, call_method0(vm, raw.get(), "writable"));
        DZ_TRY(bool yes, object_is_true(vm, r.get()));
        if (!yes) return unsupported(vm, "File or stream is not writable.");
    }
    if (kind == BufKind::Random) {
        DZ_TRY(OwnedRef r, call_method0(vm, raw.get(), "seekable"));
        DZ_TRY(bool yes, object_is_true(vm, r.get()));
        if (!yes) return unsupported(vm, "File or stream is not seekable");
    }
    // Zero must be refused because read_locked takes a remainder by buffer_size. The test follows
    // the capability checks, so an unreadable raw stream is reported ahead of a bad size.
    if (size <= 0) return new_value_error(vm, "buffer size must be strictly positive");
    LOCK_OR_FAIL(b);
    b->kind = kind;
    // Read before raw is moved from on the next line. Only the exact class qualifies: a subclass
    // of FileIO may override its methods, and the direct path would bypass them.
    b->fast_raw = raw->type_obj() == io_classes().fileio;
    b->raw = std::move(raw);
    b->buffer_size = size;
    b->rbuf.clear();
    b->rpos = 0;
    b->wbuf.clear();
    b->detached = false;
    // Set last, once the other fields describe a usable stream, because receiver tests it without
    // the lock.
    b->ok = true;
    return {};
}
VoidResult reader_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    return buffered_init_kind(vm, self, args, BufKind::Reader, "BufferedReader");
}
VoidResult writer_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    return buffered_init_kind(vm, self, args, BufKind::Writer, "BufferedWriter");
}
VoidResult random_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    return buffered_init_kind(vm, self, args, BufKind::Random, "BufferedRandom");
}

IO_METHOD(buffered_read) {
    ArgBinder a(vm, args, d, 1, 2);
    OwnedRef self = a.required();
    OwnedRef size_obj = a.optional();
    DZ_CHECK(a.finish());
    DZ_TRY(PyBuffered * b, receiver(vm, self.get()));
    DZ_TRY(int64_t n, size_arg(vm, size_obj.get()));
    // -1 is the one negative size allowed and selects the read-to-end branch of read_locked.
    if (n < -1) return new_value_error(vm, "read length must be non-negative or -1");
    LOCK_OR_FAIL(b);
    DZ_CHECK(before_read(vm, b, "read of closed file"));
    DZ_TRY(OwnedRef r, read_locked(vm, b, n));
    // The null result means that the raw stream had nothing ready, which Python sees as None; end
    // of file gives empty bytes instead.
    if (!r) return none_ref(vm);
    return r;
}

// Makes at most one raw read, and none when something is already buffered. With 3 bytes buffered,
// read1(100) returns just those 3.
IO_METHOD(buffered_read1) {
    ArgBinder a(vm, args, d, 1, 2);
    OwnedRef self = a.required();
    OwnedRef size_obj = a.optional();
    DZ_CHECK(a.finish());
    DZ_TRY(PyBuffered * b, receiver(vm, self.get()));
    DZ_TRY(int64_t n, size_arg(vm, size_obj.get()));
    LOCK_OR_FAIL(b);
    DZ_CHECK(before_read(vm, b, "read of closed file"));
    if (n < 0) n = b->buffer_size;
    if (n == 0) return new_bytes(std::string());
    if (unread(b) == 0) {
        // A request of at least a full buffer skips rbuf and saves a copy; smaller requests fill
        // the buffer so that the surplus serves later reads.
        if (n >= b->buffer_size) {
            std::string out;
            DZ_TRY(int64_t got, raw_read(vm, b, static_cast<size_t>(n), out));
            if (got < 0) return none_ref(vm);  // a non-blocking raw stream with nothing ready
            return new_bytes(std::move(out));
        }
        DZ_TRY(int64_t got, fill(vm, b));
        if (got < 0) return none_ref(vm);
    }
    return new_bytes(take(b, static_cast<size_t>(n)));
}

// Returns the whole unread part without advancing the position, and refills only when it is empty.
// The size argument is accepted but has no effect on the result. End of file and a would-block
// answer both give empty bytes.
IO_METHOD(buffered_peek) {
    ArgBinder a(vm, args, d, 1, 2);
    OwnedRef self = a.required();
    OwnedRef size_obj = a.optional();
    DZ_CHECK(a.finish());
    DZ_TRY(PyBuffered * b, receiver(vm, self.get()));
    LOCK_OR_FAIL(b);
    DZ_CHECK(before_read(vm, b, "peek of closed file"));
    if (unread(b) == 0) {
        DZ_TRY(int64_t got, fill(vm, b));
        (void)got;
    }
    return new_bytes(b->rbuf.substr(b->rpos));
}

// Serves readinto and readinto1; one limits the call to a single refill, so a destination larger
// than buffer_size may be only partly filled. The data is gathered in a local string under the
// lock.
ObjResult readinto_common(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool one) {
    ArgBinder a(vm, args, d, 2, 2);
    OwnedRef self = a.required();
    OwnedRef dest = a.required();
    DZ_CHECK(a.finish());
    DZ_TRY(PyBuffered * b, receiver(vm, self.get()));
    DZ_TRY(size_t len, writable_buffer_len(vm, dest.get()));
    std::string data;
    {
        LOCK_OR_FAIL(b);
        DZ_CHECK(before_read(vm, b, "readinto of closed file"));
        if (one) {
            // A zero-length destination causes no raw read and yields 0.
            if (unread(b) == 0 && len > 0) {
                DZ_TRY(int64_t got, fill(vm, b));
                if (got < 0) return none_ref(vm);
            }
            data = take(b, len);
        } else {
            DZ_TRY(OwnedRef r, read_locked(vm, b, static_cast<int64_t>(len)));
            if (!r) return none_ref(vm);
            data = std::string(bytes_view(r.get()));
        }
    }
    // The inner block has ended, so the copy into the caller's object runs without the stream's
    // lock.
    DZ_TRY(size_t k, copy_into_buffer(vm, dest.get(), data));
    return int_from_i64(static_cast<int64_t>(k));
}
IO_METHOD(buffered_readinto) { return readinto_common(vm, args, d, false); }
IO_METHOD(buffered_readinto1) { return readinto_common(vm, args, d, true); }

IO_METHOD(buffered_readline) {
    ArgBinder a(vm, args, d, 1, 2);
    OwnedRef self = a.required();
    OwnedRef size_obj = a.optional();
    DZ_CHECK(a.finish());
    DZ_TRY(PyBuffered * b, receiver(vm, self.get()));
    DZ_TRY(int64_t n, size_arg(vm, size_obj.get()));
    LOCK_OR_FAIL(b);
    DZ_CHECK(before_read(vm, b));
    DZ_TRY(std::string line, readline_locked(vm, b, n));
    return new_bytes(std::move(line));
}

// Returns the next line, or the null result at the end of the iteration.
ObjResult buffered_iternext(VirtualMachine& vm, ObjectHeader* self) {
    ObjectHeader* cls = self->type_obj();
    const IoClasses& c = io_classes();
    // Any class other than the exact reader and random classes goes through its Python-level
    // readline, so an override in a subclass is honoured. An exact BufferedWriter also comes this
    // way and gets the unsupported error from readline.
    if (cls != c.buffered_reader && cls != c.buffered_random) {
        DZ_TRY(OwnedRef line, call_method0(vm, self, "readline"));
        DZ_TRY(int64_t n, object_len(vm, line.get()));
        if (n == 0) return OwnedRef();
        return line;
    }
    DZ_TRY(PyBuffered * b, receiver(vm, self));
    LOCK_OR_FAIL(b);
    DZ_CHECK(before_read(vm, b));
    DZ_TRY(std::string line, readline_locked(vm, b, -1));
    if (line.empty()) return OwnedRef();
    return new_bytes(std::move(line));
}

// Accepts data in three steps: copy it into wbuf if it fits, else flush the older bytes, then send
// large data directly and buffer the tail. Older bytes must leave first to keep the output in
// order.
IO_METHOD(buffered_write) {
    ArgBinder a(vm, args, d, 2, 2);
    OwnedRef self = a.required();
    OwnedRef data = a.required();
    DZ_CHECK(a.finish());
    DZ_TRY(PyBuffered * b, receiver(vm, self.get()));
    if (b->kind == BufKind::Reader) return unsupported(vm, "write");
    // Copies the caller's data before the lock is taken, so the rest of the method does not depend
    // on the source object.
    DZ_TRY(std::string bytes, bytes_like_to_vec(vm, data.get()));
    LOCK_OR_FAIL(b);
    DZ_TRY(bool closed, raw_closed(vm, b));
    if (closed) return new_value_error(vm, "write to closed file");
    // Read-ahead has moved the raw position past the logical one; without stepping back, the new
    // bytes would land too far on in the file.
    if (b->rbuf.size()) DZ_CHECK(drop_read_ahead(vm, b));
    const size_t cap = static_cast<size_t>(b->buffer_size);
    const int64_t len = static_cast<int64_t>(bytes.size());
    if (b->wbuf.size() + bytes.size() <= cap) {  // fits: only copied
        b->wbuf += bytes;
        return int_from_i64(len);
    }
    VoidResult fr = flush_writes(vm, b);
    if (fr.is_err()) {
        PyErr e = fr.take_err();
        // Only a would-block failure is softened here; other errors pass on with none of the new
        // data taken.
        if (!exception_matches(e.get(), vm.ctx->exc_BlockingIOError)) return e;
        // The raw stream is full: keep what fits and report how much that was.
        size_t avail = cap > b->wbuf.size() ? cap - b->wbuf.size() : 0;
        // The partial flush may have freed enough room, in which case the write succeeds in full.
        // With a capacity of 10, 3 bytes left over and 5 new ones, all 5 are kept and 5 is
        // returned.
        if (bytes.size() <= avail) {
            b->wbuf += bytes;
            return int_from_i64(len);
        }
        // Otherwise the room is filled and exactly that amount is reported. With a capacity of 10,
        // 8 bytes left over and 5 new ones, 2 are kept and the error says 2, so the caller must
        // offer the last 3 again.
        b->wbuf.append(bytes, 0, avail);
        return blocking_error(vm, static_cast<int64_t>(avail));
    }
    // Data beyond one buffer goes to the raw stream directly; the tail is buffered.
    size_t written = 0;
    // wbuf is empty here. With a capacity of 10 and 25 bytes, a raw write that takes 12 leaves 13,
    // so another follows; if that one takes 5, the last 8 are buffered below.
    while (bytes.size() - written > cap) {
        DZ_TRY(int64_t n, raw_write(vm, b, std::string_view(bytes).substr(written)));
        if (n < 0) {
            // More than cap bytes remain inside the loop, so exactly cap of them are kept. The
            // count reported is what the raw stream took plus those, and the caller must resend
            // only what lies beyond it.
            b->wbuf.assign(bytes, written, cap);
            return blocking_error(vm, static_cast<int64_t>(written + cap));
        }
        written += static_cast<size_t>(n);
    }
    b->wbuf.assign(bytes, written, std::string::npos);
    return int_from_i64(len);
}

// Sends the pending writes and then asks the raw stream to flush too, except for a plain FileIO,
// where that call is skipped. On a reader nothing is written and the read-ahead is kept.
IO_METHOD(buffered_flush) {
    ArgBinder a(vm, args, d, 1, 1);
    OwnedRef self = a.required();
    DZ_CHECK(a.finish());
    DZ_TRY(PyBuffered * b, receiver(vm, self.get()));
    LOCK_OR_FAIL(b);
    DZ_TRY(bool closed, raw_closed(vm, b));
    if (closed) return new_value_error(vm, "flush of closed file");
    if (b->kind != BufKind::Reader) DZ_CHECK(flush_writes(vm, b));
    // A random-access stream leaves the raw position at the logical one.
    if (b->kind == BufKind::Random && unread(b)) DZ_CHECK(drop_read_ahead(vm, b));
    if (!b->fast_raw) DZ_CHECK(call_method0(vm, b->raw.get(), "flush"));
    return none_ref(vm);
}

IO_METHOD(buffered_tell) {
    ArgBinder a(vm, args, d, 1, 1);
    OwnedRef self = a.required();
    DZ_CHECK(a.finish());
    DZ_TRY(PyBuffered * b, receiver(vm, self.get()));
    LOCK_OR_FAIL(b);
    DZ_TRY(int64_t pos, raw_tell(vm, b));
    // Turns the raw position into the logical one. Raw position 8192 with 92 unread bytes gives
    // 8100; raw position 100 with 5 pending bytes gives 105.
    pos = pos - static_cast<int64_t>(unread(b)) + static_cast<int64_t>(b->wbuf.size());
    return int_from_i64(pos < 0 ? 0 : pos);
}

IO_METHOD(buffered_seek) {
    ArgBinder a(vm, args, d, 2, 3);
    OwnedRef self = a.required();
    OwnedRef target_obj = a.required();
    OwnedRef whence_obj = a.optional();
    DZ_CHECK(a.finish());
    DZ_TRY(PyBuffered * b, receiver(vm, self.get()));
    int64_t whence = 0, target;
    if (whence_obj && (!is_int(whence_obj.get()) || !int_to_i64(whence_obj.get(), whence)))
        return new_type_error(vm, "an integer is required");
    // Only the range 0 to 4 is checked here; whether a value within it works is left to the raw
    // stream's seek.
    if (whence < 0 || whence > 4)
        return new_value_error(vm, "whence value " + std::to_string(whence) + " unsupported");
    DZ_TRY(target, offset_from_object(vm, target_obj.get()));
    LOCK_OR_FAIL(b);
    DZ_CHECK(check_open(vm, b, "seek of closed file"));
    // Pending bytes belong at the old position, so they must go out before the raw stream moves.
    DZ_CHECK(flush_writes(vm, b));
    // A relative seek counts from the logical position, while the raw stream is ahead by the
    // unread bytes. With 92 unread, seek(10, 1) becomes a raw move of -82. This has to be worked
    // out before rbuf is cleared.
    if (whence == 1) target -= static_cast<int64_t>(unread(b));
    b->rbuf.clear();
    b->rpos = 0;
    DZ_TRY(int64_t pos, raw_seek(vm, b, target, static_cast<int>(whence)));
    return int_from_i64(pos);
}

IO_METHOD(buffered_truncate) {
    ArgBinder a(vm, args, d, 1, 2);
    OwnedRef self = a.required();
    OwnedRef pos_obj = a.optional();
    DZ_CHECK(a.finish());
    DZ_TRY(PyBuffered * b, receiver(vm, self.get()));
    if (b->kind == BufKind::Reader) return unsupported(vm, "truncate");
    LOCK_OR_FAIL(b);
    // Pending writes are sent first, so they are part of the file when it is cut, and the position
    // computed below need not account for wbuf.
    DZ_CHECK(flush_writes(vm, b));
    OwnedRef pos = pos_obj ? std::move(pos_obj) : none_ref(vm);
    if (is_none(vm, pos.get())) {
        DZ_TRY(int64_t p, raw_tell(vm, b));
        // The default cut is at the logical position, not at the raw one, which may be further on
        // because of read-ahead.
        pos = int_from_i64(p - static_cast<int64_t>(unread(b)));
    }
    // Discards the read-ahead, which might hold bytes from beyond the new end.
    if (unread(b)) DZ_CHECK(drop_read_ahead(vm, b));
    ObjectHeader* argv[] = {pos.get()};
    return call_method_by_name(vm, b->raw.get(), "truncate", argv, 1);
}

// Calls `_dealloc_warn(source)` of the stream below; its result and errors are dropped.
void forward_dealloc_warn(VirtualMachine& vm, ObjectHeader* below, ObjectHeader* source) {
    if (!below) return;
    ObjectHeader* argv[] = {source};
    (void)call_method_by_name(vm, below, "_dealloc_warn", argv, 1);
}

IO_METHOD(buffered_dealloc_warn) {
    ArgBinder a(vm, args, d, 2, 2);
    OwnedRef self = a.required();
    OwnedRef source = a.required();
    DZ_CHECK(a.finish());
    OwnedRef raw;
    // Uses payload_of rather than receiver, so a detached or uninitialised stream does not raise
    // here; its null raw makes the forward call do nothing.
    if (PyBuffered* b = payload_of<PyBuffered>(self.get())) {
        LOCK_OR_FAIL(b);
        // Takes its own reference under the lock, so the Python call below can run after the lock
        // is released and still have a live object.
        raw = b->raw.clone();
    }
    forward_dealloc_warn(vm, raw.get(), source.get());
    return none_ref(vm);
}

// Flushes through the overridable method, then closes the raw stream. A flush failure does not
// prevent the raw close: it is held back and reported afterwards. A lock timeout is the exception
// and leaves the stream open.
IO_METHOD(buffered_close) {
    ArgBinder a(vm, args, d, 1, 1);
    OwnedRef self = a.required();
    DZ_CHECK(a.finish());
    DZ_TRY(PyBuffered * b, receiver(vm, self.get()));
    // Every wait of this thread for the stream's lock is bounded from here
    // on; a wait that times out ends the close with TimeoutError before the
    // raw stream is closed, so no written data is dropped.
    ClosingScope closing(self.get());
    {
        LOCK_OR_FAIL(b);
        DZ_TRY(bool closed, raw_closed(vm, b));
        // Closing a stream that is already closed does nothing, so a repeated close skips the
        // flush.
        if (closed) return none_ref(vm);
    }
    if (b->finalizing) forward_dealloc_warn(vm, b->raw.get(), self.get());
    // The stream's own flush (a subclass may override it), then the close
    // under the lock, which waits for a write in progress on another thread.
    std::optional<PyErr> flush_err;
    if (b->kind != BufKind::Reader) {
        // Called with the lock released, because buffered_flush takes the same lock and would
        // otherwise fail as reentrant.
        ObjResult fr = call_method0(vm, self.get(), "flush");
        if (!fr.ok()) {
            // The flush ran into the bounded lock wait, recorded through lock_error. Returning
            // here leaves the raw stream open, with the pending bytes still in wbuf.
            if (closing.timed_out()) return fr.take_err();
            flush_err.emplace(fr.take_err());
        }
    }
    ThreadMutexGuard guard_ = lock_buffered(b);
    if (!guard_.ok()) {
        PyErr e = lock_error(vm, b, guard_);
        if (flush_err) return chain_error(vm, std::move(e), std::move(*flush_err));
        return e;
    }
    // The lock was free during the flush call, so another thread or an override may have closed
    // the raw stream meanwhile.
    DZ_TRY(bool closed, raw_closed(vm, b));
    if (closed) return none_ref(vm);
    if (!flush_err) {
        // Picks up bytes written between the flush and this lock, or left behind by an override
        // that did not write them out.
        VoidResult fr = flush_writes(vm, b);
        if (fr.is_err()) flush_err.emplace(fr.take_err());
    }
    ObjResult r = call_method0(vm, b->raw.get(), "close");
    b->rbuf.clear();
    b->rpos = 0;
    if (!r.ok()) {
        // Both steps failed, so the two errors are joined rather than losing the flush failure.
        if (flush_err) return chain_error(vm, r.take_err(), std::move(*flush_err));
        return r.take_err();
    }
    if (flush_err) return std::move(*flush_err);
    return none_ref(vm);
}

// Gives up the raw stream after settling both buffers, so that the receiver of the raw stream
// finds it at the logical position.
IO_METHOD(buffered_detach) {
    ArgBinder a(vm, args, d, 1, 1);
    OwnedRef self = a.required();
    DZ_CHECK(a.finish());
    DZ_TRY(PyBuffered * b, receiver(vm, self.get()));
    // Goes through Python so that a subclass's flush runs, and before the lock for the same reason
    // as in close. The locked flush_writes below covers bytes that arrived in between.
    if (b->kind != BufKind::Reader) DZ_CHECK(call_method0(vm, self.get(), "flush"));
    LOCK_OR_FAIL(b);
    DZ_CHECK(flush_writes(vm, b));
    if (unread(b)) DZ_CHECK(drop_read_ahead(vm, b));
    b->detached = true;
    // Moves the reference out, so ownership passes to the caller and raw becomes null. From here
    // on, receiver refuses the stream because detached is set.
    return std::move(b->raw);
}

// Methods that pass straight to the raw stream.
template <int Which>
ObjResult buffered_forward(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Which indexes this table, so its order is tied to the template arguments in
    // kBufferedMethods.
    static constexpr const char* kNames[] = {"fileno", "isatty", "seekable", "readable", "writable"};
    ArgBinder a(vm, args, d, 1, 1);
    OwnedRef self = a.required();
    DZ_CHECK(a.finish());
    DZ_TRY(PyBuffered * b, receiver(vm, self.get()));
    // A writer is not readable even over a raw stream that is, and likewise a reader is not
    // writable; the raw stream is not asked in those two cases.
    if (Which == 3 && b->kind == BufKind::Writer) return bool_ref(vm, false);
    if (Which == 4 && b->kind == BufKind::Reader) return bool_ref(vm, false);
    return call_method0(vm, b->raw.get(), kNames[Which]);
}

ObjResult raw_get(VirtualMachine& vm, ObjectHeader* self) {
    PyBuffered* b = payload_of<PyBuffered>(self);
    // A detached stream answers None here instead of raising, and is therefore tested before
    // receiver. An uninitialised one still raises ValueError.
    if (b && b->detached) return none_ref(vm);
    DZ_TRY(PyBuffered * live, receiver(vm, self));
    return live->raw.clone();
}
// Answers the closed question without a Python attribute lookup. That is correct only for the
// exact classes over an exact FileIO, where no override can apply; otherwise nullopt says that no
// direct answer exists.
std::optional<bool> closed_fast(ObjectHeader* o) {
    ObjectHeader* cls = o->type_obj();
    const IoClasses& c = io_classes();
    if (cls != c.buffered_reader && cls != c.buffered_writer && cls != c.buffered_random) return std::nullopt;
    PyBuffered* b = payload_of<PyBuffered>(o);
    if (!b || b->detached || !b->ok || !b->fast_raw) return std::nullopt;
    return fileio_is_closed(fileio_of(b->raw.get()));
}
ObjResult closed_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyBuffered * b, receiver(vm, self));
    return get_attr_str(vm, b->raw.get(), "closed");
}
ObjResult name_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyBuffered * b, receiver(vm, self));
    return get_attr_str(vm, b->raw.get(), "name");
}
ObjResult mode_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyBuffered * b, receiver(vm, self));
    return get_attr_str(vm, b->raw.get(), "mode");
}

// Shows the raw stream's name when there is one. It takes no lock, so it does not wait for an
// operation in progress.
ObjResult buffered_repr(VirtualMachine& vm, ObjectHeader* self) {
    std::string cls = class_display_name(self);
    PyBuffered* b = payload_of<PyBuffered>(self);
    if (!b || !b->ok || b->detached) return new_str("<" + cls + ">");
    ObjResult name = get_attr_str(vm, b->raw.get(), "name");
    if (!name.ok()) {
        PyErr e = name.take_err();
        // AttributeError and ValueError are treated as having no name and give the plain form;
        // other errors are passed on.
        if (!exception_matches(e.get(), vm.ctx->exc_AttributeError) &&
            !exception_matches(e.get(), vm.ctx->exc_ValueError))
            return e;
        return new_str("<" + cls + ">");
    }
    DZ_TRY(OwnedRef r, object_repr(vm, name.value()));
    return new_str("<" + cls + " name=" + std::string(as_wtf8(r.get())) + ">");
}

// One table for the three classes. Methods that do not suit a kind are present too and refuse at
// run time through the kind field, as write does on a reader.
const PyMethodDef kBufferedMethods[] = {
    M("detach", buffered_detach, methflags::NOARGS, "($self, /)"),
    M("flush", buffered_flush, methflags::NOARGS, "($self, /)"),
    M("close", buffered_close, methflags::NOARGS, "($self, /)"),
    M("__getstate__", refuse_getstate, methflags::NOARGS, "($self, /)"),
    M("__reduce_ex__", stream_reduce_ex, kVar, "($self, proto, /)"),
    M("_dealloc_warn", buffered_dealloc_warn, kVar, "($self, source, /)"),
    M("seekable", buffered_forward<2>, methflags::NOARGS, "($self, /)"),
    M("readable", buffered_forward<3>, methflags::NOARGS, "($self, /)"),
    M("writable", buffered_forward<4>, methflags::NOARGS, "($self, /)"),
    M("fileno", buffered_forward<0>, methflags::NOARGS, "($self, /)"),
    M("isatty", buffered_forward<1>, methflags::NOARGS, "($self, /)"),
    M("read", buffered_read, kVar, "($self, size=-1, /)"),
    M("peek", buffered_peek, kVar, "($self, size=0, /)"),
    M("read1", buffered_read1, kVar, "($self, size=-1, /)"),
    M("readinto", buffered_readinto, kVar, "($self, buffer, /)"),
    M("readinto1", buffered_readinto1, kVar, "($self, buffer, /)"),
    M("readline", buffered_readline, kVar, "($self, size=-1, /)"),
    M("write", buffered_write, kVar, "($self, buffer, /)"),
    M("seek", buffered_seek, kVar, "($self, target, whence=0, /)"),
    M("tell", buffered_tell, methflags::NOARGS, "($self, /)"),
    M("truncate", buffered_truncate, kVar, "($self, pos=None, /)"),
};

// ---- BufferedRWPair --------------------------------------------------------------------------

CallResult<PyRWPair*> pair_of(VirtualMachine& vm, ObjectHeader* self) {
    PyRWPair* p = payload_of<PyRWPair>(self);
    if (!p) return new_downcast_type_error(vm, io_classes().buffered_rwpair, self);
    if (!p->reader || !p->writer) return new_value_error(vm, "I/O operation on uninitialized object");
    return p;
}

ObjResult rwpair_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    args.clear();
    return new_io_instance<PyRWPair>(cls);
}

// Builds a BufferedReader and a BufferedWriter through their classes, so the argument checks are
// the ones in buffered_init_kind. Both get the same buffer size.
VoidResult rwpair_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    PyRWPair* p = payload_of<PyRWPair>(self);
    if (!p) return new_downcast_type_error(vm, io_classes().buffered_rwpair, self);
    ArgBinder a(vm, args, CallDescription("BufferedRWPair"), 2, 3);
    OwnedRef reader = a.required();
    OwnedRef writer = a.required();
    OwnedRef size = a.optional();
    DZ_CHECK(a.finish());
    OwnedRef sz = size ? std::move(size) : int_from_i64(kDefaultBufferSize);
    ObjectHeader* rargv[] = {reader.get(), sz.get()};
    DZ_TRY(OwnedRef r, call_object(vm, io_classes().buffered_reader, rargv, 2, nullptr));
    ObjectHeader* wargv[] = {writer.get(), sz.get()};
    DZ_TRY(OwnedRef w, call_object(vm, io_classes().buffered_writer, wargv, 2, nullptr));
    // Stored only after both constructors succeeded, so a failure with the writer leaves an
    // earlier pair unchanged.
    p->reader = std::move(r);
    p->writer = std::move(w);
    return {};
}

// Which = index into the name table; the low bit of Side picks the writer.
template <int Which, bool Writer>
ObjResult rwpair_forward(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    static constexpr const char* kNames[] = {"read", "peek", "read1", "readinto", "readinto1",
                                             "readline", "write", "flush", "readable", "writable"};
    ArgBinder a(vm, args, d, 1, 2);
    OwnedRef self = a.required();
    OwnedRef arg = a.optional();
    DZ_CHECK(a.finish());
    DZ_TRY(PyRWPair * p, pair_of(vm, self.get()));
    ObjectHeader* target = Writer ? p->writer.get() : p->reader.get();
    ObjectHeader* argv[] = {arg.get()};
    return call_method_by_name(vm, target, kNames[Which], argv, arg ? 1 : 0);
}

IO_METHOD(rwpair_close) {
    ArgBinder a(vm, args, d, 1, 1);
    OwnedRef self = a.required();
    DZ_CHECK(a.finish());
    DZ_TRY(PyRWPair * p, pair_of(vm, self.get()));
    // The writer goes first so that its pending bytes are sent before the reader is closed. The
    // reader is closed even if this fails, and the errors are sorted out afterwards.
    ObjResult w = call_method0(vm, p->writer.get(), "close");
    ObjResult r = call_method0(vm, p->reader.get(), "close");
    if (!r.ok()) {
        if (!w.ok()) return chain_error(vm, r.take_err(), w.take_err());
        return r.take_err();
    }
    if (!w.ok()) return w.take_err();
    return none_ref(vm);
}

// True if either half is a terminal. The reader is asked only when the writer's answer is false.
IO_METHOD(rwpair_isatty) {
    ArgBinder a(vm, args, d, 1, 1);
    OwnedRef self = a.required();
    DZ_CHECK(a.finish());
    DZ_TRY(PyRWPair * p, pair_of(vm, self.get()));
    DZ_TRY(OwnedRef w, call_method0(vm, p->writer.get(), "isatty"));
    DZ_TRY(bool yes, object_is_true(vm, w.get()));
    if (yes) return w;
    return call_method0(vm, p->reader.get(), "isatty");
}

// Reports the state of the writer alone; the reader is not consulted.
ObjResult rwpair_closed_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyRWPair * p, pair_of(vm, self));
    return get_attr_str(vm, p->writer.get(), "closed");
}

// The number in each entry must be the position of that name in kNames of rwpair_forward: write is
// 6 there. The extra parentheses keep the comma between the template arguments from splitting the
// macro argument.
const PyMethodDef kRWPairMethods[] = {
    M("read", (rwpair_forward<0, false>), kVar, "($self, size=-1, /)"),
    M("peek", (rwpair_forward<1, false>), kVar, "($self, size=0, /)"),
    M("read1", (rwpair_forward<2, false>), kVar, "($self, size=-1, /)"),
    M("readinto", (rwpair_forward<3, false>), kVar, "($self, buffer, /)"),
    M("readinto1", (rwpair_forward<4, false>), kVar, "($self, buffer, /)"),
    M("readline", (rwpair_forward<5, false>), kVar, "($self, size=-1, /)"),
    M("write", (rwpair_forward<6, true>), kVar, "($self, buffer, /)"),
    M("flush", (rwpair_forward<7, true>), methflags::NOARGS, "($self, /)"),
    M("readable", (rwpair_forward<8, false>), methflags::NOARGS, "($self, /)"),
    M("writable", (rwpair_forward<9, true>), methflags::NOARGS, "($self, /)"),
    M("isatty", rwpair_isatty, methflags::NOARGS, "($self, /)"),
    M("close", rwpair_close, methflags::NOARGS, "($self, /)"),
};

// Creates one of the three classes. They share every slot except init, which records the kind that
// later steers the common methods.
ObjectHeader* make_buffered(ObjectHeader* base, const char* name, const char* doc, InitFunc init) {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = name;
    rec.doc = doc;
    rec.flags = tpflags::BASETYPE | tpflags::HAS_DICT;
    rec.basic_size = sizeof(PyBuffered);
    rec.tp_new = &buffered_new;
    rec.tp_init = init;
    rec.tp_repr = &buffered_repr;
    rec.tp_iternext = &buffered_iternext;
    rec.methods = kBufferedMethods;
    rec.method_count = std::size(kBufferedMethods);
    ObjectHeader* cls = create_static_class(ctx, base, rec);
    add_property(cls, "raw", &raw_get);
    add_property(cls, "closed", &closed_get);
    add_property(cls, "name", &name_get);
    add_property(cls, "mode", &mode_get);
    finish_type_init(cls, "_io");
    return cls;
}

}  // namespace

std::optional<bool> buffered_closed_fast(ObjectHeader* o) { return closed_fast(o); }

// Pushes this close onto the thread's chain of running closes. Closes can nest, for instance when
// a flush override closes another stream, so the scopes must end in reverse order, as local
// objects do.
ClosingScope::ClosingScope(ObjectHeader* stream) : stream_(payload_of<PyBuffered>(stream)), outer_(t_closing) {
    t_closing = this;
}
ClosingScope::~ClosingScope() { t_closing = outer_; }
// Searches the whole chain and not just its innermost entry, so an outer close of b still bounds
// waits made during a nested close of something else. Returns null when this thread is not closing
// b.
ClosingScope* ClosingScope::of(PyBuffered* b) {
    for (ClosingScope* s = t_closing; s; s = s->outer_)
        if (s->stream_ == b) return s;
    return nullptr;
}

PyErr close_timeout_error(VirtualMachine& vm) {
    return new_exception_msg(vm, vm.ctx->exc_TimeoutError,
                             "close timed out waiting for another thread's operation on the stream; "
                             "the stream was not closed");
}

std::chrono::milliseconds buffered_close_wait() {
    // Relaxed order is enough because the limit is a single independent number that guards no
    // other data.
    return std::chrono::milliseconds(g_close_wait_ms.load(std::memory_order_relaxed));
}
void set_buffered_close_wait(std::chrono::milliseconds limit) {
    g_close_wait_ms.store(static_cast<int32_t>(limit.count()), std::memory_order_relaxed);
}

// Creates the four classes under base and stores them in out. BufferedRWPair gets its own record,
// since its payload, methods and closed property differ from those of the other three.
void make_buffered_classes(ObjectHeader* base, IoClasses& out) {
    out.buffered_reader = make_buffered(base, "_io.BufferedReader",
                                        "Create a new buffered reader using the given readable raw IO object.",
                                        &reader_init);
    out.buffered_writer = make_buffered(base, "_io.BufferedWriter",
                                        "A buffer for a writeable sequential RawIO object.", &writer_init);
    out.buffered_random = make_buffered(base, "_io.BufferedRandom",
                                        "A buffered interface to random access streams.", &random_init);
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_io.BufferedRWPair";
    rec.doc = "A buffered reader and writer object together.";
    rec.flags = tpflags::BASETYPE | tpflags::HAS_DICT;
    rec.basic_size = sizeof(PyRWPair);
    rec.tp_new = &rwpair_new;
    rec.tp_init = &rwpair_init;
    rec.methods = kRWPairMethods;
    rec.method_count = std::size(kRWPairMethods);
    ObjectHeader* cls = create_static_class(ctx, base, rec);
    add_property(cls, "closed", &rwpair_closed_get);
    finish_type_init(cls, "_io");
    out.buffered_rwpair = cls;
}

// Makes a later close forward _dealloc_warn to the raw stream first. Objects with another payload
// are ignored.
void buffered_mark_finalizing(ObjectHeader* self) {
    if (PyBuffered* b = payload_of<PyBuffered>(self)) b->finalizing = true;
}

// After a fork only the forking thread exists in the child, so a lock held by another thread at
// that moment would have nobody left to release it.
void buffered_reset_lock_after_fork(ObjectHeader* stream) {
    if (PyBuffered* b = payload_of<PyBuffered>(stream)) b->lock.reset_after_fork();
}
}  // namespace dz::io
