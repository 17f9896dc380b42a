/*
 * Gives Python code the native entry points for issuing warnings, and gives the compiler a hook
 * for its SyntaxWarnings. The functions check and convert their arguments, then hand over to the
 * shared warning machinery, which works on a WarningsState obtained from the VM. The exec step
 * publishes objects of that state as module attributes, so scripts and native code look at the
 * same filters and registry. Separately, install_warning_hooks connects the core service and the
 * compiler hook.
 */
#include "modules/warnings/warnings_module.h"

#include <fmt/format.h>

#include "compiler/driver/compile_warnings.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "vm/exceptions/warnings.h"

namespace dz {

namespace {

ObjResult none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
// Treats an omitted argument and an explicit None alike, for parameters where None means "not
// given".
bool given(VirtualMachine& vm, const OwnedRef& o) { return o && o.get() != vm.ctx->none_value; }
// Module functions receive the module first.
void skip_self(ArgBinder& b, const CallDescription& d) {
    // The callers add d.bound to their minimum and maximum counts, so these skips and those sums
    // must stay in step.
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
}

ObjResult acquire_lock(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_self(b, d);
    DZ_CHECK(b.finish());
    warnings_lock_acquire(warnings_state(vm));
    return none(vm);
}

ObjResult release_lock(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_self(b, d);
    DZ_CHECK(b.finish());
    // Unlike acquiring, releasing can fail, and the error goes back to the caller.
    DZ_CHECK(warnings_lock_release(vm, warnings_state(vm)));
    return none(vm);
}

ObjResult filters_mutated(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_self(b, d);
    DZ_CHECK(b.finish());
    // Advancing the version lets code that remembered an older number see that the filters
    // changed. The increment is atomic, but the warnings lock is not taken here, so holding it is
    // up to the caller.
    warnings_state(vm).filters_version.fetch_add(1, std::memory_order_acq_rel);
    return none(vm);
}

ObjResult warnings_warn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Covers message, category and stacklevel; with one bound entry the range is 2 to 4. source
    // and skip_file_prefixes can be passed by keyword only and are not part of the count.
    ArgBinder b(vm, args, d, 1 + d.bound, 3 + d.bound);
    skip_self(b, d);
    OwnedRef message = b.pos_or_kw("message", true, 1);
    OwnedRef category = b.pos_or_kw("category");
    OwnedRef level = b.pos_or_kw("stacklevel");
    OwnedRef source = b.keyword_only("source");
    OwnedRef prefixes = b.keyword_only("skip_file_prefixes");
    DZ_CHECK(b.finish());
    int32_t stacklevel = 1;
    if (level) {
        DZ_TRY(int32_t v, to_isize_index(vm, level.get()));
        stacklevel = v;
    }
    // None is refused here, as given() is not used for this argument. The items are checked only
    // after the category, so a bad category is reported before a non-str prefix.
    if (prefixes && !is_tuple(prefixes.get()))
        return new_downcast_type_error(vm, vm.ctx->tuple_type, prefixes.get());
    ObjectHeader* cat = nullptr;
    if (given(vm, category)) {
        if (!is_type(category.get()))
            return new_type_error(vm, fmt::format("category must be a Warning subclass, not '{}'",
                                                  type_short_name(category->type_obj())));
        if (!type_mro_contains(category.get(), vm.ctx->exc_Warning))
            return new_type_error(vm, fmt::format("category must be a Warning subclass, not '{}'",
                                                  type_short_name(category->type_obj())));
        cat = category.get();
    }
    // A message that is already a Warning instance decides the category itself:
    // warn(DeprecationWarning("x"), UserWarning) is issued as DeprecationWarning. The passed
    // category has been checked by then, so an invalid one still raises. With neither, cat stays
    // null.
    if (object_is_instance_of_type(message.get(), vm.ctx->exc_Warning)) cat = message->type_obj();
    if (prefixes) {
        size_t n = tuple_len(prefixes.get());
        for (size_t i = 0; i < n; ++i)
            if (!is_exact_str(tuple_item(prefixes.get(), i)))
                return new_type_error(vm, "skip_file_prefixes must be a tuple of strs");
    }
    ObjectHeader* src = given(vm, source) ? source.get() : nullptr;
    DZ_CHECK(warn_with_stack_level(vm, message.get(), cat, stacklevel, src, prefixes.get()));
    return none(vm);
}

ObjResult warnings_warn_explicit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 4 + d.bound, 7 + d.bound);
    skip_self(b, d);
    OwnedRef message = b.pos_or_kw("message", true, 1);
    OwnedRef category = b.pos_or_kw("category", true, 2);
    OwnedRef filename = b.pos_or_kw("filename", true, 3);
    OwnedRef lineno_obj = b.pos_or_kw("lineno", true, 4);
    OwnedRef module = b.pos_or_kw("module");
    OwnedRef registry = b.pos_or_kw("registry");
    OwnedRef module_globals = b.pos_or_kw("module_globals");
    OwnedRef source = b.keyword_only("source");
    DZ_CHECK(b.finish());
    if (!is_str(filename.get())) return new_downcast_type_error(vm, vm.ctx->str_type, filename.get());
    DZ_TRY(int32_t lineno, to_isize_index(vm, lineno_obj.get()));
    // The number is cast to uint32_t further down, where -1 would turn into 4294967295.
    if (lineno < 0) return new_overflow_error(vm, "can't convert negative int to unsigned");
    if (given(vm, module_globals) && !is_exact_dict(module_globals.get()))
        return new_type_error(vm, "module_globals must be a dict");
    ObjectHeader* cat = nullptr;
    if (category.get() != vm.ctx->none_value) {
        if (!is_type(category.get())) return new_type_error(vm, "category must be a Warning subclass");
        cat = category.get();
    }
    ObjectHeader* src = given(vm, source) ? source.get() : nullptr;
    // An omitted module is passed as null and an omitted registry as None, so the two absent cases
    // look different to warn_explicit.
    DZ_CHECK(warn_explicit(vm, cat, message.get(), filename.get(), uint32_t(lineno), module.get(),
                           registry ? registry.get() : vm.ctx->none_value, src));
    return none(vm);
}

const PyMethodDef kWarningsMethods[5] = {
    {"_acquire_lock", &acquire_lock, methflags::NOARGS, "_acquire_lock()"},
    {"_release_lock", &release_lock, methflags::NOARGS, "_release_lock()"},
    {"_filters_mutated_lock_held", &filters_mutated, methflags::NOARGS, "_filters_mutated_lock_held()"},
    {"warn", &warnings_warn, methflags::FASTCALL | methflags::KEYWORDS, "warn(args, /)"},
    {"warn_explicit", &warnings_warn_explicit, methflags::FASTCALL | methflags::KEYWORDS, "warn_explicit(args, /)"},
};

// A new ContextVar named "_warnings_context", or None when _contextvars
// cannot provide one.
OwnedRef make_warnings_context_var(VirtualMachine& vm) {
    // A failure at any step below is dropped and None is returned, so a missing _contextvars
    // cannot stop this module from loading.
    ObjResult mod = import_module_str(vm, "_contextvars");
    if (mod.is_err()) return OwnedRef::borrow(vm.ctx->none_value);
    // The temporary from take() lives until the end of the full expression, which keeps the module
    // alive during the lookup.
    ObjResult cls = get_attr_str(vm, mod.take().get(), "ContextVar");
    if (cls.is_err()) return OwnedRef::borrow(vm.ctx->none_value);
    OwnedRef name = new_str("_warnings_context");
    ObjResult var = call_one_arg(vm, cls.take().get(), name.get());
    if (var.is_err()) return OwnedRef::borrow(vm.ctx->none_value);
    return var.take();
}

OwnedRef warnings_context_var(VirtualMachine& vm, WarningsState& st) {
    {
        // The lock covers only the look at the cached value, since creating the variable imports a
        // module and calls a class, and that should not run under a mutex.
        MutexGuard g(st.context_var_lock);
        if (st.context_var) return st.context_var.clone();
    }
    OwnedRef made = make_warnings_context_var(vm);
    MutexGuard g(st.context_var_lock);
    // Two threads may both find the cache empty and each make a variable. The first to get here
    // stores its own; the second keeps the stored one and drops its copy, so both return the same
    // object. A None fallback is cached as well and is not retried. The guard is declared after
    // made, so it unlocks before a surplus object is released.
    if (!st.context_var) st.context_var = std::move(made);
    return st.context_var.clone();
}

VoidResult warnings_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    WarningsState& st = warnings_state(vm);
    OwnedRef context_var = warnings_context_var(vm, st);
    // These are bare pointers: the first three belong to the state, and the last is kept alive by
    // the local context_var until the loop is done.
    const std::pair<const char*, ObjectHeader*> attrs[] = {
        {"filters", st.filters.get()},
        {"_defaultaction", st.default_action.get()},
        {"_onceregistry", st.once_registry.get()},
        {"_warnings_context", context_var.get()},
    };
    for (const auto& [name, v] : attrs)
        if (set_attr(vm, module, intern_str(name), v).is_err()) fatal_fault("_warnings: attribute store failed");
    return {};
}

// The compiler's SyntaxWarnings: warn_explicit with the module derived from
// the file name and no registry; the exception when a filter raised it.
OwnedRef syntax_warning(VirtualMachine& vm, std::string_view message, std::string_view filename, uint32_t line) {
    OwnedRef msg = new_str(message);
    OwnedRef file = new_str(filename);
    VoidResult r = warn_explicit(vm, vm.ctx->exc_SyntaxWarning, msg.get(), file.get(), line, nullptr,
                                 vm.ctx->none_value, nullptr);
    // The exception object itself is the return value, and an empty reference means that no filter
    // turned the warning into an error.
    if (r.is_err()) return r.take_err().take();
    return OwnedRef();
}

}  // namespace

const PyModuleDef kWarningsModuleDef = {
    "_warnings", kWarningsMethods, 5,
    "_warnings provides basic warning filtering support.\nIt is a helper module to speed up interpreter start-up.",
    nullptr, &warnings_module_exec};

void install_warning_hooks() {
    install_core_warning_service();
    // syntax_warning has internal linkage, so this pointer is how code outside this translation
    // unit reaches it.
    set_syntax_warning_hook(&syntax_warning);
}

}  // namespace dz
