// The _functools module: reduce, and the exec step that publishes partial,
// _PlaceholderType with the Placeholder singleton, and _lru_cache_wrapper.
#include "modules/functools/functools_module.h"

#include <string>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"

namespace dz {

namespace {

// Folds an iterable into one value with a two-argument callable, and fills the module with that
// function, three classes and one shared placeholder object. The fold first binds its arguments,
// then takes a starting value from the caller or from the first item, and then calls the function
// once per remaining item. Module setup gets each class from its accessor and keeps the
// placeholder on its own class, so a repeated setup finds the same object again.
ObjResult functools_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // A keyword that names no parameter is reported before missing arguments.
    for (const auto& e : args.kwargs.entries())
        if (e.key != "function" && e.key != "iterator" && e.key != "initial") {
            // The name is copied before the arguments are cleared, because the error message still
            // needs it afterwards.
            std::string key(e.key);
            args.clear();
            return unexpected_keyword(vm, d, key);
        }
    // Leading bound arguments count towards both limits and are then skipped: with d.bound at 1,
    // the limits are 3 and 4 instead of 2 and 3.
    ArgBinder b(vm, args, d, 2 + d.bound, 3 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef func = b.pos_or_kw("function", true, 1);
    OwnedRef seq = b.pos_or_kw("iterator", true, 2);
    OwnedRef it;
    if (seq) {
        // The iterable is turned into an iterator at binding.
        ObjResult r = get_iter(vm, seq.get());
        // A failed conversion is handed to the binder and comes back from finish(), so "initial"
        // is still taken first.
        if (r.is_err()) b.raise(r.take_err());
        else it = r.take();
    }
    OwnedRef acc = b.pos_or_kw("initial");
    DZ_CHECK(b.finish());
    // Tests for an absent argument. Without a start value, a one-item iterable returns that item
    // and func is never called.
    if (!acc) {
        DZ_TRY(OwnedRef first, iter_next(vm, it.get()));
        if (!first) return new_type_error(vm, "reduce() of empty iterable with no initial value");
        acc = std::move(first);
    }
    // An empty item marks exhaustion, while errors leave through DZ_TRY. Adding over [1, 2, 3]
    // starts at 1, then gives 3 and 6; with initial 10 it gives 11, 13 and 16.
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        if (!item) return acc;
        // Borrowed pointers: acc and item must hold their objects until the call returns, so acc
        // is replaced only afterwards.
        ObjectHeader* pair[] = {acc.get(), item.get()};
        DZ_TRY(OwnedRef next, call_object(vm, func.get(), pair, 2));
        acc = std::move(next);
    }
}

const PyMethodDef kFunctoolsMethods[] = {
    {"reduce", &functools_reduce, methflags::O,
     "reduce(args, /)\n--\n\n"
     "Apply a function of two arguments cumulatively to the items of an iterable, from left to right.\n\n"
     "This effectively reduces the iterable to a single value.  If initial is\n"
     "present, it is placed before the items of the iterable in the\n"
     "calculation, and serves as a default when the iterable is empty.\n\n"
     "For example, reduce(lambda x, y: x+y, [1, 2, 3, 4, 5])\n"
     "calculates ((((1 + 2) + 3) + 4) + 5)."},
};

// Publishes a class under `name`, with __module__ "functools" when the
// class has no str __module__ of its own.
VoidResult publish_class(VirtualMachine& vm, ObjectHeader* module, ObjectHeader* cls, const char* name) {
    ObjectHeader* key = vm.ctx->names.__module__;
    // Looks at the class's own attributes, so an inherited __module__ does not count.
    OwnedRef own = type_own_attr_get(cls, key);
    if (!own || !is_str(own.get())) type_set_attr(cls, key, new_str("functools"));
    return set_attr(vm, module, intern_str(name), cls);
}

VoidResult functools_exec(VirtualMachine& vm, ObjectHeader* module) {
    auto must = [](VoidResult r) {
        if (r.is_err()) fatal_fault("_functools: the module could not be set up");
    };
    must(publish_class(vm, module, placeholder_class(), "_PlaceholderType"));
    must(publish_class(vm, module, partial_class(), "partial"));
    must(publish_class(vm, module, lru_cache_wrapper_class(), "_lru_cache_wrapper"));
    ObjectHeader* key = intern_str("_instance");
    // The class itself remembers the instance; creating one on every run would give modules
    // different Placeholder objects.
    OwnedRef inst = type_lookup(placeholder_class(), key);
    if (!inst) {
        ObjResult made = call_no_args(vm, placeholder_class());
        if (made.is_err()) fatal_fault("_functools: no Placeholder");
        inst = made.take();
        make_immortal(inst.get());
        // The class gets its own reference, since inst is still needed for the module attribute
        // below.
        type_set_attr(placeholder_class(), key, inst.clone());
    }
    must(set_attr(vm, module, intern_str("Placeholder"), inst.get()));
    return {};
}


}  // namespace

const PyModuleDef kFunctoolsModuleDef = {
    "_functools", kFunctoolsMethods, static_cast<uint32_t>(std::size(kFunctoolsMethods)),
    "Tools that operate on functions.", nullptr, &functools_exec};

}  // namespace dz
