// Path, descriptor and error conventions of the posix functions.
#include "modules/posix/os_call.h"

#include <cstring>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/signals/signals.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/text/wtf8.h"
#include "vm/exceptions/warnings.h"

namespace dz {

// Converts script-level arguments into the values that system calls take, and turns names and
// errno values back into objects. Path text passes through take_str_or_bytes, which stores the
// operating-system bytes and keeps the converted object as origin; origin later selects str or
// bytes output and serves as the filename in errors. Descriptors pass through index_to_i32, and
// the descriptor converters then refuse -1. Failures travel back as results through DZ_TRY and
// DZ_CHECK, so a converter stops at its first error.
PathMode PathArgument::mode() const {
    return origin && is_bytes(origin.get()) ? PathMode::Bytes : PathMode::String;
}

namespace {

std::string prefix_of(const PathConverter& conv) {
    return conv.function ? std::string(conv.function) + ": " : std::string();
}

PyErr path_type_error(VirtualMachine& vm, ObjectHeader* o, const PathConverter& conv, bool allow_fd) {
    return new_type_error(vm, prefix_of(conv) + conv.argument + " should be " +
                                  (allow_fd ? "string, bytes, os.PathLike or integer"
                                            : "string, bytes or os.PathLike") +
                                  ", not " + type_short_name(o->type_obj()));
}

// str or bytes into the argument; false when o is neither.
CallResult<bool> take_str_or_bytes(VirtualMachine& vm, ObjectHeader* o, PathArgument& out) {
    std::string_view b;
    if (bytes_data(o, b)) {
        out.bytes.assign(b);
    } else if (is_str(o)) {
        DZ_TRY(out.bytes, fs_encode_str(vm, o));
    } else {
        return false;
    }
    // For a path-like object, o is what __fspath__() returned, so mode() and error filenames
    // follow that result rather than the path-like object itself.
    out.origin = OwnedRef::borrow(o);
    return true;
}

// An exact int from __index__ as a signed 32-bit value.
CallResult<int32_t> index_to_i32(VirtualMachine& vm, ObjectHeader* as_int) {
    return int_to_native32(vm, int_value(as_int));
}

}  // namespace

CallResult<std::string> fs_encode_str(VirtualMachine& vm, ObjectHeader* s) {
    std::string_view text = as_wtf8(s);
    // WTF-8 without surrogates is plain UTF-8, so the text can be copied as it stands.
    if (!next_surrogate(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    Wtf8Chunks chunks(text);
    Wtf8Chunks::Item item;
    while (chunks.next(item)) {
        out.append(item.chunk);
        if (!item.surrogate) continue;
        uint32_t cp = *item.surrogate;
        // Only U+DC80..U+DCFF stand for escaped bytes. Bytes below 0x80 are valid UTF-8 and never
        // need an escape, so U+DC00..U+DC7F go to the codec too.
        if (cp < 0xDC80 || cp > 0xDCFF) {
            // Not an escaped byte: let the codec raise its own error.
            DZ_TRY(OwnedRef enc, get_attr_str(vm, s, "encode"));
            OwnedRef a = new_str("utf-8"), e = new_str("surrogateescape");
            ObjectHeader* args[] = {a.get(), e.get()};
            // The codec gets the whole string, not the rest of it, so its error can report
            // positions in s; the partial out is dropped. If it does return bytes, they are the
            // complete result.
            DZ_TRY(OwnedRef r, call_object(vm, enc.get(), args, 2));
            std::string_view b;
            if (bytes_data(r.get(), b)) return std::string(b);
            return new_type_error(vm, "encoder did not return bytes");
        }
        // The low byte of the surrogate is the original byte: U+DCFF - 0xDC00 = 0xFF.
        out.push_back(static_cast<char>(cp - 0xDC00));
    }
    return out;
}

OwnedRef fsdecode_bytes(std::string_view bytes) {
    size_t err_len = 0;
    size_t ok = utf8_valid_prefix(bytes, &err_len);
    // Fully valid input is the common exit and needs no rebuilding.
    if (ok == bytes.size()) return new_str(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    while (!bytes.empty()) {
        ok = utf8_valid_prefix(bytes, &err_len);
        out.append(bytes.substr(0, ok));
        bytes.remove_prefix(ok);
        if (bytes.empty()) break;
        // An err_len of 0 treats everything left as undecodable. It also keeps the loop moving,
        // since removing zero bytes would repeat the same step forever.
        size_t bad = err_len == 0 ? bytes.size() : err_len;
        for (size_t i = 0; i < bad; ++i) {
            // U+DC00 + byte, in its three-byte WTF-8 form.
            uint32_t cp = 0xDC00u + static_cast<unsigned char>(bytes[i]);
            // Byte 0xFF gives cp 0xDCFF, written as ED B3 BF. fs_encode_str reads that surrogate
            // back as the single byte 0xFF, so undecodable names survive a round trip.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        bytes.remove_prefix(bad);
    }
    return str_object_from_wtf8(std::move(out));
}

OwnedRef os_bytes_to_output(PathMode mode, std::string_view bytes) {
    if (mode == PathMode::Bytes) return new_bytes(std::string(bytes));
    return fsdecode_bytes(bytes);
}

CallResult<PathArgument> os_path_arg(VirtualMachine& vm, ObjectHeader* o, const PathConverter& conv,
                                     bool allow_fd) {
    PathArgument out;
    DZ_TRY(bool done, take_str_or_bytes(vm, o, out));
    if (!done) {
        // The type is asked first, so an __fspath__ set only on the instance does not make an
        // object path-like. None in that place counts as absent.
        OwnedRef fspath = type_lookup(o->type_obj(), intern_str("__fspath__"));
        if (!fspath || fspath.get() == vm.ctx->none_value) return path_type_error(vm, o, conv, allow_fd);
        DZ_TRY(OwnedRef method, get_attr_str(vm, o, "__fspath__"));
        if (method.get() == vm.ctx->none_value) return path_type_error(vm, o, conv, allow_fd);
        DZ_TRY(OwnedRef r, call_no_args(vm, method.get()));
        // The result must itself be str or bytes; a returned path-like object is not converted
        // again.
        DZ_TRY(bool done2, take_str_or_bytes(vm, r.get(), out));
        if (!done2) {
            return new_type_error(vm, prefix_of(conv) + "expected " + type_short_name(o->type_obj()) +
                                          ".__fspath__() to return str or bytes, not " +
                                          type_short_name(r->type_obj()));
        }
    }
    // Callers pass bytes.c_str() to C functions, which stop at the first NUL: "a\0b" would
    // silently name the file "a". The check sits after both branches, so __fspath__ results are
    // covered as well.
    if (out.bytes.find('\0') != std::string::npos) {
        return new_value_error(vm, prefix_of(conv) + "embedded null character in " + conv.argument);
    }
    return out;
}

// The warning can come back as an error when warning filters turn it into an exception, so callers
// must check the result before they go on.
VoidResult warn_bool_fd(VirtualMachine& vm, ObjectHeader* o) {
    if (o->type_obj() != vm.ctx->bool_type) return {};
    return warn(vm, vm.ctx->exc_RuntimeWarning, "bool is used as a file descriptor", 1);
}

CallResult<int32_t> fd_arg(VirtualMachine& vm, ObjectHeader* o) {
    DZ_CHECK(warn_bool_fd(vm, o));
    DZ_TRY(OwnedRef i, to_index_int(vm, o));
    DZ_TRY(int32_t fd, index_to_i32(vm, i.get()));
    if (fd == -1) return os_error_from_errno(vm, EBADF);
    return fd;
}

CallResult<PathOrFd> path_or_fd_arg(VirtualMachine& vm, ObjectHeader* o) {
    PathOrFd out;
    DZ_TRY(OwnedRef i, number_index_opt(vm, o));
    if (!i) {
        // The empty converter leaves messages without a function prefix and names the argument
        // "path". The true flag only adds "or integer" to the type error; integers were already
        // taken above.
        DZ_TRY(out.path, os_path_arg(vm, o, {}, true));
        return out;
    }
    DZ_CHECK(warn_bool_fd(vm, o));
    DZ_TRY(int32_t fd, index_to_i32(vm, i.get()));
    // Only -1 is refused here. Another negative number, such as -5, is passed on for the system
    // call to reject.
    if (fd == -1) return os_error_from_errno(vm, EBADF);
    out.is_fd = true;
    out.fd = fd;
    return out;
}

CallResult<int32_t> dir_fd_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!o || o == vm.ctx->none_value) return kAtFdcwd;
    DZ_CHECK(warn_bool_fd(vm, o));
    DZ_TRY(OwnedRef i, number_index_opt(vm, o));
    if (!i) {
        return new_type_error(vm, "argument should be integer or None, not " +
                                      type_short_name(o->type_obj()));
    }
    DZ_TRY(int32_t fd, index_to_i32(vm, i.get()));
    if (fd == -1) return os_error_from_errno(vm, EBADF);
    return fd;
}

CallResult<bool> follow_symlinks_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!o) return true;
    if (!is_int(o)) return new_type_error(vm, "Expected type bool, not " + type_short_name(o->type_obj()));
    // Any int is accepted, not just a bool: 2 counts as true.
    return !int_value(o).is_zero();
}

OwnedRef os_path_filename(const PathArgument& p) {
    if (p.origin) return OwnedRef::borrow(p.origin.get());
    return fsdecode_bytes(p.bytes);
}

OwnedRef path_or_fd_filename(const PathOrFd& p) {
    if (p.is_fd) return new_int_i32(p.fd);
    return os_path_filename(p.path);
}

PyErr os_error_from_errno(VirtualMachine& vm, int err, ObjectHeader* filename, ObjectHeader* filename2) {
    const char* text = std::strerror(err);
    std::string_view tv(text ? text : "");
    OwnedRef msg;
    // strerror text follows the C library's locale and may not be UTF-8; in that case a plain text
    // with the number replaces it.
    if (utf8_valid_prefix(tv) == tv.size()) {
        msg = new_str(tv);
    } else {
        msg = new_str("os error " + std::to_string(err));
    }
    OwnedRef code = new_int_i32(err);
    ObjectHeader* none = vm.ctx->none_value;
    // The constructor takes its arguments by position, and the fourth is unused on Linux, so None
    // fills it to reach filename2. The count passed is 2, 3 or 5, depending on which filenames are
    // given.
    ObjectHeader* args[] = {code.get(), msg.get(), filename ? filename : none, none,
                            filename2 ? filename2 : none};
    // OSError's constructor picks the subclass that the errno selects.
    ObjResult r = call_object(vm, vm.ctx->exc_OSError, args, filename2 ? 5 : (filename ? 3 : 2));
    if (r.is_err()) fatal_fault("new_os_error usage error");
    return PyErr(r.take());
}

PyErr new_embedded_null_error(VirtualMachine& vm) { return new_value_error(vm, "embedded null character"); }

VoidResult retry_check_signals(VirtualMachine& vm) { return check_signals(vm); }

}  // namespace dz
