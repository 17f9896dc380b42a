// scandir, its iterator and DirEntry.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>

#include "modules/posix/os_call.h"
#include "modules/posix/posix_internal.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/sync/locks.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "vm/exceptions/warnings.h"

namespace dz {

// One directory entry: its name, its path, what the listing said of it and
// the status results computed on demand.
struct PyDirEntry {
    static const ObjectVTable vtable;
    // Name and path are kept as raw bytes; mode decides how they are turned into a Python object
    // when asked for.
    std::string name;
    std::string path;
    uint64_t ino = 0;
    // S_IFMT type known when the entry was made (0: unknown).
    uint32_t file_type = 0;
    // d_type of a descriptor-based listing (0: not known).
    uint8_t d_type = 0;
    // Set only for entries of a descriptor listing, whose path is a bare name that must be
    // resolved against this descriptor. It is a plain number that the entry does not own or close.
    std::optional<int32_t> dir_fd;
    PathMode mode = PathMode::String;
    // Guards the two caches below. It is not held while a status call runs.
    RawMutex cache_lock;
    // The result that follows links. For an entry that is not a symlink it is the same object as
    // lstat_cache.
    OwnedRef stat_cache;
    OwnedRef lstat_cache;
};
DZ_DEFINE_PAYLOAD(PyDirEntry, nullptr, nullptr);

// An open listing: the stream, the directory path entries are joined to,
// and whether it lists a descriptor.
struct PyScandirIter {
    static const ObjectVTable vtable;
    // Guards dir, so that reading, closing and finalizing cannot overlap.
    RawMutex lock;
    // Null once the listing is exhausted, failed or closed. Every user of the stream checks this
    // first.
    DIR* dir = nullptr;
    std::string dir_path;
    PathMode mode = PathMode::String;
    // The caller's own descriptor number, passed on to the entries. The stream itself reads from a
    // duplicate.
    int32_t orig_fd = -1;
    bool is_fd = false;
    ~PyScandirIter() { close_listing(); }
    // Ends the listing (closing the stream, never the caller's descriptor).
    void close_listing() {
        // May be called repeatedly, since a second call finds dir null. It takes the lock, so code
        // already holding it must not call this.
        MutexGuard g(lock);
        if (dir) ::closedir(dir);
        dir = nullptr;
    }
};
DZ_DEFINE_PAYLOAD(PyScandirIter, nullptr, nullptr);

namespace {

// Turns a directory record's type into the S_IFMT form. DT_UNKNOWN and unlisted values give 0,
// which sends it_next to lstat.
uint32_t type_from_d_type(unsigned char t) {
    switch (t) {
        case DT_FIFO: return S_IFIFO;
        case DT_CHR: return S_IFCHR;
        case DT_DIR: return S_IFDIR;
        case DT_BLK: return S_IFBLK;
        case DT_REG: return S_IFREG;
        case DT_LNK: return S_IFLNK;
        case DT_SOCK: return S_IFSOCK;
        default: return 0;
    }
}

CallResult<PyDirEntry*> entry_of(VirtualMachine& vm, ObjectHeader* self) {
    if (PyDirEntry* p = payload_of<PyDirEntry>(self)) return p;
    return new_downcast_type_error(vm, dir_entry_class(), self);
}

CallResult<PyScandirIter*> iter_of(VirtualMachine& vm, ObjectHeader* self) {
    // Both iterator classes carry this payload, so the same methods serve path and descriptor
    // listings.
    if (PyScandirIter* p = payload_of<PyScandirIter>(self)) return p;
    return new_downcast_type_error(vm, scandir_iterator_class(), self);
}

OwnedRef bool_ref(VirtualMachine& vm, bool v) { return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value); }

// The entry's status (follow or not), cached once computed.
ObjResult entry_stat(VirtualMachine& vm, PyDirEntry* e, int32_t dir_fd, bool follow);

CallResult<bool> entry_is_symlink(VirtualMachine& vm, PyDirEntry* e);

// The mode test through a status call; a vanished file answers false.
CallResult<bool> test_mode(VirtualMachine& vm, PyDirEntry* e, bool follow, uint32_t want) {
    // Path listings have no dir_fd and resolve against the current directory.
    ObjResult st = entry_stat(vm, e, e->dir_fd.value_or(kAtFdcwd), follow);
    if (st.is_err()) {
        // Covers an entry deleted after it was listed and, when following, a dangling link. Other
        // failures, such as a permission error, are raised.
        if (exception_matches(st.err(), vm.ctx->exc_FileNotFoundError)) return false;
        return st.take_err();
    }
    DZ_TRY(OwnedRef mode, get_attr_str(vm, st.value(), "st_mode"));
    int64_t m = 0;
    if (!is_int(mode.get()) || !int_to_i64(mode.get(), m)) return new_type_error(vm, "st_mode is not an int");
    // Only the file type bits are compared: octal 0100644 masks to 0100000, which is S_IFREG.
    return (static_cast<uint32_t>(m) & S_IFMT) == want;
}

CallResult<bool> entry_test(VirtualMachine& vm, PyDirEntry* e, bool follow, uint32_t want, unsigned char want_d) {
    // A type known from the listing answers without a system call, except for a symlink that is to
    // be followed, where the target's type matters. For a link to a directory, is_dir() goes on to
    // test_mode and gives True, while is_dir(follow_symlinks=False) answers False right here.
    if (e->file_type != 0 && (!follow || e->file_type != S_IFLNK)) return e->file_type == want;
    // The same rule for descriptor listings, which keep the raw d_type and leave file_type at 0.
    // This is why callers pass the wanted type in both encodings.
    if (e->d_type != 0 && (!follow || e->d_type != DT_LNK)) return e->d_type == want_d;
    return test_mode(vm, e, follow, want);
}

CallResult<bool> entry_is_symlink(VirtualMachine& vm, PyDirEntry* e) {
    if (e->file_type != 0) return e->file_type == S_IFLNK;
    if (e->d_type != 0) return e->d_type == DT_LNK;
    // Must ask with follow false. entry_stat calls this function when following, so asking with
    // true would recurse without end.
    return test_mode(vm, e, false, S_IFLNK);
}

ObjResult compute_stat(VirtualMachine& vm, PyDirEntry* e, int32_t dir_fd, bool follow) {
    PathOrFd target;
    // The path is either joined to its directory or, for a descriptor listing, a bare name that
    // os_stat resolves against dir_fd.
    target.path.bytes = e->path;
    return os_stat(vm, target, dir_fd, follow);
}

ObjResult entry_stat(VirtualMachine& vm, PyDirEntry* e, int32_t dir_fd, bool follow) {
    // Looks in the cache, computes without the lock, then locks again to store. The lock is free
    // during the system call, so other threads are not held up by a slow file system.
    auto lstat_value = [&]() -> ObjResult {
        {
            MutexGuard g(e->cache_lock);
            if (e->lstat_cache) return OwnedRef::borrow(e->lstat_cache.get());
        }
        DZ_TRY(OwnedRef v, compute_stat(vm, e, dir_fd, false));
        MutexGuard g(e->cache_lock);
        // Two threads may both have computed a value. The first one stored stays, and both return
        // that same object.
        if (!e->lstat_cache) e->lstat_cache = std::move(v);
        return OwnedRef::borrow(e->lstat_cache.get());
    };
    if (!follow) return lstat_value();
    {
        MutexGuard g(e->cache_lock);
        if (e->stat_cache) return OwnedRef::borrow(e->stat_cache.get());
    }
    // Runs with cache_lock released, because for an entry of unknown type it comes back into
    // entry_stat and takes the lock there.
    DZ_TRY(bool link, entry_is_symlink(vm, e));
    OwnedRef v;
    if (link) {
        DZ_TRY(v, compute_stat(vm, e, dir_fd, true));
    } else {
        // For anything but a symlink both kinds of status are equal, so one lstat fills both
        // caches.
        DZ_TRY(v, lstat_value());
    }
    MutexGuard g(e->cache_lock);
    if (!e->stat_cache) e->stat_cache = std::move(v);
    return OwnedRef::borrow(e->stat_cache.get());
}

// f(self, *, follow_symlinks=True)
CallResult<std::pair<PyDirEntry*, bool>> bind_follow(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The bounds count positional arguments, here just self; follow_symlinks can be given by
    // keyword only.
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    OwnedRef follow = b.keyword_only("follow_symlinks");
    DZ_CHECK(b.finish());
    DZ_TRY(PyDirEntry * e, entry_of(vm, self.get()));
    DZ_TRY(bool f, follow_symlinks_arg(vm, follow.get()));
    return std::pair<PyDirEntry*, bool>(e, f);
}

CallResult<PyDirEntry*> bind_self(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    return entry_of(vm, self.get());
}

ObjResult de_is_dir(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto p, bind_follow(vm, args, d));
    // The wanted type goes in twice because path entries store an S_IF value and descriptor
    // entries a DT value.
    DZ_TRY(bool r, entry_test(vm, p.first, p.second, S_IFDIR, DT_DIR));
    return bool_ref(vm, r);
}

ObjResult de_is_file(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto p, bind_follow(vm, args, d));
    DZ_TRY(bool r, entry_test(vm, p.first, p.second, S_IFREG, DT_REG));
    return bool_ref(vm, r);
}

ObjResult de_is_symlink(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(PyDirEntry * e, bind_self(vm, args, d));
    DZ_TRY(bool r, entry_is_symlink(vm, e));
    return bool_ref(vm, r);
}

ObjResult de_stat(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    OwnedRef dir_fd = b.keyword_only("dir_fd");
    OwnedRef follow = b.keyword_only("follow_symlinks");
    DZ_CHECK(b.finish());
    DZ_TRY(PyDirEntry * e, entry_of(vm, self.get()));
    // Default base for a relative path: the listed descriptor if there is one, else the current
    // directory. An explicit dir_fd other than None replaces it below.
    int32_t dfd = e->dir_fd.value_or(kAtFdcwd);
    if (dir_fd && dir_fd.get() != vm.ctx->none_value) {
        DZ_TRY(dfd, dir_fd_arg(vm, dir_fd.get()));
    }
    DZ_TRY(bool f, follow_symlinks_arg(vm, follow.get()));
    return entry_stat(vm, e, dfd, f);
}

ObjResult de_inode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(PyDirEntry * e, bind_self(vm, args, d));
    // Taken from the directory record, so no status call is made and a deleted entry still
    // answers.
    return new_int_u64(e->ino);
}

ObjResult de_is_junction(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The answer is constant, but binding still rejects extra arguments and a self of the wrong
    // type.
    DZ_CHECK(bind_self(vm, args, d));
    return bool_ref(vm, false);
}

ObjResult de_fspath(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(PyDirEntry * e, bind_self(vm, args, d));
    // Gives bytes or str according to the mode the listing was opened with, as the path property
    // does.
    return os_bytes_to_output(e->mode, e->path);
}

ObjResult de_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Binding first means a wrong self gets its own type error and not the pickling one.
    DZ_CHECK(bind_self(vm, args, d));
    return new_type_error(vm, "cannot pickle 'DirEntry' object");
}

ObjResult de_name(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyDirEntry * e, entry_of(vm, self));
    return os_bytes_to_output(e->mode, e->name);
}

ObjResult de_path(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyDirEntry * e, entry_of(vm, self));
    return os_bytes_to_output(e->mode, e->path);
}

ObjResult de_repr(VirtualMachine& vm, ObjectHeader* self) {
    std::string cls = type_short_name(self->type_obj());
    // Reads the attribute and not the field, so the repr shows the Python value, bytes or str. An
    // AttributeError or ValueError shortens the result to the class name alone; other errors are
    // passed on.
    ObjResult name = get_attr_str(vm, self, "name");
    if (name.is_err()) {
        if (exception_matches(name.err(), vm.ctx->exc_AttributeError) ||
            exception_matches(name.err(), vm.ctx->exc_ValueError)) {
            return new_str("<" + cls + ">");
        }
        return name.take_err();
    }
    DZ_TRY(OwnedRef r, object_repr(vm, name.value()));
    // The name appears as its own repr, for example <DirEntry 'a.txt'>.
    return new_str("<" + cls + " " + std::string(as_wtf8(r.get())) + ">");
}

// The flags must agree with how each function binds: those reading a keyword-only argument need
// FASTCALL with KEYWORDS, those taking only self use NOARGS.
const PyMethodDef kDirEntryMethods[] = {
    {"is_dir", &de_is_dir, methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS,
     "is_dir($self, /, *, follow_symlinks=True)\n--\n\nReturn True if the entry is a directory; cached per entry."},
    {"is_file", &de_is_file, methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS,
     "is_file($self, /, *, follow_symlinks=True)\n--\n\nReturn True if the entry is a file; cached per entry."},
    {"is_symlink", &de_is_symlink, methflags::METHOD | methflags::NOARGS,
     "is_symlink($self, /)\n--\n\nReturn True if the entry is a symbolic link; cached per entry."},
    {"stat", &de_stat, methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS,
     "stat($self, /, *, follow_symlinks=True)\n--\n\nReturn stat_result object for the entry; cached per entry."},
    {"inode", &de_inode, methflags::METHOD | methflags::NOARGS, "inode($self, /)\n--\n\nReturn inode of the entry; cached per entry."},
    {"is_junction", &de_is_junction, methflags::METHOD | methflags::NOARGS,
     "is_junction($self, /)\n--\n\nReturn True if the entry is a junction; cached per entry."},
    {"__fspath__", &de_fspath, methflags::METHOD | methflags::NOARGS,
     "__fspath__($self, /)\n--\n\nReturns the path for the entry."},
    DZ_CLASS_GETITEM_METHOD,
    {"__reduce__", &de_reduce, methflags::METHOD | methflags::NOARGS, nullptr},
};

// ---- the iterator ----

ObjResult it_self(VirtualMachine& vm, ObjectHeader* self) { return OwnedRef::borrow(self); }

ObjResult it_next(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyScandirIter * it, iter_of(vm, self));
    // Held for the whole step, so threads sharing the iterator get different records and nobody
    // can close the stream during a read.
    MutexGuard g(it->lock);
    for (;;) {
        // An empty reference with no error means the iteration has ended. A closed or exhausted
        // iterator keeps answering this way.
        if (!it->dir) return OwnedRef();
        // readdir64 returns null both at the end and on failure, and sets errno only on failure.
        // Clearing it first is what tells the two apart.
        errno = 0;
        struct dirent64* de = ::readdir64(it->dir);
        if (!de) {
            // Saved before closedir, which may overwrite it.
            int err = errno;
            ::closedir(it->dir);
            // Keeps the destructor and close() from closing the stream twice. The stream is closed
            // directly here because close_listing would take the lock already held.
            it->dir = nullptr;
            if (err != 0) return os_error_from_errno(vm, err);
            return OwnedRef();
        }
        const char* n = de->d_name;
        // Skips exactly "." and "..". Names such as ".profile" or "..a" are kept, since their next
        // character is not the terminator.
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        OwnedRef obj = alloc_emplace<PyDirEntry>(OwnedRef::borrow(dir_entry_class()));
        PyDirEntry* e = payload_unchecked<PyDirEntry>(obj.get());
        // Must be copied: the record belongs to the stream and may be overwritten by the next
        // read.
        e->name = n;
        e->ino = static_cast<uint64_t>(de->d_ino);
        // For a descriptor the directory's path is not known, so path is the bare name and the
        // entry remembers the descriptor to resolve it. An unknown d_type stays 0 and is settled
        // later by a status call.
        if (it->is_fd) {
            e->path = e->name;
            e->d_type = de->d_type;
            e->dir_fd = it->orig_fd;
        } else {
            e->path = it->dir_path;
            // Adds a separator only where needed: "/tmp" and "a" give "/tmp/a", "/" and "etc" give
            // "/etc".
            if (!e->path.empty() && e->path.back() != '/') e->path.push_back('/');
            e->path += e->name;
            e->mode = it->mode;
            e->file_type = type_from_d_type(de->d_type);
            // Some file systems do not report a type. lstat is used so that a link is recorded as
            // a link and not as its target.
            if (e->file_type == 0) {
                struct stat64 st;
                // A failure is ignored and leaves the type at 0, so a later query makes its own
                // status call and reports any error then.
                if (::lstat64(e->path.c_str(), &st) == 0) e->file_type = st.st_mode & S_IFMT;
            }
        }
        return obj;
    }
}

ObjResult it_close(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyScandirIter * it, iter_of(vm, self.get()));
    // Closing twice is harmless, and a later next() simply ends the iteration.
    it->close_listing();
    return posix_none(vm);
}

ObjResult it_enter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    // Only the type is checked, so entering an already closed iterator succeeds and yields
    // nothing.
    DZ_CHECK(iter_of(vm, self.get()));
    return self;
}

ObjResult it_exit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Takes any number of arguments after self, since the exception details are not used.
    ArgBinder b(vm, args, d, 1, UINT32_MAX);
    OwnedRef self = b.required();
    (void)b.rest();
    (void)b.rest_keywords();
    DZ_CHECK(b.finish());
    DZ_TRY(PyScandirIter * it, iter_of(vm, self.get()));
    it->close_listing();
    // None is false, so an exception raised inside the with block carries on.
    return posix_none(vm);
}

ObjResult it_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The arguments are dropped unbound, as the result is the same error whatever was passed.
    args.clear();
    return new_type_error(vm, "cannot pickle 'ScandirIterator' object");
}

const PyMethodDef kIterMethods[] = {
    {"close", &it_close, methflags::METHOD | methflags::NOARGS, nullptr},
    {"__enter__", &it_enter, methflags::METHOD | methflags::NOARGS, nullptr},
    {"__exit__", &it_exit, methflags::METHOD | methflags::FASTCALL, nullptr},
    {"__reduce__", &it_reduce, methflags::METHOD | methflags::NOARGS, nullptr},
};

ObjectHeader* make_dir_entry_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_os.DirEntry";
    rec.flags = tpflags::IMMUTABLETYPE;
    // The size must be that of the payload which it_next places in instances of this class.
    rec.basic_size = sizeof(PyDirEntry);
    rec.tp_repr = &de_repr;
    rec.methods = kDirEntryMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kDirEntryMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    // Both properties are given no setter, so name and path can only be read.
    add_property(cls, "name", &de_name, nullptr, "the entry's base filename, relative to scandir() \"path\" argument");
    add_property(cls, "path", &de_path, nullptr,
                 "the entry's full path name; equivalent to\nos.path.join(scandir_path, entry.name)");
    finish_type_init(cls, "_os");
    return cls;
}

// The finalizer of an iterator still open: ResourceWarning, then close.
bool it_del_needed(ObjectHeader* self) {
    PyScandirIter* it = payload_of<PyScandirIter>(self);
    if (!it) return false;
    MutexGuard g(it->lock);
    // An exhausted or closed iterator has a null stream and needs no finalizer, so it goes without
    // a warning.
    return it->dir != nullptr;
}

VoidResult it_del(VirtualMachine& vm, ObjectHeader* self) {
    PyScandirIter* it = payload_of<PyScandirIter>(self);
    if (!it) return {};
    std::string desc;
    {
        // The description is built under the lock, which is released before the warning is issued.
        // Warning can run Python code that uses this iterator, and close_listing takes the same
        // lock.
        MutexGuard g(it->lock);
        if (!it->dir) return {};
        // Listing "/tmp" gives "ScandirIterator { path: /tmp }" in the warning text.
        desc = it->is_fd ? "ScandirIteratorFd { orig_fd: " + std::to_string(it->orig_fd) + " }"
                         : "ScandirIterator { path: " + it->dir_path + " }";
    }
    // An error of the warning itself is dropped: the iterator closes anyway.
    (void)warn(vm, vm.ctx->exc_ResourceWarning, "unclosed scandir iterator [PyObject " + desc + "]", 1);
    it->close_listing();
    return {};
}

// Called once by each of the two accessors below, giving two separate classes with the same name,
// slots and methods.
ObjectHeader* make_iter_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_os.ScandirIter";
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyScandirIter);
    rec.tp_iter = &it_self;
    rec.tp_iternext = &it_next;
    rec.tp_del = &it_del;
    rec.tp_del_needed = &it_del_needed;
    rec.methods = kIterMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kIterMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_os");
    return cls;
}

}  // namespace

ObjectHeader* dir_entry_class() {
    // Created on first use; C++ runs this initialization once even when several threads arrive
    // together.
    static ObjectHeader* const cls = make_dir_entry_class();
    return cls;
}

ObjectHeader* scandir_iterator_class() {
    static ObjectHeader* const cls = make_iter_class();
    return cls;
}

ObjectHeader* scandir_fd_iterator_class() {
    // A class object distinct from that of path listings, though instances hold the same payload
    // and behave alike.
    static ObjectHeader* const cls = make_iter_class();
    return cls;
}

DZ_POSIX_FN(scandir) {
    DZ_TRY(PathOrFd target, optional_dir_arg(vm, args, d));
    DIR* dir = nullptr;
    if (target.is_fd) {
        // closedir also closes the stream's descriptor, so the stream gets a duplicate and the
        // caller's stays open. The two share one read position, so iterating also moves the
        // caller's.
        int dup = ::fcntl(target.fd, F_DUPFD_CLOEXEC, 0);
        if (dup < 0) return os_error_from_errno(vm, errno);
        dir = ::fdopendir(dup);
        // On success the stream owns the duplicate. On failure it is still ours and must be
        // closed, with errno saved first.
        if (!dir) {
            int err = errno;
            ::close(dup);
            return os_error_from_errno(vm, err);
        }
    } else {
        dir = ::opendir(target.path.bytes.c_str());
        // Unlike the descriptor branch, this error carries the path that could not be opened.
        if (!dir) return os_error_with_path(vm, errno, target);
    }
    OwnedRef obj = alloc_emplace<PyScandirIter>(
        OwnedRef::borrow(target.is_fd ? scandir_fd_iterator_class() : scandir_iterator_class()));
    PyScandirIter* it = payload_unchecked<PyScandirIter>(obj.get());
    // From here the iterator owns the stream and its destructor will close it.
    it->dir = dir;
    it->is_fd = target.is_fd;
    it->orig_fd = target.fd;
    // A descriptor listing keeps the defaults: an empty directory path and String mode, so its
    // names come out as str.
    if (!target.is_fd) {
        it->dir_path = target.path.bytes;
        it->mode = target.path.mode();
    }
    return obj;
}

}  // namespace dz
