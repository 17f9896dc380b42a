// The marshal writer: one value to the bytes of one record.
//
// The output is a byte vector owned by one write; it becomes a bytes object
// only when the whole value is written, so a failed write produces nothing.
// From version 3 on, every value other than None, True, False, Ellipsis and
// the StopIteration class is recorded by identity (and kept alive until the
// write ends): its type byte gets the reference flag once it is written, and
// a second meeting writes `r` and its index. A code object or slice met
// again while it is still being written is a recursion the format cannot
// express.
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "runtime/bootstrap/context.h"
#include "runtime/marshal/marshal.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "types/bytes/bytearray.h"
#include "types/bytes/bytes.h"
#include "types/containers/dict.h"
#include "types/containers/list.h"
#include "types/containers/set.h"
#include "types/containers/set_table.h"
#include "types/containers/slice.h"
#include "types/containers/tuple.h"
#include "types/numbers/complex.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/float_text.h"
#include "types/text/str.h"
#include "vm/code/code_object.h"

namespace dz {

namespace {

constexpr size_t kRedZone = 64 * 1024;
constexpr size_t kSegment = 1024 * 1024;
constexpr uint8_t kRefFlag = 0x80;

// Runs a step of the recursive writer, on a fresh stack segment when the
// current one runs low.
template <class F>
VoidResult on_fresh_stack(F&& step) {
    OwnedRef failure;
    maybe_grow_stack(kRedZone, kSegment, [&] {
        VoidResult r = step();
        if (r.is_err()) failure = r.take_err().take();
    });
    if (failure) return PyErr(std::move(failure));
    return {};
}

class Writer {
public:
    Writer(VirtualMachine& vm, int32_t version, bool use_refs) : vm_(vm), version_(version), refs_on_(use_refs) {}

    std::string take() { return std::move(out_); }

    VoidResult write(ObjectHeader* v, uint32_t budget, bool allow_code);
    // The fields of a code record (after its type byte).
    VoidResult write_code_record(CodeObject& c, uint32_t budget);

private:
    // A recorded value is kept alive until the write ends: items of a
    // snapshot may otherwise be freed once written (another thread changed
    // the container), and a new object at the same address would be
    // written as a reference to it.
    struct RefEntry {
        uint32_t index;
        bool in_progress;
        OwnedRef keep;
    };

    void put(uint8_t b) { out_.push_back(char(b)); }
    void put_u32(uint32_t v) {
        char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        out_.append(b, 4);
    }
    void put_f64(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        put_u32(uint32_t(bits));
        put_u32(uint32_t(bits >> 32));
    }
    void put_sized(uint8_t code, std::string_view data) {
        put(code);
        put_u32(uint32_t(data.size()));
        out_.append(data);
    }
    // A decimal text float: 17 significant digits, the sign in front.
    void put_text_float(double d) {
        std::string text;
        if (std::signbit(d) && !std::isnan(d)) text.push_back('-');
        (void)format_general(std::fabs(d), 17, false, false, 0, text);
        put(uint8_t(text.size()));
        out_.append(text);
    }
    // The names of a code record: `z` for short ASCII text, else `u`; never
    // recorded.
    void put_plain_string(ObjectHeader* s) {
        std::string_view text = as_wtf8(s);
        if (text.size() < 256 && bytes_are_ascii(text)) {
            put('z');
            put(uint8_t(text.size()));
            out_.append(text);
        } else {
            put_sized('u', text);
        }
    }
    void put_name_tuple(const std::vector<OwnedRef>& names) {
        put('(');
        put_u32(uint32_t(names.size()));
        for (const OwnedRef& n : names) put_plain_string(n.get());
    }
    VoidResult nested(ObjectHeader* v, uint32_t budget, bool allow_code) {
        return on_fresh_stack([&] { return write(v, budget, allow_code); });
    }
    VoidResult write_items(const std::vector<OwnedRef>& items, uint32_t budget, bool allow_code) {
        for (const OwnedRef& item : items) DZ_CHECK(nested(item.get(), budget - 1, allow_code));
        return {};
    }
    void write_long(const BigInt& v);
    void write_str(ObjectHeader* s);
    VoidResult write_body(ObjectHeader* v, uint32_t budget, bool allow_code);
    PyErr unmarshallable() { return new_value_error(vm_, "unmarshallable object"); }

    VirtualMachine& vm_;
    int32_t version_;
    bool refs_on_;
    std::string out_;
    std::unordered_map<ObjectHeader*, RefEntry> refs_;
    uint32_t ref_count_ = 0;
};

VoidResult Writer::write(ObjectHeader* v, uint32_t budget, bool allow_code) {
    if (budget == 0) return new_value_error(vm_, "object too deeply nested to marshal");
    CoreContext& ctx = *vm_.ctx;
    bool recorded = false;
    if (refs_on_ && version_ >= 3 && v != ctx.none_value && v != ctx.true_value && v != ctx.false_value &&
        v != ctx.exc_StopIteration && v != ctx.ellipsis_value) {
        auto it = refs_.find(v);
        if (it != refs_.end()) {
            if (it->second.in_progress)
                return new_value_error(vm_, "cannot marshal recursion " + type_short_name(v->type_obj()) +
                                                " objects");
            put('r');
            put_u32(it->second.index);
            return {};
        }
        refs_.emplace(v, RefEntry{ref_count_++, is_code(v) || is_slice(v), OwnedRef::borrow(v)});
        recorded = true;
    }
    size_t type_at = out_.size();
    DZ_CHECK(write_body(v, budget, allow_code));
    if (recorded) {
        out_[type_at] = char(uint8_t(out_[type_at]) | kRefFlag);
        refs_[v].in_progress = false;
    }
    return {};
}

void Writer::write_long(const BigInt& v) {
    int32_t small;
    if (v.get_i32(small)) {
        put('i');
        put_u32(uint32_t(small));
        return;
    }
    BigInt mag = abs(v);
    size_t nbytes = size_t((mag.bit_length() + 7) / 8);
    std::vector<unsigned char> bytes(nbytes);
    (void)mag.to_bytes(bytes.data(), nbytes, true, false);
    // Base 2**15 digits, least significant first; no zero digits on top.
    std::vector<uint16_t> digits;
    uint64_t nbits = mag.bit_length();
    for (uint64_t bit = 0; bit < nbits; bit += 15) {
        uint16_t d = 0;
        for (int k = 0; k < 15 && bit + k < nbits; ++k)
            if (bytes[size_t((bit + k) / 8)] >> ((bit + k) % 8) & 1) d |= uint16_t(1u << k);
        digits.push_back(d);
    }
    while (digits.size() > 1 && digits.back() == 0) digits.pop_back();
    if (digits.empty()) digits.push_back(0);
    put('l');
    int32_t count = int32_t(digits.size());
    put_u32(uint32_t(v.is_negative() ? -count : count));
    for (uint16_t d : digits) {
        put(uint8_t(d));
        put(uint8_t(d >> 8));
    }
}

void Writer::write_str(ObjectHeader* s) {
    std::string_view text = as_wtf8(s);
    bool interned = s->refcount.load(std::memory_order_relaxed) & refbits::kInterned;
    if (version_ < 3) {
        put_sized('u', text);
    } else if (version_ == 3 || !bytes_are_ascii(text)) {
        put_sized(interned ? 't' : 'u', text);
    } else if (text.size() > 255) {
        put_sized(interned ? 'A' : 'a', text);
    } else {
        put(interned ? 'Z' : 'z');
        put(uint8_t(text.size()));
        out_.append(text);
    }
}

VoidResult Writer::write_body(ObjectHeader* v, uint32_t budget, bool allow_code) {
    CoreContext& ctx = *vm_.ctx;
    if (v == ctx.none_value) {
        put('N');
    } else if (v == ctx.exc_StopIteration) {
        put('S');
    } else if (v->type_obj() == ctx.bool_type) {
        put(int_value(v).is_zero() ? 'F' : 'T');
    } else if (PySet* s = payload_of<PySet>(v)) {
        std::vector<OwnedRef> items = set_keys_snapshot(s->table);
        put('<');
        put_u32(uint32_t(items.size()));
        DZ_CHECK(write_items(items, budget, allow_code));
    } else if (v == ctx.ellipsis_value) {
        put('.');
    } else if (PyTuple* t = tuple_payload(v)) {
        if (version_ >= 4 && t->size <= 255) {
            put(')');
            put(uint8_t(t->size));
        } else {
            put('(');
            put_u32(uint32_t(t->size));
        }
        for (size_t i = 0; i < t->size; ++i) DZ_CHECK(nested(t->items[i], budget - 1, allow_code));
    } else if (PyList* l = list_payload(v)) {
        std::vector<OwnedRef> items = list_snapshot(*l);
        put('[');
        put_u32(uint32_t(items.size()));
        DZ_CHECK(write_items(items, budget, allow_code));
    } else if (PyComplex* c = payload_of<PyComplex>(v)) {
        if (version_ < 2) {
            put('x');
            put_text_float(c->re);
            put_text_float(c->im);
        } else {
            put('y');
            put_f64(c->re);
            put_f64(c->im);
        }
    } else if (has_payload<PyDict>(v)) {
        put('{');
        uint32_t pos = 0;
        OwnedRef key, value;
        while (dict_next(v, pos, key, value)) {
            DZ_CHECK(nested(key.get(), budget - 1, allow_code));
            DZ_CHECK(nested(value.get(), budget - 1, allow_code));
        }
        put('0');
    } else if (has_payload<PyBytes>(v)) {
        put_sized('s', bytes_view(v));
    } else if (is_float(v)) {
        if (version_ < 2) {
            put('f');
            put_text_float(float_value(v));
        } else {
            put('g');
            put_f64(float_value(v));
        }
    } else if (has_payload<PyInt>(v)) {
        write_long(int_value(v));
    } else if (CodeObject* code = code_payload(v)) {
        if (!allow_code) return new_value_error(vm_, "marshalling code objects is disallowed");
        put('c');
        DZ_CHECK(write_code_record(*code, budget));
    } else if (PyFrozenSet* f = payload_of<PyFrozenSet>(v)) {
        std::vector<OwnedRef> items = set_keys_snapshot(f->table);
        put('>');
        put_u32(uint32_t(items.size()));
        DZ_CHECK(write_items(items, budget, allow_code));
    } else if (PySlice* sl = payload_of<PySlice>(v)) {
        if (version_ < 5) return unmarshallable();
        put(':');
        for (ObjectHeader* part : {sl->start, sl->stop, sl->step})
            DZ_CHECK(nested(part ? part : ctx.none_value, budget - 1, allow_code));
    } else if (is_str(v)) {
        write_str(v);
    } else if (PyByteArray* ba = payload_of<PyByteArray>(v)) {
        std::string data;
        {
            ReadGuard g(ba->lock);
            data = ba->data;
        }
        put_sized('s', data);
    } else {
        CallResult<std::string> data = bytes_like_to_vec(vm_, v);
        if (data.is_err()) return unmarshallable();
        put_sized('s', data.value());
    }
    return {};
}

VoidResult Writer::write_code_record(CodeObject& c, uint32_t budget) {
    put_u32(c.co_argcount);
    put_u32(c.co_posonlyargcount);
    put_u32(c.co_kwonlyargcount);
    put_u32(c.max_stackdepth);
    put_u32(c.co_flags);
    put_sized('s', code_co_code_bytes(c));
    put('(');
    put_u32(uint32_t(c.co_consts.size()));
    // The constants of a code object are always written, code included.
    for (const OwnedRef& k : c.co_consts) DZ_CHECK(nested(k.get(), budget - 1, true));
    put_name_tuple(c.co_names);
    // The slot names in slot order (varnames, the cells that are not
    // varnames, the free variables) with their kind bytes.
    put_name_tuple(c.localsplus_names);
    put_sized('s', std::string_view(reinterpret_cast<const char*>(c.localsplus_kinds.data()),
                                    c.localsplus_kinds.size()));
    put_plain_string(c.source_path.get());
    put_plain_string(c.co_name.get());
    put_plain_string(c.co_qualname.get());
    put_u32(uint32_t(c.co_firstlineno));
    put_sized('s', c.co_linetable);
    put_sized('s', c.co_exceptiontable);
    return {};
}

}  // namespace

CallResult<std::string> marshal_value(VirtualMachine& vm, ObjectHeader* value, int32_t version, bool allow_code) {
    Writer w(vm, version, true);
    DZ_CHECK(on_fresh_stack([&] { return w.write(value, kMarshalDepthBudget, allow_code); }));
    return w.take();
}

ObjResult marshal_dumps_value(VirtualMachine& vm, ObjectHeader* value, int32_t version, bool allow_code) {
    CoreContext& ctx = *vm.ctx;
    if (vm.sys_module) {
        ObjResult audit = get_attr_str(vm, vm.sys_module, "audit");
        if (audit.ok()) {
            OwnedRef event = new_str("marshal.dumps");
            OwnedRef ver = new_int_i32(version);
            ObjectHeader* args[3] = {event.get(), value, ver.get()};
            DZ_TRY(OwnedRef ignored, call_object(vm, audit.value(), args, 3));
            (void)ignored;
        }
    }
    ObjectHeader* cls = value->type_obj();
    if (cls != ctx.bool_type) {
        for (ObjectHeader* base : {ctx.int_type, ctx.float_type, ctx.complex_type, ctx.tuple_type, ctx.list_type,
                                   ctx.dict_type, ctx.set_type, ctx.frozenset_type}) {
            if (cls != base && type_mro_contains(cls, base)) return new_value_error(vm, "unmarshallable object");
        }
    }
    DZ_TRY(std::string data, marshal_value(vm, value, version, allow_code));
    return new_bytes(std::move(data));
}

CallResult<std::string> marshal_frozen_code_record(VirtualMachine& vm, ObjectHeader* code) {
    CodeObject* c = code_payload(code);
    if (!c) return new_type_error(vm, "a code object is required");
    Writer w(vm, kMarshalVersion, false);
    DZ_CHECK(on_fresh_stack([&] { return w.write_code_record(*c, kMarshalDepthBudget); }));
    return w.take();
}

}  // namespace dz
