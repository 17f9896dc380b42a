// Helpers of the dict and set tests: small constructors and error checks.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "vm/exceptions/exception.h"

namespace dz::testing_dict {

// The tests key containers by ints and compare reprs of ints: without the
// int class's hash and repr slots they fail here, at the cause.
#define DZ_REQUIRE_INT_SLOTS(vm)                                                        \
    do {                                                                                 \
        const TypeSlotRecord& int_slots_ = type_payload((vm).ctx->int_type)->slots;    \
        ASSERT_TRUE(int_slots_.tp_hash && int_slots_.tp_repr) << "int has no hash or repr slot"; \
    } while (0)

inline OwnedRef I(int64_t v) { return int_from_i64(v); }
inline OwnedRef S(std::string_view t) { return new_str(t); }

// The class and message of a raised exception.
// str(exc) for the one-argument exceptions the tests meet: the message, or
// the key's repr for KeyError.
inline std::string err_text(VirtualMachine& vm, ObjectHeader* exc) {
    OwnedRef args = exception_args(exc);
    if (!args || tuple_len(args.get()) != 1) return "<no single argument>";
    ObjectHeader* a = tuple_item(args.get(), 0);
    if (is_str(a) && !exception_matches(exc, vm.ctx->exc_KeyError)) return std::string(as_wtf8(a));
    ObjResult r = object_repr(vm, a);
    return r.ok() ? std::string(as_wtf8(r.value())) : std::string("<repr failed>");
}

template <class R>
void expect_error(VirtualMachine& vm, R& r, ObjectHeader* cls, std::string_view msg) {
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(exception_matches(r.err(), cls)) << type_short_name(r.err()->type_obj());
    EXPECT_EQ(err_text(vm, r.err()), msg);
}

// An iterable of the given ints in order: a dict with them as keys.
inline OwnedRef key_seq(VirtualMachine& vm, std::initializer_list<int64_t> items) {
    OwnedRef d = new_dict_object();
    for (int64_t v : items) {
        OwnedRef k = int_from_i64(v);
        EXPECT_TRUE(dict_set_item(vm, d.get(), k.get(), vm.ctx->none_value).ok());
    }
    return d;
}

inline std::string repr_of(VirtualMachine& vm, ObjectHeader* o) {
    ObjResult r = object_repr(vm, o);
    return r.ok() ? std::string(as_wtf8(r.value())) : "<repr failed: " + err_text(vm, r.err()) + ">";
}

}  // namespace dz::testing_dict
