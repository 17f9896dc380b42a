// Helpers shared by the call, descriptor and weak-reference tests.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/call/call.h"
#include "runtime/call/func_args.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "vm/exceptions/exception.h"

namespace dz::testing_support {

// "<ExceptionClass>: <first argument>" of a raised exception.
inline std::string describe_error(ObjectHeader* exc) {
    std::string out = type_short_name(exc->type_obj());
    OwnedRef args = exception_args(exc);
    // The message is added only when the first argument is a str. An exception without arguments,
    // or with another object first, yields the class name alone.
    if (args && tuple_len(args.get()) > 0 && is_str(tuple_item(args.get(), 0))) {
        out += ": ";
        out += as_wtf8(tuple_item(args.get(), 0));
    }
    return out;
}

template <class R>
std::string error_of(R&& r) {
    // A result that unexpectedly succeeded gives this text, so the comparison fails readably and
    // err() is not asked for an error that is absent.
    if (r.ok()) return "<no error>";
    return describe_error(r.err());
}

inline OwnedRef str(std::string_view s) { return new_str(s); }
inline OwnedRef num(int64_t v) { return int_from_i64(v); }

// Calls with positional values and (name, value) keywords.
inline ObjResult call(VirtualMachine& vm, ObjectHeader* callable,
                      std::vector<ObjectHeader*> pos,
                      std::vector<std::pair<const char*, ObjectHeader*>> kw = {}) {
    // Positional values come first and keyword values follow in the order of their names. With pos
    // {x} and k=y this gives values {x, y}, names ("k",) and a positional count of 1.
    std::vector<ObjectHeader*> values = pos;
    // Stays null when there are no keywords.
    OwnedRef names;
    if (!kw.empty()) {
        std::vector<OwnedRef> n;
        for (auto& [k, v] : kw) {
            n.push_back(new_str(k));
            values.push_back(v);
        }
        names = new_tuple_from_vec(std::move(n));
    }
    return call_object(vm, callable, values.data(), pos.size(), names.get());
}

inline std::string str_of(ObjectHeader* s) { return std::string(as_wtf8(s)); }

}  // namespace dz::testing_support
