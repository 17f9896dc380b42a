// The multibyte codec engine: the codec choice, the eight-byte shift state,
// the per-charset step functions and the loops that drive them with the
// codec error protocol. Shared by the MultibyteCodec class, the incremental
// and stream classes and the CJK codec modules.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object/result.h"

namespace dz {

enum class CodecKind : uint8_t {
    EucKr, Cp949, Johab, Big5, Cp950, Big5Hkscs, ShiftJis, Cp932, EucJp, ShiftJis2004,
    EucJis2004, EucJisX0213, ShiftJisX0213, Iso2022Kr, Iso2022Jp, Iso2022Jp1, Iso2022Jp2,
    Iso2022Jp2004, Iso2022Jp3, Iso2022JpExt, Gb2312, Gbk, Gb18030, Hz,
};
constexpr int kCodecKindCount = 24;
// The encoding name of each kind, in value order.
extern const char* const kCodecKindNames[kCodecKindCount];

inline bool is_iso2022(CodecKind k) { return k >= CodecKind::Iso2022Kr && k <= CodecKind::Iso2022JpExt; }

struct CodecRef {
    const char* encoding;
    CodecKind codec;
};

struct CodecState {
    uint8_t b[8] = {};
    bool all_zero() const {
        for (uint8_t x : b)
            if (x) return false;
        return true;
    }
};

enum class StepKind : uint8_t { Char, Pair, Skip, Incomplete, Invalid, Bytes };

// Kind, length and first code point share one word, so that a step is built
// and handed back in registers.
struct DecodeStep {
    uint64_t head;  // first code point (bits 0-31), kind (32-39), length (40-47)
    uint32_t second;
    constexpr DecodeStep(StepKind k, int len, uint32_t a = 0, uint32_t b = 0)
        : head(uint64_t(a) | uint64_t(k) << 32 | uint64_t(uint8_t(len)) << 40), second(b) {}
    StepKind kind() const { return StepKind(uint8_t(head >> 32)); }
    uint8_t len() const { return uint8_t(head >> 40); }  // bytes consumed, or the invalid length
    uint32_t c1() const { return uint32_t(head); }
    uint32_t c2() const { return second; }
};

// The output bytes are packed into one word, first byte lowest, so that a
// step is built and handed back in registers.
struct EncodeStep {
    StepKind kind;
    uint8_t count = 0;  // code points consumed, or the invalid length
    uint8_t nbytes = 0;
    uint64_t data = 0;
    void put(uint8_t b) { data |= uint64_t(b) << (8 * nbytes++); }
    uint8_t byte(int i) const { return uint8_t(data >> (8 * i)); }
    void append_to(std::string& out) const {
        for (int i = 0; i < nbytes; i++) out.push_back(char(byte(i)));
    }
};

// One step of a charset codec over the input from the current position (n > 0).
DecodeStep cjk_decode_step(CodecKind k, CodecState& st, const uint8_t* in, size_t n);
EncodeStep cjk_encode_step(CodecKind k, CodecState& st, const uint32_t* in, size_t n, bool flush);

// ---- the engine ----------------------------------------------------------------------

enum class ErrorModeKind : uint8_t { Strict, Ignore, Replace, Custom };
struct ErrorMode {
    ErrorModeKind kind = ErrorModeKind::Strict;
    OwnedRef name;  // Custom: the handler's name (a str)
    ErrorMode clone() const { return ErrorMode{kind, name ? name.clone() : OwnedRef()}; }
};
// From an `errors` value: null or None is Strict.
ErrorMode parse_error_mode(VirtualMachine& vm, ObjectHeader* errors);
// The name the `errors` property shows.
OwnedRef error_mode_name(const ErrorMode& m);

CodecState init_codec_state(CodecKind k, bool decoding);
void reset_decoder_state(CodecKind k, CodecState& st);
// The bytes that take a stateful encoder back to its initial state.
std::string encoder_reset_bytes(CodecKind k, CodecState& st);

struct DecodeBuffer {
    std::string_view input;
    std::string output;  // WTF-8
    size_t position = 0;
    OwnedRef exception;
};

VoidResult run_decode(VirtualMachine& vm, const CodecRef& c, CodecState& st, DecodeBuffer& buf,
                      const ErrorMode& mode, bool partial);
VoidResult report_incomplete_input(VirtualMachine& vm, const CodecRef& c, DecodeBuffer& buf,
                                   const ErrorMode& mode);

struct EncodeResult {
    std::string bytes;
    size_t consumed = 0;
};
// `text` is a str object.
CallResult<EncodeResult> run_encode(VirtualMachine& vm, const CodecRef& c, CodecState& st,
                                    ObjectHeader* text, const ErrorMode& mode, bool flush, bool reset);
// A str unchanged (new reference), anything else through str().
ObjResult coerce_to_text(VirtualMachine& vm, ObjectHeader* o);
// Number of characters of a str.
size_t text_length(ObjectHeader* s);

// The static class _multibytecodec.MultibyteCodec and its objects.
ObjectHeader* multibyte_codec_class();
OwnedRef new_multibyte_codec(const CodecRef& c);
// The CodecRef of a MultibyteCodec object (or of an instance of a subclass); null otherwise.
const CodecRef* multibyte_codec_ref(ObjectHeader* o);

}  // namespace dz
