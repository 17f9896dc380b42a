// The marshal reader.
//
// Object mode builds any value of the format; constant mode reads the code
// record of a frozen payload and accepts only constants. Both read the same
// bytes through one Reader: the mode changes what a few type codes build
// and when a container enters the reference table.
//
// A failed read returns null and records why: a DecodeErrorKind (with the
// name of what was counted for a size out of range), or a pending exception
// (a failed hash, a refused code object, memory), which wins over the kind.
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/marshal/marshal.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/support/fault.h"
#include "types/bytes/bytes.h"
#include "types/containers/list.h"
#include "types/containers/set.h"
#include "types/containers/set_table.h"
#include "types/containers/slice.h"
#include "types/containers/tuple.h"
#include "types/numbers/complex.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/float_text.h"
#include "types/text/str.h"
#include "types/text/wtf8.h"
#include "vm/code/code_constants.h"
#include "vm/code/code_object.h"

namespace dz {

namespace {

using Kind = DecodeErrorKind;

constexpr size_t kRedZone = 64 * 1024;
constexpr size_t kSegment = 1024 * 1024;

// The 29 type codes of the format.
bool is_known_code(uint8_t c) {
    switch (c) {
    case '0': case 'N': case 'F': case 'T': case '.': case 'S': case 'i': case 'I': case 'l':
    case 'f': case 'g': case 'x': case 'y': case 's': case 'a': case 'u': case 't': case 'A':
    case 'z': case 'Z': case '(': case ')': case '[': case '{': case '<': case '>': case ':':
    case 'c': case 'r':
        return true;
    default:
        return false;
    }
}

// The bytes of identifier-like text: ASCII letters, digits and '_'.
constexpr auto kNameByte = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return t;
}();

// Whether `s` is identifier-like, and if so its hash for the reader's name
// cache, in one pass.
bool identifier_hash(std::string_view s, uint32_t& hash) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        if (!kNameByte[c]) return false;
        h = (h ^ c) * 16777619u;
    }
    hash = h;
    return true;
}

class Reader {
public:
    Reader(VirtualMachine& vm, std::string_view data, bool allow_code, bool constant_mode)
        : vm_(vm), data_(data), allow_code_(allow_code), constant_(constant_mode) {}

    size_t position() const { return pos_; }
    const DecodeError& error() const { return err_; }
    bool has_pending() const { return bool(pending_); }

    // Reads a type byte and the value it announces.
    OwnedRef read_object(uint32_t budget) {
        if (budget == 0) return fail(Kind::InvalidBytecode);
        if (pos_ >= data_.size()) return fail(Kind::UnexpectedEofObject);
        uint8_t type = uint8_t(data_[pos_++]);
        return read_typed(type, budget);
    }

    // A code record without type byte, built at once (constant mode, and
    // the body of code `c`).
    OwnedRef read_code_record(uint32_t budget);

    // The exception for the recorded failure.
    PyErr exception() {
        if (pending_) return PyErr(std::move(pending_));
        switch (err_.kind) {
        case Kind::UnexpectedEof:
            return new_exception_msg(vm_, vm_.ctx->exc_EOFError, "EOF read where not expected");
        case Kind::UnexpectedEofObject:
            return new_exception_msg(vm_, vm_.ctx->exc_EOFError, "EOF read where object expected");
        case Kind::TruncatedValue:
            return new_exception_msg(vm_, vm_.ctx->exc_EOFError, "marshal data too short");
        case Kind::InvalidBytecode:
        case Kind::InvalidUtf8:
        case Kind::InvalidLocation:
        case Kind::BadTypeMarker:
            return new_value_error(vm_, "bad marshal data");
        case Kind::UnknownTypeCode:
        case Kind::InvalidReference:
            return new_value_error(vm_, "bad marshal data (" + decode_error_text(err_) + ")");
        case Kind::SizeOutOfRange:
            return new_value_error(vm_, std::string("bad marshal data (") + counted_ + " size out of range)");
        case Kind::NullObject:
            return new_type_error(vm_, "NULL object in marshal data for object");
        }
        return new_value_error(vm_, "bad marshal data");
    }

private:
    OwnedRef fail(Kind k) {
        err_ = DecodeError{k, 0};
        return OwnedRef();
    }
    OwnedRef fail_size(const char* counted, int64_t n) {
        counted_ = counted;
        err_ = DecodeError{Kind::SizeOutOfRange, n};
        return OwnedRef();
    }
    OwnedRef raise(PyErr e) {
        pending_ = std::move(e).take();
        return OwnedRef();
    }
    size_t remaining() const { return data_.size() - pos_; }

    bool take(size_t n, std::string_view& out) {
        if (remaining() < n) return false;
        out = data_.substr(pos_, n);
        pos_ += n;
        return true;
    }
    bool read_u32(uint32_t& v) {
        std::string_view b;
        if (!take(4, b)) return false;
        v = uint32_t(uint8_t(b[0])) | uint32_t(uint8_t(b[1])) << 8 | uint32_t(uint8_t(b[2])) << 16 |
            uint32_t(uint8_t(b[3])) << 24;
        return true;
    }
    bool read_i64(int64_t& v) {
        uint32_t lo = 0, hi = 0;
        if (remaining() < 8) return false;
        (void)read_u32(lo);
        (void)read_u32(hi);
        v = int64_t(uint64_t(hi) << 32 | lo);
        return true;
    }
    bool read_f64(double& v) {
        int64_t bits;
        if (!read_i64(bits)) return false;
        std::memcpy(&v, &bits, 8);
        return true;
    }
    // An i32 count of `counted`: too short is kind 2, negative kind 10.
    bool read_length(const char* counted, size_t& n) {
        uint32_t raw;
        if (!read_u32(raw)) {
            fail(Kind::TruncatedValue);
            return false;
        }
        if (int32_t(raw) < 0) {
            fail_size(counted, int32_t(raw));
            return false;
        }
        n = raw;
        return true;
    }
    // A one-byte count: none left is kind 0.
    bool read_short_length(size_t& n) {
        if (pos_ >= data_.size()) {
            fail(Kind::UnexpectedEof);
            return false;
        }
        n = uint8_t(data_[pos_++]);
        return true;
    }

    OwnedRef read_typed(uint8_t type, uint32_t budget);
    OwnedRef read_value(uint8_t code, size_t slot, uint32_t budget);
    OwnedRef read_long();
    bool read_float_text(double& v);
    OwnedRef read_string(uint8_t code, size_t n);
    OwnedRef read_name(uint32_t budget);
    int read_plain_tuple(std::vector<OwnedRef>& out, bool names, uint32_t budget);
    ObjectHeader* intern_name(std::string_view text, uint32_t hash);
    OwnedRef read_sequence(bool is_list, size_t n, size_t slot, uint32_t budget);
    OwnedRef read_dict(size_t slot, uint32_t budget);
    OwnedRef read_set(bool frozen, size_t n, size_t slot, uint32_t budget);
    OwnedRef nested(uint32_t budget) {
        OwnedRef v;
        maybe_grow_stack(kRedZone, kSegment, [&] { v = read_object(budget); });
        return v;
    }

    VirtualMachine& vm_;
    std::string_view data_;
    size_t pos_ = 0;
    // The reference table: one slot per value that carried the flag; null
    // while the value is not known yet.
    std::vector<OwnedRef> refs_;
    bool allow_code_;
    bool constant_;
    DecodeError err_;
    const char* counted_ = "";
    OwnedRef pending_;
    // Constant mode interns every identifier-like str, and frozen payloads
    // repeat their names (they carry no back references): a small
    // direct-mapped cache of the names this read has interned saves most
    // lookups in the process-wide pool. Entries point into interned
    // (immortal) strs, so their text stays valid.
    struct NameEntry {
        const char* text;
        size_t len;
        ObjectHeader* str;
    };
    static constexpr size_t kNameCacheSize = 512;
    std::unique_ptr<NameEntry[]> names_;
};

OwnedRef Reader::read_typed(uint8_t type, uint32_t budget) {
    if (budget == 0) return fail(Kind::InvalidBytecode);
    uint8_t code = type & 0x7F;
    if (code == 'r') {
        uint32_t index;
        if (!read_u32(index)) return fail(Kind::TruncatedValue);
        if (index >= refs_.size() || !refs_[index]) return fail(Kind::InvalidReference);
        return refs_[index].clone();
    }
    constexpr size_t kNoSlot = SIZE_MAX;
    size_t slot = kNoSlot;
    if (type & 0x80) {
        slot = refs_.size();
        refs_.emplace_back();
    }
    if (!is_known_code(code)) return fail(Kind::UnknownTypeCode);
    OwnedRef v = read_value(code, slot, budget);
    if (v && slot != kNoSlot && !refs_[slot]) refs_[slot] = v.clone();
    return v;
}

OwnedRef Reader::read_value(uint8_t code, size_t slot, uint32_t budget) {
    CoreContext& ctx = *vm_.ctx;
    switch (code) {
    case '0':
        return fail(Kind::NullObject);
    case 'N':
        return OwnedRef::borrow(ctx.none_value);
    case 'F':
        return OwnedRef::borrow(ctx.false_value);
    case 'T':
        return OwnedRef::borrow(ctx.true_value);
    case '.':
        return OwnedRef::borrow(ctx.ellipsis_value);
    case 'S':
        if (constant_) return fail(Kind::BadTypeMarker);
        return OwnedRef::borrow(ctx.exc_StopIteration);
    case 'i': {
        uint32_t v;
        if (!read_u32(v)) return fail(Kind::TruncatedValue);
        return new_int_i32(int32_t(v));
    }
    case 'I': {
        int64_t v;
        if (!read_i64(v)) return fail(Kind::TruncatedValue);
        return int_from_i64(v);
    }
    case 'l':
        return read_long();
    case 'f': {
        double v;
        if (!read_float_text(v)) return OwnedRef();
        return new_float(v);
    }
    case 'g': {
        double v;
        if (!read_f64(v)) return fail(Kind::TruncatedValue);
        return new_float(v);
    }
    case 'x': {
        double re, im;
        if (!read_float_text(re) || !read_float_text(im)) return OwnedRef();
        return new_complex(re, im);
    }
    case 'y': {
        double re, im;
        if (!read_f64(re) || !read_f64(im)) return fail(Kind::TruncatedValue);
        return new_complex(re, im);
    }
    case 's': {
        size_t n;
        if (!read_length("bytes object", n)) return OwnedRef();
        std::string_view b;
        if (!take(n, b)) return fail(Kind::TruncatedValue);
        return new_bytes(std::string(b));
    }
    case 'a': case 'u': case 't': case 'A': {
        size_t n;
        if (!read_length("string", n)) return OwnedRef();
        return read_string(code, n);
    }
    case 'z': case 'Z': {
        size_t n;
        if (!read_short_length(n)) return OwnedRef();
        return read_string(code, n);
    }
    case '(': case '[': {
        size_t n;
        if (!read_length(code == '(' ? "tuple" : "list", n)) return OwnedRef();
        if (code == '[' && constant_) return fail(Kind::BadTypeMarker);
        return read_sequence(code == '[', n, slot, budget);
    }
    case ')': {
        size_t n;
        if (!read_short_length(n)) return OwnedRef();
        return read_sequence(false, n, slot, budget);
    }
    case '{':
        return read_dict(slot, budget);
    case '<': case '>': {
        size_t n;
        if (!read_length("set", n)) return OwnedRef();
        if (code == '<' && constant_) return fail(Kind::BadTypeMarker);
        return read_set(code == '>', n, slot, budget);
    }
    case ':': {
        OwnedRef parts[3];
        for (OwnedRef& p : parts) {
            p = nested(budget - 1);
            if (!p) return OwnedRef();
        }
        // A None start or step is stored as absent; the stop is always there.
        auto absent_if_none = [&](OwnedRef& p) {
            if (p.get() == ctx.none_value) p = OwnedRef();
        };
        absent_if_none(parts[0]);
        absent_if_none(parts[2]);
        return new_slice(std::move(parts[0]), std::move(parts[1]), std::move(parts[2]));
    }
    case 'c': {
        OwnedRef v;
        maybe_grow_stack(kRedZone, kSegment, [&] { v = read_code_record(budget - 1); });
        return v;
    }
    default:
        return fail(Kind::UnknownTypeCode);
    }
}

// `l`: an i32 digit count, then |count| base-2**15 digits, least significant
// first, the last one not 0.
OwnedRef Reader::read_long() {
    uint32_t raw;
    if (!read_u32(raw)) return fail(Kind::TruncatedValue);
    int64_t count = int32_t(raw);
    uint64_t n = uint64_t(count < 0 ? -count : count);
    if (remaining() < n * 2) return fail(Kind::TruncatedValue);
    // The digits packed into little-endian bytes.
    std::vector<unsigned char> bytes(size_t((n * 15 + 7) / 8), 0);
    uint64_t bit = 0;
    for (uint64_t i = 0; i < n; ++i) {
        uint32_t d = uint32_t(uint8_t(data_[pos_])) | uint32_t(uint8_t(data_[pos_ + 1])) << 8;
        pos_ += 2;
        if (d >= 0x8000 || (i + 1 == n && d == 0)) return fail(Kind::InvalidBytecode);
        for (int k = 0; k < 15; ++k, ++bit)
            if (d >> k & 1) bytes[size_t(bit / 8)] |= uint8_t(1u << (bit % 8));
    }
    BigInt value;
    NumStatus st = BigInt::from_bytes(bytes.data(), bytes.size(), true, false, value);
    if (!st.ok()) return raise(num_status_error(vm_, st));
    if (count < 0) value = neg(value);
    return new_int_object(std::move(value));
}

// The text of `f` and `x`: a length byte and a decimal float.
bool Reader::read_float_text(double& v) {
    size_t n;
    if (!read_short_length(n)) return false;
    std::string_view text;
    if (!take(n, text)) {
        fail(Kind::TruncatedValue);
        return false;
    }
    if (utf8_valid_prefix(text) != text.size()) {
        fail(Kind::InvalidUtf8);
        return false;
    }
    // The plain text-to-double conversion: no digit separators.
    if (text.find('_') != std::string_view::npos || !parse_float_text(text, v)) {
        fail(Kind::InvalidBytecode);
        return false;
    }
    return true;
}

OwnedRef Reader::read_string(uint8_t code, size_t n) {
    std::string_view text;
    if (!take(n, text)) return fail(Kind::TruncatedValue);
    // Identifier-like text is ASCII: valid as it is, and always entered in
    // the pool.
    bool intern = constant_ || code == 't' || code == 'A' || code == 'Z';
    uint32_t hash;
    if (intern && identifier_hash(text, hash))
        return OwnedRef::borrow(constant_ ? intern_name(text, hash) : intern_str(text));
    if (!wtf8_from_bytes(text)) return fail(Kind::InvalidUtf8);
    if (constant_) return new_str_copy(text);
    if (intern && detect_str_kind(text) != StrKind::Wtf8) return OwnedRef::borrow(intern_str(text));
    return new_str_copy(text);
}

ObjectHeader* Reader::intern_name(std::string_view text, uint32_t h) {
    if (!names_) names_ = std::make_unique<NameEntry[]>(kNameCacheSize);
    NameEntry& e = names_[(h ^ (h >> 15)) & (kNameCacheSize - 1)];
    if (e.str && e.len == text.size() && std::memcmp(e.text, text.data(), text.size()) == 0) return e.str;
    ObjectHeader* s = intern_str(text);
    std::string_view kept = as_wtf8(s);
    e = NameEntry{kept.data(), kept.size(), s};
    return s;
}

// One name of a code record, as the interned str it stands for. A str
// value comes straight from its text (no str made and dropped when the
// text is already interned); anything else is read as a value and must be
// a str. Text with lone surrogates is never entered in the pool.
OwnedRef Reader::read_name(uint32_t budget) {
    if (budget == 0) return fail(Kind::InvalidBytecode);
    if (pos_ >= data_.size()) return fail(Kind::UnexpectedEofObject);
    uint8_t type = uint8_t(data_[pos_]);
    uint8_t code = type & 0x7F;
    bool short_len = code == 'z' || code == 'Z';
    if (!short_len && code != 'a' && code != 'A' && code != 'u' && code != 't') {
        OwnedRef v = nested(budget);
        if (!v) return v;
        if (!is_str(v.get())) return fail(Kind::BadTypeMarker);
        ObjectHeader* member = intern_str_object(v.get());
        if (member == v.get()) return v;
        return OwnedRef::borrow(member);
    }
    ++pos_;
    size_t slot = SIZE_MAX;
    if (type & 0x80) {
        slot = refs_.size();
        refs_.emplace_back();
    }
    size_t n;
    if (short_len ? !read_short_length(n) : !read_length("string", n)) return OwnedRef();
    std::string_view text;
    if (!take(n, text)) return fail(Kind::TruncatedValue);
    OwnedRef v;
    uint32_t hash;
    if (identifier_hash(text, hash)) {
        v = OwnedRef::borrow(intern_name(text, hash));
    } else {
        if (!wtf8_from_bytes(text)) return fail(Kind::InvalidUtf8);
        v = detect_str_kind(text) == StrKind::Wtf8 ? new_str_copy(text) : OwnedRef::borrow(intern_str(text));
    }
    if (slot != SIZE_MAX) refs_[slot] = v.clone();
    return v;
}

// A tuple field of a code record written without the reference flag, read
// item by item into `out` (names interned) with no tuple made: 1 when
// read, 0 when what comes is not such a tuple (nothing consumed; the
// caller reads it as a value), -1 on failure.
int Reader::read_plain_tuple(std::vector<OwnedRef>& out, bool names, uint32_t budget) {
    if (budget <= 1 || pos_ >= data_.size()) return 0;
    uint8_t type = uint8_t(data_[pos_]);
    if (type != '(' && type != ')') return 0;
    ++pos_;
    size_t n;
    if (type == '(' ? !read_length("tuple", n) : !read_short_length(n)) return -1;
    out.reserve(n < remaining() ? n : remaining());
    for (size_t i = 0; i < n; ++i) {
        OwnedRef item;
        if (names) {
            item = read_name(budget - 2);
        } else {
            item = nested(budget - 2);
        }
        if (!item) return -1;
        out.push_back(std::move(item));
    }
    return 1;
}

// Tuples and lists. With the reference flag (object mode) the container is
// made first, holding None, and enters its slot before its items are read,
// so an item can refer to it. Room is only reserved for as many items as
// the bytes left can hold (each takes at least one byte): a count beyond
// that cannot be satisfied and the read fails when the data runs out.
OwnedRef Reader::read_sequence(bool is_list, size_t n, size_t slot, uint32_t budget) {
    ObjectHeader* none = vm_.ctx->none_value;
    if (slot != SIZE_MAX && !constant_ && n <= remaining() && n > 0) {
        OwnedRef container;
        if (is_list) {
            std::vector<ObjectHeader*> items(n, none);
            for (size_t i = 0; i < n; ++i) incref(none);
            container = new_list_from_raw(std::move(items));
        } else {
            std::vector<OwnedRef> items;
            items.reserve(n);
            for (size_t i = 0; i < n; ++i) items.push_back(OwnedRef::borrow(none));
            container = new_tuple_from_vec(std::move(items));
        }
        refs_[slot] = container.clone();
        ObjectHeader** cells = is_list ? list_payload(container.get())->items.data()
                                       : tuple_payload(container.get())->items;
        for (size_t i = 0; i < n; ++i) {
            OwnedRef item = nested(budget - 1);
            if (!item) return OwnedRef();
            ObjectHeader* old = cells[i];
            cells[i] = item.release();
            decref(old);
        }
        return container;
    }
    std::vector<OwnedRef> items;
    items.reserve(n < remaining() ? n : remaining());
    for (size_t i = 0; i < n; ++i) {
        OwnedRef item = nested(budget - 1);
        if (!item) return OwnedRef();
        items.push_back(std::move(item));
    }
    if (is_list) return new_list_object(std::move(items));
    return new_tuple_from_vec(std::move(items));
}

OwnedRef Reader::read_dict(size_t slot, uint32_t budget) {
    bool early = slot != SIZE_MAX && !constant_;
    OwnedRef dict;
    if (early) {
        dict = new_dict_object();
        refs_[slot] = dict.clone();
    }
    std::vector<std::pair<OwnedRef, OwnedRef>> pairs;
    for (;;) {
        if (pos_ >= data_.size()) return fail(Kind::UnexpectedEofObject);
        uint8_t type = uint8_t(data_[pos_++]);
        if ((type & 0x7F) == '0') break;
        OwnedRef key, value;
        maybe_grow_stack(kRedZone, kSegment, [&] {
            key = read_typed(type, budget - 1);
            if (key) value = read_object(budget - 1);
        });
        if (!key || !value) return OwnedRef();
        if (early) {
            VoidResult r = dict_set_item(vm_, dict.get(), key.get(), value.get());
            if (r.is_err()) return raise(r.take_err());
        } else {
            pairs.emplace_back(std::move(key), std::move(value));
        }
    }
    if (constant_) return fail(Kind::BadTypeMarker);
    if (!early) {
        dict = new_dict_object();
        for (auto& [k, v] : pairs) {
            VoidResult r = dict_set_item(vm_, dict.get(), k.get(), v.get());
            if (r.is_err()) return raise(r.take_err());
        }
    }
    return dict;
}

OwnedRef Reader::read_set(bool frozen, size_t n, size_t slot, uint32_t budget) {
    CoreContext& ctx = *vm_.ctx;
    TableRef table = TableRef::adopt(new_shared_dict_table());
    OwnedRef set;
    SetTable* target = table.get();
    if (!frozen && slot != SIZE_MAX && !constant_) {
        // The set enters its slot first and takes each item on arrival.
        set = new_set(std::move(table), ctx);
        target = set_of(set.get());
        refs_[slot] = set.clone();
    }
    for (size_t i = 0; i < n; ++i) {
        OwnedRef item = nested(budget - 1);
        if (!item) return OwnedRef();
        VoidResult r = set_add(target, item.get(), vm_);
        if (r.is_err()) return raise(r.take_err());
    }
    if (set) return set;
    if (frozen) return new_frozenset(std::move(table), ctx);
    return new_set(std::move(table), ctx);
}

OwnedRef Reader::read_code_record(uint32_t budget) {
    if (budget == 0) return fail(Kind::InvalidBytecode);
    uint32_t argcount, posonlyargcount, kwonlyargcount, stacksize, flags;
    if (!read_u32(argcount) || !read_u32(posonlyargcount) || !read_u32(kwonlyargcount) || !read_u32(stacksize) ||
        !read_u32(flags))
        return fail(Kind::TruncatedValue);
    // Each field must be a value of its class.
    auto field = [&](bool (*check)(ObjectHeader*)) -> OwnedRef {
        OwnedRef v = read_object(budget - 1);
        if (v && !check(v.get())) return fail(Kind::BadTypeMarker);
        return v;
    };
    auto is_bytes_value = [](ObjectHeader* o) { return is_bytes(o); };
    auto is_tuple_value = [](ObjectHeader* o) { return is_tuple(o); };
    auto is_name_tuple = [](ObjectHeader* o) {
        if (!is_tuple(o)) return false;
        for (size_t i = 0, n = tuple_len(o); i < n; ++i)
            if (!is_str(tuple_item(o, i))) return false;
        return true;
    };
    // A bytes field: a plain `s` value (no reference flag, as frozen payloads
    // write them) is taken as a view of the data without a bytes object;
    // anything else is read as a value (`holder` keeps it).
    auto bytes_field = [&](OwnedRef& holder, std::string_view& out) -> bool {
        if (budget > 1 && pos_ < data_.size() && data_[pos_] == 's') {
            ++pos_;
            size_t n;
            if (!read_length("bytes object", n)) return false;
            if (!take(n, out)) {
                fail(Kind::TruncatedValue);
                return false;
            }
            return true;
        }
        holder = field(is_bytes_value);
        if (!holder) return false;
        out = bytes_view(holder.get());
        return true;
    };
    // The constants and the two name tuples go straight into the parts
    // when written plainly (as both writers do); a tuple written with the
    // reference flag is read as a value and copied.
    auto items_of = [&](std::vector<OwnedRef>& out, bool names) -> bool {
        int direct = read_plain_tuple(out, names, budget);
        if (direct != 0) return direct > 0;
        OwnedRef t = names ? field(is_name_tuple) : field(is_tuple_value);
        if (!t) return false;
        PyTuple* items = tuple_payload(t.get());
        out.reserve(items->size);
        for (size_t i = 0; i < items->size; ++i) {
            ObjectHeader* item = items->items[i];
            out.push_back(OwnedRef::borrow(names ? intern_str_object(item) : item));
        }
        return true;
    };
    CodeParts p;
    OwnedRef code_holder, kinds_holder, linetable_holder, exceptiontable_holder;
    std::string_view code_view, kinds_view, linetable_view, exceptiontable_view;
    if (!bytes_field(code_holder, code_view)) return OwnedRef();
    if (!items_of(p.consts, false)) return OwnedRef();
    if (!items_of(p.names, true)) return OwnedRef();
    if (!items_of(p.localsplus_names, true)) return OwnedRef();
    if (!bytes_field(kinds_holder, kinds_view)) return OwnedRef();
    OwnedRef filename = read_name(budget - 1);
    if (!filename) return OwnedRef();
    OwnedRef name = read_name(budget - 1);
    if (!name) return OwnedRef();
    OwnedRef qualname = read_name(budget - 1);
    if (!qualname) return OwnedRef();
    uint32_t firstlineno_raw;
    if (!read_u32(firstlineno_raw)) return fail(Kind::TruncatedValue);
    if (!bytes_field(linetable_holder, linetable_view)) return OwnedRef();
    if (!bytes_field(exceptiontable_holder, exceptiontable_view)) return OwnedRef();

    flags &= coflags::kDefinedMask;
    size_t nslots = p.localsplus_names.size();
    // One kind per slot name: the only condition on the slot layout (the
    // name lists below are split from it by the kinds).
    if (kinds_view.size() != nslots) return fail(Kind::InvalidBytecode);
    std::vector<uint8_t> kinds(kinds_view.begin(), kinds_view.end());

    DecodeError unit_error;
    if (!code_units_from_bytes(code_view, p.units, unit_error)) return fail(Kind::InvalidBytecode);
    int32_t firstlineno = int32_t(firstlineno_raw);
    p.linetable = std::string(linetable_view);
    // The per-unit locations are expanded from the table on first use.
    p.lazy_locations = true;
    for (size_t i = 0; i < nslots; ++i) {
        OwnedRef& slot_name = p.localsplus_names[i];
        if (kinds[i] & kLocalPlain) p.varnames.push_back(slot_name.clone());
        if (kinds[i] & kLocalFree) p.freevars.push_back(slot_name.clone());
    }
    for (size_t i = 0; i < nslots; ++i)
        if (kinds[i] & kLocalCell) p.cellvars.push_back(p.localsplus_names[i].clone());
    p.localsplus_kinds = std::move(kinds);
    p.filename = std::move(filename);
    p.name = std::move(name);
    p.qualname = std::move(qualname);
    if (!constant_ && !allow_code_)
        return raise(new_value_error(vm_, "unmarshalling code objects is disallowed"));
    p.exceptiontable = std::string(exceptiontable_view);
    p.flags = flags;
    p.argcount = argcount;
    p.posonlyargcount = posonlyargcount;
    p.kwonlyargcount = kwonlyargcount;
    p.stacksize = stacksize;
    p.firstlineno = firstlineno;
    // Code from outside is checked before it can run; frozen payloads are
    // the build's own compiler output.
    if (!constant_) {
        std::string why;
        if (!check_outside_code(p, why)) return fail(Kind::InvalidBytecode);
    }
    return new_code_object(std::move(p), vm_.ctx->code_type);
}

}  // namespace

ObjResult unmarshal_value(VirtualMachine& vm, std::string_view data, bool allow_code, size_t* consumed) {
    Reader r(vm, data, allow_code, false);
    OwnedRef v;
    maybe_grow_stack(kRedZone, kSegment, [&] { v = r.read_object(kMarshalDepthBudget); });
    if (!v) return r.exception();
    if (consumed) *consumed = r.position();
    return v;
}

OwnedRef read_frozen_code(VirtualMachine& vm, std::string_view payload, DecodeError& error) {
    Reader r(vm, payload, true, true);
    OwnedRef v;
    maybe_grow_stack(kRedZone, kSegment, [&] { v = r.read_code_record(kMarshalDepthBudget); });
    if (!v) error = r.has_pending() ? DecodeError{DecodeErrorKind::BadTypeMarker, 0} : r.error();
    return v;
}

}  // namespace dz
