// Argument binding for native functions and its standard error texts.
//
// A native body binds its FuncArgs with an ArgBinder: one call per parameter
// in parameter order, then finish(), which reports the first failure (a
// missing argument before a surplus one, then surplus positionals, then
// leftover keywords) as the standard TypeError:
//
//     ObjResult list_insert(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
//         ArgBinder b(vm, args, d, 3, 3);
//         OwnedRef self = b.required();
//         int64_t index = b.index();
//         OwnedRef value = b.required();
//         DZ_CHECK(b.finish());
//         ...
//     }
//
// A failed take records the error and makes every later take a no-op, so a
// body never counts arguments by hand. Errors are plain values until finish()
// turns the first one into an exception.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/call/func_args.h"
#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

enum class ArgErrorKind : uint8_t {
    None,
    TooFew,
    TooMany,
    UnexpectedKeyword,
    MissingRequired,
    Raised,
};

// A binding error: cheap to make and to drop.
struct ArgError {
    ArgErrorKind kind = ArgErrorKind::None;
    std::string name;  // keyword or parameter name
    uint32_t pos = 0;  // MissingRequired: 1-based parameter position
    OwnedRef exc;      // Raised
};

struct Arity {
    uint32_t least, most;
};

// The part of a name after its last '.'.
std::string_view display_function_name(std::string_view name);
// "{}expected {}{} argument{}, got {}" for a (bound-adjusted) arity.
std::string format_count_error(const CallDescription& d, Arity arity, bool too_few,
                               uint32_t given);
// The exception for a binding error (arity and given already adjusted).
PyErr arg_count_error(VirtualMachine& vm, ArgError err, Arity arity, uint32_t given,
                      const CallDescription& d);
// "{}{} got an unexpected keyword argument '{}'" for a keyword name.
PyErr unexpected_keyword(VirtualMachine& vm, const CallDescription& d, std::string_view key);
// The unexpected-keyword error for the first keyword of the map, or none
// (success) when the map is empty.
VoidResult unexpected_keyword_error(VirtualMachine& vm, const KwargsMap& kw,
                                    const CallDescription& d);

class ArgBinder {
public:
    // least/most: positional parameter bounds, receiver included when the
    // description says it was prepended.
    ArgBinder(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, uint32_t least,
              uint32_t most);
    ArgBinder(const ArgBinder&) = delete;
    ArgBinder& operator=(const ArgBinder&) = delete;

    bool failed() const { return err_.kind != ArgErrorKind::None; }
    VirtualMachine& vm() { return vm_; }

    // ---- plain takers ----
    // The next positional value; TooFew when there is none.
    OwnedRef required();
    // The next positional value, or null.
    OwnedRef optional();
    // Drops the next positional value, failing as `required` does when none is
    // left (a bound receiver or an ignored argument).
    void skip();
    // The next positional value, else the keyword `name` (removed from the
    // map), else null. `required` with position `pos` (1-based among the
    // parameters) gives the missing-argument error when neither is there.
    OwnedRef pos_or_kw(std::string_view name, bool required = false, uint32_t pos = 0);
    // Keyword-only parameter (null when absent).
    OwnedRef keyword_only(std::string_view name);
    // Every remaining positional value.
    std::vector<OwnedRef> rest();
    // Every remaining keyword (moved out of the record).
    KwargsMap rest_keywords();

    // ---- typed takers (next positional value, converted) ----
    OwnedRef str();            // a str instance
    OwnedRef optional_str();   // absent, or a str instance
    int64_t index();           // through __index__, machine-size (32-bit signed)
    int64_t native_int();      // an int instance (no __index__), machine-size
    uint32_t u32();            // an int instance, unsigned 32 bits
    int32_t i32();             // an int instance, signed 32 bits
    OwnedRef type();           // a class
    // absent: -1; false 0; true 1 (any int instance, true when non-zero).
    int optional_bool();

    // Records a conversion failure (an exception) raised by the caller's own
    // conversion of a taken value.
    void raise(PyErr e);

    // Ends binding: the first recorded error, else surplus positionals, else
    // leftover keywords. Releases what is left of the record.
    VoidResult finish();

private:
    void fail(ArgErrorKind k) {
        if (!failed()) err_.kind = k;
    }

    VirtualMachine& vm_;
    FuncArgs& args_;
    const CallDescription d_;
    Arity arity_;   // adjusted for the prepended count
    uint32_t given_;  // positional count minus the prepended count
    ArgError err_;
};

// ---- fixed binders (consume the record) -----------------------------------------------

VoidResult check_arguments_consumed(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult bind_one_argument(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
CallResult<std::pair<OwnedRef, OwnedRef>> bind_two_arguments(VirtualMachine& vm, FuncArgs& args,
                                                             const CallDescription& d);
// Second value null when absent.
CallResult<std::pair<OwnedRef, OwnedRef>> bind_one_or_two_arguments(VirtualMachine& vm,
                                                                    FuncArgs& args,
                                                                    const CallDescription& d);
ObjResult bind_one_str_argument(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
CallResult<std::pair<OwnedRef, OwnedRef>> bind_str_and_object_arguments(VirtualMachine& vm,
                                                                        FuncArgs& args,
                                                                        const CallDescription& d);
CallResult<int64_t> bind_one_index_argument(VirtualMachine& vm, FuncArgs& args,
                                            const CallDescription& d);
// (first, second-or-None); no description: the shape of __pow__ wrappers.
CallResult<std::pair<OwnedRef, OwnedRef>> bind_ternary_arguments(VirtualMachine& vm,
                                                                 FuncArgs& args);
// The first positional value and the rest of the record (untouched).
CallResult<OwnedRef> bind_one_positional_and_rest(VirtualMachine& vm, FuncArgs& args,
                                                  const CallDescription& d);

// ---- converters ------------------------------------------------------------------------

// Machine-size signed value of an int instance (no __index__): the downcast
// TypeError naming int, or OverflowError.
CallResult<int64_t> int_to_native_int(VirtualMachine& vm, ObjectHeader* v);
// __index__ conversion then the machine-size fit check.
CallResult<int64_t> arg_to_index(VirtualMachine& vm, ObjectHeader* v);
// Any int instance, true when non-zero; else "Expected type bool, not {}".
CallResult<bool> arg_to_bool(VirtualMachine& vm, ObjectHeader* v);
// Deletion is refused with "can't delete attribute".
VoidResult require_value(VirtualMachine& vm, ObjectHeader* value);

}  // namespace dz
