// The native import entry: the sys.modules fast path, the call of
// builtins.__import__, and the removal of import-machinery frames from the
// traceback of a failed import.
#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "vm/exceptions/exception.h"

namespace dz {

namespace {

ImportHooks g_hooks;

PyErr import_not_found(VirtualMachine& vm, ObjectHeader* name) {
    PyErr e = new_exception_msg(vm, vm.ctx->exc_ImportError, "__import__ not found");
    (void)set_attr_str(vm, e.get(), "name", name);
    return e;
}

// The builtins mapping in effect: the running frame's, else the builtins
// module's dict.
OwnedRef builtins_in_effect(VirtualMachine& vm) {
    if (g_hooks.frame_builtins)
        if (OwnedRef b = g_hooks.frame_builtins(vm)) return b;
    if (vm.builtins) return object_instance_dict_opt(vm.builtins);
    return OwnedRef();
}

// The fast path: the module from sys.modules, or null to take the slow path.
ObjResult fast_path(VirtualMachine& vm, ObjectHeader* name, ObjectHeader* builtins) {
    if (!vm.builtins || !vm.sys_module) return OwnedRef();
    if (vm.import_func) {
        // Once the start-up has installed the import machinery: the fast path
        // serves exactly when the builtins mapping in effect (a copy of the
        // builtins dict for __main__) holds the interpreter's import function.
        if (!is_dict(builtins)) return OwnedRef();
        DZ_TRY(OwnedRef imp, dict_get_item(vm, builtins, vm.ctx->names.__import__));
        if (imp.get() != vm.import_func) return OwnedRef();
    } else {
        OwnedRef bdict = object_instance_dict_opt(vm.builtins);
        if (!bdict || bdict.get() != builtins) return OwnedRef();
        ObjResult imp = get_attr(vm, vm.builtins, vm.ctx->names.__import__);
        if (imp.is_err()) return import_not_found(vm, name);
        if (g_hooks.import_function) {
            OwnedRef original = g_hooks.import_function(vm);
            if (original.get() != imp.value()) return OwnedRef();
        }
    }
    std::string_view text;
    if (!as_str(name, text)) return OwnedRef();
    DZ_TRY(OwnedRef modules, get_attr(vm, vm.sys_module, vm.ctx->names.modules));
    ObjResult found = get_item_obj(vm, modules.get(), name);
    if (found.is_err() || found.value() == vm.ctx->none_value) return OwnedRef();
    OwnedRef module = found.take();
    static ObjectHeader* const k_spec = intern_str("__spec__");
    static ObjectHeader* const k_initializing = intern_str("_initializing");
    DZ_TRY(OwnedRef spec, get_attribute_opt(vm, module.get(), k_spec));
    if (spec && spec.get() != vm.ctx->none_value) {
        DZ_TRY(OwnedRef init, get_attribute_opt(vm, spec.get(), k_initializing));
        if (init && init.get() != vm.ctx->false_value) {
            DZ_TRY(bool busy, object_is_true(vm, init.get()));
            if (busy) return OwnedRef();
        }
    }
    size_t dot = text.find('.');
    if (dot == std::string_view::npos) return module;
    OwnedRef top_name = new_str(text.substr(0, dot));
    ObjResult top = get_item_obj(vm, modules.get(), top_name.get());
    if (top.is_err() || top.value() == vm.ctx->none_value) return OwnedRef();
    // A package between the two that sys.modules lacks (the module stayed
    // after its package's import failed): the slow path imports it again.
    for (size_t at = text.find('.', dot + 1); at != std::string_view::npos; at = text.find('.', at + 1)) {
        OwnedRef middle = new_str(text.substr(0, at));
        if (get_item_obj(vm, modules.get(), middle.get()).is_err()) return OwnedRef();
    }
    return top;
}

}  // namespace

void set_import_hooks(const ImportHooks& hooks) { g_hooks = hooks; }
ImportHooks& import_hooks() { return g_hooks; }

ObjResult import_module(VirtualMachine& vm, ObjectHeader* name, ObjectHeader* fromlist, uint32_t level) {
    CoreContext& ctx = *vm.ctx;
    OwnedRef builtins = builtins_in_effect(vm);
    if (!fromlist) fromlist = ctx.none_value;
    bool simple = level == 0 && (fromlist == ctx.none_value || (is_tuple(fromlist) && tuple_len(fromlist) == 0));
    if (simple && builtins) {
        DZ_TRY(OwnedRef m, fast_path(vm, name, builtins.get()));
        if (m) return m;
    }
    // The slow path: builtins.__import__(name, globals, locals, fromlist, level).
    if (!builtins) return import_not_found(vm, name);
    OwnedRef imp;
    if (is_dict(builtins.get())) {
        DZ_TRY(OwnedRef f, dict_get_item(vm, builtins.get(), ctx.names.__import__));
        if (!f) return import_not_found(vm, name);
        imp = std::move(f);
    } else {
        ObjResult f = get_item_obj(vm, builtins.get(), ctx.names.__import__);
        if (f.is_err()) {
            PyErr e = f.take_err();
            if (exception_matches(e.get(), ctx.exc_KeyError)) return import_not_found(vm, name);
            return e;
        }
        imp = f.take();
    }
    OwnedRef globals = g_hooks.frame_globals ? g_hooks.frame_globals(vm) : OwnedRef();
    OwnedRef locals = g_hooks.frame_locals ? g_hooks.frame_locals(vm) : OwnedRef();
    OwnedRef lvl = new_int_u32(level);
    ObjectHeader* argv[] = {name, globals ? globals.get() : ctx.none_value,
                            locals ? locals.get() : ctx.none_value, fromlist, lvl.get()};
    ObjResult r = call_object(vm, imp.get(), argv, 5);
    if (r.ok()) return r;
    PyErr err = r.take_err();
    bool verbose = g_hooks.verbose && g_hooks.verbose(vm);
    if (!verbose && g_hooks.traceback) {
        bool always = exception_matches(err.get(), ctx.exc_ImportError);
        if (auto* e = payload_of<PyBaseException>(err.get())) {
            OwnedRef tb;
            {
                ReadGuard g(e->lock);
                tb = OwnedRef::borrow(e->traceback);
            }
            if (tb) {
                OwnedRef trimmed = remove_importlib_frames(vm, tb.get(), always);
                ObjectHeader* old;
                {
                    WriteGuard g(e->lock);
                    old = e->traceback;
                    e->traceback = trimmed.release();
                }
                xdecref(old);
            }
        }
    }
    return err;
}

ObjResult import_module_str(VirtualMachine& vm, std::string_view name) {
    return import_module(vm, intern_str(name), nullptr, 0);
}

OwnedRef remove_importlib_frames(VirtualMachine& vm, ObjectHeader* tb, bool always_trim) {
    const TracebackOps& ops = g_hooks.traceback;
    // The chain from the outermost entry to the innermost, read iteratively
    // so that a chain of any length costs no native recursion.
    std::vector<OwnedRef> chain;
    for (OwnedRef cur = OwnedRef::borrow(tb); cur; cur = ops.next(cur.get())) chain.push_back(cur.clone());
    OwnedRef rest;
    bool cut = false;
    for (size_t i = chain.size(); i-- > 0;) {
        ObjectHeader* entry = chain[i].get();
        TracebackEntryInfo info = ops.info(entry);
        if (info.filename == "_frozen_importlib" || info.filename == "_frozen_importlib_external" ||
            info.filename == "<frozen importlib._bootstrap>" ||
            info.filename == "<frozen importlib._bootstrap_external>") {
            if (info.co_name == "_call_with_frames_removed") {
                cut = true;
                continue;
            }
            if (cut || always_trim) continue;
        }
        rest = ops.copy_entry(vm, entry, std::move(rest));
        cut = false;
    }
    return rest;
}

}  // namespace dz
