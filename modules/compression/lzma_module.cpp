// The _lzma module: LZMACompressor and LZMADecompressor over liblzma, the
// filter specifiers (dicts) turned into liblzma filter chains, the property
// encodings of single filters, and LZMAError.
#include "modules/compression/lzma_module.h"

#include <fmt/format.h>
#include <lzma.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "modules/compression/stream_support.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/sync/locks.h"
#include "runtime/types/class_create.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"

namespace dz {

// Wraps liblzma's streaming encoders and decoders as two interpreter classes, and converts filter
// dicts to and from filter chains and property bytes. A constructor checks its arguments, sets up
// a local lzma_stream and copies it into the new object, which from then on owns the codec state.
// The compress, flush and decompress methods hold the object's mutex while looping over lzma_code
// with growing output. Codec errors found there are kept in a Failure and raised once the mutex is
// released. Both constructors share the filter parser and chain builder.
struct PyLzmaCompressor {
    static const ObjectVTable vtable;
    RawMutex lock;
    lzma_stream strm = LZMA_STREAM_INIT;
    bool open = false;  // the stream exists (until a flush reaches its end)
    ~PyLzmaCompressor() {
        if (open) lzma_end(&strm);
    }
};
DZ_DEFINE_PAYLOAD(PyLzmaCompressor, nullptr, nullptr);

// Leftover input is kept between calls: in input_buffer while the stream is unfinished, in
// trailing_input once its end has been met. After the end, input_buffer is empty and needs_input
// stays false. The codec state is freed by the destructor, not at the end of the stream.
struct PyLzmaDecompressor {
    static const ObjectVTable vtable;
    RawMutex lock;
    lzma_stream strm = LZMA_STREAM_INIT;
    bool ready = false;
    // Holds 16 (CHECK_UNKNOWN) for the xz and automatic formats until the decoder reports the real
    // id, and 0 for the formats that carry no check.
    int32_t check = 0;
    std::string input_buffer;    // input not consumed yet, for the next call
    std::string trailing_input;  // input after the end of the stream
    OwnedRef unused_data;        // null: the shared empty bytes
    bool eof = false;
    bool needs_input = true;
    ~PyLzmaDecompressor() {
        if (ready) lzma_end(&strm);
    }
};
DZ_DEFINE_PAYLOAD(PyLzmaDecompressor, nullptr, nullptr);

namespace {

using compression::CodecDetach;
using compression::kDetachMinSize;
using compression::reserve_output;

// This id does not fit in 32 bits, which is why filter ids are parsed and stored as 64-bit values
// while the filter options are 32-bit.
constexpr uint64_t kFilterLzma1 = 0x4000000000000001ULL;
constexpr uint64_t kFilterLzma2 = 0x21;
constexpr uint64_t kFilterDelta = 3;
// Sizes the fixed arrays of FilterChain, so the length checks against it also guard those arrays.
constexpr int kMaxFilters = 4;
constexpr int32_t kFormatAuto = 0, kFormatXz = 1, kFormatAlone = 2, kFormatRaw = 3;
constexpr uint32_t kPresetExtreme = 0x80000000u;

ObjectHeader* compressor_class();
ObjectHeader* decompressor_class();

// ---- failures ---------------------------------------------------------------------

// A failure found while an object's mutex is held; it becomes an exception
// once the mutex is released (raising LZMAError imports the lzma module).
struct Failure {
    enum Kind : uint8_t { None, OutOfMemory, InvalidValue, Codec } kind = None;
    std::string message;
    // The kind decides, not the text: an out-of-memory failure carries an empty message and still
    // counts.
    explicit operator bool() const { return kind != None; }
};

Failure codec_failure(std::string msg) { return {Failure::Codec, std::move(msg)}; }
Failure invalid_value(std::string msg) { return {Failure::InvalidValue, std::move(msg)}; }

// Callers must sort out the codes that are not errors first, because everything unlisted, even
// LZMA_OK, would come out as corrupt input.
Failure codec_error_failure(lzma_ret r) {
    switch (r) {
        case LZMA_OPTIONS_ERROR: return codec_failure("Invalid or unsupported options");
        case LZMA_FORMAT_ERROR: return codec_failure("Input format not supported by decoder");
        case LZMA_MEMLIMIT_ERROR: return codec_failure("Memory usage limit exceeded");
        case LZMA_MEM_ERROR: return {Failure::OutOfMemory, {}};
        case LZMA_PROG_ERROR: return codec_failure("Internal error");
        case LZMA_UNSUPPORTED_CHECK: return codec_failure("Unsupported integrity check");
        default: return codec_failure("Corrupt input data");
    }
}

// The LZMAError class, made once per process; its module is "lzma".
ObjectHeader* lzma_error_class(VirtualMachine& vm) {
    static std::once_flag once;
    static ObjectHeader* cls = nullptr;
    // call_once lets threads that fail at the same moment share one class, and making it immortal
    // keeps the static pointer valid.
    std::call_once(once, [&] { cls = make_immortal(new_exception_type(vm, "lzma", "LZMAError").release()); });
    return cls;
}

// A new LZMAError: the class the lzma module exports (the same class unless
// a program replaced it), else the module's own.
PyErr new_lzma_error(VirtualMachine& vm, std::string_view msg) {
    ObjectHeader* cls = lzma_error_class(vm);
    OwnedRef found;
    // A failed import or attribute lookup is not passed on; the process-wide class is used
    // instead, so the original message still reaches the caller.
    ObjResult mod = import_module_str(vm, "lzma");
    if (mod.ok()) {
        ObjResult c = get_attr_str(vm, mod.value(), "LZMAError");
        if (c.ok()) found = c.take();
    }
    return new_exception_msg(vm, found ? found.get() : cls, msg);
}

// Must be called without the object's mutex, since building an LZMAError can import a module. Kind
// None would land in the default branch, so callers test the failure before coming here.
PyErr raise_lzma_failure(VirtualMachine& vm, const Failure& f) {
    switch (f.kind) {
        case Failure::OutOfMemory: return new_memory_error(vm);
        case Failure::InvalidValue: return new_value_error(vm, f.message);
        default: return new_lzma_error(vm, f.message);
    }
}

// ---- filter specifiers --------------------------------------------------------------

struct FilterSpec {
    // An empty optional means that the key was absent, which differs from a given 0: a missing
    // dict_size keeps the preset's value, while 0 is handed on to the codec.
    std::optional<uint32_t> preset, dict_size, lc, lp, pb, mode, nice_len, mf, depth;
    std::optional<uint32_t> dist;
    std::optional<uint32_t> start_offset;
    uint64_t id = 0;
};

// The range covers the ids from FILTER_X86 (4) to FILTER_SPARC (9) in the constant table. An id of
// 10 matches no group and ends as an invalid filter ID.
bool is_bcj(uint64_t id) { return id >= 4 && id <= 9; }
bool is_lzma(uint64_t id) { return id == kFilterLzma1 || id == kFilterLzma2; }

// spec[key], or null when absent.
ObjResult spec_entry(VirtualMachine& vm, ObjectHeader* spec, const char* key) {
    ObjectHeader* k = intern_str(key);
    // An exact dict is looked up directly. A subclass goes through the general item protocol, so
    // its own item lookup is honoured.
    if (spec->type_obj() == vm.ctx->dict_type)
        return dict_get_item(vm, spec, k);
    ObjResult r = get_item_obj(vm, spec, k);
    // KeyError alone means absent; other errors raised by the lookup are passed on.
    if (r.is_err() && exception_matches(r.err(), vm.ctx->exc_KeyError)) return OwnedRef();
    return r;
}

VoidResult read_u32(VirtualMachine& vm, ObjectHeader* spec, const char* key,
                    std::optional<uint32_t>& out) {
    DZ_TRY(OwnedRef v, spec_entry(vm, spec, key));
    // An absent key leaves `out` empty and is not an error; the default is picked later, where the
    // option is used.
    if (!v) return {};
    DZ_TRY(uint32_t x, compression::int_arg_u32(vm, v.get()));
    out = x;
    return {};
}

CallResult<FilterSpec> parse_filter_spec(VirtualMachine& vm, ObjectHeader* spec) {
    // Subclasses of dict pass this test; other mapping types are refused.
    if (!object_is_instance_of_type(spec, vm.ctx->dict_type))
        return new_type_error(vm, "Filter specifier must be a dict or dict-like object");
    FilterSpec f;
    DZ_TRY(OwnedRef id, spec_entry(vm, spec, "id"));
    if (!id) return new_value_error(vm, "Filter specifier must have an \"id\" entry");
    DZ_TRY(f.id, compression::int_arg_u64(vm, id.get()));
    // Just the keys of the filter's own family are read, so stray keys in the dict are ignored. An
    // unknown id is returned without options and is refused by whoever uses the spec, either
    // build_filter_chain or encode_filter_properties.
    if (is_bcj(f.id)) {
        DZ_CHECK(read_u32(vm, spec, "start_offset", f.start_offset));
    } else if (f.id == kFilterDelta) {
        DZ_CHECK(read_u32(vm, spec, "dist", f.dist));
    } else if (is_lzma(f.id)) {
        DZ_CHECK(read_u32(vm, spec, "preset", f.preset));
        DZ_CHECK(read_u32(vm, spec, "dict_size", f.dict_size));
        DZ_CHECK(read_u32(vm, spec, "lc", f.lc));
        DZ_CHECK(read_u32(vm, spec, "lp", f.lp));
        DZ_CHECK(read_u32(vm, spec, "pb", f.pb));
        DZ_CHECK(read_u32(vm, spec, "mode", f.mode));
        DZ_CHECK(read_u32(vm, spec, "nice_len", f.nice_len));
        DZ_CHECK(read_u32(vm, spec, "mf", f.mf));
        DZ_CHECK(read_u32(vm, spec, "depth", f.depth));
    }
    return f;
}

std::string too_many_filters() {
    return fmt::format("Too many filters - liblzma supports a maximum of {}", kMaxFilters);
}

// The filters argument: absent/None gives no chain.
CallResult<std::optional<std::vector<FilterSpec>>> parse_filter_specs(VirtualMachine& vm,
                                                                      ObjectHeader* filters) {
    // No chain and an empty chain are different results: None gives an empty optional, while an
    // empty sequence gives an optional holding an empty vector, which passes the later tests for
    // missing filters.
    if (!filters || filters == vm.ctx->none_value) return std::optional<std::vector<FilterSpec>>();
    DZ_TRY(int64_t n, object_len(vm, filters));
    // The length is checked before any item is read, so an overlong argument fails without its
    // dicts being parsed.
    if (n > kMaxFilters) return new_lzma_error(vm, too_many_filters());
    DZ_CHECK(require_sequence(vm, filters));
    std::vector<FilterSpec> specs;
    for (int64_t i = 0; i < n; ++i) {
        DZ_TRY(OwnedRef item, sequence_get_item(vm, filters, i));
        DZ_TRY(FilterSpec f, parse_filter_spec(vm, item.get()));
        specs.push_back(f);
    }
    return std::optional<std::vector<FilterSpec>>(std::move(specs));
}

// A preset is valid when its level (low five bits) is 0-9 and no bit but
// the extreme flag is set besides.
bool preset_valid(uint32_t preset) {
    // For example, 0x80000006 has level 6 and the extreme flag and is valid. 38 (0x26) also has 6
    // in its low five bits but sets bit 5 besides, so it is refused, as is plain 10.
    return (preset & 0x1f) <= 9 && (preset & ~(0x1fu | kPresetExtreme)) == 0;
}

std::string invalid_preset(uint32_t preset) {
    return fmt::format("Invalid compression preset: {}", preset);
}

Failure lzma_options_from_spec(const FilterSpec& f, lzma_options_lzma& o) {
    uint32_t preset = f.preset.value_or(LZMA_PRESET_DEFAULT);
    // The preset fills in every option and the given keys then override single fields, so this
    // must come first. lzma_lzma_preset returns true on failure. With preset 6 and a dict_size of
    // 65536, the 8 MiB dictionary becomes 64 KiB and the rest stays as preset 6 set it.
    if (!preset_valid(preset) || lzma_lzma_preset(&o, preset)) return codec_failure(invalid_preset(preset));
    // The numeric options are copied unchecked here; the codec's set-up call is what judges their
    // ranges and combinations.
    if (f.dict_size) o.dict_size = *f.dict_size;
    if (f.lc) o.lc = *f.lc;
    if (f.lp) o.lp = *f.lp;
    if (f.pb) o.pb = *f.pb;
    if (f.nice_len) o.nice_len = *f.nice_len;
    if (f.depth) o.depth = *f.depth;
    if (f.mode) {
        // Checked before the cast, so that just the two listed values are turned into the
        // library's enum.
        if (*f.mode != LZMA_MODE_FAST && *f.mode != LZMA_MODE_NORMAL)
            return invalid_value("Invalid filter specifier for LZMA filter");
        o.mode = static_cast<lzma_mode>(*f.mode);
    }
    if (f.mf) {
        uint32_t m = *f.mf;
        // The accepted finder ids are not contiguous (3, 4, 18, 19 and 20 in the constant table),
        // hence a list and not a range test.
        if (m != LZMA_MF_HC3 && m != LZMA_MF_HC4 && m != LZMA_MF_BT2 && m != LZMA_MF_BT3 &&
            m != LZMA_MF_BT4)
            return invalid_value("Invalid filter specifier for LZMA filter");
        o.mf = static_cast<lzma_match_finder>(m);
    }
    return {};
}

// The codec's filter chain with the options it points at.
struct FilterChain {
    // Entries point into the option arrays of the same struct, so a built chain must not be copied
    // or moved and must live until the codec's set-up call returns. The extra slot holds the
    // terminator.
    lzma_filter filters[kMaxFilters + 1];
    lzma_options_lzma lzma[kMaxFilters];
    lzma_options_delta delta[kMaxFilters];
    lzma_options_bcj bcj[kMaxFilters];
};

Failure build_filter_chain(const std::vector<FilterSpec>& specs, FilterChain& c) {
    // The parser applies the same bound, but the arrays below are indexed by position, so it is
    // enforced here as well.
    if (specs.size() > kMaxFilters) return codec_failure(too_many_filters());
    size_t i = 0;
    for (; i < specs.size(); ++i) {
        const FilterSpec& f = specs[i];
        c.filters[i].id = f.id;
        c.filters[i].options = nullptr;
        if (is_bcj(f.id)) {
            // An offset of 0 is the codec's default, so it is expressed by null options just like
            // an absent one.
            if (f.start_offset && *f.start_offset != 0) {
                c.bcj[i].start_offset = *f.start_offset;
                c.filters[i].options = &c.bcj[i];
            }
        } else if (f.id == kFilterDelta) {
            // The distance defaults to 1, the previous byte, and 256 is the largest that the
            // one-byte property encoding can hold.
            uint32_t dist = f.dist.value_or(1);
            if (dist < 1 || dist > 256) return invalid_value("Invalid filter specifier for delta filter");
            c.delta[i] = lzma_options_delta{};
            c.delta[i].type = LZMA_DELTA_TYPE_BYTE;
            c.delta[i].dist = dist;
            c.filters[i].options = &c.delta[i];
        } else if (is_lzma(f.id)) {
            // The slot is cleared and then filled from the spec before the chain points at it. A
            // failure returns at once, leaving a chain without a terminator that must not be given
            // to the codec.
            c.lzma[i] = lzma_options_lzma{};
            if (Failure e = lzma_options_from_spec(f, c.lzma[i])) return e;
            c.filters[i].options = &c.lzma[i];
        } else {
            return invalid_value(fmt::format("Invalid filter ID: {}", f.id));
        }
    }
    // liblzma finds the end of the chain by this id. With four filters `i` is 4, the fifth and
    // last slot.
    c.filters[i].id = LZMA_VLI_UNKNOWN;
    c.filters[i].options = nullptr;
    return {};
}

// ---- property encodings ---------------------------------------------------------------

// The one argument of a module function.
ObjResult module_args1(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // `bound` leading arguments are counted in the expected total and skipped, so with a bound of
    // 1 two arguments are required and the second is returned.
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef v = b.required();
    DZ_CHECK(b.finish());
    return v;
}


uint32_t preset_dict_size(uint32_t preset) {
    static const uint32_t kSizes[10] = {1u << 18, 1u << 20, 1u << 21, 1u << 22, 1u << 22,
                                        1u << 23, 1u << 23, 1u << 24, 1u << 25, 1u << 26};
    // The mask drops the extreme flag, so 0x80000006 and 6 both give 1 << 23, which is 8 MiB.
    uint32_t level = preset & 0x1f;
    return level <= 9 ? kSizes[level] : 0;
}

// Sizes alternate between 2 and 3 times a power of two: 0 gives 2 << 11 = 4096, 1 gives 3 << 11 =
// 6144 and 39 gives 3 << 30, or 3 GiB. At 40 the result no longer fits in 32 bits, so callers must
// keep `n` below 40.
uint32_t lzma2_dict_size_of(uint32_t n) { return (2u | (n & 1u)) << (n / 2 + 11); }

uint8_t lzma2_dict_byte(uint32_t size) {
    if (size == UINT32_MAX) return 40;
    // Picks the smallest encodable size that holds the request. 8 MiB is hit exactly at 22 (2 <<
    // 22), 5000 is rounded up to 6144 at 1, and 0 gives byte 0. Sizes above 3 GiB fall out of the
    // loop and get 40.
    for (uint32_t n = 0; n < 40; ++n)
        if (lzma2_dict_size_of(n) >= size) return static_cast<uint8_t>(n);
    return 40;
}

void put_le32(std::string& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
}

// Reads four bytes without a length check, so the caller must have checked the size. The uint8_t
// casts stop bytes above 127 from being sign-extended where char is signed.
uint32_t get_le32(std::string_view b) {
    return uint32_t(uint8_t(b[0])) | uint32_t(uint8_t(b[1])) << 8 | uint32_t(uint8_t(b[2])) << 16 |
           uint32_t(uint8_t(b[3])) << 24;
}

ObjResult encode_filter_properties(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef spec, module_args1(vm, args, d));
    DZ_TRY(FilterSpec f, parse_filter_spec(vm, spec.get()));
    std::string out;
    if (is_bcj(f.id)) {
        // A zero or absent offset is encoded as no bytes at all, which decode_filter_properties
        // accepts as a filter without options.
        if (f.start_offset && *f.start_offset != 0) put_le32(out, *f.start_offset);
    } else if (f.id == kFilterDelta) {
        uint32_t dist = f.dist.value_or(1);
        if (dist < 1 || dist > 256) return new_value_error(vm, "Invalid filter specifier for delta filter");
        // Stored less one, so that 1 to 256 fits in a byte: a distance of 256 becomes 255.
        out.push_back(static_cast<char>(dist - 1));
    } else if (is_lzma(f.id)) {
        // Only the preset's level matters here, and it is not validated: a
        // level above 9 gives a dictionary size of 0 (the stream set-up is
        // where a bad preset is refused).
        uint32_t preset = f.preset.value_or(LZMA_PRESET_DEFAULT);
        // An explicit dict_size wins over the preset, even when it is 0.
        uint32_t dict = f.dict_size ? *f.dict_size : preset_dict_size(preset);
        if (f.id == kFilterLzma2) {
            out.push_back(static_cast<char>(lzma2_dict_byte(dict)));
        } else {
            // The defaults are fixed here and do not come from the preset.
            uint32_t lc = f.lc.value_or(3), lp = f.lp.value_or(0), pb = f.pb.value_or(2);
            // The separate bounds on lc and lp come before the sum, because two huge 32-bit values
            // could wrap around to a small sum.
            if (lc > 4 || lp > 4 || lc + lp > 4 || pb > 4)
                return new_lzma_error(vm, "Invalid or unsupported options");
            // The defaults give (2 * 5 + 0) * 9 + 3 = 93. The largest accepted combination, pb 4
            // with lp 4 and lc 0, gives 216, so the value fits in one byte.
            out.push_back(static_cast<char>((pb * 5 + lp) * 9 + lc));
            // The dictionary size follows in little-endian order, making five bytes in all; 8 MiB
            // is written as 00 00 80 00.
            put_le32(out, dict);
        }
    } else {
        return new_value_error(vm, fmt::format("Invalid filter ID: {}", f.id));
    }
    return new_bytes(std::move(out));
}

VoidResult dict_put(VirtualMachine& vm, ObjectHeader* dict, const char* key, uint64_t v) {
    // The new integer is owned here for the length of the store, so it is released on the error
    // path too.
    OwnedRef value = new_int_u64(v);
    return dict_set_item(vm, dict, intern_str(key), value.get());
}

ObjResult decode_filter_properties(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder ab(vm, args, d, 2 + d.bound, 2 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) ab.skip();
    std::pair<OwnedRef, OwnedRef> pair;
    pair.first = ab.required();
    pair.second = ab.required();
    DZ_CHECK(ab.finish());
    DZ_TRY(uint64_t id, compression::int_arg_u64(vm, pair.first.get()));
    ByteArg props;
    DZ_CHECK(props.fill(vm, pair.second.get()));
    // `b` is a view of the buffer held by `props`, so `props` has to stay alive as long as the
    // bytes are read.
    std::string_view b = props.bytes();
    const char* bad = "Invalid or unsupported options";
    OwnedRef dict = new_dict_object();
    // The id is stored before it is known to be valid; for an unknown id the error return below
    // discards the dict.
    DZ_CHECK(dict_put(vm, dict.get(), "id", id));
    if (is_bcj(id)) {
        // Either nothing or exactly four bytes. Four zero bytes give an explicit start_offset of
        // 0, while empty input leaves the key out.
        if (b.size() == 4) {
            DZ_CHECK(dict_put(vm, dict.get(), "start_offset", get_le32(b)));
        } else if (!b.empty()) {
            return new_lzma_error(vm, bad);
        }
    } else if (id == kFilterDelta) {
        if (b.size() != 1) return new_lzma_error(vm, bad);
        // Widened through uint8_t before 1 is added, so byte 0xFF gives 256 and not 0.
        DZ_CHECK(dict_put(vm, dict.get(), "dist", uint32_t(uint8_t(b[0])) + 1));
    } else if (id == kFilterLzma2) {
        if (b.size() != 1) return new_lzma_error(vm, bad);
        uint8_t n = uint8_t(b[0]);
        // Values from 40 up are given as the largest 32-bit size, which also keeps the shift in
        // lzma2_dict_size_of within its range.
        DZ_CHECK(dict_put(vm, dict.get(), "dict_size", n >= 40 ? UINT32_MAX : lzma2_dict_size_of(n)));
    } else if (id == kFilterLzma1) {
        // The properties byte is (pb * 5 + lp) * 9 + lc. Every byte is
        // split that way, also one whose pb comes out above 4: a chain built
        // from such values is what refuses them.
        if (b.size() < 5) return new_lzma_error(vm, bad);
        // Undoes the packing: 93 gives lc 93 % 9 = 3, lp (93 / 9) % 5 = 10 % 5 = 0 and pb 93 / 45
        // = 2.
        uint32_t v = uint8_t(b[0]);
        DZ_CHECK(dict_put(vm, dict.get(), "lc", v % 9));
        DZ_CHECK(dict_put(vm, dict.get(), "lp", (v / 9) % 5));
        DZ_CHECK(dict_put(vm, dict.get(), "pb", v / 45));
        // The size is taken from bytes 1 to 4; bytes after the fifth are ignored, because the test
        // above asks for at least five.
        DZ_CHECK(dict_put(vm, dict.get(), "dict_size", get_le32(b.substr(1))));
    } else {
        return new_value_error(vm, fmt::format("Invalid filter ID: {}", id));
    }
    return dict;
}

ObjResult is_check_supported(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef v, module_args1(vm, args, d));
    DZ_TRY(int32_t id, compression::int_arg_i32(vm, v.get()));
    // The answer comes from this fixed list and not from a query to the library. An id outside it
    // gives False, not an error.
    bool ok = id == LZMA_CHECK_NONE || id == LZMA_CHECK_CRC32 || id == LZMA_CHECK_CRC64 ||
              id == LZMA_CHECK_SHA256;
    return OwnedRef::borrow(ok ? vm.ctx->true_value : vm.ctx->false_value);
}

// ---- LZMACompressor ----------------------------------------------------------------

template <class T>
OwnedRef new_payload_instance(ObjectHeader* cls) {
    // `cls` may be a subclass, whose instances can carry an attribute dict. An instance is handed
    // to the garbage collector when it has such a dict or its class is a heap type; a plain
    // instance of the built-in class is left untracked.
    OwnedRef dict;
    PyType* t = type_payload(cls);
    if (t->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    bool track = dict || t->is_heap();
    OwnedRef obj = alloc_emplace<T>(OwnedRef::borrow(cls), std::move(dict));
    if (track) gc_track(obj.get());
    return obj;
}

// An omitted argument and an explicit None count as the same thing.
bool is_none(VirtualMachine& vm, const OwnedRef& o) { return !o || o.get() == vm.ctx->none_value; }

ObjResult compressor_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("LZMACompressor"), 0, 4);
    OwnedRef format_obj = b.pos_or_kw("format");
    OwnedRef check_obj = b.pos_or_kw("check");
    OwnedRef preset_obj = b.pos_or_kw("preset");
    OwnedRef filters_obj = b.pos_or_kw("filters");
    DZ_CHECK(b.finish());
    int32_t format = kFormatXz, check = -1;
    // Tests for omission alone: an explicit None is not replaced by the default but goes on to the
    // integer conversion.
    if (format_obj) {
        DZ_TRY(auto v, compression::int_arg_i32(vm, format_obj.get()));
        format = v;
    }
    if (check_obj) {
        DZ_TRY(auto v, compression::int_arg_i32(vm, check_obj.get()));
        check = v;
    }
    // -1 stands for a check that was not chosen, so it passes for every format, and the xz branch
    // below turns it into CRC64.
    if (format != kFormatXz && check != -1 && check != LZMA_CHECK_NONE)
        return new_lzma_error(vm, "Integrity checks are only supported by FORMAT_XZ");
    bool has_preset = !is_none(vm, preset_obj), has_filters = !is_none(vm, filters_obj);
    if (has_preset && has_filters)
        return new_lzma_error(vm, "Cannot specify both preset and filter chain");
    uint32_t preset = LZMA_PRESET_DEFAULT;
    if (has_preset) {
        DZ_TRY(uint32_t v, compression::int_arg_u32(vm, preset_obj.get()));
        preset = v;
    }
    std::optional<std::vector<FilterSpec>> specs;
    // Filters are parsed for the known formats alone, so an unknown format is reported as such and
    // not as a fault in the filters.
    if (format == kFormatXz || format == kFormatAlone || format == kFormatRaw)
    {
        DZ_TRY(auto parsed, parse_filter_specs(vm, has_filters ? filters_obj.get() : nullptr));
        specs = std::move(parsed);
    }

    lzma_stream strm = LZMA_STREAM_INIT;
    lzma_ret r = LZMA_OK;
    FilterChain chain;
    switch (format) {
        case kFormatXz: {
            if (check == -1) check = LZMA_CHECK_CRC64;
            // Tested before the cast to lzma_check, so a number outside the supported list raises
            // ValueError without reaching the library.
            if (check != LZMA_CHECK_NONE && check != LZMA_CHECK_CRC32 && check != LZMA_CHECK_CRC64 &&
                check != LZMA_CHECK_SHA256)
                return new_value_error(vm, "Invalid check value");
            if (!specs) {
                // The preset is not tested beforehand on this path. The library refuses a bad one
                // with LZMA_OPTIONS_ERROR, so the message is the general one about options,
                // whereas FORMAT_ALONE names the preset.
                r = lzma_easy_encoder(&strm, preset, static_cast<lzma_check>(check));
            } else {
                // Returning here needs no lzma_end, because no encoder has been set up on `strm`
                // yet.
                if (Failure f = build_filter_chain(*specs, chain)) return raise_lzma_failure(vm, f);
                r = lzma_stream_encoder(&strm, chain.filters, static_cast<lzma_check>(check));
            }
            break;
        }
        case kFormatAlone: {
            lzma_options_lzma opts{};
            if (!specs) {
                if (!preset_valid(preset) || lzma_lzma_preset(&opts, preset))
                    return new_lzma_error(vm, invalid_preset(preset));
            } else {
                // This container's header has room for a single LZMA1 filter's settings, so longer
                // chains and LZMA2 are refused.
                if (specs->size() != 1 || (*specs)[0].id != kFilterLzma1)
                    return new_value_error(
                        vm, "Invalid filter chain for FORMAT_ALONE - must be a single LZMA1 filter");
                if (Failure f = lzma_options_from_spec((*specs)[0], opts)) return raise_lzma_failure(vm, f);
            }
            r = lzma_alone_encoder(&strm, &opts);
            break;
        }
        case kFormatRaw:
            // A raw stream has no header and no default chain, so a preset alone is not enough.
            if (!specs) return new_value_error(vm, "Must specify filters for FORMAT_RAW");
            if (Failure f = build_filter_chain(*specs, chain)) return raise_lzma_failure(vm, f);
            r = lzma_raw_encoder(&strm, chain.filters);
            break;
        default:
            return new_value_error(vm, fmt::format("Invalid container format: {}", format));
    }
    if (r != LZMA_OK) {
        // A failed set-up may have allocated part of its state already; lzma_end releases it, and
        // no object exists yet whose destructor would.
        lzma_end(&strm);
        return raise_lzma_failure(vm, codec_error_failure(r));
    }
    OwnedRef obj = new_payload_instance<PyLzmaCompressor>(cls);
    auto* p = payload_unchecked<PyLzmaCompressor>(obj.get());
    // The struct is copied by value and the local one is not ended, so the codec state has one
    // owner. `open` is set after the copy and tells the destructor that there is something to
    // free.
    p->strm = strm;
    p->open = true;
    return obj;
}

CallResult<PyLzmaCompressor*> compressor_of(VirtualMachine& vm, ObjectHeader* self) {
    if (auto* p = payload_of<PyLzmaCompressor>(self)) return p;
    return new_downcast_type_error(vm, compressor_class(), self);
}

constexpr size_t kCompressRoom = 16384;

// Grows `out` so that at least 16 KiB are free beyond `used`: twice the
// capacity, at least used + 16 KiB.
VoidResult compress_room(VirtualMachine& vm, std::string& out, size_t used) {
    // `out.size()` is the room made so far and `used` the part written. An empty string asks for
    // 16384 bytes. With a size of 16384 and 1000 used, 15384 are free, which is too few, so the
    // target is 32768 and the request is 32768 - 1000 = 31768 further bytes.
    if (out.size() - used >= kCompressRoom) return {};
    size_t want = std::max({out.size() * 2, used + kCompressRoom, size_t(8)}) - used;
    return reserve_output(vm, out, used, want);
}

// compress/flush under the mutex; `failure` is set on a codec error.
CallResult<std::string> compressor_run(VirtualMachine& vm, PyLzmaCompressor* p, std::string_view in,
                                       lzma_action action, Failure& failure) {
    std::string out;
    size_t used = 0;
    // A flush that reached the stream end has freed the codec state, so any later compress or
    // flush stops here.
    if (!p->open) {
        failure = codec_failure("Error -2: inconsistent stream state");
        return out;
    }
    // With nothing to feed, the codec could make no progress, so an empty compress call returns
    // empty output at once. A flush must go on, since it has held-back output to collect.
    if (action == LZMA_RUN && in.empty()) return out;
    // Decided once from the full input, so later rounds with little input left keep the same
    // choice.
    bool detach = in.size() >= kDetachMinSize;
    for (;;) {
        DZ_CHECK(compress_room(vm, out, used));
        size_t room = out.size() - used;
        size_t chunk = in.size();
        // The pointers are set anew in each round, because growing `out` can move its buffer and
        // `in` shrinks as it is consumed.
        p->strm.next_in = reinterpret_cast<const uint8_t*>(in.data());
        p->strm.avail_in = chunk;
        p->strm.next_out = reinterpret_cast<uint8_t*>(out.data() + used);
        p->strm.avail_out = room;
        lzma_ret r;
        {
            // Just the codec call runs detached. Growing the output can raise an exception, so it
            // has to happen outside this scope.
            CodecDetach d(detach);
            r = lzma_code(&p->strm, action);
        }
        in.remove_prefix(chunk - p->strm.avail_in);
        used += room - p->strm.avail_out;
        // LZMA_BUF_ERROR says that no progress was possible, which the exit tests below settle; it
        // is not treated as a failure.
        if (r != LZMA_OK && r != LZMA_STREAM_END && r != LZMA_BUF_ERROR) {
            failure = codec_error_failure(r);
            return std::string();
        }
        if (action == LZMA_RUN) {
            // While compressing, used-up input is enough to stop. Output still inside the codec
            // comes out in a later call or in the flush.
            if (in.empty()) break;
        } else if (p->strm.avail_out != 0) {
            // Looked at just when the area has room left. If the end fills the area exactly, one
            // more round is made, in which liblzma reports the stream end again.
            if (r == LZMA_STREAM_END) {
                lzma_end(&p->strm);
                // Cleared together with lzma_end, so the destructor does not free the state a
                // second time.
                p->open = false;
            }
            break;
        }
    }
    // Cuts off the spare room that was reserved but not written.
    out.resize(used);
    return out;
}

ObjResult compressor_compress(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef data = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyLzmaCompressor * p, compressor_of(vm, self.get()));
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    Failure failure;
    // The lambda limits the lock to the codec work, so the mutex is free again before an exception
    // is built or the bytes object is made.
    CallResult<std::string> out = [&]() -> CallResult<std::string> {
        std::lock_guard<RawMutex> g(p->lock);
        return compressor_run(vm, p, in.bytes(), LZMA_RUN, failure);
    }();
    // The failure is tested before the result, because on a codec error the result holds an
    // ordinary empty string and would look like success. Errors raised while growing the output
    // travel in `out` instead.
    if (failure) return raise_lzma_failure(vm, failure);
    DZ_TRY(std::string bytes, std::move(out));
    return new_bytes(std::move(bytes));
}

ObjResult compressor_flush(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyLzmaCompressor * p, compressor_of(vm, self.get()));
    Failure failure;
    CallResult<std::string> out = [&]() -> CallResult<std::string> {
        std::lock_guard<RawMutex> g(p->lock);
        // Empty input with LZMA_FINISH makes the codec give out everything it still holds, along
        // with the end of the stream.
        return compressor_run(vm, p, {}, LZMA_FINISH, failure);
    }();
    if (failure) return raise_lzma_failure(vm, failure);
    DZ_TRY(std::string bytes, std::move(out));
    return new_bytes(std::move(bytes));
}

ObjResult compressor_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    return compression::cannot_pickle(vm, "_lzma.LZMACompressor");
}

const PyMethodDef kCompressorMethods[] = {
    {"compress", &compressor_compress, methflags::METHOD | methflags::O,
     "compress($self, data, /)\n--\n\n"
     "Provide data to the compressor object.\n\n"
     "Returns a chunk of compressed data if possible, or b'' otherwise.\n\n"
     "When you have finished providing data to the compressor, call the\n"
     "flush() method to finish the compression process."},
    {"flush", &compressor_flush, methflags::METHOD | methflags::NOARGS,
     "flush($self, /)\n--\n\n"
     "Finish the compression process.\n\n"
     "Returns the compressed data left in internal buffers.\n\n"
     "The compressor object may not be used after this method is called."},
    {"__reduce__", &compressor_reduce, methflags::METHOD | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\n"},
};

// ---- LZMADecompressor ----------------------------------------------------------------

ObjResult decompressor_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("LZMADecompressor"), 0, 3);
    OwnedRef format_obj = b.pos_or_kw("format");
    OwnedRef memlimit_obj = b.pos_or_kw("memlimit");
    OwnedRef filters_obj = b.pos_or_kw("filters");
    DZ_CHECK(b.finish());
    int32_t format = kFormatAuto;
    if (format_obj) {
        DZ_TRY(auto v, compression::int_arg_i32(vm, format_obj.get()));
        format = v;
    }
    bool has_memlimit = !is_none(vm, memlimit_obj), has_filters = !is_none(vm, filters_obj);
    // The largest value serves as no limit when memlimit is omitted or None.
    uint64_t memlimit = UINT64_MAX;
    if (has_memlimit) {
        DZ_TRY(uint64_t v, compression::int_arg_u64(vm, memlimit_obj.get()));
        memlimit = v;
    }
    // A raw stream does not describe its own filters, so the caller must. The other formats carry
    // them in their headers and refuse the argument.
    if (format == kFormatRaw) {
        if (has_memlimit) return new_value_error(vm, "Cannot specify memory limit with FORMAT_RAW");
        if (!has_filters) return new_value_error(vm, "Must specify filters for FORMAT_RAW");
    } else if (has_filters) {
        return new_value_error(vm, "Cannot specify filters except with FORMAT_RAW");
    }
    DZ_TRY(auto specs, parse_filter_specs(vm, has_filters ? filters_obj.get() : nullptr));
    lzma_stream strm = LZMA_STREAM_INIT;
    lzma_ret r;
    int32_t check = 0;
    // These flags make lzma_code stop with LZMA_GET_CHECK or LZMA_NO_CHECK once the header is
    // read, which is how decompress_locked learns the check id.
    const uint32_t flags = LZMA_TELL_ANY_CHECK | LZMA_TELL_NO_CHECK;
    switch (format) {
        case kFormatAuto:
            // One above the largest id is 16, the value exported as CHECK_UNKNOWN; it stands until
            // the header has been decoded.
            check = LZMA_CHECK_ID_MAX + 1;
            r = lzma_auto_decoder(&strm, memlimit, flags);
            break;
        case kFormatXz:
            check = LZMA_CHECK_ID_MAX + 1;
            r = lzma_stream_decoder(&strm, memlimit, flags);
            break;
        case kFormatAlone:
            r = lzma_alone_decoder(&strm, memlimit);
            break;
        case kFormatRaw: {
            FilterChain chain;
            // `specs` holds a chain here, because a raw format without filters was refused above.
            if (Failure f = build_filter_chain(*specs, chain)) return raise_lzma_failure(vm, f);
            r = lzma_raw_decoder(&strm, chain.filters);
            break;
        }
        default:
            return new_value_error(vm, fmt::format("Invalid container format: {}", format));
    }
    if (r != LZMA_OK) {
        lzma_end(&strm);
        return raise_lzma_failure(vm, codec_error_failure(r));
    }
    OwnedRef obj = new_payload_instance<PyLzmaDecompressor>(cls);
    auto* p = payload_unchecked<PyLzmaDecompressor>(obj.get());
    // As in the compressor, the object takes over the codec state and the local copy is left
    // alone; `ready` lets the destructor free it.
    p->strm = strm;
    p->ready = true;
    p->check = check;
    return obj;
}

CallResult<PyLzmaDecompressor*> decompressor_of(VirtualMachine& vm, ObjectHeader* self) {
    if (auto* p = payload_of<PyLzmaDecompressor>(self)) return p;
    return new_downcast_type_error(vm, decompressor_class(), self);
}

constexpr size_t kDecompressStep = 8192;

// The body of decompress under the mutex.
CallResult<std::string> decompress_locked(VirtualMachine& vm, PyLzmaDecompressor* p,
                                          std::string_view data, int64_t max_length,
                                          Failure& failure) {
    std::string out;
    if (p->eof) {
        // The failure stays empty so that the caller passes on the EOFError held in the result.
        failure = {Failure::None, {}};
        return new_exception_msg(vm, vm.ctx->exc_EOFError, "End of stream already reached");
    }
    // The input: buffered bytes, then the new data, one after the other.
    std::string_view parts[2] = {data, {}};
    int last = 0;
    bool buffered = !p->input_buffer.empty();
    if (buffered) {
        // This is a view into the object's own buffer, so input_buffer must not change until the
        // unread rest has been copied out below.
        parts[0] = p->input_buffer;
        parts[1] = data;
        last = 1;
    }
    int cur = 0;
    // A negative max_length means no limit. With 0 the loop is skipped, and any new input goes to
    // input_buffer untouched.
    const size_t limit = max_length < 0 ? SIZE_MAX : static_cast<size_t>(max_length);
    bool detach = parts[0].size() + parts[1].size() >= kDetachMinSize;
    size_t used = 0;
    bool ended = false;
    bool exhausted = parts[0].empty();
    // Codec calls: the first with whatever input there is (the codec may
    // hold output from a call that stopped at max_length).
    while (used < limit) {
        // With a max_length of 10000 the first request is for 8192 bytes, and once those are
        // filled the second is for 1808.
        size_t want = std::min(kDecompressStep, limit - used);
        DZ_CHECK(reserve_output(vm, out, used, want));
        size_t room = out.size() - used;
        size_t chunk = parts[cur].size();
        p->strm.next_in = reinterpret_cast<const uint8_t*>(parts[cur].data());
        p->strm.avail_in = chunk;
        p->strm.next_out = reinterpret_cast<uint8_t*>(out.data() + used);
        p->strm.avail_out = room;
        lzma_ret r;
        {
            CodecDetach d(detach);
            r = lzma_code(&p->strm, LZMA_RUN);
        }
        parts[cur].remove_prefix(chunk - p->strm.avail_in);
        // When the buffered bytes are used up, the next round reads the new data. `exhausted` is
        // taken after this step, so it refers to the part that is read next.
        if (parts[cur].empty() && cur < last) ++cur;
        used += room - p->strm.avail_out;
        exhausted = parts[cur].empty();
        // A report of the check is a pause and not an error: the id is noted and decoding goes on
        // by the tests below.
        if (r == LZMA_GET_CHECK) {
            p->check = static_cast<int32_t>(lzma_get_check(&p->strm));
        } else if (r == LZMA_NO_CHECK) {
            p->check = LZMA_CHECK_NONE;
        } else if (r == LZMA_STREAM_END) {
            ended = true;
            break;
        } else if (r != LZMA_OK && r != LZMA_BUF_ERROR) {
            // Leaves the loop without returning, so the unread input is still filed and the
            // object's state stays consistent.
            failure = codec_error_failure(r);
            break;
        }
        // A full area is looked at before the input: the codec may hold
        // output even when the input is used up.
        if (p->strm.avail_out == 0) continue;
        if (exhausted) break;
    }
    if (ended && !failure) p->eof = true;
    if (p->eof) {
        p->needs_input = false;
        if (!exhausted) {
            std::string rest(parts[cur]);
            // If the end came inside the buffered part, the unread rest of that part is followed
            // by all the new data, in the order it was given.
            if (cur < last) rest.append(parts[last]);
            p->trailing_input = std::move(rest);
        }
        // Cleared after `rest` was copied, because the parts may still view this buffer.
        p->input_buffer.clear();
    } else if (exhausted) {
        // All input consumed. When the output filled max_length exactly the
        // codec may still hold output: more can come without new input.
        p->needs_input = !(used == limit && p->strm.avail_out == 0);
        p->input_buffer.clear();
    } else {
        // Input is left because the limit was reached or the codec failed. It is kept for the next
        // call, which puts it ahead of its new data.
        p->needs_input = false;
        std::string rest(parts[cur]);
        if (cur < last) rest.append(parts[last]);
        p->input_buffer = std::move(rest);
    }
    // After a codec error the output of this call is dropped, though the leftover input has
    // already been filed.
    if (failure) return std::string();
    out.resize(used);
    return out;
}

ObjResult decompressor_decompress(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(compression::DecompressArgs a, compression::decompress_args(vm, args, d));
    DZ_TRY(PyLzmaDecompressor * p, decompressor_of(vm, a.self.get()));
    ByteArg data;
    DZ_CHECK(data.fill(vm, a.data.get()));
    Failure failure;
    CallResult<std::string> out = [&]() -> CallResult<std::string> {
        std::lock_guard<RawMutex> g(p->lock);
        CallResult<std::string> r = decompress_locked(vm, p, data.bytes(), a.max_length, failure);
        // Done under the same lock, so a reader of unused_data gets an object that agrees with
        // trailing_input.
        if (!p->trailing_input.empty()) compression::refresh_mirror(p->unused_data, p->trailing_input);
        return r;
    }();
    if (failure) return raise_lzma_failure(vm, failure);
    DZ_TRY(std::string bytes, std::move(out));
    return new_bytes(std::move(bytes));
}

ObjResult decompressor_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    return compression::cannot_pickle(vm, "_lzma.LZMADecompressor");
}

ObjResult get_eof(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyLzmaDecompressor * p, decompressor_of(vm, self));
    // The getters take the mutex as well, so they wait for a running decompress and do not see a
    // half-updated state.
    std::lock_guard<RawMutex> g(p->lock);
    return OwnedRef::borrow(p->eof ? vm.ctx->true_value : vm.ctx->false_value);
}

ObjResult get_needs_input(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyLzmaDecompressor * p, decompressor_of(vm, self));
    std::lock_guard<RawMutex> g(p->lock);
    return OwnedRef::borrow(p->needs_input ? vm.ctx->true_value : vm.ctx->false_value);
}

ObjResult get_check(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyLzmaDecompressor * p, decompressor_of(vm, self));
    std::lock_guard<RawMutex> g(p->lock);
    return new_int_i64(p->check);
}

ObjResult get_unused_data(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyLzmaDecompressor * p, decompressor_of(vm, self));
    std::lock_guard<RawMutex> g(p->lock);
    // Stays null until input has been found after the stream end; until then the attribute reads
    // as empty bytes.
    if (p->unused_data) return OwnedRef::borrow(p->unused_data.get());
    return new_bytes(std::string());
}

const PyMethodDef kDecompressorMethods[] = {
    {"decompress", &decompressor_decompress,
     methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS,
     "decompress($self, data, /, max_length=-1)\n--\n\n"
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
    {"__reduce__", &decompressor_reduce, methflags::METHOD | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\n"},
};

ObjectHeader* make_compressor_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_lzma.LZMACompressor";
    rec.doc =
        "LZMACompressor(format=FORMAT_XZ, check=-1, preset=None, filters=None)\n\n"
        "Create a compressor object for compressing data incrementally.\n\n"
        "format specifies the container format to use for the output. This can\n"
        "be FORMAT_XZ (default), FORMAT_ALONE, or FORMAT_RAW.\n\n"
        "check specifies the integrity check to use. For FORMAT_XZ, the default\n"
        "is CHECK_CRC64. FORMAT_ALONE and FORMAT_RAW do not support integrity\n"
        "checks; for these formats, check must be omitted, or be CHECK_NONE.\n\n"
        "The settings used by the compressor can be specified either as a\n"
        "preset compression level (with the 'preset' argument), or in detail\n"
        "as a custom filter chain (with the 'filters' argument). For FORMAT_XZ\n"
        "and FORMAT_ALONE, the default is to use the PRESET_DEFAULT preset\n"
        "level. For FORMAT_RAW, the caller must always specify a filter chain;\n"
        "the raw compressor does not support preset compression levels.\n\n"
        "preset (if provided) should be an integer in the range 0-9, optionally\n"
        "OR-ed with the constant PRESET_EXTREME.\n\n"
        "filters (if provided) should be a sequence of dicts. Each dict should\n"
        "have an entry for \"id\" indicating the ID of the filter, plus\n"
        "additional entries for options to the filter.\n\n"
        "For one-shot compression, use the compress() function instead.\n";
    // BASETYPE permits subclasses, which is why instances are made through new_payload_instance
    // and from the class passed in.
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyLzmaCompressor);
    rec.tp_new = &compressor_new;
    rec.methods = kCompressorMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kCompressorMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_lzma");
    return cls;
}

ObjectHeader* make_decompressor_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_lzma.LZMADecompressor";
    rec.doc =
        "Create a decompressor object for decompressing data incrementally.\n\n"
        "  format\n"
        "    Specifies the container format of the input stream.  If this is\n"
        "    FORMAT_AUTO (the default), the decompressor will automatically detect\n"
        "    whether the input is FORMAT_XZ or FORMAT_ALONE.  Streams created with\n"
        "    FORMAT_RAW cannot be autodetected.\n"
        "  memlimit\n"
        "    Limit the amount of memory used by the decompressor.  This will cause\n"
        "    decompression to fail if the input cannot be decompressed within the\n"
        "    given limit.\n"
        "  filters\n"
        "    A custom filter chain.  This argument is required for FORMAT_RAW, and\n"
        "    not accepted with any other format.  When provided, this should be a\n"
        "    sequence of dicts, each indicating the ID and options for a single\n"
        "    filter.\n\n"
        "For one-shot decompression, use the decompress() function instead.";
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyLzmaDecompressor);
    rec.tp_new = &decompressor_new;
    rec.methods = kDecompressorMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kDecompressorMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    // The properties have no setter (nullptr) and are added before finish_type_init completes the
    // class.
    add_property(cls, "eof", &get_eof, nullptr, "True if the end-of-stream marker has been reached.");
    add_property(cls, "check", &get_check, nullptr, "ID of the integrity check used by the input stream.");
    add_property(cls, "unused_data", &get_unused_data, nullptr,
                 "Data found after the end of the compressed stream.");
    add_property(cls, "needs_input", &get_needs_input, nullptr,
                 "True if more input is needed before more decompressed data can be produced.");
    finish_type_init(cls, "_lzma");
    return cls;
}

ObjectHeader* compressor_class() {
    // The static is initialised on the first call, and C++ makes concurrent first callers wait for
    // it, so the class is built once.
    static ObjectHeader* const cls = make_compressor_class();
    return cls;
}

ObjectHeader* decompressor_class() {
    static ObjectHeader* const cls = make_decompressor_class();
    return cls;
}

const PyMethodDef kLzmaFunctions[] = {
    {"is_check_supported", &is_check_supported, methflags::O,
     "is_check_supported($module, check_id, /)\n--\n\n"
     "Test whether the given integrity check is supported.\n\n"
     "Always returns True for CHECK_NONE and CHECK_CRC32."},
    {"_encode_filter_properties", &encode_filter_properties, methflags::O,
     "_encode_filter_properties($module, filter_spec, /)\n--\n\n"
     "Return a bytes object encoding the options (properties) of the filter specified by *filter* (a dict).\n\n"
     "The result does not include the filter ID itself, only the options."},
    {"_decode_filter_properties", &decode_filter_properties, methflags::FASTCALL,
     "_decode_filter_properties($module, filter_id, encoded_props, /)\n--\n\n"},
};

struct IntConstant {
    const char* name;
    uint64_t value;
};

// The numbers must agree with liblzma's, because the arguments checked in this module are compared
// with the library's own constants.
const IntConstant kConstants[] = {
    {"CHECK_NONE", 0},      {"CHECK_CRC32", 1},      {"CHECK_CRC64", 4},
    {"CHECK_SHA256", 10},   {"CHECK_ID_MAX", 15},    {"CHECK_UNKNOWN", 16},
    {"MF_HC3", 3},          {"MF_HC4", 4},           {"MF_BT2", 18},
    {"MF_BT3", 19},         {"MF_BT4", 20},          {"MODE_FAST", 1},
    {"MODE_NORMAL", 2},     {"FORMAT_AUTO", 0},      {"FORMAT_XZ", 1},
    {"FORMAT_ALONE", 2},    {"FORMAT_RAW", 3},       {"FILTER_LZMA1", kFilterLzma1},
    {"FILTER_LZMA2", 0x21}, {"FILTER_DELTA", 3},     {"FILTER_X86", 4},
    {"FILTER_POWERPC", 5},  {"FILTER_IA64", 6},      {"FILTER_ARM", 7},
    {"FILTER_ARMTHUMB", 8}, {"FILTER_SPARC", 9},     {"PRESET_DEFAULT", 6},
    {"PRESET_EXTREME", kPresetExtreme},
};

VoidResult lzma_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    DZ_CHECK(set_attr(vm, module, intern_str("LZMADecompressor"), decompressor_class()));
    DZ_CHECK(set_attr(vm, module, intern_str("LZMACompressor"), compressor_class()));
    // The first failing store ends the set-up and its error is returned.
    for (const IntConstant& c : kConstants) {
        OwnedRef v = new_int_u64(c.value);
        DZ_CHECK(set_attr(vm, module, intern_str(c.name), v.get()));
    }
    // Exports the same class object that new_lzma_error falls back on, so handlers written for one
    // catch the other.
    return set_attr(vm, module, intern_str("LZMAError"), lzma_error_class(vm));
}

}  // namespace

const PyModuleDef kLzmaModuleDef = {"_lzma", kLzmaFunctions,
                                    static_cast<uint32_t>(std::size(kLzmaFunctions)), nullptr,
                                    nullptr, &lzma_module_exec};

}  // namespace dz
