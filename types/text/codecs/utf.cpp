// UTF-16 and UTF-32: decoding with byte order marks and partial input,
// encoding with the error protocol; the dispatch over the native codecs and
// the incremental UTF decoders and encoders of text streams.
#include <array>

#include "runtime/object/core_api.h"
#include "runtime/support/wtf8.h"
#include "types/bytes/bytes.h"
#include "types/text/codecs/codecs_internal.h"
#include "types/text/str.h"

namespace dz {

namespace {

// Puts one 16-bit unit together byte by byte, so neither alignment nor the host's byte order
// matters. The bytes 3D D8 give 0xD83D in little-endian and 0x3DD8 in big-endian order. The caller
// must have checked that two bytes are there.
inline uint32_t unit16(const uint8_t* u, bool big) {
    return big ? (uint32_t(u[0]) << 8) | u[1] : u[0] | (uint32_t(u[1]) << 8);
}
// The same for four bytes. The casts come before the shifts because a uint8_t would be promoted to
// a signed int, where a shift by 24 can overflow.
inline uint32_t unit32(const uint8_t* u, bool big) {
    return big ? (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3]
               : u[0] | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}

// Settles the byte order before the loop: a mark at the very start of the
// input (cursor 0) is consumed when the order is still to be detected.
bool settle_order(DecodeContext& ctx, int* byte_order, int width) {
    // Order is -1 for little-endian, 1 for big-endian and 0 for still open. A null pointer counts
    // as open.
    int order = byte_order ? *byte_order : 0;
    // With a fixed order the mark is not skipped; it is decoded as an ordinary U+FEFF.
    if (order == 0 && ctx.cursor == 0) {
        std::string_view in = ctx.input;
        if (width == 2 && in.size() >= 2) {
            if (uint8_t(in[0]) == 0xFF && uint8_t(in[1]) == 0xFE) order = -1, ctx.cursor = 2;
            else if (uint8_t(in[0]) == 0xFE && uint8_t(in[1]) == 0xFF) order = 1, ctx.cursor = 2;
        } else if (width == 4 && in.size() >= 4) {
            // The explicit length 4 is needed, since the marks contain null bytes at which a view
            // made from a plain C string would end.
            if (in.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) order = -1, ctx.cursor = 4;
            else if (in.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) order = 1, ctx.cursor = 4;
        }
    }
    // The caller gets 0 back when no mark was found, which the incremental decoder uses to tell
    // whether the order is still open.
    if (byte_order) *byte_order = order;
    // An open order reads as little-endian.
    return order > 0;
}

}  // namespace

// Decodes from ctx.cursor on and leaves the cursor behind the last unit it used. Unless final is
// set, an incomplete unit or pair at the end is not an error: the text so far is returned and the
// caller keeps the rest.
CallResult<std::string> decode_utf16(DecodeContext& ctx, bool final, int* byte_order) {
    bool big = settle_order(ctx, byte_order, 2);
    std::string out;
    out.reserve(ctx.input.size() - ctx.cursor);
    for (;;) {
        std::string_view in = ctx.input;  // a handler may replace the input
        // Read again on every round, like the input, because the error handler decides where
        // decoding goes on.
        size_t p = ctx.cursor;
        const auto* u = reinterpret_cast<const uint8_t*>(in.data());
        size_t n = in.size();
        size_t start = p, end;
        const char* reason;
        // The fast loop. It stops at the first unit it cannot decode and leaves p there; the code
        // after it works out what is wrong.
        while (p + 2 <= n) {
            uint32_t c = unit16(u + p, big);
            if (c < 0xD800 || c > 0xDFFF) {
                push_code_point(out, c);
                p += 2;
                continue;
            }
            // A low surrogate with no high one before it.
            if (c >= 0xDC00) break;
            // A high surrogate whose second unit has not fully arrived.
            if (p + 4 > n) break;
            uint32_t lo = unit16(u + p + 2, big);
            if (lo < 0xDC00 || lo > 0xDFFF) break;
            // Each half carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            push_code_point(out, 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00));
            p += 4;
        }
        // Stored before any return, so that the caller can find the unused bytes from the cursor.
        ctx.cursor = p;
        if (p == n) return out;
        start = p;
        if (p + 2 > n) {
            // One odd byte is left; more input may complete the unit.
            if (!final) return out;
            end = n;
            reason = "truncated data";
        } else {
            uint32_t c = unit16(u + p, big);
            if (c >= 0xDC00) {
                // Only the bad unit is reported, so the one after it can still be decoded by
                // itself.
                end = p + 2;
                reason = "illegal encoding";
            } else if (p + 4 > n) {
                // The high surrogate is kept whole for the next call, because its partner may
                // follow there.
                if (!final) return out;
                end = n;
                reason = "unexpected end of data";
            } else {
                // The unit after the high surrogate is not a low one. It stays out of the reported
                // range, since it may be a valid character.
                end = p + 2;
                reason = "illegal UTF-16 surrogate";
            }
        }
        DZ_TRY(std::string repl, call_decode_error_handler(ctx, start, end, reason));
        out.append(repl);
    }
}

// Works like decode_utf16, with units of four bytes and no pairs. Here the loop itself sets the
// reason for a bad value; a null reason after it means that fewer than four bytes are left.
CallResult<std::string> decode_utf32(DecodeContext& ctx, bool final, int* byte_order) {
    bool big = settle_order(ctx, byte_order, 4);
    std::string out;
    out.reserve(ctx.input.size() - ctx.cursor);
    for (;;) {
        std::string_view in = ctx.input;
        size_t p = ctx.cursor;
        const auto* u = reinterpret_cast<const uint8_t*>(in.data());
        size_t n = in.size();
        const char* reason = nullptr;
        size_t end = 0;
        while (p + 4 <= n) {
            uint32_t c = unit32(u + p, big);
            // Clearing the low eleven bits maps exactly 0xD800 to 0xDFFF onto 0xD800: 0xDFFF
            // becomes 0xD800, while 0xE000 stays as it is.
            if ((c & ~uint32_t(0x7FF)) == 0xD800) {
                reason = "code point in surrogate code point range(0xd800, 0xe000)";
                end = p + 4;
                break;
            }
            if (c >= 0x110000) {
                reason = "code point not in range(0x110000)";
                end = p + 4;
                break;
            }
            push_code_point(out, c);
            p += 4;
        }
        ctx.cursor = p;
        if (!reason) {
            // One to three bytes are left here: held back when more input may come, reported as
            // truncated when it is final.
            if (p == n || !final) return out;
            reason = "truncated data";
            end = n;
        }
        DZ_TRY(std::string repl, call_decode_error_handler(ctx, p, end, reason));
        out.append(repl);
    }
}

namespace {

// Writes one unit, built in little-endian order and swapped for big-endian. With width 4, 0x1F600
// becomes 00 F6 01 00, or 00 01 F6 00 when big. For width 2 the value must fit in 16 bits;
// put_char sees to that.
void put_unit(std::string& out, uint32_t v, int width, bool big) {
    if (width == 2) {
        char b[2] = {char(v & 0xFF), char(v >> 8)};
        if (big) std::swap(b[0], b[1]);
        out.append(b, 2);
    } else {
        char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
        if (big) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
        out.append(b, 4);
    }
}

void put_char(std::string& out, uint32_t cp, int width, bool big) {
    if (width == 2 && cp >= 0x10000) {
        // The reverse of the pairing in decode_utf16: 0x1F600 - 0x10000 is 0xF600, whose upper
        // bits give 0x3D and thus D83D. The low ten bits, 0x200, give DE00; they need no
        // subtraction because 0x10000 has none of them set.
        put_unit(out, 0xD800 + ((cp - 0x10000) >> 10), 2, big);
        put_unit(out, 0xDC00 + (cp & 0x3FF), 2, big);
    } else {
        put_unit(out, cp, width, big);
    }
}

}  // namespace

// Encodes the text character by character and hands each run of lone surrogates to the error
// handler as a whole. Width is 2 or 4 bytes; a positive order means big-endian, anything else
// little-endian.
CallResult<std::string> encode_utf16_32(VirtualMachine& vm, ObjectHeader* str, int width, int order,
                                        bool bom, const char* encoding, std::string_view errors) {
    std::string_view text = as_wtf8(str);
    bool big = order > 0;
    std::string out;
    // Enough for the text and a mark, since a character never needs more than width bytes of
    // output per byte of its WTF-8 form. Replacements may still make the string grow.
    out.reserve(text.size() * size_t(width) + 4);
    if (bom) put_char(out, 0xFEFF, width, big);
    EncodeErrors errs(vm, encoding, str, errors);
    // Two positions move together: p counts bytes of the WTF-8 text, ci counts characters, which
    // is what the error handler works with.
    size_t p = 0;
    int64_t ci = 0;
    while (p < text.size()) {
        uint32_t cp = decode_wtf8_char(text.data() + p);
        if (!is_surrogate(cp)) {
            put_char(out, cp, width, big);
            p += utf8_char_len(uint8_t(text[p]));
            ++ci;
            continue;
        }
        // The run of lone surrogates.
        int64_t c0 = ci;
        while (p < text.size() && is_surrogate(decode_wtf8_char(text.data() + p))) p += 3, ++ci;
        // For an "a" followed by two lone surrogates, c0 is 1, ci is 3 and p is 7 here, as each
        // surrogate takes three bytes.
        const char* reason = "surrogates not allowed";
        DZ_TRY(EncodeReplacement r, errs.handle(c0, ci, reason));
        if (r.is_bytes) {
            // Bytes from a handler go out unchanged, so they must be whole units; otherwise
            // everything after them would be out of step.
            if (r.data.size() % size_t(width) != 0) return errs.fail(c0, ci, reason);
            out.append(r.data);
        } else {
            std::string_view rt = r.data;
            for (size_t q = 0; q < rt.size(); q += utf8_char_len(uint8_t(rt[q]))) {
                uint32_t c = decode_wtf8_char(rt.data() + q);
                // A replacement that itself holds a surrogate cannot be encoded either. It fails
                // with the original range and is not passed to the handler again.
                if (is_surrogate(c)) return errs.fail(c0, ci, reason);
                put_char(out, c, width, big);
            }
        }
        // The handler may resume somewhere other than the end of the run, even further back. Its
        // position is a character index, so the byte offset has to be worked out anew.
        if (r.pos != ci) {
            ci = r.pos;
            p = char_index_to_byte(str_payload(str)->text, uint32_t(ci));
        }
    }
    return out;
}

// ---- dispatch ---------------------------------------------------------------------------

std::optional<CodecId> builtin_codec_of(std::string_view n) {
    // Expects a normalised name with underscores, as lookup_codec passes it. The three common
    // encodings go through the shared fast check, the rest through a short list of spellings; no
    // match gives nullopt.
    switch (fast_encoding_of(n)) {
        case FastEncoding::Utf8: return CodecId::Utf8;
        case FastEncoding::Ascii: return CodecId::Ascii;
        case FastEncoding::Latin1: return CodecId::Latin1;
        default: break;
    }
    struct Entry {
        const char* name;
        CodecId id;
    };
    static const Entry kNames[] = {
        {"utf_16", CodecId::Utf16},       {"utf16", CodecId::Utf16},
        {"u16", CodecId::Utf16},          {"utf_16_le", CodecId::Utf16Le},
        {"utf_16le", CodecId::Utf16Le},   {"utf_16_be", CodecId::Utf16Be},
        {"utf_16be", CodecId::Utf16Be},   {"utf_32", CodecId::Utf32},
        {"utf32", CodecId::Utf32},        {"u32", CodecId::Utf32},
        {"utf_32_le", CodecId::Utf32Le},  {"utf_32le", CodecId::Utf32Le},
        {"utf_32_be", CodecId::Utf32Be},  {"utf_32be", CodecId::Utf32Be},
        {"utf_7", CodecId::Utf7},         {"utf7", CodecId::Utf7},
        {"u7", CodecId::Utf7},            {"unicode_1_1_utf_7", CodecId::Utf7},
        {"unicode_escape", CodecId::UnicodeEscape},
        {"raw_unicode_escape", CodecId::RawUnicodeEscape},
    };
    for (const Entry& e : kNames)
        if (n == e.name) return e.id;
    return std::nullopt;
}

// The name given to error reports by the encode and decode paths. The table must follow the order
// of CodecId, as it is indexed without a range check.
const char* codec_display_name(CodecId id) {
    static const char* const kNames[] = {"utf-8",  "utf-16", "utf-16-le", "utf-16-be",
                                         "utf-32", "utf-32-le", "utf-32-be", "ascii",
                                         "latin-1", "utf-7", "unicodeescape", "rawunicodeescape"};
    return kNames[size_t(id)];
}

CallResult<std::string> encode_with_codec(VirtualMachine& vm, CodecId id, ObjectHeader* str,
                                          std::string_view errors) {
    const char* name = codec_display_name(id);
    switch (id) {
        case CodecId::Utf8:
        case CodecId::Ascii:
        case CodecId::Latin1: {
            FastEncoding fe = id == CodecId::Utf8    ? FastEncoding::Utf8
                              : id == CodecId::Ascii ? FastEncoding::Ascii
                                                     : FastEncoding::Latin1;
            // The str layer encodes these and returns a bytes object; its contents are copied out
            // before the reference goes away.
            DZ_TRY(OwnedRef b, str_encode_builtin(vm, str, fe, errors));
            return std::string(bytes_view(b.get()));
        }
        // Without a stated order the output is little-endian with a mark in front; the variants
        // with a fixed order write no mark.
        case CodecId::Utf16: return encode_utf16_32(vm, str, 2, -1, true, name, errors);
        case CodecId::Utf16Le: return encode_utf16_32(vm, str, 2, -1, false, name, errors);
        case CodecId::Utf16Be: return encode_utf16_32(vm, str, 2, 1, false, name, errors);
        case CodecId::Utf32: return encode_utf16_32(vm, str, 4, -1, true, name, errors);
        case CodecId::Utf32Le: return encode_utf16_32(vm, str, 4, -1, false, name, errors);
        case CodecId::Utf32Be: return encode_utf16_32(vm, str, 4, 1, false, name, errors);
        // This codec and the two escape codecs are called without the errors argument.
        case CodecId::Utf7: return encode_utf7(as_wtf8(str));
        case CodecId::UnicodeEscape: return encode_unicode_escape(as_wtf8(str));
        case CodecId::RawUnicodeEscape: return encode_raw_unicode_escape(as_wtf8(str));
    }
    return std::string();
}

// byte_order matters just for the UTF-16 and UTF-32 family. For the two detecting codecs it
// carries the known order in and the found one out; it may be null.
CallResult<std::string> decode_with_codec(DecodeContext& ctx, CodecId id, bool final,
                                          int* byte_order) {
    int forced;
    switch (id) {
        case CodecId::Utf8: return decode_utf8(ctx, final);
        case CodecId::Ascii: return decode_ascii(ctx);
        case CodecId::Latin1: return decode_latin1(ctx);
        case CodecId::Utf16:
        case CodecId::Utf32: {
            // A caller that does not track the order gets a local 0, so each such call looks for a
            // mark.
            int detect = 0;
            int* bo = byte_order ? byte_order : &detect;
            return id == CodecId::Utf16 ? decode_utf16(ctx, final, bo) : decode_utf32(ctx, final, bo);
        }
        case CodecId::Utf16Le:
        case CodecId::Utf32Le: forced = -1; break;
        case CodecId::Utf16Be:
        case CodecId::Utf32Be: forced = 1; break;
        case CodecId::Utf7: return decode_utf7(ctx, final);
        case CodecId::UnicodeEscape: return decode_unicode_escape(ctx, final);
        case CodecId::RawUnicodeEscape: return decode_raw_unicode_escape(ctx, final);
        default: forced = 0;
    }
    // Tells the caller the fixed order. The decoder below works on the local copy, whose nonzero
    // value keeps it from looking for a mark.
    if (byte_order) *byte_order = forced;
    bool w16 = id == CodecId::Utf16Le || id == CodecId::Utf16Be;
    return w16 ? decode_utf16(ctx, final, &forced) : decode_utf32(ctx, final, &forced);
}

// ---- incremental ------------------------------------------------------------------------

UtfIncrementalDecoder::UtfIncrementalDecoder(CodecId id, std::string errors)
    : id_(id), errors_(std::move(errors)) {}

// An order of 0 makes the detecting codecs look for a mark again in the next input.
void UtfIncrementalDecoder::reset() {
    pending_.clear();
    order_ = 0;
}

// Restores a saved state: flag 1 means little-endian, 2 big-endian, and any other value that the
// order is still open.
void UtfIncrementalDecoder::setstate(std::string_view pending, int flag) {
    pending_.assign(pending);
    order_ = flag == 1 ? -1 : flag == 2 ? 1 : 0;
}

CallResult<std::string> UtfIncrementalDecoder::decode(VirtualMachine& vm, std::string_view input,
                                                      bool final) {
    // Needed as a separate buffer: the context views these bytes throughout the decoding, and
    // pending_ is overwritten at the end from what is left of them.
    std::string joined;
    std::string_view data = input;
    if (!pending_.empty()) {
        joined = pending_;
        joined.append(input);
        data = joined;
    }
    DecodeContext ctx(vm, data, codec_display_name(id_), nullptr, errors_);
    // A mark is looked for only while the order is open and nothing was
    // consumed yet: the decoders look at cursor 0 only.
    int order = order_;
    bool detecting = (id_ == CodecId::Utf16 || id_ == CodecId::Utf32);
    // The codecs with a fixed order get null, since there is nothing to learn from them.
    CallResult<std::string> r = decode_with_codec(ctx, id_, final, detecting ? &order : nullptr);
    // Returns before pending_ and order_ are touched, so a failed call leaves the state as it was.
    if (r.is_err()) return r.take_err();
    if (detecting && order_ == 0) {
        // Undetermined with too few bytes for a mark: keep waiting for it.
        size_t mark = id_ == CodecId::Utf16 ? 2 : 4;
        // For UTF-16 input that arrives as FF and then FE 41 00, the first call stores FF and
        // returns nothing. The second sees FF FE 41 00, finds the mark and returns "A". Settling
        // the order in the first call would turn the mark into text.
        if (order == 0 && data.size() < mark && !final) {
            pending_.assign(data);
            return std::string();
        }
        // Enough bytes were seen without a mark, or the input has ended, so little-endian is
        // fixed. A later FF FE is then no longer taken for a mark.
        order_ = order == 0 ? -1 : order;
    }
    // Taken from the context and not from data, because an error handler may have replaced the
    // input.
    std::string_view rest = ctx.input.substr(ctx.cursor);
    pending_.assign(rest);
    return r;
}

UtfIncrementalEncoder::UtfIncrementalEncoder(CodecId id, std::string errors)
    : id_(id), errors_(std::move(errors)) {}

CallResult<std::string> UtfIncrementalEncoder::encode(VirtualMachine& vm, ObjectHeader* str) {
    CodecId id = id_;
    // The mark belongs at the start of the stream only. Later calls use the little-endian variant,
    // which writes none and matches the order that the first call used.
    if (started_) {
        if (id == CodecId::Utf16) id = CodecId::Utf16Le;
        if (id == CodecId::Utf32) id = CodecId::Utf32Le;
    }
    DZ_TRY(std::string out, encode_with_codec(vm, id, str, errors_));
    // Set after success, so if the first call fails, the next one still writes the mark. An empty
    // first string counts as a start and gives just the mark.
    started_ = true;
    return out;
}

}  // namespace dz
