// The classes of the _io module and the helpers their methods share.
#pragma once
#include <optional>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "runtime/object/result.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/sync/locks.h"
#include "runtime/types/type.h"

namespace dz {

struct VirtualMachine;
struct TypeSlotRecord;
struct FuncArgs;

namespace io {

constexpr int64_t kDefaultBufferSize = 131072;

// The newline mode of text streams: None, "", "\n", "\r", "\r\n".
enum class Newlines : uint8_t { Universal, Passthrough, Lf, Cr, Crlf };
// Parses a newline argument (None or one of the four strings).
CallResult<Newlines> parse_newline(VirtualMachine& vm, ObjectHeader* o);

// The classes, built once per process in dependency order.
struct IoClasses {
    ObjectHeader* iobase;
    ObjectHeader* rawiobase;
    ObjectHeader* bufferediobase;
    ObjectHeader* textiobase;
    ObjectHeader* fileio;
    ObjectHeader* bytesio;
    ObjectHeader* stringio;
    ObjectHeader* buffered_reader;
    ObjectHeader* buffered_writer;
    ObjectHeader* buffered_random;
    ObjectHeader* buffered_rwpair;
    ObjectHeader* textiowrapper;
};
const IoClasses& io_classes();

// A lock that knows its holder: a second acquisition by the holding thread
// is refused (RuntimeError) instead of deadlocking; other threads wait.
class ThreadMutex {
public:
    enum class Enter : uint8_t { Entered, Reentered, TimedOut };
    bool try_enter() {
        std::thread::id me = std::this_thread::get_id();
        if (owner_.load(std::memory_order_acquire) == me) return false;
        mu_.lock();
        owner_.store(me, std::memory_order_release);
        return true;
    }
    // As try_enter, but waits at most `limit` for another thread to leave
    // (detached from the interpreter while it sleeps).
    Enter enter_within(std::chrono::milliseconds limit);
    void leave() {
        owner_.store(std::thread::id(), std::memory_order_release);
        mu_.unlock();
    }
    // In a forked child: whatever thread held the lock is gone.
    void reset_after_fork() {
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        new (&mu_) RawMutex();
    }

private:
    RawMutex mu_;
    std::atomic<std::thread::id> owner_{};
};

// Holds a ThreadMutex for a scope; `ok()` false when the holder re-entered
// or, with a time limit, when the wait timed out.
class ThreadMutexGuard {
public:
    explicit ThreadMutexGuard(ThreadMutex& m)
        : m_(m), state_(m.try_enter() ? ThreadMutex::Enter::Entered : ThreadMutex::Enter::Reentered) {}
    ThreadMutexGuard(ThreadMutex& m, std::chrono::milliseconds limit) : m_(m), state_(m.enter_within(limit)) {}
    ~ThreadMutexGuard() {
        if (ok()) m_.leave();
    }
    ThreadMutexGuard(const ThreadMutexGuard&) = delete;
    ThreadMutexGuard& operator=(const ThreadMutexGuard&) = delete;
    bool ok() const { return state_ == ThreadMutex::Enter::Entered; }
    bool timed_out() const { return state_ == ThreadMutex::Enter::TimedOut; }

private:
    ThreadMutex& m_;
    ThreadMutex::Enter state_;
};

// How long the close of a buffered stream (with the flush and writes it makes)
// waits for another thread's operation on the stream; 10 seconds unless a test
// sets it.
std::chrono::milliseconds buffered_close_wait();
void set_buffered_close_wait(std::chrono::milliseconds limit);

struct PyBuffered;
// A close running on this thread. While it lives, this thread's waits for
// the lock of `stream` (one of the native buffered classes; anything else is
// ignored) are bounded by buffered_close_wait(): another thread may hold the
// lock in a raw write that never returns, such as a write to a pipe nobody
// reads. A wait that gives up raises TimeoutError (close_timeout_error) and
// sets timed_out; the stream and its buffer are left as they were.
class ClosingScope {
public:
    explicit ClosingScope(ObjectHeader* stream);
    ~ClosingScope();
    ClosingScope(const ClosingScope&) = delete;
    ClosingScope& operator=(const ClosingScope&) = delete;
    bool timed_out() const { return timed_out_; }
    // The innermost scope of this thread for `b`, or null.
    static ClosingScope* of(PyBuffered* b);
    void mark_timed_out() { timed_out_ = true; }

private:
    PyBuffered* stream_;
    bool timed_out_ = false;
    ClosingScope* outer_;
};
// TimeoutError: a close gave up waiting for another thread's operation.
PyErr close_timeout_error(VirtualMachine& vm);

// The UTF-8 text of a str without lone surrogates; false for anything else.
inline bool str_utf8(ObjectHeader* o, std::string_view& out) { return is_str(o) && as_str(o, out); }
// The class name a repr shows: "_io.FileIO" for the native classes, the
// plain name for classes made by a class statement.
inline std::string class_display_name(ObjectHeader* obj) {
    const char* n = type_payload(obj->type_obj())->slots.name;
    return n ? std::string(n) : type_short_name(obj->type_obj());
}

// The WTF-8 text of a str (lone surrogates included); false for any other object.
inline bool str_text(ObjectHeader* o, std::string_view& out) {
    if (!is_str(o)) return false;
    out = as_wtf8(o);
    return true;
}

OwnedRef none_ref(VirtualMachine& vm);
OwnedRef bool_ref(VirtualMachine& vm, bool v);
bool is_none(VirtualMachine& vm, ObjectHeader* o);

// ValueError "I/O operation on closed file".
PyErr closed_error(VirtualMachine& vm);
// io.UnsupportedOperation(msg).
PyErr unsupported(VirtualMachine& vm, std::string_view msg);
// The io.UnsupportedOperation class (OSError and ValueError), made on first use.
ObjectHeader* unsupported_operation_class(VirtualMachine& vm);
// OSError of errno `err` (the subclass the number selects), with a filename when given.
PyErr os_error(VirtualMachine& vm, int err, ObjectHeader* filename = nullptr);
// RuntimeError "reentrant call inside " + what, for a call that comes back into a locked object.
PyErr reentrant_error(VirtualMachine& vm, std::string_view what);
// A path argument as the str or bytes object it stands for: the object itself,
// or what the __fspath__ of its class returns.
ObjResult fspath_arg(VirtualMachine& vm, ObjectHeader* o);
// A seek target or truncate size: any object with __index__, kept to a signed
// 64-bit value.
CallResult<int64_t> offset_from_object(VirtualMachine& vm, ObjectHeader* o);

// `later` with `earlier` as its __context__ (two failures of one operation).
PyErr chain_error(VirtualMachine& vm, PyErr later, PyErr earlier);

// A size argument: absent or None gives -1, otherwise an index.
CallResult<int64_t> size_arg(VirtualMachine& vm, ObjectHeader* o);
// Copies `data` into the writable bytes-like object `dest`; the count copied
// (at most the length of `dest`).
CallResult<size_t> copy_into_buffer(VirtualMachine& vm, ObjectHeader* dest, std::string_view data);
// The length of a writable bytes-like object.
CallResult<size_t> writable_buffer_len(VirtualMachine& vm, ObjectHeader* dest);
// A new instance of class `cls` carrying payload T (with a dict when the class has one).
template <class T>
OwnedRef new_io_instance(ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    OwnedRef dict;
    if (t->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_emplace<T>(OwnedRef::borrow(cls), std::move(dict));
    gc_track(obj.get());
    return obj;
}

// The closed state of any stream: the truth of its `closed` attribute.
CallResult<bool> stream_closed(VirtualMachine& vm, ObjectHeader* self);
// Raises the closed-file error when the stream is closed.
VoidResult check_stream_open(VirtualMachine& vm, ObjectHeader* self);

// __getstate__ of the streams that cannot be pickled: TypeError "cannot pickle
// 'Name' instances".
ObjResult refuse_getstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
// __reduce_ex__ of the buffered classes and TextIOWrapper: TypeError "cannot
// pickle 'Name' object" on the native class, a __new__-based reduction for
// a derived class.
ObjResult stream_reduce_ex(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

// Class builders (each called once, from io_classes()).
ObjectHeader* make_iobase_class();
ObjectHeader* make_rawiobase_class(ObjectHeader* base);
ObjectHeader* make_bufferediobase_class(ObjectHeader* base);
ObjectHeader* make_textiobase_class(ObjectHeader* base);
ObjectHeader* make_fileio_class(ObjectHeader* base);
ObjectHeader* make_bytesio_class(ObjectHeader* base);
ObjectHeader* make_stringio_class(ObjectHeader* base);
void make_buffered_classes(ObjectHeader* base, IoClasses& out);
ObjectHeader* make_textiowrapper_class(ObjectHeader* base);
ObjectHeader* incremental_newline_decoder_class();
// The stateless codec wrappers: a codec's decode or encode function behind the
// incremental interface (errors and name may be null).
ObjectHeader* stateless_decoder_class();
ObjectHeader* stateless_encoder_class();
OwnedRef new_stateless_decoder(ObjectHeader* decode, ObjectHeader* errors);
OwnedRef new_stateless_encoder(ObjectHeader* encode, ObjectHeader* errors, ObjectHeader* name);
// The `newlines` value of a set of seen line endings (1 "\n", 2 "\r", 4 "\r\n").
ObjResult newlines_value(VirtualMachine& vm, uint8_t seen);

// A native FileIO call on a FileIO object (null when `raw` is no FileIO).
struct PyFileIO;
PyFileIO* fileio_of(ObjectHeader* raw);
// read(2) into `out`: bytes read (0 at end of file), -1 when the call would
// block, or the OSError.
CallResult<int64_t> fileio_read_into(VirtualMachine& vm, PyFileIO* f, char* out, size_t n);
CallResult<int64_t> fileio_write_bytes(VirtualMachine& vm, PyFileIO* f, const char* p, size_t n);
// Reads to the end of the file, appending to `out`: the count read, or -1
// when the first read would block (nothing read).
CallResult<int64_t> fileio_read_to_end(VirtualMachine& vm, PyFileIO* f, std::string& out);
// Whether a FileIO's descriptor is closed.
bool fileio_is_closed(const PyFileIO* f);
// The `closed` value of an exact BufferedReader, BufferedWriter or
// BufferedRandom over a plain FileIO, read without attribute lookups;
// nullopt for every other object (a subclass may override `closed`).
std::optional<bool> buffered_closed_fast(ObjectHeader* o);

// Marks a stream of each kind as being finalised (no-ops on other objects):
// its close then asks the raw file to warn about an unclosed file.
void fileio_mark_finalizing(ObjectHeader* self);
void buffered_mark_finalizing(ObjectHeader* self);
void textio_mark_finalizing(ObjectHeader* self);
// In a forked child: frees the lock of a buffered or text stream (and of a
// text stream's buffer), which a vanished thread may have held.
void stream_reset_lock_after_fork(ObjectHeader* stream);
void buffered_reset_lock_after_fork(ObjectHeader* stream);

}  // namespace io
}  // namespace dz
