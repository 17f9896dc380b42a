// Argument binding: the binder, the fixed binders, converters and messages.
#include "runtime/call/binding.h"

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"

namespace dz {

// ---- messages ---------------------------------------------------------------------------

std::string_view display_function_name(std::string_view name) {
    // Keeps what follows the last dot, so "str.join" shows as "join"; a name without a dot is
    // returned whole. The result is a view into name and lives no longer than it does.
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::string format_count_error(const CallDescription& d, Arity arity, bool too_few,
                               uint32_t given) {
    std::string prefix;
    if (d.has_name()) prefix = fmt::format("{} ", display_function_name(d.name_view()));
    // The qualifier appears only for a range. With arity 1..2, no arguments give "expected at
    // least 1 argument, got 0" and three give "expected at most 2 arguments, got 3"; with arity
    // 2..2 the wording is plain "expected 2 arguments".
    const char* qual = arity.least == arity.most ? "" : (too_few ? "at least " : "at most ");
    uint32_t count = too_few ? arity.least : arity.most;
    return fmt::format("{}expected {}{} argument{}, got {}", prefix, qual, count,
                       count == 1 ? "" : "s", given);
}

PyErr unexpected_keyword(VirtualMachine& vm, const CallDescription& d, std::string_view key) {
    if (d.has_name())
        return new_type_error(vm, fmt::format("{}() got an unexpected keyword argument '{}'",
                                              display_function_name(d.name_view()), key));
    return new_type_error(
        vm, fmt::format("this function got an unexpected keyword argument '{}'", key));
}

VoidResult unexpected_keyword_error(VirtualMachine& vm, const KwargsMap& kw,
                                    const CallDescription& d) {
    // An empty map is success, so a caller may pass its leftovers without testing them first.
    // Otherwise only the first entry is named, however many remain.
    if (kw.empty()) return VoidResult();
    return unexpected_keyword(vm, d, kw.entries().front().key);
}

PyErr arg_count_error(VirtualMachine& vm, ArgError err, Arity arity, uint32_t given,
                      const CallDescription& d) {
    switch (err.kind) {
    case ArgErrorKind::TooFew:
    case ArgErrorKind::TooMany:
        return new_type_error(
            vm, format_count_error(d, arity, err.kind == ArgErrorKind::TooFew, given));
    case ArgErrorKind::UnexpectedKeyword:
        return unexpected_keyword(vm, d, err.name);
    case ArgErrorKind::MissingRequired:
        if (d.has_name())
            return new_type_error(vm, fmt::format("{}() missing required argument '{}' (pos {})",
                                                  display_function_name(d.name_view()),
                                                  err.name, err.pos));
        return new_type_error(vm, fmt::format("function missing required argument '{}' (pos {})",
                                              err.name, err.pos));
    // The exception was already built when the argument was converted, so it passes through
    // unchanged, and arity, given and d play no part.
    case ArgErrorKind::Raised:
        return PyErr(std::move(err.exc));
    case ArgErrorKind::None:
        break;
    }
    fatal_fault("arg_count_error without an error");
}

// ---- converters -------------------------------------------------------------------------

namespace {

// Machine-size values follow the 32-bit target.
constexpr int64_t kMaxSize = INT32_MAX;
// Values travel as int64_t but must fit 32 bits: 2147483647 passes, while 2147483648 is refused
// even though get_i64 can hold it.
constexpr int64_t kMinSize = INT32_MIN;

PyErr too_large(VirtualMachine& vm, const char* label) {
    return new_overflow_error(vm,
                              fmt::format("Python int too large to convert to type '{}'", label));
}

// The int payload of an int instance, or the downcast / payload errors.
CallResult<const BigInt*> int_payload_arg(VirtualMachine& vm, ObjectHeader* v) {
    if (!object_is_instance_of_type(v, vm.ctx->int_type))
        return new_downcast_type_error(vm, vm.ctx->int_type, v);
    // Being an instance of int is not enough to read a number; int_value needs the PyInt payload,
    // so that is tested separately and has its own error.
    if (!has_payload<PyInt>(v))
        return new_runtime_error(vm, fmt::format("Expected payload 'int' but '{}' found.",
                                                 type_short_name(v->type_obj())));
    // Hands out a pointer, not a copy. Callers must keep v referenced while they read through it,
    // as u32() and i32() do with their local v.
    return &int_value(v);
}

}  // namespace

CallResult<int64_t> int_to_native_int(VirtualMachine& vm, ObjectHeader* v) {
    DZ_TRY(const BigInt* b, int_payload_arg(vm, v));
    int64_t x;
    // get_i64 has to come first: x is uninitialized until it succeeds, and the short circuit keeps
    // the range tests from reading it.
    if (!b->get_i64(x) || x > kMaxSize || x < kMinSize) return too_large(vm, "isize");
    return x;
}

// Unlike int_to_native_int, this also takes objects that are not ints, by asking number_index_opt
// for their index value.
CallResult<int64_t> arg_to_index(VirtualMachine& vm, ObjectHeader* v) {
    OwnedRef idx;
    if (has_payload<PyInt>(v)) {
        idx = OwnedRef::borrow(v);
    } else {
        // Three outcomes: a raised error propagates through DZ_TRY, an empty result means the
        // object offers no index conversion and becomes the TypeError below, and anything else is
        // read as an int.
        DZ_TRY(idx, number_index_opt(vm, v));
        if (!idx)
            return new_type_error(vm, fmt::format("'{}' object cannot be interpreted as an integer",
                                                  type_slot_name(v->type_obj())));
    }
    int64_t x;
    if (!int_value(idx.get()).get_i64(x) || x > kMaxSize || x < kMinSize)
        return too_large(vm, "isize");
    return x;
}

CallResult<bool> arg_to_bool(VirtualMachine& vm, ObjectHeader* v) {
    if (!has_payload<PyInt>(v))
        return new_type_error(vm, fmt::format("Expected type bool, not {}",
                                              type_short_name(v->type_obj())));
    // The test above goes by payload rather than by class, so the answer is simply whether the
    // stored integer is nonzero.
    return !int_value(v).is_zero();
}

// For setters, where a null value stands for deletion of the attribute.
VoidResult require_value(VirtualMachine& vm, ObjectHeader* value) {
    if (!value) return new_type_error(vm, "can't delete attribute");
    return VoidResult();
}

// ---- ArgBinder --------------------------------------------------------------------------

ArgBinder::ArgBinder(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                     uint32_t least, uint32_t most)
    : vm_(vm), args_(args), d_(d) {
    // d.bound counts leading arguments that messages must leave out. With bound 1, least 2, most 3
    // and four positionals, the arity becomes 1..2 and given 3. The tests stop the unsigned
    // subtraction from wrapping when bound is larger. These numbers feed messages only; they don't
    // limit what the binder takes.
    arity_.least = least > d.bound ? least - d.bound : 0;
    arity_.most = most > d.bound ? most - d.bound : 0;
    // Counted now because each later take shortens the list, and finish() still has to report the
    // original number.
    uint32_t n = args.npos();
    given_ = n > d.bound ? n - d.bound : 0;
}

OwnedRef ArgBinder::required() {
    // The first failure sticks: later steps return empty values and consume nothing, so callers
    // can bind all parameters in a row and check once, in finish().
    if (failed()) return OwnedRef();
    OwnedRef v = args_.args.take_front();
    if (!v) fail(ArgErrorKind::TooFew);
    return v;
}

void ArgBinder::skip() {
    if (failed()) return;
    if (args_.args.empty()) {
        fail(ArgErrorKind::TooFew);
        return;
    }
    args_.args.drop_front();
}

// Records no error for a missing argument. An empty result means either absent or already failed,
// and only finish() tells the two apart.
OwnedRef ArgBinder::optional() {
    if (failed()) return OwnedRef();
    return args_.args.take_front();
}

OwnedRef ArgBinder::pos_or_kw(std::string_view name, bool req, uint32_t pos) {
    if (failed()) return OwnedRef();
    // A positional value wins. A keyword of the same name then stays in kwargs, where finish()
    // reports it as unexpected unless rest_keywords() collects it.
    if (OwnedRef v = args_.args.take_front()) return v;
    if (!args_.kwargs.empty())
        if (OwnedRef v = args_.kwargs.take(name)) return v;
    if (req) {
        err_.kind = ArgErrorKind::MissingRequired;
        err_.name = std::string(name);
        err_.pos = pos;
    }
    return OwnedRef();
}

OwnedRef ArgBinder::keyword_only(std::string_view name) {
    if (failed() || args_.kwargs.empty()) return OwnedRef();
    return args_.kwargs.take(name);
}

// Call this after the named positional parameters, since it takes everything left. Without it,
// finish() rejects surplus positionals as too many.
std::vector<OwnedRef> ArgBinder::rest() {
    if (failed()) return {};
    return args_.args.take_all();
}

KwargsMap ArgBinder::rest_keywords() {
    if (failed()) return KwargsMap();
    // finish() looks at this same map afterwards, so the move has to leave it empty for the call
    // to be accepted.
    return std::move(args_.kwargs);
}

void ArgBinder::raise(PyErr e) {
    // Keeps the earlier error, so the caller sees the problem met first in binding order.
    if (failed()) return;
    err_.kind = ArgErrorKind::Raised;
    err_.exc = std::move(e).take();
}

OwnedRef ArgBinder::str() {
    OwnedRef v = required();
    if (v && !is_str(v.get())) {
        raise(new_downcast_type_error(vm_, vm_.ctx->str_type, v.get()));
        return OwnedRef();
    }
    return v;
}

OwnedRef ArgBinder::optional_str() {
    OwnedRef v = optional();
    if (v && !is_str(v.get())) {
        raise(new_downcast_type_error(vm_, vm_.ctx->str_type, v.get()));
        return OwnedRef();
    }
    return v;
}

int64_t ArgBinder::index() {
    OwnedRef v = required();
    // The 0 returned on failure looks like a real zero, so the result means nothing until finish()
    // has succeeded. The other numeric getters follow the same rule.
    if (!v) return 0;
    CallResult<int64_t> r = arg_to_index(vm_, v.get());
    if (r.is_err()) {
        raise(r.take_err());
        return 0;
    }
    return r.take();
}

int64_t ArgBinder::native_int() {
    // Takes int instances only; an object that merely converts to an index is refused here but
    // accepted by index().
    OwnedRef v = required();
    if (!v) return 0;
    CallResult<int64_t> r = int_to_native_int(vm_, v.get());
    if (r.is_err()) {
        raise(r.take_err());
        return 0;
    }
    return r.take();
}

uint32_t ArgBinder::u32() {
    OwnedRef v = required();
    if (!v) return 0;
    CallResult<const BigInt*> b = int_payload_arg(vm_, v.get());
    if (b.is_err()) {
        raise(b.take_err());
        return 0;
    }
    const BigInt* bi = b.take();
    // Tested before the range so that the two failures differ: -1 raises ValueError, 4294967296
    // raises OverflowError.
    if (bi->is_negative()) {
        raise(new_value_error(vm_, "can't convert negative number to unsigned"));
        return 0;
    }
    uint32_t x;
    if (!bi->get_u32(x)) {
        raise(too_large(vm_, "u32"));
        return 0;
    }
    return x;
}

int32_t ArgBinder::i32() {
    OwnedRef v = required();
    if (!v) return 0;
    CallResult<const BigInt*> b = int_payload_arg(vm_, v.get());
    if (b.is_err()) {
        raise(b.take_err());
        return 0;
    }
    int32_t x;
    // Both directions share one error: 2147483648 and -2147483649 are each too large for i32.
    if (!b.take()->get_i32(x)) {
        raise(too_large(vm_, "i32"));
        return 0;
    }
    return x;
}

OwnedRef ArgBinder::type() {
    OwnedRef v = required();
    if (v && !is_type(v.get())) {
        raise(new_downcast_type_error(vm_, vm_.ctx->type_type, v.get()));
        return OwnedRef();
    }
    return v;
}

// Three-valued: 1 or 0 for a given argument, -1 when it is absent. A failed conversion also gives
// -1, which finish() then turns into the error.
int ArgBinder::optional_bool() {
    OwnedRef v = optional();
    if (!v) return -1;
    CallResult<bool> r = arg_to_bool(vm_, v.get());
    if (r.is_err()) {
        raise(r.take_err());
        return -1;
    }
    return r.take() ? 1 : 0;
}

// Must be the last step, as it is where recorded failures surface. A recorded error goes first,
// then leftover positionals, then leftover keywords. Each failing path empties the argument
// record; on success it is already empty.
VoidResult ArgBinder::finish() {
    if (failed()) {
        args_.clear();
        return arg_count_error(vm_, std::move(err_), arity_, given_, d_);
    }
    if (!args_.args.empty()) {
        args_.clear();
        return arg_count_error(vm_, ArgError{ArgErrorKind::TooMany, {}, 0, {}}, arity_, given_,
                               d_);
    }
    if (!args_.kwargs.empty()) {
        // The message is built before clear() because it reads the key out of the map.
        VoidResult r = unexpected_keyword_error(vm_, args_.kwargs, d_);
        args_.clear();
        return r;
    }
    return VoidResult();
}

// ---- fixed binders ----------------------------------------------------------------------

VoidResult check_arguments_consumed(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Takes nothing, so finish() fails on whatever is left in args. The 0..0 arity only shapes the
    // message, as in "expected 0 arguments, got 1".
    ArgBinder b(vm, args, d, 0, 0);
    return b.finish();
}

ObjResult bind_one_argument(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef v = b.required();
    // v may be empty up to here; finish() turns that into an error, so a returned value is always
    // present.
    DZ_CHECK(b.finish());
    return v;
}

CallResult<std::pair<OwnedRef, OwnedRef>> bind_two_arguments(VirtualMachine& vm, FuncArgs& args,
                                                             const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef a = b.required();
    OwnedRef c = b.required();
    DZ_CHECK(b.finish());
    return std::pair<OwnedRef, OwnedRef>(std::move(a), std::move(c));
}

CallResult<std::pair<OwnedRef, OwnedRef>> bind_one_or_two_arguments(VirtualMachine& vm,
                                                                    FuncArgs& args,
                                                                    const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef a = b.required();
    // The second element stays empty when the argument is absent, so callers must test it before
    // use; bind_ternary_arguments fills in None instead.
    OwnedRef c = b.optional();
    DZ_CHECK(b.finish());
    return std::pair<OwnedRef, OwnedRef>(std::move(a), std::move(c));
}

ObjResult bind_one_str_argument(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef v = b.str();
    DZ_CHECK(b.finish());
    return v;
}

CallResult<std::pair<OwnedRef, OwnedRef>> bind_str_and_object_arguments(VirtualMachine& vm,
                                                                        FuncArgs& args,
                                                                        const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    // Checked before the second argument is looked for, so a lone argument that is not a str gives
    // the type error rather than the count error.
    OwnedRef a = b.str();
    OwnedRef c = b.required();
    DZ_CHECK(b.finish());
    return std::pair<OwnedRef, OwnedRef>(std::move(a), std::move(c));
}

CallResult<int64_t> bind_one_index_argument(VirtualMachine& vm, FuncArgs& args,
                                            const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    int64_t i = b.index();
    DZ_CHECK(b.finish());
    return i;
}

CallResult<std::pair<OwnedRef, OwnedRef>> bind_ternary_arguments(VirtualMachine& vm,
                                                                 FuncArgs& args) {
    // Keywords are refused before the count is looked at. The map is not empty here, so r surely
    // holds an error to take.
    if (!args.kwargs.empty()) {
        VoidResult r = unexpected_keyword_error(vm, args.kwargs, CallDescription());
        args.clear();
        return r.take_err();
    }
    uint32_t n = args.npos();
    if (n != 1 && n != 2) {
        args.clear();
        return new_type_error(vm, fmt::format("expected 1 or 2 arguments, got {}", n));
    }
    OwnedRef a = args.args.take_front();
    OwnedRef c = args.args.take_front();
    // With n equal to 1 the second take_front comes back empty, and None replaces it so that
    // callers get two usable references.
    if (!c) c = OwnedRef::borrow(vm.ctx->none_value);
    return std::pair<OwnedRef, OwnedRef>(std::move(a), std::move(c));
}

CallResult<OwnedRef> bind_one_positional_and_rest(VirtualMachine& vm, FuncArgs& args,
                                                  const CallDescription& d) {
    // Takes only the first positional. Remaining positionals and all keywords stay in args for the
    // caller, which is why no finish() check is made here.
    OwnedRef v = args.args.take_front();
    if (!v) {
        Arity a{d.bound < 1 ? 1u - d.bound : 0u, d.bound < 1 ? 1u - d.bound : 0u};
        args.clear();
        return arg_count_error(vm, ArgError{ArgErrorKind::TooFew, {}, 0, {}}, a, 0, d);
    }
    return v;
}

}  // namespace dz
