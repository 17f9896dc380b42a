// The zlib module over the deflate stream layer. Each stream object guards
// its codec state with a mutex of its own, held for the whole call; codec
// work on inputs above kDetachMinSize runs with the thread detached from the
// interpreter (the mutex and the input's buffer export stay held), so a
// large compress does not stall stop-the-world requests. Outputs are built
// as native byte strings and become bytes objects once the codec is done.
#include "modules/compression/zlib_module.h"

#include <fmt/format.h>
#include <zlib.h>
#include <sys/mman.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "modules/compression/checksums.h"
#include "modules/compression/deflate_stream.h"
#include "modules/compression/stream_support.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/sync/locks.h"
#include "runtime/types/class_create.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/byte_arg.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/bigint.h"

namespace dz {

using zstream::CodecStream;
using zstream::DecompressState;
using zstream::StreamError;
using compression::refresh_mirror;

// Streaming compressor state. The codec stream is opened first and moved in afterwards, so a new
// object starts with a working stream; `mu` guards it from then on.
struct PyZlibCompress {
    static const ObjectVTable vtable;
    RawMutex mu;
    CodecStream stream;
};

// Streaming decompressor state behind decompressobj. The codec layer works on the native strings
// in `state`, which it can do while the thread is detached; the two bytes objects are what Python
// reads, and they are brought up to date under `mu` at the end of each decompress or flush.
struct PyZlibDecompress {
    static const ObjectVTable vtable;
    RawMutex mu;
    DecompressState state;
    // Goes from false to true and is not set back: a later call that meets no end leaves it alone.
    bool eof = false;
    OwnedRef unused_obj;  // mirrors state.unused_data
    OwnedRef tail_obj;    // mirrors state.unconsumed_tail
};

// Decompressor that keeps unread input to itself in `saved` instead of handing it back as a tail.
// Once the end of the stream is met the codec state is freed, and further decompress calls raise
// EOFError.
struct PyZlibDecompressor {
    static const ObjectVTable vtable;
    RawMutex mu;
    CodecStream stream;
    // Kept with the object because a stream with a zlib header asks for its dictionary only when
    // inflate reads that header, which may be several calls after construction.
    std::optional<std::string> zdict;
    std::string saved;  // input given earlier and not yet consumed
    std::string unused_data;
    OwnedRef unused_obj;
    bool eof = false;
    bool needs_input = true;
};

DZ_DEFINE_PAYLOAD(PyZlibCompress, nullptr, nullptr);
DZ_DEFINE_PAYLOAD(PyZlibDecompress, nullptr, nullptr);
DZ_DEFINE_PAYLOAD(PyZlibDecompressor, nullptr, nullptr);

namespace {

// Serves as the default first output area of decompress, as the default length of flush, and as
// the exported DEF_BUF_SIZE.
constexpr int kDefBufSize = 16384;
// The most room a decompress with max_length reserves before the codec runs.
constexpr size_t kLimitReserve = size_t(1) << 20;

// Declared early because the constructors and receiver checks need the classes, while the classes
// are built from method tables that name those same functions.
ObjectHeader* compress_class();
ObjectHeader* decompress_class();
ObjectHeader* decompressor_class();

// Creates zlib.error on first use, under a once_flag so that racing threads agree on one class.
// The class is made immortal, so the raw pointer can be kept and handed out without counting
// references.
ObjectHeader* zlib_error_class(VirtualMachine& vm) {
    static std::once_flag once;
    static ObjectHeader* cls = nullptr;
    std::call_once(once, [&] { cls = make_immortal(new_exception_type(vm, "zlib", "error").release()); });
    return cls;
}

PyErr zlib_error_new(VirtualMachine& vm, std::string_view msg) {
    return new_exception_msg(vm, zlib_error_class(vm), msg);
}


// Raised when the codec reported no error but the input ran out before the end of the stream; -5
// is zlib's Z_BUF_ERROR.
PyErr truncated_error(VirtualMachine& vm) {
    return zlib_error_new(vm, "Error -5 while decompressing data: incomplete or truncated stream");
}

// A dictionary argument copied out of its buffer.
CallResult<std::string> buffer_copy(VirtualMachine& vm, ObjectHeader* o) {
    // The view ends with this function, so the bytes are copied: the caller can keep the
    // dictionary without holding on to the argument's buffer.
    ByteArg a;
    DZ_CHECK(a.fill(vm, o));
    return std::string(a.bytes());
}

// Drops the `d.bound` leading arguments that precede the caller's own. This is why the module
// functions add d.bound to both of their argument limits: with d.bound at 1, adler32 binds 2 to 3
// arguments, of which the caller wrote 1 or 2.
void skip_module(ArgBinder& b, const CallDescription& d) {
    for (uint8_t k = 0; k < d.bound; ++k) (void)b.required();
}

// __index__, signed 32 bits.
CallResult<int32_t> index_i32(VirtualMachine& vm, ObjectHeader* o, int32_t dflt) {
    // A null object means that the argument was not given, so callers pass the result of an
    // optional binding straight in.
    if (!o) return dflt;
    return int_from_index_checked(vm, OwnedRef::borrow(o));
}

// An int instance (no __index__), signed 32 bits.
CallResult<int32_t> int_i32(VirtualMachine& vm, ObjectHeader* o, int32_t dflt) {
    if (!o) return dflt;
    // Stricter than index_i32: an object that merely offers __index__ is turned down with a
    // TypeError.
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_native32(vm, int_value(o));
}

// __index__, machine-size signed (32 bits on the target).
CallResult<int64_t> index_ssize(VirtualMachine& vm, ObjectHeader* o, int64_t dflt) {
    if (!o) return dflt;
    return arg_to_index(vm, o);
}

// The low 32 bits of an int instance, two's complement.
CallResult<uint32_t> low_u32(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    // Masking comes first, so the value always fits and the result of get_u32 can be ignored:
    // 2**32 + 5 becomes 5, and -1 becomes 0xFFFFFFFF.
    uint32_t v = 0;
    (void)bit_and(int_value(o), BigInt(int64_t{0xFFFFFFFF})).get_u32(v);
    return v;
}


// The size the whole output of a one-shot decompress is expected to have,
// reserved up front so that the codec writes it into one block: a gzip
// stream ends with its length (modulo 2**32), other streams are taken to
// be three times their input. Either figure is only a hint, bounded by the
// codec's largest ratio: a short one means the output grows as usual, and
// reserved room never written is never touched.
size_t expected_output(const zstream::WindowSpec& w, std::string_view in) {
    constexpr size_t kMaxRatio = 1032;  // deflate's best case, plus headers
    // Caps the threefold guess at 64 MiB. The division by 3 below is done before the
    // multiplication, so a huge input cannot overflow: 1000 bytes give a hint of 3000 and a result
    // of 4024, while anything above about 22 MiB gives just under 64 MiB.
    constexpr size_t kMaxGuess = size_t(1) << 26;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size();
    // Compares against the quotient instead of multiplying first, so n * kMaxRatio is computed
    // only when it stays within kMaxOutput.
    size_t bound = n > zstream::kMaxOutput / kMaxRatio ? zstream::kMaxOutput : n * kMaxRatio;
    // With automatic detection the format is told from the two gzip magic bytes; the length test
    // keeps p[0] and p[1] inside the input.
    bool gzip = w.kind == zstream::WindowKind::Gzip ||
                (w.kind == zstream::WindowKind::Auto && n >= 2 && p[0] == 0x1f && p[1] == 0x8b);
    size_t hint;
    // A gzip header takes at least 10 bytes and the trailer 8, so a shorter input has no trailer
    // to read. The last four bytes are little-endian: 00 10 00 00 means 4096. Trailing data can
    // make this number meaningless, which is why the ratio bound applies to it too: a 20-byte
    // input can claim no more than 20640 bytes.
    if (gzip && n >= 18)
        hint = size_t(p[n - 4]) | size_t(p[n - 3]) << 8 | size_t(p[n - 2]) << 16 | size_t(p[n - 1]) << 24;
    else
        hint = std::min(n, kMaxGuess / 3) * 3;
    // A little beyond the end, so the call that meets the end of the stream
    // still has room.
    return std::min(hint, bound) + 1024;
}

// A native result as a bytes object. A string with more unused room than
// half its size is cut to size first; below that, the copy (and the peak
// memory of holding both) costs more than the room it gives back.
OwnedRef bytes_from(std::string out) {
    // For 1000 bytes of output the tolerated slack is 500 + 4096 = 4596 bytes. A capacity of 5000
    // is therefore kept as it is, while a capacity of 16384, with 15384 bytes spare, is cut down.
    if (out.capacity() - out.size() > out.size() / 2 + 4096) out.shrink_to_fit();
    return new_bytes(std::move(out));
}

// ---- module functions ------------------------------------------------------------------------

ObjResult fn_adler32(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef data = b.required();
    OwnedRef start = b.optional();
    DZ_CHECK(b.finish());
    // An Adler-32 sum starts at 1, not 0. Passing an earlier result as the start continues that
    // sum, so data can be checksummed piece by piece.
    uint32_t value = 1;
    if (start) {
        DZ_TRY(uint32_t v, low_u32(vm, start.get()));
        value = v;
    }
    // Declared outside the detached block, so the buffer stays exported for as long as the
    // checksum reads from it.
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    uint32_t a;
    {
        // The inner scope ends the detachment before the result object is made, since creating
        // objects needs an attached thread.
        zstream::DetachGuard g(in.bytes().size() > zstream::kDetachMinSize);
        a = adler32_update(value, in.bytes());
    }
    // Widening to 64 bits keeps sums above 0x7FFFFFFF positive.
    return int_from_i64(int64_t(a));
}

ObjResult fn_crc32(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef data = b.required();
    OwnedRef start = b.optional();
    DZ_CHECK(b.finish());
    // A CRC-32 starts from 0, unlike the Adler-32 above; here too an earlier result can be passed
    // in to continue.
    uint32_t value = 0;
    if (start) {
        DZ_TRY(uint32_t v, low_u32(vm, start.get()));
        value = v;
    }
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    uint32_t c;
    {
        // Covers the arithmetic alone; the int is created after the thread is attached again.
        zstream::DetachGuard g(in.bytes().size() > zstream::kDetachMinSize);
        c = crc32_update(value, in.bytes());
    }
    return int_from_i64(int64_t(c));
}

// One-shot compression: opens a private stream, feeds it the whole input and drains it with
// Z_FINISH. Each step runs only if the one before it succeeded, so `err` ends up holding the first
// failure.
ObjResult fn_compress(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 3 + d.bound);
    skip_module(b, d);
    OwnedRef data = b.required();
    OwnedRef level_obj = b.pos_or_kw("level");
    OwnedRef wbits_obj = b.pos_or_kw("wbits");
    DZ_CHECK(b.finish());
    // Conversion through __index__ can run Python code, so both settings are converted before the
    // data's buffer is exported and the thread detached.
    DZ_TRY(int32_t level, index_i32(vm, level_obj.get(), Z_DEFAULT_COMPRESSION));
    DZ_TRY(int32_t wbits, index_i32(vm, wbits_obj.get(), MAX_WBITS));
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    // Checked here and not left to the codec, because a bad level is a zlib.error whereas a
    // setting refused as InvalidSetting becomes a ValueError. The test follows the buffer fill, so
    // unsuitable data is reported ahead of a bad level.
    if (level < -1 || level > 9) return zlib_error_new(vm, "Bad compression level");
    std::string out;
    // Carries a failure out of the detached block as plain data; the Python exception is built
    // from it only once the thread is attached.
    std::optional<StreamError> err;
    {
        zstream::DetachGuard g(in.bytes().size() > zstream::kDetachMinSize);
        CodecStream s;
        zstream::NewDeflate p;
        p.level = level;
        p.wbits = wbits;
        err = zstream::deflate_stream_new(p, s);
        if (!err) err = zstream::deflate_feed(s, in.bytes(), out);
        if (!err) err = zstream::deflate_drain(s, Z_FINISH, out);
    }
    if (err) return zlib_stream_error(vm, *err);
    return bytes_from(std::move(out));
}

// One-shot decompression of a complete stream. The position reached in the input is not looked at
// afterwards, so bytes that follow the end of the stream are ignored without an error.
ObjResult fn_decompress(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 3 + d.bound);
    skip_module(b, d);
    OwnedRef data = b.required();
    OwnedRef wbits_obj = b.pos_or_kw("wbits");
    OwnedRef bufsize_obj = b.pos_or_kw("bufsize");
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t wbits, index_i32(vm, wbits_obj.get(), MAX_WBITS));
    size_t bufsize = kDefBufSize;
    if (bufsize_obj) {
        // Accepts an object with __index__ first, then narrows the int to 32 unsigned bits; a
        // failure of either step is returned as it stands.
        DZ_TRY(OwnedRef idx, to_index_int(vm, bufsize_obj.get()));
        DZ_TRY(uint32_t v, int_to_unsigned_narrow(vm, int_value(idx.get())));
        // Only the size of the first output area: 0 asks for the smallest.
        bufsize = v == 0 ? 1 : v;
    }
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    // Splits wbits into a container kind and a window size. The kind is used twice: for the
    // codec's own window argument and for guessing the output size.
    std::optional<zstream::WindowSpec> w = zstream::parse_wbits(wbits);
    if (!w) return new_value_error(vm, "Invalid initialization option");
    std::string out;
    std::optional<StreamError> err;
    // Distinguishes a stream that reached its end from one whose input ran out, as the codec loop
    // reports no error for the second case.
    bool ended = false;
    {
        zstream::DetachGuard g(in.bytes().size() > zstream::kDetachMinSize);
        CodecStream s;
        err = zstream::inflate_stream_new(zstream::window_to_codec_bits(*w), s);
        // Empty input skips the codec loop; `ended` then stays false, and b'' is reported as a
        // truncated stream.
        if (!err && !in.bytes().empty()) {
            size_t pos = 0;
            try {
                out.reserve(expected_output(*w, in.bytes()));
                zstream::advise_output_block(out);
            } catch (const std::bad_alloc&) {
                // Only a hint: the output then grows area by area.
            }
            // No dictionary and no output limit: a one-shot call has neither to offer.
            err = zstream::inflate_loop(s, nullptr, in.bytes(), bufsize, std::nullopt, false, out, pos,
                                        ended);
        }
    }
    if (err) return zlib_stream_error(vm, *err);
    // Comes after the codec's own error, so damaged data gives the codec's message and only a
    // clean stop short of the end gives this one.
    if (!ended) return truncated_error(vm);
    return bytes_from(std::move(out));
}

// Builds a Compress object. All arguments are converted before the codec stream is opened, and the
// stream is opened before the object is allocated, so a bad setting leaves nothing half made.
ObjResult fn_compressobj(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, 6 + d.bound);
    skip_module(b, d);
    OwnedRef level_obj = b.pos_or_kw("level");
    OwnedRef method_obj = b.pos_or_kw("method");
    OwnedRef wbits_obj = b.pos_or_kw("wbits");
    OwnedRef mem_obj = b.pos_or_kw("memLevel");
    OwnedRef strategy_obj = b.pos_or_kw("strategy");
    OwnedRef zdict_obj = b.pos_or_kw("zdict");
    DZ_CHECK(b.finish());
    zstream::NewDeflate p;
    DZ_TRY(int32_t level, index_i32(vm, level_obj.get(), Z_DEFAULT_COMPRESSION));
    // `method` and `strategy` must be int instances, while level and wbits also take objects with
    // __index__.
    DZ_TRY(int32_t method, int_i32(vm, method_obj.get(), Z_DEFLATED));
    DZ_TRY(int32_t wbits, index_i32(vm, wbits_obj.get(), MAX_WBITS));
    p.level = level;
    p.method = method;
    p.wbits = wbits;
    // When memLevel is left out, p keeps the default that NewDeflate gives it.
    if (mem_obj) {
        if (!is_int(mem_obj.get())) return new_downcast_type_error(vm, vm.ctx->int_type, mem_obj.get());
        const BigInt& v = int_value(mem_obj.get());
        // Negative numbers are told apart from too large ones: -1 gives ValueError, 256 gives
        // OverflowError.
        if (v.is_negative()) return new_value_error(vm, "can't convert negative number to unsigned");
        uint32_t u = 0;
        // The first test catches ints beyond 32 bits, the second those beyond a byte. A value such
        // as 200 passes here and goes on to deflate_stream_new.
        if (!v.get_u32(u) || u > 255)
            return new_overflow_error(vm, "unsigned byte integer is greater than maximum");
        p.mem_level = int(u);
    }
    DZ_TRY(int32_t strategy, int_i32(vm, strategy_obj.get(), Z_DEFAULT_STRATEGY));
    p.strategy = strategy;
    std::string zdict;
    // p.zdict points at this view and the view points into `zdict`, so both live at function
    // scope: inside the `if` they would be gone before deflate_stream_new reads them.
    std::string_view zdict_view;
    if (zdict_obj) {
        DZ_TRY(std::string z, buffer_copy(vm, zdict_obj.get()));
        zdict = std::move(z);
        zdict_view = zdict;
        p.zdict = &zdict_view;
    }
    CodecStream s;
    if (std::optional<StreamError> err = zstream::deflate_stream_new(p, s)) return zlib_stream_error(vm, *err);
    OwnedRef obj = alloc_emplace<PyZlibCompress>(OwnedRef::borrow(compress_class()));
    // The unchecked access is fine because the object was created with this very payload one line
    // earlier.
    payload_unchecked<PyZlibCompress>(obj.get())->stream = std::move(s);
    return obj;
}

// A new inflate stream for `wbits`, with a raw stream's dictionary set at
// once; the dictionary (or none) is handed back for the object to keep.
VoidResult new_inflate(VirtualMachine& vm, ObjectHeader* wbits_obj, ObjectHeader* zdict_obj,
                       CodecStream& s, std::optional<std::string>& zdict) {
    // Converted before the dictionary is looked at, so an unsuitable wbits object is reported
    // first; whether its value is in range is decided only after the dictionary has been copied.
    DZ_TRY(int32_t wbits, index_i32(vm, wbits_obj, MAX_WBITS));
    if (zdict_obj) {
        DZ_TRY(std::string z, buffer_copy(vm, zdict_obj));
        zdict = std::move(z);
    }
    std::optional<zstream::WindowSpec> w = zstream::parse_wbits(wbits);
    if (!w) return new_value_error(vm, "Invalid initialization option");
    if (std::optional<StreamError> err = zstream::inflate_stream_new(zstream::window_to_codec_bits(*w), s))
        return zlib_stream_error(vm, *err);
    // A raw stream has no header that could ask for a dictionary, so it must be set before the
    // first input. For the other containers the dictionary just waits in `zdict` until inflate
    // asks for it.
    if (wbits < 0 && zdict) {
        int rc = zstream::inflate_set_dictionary(s, *zdict);
        if (rc != Z_OK) {
            // The refused stream is released here, so the caller's `s` does not come back holding
            // one.
            s.free();
            return zlib_error_new(vm, zstream::codec_return_text(rc));
        }
    }
    return {};
}

// Builds a Decompress object from a ready stream and its dictionary. As in compressobj, every step
// that can refuse the arguments comes before the allocation.
ObjResult fn_decompressobj(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef wbits_obj = b.pos_or_kw("wbits");
    OwnedRef zdict_obj = b.pos_or_kw("zdict");
    DZ_CHECK(b.finish());
    CodecStream s;
    std::optional<std::string> zdict;
    DZ_CHECK(new_inflate(vm, wbits_obj.get(), zdict_obj.get(), s, zdict));
    OwnedRef obj = alloc_emplace<PyZlibDecompress>(OwnedRef::borrow(decompress_class()));
    auto* p = payload_unchecked<PyZlibDecompress>(obj.get());
    p->state.stream = std::move(s);
    p->state.zdict = std::move(zdict);
    // The attribute getters hand these references out without a null test, so both must hold an
    // empty bytes object before the object is returned.
    p->unused_obj = new_bytes(std::string());
    p->tail_obj = new_bytes(std::string());
    return obj;
}

// ---- Compress ----------------------------------------------------------------------------------

CallResult<PyZlibCompress*> compress_self(VirtualMachine& vm, ObjectHeader* self) {
    // Yields null when the receiver has another payload, which happens when the method is taken
    // from the class and called on a foreign object; that becomes a TypeError instead of a wrong
    // cast.
    auto* p = payload_of<PyZlibCompress>(self);
    if (!p) return new_downcast_type_error(vm, compress_class(), self);
    return p;
}

// Feeds one piece of input and returns whatever the codec gave out. Deflate collects input
// internally, so a small piece often returns b'' and its data appears in a later call or in flush.
ObjResult comp_compress(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef data = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyZlibCompress * p, compress_self(vm, self.get()));
    // Filled before the mutex is taken: an unsuitable argument is turned down without touching the
    // stream or waiting for another thread.
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    std::string out;
    std::optional<StreamError> err;
    {
        LockGuard<RawMutex> g(p->mu);
        // Declared after the lock, so it is destroyed first: the thread is attached again while
        // the mutex is still held, and the mutex is released last.
        zstream::DetachGuard dg(in.bytes().size() > zstream::kDetachMinSize);
        err = zstream::deflate_feed(p->stream, in.bytes(), out);
    }
    if (err) return zlib_stream_error(vm, *err);
    return bytes_from(std::move(out));
}

ObjResult comp_flush(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef mode_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyZlibCompress * p, compress_self(vm, self.get()));
    // Without an argument flush finishes the stream. Sync and full flushes push out pending data
    // and let compression go on.
    DZ_TRY(int32_t mode, int_i32(vm, mode_obj.get(), Z_FINISH));
    std::string out;
    std::optional<StreamError> err;
    {
        LockGuard<RawMutex> g(p->mu);
        // Runs without detaching: there is no new input here whose size could be compared with
        // kDetachMinSize.
        err = zstream::deflate_drain(p->stream, mode, out);
    }
    if (err) return zlib_stream_error(vm, *err);
    return bytes_from(std::move(out));
}

// Duplicates the codec state, so the original and the copy can be continued with different data
// after a common beginning. The new object is allocated only when the duplicate exists and the
// lock is gone.
ObjResult compress_copy_of(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyZlibCompress * p, compress_self(vm, self));
    CodecStream copy;
    int rc;
    {
        LockGuard<RawMutex> g(p->mu);
        // A finished compressor has no stream left to duplicate. The check is made under the lock,
        // since another thread may be flushing at the same time; the early return releases the
        // lock through the guard.
        if (!p->stream.present()) return new_value_error(vm, "Compressor was already flushed");
        rc = p->stream.copy_to(copy);
    }
    if (rc != Z_OK) return new_value_error(vm, zstream::codec_return_text(rc));
    OwnedRef obj = alloc_emplace<PyZlibCompress>(OwnedRef::borrow(compress_class()));
    payload_unchecked<PyZlibCompress>(obj.get())->stream = std::move(copy);
    return obj;
}

ObjResult comp_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    return compress_copy_of(vm, self.get());
}

ObjResult comp_deepcopy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    // Bound to satisfy the __deepcopy__ protocol and not consulted: the state holds no Python
    // objects that would need copying in turn.
    OwnedRef memo = b.required();
    DZ_CHECK(b.finish());
    return compress_copy_of(vm, self.get());
}

// ---- Decompress --------------------------------------------------------------------------------

CallResult<PyZlibDecompress*> decompress_self(VirtualMachine& vm, ObjectHeader* self) {
    // Same receiver check as compress_self, for the other payload.
    auto* p = payload_of<PyZlibDecompress>(self);
    if (!p) return new_downcast_type_error(vm, decompress_class(), self);
    return p;
}

// Decompresses one piece, returning at most max_length bytes if a limit was given. Input left
// unread because of the limit is kept in unconsumed_tail, and the caller has to pass it in again
// with the next call.
ObjResult decomp_decompress(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef data = b.required();
    OwnedRef max_obj = b.pos_or_kw("max_length");
    DZ_CHECK(b.finish());
    DZ_TRY(PyZlibDecompress * p, decompress_self(vm, self.get()));
    // Here 0 is the default and means no limit, whereas _ZlibDecompressor takes 0 as a real limit
    // and uses -1 for none.
    DZ_TRY(int64_t max_length, index_ssize(vm, max_obj.get(), 0));
    if (max_length < 0) return new_value_error(vm, "max_length must be non-negative");
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    // Stays empty for 0, which the codec layer reads as unbounded output.
    std::optional<size_t> limit;
    if (max_length > 0) limit = size_t(max_length);
    std::string out;
    // A bounded read is usually filled (a file reader asks for its buffer's
    // size): its room is taken at once, so the output is never copied to a
    // larger block. Above kLimitReserve it grows as it goes; a result
    // far smaller than the room is cut to size by bytes_from.
    if (limit && !in.bytes().empty()) {
        try {
            out.reserve(std::min(*limit, kLimitReserve));
        } catch (const std::bad_alloc&) {
            // Only room: the output then grows area by area.
        }
    }
    // Held until the lock is released, so the mirrors below are refreshed even when the codec
    // failed.
    std::optional<StreamError> err;
    {
        LockGuard<RawMutex> g(p->mu);
        bool ended = false;
        {
            zstream::DetachGuard dg(in.bytes().size() > zstream::kDetachMinSize);
            // Gets the whole state and not only the stream, because the two strings of left-over
            // input belong to it as well.
            err = zstream::inflate_run(p->state, in.bytes(), zstream::kChunk, limit, false, out, ended);
        }
        if (ended) p->eof = true;
        // Placed between two scopes on purpose: after the detached part, since new bytes objects
        // need an attached thread, and before the unlock, so a getter on another thread does not
        // see a mirror that lags behind the state.
        refresh_mirror(p->unused_obj, p->state.unused_data);
        refresh_mirror(p->tail_obj, p->state.unconsumed_tail);
    }
    if (err) return zlib_stream_error(vm, *err);
    return bytes_from(std::move(out));
}

// Decompresses what an earlier bounded call left in unconsumed_tail, this time without a limit,
// and frees the codec once the stream has ended.
ObjResult decomp_flush(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef length_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyZlibDecompress * p, decompress_self(vm, self.get()));
    // Sets the size of the first output area and is no limit on the result: flush(1) still returns
    // everything. Zero is refused because an empty area gives the codec nowhere to write.
    DZ_TRY(int64_t length, index_ssize(vm, length_obj.get(), kDefBufSize));
    if (length < 1) return new_value_error(vm, "length must be greater than zero");
    std::string out;
    std::optional<StreamError> err;
    {
        LockGuard<RawMutex> g(p->mu);
        // Moved into a local because inflate_run receives the state too and may rewrite its tail;
        // a view of the member itself could change under the codec.
        std::string tail = std::move(p->state.unconsumed_tail);
        // A moved-from string is valid but its content is unspecified, so it is emptied
        // explicitly.
        p->state.unconsumed_tail.clear();
        // Noted before the run, so that a flush on an object whose stream is already gone neither
        // changes eof nor frees a second time.
        bool was_present = p->state.stream.present();
        bool ended = false;
        {
            zstream::DetachGuard dg(tail.size() > zstream::kDetachMinSize);
            err = zstream::inflate_run(p->state, tail, size_t(length), std::nullopt, true, out, ended);
        }
        if (was_present) {
            if (ended) p->eof = true;
            // Tests the stored flag and not `ended`, because the end may have been met by an
            // earlier decompress call. From here on copy reports the decompressor as already
            // flushed.
            if (p->eof) p->state.stream.free();
        }
        refresh_mirror(p->unused_obj, p->state.unused_data);
        refresh_mirror(p->tail_obj, p->state.unconsumed_tail);
    }
    if (err) return zlib_stream_error(vm, *err);
    return bytes_from(std::move(out));
}

// Copies the codec state along with the dictionary, both left-over strings and the end flag, all
// under one lock so that they belong to the same moment.
ObjResult decompress_copy_of(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyZlibDecompress * p, decompress_self(vm, self));
    // Allocated before the lock is taken, so the codec can be duplicated straight into the new
    // object. On the error paths the half-filled object is simply dropped with its reference.
    OwnedRef obj = alloc_emplace<PyZlibDecompress>(OwnedRef::borrow(decompress_class()));
    auto* q = payload_unchecked<PyZlibDecompress>(obj.get());
    int rc;
    {
        LockGuard<RawMutex> g(p->mu);
        if (!p->state.stream.present()) return new_value_error(vm, "Decompressor was already flushed");
        rc = p->state.stream.copy_to(q->state.stream);
        if (rc == Z_OK) {
            // The string copies can run out of memory; the exception must not leave this function,
            // so it becomes a MemoryError.
            try {
                q->state.zdict = p->state.zdict;
                q->state.unused_data = p->state.unused_data;
                q->state.unconsumed_tail = p->state.unconsumed_tail;
            } catch (const std::bad_alloc&) {
                return new_memory_error(vm);
            }
            q->eof = p->eof;
            // Both objects can share these mirrors because bytes are immutable: refresh_mirror
            // swaps in a new object and does not alter the old one.
            q->unused_obj = OwnedRef::borrow(p->unused_obj.get());
            q->tail_obj = OwnedRef::borrow(p->tail_obj.get());
        }
    }
    if (rc != Z_OK) return new_value_error(vm, zstream::codec_return_text(rc));
    return obj;
}

ObjResult decomp_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    return decompress_copy_of(vm, self.get());
}

ObjResult decomp_deepcopy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    // Bound but not consulted. The native state is duplicated and the mirrors are immutable, so a
    // deep copy comes to the same as a plain one.
    OwnedRef memo = b.required();
    DZ_CHECK(b.finish());
    return decompress_copy_of(vm, self.get());
}

ObjResult decomp_get_unused(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyZlibDecompress * p, decompress_self(vm, self));
    // A decompress on another thread may replace the mirror. The returned reference is taken
    // before the guard releases the mutex, so the object cannot vanish in between.
    LockGuard<RawMutex> g(p->mu);
    return OwnedRef::borrow(p->unused_obj.get());
}

ObjResult decomp_get_tail(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyZlibDecompress * p, decompress_self(vm, self));
    // As for unused_data, the lock covers both the read and the taking of the reference.
    LockGuard<RawMutex> g(p->mu);
    return OwnedRef::borrow(p->tail_obj.get());
}

ObjResult decomp_get_eof(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyZlibDecompress * p, decompress_self(vm, self));
    // Decompress and flush hold the mutex while they work, so this waits for a running call and
    // reports the state after it.
    LockGuard<RawMutex> g(p->mu);
    return OwnedRef::borrow(p->eof ? vm.ctx->true_value : vm.ctx->false_value);
}

// ---- _ZlibDecompressor -----------------------------------------------------------------------

CallResult<PyZlibDecompressor*> decompressor_self(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyZlibDecompressor>(self);
    if (!p) return new_downcast_type_error(vm, decompressor_class(), self);
    return p;
}

// Constructor of _ZlibDecompressor, which unlike the other two classes can be created directly and
// subclassed; `cls` may therefore be a subclass.
ObjResult zd_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // The constructor slot receives no call description, so one is made here to name the class in
    // argument errors.
    ArgBinder b(vm, args, CallDescription("_ZlibDecompressor"), 0, 2);
    OwnedRef wbits_obj = b.pos_or_kw("wbits");
    OwnedRef zdict_obj = b.pos_or_kw("zdict");
    DZ_CHECK(b.finish());
    DZ_CHECK(check_instance_class(vm, cls, decompressor_class()));
    CodecStream s;
    std::optional<std::string> zdict;
    DZ_CHECK(new_inflate(vm, wbits_obj.get(), zdict_obj.get(), s, zdict));
    // A Python subclass normally gives its instances a __dict__, which has to be supplied at
    // allocation.
    bool with_dict = type_payload(cls)->has_flag(tpflags::HAS_DICT);
    OwnedRef obj = alloc_emplace<PyZlibDecompressor>(OwnedRef::borrow(cls),
                                                     with_dict ? new_dict_object() : OwnedRef());
    // The dict can refer back to the object and form a cycle, so such instances go under the
    // garbage collector. Without one the object holds only a bytes object and cannot be part of a
    // cycle.
    if (with_dict) gc_track(obj.get());
    auto* p = payload_unchecked<PyZlibDecompressor>(obj.get());
    p->stream = std::move(s);
    p->zdict = std::move(zdict);
    // Needed from the start, since zd_get_unused returns the reference without a null test.
    p->unused_obj = new_bytes(std::string());
    return obj;
}

// Puts saved input in front of the new data, runs the codec and then sorts out what it left: after
// the end of the stream the rest is unused data, before it the rest is saved for the next call.
ObjResult zd_decompress(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(compression::DecompressArgs a, compression::decompress_args(vm, args, d));
    DZ_TRY(PyZlibDecompressor * p, decompressor_self(vm, a.self.get()));
    ByteArg in;
    DZ_CHECK(in.fill(vm, a.data.get()));
    std::optional<size_t> limit;
    // Zero counts as a limit here, so max_length=0 allows no output at all, and only the
    // normalized -1 means unbounded.
    if (a.max_length >= 0) limit = size_t(a.max_length);
    std::string out;
    std::optional<StreamError> err;
    {
        LockGuard<RawMutex> g(p->mu);
        // Checked under the lock, because another thread may have reached the end of the stream
        // while this one was waiting.
        if (p->eof || !p->stream.present()) return new_exception_msg(vm, vm.ctx->exc_EOFError, "End of stream already reached");
        // Declared at this level because `input` may come to view it, and both are read until the
        // left-over input has been stored.
        std::string joined;
        std::string_view input = in.bytes();
        try {
            // With nothing saved, the codec reads the caller's buffer directly and no copy is
            // made. `saved` itself is not changed here, so running out of memory at this point
            // loses no input.
            if (!p->saved.empty()) {
                joined.reserve(p->saved.size() + input.size());
                joined.append(p->saved).append(input);
                input = joined;
            }
        } catch (const std::bad_alloc&) {
            return new_memory_error(vm);
        }
        // Receives how far the codec read: with 100 bytes of input and pos at 60, the remaining 40
        // bytes are the rest handled below.
        size_t pos = 0;
        bool ended = false;
        {
            zstream::DetachGuard dg(input.size() > zstream::kDetachMinSize);
            err = zstream::inflate_loop(p->stream, &p->zdict, input, zstream::kChunk, limit, false, out, pos,
                                        ended);
        }
        // Views the joined copy or the caller's buffer but not p->saved, so assigning it to
        // p->saved below does not copy a string onto itself.
        std::string_view rest = input.substr(pos);
        try {
            if (ended) {
                // The end is recorded together with freeing the codec; the test at the top then
                // turns every later call into an EOFError.
                p->eof = true;
                p->needs_input = false;
                if (!rest.empty()) p->unused_data.assign(rest);
                p->saved.clear();
                p->stream.free();
            } else if (!rest.empty()) {
                // There is still input to work through, so the caller may go on with b'' to get
                // more output.
                p->needs_input = false;
                p->saved.assign(rest);
            } else {
                // All input was taken. With a limit of 10, an output of 10 bytes sets needs_input
                // to False and one of 7 bytes sets it to True; without a limit it is always True
                // here.
                p->saved.clear();
                // An output area filled to the limit may leave output in the
                // codec: more input is not needed before it is read.
                p->needs_input = !(limit && out.size() == *limit);
            }
        } catch (const std::bad_alloc&) {
            // Storing the left-over input failed. The failure is recorded like a codec error and
            // raised after the unlock, in place of the output.
            err = StreamError{StreamError::NoMemory, {}};
        }
        // Done while still locked, so that the attribute matches unused_data for the next reader.
        refresh_mirror(p->unused_obj, p->unused_data);
    }
    if (err) return zlib_stream_error(vm, *err);
    return bytes_from(std::move(out));
}

ObjResult zd_get_eof(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyZlibDecompressor * p, decompressor_self(vm, self));
    // Waits for a running decompress, which holds the same mutex for its whole codec run.
    LockGuard<RawMutex> g(p->mu);
    return OwnedRef::borrow(p->eof ? vm.ctx->true_value : vm.ctx->false_value);
}

ObjResult zd_get_needs_input(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyZlibDecompressor * p, decompressor_self(vm, self));
    // The flag is settled only after the codec has run, so the lock keeps a reader from seeing the
    // value of a call still in progress.
    LockGuard<RawMutex> g(p->mu);
    return OwnedRef::borrow(p->needs_input ? vm.ctx->true_value : vm.ctx->false_value);
}

ObjResult zd_get_unused(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyZlibDecompressor * p, decompressor_self(vm, self));
    // Guards against the mirror being replaced while a reference to it is taken.
    LockGuard<RawMutex> g(p->mu);
    return OwnedRef::borrow(p->unused_obj.get());
}

// ---- classes -----------------------------------------------------------------------------------

constexpr uint32_t kMethFast = methflags::METHOD | methflags::FASTCALL;
// For the methods whose max_length can be given by name. The others take positional arguments
// only.
constexpr uint32_t kMethKw = methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS;

// The copy module looks for __copy__ and __deepcopy__, so they are listed beside the public copy.
// All three end in compress_copy_of.
const PyMethodDef kCompressMethods[] = {
    {"compress", &comp_compress, kMethFast,
     "compress($self, data, /)\n--\n\nReturns a bytes object containing compressed data.\n\n"
     "  data\n    Binary data to be compressed.\n\n"
     "After calling this function, some of the input data may still\n"
     "be stored in internal buffers for later processing.\n"
     "Call the flush() method to clear these buffers."},
    {"flush", &comp_flush, kMethFast,
     "flush($self, mode=zlib.Z_FINISH, /)\n--\n\nReturn a bytes object containing any remaining compressed data.\n\n"
     "  mode\n    One of the constants Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_FINISH.\n"
     "    If mode == Z_FINISH, the compressor object can no longer be\n"
     "    used after calling the flush() method.  Otherwise, more data\n"
     "    can still be compressed."},
    {"copy", &comp_copy, kMethFast, "copy($self, /)\n--\n\nReturn a copy of the compression object."},
    {"__copy__", &comp_copy, kMethFast, "__copy__($self, /)\n--\n\n"},
    {"__deepcopy__", &comp_deepcopy, kMethFast, "__deepcopy__($self, memo, /)\n--\n\n"},
};

// Only decompress takes keywords; the length of flush is positional. As for Compress, the three
// copying entries share one implementation.
const PyMethodDef kDecompressMethods[] = {
    {"decompress", &decomp_decompress, kMethKw,
     "decompress($self, data, /, max_length=0)\n--\n\nReturn a bytes object containing the decompressed version of the data.\n\n"
     "  data\n    The binary data to decompress.\n"
     "  max_length\n    The maximum allowable length of the decompressed data.\n"
     "    Unconsumed input data will be stored in\n    the unconsumed_tail attribute.\n\n"
     "After calling this function, some of the input data may still be stored in\n"
     "internal buffers for later processing.\n"
     "Call the flush() method to clear these buffers."},
    {"flush", &decomp_flush, kMethFast,
     "flush($self, length=zlib.DEF_BUF_SIZE, /)\n--\n\nReturn a bytes object containing any remaining decompressed data.\n\n"
     "  length\n    the initial size of the output buffer."},
    {"copy", &decomp_copy, kMethFast, "copy($self, /)\n--\n\nReturn a copy of the decompression object."},
    {"__copy__", &decomp_copy, kMethFast, "__copy__($self, /)\n--\n\n"},
    {"__deepcopy__", &decomp_deepcopy, kMethFast, "__deepcopy__($self, memo, /)\n--\n\n"},
};

// There is no flush and no copy: output held back by a limit is fetched by calling decompress
// again with b''.
const PyMethodDef kDecompressorMethods[] = {
    {"decompress", &zd_decompress, kMethKw,
     "decompress($self, /, data, max_length=-1)\n--\n\n"
     "Decompress *data*, returning uncompressed data as bytes.\n\n"
     "If *max_length* is nonnegative, returns at most *max_length* bytes of\n"
     "decompressed data. If this limit is reached and further output can be\n"
     "produced, *self.needs_input* will be set to ``False``. In this case, the next\n"
     "call to *decompress()* may provide *data* as b'' to obtain more of the output.\n\n"
     "If all of the input data was decompressed and returned (either because this\n"
     "was less than *max_length* bytes, or because *max_length* was negative),\n"
     "*self.needs_input* will be set to True.\n\n"
     "Attempting to decompress data after the end of stream is reached raises an\n"
     "EOFError.  Any data found after the end of the stream is ignored and saved in\n"
     "the unused_data attribute."},
};

// Compress and Decompress objects come only from compressobj, decompressobj
// and copy.
ObjResult no_new_compress(VirtualMachine& vm, ObjectHeader*, FuncArgs&) {
    // An object made directly from the class would have no codec stream, so the constructor slot
    // refuses every call.
    return new_type_error(vm, "cannot create 'zlib.Compress' instances");
}

// Refuses for the same reason: the stream and the two mirrors are set up only by decompressobj and
// by copying.
ObjResult no_new_decompress(VirtualMachine& vm, ObjectHeader*, FuncArgs&) {
    return new_type_error(vm, "cannot create 'zlib.Decompress' instances");
}

// Builds the class record for Compress; it runs once, through the static in compress_class.
ObjectHeader* make_compress_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "zlib.Compress";
    // BASETYPE is left out, so Python code cannot derive from this class.
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyZlibCompress);
    rec.tp_new = &no_new_compress;
    rec.methods = kCompressMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kCompressMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "zlib");
    return cls;
}

ObjectHeader* make_decompress_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "zlib.Decompress";
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyZlibDecompress);
    rec.tp_new = &no_new_decompress;
    rec.methods = kDecompressMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kDecompressMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    // The null setter makes the attribute read-only; the same goes for the two properties that
    // follow.
    add_property(cls, "unused_data", &decomp_get_unused, nullptr, nullptr);
    add_property(cls, "unconsumed_tail", &decomp_get_tail, nullptr, nullptr);
    add_property(cls, "eof", &decomp_get_eof, nullptr, nullptr);
    // Called last, when the methods and properties are in place.
    finish_type_init(cls, "zlib");
    return cls;
}

ObjectHeader* make_decompressor_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "zlib._ZlibDecompressor";
    rec.doc =
        "_ZlibDecompressor(wbits=15, zdict=<unrepresentable>)\n--\n\n"
        "Create a decompressor object for decompressing data incrementally.\n\n"
        "  wbits = 15\n"
        "  zdict\n"
        "     The predefined compression dictionary. This is a sequence of bytes\n"
        "     (such as a bytes object) containing subsequences that are expected\n"
        "     to occur frequently in the data that is to be compressed. Those\n"
        "     subsequences that are expected to be most common should come at the\n"
        "     end of the dictionary. This must be the same dictionary as used by the\n"
        "     compressor that produced the input data.";
    // BASETYPE allows subclasses, which is why zd_new checks the class it is given and deals with
    // an instance dict.
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyZlibDecompressor);
    rec.tp_new = &zd_new;
    rec.methods = kDecompressorMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kDecompressorMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "eof", &zd_get_eof, nullptr, "True if the end-of-stream marker has been reached.");
    add_property(cls, "unused_data", &zd_get_unused, nullptr, "Data found after the end of the compressed stream.");
    add_property(cls, "needs_input", &zd_get_needs_input, nullptr,
                 "True if more input is needed before more decompressed data can be produced.");
    finish_type_init(cls, "zlib");
    return cls;
}

// The function-local static builds the class on first use, and C++ lets only one thread do so
// while others wait. The same pointer is returned from then on, so the receiver checks and
// allocations agree on one class.
ObjectHeader* compress_class() {
    static ObjectHeader* const cls = make_compress_class();
    return cls;
}
ObjectHeader* decompress_class() {
    static ObjectHeader* const cls = make_decompress_class();
    return cls;
}
ObjectHeader* decompressor_class() {
    static ObjectHeader* const cls = make_decompressor_class();
    return cls;
}

// ---- the module --------------------------------------------------------------------------------

constexpr uint32_t kFast = methflags::FASTCALL;
// METHOD is absent in contrast to the flags above, as these are functions of the module and not
// methods of a class.
constexpr uint32_t kFastKw = methflags::FASTCALL | methflags::KEYWORDS;

// The checksum functions take positional arguments only; the other four accept their settings by
// name as well.
const PyMethodDef kZlibMethods[] = {
    {"adler32", &fn_adler32, kFast,
     "adler32(data, value=1, /)\n--\n\nCompute an Adler-32 checksum of data.\n\n"
     "  value\n    Starting value of the checksum.\n\n"
     "The returned checksum is an integer."},
    {"crc32", &fn_crc32, kFast,
     "crc32(data, value=0, /)\n--\n\nCompute a CRC-32 checksum of data.\n\n"
     "  value\n    Starting value of the checksum.\n\n"
     "The returned checksum is an integer."},
    {"compress", &fn_compress, kFastKw,
     "compress(data, /, level=Z_DEFAULT_COMPRESSION, wbits=MAX_WBITS)\n--\n\n"
     "Returns a bytes object containing compressed data.\n\n"
     "  data\n    Binary data to be compressed.\n"
     "  level\n    Compression level, in 0-9 or -1.\n"
     "  wbits\n    The window buffer size and container format."},
    {"decompress", &fn_decompress, kFastKw,
     "decompress(data, /, wbits=MAX_WBITS, bufsize=DEF_BUF_SIZE)\n--\n\n"
     "Returns a bytes object containing the uncompressed data.\n\n"
     "  data\n    Compressed data.\n"
     "  wbits\n    The window buffer size and container format.\n"
     "  bufsize\n    The initial output buffer size."},
    {"decompressobj", &fn_decompressobj, kFastKw,
     "decompressobj(wbits=MAX_WBITS, zdict=b'')\n--\n\n"
     "Return a decompressor object.\n\n"
     "  wbits\n    The window buffer size and container format.\n"
     "  zdict\n    The predefined compression dictionary.  This must be the same\n"
     "    dictionary as used by the compressor that produced the input data."},
    {"compressobj", &fn_compressobj, kFastKw,
     "compressobj(level=Z_DEFAULT_COMPRESSION, method=DEFLATED, wbits=MAX_WBITS,\n"
     "            memLevel=DEF_MEM_LEVEL, strategy=Z_DEFAULT_STRATEGY, zdict=None)\n--\n\n"
     "Return a compressor object.\n\n"
     "  level\n    The compression level (an integer in the range 0-9 or -1; default is\n"
     "    currently equivalent to 6).  Higher compression levels are slower,\n"
     "    but produce smaller results.\n"
     "  method\n    The compression algorithm.  If given, this must be DEFLATED.\n"
     "  wbits\n    +9 to +15: The base-two logarithm of the window size.  Include a zlib\n"
     "        container.\n"
     "    -9 to -15: Generate a raw stream.\n"
     "    +25 to +31: Include a gzip container.\n"
     "  memLevel\n    Controls the amount of memory used for internal compression state.\n"
     "    Valid values range from 1 to 9.  Higher values result in higher memory\n"
     "    usage, faster compression, and smaller output.\n"
     "  strategy\n    Used to tune the compression algorithm.  Possible values are\n"
     "    Z_DEFAULT_STRATEGY, Z_FILTERED, and Z_HUFFMAN_ONLY.\n"
     "  zdict\n    The predefined compression dictionary - a sequence of bytes\n"
     "    containing subsequences that are likely to occur in the input data."},
};

// Fills the module with its classes, constants, version strings and error class. Reading the
// classes here also builds them if nothing has done so yet.
VoidResult zlib_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    bool ok = true;
    // After the first failure the remaining calls set nothing, so the result needs to be tested
    // only once, at the end.
    auto put = [&](const char* name, OwnedRef v) {
        if (ok && set_attr(vm, module, intern_str(name), v.get()).is_err()) ok = false;
    };
    put("Decompress", OwnedRef::borrow(decompress_class()));
    put("Compress", OwnedRef::borrow(compress_class()));
    put("_ZlibDecompressor", OwnedRef::borrow(decompressor_class()));
    static const struct {
        const char* name;
        int value;
    } kConstants[] = {
        {"Z_BEST_COMPRESSION", 9}, {"Z_BEST_SPEED", 1},    {"Z_BLOCK", 5},         {"Z_DEFAULT_COMPRESSION", -1},
        {"Z_DEFAULT_STRATEGY", 0}, {"DEFLATED", 8},        {"Z_FILTERED", 1},      {"Z_FINISH", 4},
        {"Z_FIXED", 4},            {"Z_FULL_FLUSH", 3},    {"Z_HUFFMAN_ONLY", 2},  {"Z_NO_COMPRESSION", 0},
        {"Z_NO_FLUSH", 0},         {"Z_PARTIAL_FLUSH", 1}, {"Z_RLE", 3},           {"Z_SYNC_FLUSH", 2},
        {"Z_TREES", 6},
    };
    for (const auto& c : kConstants) put(c.name, int_from_i64(c.value));
    put("__version__", new_str("1.0"));
    // The version is asked of the linked library, and one string object serves as both
    // ZLIB_VERSION and ZLIB_RUNTIME_VERSION.
    OwnedRef version = new_str(zlibVersion());
    put("ZLIB_VERSION", OwnedRef::borrow(version.get()));
    put("ZLIB_RUNTIME_VERSION", OwnedRef::borrow(version.get()));
    put("MAX_WBITS", int_from_i64(MAX_WBITS));
    put("DEF_BUF_SIZE", int_from_i64(kDefBufSize));
    put("DEF_MEM_LEVEL", int_from_i64(8));
    // The very class that zlib_error_new raises, so `except zlib.error` catches the errors of this
    // module.
    put("error", OwnedRef::borrow(zlib_error_class(vm)));
    // A module lacking some of its names is not handed out: the failure ends the process here
    // instead of being returned as an import error.
    if (!ok) fatal_fault("zlib: the module could not be set up");
    return {};
}

}  // namespace

// Turns a codec failure into the matching Python exception: ValueError for refused settings,
// MemoryError for lack of memory, and zlib.error with the recorded text for the rest. It creates
// objects, so it is called only after the detached part has ended.
PyErr zlib_stream_error(VirtualMachine& vm, const zstream::StreamError& e) {
    switch (e.kind) {
        case StreamError::InvalidSetting: return new_value_error(vm, "Invalid initialization option");
        case StreamError::NoMemory: return new_memory_error(vm);
        // Leaves the switch for the return below, the only case that uses e.text.
        case StreamError::Message: break;
    }
    return zlib_error_new(vm, e.text);
}

// Joins the function table with zlib_module_exec, which adds everything that is not a function.
const PyModuleDef kZlibModuleDef = {
    "zlib", kZlibMethods, static_cast<uint32_t>(std::size(kZlibMethods)),
    "The functions in this module allow compression and decompression using the\n"
    "zlib library, which is based on GNU zip.\n\n"
    "adler32(string[, start]) -- Compute an Adler-32 checksum.\n"
    "compress(data[, level]) -- Compress data, with compression level 0-9 or -1.\n"
    "compressobj([level[, ...]]) -- Return a compressor object.\n"
    "crc32(string[, start]) -- Compute a CRC-32 checksum.\n"
    "decompress(string,[wbits],[bufsize]) -- Decompresses a compressed string.\n"
    "decompressobj([wbits[, zdict]]) -- Return a decompressor object.\n\n"
    "'wbits' is window buffer size and container format.\n"
    "Compressor objects support compress() and flush() methods; decompressor\n"
    "objects support decompress() and flush().",
    nullptr, &zlib_module_exec};

}  // namespace dz
