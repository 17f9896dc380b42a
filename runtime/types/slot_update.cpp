/*
 * Connects the special methods of a class to the native slot fields in its TypeSlotRecord, in both
 * directions. At call time a slot function takes the native arguments, looks up the special method
 * by its table row through call_special_method and converts the result to what the slot promises.
 * At update time update_one_slot_along searches the MRO for the row's name and stores a native
 * entry taken from a slot wrapper, stores the Python-level function from python_slot_function, or
 * inherits the field. update_slots_for_name is the entry for a changed attribute: it updates the
 * class first and its subclasses afterwards, because subclasses copy fields from their bases. Row
 * numbers index kSlotDefs and slot ids name the fields; the two must not be mixed up.
 */
#include "runtime/types/slot_update.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_cache.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/inherit.h"
#include "runtime/types/slot_setup.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type_services.h"
#include "runtime/call/call.h"
#include "runtime/call/func_args.h"
#include "types/bytes/memoryview.h"

namespace dz {

// ---- calling special methods -----------------------------------------------------------

ObjResult call_special_method(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* name,
                              ObjectHeader* const* args, size_t nargs) {
    // The lookup result stays owned until the call returns, so a method that replaces or deletes
    // itself on the class keeps running on a live object.
    OwnedRef attr = type_lookup(self->type_obj(), name);
    if (!attr) return new_attribute_error(vm, as_wtf8(name));
    // A slot wrapper (a native base's __setitem__ reached from a subclass)
    // is called with the receiver first, as its bound method-wrapper would
    // call it: the same checks, without a method-wrapper made per call.
    if (type_of(attr.get())->has_flag(tpflags::METHOD_DESCRIPTOR) ||
        attr->type_obj() == vm.ctx->wrapper_descriptor_type) {
        // The receiver plus up to three arguments fit on the stack; with nargs = 4 five places are
        // needed and the vector takes over. Both hold borrowed pointers, so the caller must keep
        // the arguments alive during the call.
        ObjectHeader* buf[4];
        std::vector<ObjectHeader*> big;
        ObjectHeader** all = buf;
        if (nargs + 1 > 4) {
            big.resize(nargs + 1);
            all = big.data();
        }
        all[0] = self;
        for (size_t i = 0; i < nargs; ++i) all[i + 1] = args[i];
        return call_object(vm, attr.get(), all, nargs + 1);
    }
    // Other attributes (a staticmethod, a callable instance, a custom descriptor) go through
    // binding first. The bound result already accounts for the receiver, so only the original
    // arguments are passed.
    DZ_TRY(OwnedRef bound, bind_class_attribute(vm, attr.get(), self));
    return call_object(vm, bound.get(), args, nargs);
}

namespace {
// Calls `callable` with the caller's argument record, `first` (when not null)
// inserted before the positional values.
ObjResult call(VirtualMachine& vm, ObjectHeader* callable, ObjectHeader* first, FuncArgs& args) {
    // args is the caller's own record, taken by reference, so this insertion is visible to the
    // caller. A record should therefore go through here once only.
    if (first) args.args.push_front(OwnedRef::borrow(first));
    return call_object(vm, callable, take_func_args(args));
}
}  // namespace

namespace {
// Slot functions go from a row number to the interned name here, which lets a template parameter
// alone select the method that is called.
ObjectHeader* row_name(size_t row) { return slotdef_name(row); }

ObjResult call_row0(VirtualMachine& vm, size_t row, ObjectHeader* self) {
    return call_special_method(vm, self, row_name(row));
}
ObjResult call_row1(VirtualMachine& vm, size_t row, ObjectHeader* self, ObjectHeader* a) {
    return call_special_method(vm, self, row_name(row), &a, 1);
}
// The local array only has to outlive the call, since call_special_method reads the arguments
// before it returns.
ObjResult call_row2(VirtualMachine& vm, size_t row, ObjectHeader* self, ObjectHeader* a,
                    ObjectHeader* b) {
    ObjectHeader* args[2] = {a, b};
    return call_special_method(vm, self, row_name(row), args, 2);
}

PyErr nesting_error(VirtualMachine& vm) {
    return new_recursion_error(vm, "maximum recursion depth exceeded while calling a Python object");
}

// Row numbers of the table used by the slot functions.
enum : size_t {
    kBuffer = 0, kInit = 2, kNew = 3, kDel = 4, kRepr = 5, kStr = 6, kHash = 7, kCall = 8,
    kIter = 9, kNext = 10, kGetAttribute = 11, kGetAttr = 12, kSetAttr = 13, kDelAttr = 14,
    kEq = 15, kGet = 21, kSet = 22, kDelete = 23, kMapLen = 24, kMapGet = 25, kMapSet = 26,
    kMapDel = 27, kSeqLen = 28, kSeqGet = 29, kSeqSet = 30, kSeqDel = 31, kContains = 32,
    kBool = 78, kSeqMul = 83, kSeqIMul = 86,
};

// ---- the slot functions -----------------------------------------------------------------

template <size_t Row>
ObjResult slot_unary(VirtualMachine& vm, ObjectHeader* a) {
    return call_row0(vm, Row, a);
}
// Calls the method of the left operand: for a + b the receiver is a and the argument is b.
template <size_t Row>
ObjResult slot_binary_left(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return call_row1(vm, Row, a, b);
}
// Right form: (left operand, right operand); the reflected method of the
// right operand is called with the left one.
template <size_t Row>
ObjResult slot_binary_right(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return call_row1(vm, Row, b, a);
}
// A missing or None modulus is dropped, so pow(a, b) reaches a two-operand method as (a, b) and a
// method without a third parameter still works. Only a real modulus gives the three-operand call.
template <size_t Row>
ObjResult slot_ternary(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, ObjectHeader* m) {
    if (!m || m == vm.ctx->none_value) return call_row1(vm, Row, a, b);
    return call_row2(vm, Row, a, b, m);
}
// The operands arrive in source order but the receiver is the right one: for pow(a, b) the method
// is looked up on b and is given a. The modulus follows the same rule as in slot_ternary.
template <size_t Row>
ObjResult slot_ternary_right(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                             ObjectHeader* m) {
    if (!m || m == vm.ctx->none_value) return call_row1(vm, Row, b, a);
    return call_row2(vm, Row, b, a, m);
}

// The result is compared by identity with the two bool singletons, so a method that returns 1 or 0
// gets the TypeError rather than being read as true or false.
CallResult<bool> slot_nb_bool(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(OwnedRef r, call_row0(vm, kBool, self));
    if (r.get() == vm.ctx->true_value) return true;
    if (r.get() == vm.ctx->false_value) return false;
    return new_type_error(vm, fmt::format("__bool__ should return bool, returned {}",
                                          type_short_name(r->type_obj())));
}

// Serves the mapping and the sequence length fields alike. The result must be an int from 0 to
// 2147483647: -1 gives ValueError, 2147483648 gives OverflowError, and a non-int gives TypeError.
CallResult<int64_t> slot_len(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(OwnedRef r, call_row0(vm, kMapLen, self));
    if (!is_int(r.get()))
        return new_type_error(vm, fmt::format("'{}' object cannot be interpreted as an integer",
                                              type_slot_name(r->type_obj())));
    int64_t n = 0;
    bool fits = int_to_i64(r.get(), n);
    if (fits && n < 0) return new_value_error(vm, "__len__() should return >= 0");
    // A value outside int64 leaves n without meaning, so the sign comes from a comparison with
    // zero: -2**100 is a ValueError, while 2**100 falls through to the OverflowError below. A
    // failed comparison also ends in the OverflowError.
    if (!fits) {
        // Only the sign of a big value matters here.
        OwnedRef zero = int_from_i64(0);
        ObjResult lt = object_rich_compare(vm, r.get(), zero.get(), PyComparisonOp::Less);
        if (lt.ok() && lt.value() == vm.ctx->true_value)
            return new_value_error(vm, "__len__() should return >= 0");
    }
    if (!fits || n > 0x7FFFFFFF)
        return new_overflow_error(vm, "cannot fit 'int' into an index-sized integer");
    return n;
}

ObjResult slot_mp_subscript(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    return call_row1(vm, kMapGet, self, key);
}
// One field serves assignment and deletion. A null value means delete, so the null test must come
// before anything that uses value; a None value is an ordinary assignment.
VoidResult slot_mp_ass_subscript(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key,
                                 ObjectHeader* value) {
    ObjResult r = value ? call_row2(vm, kMapSet, self, key, value) : call_row1(vm, kMapDel, self, key);
    if (r.is_err()) return r.take_err();
    return VoidResult();
}
// The index is boxed unchanged: a negative i reaches the Python method as the same negative
// number. The owned reference keeps the boxed int alive across the call.
ObjResult slot_sq_item(VirtualMachine& vm, ObjectHeader* self, int64_t i) {
    OwnedRef idx = int_from_i64(i);
    return call_row1(vm, kSeqGet, self, idx.get());
}
// Follows the null-means-delete rule of slot_mp_ass_subscript, with the native index boxed first
// because both methods need it.
VoidResult slot_sq_ass_item(VirtualMachine& vm, ObjectHeader* self, int64_t i, ObjectHeader* value) {
    OwnedRef idx = int_from_i64(i);
    ObjResult r = value ? call_row2(vm, kSeqSet, self, idx.get(), value)
                        : call_row1(vm, kSeqDel, self, idx.get());
    if (r.is_err()) return r.take_err();
    return VoidResult();
}
template <size_t Row>
ObjResult slot_sq_repeat(VirtualMachine& vm, ObjectHeader* self, int64_t n) {
    OwnedRef count = int_from_i64(n);
    return call_row1(vm, Row, self, count.get());
}
// Unlike slot_nb_bool, this accepts a result of any type and reduces it to its truth value, so a
// method returning 3 means "contained". The two identity tests only spare the general truth test
// for real bools, and an error from that test is passed on.
CallResult<bool> slot_sq_contains(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(OwnedRef r, call_row1(vm, kContains, self, value));
    if (r.get() == vm.ctx->true_value) return true;
    if (r.get() == vm.ctx->false_value) return false;
    return object_is_true(vm, r.get());
}

// An object whose __call__ leads back to itself could nest native frames without end, so the depth
// is checked before the lookup. The guard must stay alive until the call returns for this level to
// be counted.
ObjResult slot_tp_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    NativeNestingGuard g(vm);
    if (nesting_too_deep(vm, g)) return nesting_error(vm);
    OwnedRef attr = type_lookup(self->type_obj(), row_name(kCall));
    if (!attr) return new_attribute_error(vm, "__call__");
    // A method descriptor is called unbound with self put in front of the positional values, which
    // saves a bound method object. Anything else is bound first, and then self must not be
    // inserted again, hence the null.
    if (type_of(attr.get())->has_flag(tpflags::METHOD_DESCRIPTOR))
        return call(vm, attr.get(), self, args);
    DZ_TRY(OwnedRef bound, bind_class_attribute(vm, attr.get(), self));
    return call(vm, bound.get(), nullptr, args);
}

VoidResult slot_tp_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    OwnedRef attr = type_lookup(self->type_obj(), row_name(kInit));
    if (!attr) return new_attribute_error(vm, "__init__");
    // The lambda gathers the two ways of calling into one result, so the None check below covers
    // both. It runs once, as call() alters the argument record.
    auto run = [&]() -> ObjResult {
        if (type_of(attr.get())->has_flag(tpflags::METHOD_DESCRIPTOR))
            return call(vm, attr.get(), self, args);
        DZ_TRY(OwnedRef bound, bind_class_attribute(vm, attr.get(), self));
        return call(vm, bound.get(), nullptr, args);
    };
    ObjResult r = run();
    if (r.is_err()) return r.take_err();
    // An __init__ that returns a value is an error even though it ran to its end; its effects on
    // self are not undone.
    if (r.value() != vm.ctx->none_value)
        return new_type_error(vm, fmt::format("__init__() should return None, not '{}'",
                                              type_short_name(r.value()->type_obj())));
    return VoidResult();
}

// The method is read from the class by ordinary attribute access, and since __new__ behaves as a
// static method, cls has to be passed explicitly. The address of this function is also a marker:
// the tp_new case of update_one_slot_along compares against it to recognise classes with a
// Python-level __new__.
ObjResult slot_tp_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    DZ_TRY(OwnedRef f, get_attr(vm, cls, row_name(kNew)));
    return call(vm, f.get(), cls, args);
}

VoidResult slot_tp_del(VirtualMachine& vm, ObjectHeader* self) {
    ObjResult r = call_row0(vm, kDel, self);
    if (r.is_err()) return r.take_err();
    return VoidResult();
}

// Shared by the repr and str rows; the row also supplies the method name for the error text. A
// subclass of str should pass according to is_str, and the object is returned as the method gave
// it.
template <size_t Row>
ObjResult slot_text(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(OwnedRef r, call_row0(vm, Row, self));
    if (!is_str(r.get()))
        return new_type_error(vm, fmt::format("{} returned non-string (type {})", kSlotDefs[Row].name,
                                              type_slot_name(r->type_obj())));
    return r;
}

CallResult<int64_t> slot_tp_hash(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(OwnedRef r, call_row0(vm, kHash, self));
    if (!is_int(r.get())) return new_type_error(vm, "__hash__ method should return an integer");
    int64_t h = 0;
    // A hash of -1 is turned into -2, the usual Python convention, so -1 does not come out of this
    // branch. An int too large for int64 is hashed as an int object instead of being cut off:
    // 2**100 yields hash(2**100).
    if (int_to_i64(r.get(), h)) return h == -1 ? int64_t(-2) : h;
    return object_hash(vm, r.get());
}

// A class can set __iter__ to None to declare itself not iterable. Without this test the None
// would be called and the error would speak of calling NoneType. When the name is missing
// altogether, call_special_method raises the AttributeError.
ObjResult slot_tp_iter(VirtualMachine& vm, ObjectHeader* self) {
    OwnedRef f = type_lookup(self->type_obj(), row_name(kIter));
    if (f && f.get() == vm.ctx->none_value)
        return new_type_error(vm, fmt::format("'{}' object is not iterable",
                                              type_slot_name(self->type_obj())));
    return call_row0(vm, kIter, self);
}

// A StopIteration raised by __next__ is handed on as it is: it is the end
// with its value, which next() and `yield from` pass on and the other
// consumers (iter_next) take as the plain end.
ObjResult slot_tp_iternext(VirtualMachine& vm, ObjectHeader* self) { return call_row0(vm, kNext, self); }

// Asks the class's __getattribute__ (object's own when the class only adds
// __getattr__) for `name` on `self`.
static ObjResult ask_getattribute(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* self, ObjectHeader* name) {
    OwnedRef method = type_lookup(cls, row_name(kGetAttribute));
    if (!method) return object_generic_getattro(vm, self, name);
    // Most such classes only add __getattr__, so this is object's native
    // __getattribute__ behind a slot wrapper. Calling the native function
    // the wrapper holds skips the wrapper's argument checks and the call
    // machinery: attribute reads on these objects take about a third less
    // time that way (a loop of reads on a class with __getattr__).
    if (PyWrapper* w = as_slot_wrapper(method.get()); w && w->wrapped.kind == SlotFuncKind::GetAttro)
        return reinterpret_cast<GetAttroFunc>(w->wrapped.entry)(vm, self, name);
    // Reached for a __getattribute__ written in Python, or a wrapper of another kind. A plain
    // function gets self as its first argument; other objects are bound and then receive the name
    // alone.
    if (type_of(method.get())->has_flag(tpflags::METHOD_DESCRIPTOR)) {
        ObjectHeader* args[2] = {self, name};
        return call_object(vm, method.get(), args, 2);
    }
    DZ_TRY(OwnedRef bound, bind_class_attribute(vm, method.get(), self));
    return call_object(vm, bound.get(), &name, 1);
}

// tp_getattro of a class whose Python code defines __getattribute__ or
// __getattr__: __getattribute__ answers, and when it raises AttributeError
// and the class has __getattr__, that one answers instead.
ObjResult getattro_via_dunders(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* name) {
    ObjectHeader* cls = self->type_obj();
    ObjResult answer = ask_getattribute(vm, cls, self, name);
    // Only AttributeError opens the way to __getattr__. A ValueError raised inside
    // __getattribute__, for instance, goes straight to the caller.
    if (answer.ok() || !exception_matches(answer.err(), vm.ctx->exc_AttributeError)) return answer;
    // Without this test a class lacking __getattr__ would get an AttributeError naming
    // "__getattr__" from call_row1, and the original one naming the wanted attribute would be
    // lost.
    if (!type_has_attr_cached(cls, row_name(kGetAttr))) return answer;
    PyErr replaced = answer.take_err();  // __getattr__'s outcome stands instead
    (void)replaced;
    return call_row1(vm, kGetAttr, self, name);
}

// A null value selects __delattr__, as in the item slots. What the method returns is dropped and
// only its error is kept.
VoidResult slot_tp_setattro(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* name,
                            ObjectHeader* value) {
    ObjResult r = value ? call_row2(vm, kSetAttr, self, name, value) : call_row1(vm, kDelAttr, self, name);
    if (r.is_err()) return r.take_err();
    return VoidResult();
}

// One function serves all six operators, with op choosing the method name. A missing method
// answers NotImplemented instead of raising, which lets the caller try the reflected comparison.
ObjResult slot_tp_richcompare(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other,
                              PyComparisonOp op) {
    ObjectHeader* name = compare_op_method_name(op);
    OwnedRef attr = type_lookup(self->type_obj(), name);
    if (!attr) return OwnedRef::borrow(vm.ctx->not_implemented_value);
    if (type_of(attr.get())->has_flag(tpflags::METHOD_DESCRIPTOR)) {
        ObjectHeader* args[2] = {self, other};
        return call_object(vm, attr.get(), args, 2);
    }
    ObjResult b = bind_class_attribute(vm, attr.get(), self);
    if (b.is_err()) {
        // An AttributeError while binding counts as "no such method" and becomes NotImplemented.
        // The test covers binding alone: an AttributeError raised by the comparison method itself
        // is passed on.
        if (exception_matches(b.err(), vm.ctx->exc_AttributeError))
            return OwnedRef::borrow(vm.ctx->not_implemented_value);
        return b;
    }
    OwnedRef bound = b.take();
    return call_object(vm, bound.get(), &other, 1);
}

// Native callers use null for an absent instance or owner, but a Python method must receive real
// objects, so both become None. The depth check is needed since a __get__ can trigger further
// descriptor reads natively.
ObjResult slot_tp_descr_get(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* obj,
                            ObjectHeader* type) {
    NativeNestingGuard g(vm);
    if (nesting_too_deep(vm, g)) return nesting_error(vm);
    ObjectHeader* none = vm.ctx->none_value;
    return call_row2(vm, kGet, self, obj ? obj : none, type ? type : none);
}

// A null value selects __delete__, which receives only the instance; otherwise __set__ receives
// the instance and the value.
VoidResult slot_tp_descr_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* obj,
                             ObjectHeader* value) {
    ObjResult r = value ? call_row2(vm, kSet, self, obj, value) : call_row1(vm, kDelete, self, obj);
    if (r.is_err()) return r.take_err();
    return VoidResult();
}

// Erases the signature so that differently typed functions fit one table. The pointer must be cast
// back to its exact type before it is called, so a function returned for a row has to match the
// type of that row's field.
template <class F>
OpaqueFunc opaque(F f) {
    return reinterpret_cast<OpaqueFunc>(f);
}

// Picks the adapter whose signature fits the row's field. The unary and ternary variants are
// tested first because they take one or three operands; only what remains is binary, where the
// sub-kind decides between left and right form.
template <size_t Row>
OpaqueFunc number_slot() {
    const SlotDef& d = kSlotDefs[Row];
    if (d.variant == SlotFuncKind::NumUnary) return opaque(&slot_unary<Row>);
    if (d.variant == SlotFuncKind::NumTernary) return opaque(&slot_ternary<Row>);
    if (d.variant == SlotFuncKind::NumTernaryRight) return opaque(&slot_ternary_right<Row>);
    if (d.kind == kSubKindRight) return opaque(&slot_binary_right<Row>);
    return opaque(&slot_binary_left<Row>);
}

// Builds one number_slot instance per row, shifted by 33: index 0 stands for row 33 and index 44
// for row 77. The table holds functions that return the entry, so kSlotDefs is read when a row is
// asked for.
template <size_t... Rows>
constexpr auto number_table(std::index_sequence<Rows...>) {
    return std::array<OpaqueFunc (*)(), sizeof...(Rows)>{{&number_slot<Rows + 33>...}};
}
}  // namespace

NewFunc python_new_slot() { return &slot_tp_new; }
IterNextFunc python_next_slot() { return &slot_tp_iternext; }
ObjResult python_next_keep_stop(VirtualMachine& vm, ObjectHeader* self) { return call_row0(vm, kNext, self); }

// Rows that share a field must return the same function here, as with set and delete pairs or the
// six comparisons; otherwise the field's content would depend on which row was updated last. A
// null result means that there is no Python-level function to store.
OpaqueFunc python_slot_function(size_t row) {
    switch (row) {
        case 0: return opaque(&python_buffer_slot);
        case 1: return nullptr;  // __release_buffer__ sets flags, not a slot
        case kInit: return opaque(&slot_tp_init);
        case kNew: return opaque(&slot_tp_new);
        case kDel: return opaque(&slot_tp_del);
        case kRepr: return opaque(&slot_text<kRepr>);
        case kStr: return opaque(&slot_text<kStr>);
        case kHash: return opaque(&slot_tp_hash);
        case kCall: return opaque(&slot_tp_call);
        case kIter: return opaque(&slot_tp_iter);
        case kNext: return opaque(&slot_tp_iternext);
        case kGetAttribute: case kGetAttr: return opaque(&getattro_via_dunders);
        case kSetAttr: case kDelAttr: return opaque(&slot_tp_setattro);
        case 15: case 16: case 17: case 18: case 19: case 20: return opaque(&slot_tp_richcompare);
        case kGet: return opaque(&slot_tp_descr_get);
        case kSet: case kDelete: return opaque(&slot_tp_descr_set);
        case kMapLen: case kSeqLen: return opaque(&slot_len);
        case kMapGet: return opaque(&slot_mp_subscript);
        case kMapSet: case kMapDel: return opaque(&slot_mp_ass_subscript);
        case kSeqGet: return opaque(&slot_sq_item);
        case kSeqSet: case kSeqDel: return opaque(&slot_sq_ass_item);
        case kContains: return opaque(&slot_sq_contains);
        case kBool: return opaque(&slot_nb_bool);
        case 82: case 85: return nullptr;  // sq_concat, sq_inplace_concat
        // Row 84 gets the instance made for row 83, so a repeat through either row calls row 83's
        // method on the sequence.
        case kSeqMul: case 84: return opaque(&slot_sq_repeat<kSeqMul>);
        case kSeqIMul: return opaque(&slot_sq_repeat<kSeqIMul>);
        default: break;
    }
    static const auto table = number_table(std::make_index_sequence<78 - 33>());
    if (row >= 33 && row < 78) return table[row - 33]();
    if (row >= 79 && row <= 81) {
        static const OpaqueFunc unary[3] = {opaque(&slot_unary<79>), opaque(&slot_unary<80>),
                                            opaque(&slot_unary<81>)};
        return unary[row - 79];
    }
    return nullptr;
}

// ---- update_one_slot -----------------------------------------------------------------------

namespace {
// The wrapper kinds acceptable for a field: two where one field combines setting and deleting,
// else one. The constructors are implicit on purpose, so call sites can pass a braced kind. With
// one kind the second element is a copy and n keeps it out of the scan.
struct Kinds {
    SlotFuncKind k[2];
    int n;
    Kinds(SlotFuncKind a) : k{a, a}, n(1) {}
    Kinds(SlotFuncKind a, SlotFuncKind b) : k{a, b}, n(2) {}
};

// An empty value means that no class in the MRO has the name, and at has no meaning then.
struct Found {
    OwnedRef value;
    size_t at = SIZE_MAX;  // index in the MRO of the defining class
};

// The first class in MRO order wins, as in an ordinary lookup, but the position is kept too
// because native_entry needs it.
Found find_along(const std::vector<OwnedRef>& mro, ObjectHeader* name) {
    for (size_t i = 0; i < mro.size(); ++i)
        if (OwnedRef v = type_own_attr_get(mro[i].get(), name)) return Found{std::move(v), i};
    return Found{};
}

// A wrapper of one of `kinds` whose class is in mro[at..]: its entry.
OpaqueFunc native_entry(const Found& f, const std::vector<OwnedRef>& mro,
                        Kinds kinds) {
    // The class check matters when a wrapper is borrowed, such as __len__ = list.__len__ in a
    // class not derived from list. Its native function expects a list, so storing it directly
    // would hand it a foreign object. Null makes the caller use the Python-level function, which
    // calls the wrapper with its checks.
    PyWrapper* w = f.value ? as_slot_wrapper(f.value.get()) : nullptr;
    if (!w) return nullptr;
    bool kind_ok = false;
    for (int i = 0; i < kinds.n; ++i) kind_ok |= (w->wrapped.kind == kinds.k[i]);
    if (!kind_ok) return nullptr;
    for (size_t i = f.at; i < mro.size(); ++i)
        if (mro[i].get() == w->typ) return w->wrapped.entry;
    return nullptr;
}

bool own_has(ObjectHeader* cls, size_t row) { return type_own_attr_contains(cls, slotdef_name(row)); }

// The first non-empty entry of the row's field among the MRO tail.
OpaqueFunc tail_entry(const std::vector<OwnedRef>& mro, uint16_t off) {
    // Starts at 1 because mro[0] is the class being updated, whose own field may still hold the
    // outdated entry.
    for (size_t i = 1; i < mro.size(); ++i)
        if (OpaqueFunc f = slot_field_get(type_payload(mro[i].get())->slots, off)) return f;
    return nullptr;
}

// Right-operand rows copy the first filled field found at their own offset; other rows leave the
// choice to inherit_slot, which is given just the slot id.
void inherit_row(ObjectHeader* cls, const std::vector<OwnedRef>& mro, const SlotDef& d) {
    if (d.kind == kSubKindRight)
        slot_field_set(type_payload(cls)->slots, d.offset, tail_entry(mro, d.offset));
    else
        inherit_slot(cls, d.slot);
}

// Steps 1 to 4 of the update: inherit when nowhere, the native entry of a
// matching wrapper, else the Python-level slot function.
void general_update(ObjectHeader* cls, const std::vector<OwnedRef>& mro, size_t row,
                    ObjectHeader* name, Kinds kinds) {
    const SlotDef& d = kSlotDefs[row];
    // After a deletion this search finds what the deleted name had hidden, or nothing, so adding,
    // replacing and removing a method all take the same path.
    Found f = find_along(mro, name);
    TypeSlotRecord& r = type_payload(cls)->slots;
    if (!f.value) return inherit_row(cls, mro, d);
    if (OpaqueFunc e = native_entry(f, mro, kinds)) return slot_field_set(r, d.offset, e);
    slot_field_set(r, d.offset, python_slot_function(row));
}

enum class PairKind { Absent, Native, Python };

// Decides a field that combines a setter and a deleter which may come from different classes. Any
// Python-level half forces the Python-level function, since it looks up both methods by name at
// call time and so also reaches a native other half.
void update_pair(ObjectHeader* cls, const std::vector<OwnedRef>& mro, size_t set_row,
                 size_t del_row, SlotFuncKind set_kind, SlotFuncKind del_kind) {
    // The entry is filled in only for Native; in the other two cases it stays null and must not be
    // stored.
    auto classify = [&](size_t row, SlotFuncKind k, OpaqueFunc& entry) {
        Found f = find_along(mro, slotdef_name(row));
        if (!f.value) return PairKind::Absent;
        entry = native_entry(f, mro, Kinds(k));
        return entry ? PairKind::Native : PairKind::Python;
    };
    OpaqueFunc se = nullptr, de = nullptr;
    PairKind s = classify(set_row, set_kind, se);
    PairKind dl = classify(del_row, del_kind, de);
    const SlotDef& d = kSlotDefs[set_row];
    TypeSlotRecord& r = type_payload(cls)->slots;
    OpaqueFunc python = python_slot_function(set_row);
    if (s == PairKind::Python || dl == PairKind::Python) return slot_field_set(r, d.offset, python);
    if (dl == PairKind::Absent) {
        if (s == PairKind::Native) return slot_field_set(r, d.offset, se);
        return inherit_slot(cls, d.slot);
    }
    // Deleter native.
    if (s == PairKind::Absent) return slot_field_set(r, d.offset, de);
    // Both halves are native here. If they share one function it can be stored directly; with a
    // setter from one base and a deleter from another, no single native entry does both, so the
    // Python-level function dispatches between them.
    slot_field_set(r, d.offset, se == de ? se : python);
}
}  // namespace

// The concat test comes before the MRO is fetched, and is repeated in update_one_slot_along
// because that function can also be called directly with a ready MRO.
void update_one_slot(ObjectHeader* cls, size_t row) {
    uint8_t id = kSlotDefs[row].slot;
    if (id == 40 || id == 42) return;  // sq_concat, sq_inplace_concat
    update_one_slot_along(cls, row, type_mro_vec(cls));
}

// Takes the MRO from the caller, with the class itself expected at index 0. Slots with special
// rules are handled in the switch; number, sequence and mapping slots follow in the group branch,
// and the rest go through general_update.
void update_one_slot_along(ObjectHeader* cls, size_t row, const std::vector<OwnedRef>& mro) {
    const SlotDef& d = kSlotDefs[row];
    PyType* t = type_payload(cls);
    TypeSlotRecord& r = t->slots;
    uint8_t id = d.slot;
    ObjectHeader* name = slotdef_name(row);
    if (id == 40 || id == 42) return;  // sq_concat, sq_inplace_concat
    if (mro.empty()) return;

    switch (id) {
        case 1:  // buffer export through Python code is not supported yet
            return general_update(cls, mro, row, name, {SlotFuncKind::GetBuffer});
        case 2: {
            Found f = find_along(mro, name);
            if (f.value) {
                // A ReleaseBuffer wrapper carries no function pointer, so native_entry cannot
                // confirm it; the test of the wrapper's kind decides. The two flag bytes take the
                // place of a function entry here.
                bool native = native_entry(f, mro, {SlotFuncKind::ReleaseBuffer}) != nullptr ||
                              (as_slot_wrapper(f.value.get()) &&
                               as_slot_wrapper(f.value.get())->wrapped.kind == SlotFuncKind::ReleaseBuffer);
                slot_set(r.has_releasebuffer, uint8_t(1));
                slot_set(r.releasebuffer_is_python, uint8_t(native ? 0 : 1));
            } else {
                inherit_slot(cls, 2);
            }
            return;
        }
        case 58:  // getattro
            // A __getattr__ anywhere in the MRO needs the two-step lookup, whatever
            // __getattribute__ is. Otherwise the field depends on __getattribute__ alone, so its
            // row is used even when the change concerned __getattr__.
            if (find_along(mro, slotdef_name(kGetAttr)).value)
                return slot_set(r.tp_getattro, &getattro_via_dunders);
            return general_update(cls, mro, kGetAttribute, slotdef_name(kGetAttribute),
                                  {SlotFuncKind::GetAttro});
        case 59: {  // hash
            Found f = find_along(mro, name);
            // __hash__ = None marks a class as unhashable. It must be caught before
            // general_update, which would see a value that is no wrapper and install slot_tp_hash,
            // and that would try to call None.
            if (f.value && f.value.get() == global_context().none_value)
                return slot_set(r.tp_hash, static_cast<HashFunc>(&hash_not_implemented));
            return general_update(cls, mro, row, name, {SlotFuncKind::Hash});
        }
        case 65: {  // new
            if (own_has(cls, row)) {
                slot_set(r.tp_new, &slot_tp_new);
                // The vectorcall entry is cleared along with the change, since a direct
                // construction path left in place could bypass the Python-level __new__.
                slot_set(r.tp_vectorcall, VectorcallFunc(nullptr));
                return;
            }
            // Only the nearest class defining __new__ counts, hence the break: one further along
            // is hidden by it. If that class has the Python-level slot, this class takes it too;
            // otherwise tp_new is copied from the base, or cleared when there is no base.
            for (size_t i = 1; i < mro.size(); ++i) {
                if (!type_own_attr_contains(mro[i].get(), name)) continue;
                if (slot_get(type_payload(mro[i].get())->slots.tp_new) == &slot_tp_new) {
                    slot_set(r.tp_new, &slot_tp_new);
                    slot_set(r.tp_vectorcall, VectorcallFunc(nullptr));
                    return;
                }
                break;
            }
            if (ObjectHeader* b = type_base_of(t)) slot_set(r.tp_new, slot_get(type_payload(b)->slots.tp_new));
            else slot_set(r.tp_new, NewFunc(nullptr));
            return;
        }
        case 67: {  // richcompare
            // One field answers six operators, so a single own method among rows 15 to 20 is
            // enough to need dispatch by name, whichever row triggered the update.
            for (size_t k = 15; k <= 20; ++k)
                if (own_has(cls, k)) return slot_set(r.tp_richcompare, &slot_tp_richcompare);
            CoreContext& ctx = global_context();
            // Looks at all six names in the bases as well. Suppose a base defines __lt__ in Python
            // and __eq__ is a native wrapper: an update of row 15 alone would store the native
            // entry, and < would then skip the Python __lt__.
            for (size_t i = 1; i < mro.size(); ++i)
                for (size_t k = 15; k <= 20; ++k) {
                    OwnedRef v = type_own_attr_get(mro[i].get(), slotdef_name(k));
                    if (v && v->type_obj() != ctx.wrapper_descriptor_type &&
                        v->type_obj() != ctx.method_descriptor_type)
                        return slot_set(r.tp_richcompare, &slot_tp_richcompare);
                }
            return general_update(cls, mro, row, name, {SlotFuncKind::RichCompare});
        }
        case 69:
            return update_pair(cls, mro, kSetAttr, kDelAttr, SlotFuncKind::SetAttro,
                               SlotFuncKind::DelAttro);
        case 55:
            return update_pair(cls, mro, kSet, kDelete, SlotFuncKind::DescrSet,
                               SlotFuncKind::DescrDel);
        default:
            break;
    }

    // Selects by slot id, not by row. For these slots an own definition installs the Python-level
    // function without looking for a native entry; wrappers are unpacked only when the name comes
    // from a base.
    bool group = (id >= 3 && id <= 46) || id == 75 || id == 76;
    if (group) {
        bool own = own_has(cls, row);
        // These two fields cover assignment and deletion, whose rows are adjacent (26 and 27, 30
        // and 31). Defining either one makes the field the class's own, even if the update was
        // started by the other row.
        if (id == 3 || id == 39) {
            size_t set_row = id == 3 ? kMapSet : kSeqSet;
            own = own_has(cls, set_row) || own_has(cls, set_row + 1);
        }
        if (own) {
            if (OpaqueFunc p = python_slot_function(row)) slot_field_set(r, d.offset, p);
            return;
        }
        Kinds kinds(d.variant);
        if (d.kind == kSubKindRight)
            kinds = Kinds(d.variant == SlotFuncKind::NumTernaryRight ? SlotFuncKind::NumTernary
                                                                      : SlotFuncKind::NumBinary);
        if (id == 3) kinds = Kinds(SlotFuncKind::MapSetSubscript, SlotFuncKind::MapDelSubscript);
        if (id == 39) kinds = Kinds(SlotFuncKind::SeqSetItem, SlotFuncKind::SeqDelItem);
        return general_update(cls, mro, row, name, kinds);
    }
    // tp_call, tp_del, tp_descr_get, tp_init, tp_iter, tp_iternext, tp_repr, tp_str.
    general_update(cls, mro, row, name, {d.variant});
}

// A name can have two rows because the mapping and sequence protocols keep separate fields: rows
// 24 and 28 both lead to slot_len. The class must be finished before its subclasses are visited,
// as they may inherit the fields just written.
void update_slots_for_name(ObjectHeader* cls, ObjectHeader* name) {
    SlotRowsOfName rows = slotdef_rows_of(name);
    for (uint8_t k = 0; k < rows.count; ++k) update_one_slot(cls, rows.rows[k]);
    update_subclass_slots(cls, name);
}

}  // namespace dz
