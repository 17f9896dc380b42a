// The named methods of int (byte conversions, bit queries, rounding, the
// numeric-tower methods, __format__) and bool's __format__.
#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/numbers/number_format.h"
#include "types/text/str.h"

namespace dz {

namespace {

// Implements the named Python methods of int, and the __format__ of bool, as functions listed in
// one table per class. A call first goes through an ArgBinder, whose finish() must succeed before
// the receiver is tested and its payload read; a failure at any step returns the exception at
// once. The arithmetic and byte work is done on BigInt values by the kernel, and the int
// constructors wrap the results. A bool or subclass receiver therefore gets exact ints back from
// methods such as __trunc__ and __round__.
constexpr uint32_t kM = methflags::METHOD;

// self as an int instance; the downcast TypeError otherwise.
CallResult<ObjectHeader*> int_self(VirtualMachine& vm, ObjectHeader* self) {
    // The payload test must hold before int_value makes its unchecked read; the MRO test adds that
    // the class really derives from int. The pointer returned is the caller's own, with no new
    // reference.
    if (!has_payload<PyInt>(self) || !type_mro_contains(self->type_obj(), vm.ctx->int_type))
        return new_downcast_type_error(vm, vm.ctx->int_type, self);
    return self;
}

// Binds (self) alone.
CallResult<OwnedRef> bind_int_self(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    // The two numbers are the least and most positional arguments, self included, so
    // (5).bit_length() passes with one and an extra argument is an error.
    ArgBinder b(vm, a, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(int_self(vm, self.get()));
    return self;
}

// `v` refers into the payload of self, and the owned reference keeps it valid while the body runs.
// The cast to void quiets the unused warning in bodies that do not read it.
#define DZ_INT_NOARGS(name, body)                                                     \
    ObjResult name(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {       \
        DZ_TRY(OwnedRef self, bind_int_self(vm, a, d));                               \
        const BigInt& v = int_value(self.get());                                      \
        (void)v;                                                                      \
        body                                                                          \
    }

// Serves __trunc__, __floor__, __ceil__ and conjugate alike, since an integer is its own result in
// each; True gives 1. Further down, m_sizeof adds the bit length rounded up to whole bytes to a
// fixed 24: 256 has 9 bits, so 2 bytes and a result of 26.
DZ_INT_NOARGS(m_exact, { return int_as_exact(self.get()); })
DZ_INT_NOARGS(m_is_integer, { return OwnedRef::borrow(vm.ctx->true_value); })
DZ_INT_NOARGS(m_bit_length, { return new_int_u64(v.bit_length()); })
DZ_INT_NOARGS(m_bit_count, { return new_int_u64(v.bit_count()); })
DZ_INT_NOARGS(m_as_integer_ratio,
              { return new_tuple_pair(int_as_exact(self.get()), int_from_i64(1)); })
DZ_INT_NOARGS(m_getnewargs, {
    std::vector<OwnedRef> items;
    items.push_back(int_as_exact(self.get()));
    return new_tuple_from_vec(std::move(items));
})
DZ_INT_NOARGS(m_sizeof, { return new_int_u64(24 + (v.bit_length() + 7) / 8); })
#undef DZ_INT_NOARGS

ObjResult m_round(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    // Only a negative ndigits changes the value: round(1234, -2) gives k = 2 and rounds to a
    // multiple of 100, which is 1200. Missing, None, zero and positive ndigits return the value as
    // an exact int.
    ArgBinder b(vm, a, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef nd = b.optional();
    DZ_CHECK(b.finish());
    DZ_CHECK(int_self(vm, self.get()));
    if (!nd || nd.get() == vm.ctx->none_value) return int_as_exact(self.get());
    // ndigits must carry an int payload already; __index__ is not tried, so other objects get the
    // TypeError.
    if (!has_payload<PyInt>(nd.get())) return new_downcast_type_error(vm, vm.ctx->int_type, nd.get());
    const BigInt& n = int_value(nd.get());
    if (!n.is_negative()) return int_as_exact(self.get());
    // k = -ndigits; every value that fits in memory is below 10^k / 2 once
    // k reaches 2^32, so the result is 0 there.
    BigInt k = neg(n);
    uint64_t ku;
    // n is negative here, so k is at least 1. If k does not fit 64 bits, get_u64 fails and ku is
    // not read; that case also answers 0 and is no error.
    if (!k.get_u64(ku) || ku >= (uint64_t(1) << 32)) return int_from_i64(0);
    BigInt r;
    NumStatus st = round_to_power_of_ten(int_value(self.get()), ku, r);
    if (!st) return num_status_error(vm, st);
    return int_from_bigint(std::move(r));
}

// "little" or "big"; the str's downcast TypeError or the ValueError.
CallResult<bool> byteorder_is_little(VirtualMachine& vm, ObjectHeader* o) {
    // Null means the argument was left out, and the default is big-endian. The comparison below is
    // exact, so "Little" raises the ValueError.
    if (!o) return false;
    if (!is_str(o)) return new_downcast_type_error(vm, vm.ctx->str_type, o);
    std::string_view t = as_wtf8(o);
    if (t == "little") return true;
    if (t == "big") return false;
    return new_value_error(vm, "byteorder must be either 'little' or 'big'");
}

// With no arguments the result is one byte, big-endian and unsigned, so (5).to_bytes() holds the
// single byte 5. All arguments are converted before the value is tried, so a bad byteorder is
// reported ahead of a value that does not fit.
ObjResult m_to_bytes(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 3);
    OwnedRef self = b.required();
    OwnedRef length = b.pos_or_kw("length");
    OwnedRef order = b.pos_or_kw("byteorder");
    OwnedRef is_signed = b.keyword_only("signed");
    DZ_CHECK(b.finish());
    DZ_CHECK(int_self(vm, self.get()));
    uint32_t n = 1;
    if (length) {
        if (!has_payload<PyInt>(length.get()))
            return new_downcast_type_error(vm, vm.ctx->int_type, length.get());
        // A negative length raises ValueError here, and one above the 32-bit unsigned range raises
        // OverflowError.
        DZ_TRY(n, int_to_unsigned_narrow(vm, int_value(length.get())));
    }
    DZ_TRY(bool little, byteorder_is_little(vm, order.get()));
    bool sign = false;
    if (is_signed) {
        DZ_TRY(sign, to_bool(vm, std::move(is_signed)));
    }
    const BigInt& v = int_value(self.get());
    // A trial run with no buffer, which tests the fit before anything is allocated. 300 in one
    // byte stops here, and so does -1 without signed, even when the requested length is huge.
    NumStatus st = v.to_bytes(nullptr, n, little, sign);
    if (!st) return num_status_error(vm, st);
    DZ_TRY(std::string data, alloc_bytes_or_memory_error(vm, int64_t(n)));
    // The second run writes into the string's own storage, which must hold n bytes; the string is
    // then moved into the new bytes object.
    st = v.to_bytes(reinterpret_cast<unsigned char*>(data.data()), n, little, sign);
    if (!st) return num_status_error(vm, st);
    return new_bytes(std::move(data));
}

ObjResult m_from_bytes(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 3);
    OwnedRef cls = b.required();
    OwnedRef data = b.pos_or_kw("bytes", true, 1);
    OwnedRef order = b.pos_or_kw("byteorder");
    OwnedRef is_signed = b.keyword_only("signed");
    DZ_CHECK(b.finish());
    // As a class method this receives a class as its first argument, so int_self does not apply.
    if (!is_type(cls.get())) return new_downcast_type_error(vm, vm.ctx->type_type, cls.get());
    DZ_TRY(bool little, byteorder_is_little(vm, order.get()));
    bool sign = false;
    if (is_signed) {
        DZ_TRY(sign, to_bool(vm, std::move(is_signed)));
    }
    // Read after byteorder and signed, so an error in either of those is reported before one in
    // the data.
    DZ_TRY(std::string raw, bytes_from_object(vm, data.get()));
    BigInt v;
    // The bytes 1, 0 give 256 in big-endian order and 1 in little-endian; a single byte 255 gives
    // -1 when signed and 255 when not.
    NumStatus st = BigInt::from_bytes(reinterpret_cast<const unsigned char*>(raw.data()),
                                      raw.size(), little, sign, v);
    if (!st) return num_status_error(vm, st);
    CoreContext& ctx = *vm.ctx;
    if (cls.get() == ctx.int_type) return int_from_bigint(std::move(v));
    // bool has just two instances, so the number is reduced to its truth value instead of building
    // an object: a single byte 2 gives True.
    if (cls.get() == ctx.bool_type)
        return OwnedRef::borrow(v.is_zero() ? ctx.false_value : ctx.true_value);
    // new_int_of_class does not test the class itself and relies on its caller, so this check has
    // to come first.
    DZ_CHECK(check_instance_class(vm, cls.get(), ctx.int_type));
    return new_int_of_class(cls.get(), std::move(v));
}

ObjResult m_format(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef spec = b.str();
    DZ_CHECK(b.finish());
    DZ_CHECK(int_self(vm, self.get()));
    std::string_view st = as_wtf8(spec.get());
    // An empty spec is answered by the str conversion of the object itself, so a subclass with its
    // own __str__ decides the text. Any other spec formats the payload alone.
    if (st.empty()) return object_str(vm, self.get());
    FormatBuffer out;
    DZ_CHECK(int_format_into(vm, int_value(self.get()), st, out));
    return out.take_str();
}

ObjResult m_bool_format(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef spec = b.str();
    DZ_CHECK(b.finish());
    // int_self is not enough here, because a plain int such as 1 carries the payload too; the
    // class must derive from bool.
    if (!has_payload<PyInt>(self.get()) ||
        !type_mro_contains(self->type_obj(), vm.ctx->bool_type))
        return new_downcast_type_error(vm, vm.ctx->bool_type, self.get());
    FormatBuffer out;
    // Unlike m_format there is no shortcut for an empty spec: it goes to bool_format_into with the
    // truth value.
    DZ_CHECK(bool_format_into(vm, !int_value(self.get()).is_zero(), as_wtf8(spec.get()), out));
    return out.take_str();
}

}  // namespace

// extern is needed because a const object at namespace scope otherwise has internal linkage, and
// other source files could not refer to the table. The flags must match what each function binds:
// from_bytes has CLASS in place of METHOD, and only it and to_bytes have KEYWORDS, as they bind
// arguments by name.
extern const PyMethodDef kIntMethods[] = {
    {"__round__", &m_round, kM | methflags::FASTCALL, "__round__($self, ndigits, /)\n--\n\n"
     "Rounding an Integral returns itself.\n\nRounding with an ndigits argument also returns an integer."},
    {"__trunc__", &m_exact, kM | methflags::NOARGS, "__trunc__($self, /)\n--\n\nTruncating an Integral returns itself."},
    {"__floor__", &m_exact, kM | methflags::NOARGS, "__floor__($self, /)\n--\n\nFlooring an Integral returns itself."},
    {"__ceil__", &m_exact, kM | methflags::NOARGS, "__ceil__($self, /)\n--\n\nCeiling of an Integral returns itself."},
    {"__format__", &m_format, kM | methflags::O, "__format__($self, format_spec, /)\n--\n\n"
     "Convert to a string according to format_spec."},
    {"__sizeof__", &m_sizeof, kM | methflags::NOARGS, "__sizeof__($self, /)\n--\n\n"
     "Returns size in memory, in bytes."},
    {"as_integer_ratio", &m_as_integer_ratio, kM | methflags::NOARGS,
     "as_integer_ratio($self, /)\n--\n\nReturn a pair of integers, whose ratio is equal to the "
     "original int.\n\nThe ratio is in lowest terms and has a positive denominator."},
    {"bit_length", &m_bit_length, kM | methflags::NOARGS,
     "bit_length($self, /)\n--\n\nNumber of bits necessary to represent self in binary."},
    {"conjugate", &m_exact, kM | methflags::NOARGS,
     "conjugate($self, /)\n--\n\nReturns self, the complex conjugate of any int."},
    {"from_bytes", &m_from_bytes, methflags::CLASS | methflags::FASTCALL | methflags::KEYWORDS,
     "from_bytes($type, args, /)\n--\n\n"
     "Return the integer represented by the given array of bytes."},
    {"to_bytes", &m_to_bytes, kM | methflags::FASTCALL | methflags::KEYWORDS,
     "to_bytes($self, args, /)\n--\n\n"
     "Return an array of bytes representing an integer."},
    {"is_integer", &m_is_integer, kM | methflags::NOARGS,
     "is_integer($self, /)\n--\n\nReturns True. Exists for duck type compatibility with "
     "float.is_integer."},
    {"bit_count", &m_bit_count, kM | methflags::NOARGS,
     "bit_count($self, /)\n--\n\nNumber of ones in the binary representation of the absolute "
     "value of self."},
    {"__getnewargs__", &m_getnewargs, kM | methflags::NOARGS, "__getnewargs__($self, /)\n--\n\n"},
};
// Taken from the array, so a new entry needs no second edit; it must follow the definition, where
// the size is known.
extern const uint32_t kIntMethodCount = std::size(kIntMethods);

// Only __format__ differs for bool. The other methods come from int by inheritance, and int_self
// accepts a bool receiver.
extern const PyMethodDef kBoolMethods[] = {
    {"__format__", &m_bool_format, kM | methflags::O, "__format__($self, format_spec, /)\n--\n\n"
     "Convert to a string according to format_spec."},
};
extern const uint32_t kBoolMethodCount = std::size(kBoolMethods);

}  // namespace dz
