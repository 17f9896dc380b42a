// The _io module: its classes, DEFAULT_BUFFER_SIZE, UnsupportedOperation,
// open() stacking the layers from a mode string, open_code, text_encoding,
// and the builder of the standard streams.
#include "modules/io/io_module.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "types/bytes/bytes.h"
#include "types/io/io_internal.h"
#include "vm/exceptions/warnings.h"

namespace dz {

namespace {

using io::none_ref;

// After a successful scan exactly one of creating, reading, writing and appending is set, and text
// is the opposite of binary. plus is independent of both groups.
struct ModeInfo {
    bool creating = false, reading = false, writing = false, appending = false, plus = false;
    bool text = false, binary = false;
};

// Letters may come in any order: "rb+", "r+b" and "+br" give the same result. The scan stops at
// the first offending character, so "rwz" reports the clash of r and w and never reaches z. A
// repeated letter is tested before a clash, which is why "rr" is an invalid mode while "rw" gets
// the message about exactly one mode.
CallResult<ModeInfo> scan_mode(VirtualMachine& vm, std::string_view mode) {
    ModeInfo m;
    char rwxa = 0, tb = 0;
    auto invalid = [&]() { return new_value_error(vm, "invalid mode: '" + std::string(mode) + "'"); };
    for (char c : mode) {
        switch (c) {
            case 'r':
            case 'w':
            case 'x':
            case 'a':
                if (rwxa == c) return invalid();
                if (rwxa) return new_value_error(vm, "must have exactly one of create/read/write/append mode");
                rwxa = c;
                break;
            case 't':
            case 'b':
                if (tb == c) return invalid();
                if (tb) return new_value_error(vm, "can't have text and binary mode at once");
                tb = c;
                break;
            case '+':
                if (m.plus) return invalid();
                m.plus = true;
                break;
            default:
                return invalid();
        }
    }
    // Reached by the empty string and by modes such as "b" or "t+", whose characters are all valid
    // but name no direction.
    if (!rwxa)
        return new_value_error(vm, "Must have exactly one of create/read/write/append mode and at most one plus");
    m.creating = rwxa == 'x';
    m.reading = rwxa == 'r';
    m.writing = rwxa == 'w';
    m.appending = rwxa == 'a';
    m.binary = tb == 'b';
    // Text is the default: "r" and "rt" scan alike.
    m.text = !m.binary;
    return m;
}

// Passes positional arguments only. The pointers are borrowed, so callers keep the owning
// references alive across the call.
ObjResult call_class(VirtualMachine& vm, ObjectHeader* cls, std::initializer_list<ObjectHeader*> argv) {
    return call_object(vm, cls, argv.begin(), argv.size(), nullptr);
}

// Optional str-or-None argument; null when absent or None.
CallResult<OwnedRef> opt_str(VirtualMachine& vm, OwnedRef o, const char* name) {
    // Folding None into null lets io_open_impl test for a given value with a plain null check.
    if (!o || o.get() == vm.ctx->none_value) return OwnedRef();
    if (!is_str(o.get()))
        return new_type_error(vm, std::string("open() argument '") + name + "' must be str or None, not " +
                                      type_short_name(o->type_obj()));
    return o;
}

// Builds the stream from the bottom up and returns as soon as the requested layer exists: the raw
// file for unbuffered binary, the buffered object for other binary modes, the text wrapper
// otherwise. Null encoding, errors, newline, mode_obj or opener means not given; callers have
// already turned None into null for the ones that allow it.
ObjResult io_open_impl(VirtualMachine& vm, ObjectHeader* file, std::string_view mode_text, ObjectHeader* mode_obj,
                       int64_t buffering, OwnedRef encoding, OwnedRef errors, OwnedRef newline, bool closefd,
                       ObjectHeader* opener) {
    const io::IoClasses& c = io::io_classes();
    DZ_TRY(ModeInfo m, scan_mode(vm, mode_text));
    // Only real strings are refused, since None arrives as null: open(p, "rb", encoding=None)
    // passes. An empty string still counts as given.
    if (m.binary) {
        if (encoding) return new_value_error(vm, "binary mode doesn't take an encoding argument");
        if (errors) return new_value_error(vm, "binary mode doesn't take an errors argument");
        if (newline) return new_value_error(vm, "binary mode doesn't take a newline argument");
    }
    OwnedRef path_holder;
    // Other objects go through the path protocol. path_holder owns the converted path, because
    // file is a bare pointer that is used again when the raw object is built.
    if (!is_int(file) && !is_str(file) && !has_payload<PyBytes>(file)) {
        DZ_TRY(path_holder, io::fspath_arg(vm, file));
        file = path_holder.get();
    }
    if (is_int(file)) {
        // The descriptor test discards its own failures; the raw object repeats them.
        if (file->type_obj() == vm.ctx->bool_type)
            (void)warn(vm, vm.ctx->exc_RuntimeWarning, "bool is used as a file descriptor", 1);
        int64_t fd;
        // The range test must come before the cast, which could otherwise turn a large number into
        // some other descriptor. Values outside the range, and -1, skip the probe and go on to the
        // raw class.
        if (int_to_i64(file, fd) && fd != -1 && fd >= INT32_MIN && fd <= INT32_MAX) {
            // F_GETFD only reads the descriptor's flags and fails when it is not open, so a stale
            // number raises OSError before any stream object exists.
            if (::fcntl(static_cast<int>(fd), F_GETFD) < 0) return io::os_error(vm, errno);
        }
    }
    // The raw layer is binary whatever the caller asked for, so the mode is rebuilt from the
    // flags: "r+" becomes "rb+", "xt" becomes "xb".
    std::string raw_mode = m.creating ? "xb" : m.reading ? "rb" : m.writing ? "wb" : "ab";
    if (m.plus) raw_mode += '+';
    OwnedRef raw_mode_obj = new_str(raw_mode);
    DZ_TRY(OwnedRef raw, call_class(vm, c.fileio, {file, raw_mode_obj.get(),
                                                   closefd ? vm.ctx->true_value : vm.ctx->false_value,
                                                   opener ? opener : vm.ctx->none_value}));
    bool line_buffering = false;
    int64_t size = io::kDefaultBufferSize;
    // Any negative value selects the default size, not just -1. A terminal also turns on line
    // buffering, but that flag reaches only the text wrapper; binary modes drop it.
    if (buffering < 0) {
        DZ_TRY(OwnedRef tty, call_method0(vm, raw.get(), "isatty"));
        if (!is_int(tty.get())) return new_type_error(vm, "isatty() should return a bool");
        DZ_TRY(bool yes, object_is_true(vm, tty.get()));
        line_buffering = yes;
    } else if (buffering == 1) {
        line_buffering = true;
        // size keeps its default here, so buffering=1 is not taken as a one-byte buffer. When warn
        // reports failure, the open fails with that error.
        if (m.binary)
            DZ_CHECK(warn(vm, vm.ctx->exc_RuntimeWarning,
                          "line buffering (buffering=1) isn't supported in binary mode, the default buffer size will be used",
                          1));
    } else if (buffering == 0) {
        // With no buffer requested the raw object is itself the result. Text cannot do the same
        // because its wrapper is built over a buffered object, so the raw file is closed before
        // the error is returned.
        if (m.binary) return raw;
        (void)call_method0(vm, raw.get(), "close");
        return new_value_error(vm, "can't have unbuffered text I/O");
    } else {
        // From 2 upwards the number is the buffer size in bytes, for example 4096.
        size = buffering;
    }
    // plus is tested first because "r+", "w+", "a+" and "x+" all need both directions. Without it,
    // w, x and a share the writer.
    ObjectHeader* buffered_cls = m.plus ? c.buffered_random : m.reading ? c.buffered_reader : c.buffered_writer;
    OwnedRef size_obj = int_from_i64(size);
    ObjResult buffered = call_class(vm, buffered_cls, {raw.get(), size_obj.get()});
    if (!buffered.ok()) {
        // The descriptor is closed now rather than left to the finaliser.
        (void)call_method0(vm, raw.get(), "close");
        return buffered.take_err();
    }
    OwnedRef buf = buffered.take();
    if (m.binary) return buf;
    // An omitted encoding means UTF-8 here, not the locale's encoding.
    OwnedRef enc = encoding ? std::move(encoding) : new_str("utf-8");
    ObjResult wrapper = call_class(vm, c.textiowrapper,
                                   {buf.get(), enc.get(), errors ? errors.get() : vm.ctx->none_value,
                                    newline ? newline.get() : vm.ctx->none_value,
                                    line_buffering ? vm.ctx->true_value : vm.ctx->false_value});
    // The outermost layer built so far is the one to close. The result of close is dropped so that
    // the caller sees the wrapper's own error.
    if (!wrapper.ok()) {
        (void)call_method0(vm, buf.get(), "close");
        return wrapper.take_err();
    }
    OwnedRef w = wrapper.take();
    // The text object shows the mode as the caller wrote it, so "rt" stays "rt" although the raw
    // file was opened with "rb". Callers without a mode object get a new string made from
    // mode_text.
    OwnedRef mode_value = mode_obj ? OwnedRef::borrow(mode_obj) : new_str(mode_text);
    DZ_CHECK(set_attr(vm, w.get(), intern_str("mode"), mode_value.get()));
    return w;
}

// Goes through the same path as open(path, "rb") with default buffering, so the result is a
// buffered reader.
ObjResult io_open_code(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // d.bound is the number of leading arguments to pass over. It is added to both limits: with
    // bound 1, exactly two arguments are accepted and the first is skipped.
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef path = b.pos_or_kw("path", true, 1);
    DZ_CHECK(b.finish());
    // Stricter than open(): descriptors, bytes and path-like objects are refused.
    if (!is_str(path.get())) return new_downcast_type_error(vm, vm.ctx->str_type, path.get());
    return io_open_impl(vm, path.get(), "rb", nullptr, -1, OwnedRef(), OwnedRef(), OwnedRef(), true, nullptr);
}

ObjResult io_text_encoding(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef encoding = b.required();
    OwnedRef level = b.optional();
    DZ_CHECK(b.finish());
    // A string comes back as the same object, with no check that such a codec exists. None becomes
    // the name "locale".
    if (encoding.get() != vm.ctx->none_value) {
        if (!is_str(encoding.get())) return new_downcast_type_error(vm, vm.ctx->str_type, encoding.get());
        return encoding;
    }
    return new_str("locale");
}

constexpr uint32_t kFK = methflags::FASTCALL | methflags::KEYWORDS;

const PyMethodDef kIoMethods[] = {
    {"open", &io_open_function, kFK,
     "open(file, mode='r', buffering=-1, encoding=None, errors=None, newline=None, closefd=True, "
     "opener=None)\n--\n\nOpen file and return a stream.  Raise OSError upon failure."},
    {"open_code", &io_open_code, kFK,
     "open_code(path)\n--\n\nOpens the provided file with the intent to import the contents.\n\nThis may "
     "perform extra validation beyond open(), but is otherwise\ninterchangeable with calling open(path, "
     "'rb')."},
    {"text_encoding", &io_text_encoding, kFK,
     "text_encoding(encoding, stacklevel=2, /)\n--\n\nA helper function to choose the text encoding."},
};

// Fills the module with the class objects. The first failing assignment ends the set-up with its
// error, and names set before it remain.
VoidResult io_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    const io::IoClasses& c = io::io_classes();
    const std::pair<const char*, ObjectHeader*> entries[] = {
        {"_IOBase", c.iobase},
        {"_RawIOBase", c.rawiobase},
        {"_BufferedIOBase", c.bufferediobase},
        {"_TextIOBase", c.textiobase},
        {"BufferedReader", c.buffered_reader},
        {"BufferedWriter", c.buffered_writer},
        {"BufferedRandom", c.buffered_random},
        {"BufferedRWPair", c.buffered_rwpair},
        {"StatelessIncrementalEncoder", io::stateless_encoder_class()},
        {"StatelessIncrementalDecoder", io::stateless_decoder_class()},
        {"TextIOWrapper", c.textiowrapper},
        {"IncrementalNewlineDecoder", io::incremental_newline_decoder_class()},
        {"StringIO", c.stringio},
        {"BytesIO", c.bytesio},
    };
    for (const auto& [name, cls] : entries) DZ_CHECK(set_attr(vm, module, intern_str(name), cls));
    OwnedRef size = int_from_i64(io::kDefaultBufferSize);
    DZ_CHECK(set_attr(vm, module, intern_str("DEFAULT_BUFFER_SIZE"), size.get()));
    DZ_CHECK(set_attr(vm, module, intern_str("FileIO"), c.fileio));
    DZ_CHECK(set_attr(vm, module, intern_str("UnsupportedOperation"), io::unsupported_operation_class(vm)));
    // This is the context's existing exception class, not a new one, so handlers written against
    // either name catch the same errors.
    DZ_CHECK(set_attr(vm, module, intern_str("BlockingIOError"), vm.ctx->exc_BlockingIOError));
    // builtins.open and _io.open are one function object.
    if (vm.builtins) {
        // A failed lookup is tolerated and leaves the module's open as it was; a failure to store
        // the function that was found is still reported.
        ObjResult b_open = get_attr_str(vm, vm.builtins, "open");
        if (b_open.ok()) DZ_CHECK(set_attr(vm, module, intern_str("open"), b_open.value()));
    }
    return {};
}

}  // namespace

// Turns Python arguments into the plain values io_open_impl expects. A null reference after
// binding means the argument was omitted, and the default set here then applies.
ObjResult io_open_function(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 8 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef file = b.pos_or_kw("file", true, 1);
    OwnedRef mode = b.pos_or_kw("mode");
    OwnedRef buffering = b.pos_or_kw("buffering");
    OwnedRef encoding = b.pos_or_kw("encoding");
    OwnedRef errors = b.pos_or_kw("errors");
    OwnedRef newline = b.pos_or_kw("newline");
    OwnedRef closefd = b.pos_or_kw("closefd");
    OwnedRef opener = b.pos_or_kw("opener");
    DZ_CHECK(b.finish());
    // The view does not own its characters; mode holds the string until this function returns.
    std::string_view mode_text = "r";
    if (mode && !io::str_utf8(mode.get(), mode_text)) return new_downcast_type_error(vm, vm.ctx->str_type, mode.get());
    int64_t buf = -1;
    if (buffering) {
        if (!is_int(buffering.get()))
            return new_type_error(vm, "'" + type_short_name(buffering->type_obj()) +
                                          "' object cannot be interpreted as an integer");
        // The value must fit a C int: 2147483647 is accepted, 2147483648 raises OverflowError.
        if (!int_to_i64(buffering.get(), buf) || buf > INT32_MAX || buf < INT32_MIN)
            return new_overflow_error(vm, "Python int too large to convert to C int");
    }
    DZ_TRY(OwnedRef enc, opt_str(vm, std::move(encoding), "encoding"));
    DZ_TRY(OwnedRef err, opt_str(vm, std::move(errors), "errors"));
    DZ_TRY(OwnedRef nl, opt_str(vm, std::move(newline), "newline"));
    bool cfd = true;
    if (closefd) {
        // Bools pass this test because is_int accepts them, as do plain integers; None is refused
        // instead of meaning the default.
        if (!is_int(closefd.get()))
            return new_type_error(vm, "'" + type_short_name(closefd->type_obj()) +
                                          "' object cannot be interpreted as an integer");
        DZ_TRY(bool v, object_is_true(vm, closefd.get()));
        cfd = v;
    }
    // None and an omitted opener both become null, which io_open_impl turns back into None for the
    // raw class.
    ObjectHeader* op = opener && opener.get() != vm.ctx->none_value ? opener.get() : nullptr;
    return io_open_impl(vm, file.get(), mode_text, mode.get(), buf, std::move(enc), std::move(err), std::move(nl),
                        cfd, op);
}

// Wraps descriptors 0, 1 and 2. Each gets a buffered binary stream from io_open_impl and then a
// text wrapper built here, because the error handler, newline and encoding differ from what open()
// would choose.
CallResult<StandardStreams> make_standard_streams(VirtualMachine& vm) {
    const io::IoClasses& c = io::io_classes();
    auto make = [&](const char* name, int fd, bool write) -> ObjResult {
        OwnedRef fd_obj = int_from_i64(fd);
        // closefd is false, so closing or dropping a stream object leaves the process's descriptor
        // open.
        DZ_TRY(OwnedRef binary, io_open_impl(vm, fd_obj.get(), write ? "wb" : "rb", nullptr, -1, OwnedRef(), OwnedRef(),
                                             OwnedRef(), false, nullptr));
        DZ_TRY(OwnedRef raw, get_attr_str(vm, binary.get(), "raw"));
        OwnedRef raw_name = new_str(std::string("<") + name + ">");
        // Without this the raw object would not carry a readable name such as "<stdin>", since it
        // was opened from a number.
        DZ_CHECK(set_attr(vm, raw.get(), intern_str("name"), raw_name.get()));
        DZ_TRY(OwnedRef tty, call_method0(vm, raw.get(), "isatty"));
        DZ_TRY(bool is_tty, object_is_true(vm, tty.get()));
        // stderr is line-buffered even when redirected to a file, so a finished line does not wait
        // for a full buffer. stdin and stdout are so only on a terminal.
        bool line = is_tty || fd == 2;
        // backslashreplace lets stderr print characters its encoding lacks as escapes instead of
        // failing. surrogateescape lets undecodable input bytes pass through str and come out
        // unchanged.
        OwnedRef errors = new_str(fd == 2 ? "backslashreplace" : "surrogateescape");
        // With "\n" no line ending is translated: "\r\n" read from stdin keeps its "\r", and "\n"
        // is written as it is.
        OwnedRef newline = new_str("\n");
        // Passing None leaves the choice of encoding to the wrapper class, unlike io_open_impl,
        // which fills in UTF-8.
        DZ_TRY(OwnedRef text, call_class(vm, c.textiowrapper,
                                         {binary.get(), vm.ctx->none_value, errors.get(), newline.get(),
                                          line ? vm.ctx->true_value : vm.ctx->false_value, vm.ctx->false_value}));
        OwnedRef mode_text = new_str(write ? "w" : "r");
        // io_open_impl sets mode only on text wrappers it builds itself, so it has to be set here
        // as well.
        DZ_CHECK(set_attr(vm, text.get(), intern_str("mode"), mode_text.get()));
        return text;
    };
    StandardStreams s;
    // All three must succeed before s is filled. A descriptor that is not open fails the probe in
    // io_open_impl, and the whole call then returns that error.
    DZ_TRY(OwnedRef in, make("stdin", 0, false));
    DZ_TRY(OwnedRef out, make("stdout", 1, true));
    DZ_TRY(OwnedRef err, make("stderr", 2, true));
    s.stdin_stream = std::move(in);
    s.stdout_stream = std::move(out);
    s.stderr_stream = std::move(err);
    return s;
}

// The method count is taken from the table, so a new entry in kIoMethods needs no change here.
const PyModuleDef kIoModuleDef = {
    "_io", kIoMethods, static_cast<uint32_t>(std::size(kIoMethods)),
    "The io module provides the Python interfaces to stream handling. The\n"
    "builtin open function is defined in this module.\n"
    "\n"
    "At the root of the class tree sits IOBase, the abstract base of every\n"
    "stream. It reads and writes nothing itself; it supplies the protocol\n"
    "that all streams share: close and the closed flag, flush, use as a\n"
    "context manager, iteration by lines, fileno, isatty, seek, tell and\n"
    "truncate, and the readable, writable and seekable queries. Operations a\n"
    "stream does not support raise UnsupportedOperation.\n"
    "\n"
    "RawIOBase extends IOBase with unbuffered binary streams that talk to the\n"
    "operating system directly; FileIO is its concrete form, over a file name\n"
    "or an open file descriptor.\n"
    "\n"
    "BufferedIOBase extends IOBase with binary streams that keep a buffer\n"
    "over a raw stream: BufferedReader, BufferedWriter, BufferedRandom and\n"
    "BufferedRWPair. BytesIO is a binary stream held in memory.\n"
    "\n"
    "TextIOBase extends IOBase with streams of str, which encode and decode\n"
    "bytes and translate line endings. TextIOWrapper is the text layer over a\n"
    "buffered binary stream; StringIO is a text stream held in memory.\n"
    "\n"
    "The names of arguments are not part of the interface, and callers should\n"
    "pass them by position: only the arguments of open() are meant to be\n"
    "given by keyword.\n"
    "\n"
    "Data:\n"
    "\n"
    "DEFAULT_BUFFER_SIZE\n"
    "\n"
    "   The size in bytes of the buffer the buffered classes allocate\n"
    "   when they are given no size of their own.",
    nullptr, &io_module_exec};

}  // namespace dz
