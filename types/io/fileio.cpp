// _io.FileIO: a raw stream over one operating-system file descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
#include "types/bytes/bytes.h"
#include "types/io/io_internal.h"
#include "types/text/str.h"
#include "runtime/support/wtf8.h"
#include "runtime/signals/signals.h"
#include "runtime/sync/locks.h"
#include "vm/exceptions/warnings.h"

namespace dz::io {

// Wraps one descriptor number as a Python raw stream, from opening through unbuffered reads,
// writes and seeks to close. fileio_init parses the mode, obtains and checks a descriptor and
// stores it in `fd`. System calls after that go through an FdUse, which counts the operation in
// `inflight` and takes its own copy of the number. release_fd swaps `fd` for -1, so later
// operations report a closed file while running ones finish on their copy. Byte transfers use
// blocking_call, which detaches the thread, so another thread can close the file in the middle of
// one.
struct PyFileIO {
    static const ObjectVTable vtable;
    // Holds -1 before __init__ succeeds and again after a close; a negative value is the only sign
    // of a closed file.
    std::atomic<int> fd{-1};
    // `created` and `appending` imply `writable`. A "+" in the mode sets both `readable` and
    // `writable`, so "r+" and "w+" leave identical flags.
    bool created = false, readable = false, writable = false, appending = false;
    // False when the caller lent the descriptor: closing then only forgets the number and makes no
    // system call.
    bool closefd = true;
    bool finalizing = false;  // set by the finaliser: closing then reports the unclosed file
    std::atomic<int8_t> seekable{-1};  // -1 not known yet
    // Replaced at open by the file's st_blksize when that is above 1; otherwise this default
    // stays.
    int64_t blksize = kDefaultBufferSize;
    // Operations between reading `fd` and finishing their system call. A
    // close while any is in flight leaves the number in `pending_close`
    // and the last operation closes it, so no operation ever reaches a
    // descriptor number that was reused after the close.
    std::atomic<uint32_t> inflight{0};
    // -1 when nothing is waiting. Only release_fd fills it, and only for an owned descriptor.
    std::atomic<int> pending_close{-1};

    // Runs without a warning and drops close errors, since nothing can be raised from here.
    // `pending_close` is closed without looking at `closefd`, because a borrowed number is never
    // put there.
    ~PyFileIO() {
        int fd = this->fd.exchange(-1);
        if (fd >= 0 && closefd) ::close(fd);
        int pc = pending_close.exchange(-1);
        if (pc >= 0) ::close(pc);
    }
};
DZ_DEFINE_PAYLOAD(PyFileIO, nullptr, nullptr);

PyFileIO* fileio_of(ObjectHeader* raw) { return payload_of<PyFileIO>(raw); }
// Also true for an object whose __init__ has not run or has failed, as `fd` starts at -1.
bool fileio_is_closed(const PyFileIO* f) { return f->fd.load() < 0; }

namespace {

// One use of the descriptor: counted in flight for its whole duration.
struct FdUse {
    PyFileIO* f;
    int fd;
    explicit FdUse(PyFileIO* file) : f(file) {
        // The count must rise before `fd` is read. In the other order, release_fd could run in
        // between, see a zero count and close the number this operation is about to use. As
        // written, either this load sees -1 or release_fd sees the count.
        f->inflight.fetch_add(1);
        fd = f->fd.load();
    }
    ~FdUse() {
        // fetch_sub returns the old value, so 1 means this was the last operation. Example: a read
        // runs on descriptor 5 and close() is called; release_fd sets `fd` to -1, leaves 5 in
        // `pending_close` and returns, and the read's destructor then closes 5.
        if (f->inflight.fetch_sub(1) == 1) {
            // The exchange hands the number to one taker. If release_fd and this destructor both
            // find the count at zero, the second one gets -1 and does nothing, so the number is
            // not closed twice.
            int pc = f->pending_close.exchange(-1);
            if (pc >= 0) ::close(pc);
        }
    }
    // A copy would lower the count a second time without having raised it.
    FdUse(const FdUse&) = delete;
    FdUse& operator=(const FdUse&) = delete;
};

// A blocking system call runs with the thread detached from the
// interpreter; EINTR runs the signal handlers (whose exception ends the
// call) and tries again.
template <class F>
CallResult<int64_t> blocking_call(VirtualMachine& vm, F&& call, int& err) {
    const LockWaitHooks& hooks = lock_wait_hooks();
    for (;;) {
        if (hooks.before_wait) hooks.before_wait();
        int64_t r = call();
        // errno is saved before the hook runs, since reattaching the thread may overwrite it.
        // Callers must use `err` and not errno.
        err = errno;
        if (hooks.after_wait) hooks.after_wait();
        // Failures other than EINTR come back as a negative value with `err` set, so each caller
        // can decide which codes are not errors; the read and write helpers treat EAGAIN that way.
        if (r >= 0 || err != EINTR) return r;
        DZ_CHECK(check_signals(vm));
    }
}

}  // namespace

// Makes one read and returns its count: 0 at the end of the file or for n == 0, and -1 when a
// non-blocking descriptor has nothing ready. A short count is normal, so callers that want
// everything must loop as fileio_read_to_end does.
CallResult<int64_t> fileio_read_into(VirtualMachine& vm, PyFileIO* f, char* out, size_t n) {
    FdUse use(f);
    // Methods test for a closed file earlier, but another thread may close it after that test.
    // Only this check, made while counted in flight, is binding.
    if (use.fd < 0) return closed_error(vm);
    int err = 0;
    DZ_TRY(int64_t r, blocking_call(vm, [&] { return static_cast<int64_t>(::read(use.fd, out, n)); }, err));
    if (r >= 0) return r;
    if (err == EAGAIN) return int64_t(-1);
    return os_error(vm, err);
}

// Appends to `out` and returns the number of bytes added, keeping what the string already held.
// Returns -1 if the first read would block; a later one that would block ends the loop and the
// bytes so far count as the result.
CallResult<int64_t> fileio_read_to_end(VirtualMachine& vm, PyFileIO* f, std::string& out) {
    // A regular file says how much is left: one allocation of that size
    // (plus one byte to see the end) instead of a doubling series.
    size_t step = kDefaultBufferSize;
    {
        // This use covers only the size query. Each read in the loop takes its own, so a close
        // between two reads ends the loop with the closed-file error.
        FdUse use(f);
        if (use.fd < 0) return closed_error(vm);
        struct stat st;
        if (::fstat(use.fd, &st) == 0 && S_ISREG(st.st_mode)) {
            off_t pos = ::lseek(use.fd, 0, SEEK_CUR);
            // Example: a 10-byte file at position 4 gives step 7. The first read returns 6 bytes,
            // the second asks for the 1 byte left over and gets 0, and the loop ends without
            // growing the string again. A position past the end keeps the default step.
            if (pos >= 0 && st.st_size >= pos) step = static_cast<size_t>(st.st_size - pos) + 1;
        }
    }
    const size_t start = out.size();
    size_t used = start;
    for (;;) {
        if (out.size() == used) {
            try {
                // Grows by `step` or by half of what is used, whichever is larger, so a long
                // stream of unknown length needs few reallocations.
                out.resize(std::max(used + step, used + used / 2));
            } catch (const std::exception&) {
                out.resize(used);
                return new_memory_error(vm);
            }
        }
        CallResult<int64_t> r = fileio_read_into(vm, f, out.data() + used, out.size() - used);
        if (!r.ok() || r.value() < 0) {
            // Cuts off the part of the buffer that was never filled, so `out` holds only real data
            // even when an error is returned.
            out.resize(used);
            if (!r.ok()) return r;
            if (used == start) return int64_t(-1);
            break;
        }
        if (r.value() == 0) break;
        used += static_cast<size_t>(r.value());
        // The size hint holds for the first allocation only. If the file has grown since, further
        // room is added in default-sized steps.
        step = kDefaultBufferSize;
    }
    out.resize(used);
    return static_cast<int64_t>(used - start);
}

// Makes one write and returns how many bytes the system took, which may be fewer than `n`; the
// rest is left to the caller. -1 means a non-blocking descriptor could take nothing now.
CallResult<int64_t> fileio_write_bytes(VirtualMachine& vm, PyFileIO* f, const char* p, size_t n) {
    FdUse use(f);
    if (use.fd < 0) return closed_error(vm);
    int err = 0;
    DZ_TRY(int64_t r, blocking_call(vm, [&] { return static_cast<int64_t>(::write(use.fd, p, n)); }, err));
    if (r >= 0) return r;
    if (err == EAGAIN) return int64_t(-1);
    return os_error(vm, err);
}

namespace {

// A path str in the file-system encoding: UTF-8, with the lone surrogates
// U+DC80..U+DCFF standing for the undecodable bytes they came from.
CallResult<std::string> fs_encode(VirtualMachine& vm, ObjectHeader* s) {
    std::string_view text = as_wtf8(s);
    // Surrogates appear in WTF-8 as ED followed by A0..BF; U+DC80, for example, is ED B2 80.
    // Ordinary characters starting with ED have 80..9F next, so the mask 0xE0 tells them apart.
    // Text without surrogates is already valid UTF-8 and skips the codec.
    bool plain = true;
    for (size_t i = 0; i + 1 < text.size() && plain; ++i)
        if (static_cast<unsigned char>(text[i]) == 0xED && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0)
            plain = false;
    if (plain) return std::string(text);
    OwnedRef handler = new_str("surrogateescape");
    DZ_TRY(OwnedRef b, str_encode(vm, s, "utf-8", handler.get()));
    return std::string(bytes_view(b.get()));
}

#define IO_METHOD(fn) ObjResult fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d)

// The error path matters because these functions can be called with a `self` of another type,
// which has no PyFileIO payload.
CallResult<PyFileIO*> receiver(VirtualMachine& vm, ObjectHeader* self) {
    if (PyFileIO* p = payload_of<PyFileIO>(self)) return p;
    return new_downcast_type_error(vm, io_classes().fileio, self);
}

// An early check that does not count as a use of the descriptor. Callers that go on to a system
// call still need an FdUse and must test its number again.
CallResult<PyFileIO*> open_receiver(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFileIO * p, receiver(vm, self));
    if (p->fd.load(std::memory_order_acquire) < 0) return closed_error(vm);
    return p;
}

// Rebuilds the mode from the flags and not from the original string, so the result can differ from
// what was passed: "r" gives "rb", and "w+" gives "rb+" because creation and truncation are not
// remembered.
const char* mode_text(const PyFileIO* f) {
    if (f->created) return f->readable ? "xb+" : "xb";
    if (f->appending) return f->readable ? "ab+" : "ab";
    if (f->readable) return f->writable ? "rb+" : "rb";
    return "wb";
}

// Closes the descriptor when the object owns it; the first error is kept.
int release_fd(PyFileIO* f) {
    // The exchange comes first so that new operations see a closed file at once, and so that of
    // two concurrent closes only one gets the number.
    int fd = f->fd.exchange(-1);
    if (fd < 0 || !f->closefd) return 0;
    // The number is published before the count is read. An operation that ends in between then
    // finds it in `pending_close` and closes it; with the steps swapped, both sides could miss it
    // and the descriptor would leak.
    f->pending_close.store(fd);
    if (f->inflight.load() == 0) {
        int pc = f->pending_close.exchange(-1);
        // EINTR is not reported or retried: on Linux the descriptor is already released then, and
        // a second close could hit a number another thread has just been given.
        if (pc >= 0 && ::close(pc) != 0 && errno != EINTR) return errno;
    }
    return 0;
}

ObjResult fileio_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // The arguments are bound and checked in fileio_init; until that succeeds the new object
    // counts as closed.
    args.clear();
    return new_io_instance<PyFileIO>(cls);
}

VoidResult fileio_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_TRY(PyFileIO * f, receiver(vm, self));
    ArgBinder b(vm, args, CallDescription("FileIO"), 1, 4);
    OwnedRef file = b.pos_or_kw("file", true, 1);
    OwnedRef mode_obj = b.pos_or_kw("mode");
    OwnedRef closefd_obj = b.pos_or_kw("closefd");
    OwnedRef opener = b.pos_or_kw("opener");
    DZ_CHECK(b.finish());
    // A second __init__ first lets go of the descriptor it held.
    if (int err = release_fd(f)) return os_error(vm, err);
    std::string_view mode = "r";
    if (mode_obj && !is_none(vm, mode_obj.get()) && !str_utf8(mode_obj.get(), mode))
        return new_type_error(vm, "FileIO() argument 'mode' must be str");
    bool closefd = true;
    if (closefd_obj) {
        // Any integer is accepted and reduced to its truth value, so 0 works like False. Other
        // types, None included, are refused.
        if (!is_int(closefd_obj.get()))
            return new_type_error(vm, "'" + type_short_name(closefd_obj->type_obj()) + "' object cannot be interpreted as an integer");
        DZ_TRY(bool c, object_is_true(vm, closefd_obj.get()));
        closefd = c;
    }
    bool rw = false, plus = false;
    int flags = 0;
    f->created = f->readable = f->writable = f->appending = false;
    for (char c : mode) {
        switch (c) {
            case 'x':
            case 'r':
            case 'w':
            case 'a':
                // Exactly one of x, r, w and a may appear. "rw" fails here at the second letter,
                // while "b" or "+" alone gets through the loop and fails at the `rw` test after
                // it.
                if (rw) goto bad_mode_count;
                rw = true;
                if (c == 'x') { f->created = f->writable = true; flags |= O_EXCL | O_CREAT; }
                if (c == 'r') f->readable = true;
                if (c == 'w') { f->writable = true; flags |= O_CREAT | O_TRUNC; }
                if (c == 'a') { f->writable = f->appending = true; flags |= O_APPEND | O_CREAT; }
                break;
            case '+':
                if (plus) goto bad_mode_count;
                // "+" only adds the missing direction. "r+" does not create the file, and "w+"
                // still truncates it because O_TRUNC came from the "w".
                f->readable = f->writable = plus = true;
                break;
            case 'b':
                break;
            default:
                return new_value_error(vm, "invalid mode: " + std::string(mode));
        }
    }
    if (!rw) goto bad_mode_count;
    // The access mode depends on both flags and so waits until the whole string is read. "rb+"
    // ends as O_RDWR, and "w" as O_CREAT | O_TRUNC | O_WRONLY.
    if (f->readable && f->writable) flags |= O_RDWR;
    else if (f->readable) flags |= O_RDONLY;
    else flags |= O_WRONLY;
    // Keeps the descriptor from passing to programs started with exec. It affects files opened
    // here or by an opener that honours the flags; a descriptor passed in as a number keeps its
    // own setting.
    flags |= O_CLOEXEC;
    {
        // The block around these locals closes before bad_mode_count. C++ does not let a goto jump
        // forward into the scope of initialised variables, so new ones belong inside the block.
        int fd = -1;
        if (is_int(file.get()) && !has_payload<PyStr>(file.get())) {
            if (file->type_obj() == vm.ctx->bool_type)
                DZ_CHECK(warn(vm, vm.ctx->exc_RuntimeWarning, "bool is used as a file descriptor", 1));
            int64_t v;
            // Values outside the 32-bit range raise OverflowError; negative ones within it get the
            // ValueError that follows.
            if (!int_to_i64(file.get(), v) || v > INT32_MAX || v < INT32_MIN)
                return new_overflow_error(vm, "Python int too large to convert to C int");
            if (v < 0) return new_value_error(vm, "negative file descriptor");
            fd = static_cast<int>(v);
            f->closefd = closefd;
        } else {
            // A file opened by name has no other owner, so leaving it open at close would leak the
            // descriptor.
            if (!closefd) return new_value_error(vm, "Cannot use closefd=False with file name");
            std::string path;
            std::string_view sv;
            DZ_TRY(OwnedRef p, fspath_arg(vm, file.get()));
            if (is_str(p.get())) {
                DZ_TRY(std::string enc, fs_encode(vm, p.get()));
                path = std::move(enc);
            } else if (bytes_data(p.get(), sv)) {
                path = std::string(sv);
            }
            // open() takes a C string and would stop at the first NUL: "a\0b" would silently open
            // "a".
            if (path.find('\0') != std::string::npos) return new_value_error(vm, "embedded null character");
            // The opener gets the original `file` object and the computed flags and must return an
            // integer descriptor. The stream then owns that descriptor, as it does one from
            // open().
            if (opener && !is_none(vm, opener.get())) {
                OwnedRef fl = int_from_i64(flags);
                ObjectHeader* argv[] = {file.get(), fl.get()};
                DZ_TRY(OwnedRef r, call_object(vm, opener.get(), argv, 2, nullptr));
                int64_t v;
                if (!is_int(r.get()) || !int_to_i64(r.get(), v)) return new_type_error(vm, "expected integer from opener");
                if (v < 0) return new_value_error(vm, "opener returned " + std::to_string(v));
                fd = static_cast<int>(v);
            } else {
                int err = 0;
                DZ_TRY(int64_t r, blocking_call(vm, [&] { return static_cast<int64_t>(::open(path.c_str(), flags, 0666)); }, err));
                if (r < 0) return os_error(vm, err, file.get());
                fd = static_cast<int>(r);
            }
            f->closefd = true;
        }
        struct stat st;
        // Confirms that the number is a live descriptor, which matters most when it came from the
        // caller or an opener, and supplies the file type and block size used next.
        if (::fstat(fd, &st) != 0) {
            int err = errno;
            if (f->closefd) ::close(fd);
            return os_error(vm, err, file.get());
        }
        // Opening a directory read-only succeeds at the system level, so it has to be refused
        // here.
        if (S_ISDIR(st.st_mode)) {
            if (f->closefd) ::close(fd);
            return os_error(vm, EISDIR, file.get());
        }
        if (st.st_blksize > 1) f->blksize = st.st_blksize;
        // A repeated __init__ may attach a different kind of file, so an answer cached for the old
        // one is dropped.
        f->seekable.store(-1);
        // Published only after the checks have passed, so a failed __init__ leaves the object
        // closed. The release store pairs with the acquire loads in the methods, which then also
        // see the mode flags set above.
        f->fd.store(fd, std::memory_order_release);
        // `name` is an ordinary attribute holding the path or number as given; fileio_repr reads
        // it back. If setting it fails, `fd` is already stored, so a later close or the destructor
        // still handles the descriptor.
        DZ_CHECK(set_attr(vm, self, intern_str("name"), file.get()));
        // Makes tell() report the end of the file straight after opening. The result is ignored
        // because pipes and similar files cannot seek.
        if (f->appending) (void)::lseek(fd, 0, SEEK_END);
    }
    return {};
bad_mode_count:
    return new_value_error(vm, "Must have exactly one of create/read/write/append mode and at most one plus");
}

IO_METHOD(fileio_read) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef size_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyFileIO * f, receiver(vm, self.get()));
    // The mode is tested before the closed state, so a write-only file reports an unsupported
    // operation even after it is closed.
    if (!f->readable) return unsupported(vm, "File or stream is not readable");
    if (f->fd.load(std::memory_order_acquire) < 0) return closed_error(vm);
    DZ_TRY(int64_t n, size_arg(vm, size_obj.get()));
    // Goes through attribute lookup and not straight to fileio_readall, so a subclass that
    // overrides readall() also changes read(-1).
    if (n < 0) return call_method0(vm, self.get(), "readall");
    DZ_TRY(std::string buf, alloc_bytes_or_memory_error(vm, n));
    DZ_TRY(int64_t got, fileio_read_into(vm, f, buf.data(), buf.size()));
    // None means that no data is available yet on a non-blocking descriptor; empty bytes mean the
    // end of the file or a request for 0 bytes.
    if (got < 0) return none_ref(vm);
    buf.resize(static_cast<size_t>(got));
    return new_bytes(std::move(buf));
}

IO_METHOD(fileio_readall) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyFileIO * f, receiver(vm, self.get()));
    if (!f->readable) return unsupported(vm, "File or stream is not readable");
    if (f->fd.load(std::memory_order_acquire) < 0) return closed_error(vm);
    std::string out;
    DZ_TRY(int64_t got, fileio_read_to_end(vm, f, out));
    if (got < 0) return none_ref(vm);
    return new_bytes(std::move(out));
}

IO_METHOD(fileio_readinto) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef dest = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyFileIO * f, receiver(vm, self.get()));
    if (!f->readable) return unsupported(vm, "File or stream is not readable");
    if (f->fd.load(std::memory_order_acquire) < 0) return closed_error(vm);
    PyBuffer view;
    DZ_CHECK(get_contiguous_buffer(vm, dest.get(), pybuf::WRITABLE, view));
    // Read into a private block, then copy: the destination's storage is
    // never borrowed across a blocking call.
    std::string tmp(view.desc.len, '\0');
    // Asks for no more than the view's length, so the copy below cannot run past the destination.
    DZ_TRY(int64_t got, fileio_read_into(vm, f, tmp.data(), tmp.size()));
    if (got < 0) return none_ref(vm);
    size_t total = 0;
    // The writable pointer is taken only once the data has arrived and is given back by end_borrow
    // right after the copy. The early returns above happen before it is taken and so have nothing
    // to release.
    char* base = view.methods->obj_bytes_mut(view, &total);
    std::memcpy(base + view.desc.offset, tmp.data(), static_cast<size_t>(got));
    view.end_borrow();
    return int_from_i64(got);
}

IO_METHOD(fileio_write) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef data = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyFileIO * f, receiver(vm, self.get()));
    if (!f->writable) return unsupported(vm, "File or stream is not writable");
    if (f->fd.load(std::memory_order_acquire) < 0) return closed_error(vm);
    // The data is copied into a string of its own, so other threads may change the source object
    // while the write blocks.
    DZ_TRY(std::string bytes, bytes_like_to_vec(vm, data.get()));
    DZ_TRY(int64_t n, fileio_write_bytes(vm, f, bytes.data(), bytes.size()));
    if (n < 0) return none_ref(vm);
    return int_from_i64(n);
}

IO_METHOD(fileio_seek) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef pos_obj = b.required();
    OwnedRef whence_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyFileIO * f, open_receiver(vm, self.get()));
    DZ_TRY(int64_t pos, offset_from_object(vm, pos_obj.get()));
    int64_t whence = 0;
    if (whence_obj && !int_to_i64(whence_obj.get(), whence)) return new_type_error(vm, "an integer is required");
    // Taken after the arguments are converted, so a bad argument fails before the descriptor is in
    // use.
    FdUse use(f);
    if (use.fd < 0) return closed_error(vm);
    // The round trip detects lost bits: with a 32-bit off_t, 4294967296 would become 0 and seek to
    // the wrong place without an error.
    if (static_cast<int64_t>(static_cast<off_t>(pos)) != pos)
        return new_overflow_error(vm, "Python int too large to convert to C off_t");
    off_t r = ::lseek(use.fd, static_cast<off_t>(pos), static_cast<int>(whence));
    if (r < 0) return os_error(vm, errno);
    return int_from_i64(r);
}

IO_METHOD(fileio_tell) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyFileIO * f, open_receiver(vm, self.get()));
    FdUse use(f);
    if (use.fd < 0) return closed_error(vm);
    // Moving by 0 from the current position changes nothing and returns the offset. On a pipe it
    // fails and raises OSError.
    off_t r = ::lseek(use.fd, 0, SEEK_CUR);
    if (r < 0) return os_error(vm, errno);
    return int_from_i64(r);
}

IO_METHOD(fileio_truncate) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef size_obj = b.optional();
    DZ_CHECK(b.finish());
    // The mode is not checked: a read-only descriptor fails in ftruncate.
    DZ_TRY(PyFileIO * f, open_receiver(vm, self.get()));
    FdUse use(f);
    int fd = use.fd;
    if (fd < 0) return closed_error(vm);
    int64_t size;
    // None cuts the file at the current position. ftruncate does not move that position, so after
    // truncating to a smaller size it can lie past the new end.
    if (is_none(vm, size_obj.get())) {
        off_t r = ::lseek(fd, 0, SEEK_CUR);
        if (r < 0) return os_error(vm, errno);
        size = r;
    } else {
        DZ_TRY(size, offset_from_object(vm, size_obj.get()));
    }
    if (static_cast<int64_t>(static_cast<off_t>(size)) != size)
        return new_overflow_error(vm, "Python int too large to convert to C off_t");
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return os_error(vm, errno);
    return int_from_i64(size);
}

// The ResourceWarning of a file released while open and owning its descriptor,
// naming `source` by its repr. A failing warning goes to the unraisable hook.
void fileio_dealloc_warn(VirtualMachine& vm, ObjectHeader* self, PyFileIO* f, ObjectHeader* source) {
    // Nothing to report if the file is already closed or the descriptor belongs to someone else.
    if (f->fd.load() < 0 || !f->closefd) return;
    ObjResult shown = object_repr(vm, source);
    std::string text = "unclosed file ";
    // A failing repr must not suppress the warning, so its error is dropped and a placeholder is
    // used.
    if (shown.ok())
        text += as_wtf8(shown.value());
    else
        text += "<file>";
    VoidResult w = warn(vm, vm.ctx->exc_ResourceWarning, text, 1);
    if (w.is_err()) write_unraisable(vm, w.take_err().take(), std::nullopt, self);
}

// Lets an object wrapping this stream pass itself as `source`, so that the warning names the
// wrapper and not the raw file.
IO_METHOD(fileio_dealloc_warn_method) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef source = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyFileIO * f, receiver(vm, self.get()));
    fileio_dealloc_warn(vm, self.get(), f, source.get());
    return none_ref(vm);
}

IO_METHOD(fileio_close) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyFileIO * f, receiver(vm, self.get()));
    // Closing twice is allowed and does nothing the second time.
    if (f->fd.load() < 0) return none_ref(vm);
    // Must come before release_fd: once `fd` is -1 the warning function returns at once, and the
    // repr would show only "[closed]".
    if (f->finalizing) fileio_dealloc_warn(vm, self.get(), f, self.get());
    if (int err = release_fd(f)) return os_error(vm, err);
    return none_ref(vm);
}

// Shared body of the five small queries, chosen by `which`: 0 readable, 1 writable, 2 seekable, 3
// fileno, anything else isatty. All of them raise on a closed file, even those that need only a
// stored flag.
ObjResult flag_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, int which) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyFileIO * f, open_receiver(vm, self.get()));
    FdUse use(f);
    if (use.fd < 0) return closed_error(vm);
    switch (which) {
        case 0: return bool_ref(vm, f->readable);
        case 1: return bool_ref(vm, f->writable);
        case 2: {
            int8_t s = f->seekable.load();
            if (s < 0) {
                // Tests by a seek of 0 bytes, which leaves the position alone, and caches the
                // answer until the next __init__. Two threads may both run the test, which does no
                // harm.
                s = ::lseek(use.fd, 0, SEEK_CUR) >= 0 ? 1 : 0;
                f->seekable.store(s);
            }
            return bool_ref(vm, s == 1);
        }
        case 3: return int_from_i64(f->fd.load());
        default: return bool_ref(vm, ::isatty(use.fd) == 1);
    }
}
IO_METHOD(fileio_readable) { return flag_method(vm, args, d, 0); }
IO_METHOD(fileio_writable) { return flag_method(vm, args, d, 1); }
IO_METHOD(fileio_seekable) { return flag_method(vm, args, d, 2); }
IO_METHOD(fileio_fileno) { return flag_method(vm, args, d, 3); }
IO_METHOD(fileio_isatty) { return flag_method(vm, args, d, 4); }

// The property getters use receiver and not open_receiver, so they also work on a closed file.
ObjResult fileio_closed_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFileIO * f, receiver(vm, self));
    return bool_ref(vm, f->fd.load() < 0);
}
ObjResult fileio_blksize_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFileIO * f, receiver(vm, self));
    return int_from_i64(f->blksize);
}
ObjResult fileio_closefd_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFileIO * f, receiver(vm, self));
    return bool_ref(vm, f->closefd);
}
ObjResult fileio_mode_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFileIO * f, receiver(vm, self));
    return new_str(mode_text(f));
}

ObjResult fileio_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyFileIO * f, receiver(vm, self));
    std::string cls = class_display_name(self);
    if (f->fd.load() < 0) return new_str("<" + cls + " [closed]>");
    std::string out = "<" + cls;
    ObjResult name = get_attr_str(vm, self, "name");
    OwnedRef name_obj;
    if (name.is_err()) {
        PyErr e = name.take_err();
        // A missing `name` is expected and falls back to the descriptor number. Errors other than
        // AttributeError and ValueError are passed on.
        if (!exception_matches(e.get(), vm.ctx->exc_AttributeError) &&
            !exception_matches(e.get(), vm.ctx->exc_ValueError))
            return e;
    } else {
        name_obj = name.take();
    }
    if (name_obj) {
        // A name that leads back to this object would recurse without end.
        if (!repr_guard_enter(self)) return new_runtime_error(vm, "reentrant call inside " + cls + ".__repr__");
        ObjResult r = object_repr(vm, name_obj.get());
        // Leaves the guard before the result is unwrapped. If DZ_TRY returned an error first, the
        // object would stay marked and its next repr would be reported as reentrant.
        repr_guard_leave(self);
        DZ_TRY(OwnedRef shown, std::move(r));
        out += " name=" + std::string(as_wtf8(shown.get()));
    } else {
        out += " fd=" + std::to_string(f->fd.load());
    }
    // A file opened with FileIO("a.txt") ends as name='a.txt' mode='rb' closefd=True inside the
    // angle brackets.
    out += " mode='" + std::string(mode_text(f)) + "' closefd=" + (f->closefd ? "True" : "False") + ">";
    return new_str(out);
}

// Joins name and signature into one literal, such as "read($self, size=-1, /)", followed by the
// "--" line that separates a text signature from the docstring. `name` must therefore be a string
// literal.
#define M(name, fn, flags, sig) {name, &fn, methflags::METHOD | flags, name sig "\n--\n\n"}
constexpr uint32_t kVar = methflags::FASTCALL | methflags::KEYWORDS;

const PyMethodDef kFileIOMethods[] = {
    M("read", fileio_read, kVar, "($self, size=-1, /)"),
    M("readall", fileio_readall, methflags::NOARGS, "($self, /)"),
    M("readinto", fileio_readinto, kVar, "($self, buffer, /)"),
    M("write", fileio_write, kVar, "($self, b, /)"),
    M("seek", fileio_seek, kVar, "($self, pos, whence=0, /)"),
    M("tell", fileio_tell, methflags::NOARGS, "($self, /)"),
    M("truncate", fileio_truncate, kVar, "($self, size=None, /)"),
    M("close", fileio_close, methflags::NOARGS, "($self, /)"),
    M("__getstate__", refuse_getstate, methflags::NOARGS, "($self, /)"),
    M("_dealloc_warn", fileio_dealloc_warn_method, kVar, "($self, source, /)"),
    M("seekable", fileio_seekable, methflags::NOARGS, "($self, /)"),
    M("readable", fileio_readable, methflags::NOARGS, "($self, /)"),
    M("writable", fileio_writable, methflags::NOARGS, "($self, /)"),
    M("fileno", fileio_fileno, methflags::NOARGS, "($self, /)"),
    M("isatty", fileio_isatty, methflags::NOARGS, "($self, /)"),
};

}  // namespace

ObjectHeader* make_fileio_class(ObjectHeader* base) {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_io.FileIO";
    rec.doc = "Open a file.";
    // HAS_DICT is needed because fileio_init stores `name` as an instance attribute; BASETYPE lets
    // Python code subclass the type.
    rec.flags = tpflags::BASETYPE | tpflags::HAS_DICT;
    rec.basic_size = sizeof(PyFileIO);
    rec.tp_new = &fileio_new;
    rec.tp_init = &fileio_init;
    rec.tp_repr = &fileio_repr;
    rec.methods = kFileIOMethods;
    rec.method_count = std::size(kFileIOMethods);
    ObjectHeader* cls = create_static_class(ctx, base, rec);
    add_property(cls, "closed", &fileio_closed_get, nullptr, "True if the file is closed");
    add_property(cls, "_blksize", &fileio_blksize_get, nullptr, "Stat st_blksize if available");
    add_property(cls, "mode", &fileio_mode_get, nullptr, "String giving the file mode");
    add_property(cls, "closefd", &fileio_closefd_get, nullptr, "True if the file descriptor will be closed by close().");
    finish_type_init(cls, "_io");
    return cls;
}

// Only sets the flag; the close() that follows gives the warning. Objects that are not a FileIO
// are ignored.
void fileio_mark_finalizing(ObjectHeader* self) {
    if (PyFileIO* f = payload_of<PyFileIO>(self)) f->finalizing = true;
}
}  // namespace dz::io
