// Static descriptions of native functions and methods.
//
// A native class or module lists its callables in a static PyMethodDef
// table. The entry receives the argument record and a CallDescription
// (the name for messages and how many leading values were prepended, 1 for
// a bound receiver) and binds its own arguments with an ArgBinder.
#pragma once
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "runtime/call/func_args.h"
#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

using NativeFn = ObjResult (*)(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

// The optional direct entry of a hot method: the positional values of a call
// without keywords, borrowed, the receiver first (it may be of any class).
// It handles the common shapes and declines anything else by returning a
// null value without an error, before any effect; the call then goes
// through `entry` with the same values, so every message is the entry's.
using DirectFn = ObjResult (*)(VirtualMachine& vm, ObjectHeader* const* args, size_t nargs);

// PyMethodFlags, with the published bit values.
namespace methflags {
constexpr uint32_t KEYWORDS = 0x2;
constexpr uint32_t NOARGS = 0x4;
constexpr uint32_t O = 0x8;
constexpr uint32_t CLASS = 0x10;
constexpr uint32_t STATIC = 0x20;
constexpr uint32_t COEXIST = 0x40;
constexpr uint32_t FASTCALL = 0x80;
constexpr uint32_t METHOD = 0x200;
}  // namespace methflags

struct PyMethodDef {
    const char* name;
    NativeFn entry;
    uint32_t flags;
    // The text signature, "\n--\n\n", then the doc proper (may be null).
    const char* doc;
    // Null for most entries.
    DirectFn direct = nullptr;
};

// Puts a method table assembled from several parts into the order its class
// declares; entries whose names are not listed keep their order after the rest.
inline void order_method_table(std::vector<PyMethodDef>& table,
                               std::initializer_list<std::string_view> order) {
    auto rank = [&](const PyMethodDef& m) {
        size_t i = 0;
        for (std::string_view n : order) {
            if (n == m.name) return i;
            ++i;
        }
        return i;
    };
    std::stable_sort(table.begin(), table.end(),
                     [&](const PyMethodDef& a, const PyMethodDef& b) { return rank(a) < rank(b); });
}

}  // namespace dz
