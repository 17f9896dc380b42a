// The deflate and inflate stream layer over the system zlib.
#include "modules/compression/deflate_stream.h"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "runtime/object/alloc.h"

namespace dz::zstream {

namespace {

// Drives zlib's deflate and inflate over string views, appending the output to a std::string. A
// z_stream is allocated and initialised, then adopted by a CodecStream, which ends and frees it
// when replaced, released or destroyed. Compression goes through deflate_feed as often as needed
// and then deflate_drain, whose finishing mode releases the stream. Decompression goes from
// inflate_run, which files the leftover input, through inflate_loop, which decides when to stop,
// to inflate_step, which makes one codec call.
constexpr size_t kMaxPiece = size_t(1) << 30;  // bound of one codec call's input
// Bound of one output area: a huge bufsize or flush length asks for many
// calls, never for one huge zero-filled area up front.
constexpr size_t kMaxArea = size_t(1) << 20;
// Reserved room smaller than this is not worth a codec call of its own.
constexpr size_t kMinRoom = 4096;

StreamError no_memory() { return {StreamError::NoMemory, {}}; }
StreamError invalid_setting() { return {StreamError::InvalidSetting, {}}; }
StreamError released_error() { return StreamError::message("Error -2: inconsistent stream state"); }

// Makes room for `n` more bytes at the end of `out` (the growth is cut back
// by the caller to what was written); false when the room cannot be had.
bool grow(std::string& out, size_t n) {
    // The inner minimum keeps the subtraction from wrapping when `out` is already past the bound;
    // the remainder is then 0 and a non-zero `n` is refused.
    if (n > kMaxOutput - std::min(out.size(), kMaxOutput)) return false;
    try {
        out.resize(out.size() + n);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

z_stream* new_z() {
    // Zeroed memory leaves zalloc and zfree null, which tells zlib to use its default allocators.
    // The record lives on the heap because zlib's internal state points back at it: moving a
    // CodecStream moves the pointer and leaves the record where it is.
    auto* z = static_cast<z_stream*>(std::calloc(1, sizeof(z_stream)));
    return z;
}

std::string codec_text(z_stream* z, int code) {
    if (z && z->msg) return z->msg;
    return codec_return_text(code);
}

}  // namespace

void adopt_stream(CodecStream& s, z_stream* z, bool deflating) {
    // Whatever `s` held is ended first. `deflating` must match the init call made on `z`, because
    // free() picks deflateEnd or inflateEnd by it.
    s.free();
    s.z_ = z;
    s.deflating_ = deflating;
}

CodecStream& CodecStream::operator=(CodecStream&& o) noexcept {
    if (this != &o) {
        free();
        z_ = o.z_;
        deflating_ = o.deflating_;
        o.z_ = nullptr;
    }
    return *this;
}

void CodecStream::free() {
    if (!z_) return;
    if (deflating_)
        deflateEnd(z_);
    else
        inflateEnd(z_);
    std::free(z_);
    z_ = nullptr;
}

int CodecStream::copy_to(CodecStream& out) const {
    if (!z_) return Z_STREAM_ERROR;
    z_stream* z = new_z();
    if (!z) return Z_MEM_ERROR;
    // The copy is built in a fresh record, so on failure `out` keeps the stream it had and just
    // the bare record is freed.
    int rc = deflating_ ? deflateCopy(z, z_) : inflateCopy(z, z_);
    if (rc != Z_OK) {
        std::free(z);
        return rc;
    }
    adopt_stream(out, z, deflating_);
    return Z_OK;
}

DetachGuard::DetachGuard(bool on) : on_(on) {
    if (on_) quiescent_detach();
}
DetachGuard::~DetachGuard() {
    if (on_) quiescent_attach();
}

void advise_output_block(std::string& out) {
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (out.capacity() < 4 * kHuge) return;
    // The start is rounded up and the end down, so the advice covers whole 2 MiB pages inside the
    // block. An 8 MiB block starting 1 MiB past a boundary gets its inner 6 MiB advised.
    auto lo = (reinterpret_cast<uintptr_t>(out.data()) + kHuge - 1) & ~(kHuge - 1);
    auto hi = (reinterpret_cast<uintptr_t>(out.data()) + out.capacity()) & ~(kHuge - 1);
    if (hi > lo) (void)::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#else
    (void)out;
#endif
}

std::optional<WindowSpec> parse_wbits(int32_t wbits) {
    if (wbits == 0) return WindowSpec{WindowKind::FromHeader, true, 0};
    // Negating INT32_MIN would overflow, so it is turned away before the magnitude is taken.
    if (wbits == INT32_MIN) return std::nullopt;
    int32_t mag = wbits < 0 ? -wbits : wbits;
    int bits = mag & 7;
    // Clearing the low three bits sorts magnitudes into groups of eight, and those bits give the
    // window size above 8. So 31 is 24 + 7, gzip with 15 bits; -15 is 8 + 7, a raw stream with 15
    // bits; 20 falls in group 16 and is refused.
    switch (mag & ~7) {
        case 8:
            return WindowSpec{WindowKind::Plain, wbits > 0, 8 + bits};
        case 24:
            if (wbits < 0) return std::nullopt;
            return WindowSpec{WindowKind::Gzip, true, 8 + bits};
        case 40:
            if (wbits < 0) return std::nullopt;
            return WindowSpec{WindowKind::Auto, true, 8 + bits};
        default:
            return std::nullopt;
    }
}

int window_to_codec_bits(const WindowSpec& w) {
    // Goes back to zlib's own numbering: with 15 bits, gzip gives 31, automatic detection 47 and a
    // raw stream -15.
    switch (w.kind) {
        case WindowKind::Plain: return w.header ? w.bits : -w.bits;
        case WindowKind::Gzip: return w.bits + 16;
        case WindowKind::Auto: return w.bits + 32;
        case WindowKind::FromHeader: return 0;
    }
    return 0;
}

const char* codec_return_text(int code) {
    switch (code) {
        case 2: return "need dictionary";
        case 1: return "stream end";
        case 0: return "";
        case -1: return "file error";
        case -2: return "stream error";
        case -3: return "data error";
        case -4: return "insufficient memory";
        case -5: return "buffer error";
        case -6: return "incompatible version";
        default: return "unknown error";
    }
}

std::optional<StreamError> deflate_stream_new(const NewDeflate& p, CodecStream& out) {
    // The unsigned cast refuses negative strategies with the same test, since -1 becomes a huge
    // value.
    if (p.level < -1 || p.level > 9 || p.method != Z_DEFLATED || unsigned(p.strategy) >= 5 ||
        p.mem_level < 1 || p.mem_level > 9)
        return invalid_setting();
    std::optional<WindowSpec> w = parse_wbits(p.wbits);
    // Detecting the container or reading the window from a header makes sense just for existing
    // data, so a compressor refuses both.
    if (!w || w->kind == WindowKind::Auto || w->kind == WindowKind::FromHeader) return invalid_setting();
    int codec_bits;
    if (w->kind == WindowKind::Gzip) {
        if (w->bits == 8) return invalid_setting();
        codec_bits = w->bits + 16;
    } else if (!w->header) {
        if (w->bits == 8) return invalid_setting();
        codec_bits = -w->bits;
    } else {
        // zlib itself works with a 512-byte window for 8.
        codec_bits = w->bits == 8 ? 9 : w->bits;
    }
    z_stream* z = new_z();
    if (!z) return StreamError::message(codec_return_text(Z_MEM_ERROR));
    int rc = deflateInit2(z, p.level, p.method, codec_bits, p.mem_level, p.strategy);
    if (rc != Z_OK) {
        std::free(z);
        return StreamError::message(codec_return_text(rc));
    }
    CodecStream s;
    // Adopted before the dictionary is set, so the early return below still ends the stream. `out`
    // is replaced once everything has succeeded.
    adopt_stream(s, z, true);
    if (p.zdict) {
        rc = deflateSetDictionary(z, reinterpret_cast<const Bytef*>(p.zdict->data()),
                                  static_cast<uInt>(std::min(p.zdict->size(), kMaxPiece)));
        if (rc != Z_OK) return StreamError::message(codec_return_text(Z_STREAM_ERROR));
    }
    out = std::move(s);
    return std::nullopt;
}

std::optional<StreamError> deflate_feed(CodecStream& s, std::string_view data, std::string& out) {
    z_stream* z = s.get();
    if (!z) return released_error();
    while (!data.empty()) {
        // zlib counts input in a 32-bit uInt, so longer data is fed in pieces of at most 1 GiB.
        size_t piece = std::min(data.size(), kMaxPiece);
        z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z->avail_in = static_cast<uInt>(piece);
        // Repeats while input remains or the area came back full, since a full area may mean that
        // deflate still holds output for this piece.
        do {
            size_t at = out.size();
            if (!grow(out, kChunk)) {
                // The stream outlives this call but the caller's buffer may not, so no pointer
                // into it is left behind.
                z->next_in = nullptr;
                z->avail_in = 0;
                return no_memory();
            }
            z->next_out = reinterpret_cast<Bytef*>(out.data() + at);
            z->avail_out = static_cast<uInt>(kChunk);
            int rc = deflate(z, Z_NO_FLUSH);
            out.resize(at + kChunk - z->avail_out);
            // Z_BUF_ERROR means that no progress was possible, as when the last area was filled
            // exactly and nothing was pending. It ends the loop without being a failure.
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                z->next_in = nullptr;
                z->avail_in = 0;
                return StreamError::message(codec_text(z, rc));
            }
        } while (z->avail_in != 0 || z->avail_out == 0);
        data.remove_prefix(piece);
    }
    z->next_in = nullptr;
    return std::nullopt;
}

std::optional<StreamError> deflate_drain(CodecStream& s, int mode, std::string& out) {
    if (mode == Z_NO_FLUSH) return std::nullopt;
    if (mode < 1 || mode > 5) return StreamError::message("invalid mode");
    z_stream* z = s.get();
    if (!z) return released_error();
    z->next_in = nullptr;
    z->avail_in = 0;
    for (;;) {
        size_t at = out.size();
        if (!grow(out, kChunk)) return no_memory();
        z->next_out = reinterpret_cast<Bytef*>(out.data() + at);
        z->avail_out = static_cast<uInt>(kChunk);
        int rc = deflate(z, mode);
        out.resize(at + kChunk - z->avail_out);
        // Releasing the stream here makes a later feed or drain report an inconsistent stream
        // state.
        if (rc == Z_STREAM_END) {
            s.free();
            return std::nullopt;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) return StreamError::message(codec_text(z, rc));
        // Room left over shows that the flush is complete; a full area needs another call with the
        // same mode.
        if (z->avail_out != 0) return std::nullopt;
    }
}

std::optional<StreamError> inflate_stream_new(int codec_bits, CodecStream& out) {
    z_stream* z = new_z();
    if (!z) return StreamError::message(codec_return_text(Z_MEM_ERROR));
    int rc = inflateInit2(z, codec_bits);
    if (rc != Z_OK) {
        std::free(z);
        return StreamError::message(codec_return_text(rc));
    }
    adopt_stream(out, z, false);
    return std::nullopt;
}

int inflate_set_dictionary(CodecStream& s, std::string_view dict) {
    if (!s.present()) return Z_STREAM_ERROR;
    return inflateSetDictionary(s.get(), reinterpret_cast<const Bytef*>(dict.data()),
                                static_cast<uInt>(std::min(dict.size(), kMaxPiece)));
}

int inflate_step(CodecStream& s, std::string_view in, size_t chunk, int flush, std::string& out,
                 size_t& consumed, bool& nomem) {
    // The stream must be present: `z` is used without a check, and inflate_loop tests for it
    // before its first step.
    z_stream* z = s.get();
    consumed = 0;
    size_t at = out.size();
    chunk = std::min(chunk, kMaxArea);
    // Room the caller reserved is filled before `out` grows: an output whose
    // size was foreseen lands in one block, never copied to a larger one.
    size_t room = out.capacity() - at;
    // With a chunk of 16384 and 5000 bytes reserved, the area shrinks to 5000 and the block stays
    // put. With 1000 reserved, which is under kMinRoom, the full chunk is taken and the string may
    // move.
    if (room >= kMinRoom && room < chunk) chunk = room;
    if (!grow(out, chunk)) {
        nomem = true;
        return Z_MEM_ERROR;
    }
    size_t given = std::min(in.size(), kMaxPiece);
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z->avail_in = static_cast<uInt>(given);
    z->next_out = reinterpret_cast<Bytef*>(out.data() + at);
    z->avail_out = static_cast<uInt>(chunk);
    int rc = inflate(z, flush);
    consumed = given - z->avail_in;
    out.resize(at + chunk - z->avail_out);
    // The input pointer is dropped, but avail_out keeps its value because callers read it to learn
    // whether the area was filled.
    z->next_in = nullptr;
    z->avail_in = 0;
    return rc;
}

std::string inflate_error_text(const CodecStream& s, int code) { return codec_text(s.get(), code); }

std::optional<StreamError> inflate_loop(CodecStream& s, const std::optional<std::string>* zdict,
                                        std::string_view data, size_t chunk,
                                        std::optional<size_t> limit, bool finish, std::string& out,
                                        size_t& pos, bool& ended) {
    ended = false;
    pos = 0;
    if (!s.present()) return released_error();
    const int flush = finish ? Z_FINISH : Z_SYNC_FLUSH;
    std::optional<StreamError> err;
    // The limit counts the bytes added by this call, not what `out` held before.
    const size_t start = out.size();
    for (;;) {
        size_t produced_before = out.size() - start;
        // A limit of 0 stops here before any codec call, with `pos` still 0.
        if (limit && produced_before >= *limit) break;
        size_t area = chunk;
        if (limit) area = std::min(area, *limit - produced_before);
        size_t consumed = 0;
        bool nomem = false;
        int rc = inflate_step(s, data.substr(pos), area, flush, out, consumed, nomem);
        pos += consumed;
        if (nomem) {
            err = no_memory();
            break;
        }
        // The codec asks for the dictionary after reading the header. Once it is set, the loop
        // resumes at the advanced `pos`. With `finish` set or no dictionary at hand, the code
        // falls through and is reported as an error.
        if (rc == Z_NEED_DICT && !finish && zdict && *zdict) {
            int r = inflate_set_dictionary(s, **zdict);
            if (r != Z_OK) {
                err = StreamError::message(codec_return_text(r));
                break;
            }
            continue;
        }
        if (rc == Z_STREAM_END) {
            ended = true;
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            err = StreamError::message(inflate_error_text(s, rc));
            break;
        }
        // A full output area may leave output inside the codec: go on then,
        // even when the input is used up.
        bool full = s.get()->avail_out == 0;
        // With room left, the loop ends when the input is used up, or when a call neither took nor
        // produced a byte, which would otherwise repeat forever.
        if (!full && (pos == data.size() || (consumed == 0 && out.size() - start == produced_before)))
            break;
        // `chunk` is only the first area's size: a filled area asks for a
        // larger one next time (a small bufsize does not mean one codec call
        // per few bytes).
        if (full) chunk = chunk >= kMaxArea / 2 ? kMaxArea : chunk * 2;
    }
    return err;
}

std::optional<StreamError> inflate_run(DecompressState& st, std::string_view data, size_t chunk,
                                       std::optional<size_t> limit, bool finish, std::string& out,
                                       bool& ended) {
    ended = false;
    if (!st.stream.present()) return released_error();
    // Nothing to decode and no flush asked for, so the old tail is dropped without a codec call.
    if (data.empty() && !finish) {
        st.unconsumed_tail.clear();
        return std::nullopt;
    }
    size_t pos = 0;
    std::optional<StreamError> err =
        inflate_loop(st.stream, &st.zdict, data, chunk, limit, finish, out, pos, ended);
    std::string_view rest = data.substr(pos);
    try {
        // This runs after an error too. Bytes past the stream end are added to unused_data, while
        // an unfinished stream has its tail replaced, because `data` is all the input of this
        // call.
        if (!rest.empty()) {
            if (ended)
                st.unused_data.append(rest);
            else
                st.unconsumed_tail.assign(rest);
        } else if (!st.unconsumed_tail.empty()) {
            st.unconsumed_tail.clear();
        }
    } catch (const std::bad_alloc&) {
        return no_memory();
    }
    return err;
}

}  // namespace dz::zstream
