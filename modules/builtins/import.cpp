// The builtin __import__: argument checks, the resolution of relative names
// against the importing module's package, sys.modules, and the calls into
// the frozen import machinery (`_find_and_load`, `_lock_unlock_module`,
// `_handle_fromlist` of vm.importlib) that find, load and lock modules.
//
// Before the start-up has installed the machinery (vm.importlib null: C++
// tests, the early entry) it imports the native modules of the registry by
// absolute name, after looking in sys.modules.
#include <string>

#include "modules/builtins/builtins_internal.h"
#include "modules/registry.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "vm/exceptions/warnings.h"

namespace dz {

// An ImportError with the message as its one argument and `name` set.
PyErr new_import_error_with_name(VirtualMachine& vm, std::string_view msg, ObjectHeader* name) {
    PyErr e = new_exception_msg(vm, vm.ctx->exc_ImportError, msg);
    if (set_attr(vm, e.get(), intern_str("name"), name).is_err()) fatal_fault("ImportError: cannot set name");
    return e;
}

namespace {

bool given(VirtualMachine& vm, const OwnedRef& o) { return o && o.get() != vm.ctx->none_value; }

// The item `key` of the globals mapping: an exact dict directly, anything
// else through its subscript. Errors and None count as absent.
OwnedRef globals_item(VirtualMachine& vm, ObjectHeader* globals, std::string_view key) {
    if (is_dict(globals) && globals->type_obj() == vm.ctx->dict_type) {
        OwnedRef v = dict_get_str(globals, key);
        if (v && v.get() == vm.ctx->none_value) return OwnedRef();
        return v;
    }
    ObjResult r = get_item_str(vm, globals, key);
    if (r.is_err() || r.value() == vm.ctx->none_value) return OwnedRef();
    return r.take();
}

// Issues a warning and drops whatever it raises (a filter turning it into
// an error included): an import never fails because of these warnings.
void warn_quietly(VirtualMachine& vm, ObjectHeader* category, std::string_view text) {
    VoidResult r = warn(vm, category, text, 1);
    (void)r;
}

// Attribute `name` of the machinery module, called with the arguments.
ObjResult call_importlib(VirtualMachine& vm, const char* name, ObjectHeader* const* argv, size_t n) {
    DZ_TRY(OwnedRef f, get_attr_str(vm, vm.importlib, name));
    return call_object(vm, f.get(), argv, n);
}

ObjResult find_and_load(VirtualMachine& vm, ObjectHeader* name) {
    ObjectHeader* argv[] = {name, vm.import_func ? vm.import_func : vm.ctx->none_value};
    return call_importlib(vm, "_find_and_load", argv, 2);
}

PyErr no_module_named(VirtualMachine& vm, ObjectHeader* name) {
    return new_import_error_with_name(vm, "No module named '" + std::string(as_wtf8(name)) + "'", name);
}

// The package a relative import resolves against (steps of the package
// search over __package__, __spec__.parent, __name__ and __path__).
ObjResult resolve_package(VirtualMachine& vm, ObjectHeader* globals) {
    CoreContext& ctx = *vm.ctx;
    OwnedRef package = globals_item(vm, globals, "__package__");
    OwnedRef spec = globals_item(vm, globals, "__spec__");
    if (package) {
        std::string_view text;
        if (!is_str(package.get()) || !as_str(package.get(), text))
            return new_type_error(vm, "package must be a string");
        if (spec) {
            ObjResult parent = get_attr_str(vm, spec.get(), "parent");
            if (parent.ok() && parent.value() != package.get()) {
                ObjResult ne = object_rich_compare(vm, package.get(), parent.value(), PyComparisonOp::NotEqual);
                bool differ = false;
                if (ne.ok()) {
                    CallResult<bool> t = object_is_true(vm, ne.value());
                    differ = t.ok() && t.value();
                }
                if (differ) {
                    ObjResult r = object_repr(vm, parent.value());
                    std::string shown = r.ok() ? std::string(as_wtf8(r.value())) : std::string();
                    warn_quietly(vm, ctx.exc_DeprecationWarning,
                                 "__package__ != __spec__.parent ('" + std::string(text) + "' != " + shown + ")");
                }
            }
        }
        return package;
    }
    if (spec) {
        ObjResult parent = get_attr_str(vm, spec.get(), "parent");
        if (parent.ok() && parent.value() != ctx.none_value) {
            std::string_view text;
            if (!is_str(parent.value()) || !as_str(parent.value(), text))
                return new_type_error(vm, "package set to non-string");
            return parent;
        }
    }
    warn_quietly(vm, ctx.exc_ImportWarning,
                 "can't resolve package from __spec__ or __package__, falling back on __name__ and __path__");
    OwnedRef empty = new_str("");
    ObjResult name = get_item_str(vm, globals, "__name__");
    if (name.is_err()) return new_import_error_with_name(vm, "attempted relative import with no known parent package", empty.get());
    std::string_view text;
    if (!is_str(name.value()) || !as_str(name.value(), text)) return new_type_error(vm, "__name__ must be a string");
    ObjResult path = get_item_str(vm, globals, "__path__");
    if (path.ok()) return name;
    size_t dot = text.rfind('.');
    return new_str(dot == std::string_view::npos ? std::string_view() : text.substr(0, dot));
}

// The stand-in behaviour before the machinery is installed.
ObjResult import_without_machinery(VirtualMachine& vm, ObjectHeader* name, std::string_view text, int32_t level) {
    if (level > 0)
        return new_exception_msg(vm, vm.ctx->exc_ImportError, "attempted relative import with no known parent package");
    if (text.empty()) return new_value_error(vm, "Empty module name");
    if (vm.sys_module) {
        DZ_TRY(OwnedRef modules, get_attr_str(vm, vm.sys_module, "modules"));
        ObjResult found = get_item_obj(vm, modules.get(), name);
        if (found.ok() && found.value() != vm.ctx->none_value) return found;
    }
    bool known = false;
    for (const PyModuleDef* def : builtin_module_registry())
        if (text == def->name) known = true;
    if (!known) {
        PyErr e = new_exception_msg(vm, vm.ctx->exc_ModuleNotFoundError, "No module named '" + std::string(text) + "'");
        (void)set_attr(vm, e.get(), intern_str("name"), name);
        return e;
    }
    return import_builtin_module(vm, text);
}

}  // namespace

ObjResult builtin_import(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    CoreContext& ctx = *vm.ctx;
    ArgBinder b(vm, args, d, 1 + d.bound, 5 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef name = b.pos_or_kw("name", true, 1);
    OwnedRef globals = b.pos_or_kw("globals");
    OwnedRef locals = b.pos_or_kw("locals");
    OwnedRef fromlist = b.pos_or_kw("fromlist");
    OwnedRef level_obj = b.pos_or_kw("level");
    DZ_CHECK(b.finish());
    if (!given(vm, globals)) globals = OwnedRef();
    if (!given(vm, fromlist)) fromlist = OwnedRef();
    int32_t level = 0;
    if (level_obj) {
        DZ_TRY(level, int_from_index_checked(vm, std::move(level_obj)));
    }

    if (!is_str(name.get())) return new_type_error(vm, "module name must be a string");
    if (level < 0) return new_value_error(vm, "level must be >= 0");
    std::string_view text;
    if (!as_str(name.get(), text)) {
        // Lone surrogates: such a module can only be in sys.modules already.
        if (level > 0 || !vm.sys_module) return no_module_named(vm, name.get());
        DZ_TRY(OwnedRef modules, get_attr_str(vm, vm.sys_module, "modules"));
        ObjResult found = get_item_obj(vm, modules.get(), name.get());
        if (found.ok()) return found;
        return no_module_named(vm, name.get());
    }
    if (!vm.importlib) return import_without_machinery(vm, name.get(), text, level);

    // The absolute name.
    OwnedRef abs_name;
    if (level == 0) {
        if (text.empty()) return new_value_error(vm, "Empty module name");
        abs_name = name.clone();
    } else {
        if (!globals) {
            OwnedRef msg = new_str("'__name__' not in globals");
            return new_key_error(vm, msg.get());
        }
        DZ_TRY(OwnedRef package, resolve_package(vm, globals.get()));
        std::string_view pkg = as_wtf8(package.get());
        OwnedRef empty = new_str("");
        if (pkg.empty())
            return new_import_error_with_name(vm, "attempted relative import with no known parent package", empty.get());
        // Drop level-1 trailing components of the package.
        size_t end = pkg.size();
        for (int32_t i = 1; i < level; ++i) {
            size_t dot = end == 0 ? std::string_view::npos : pkg.rfind('.', end - 1);
            if (dot == std::string_view::npos)
                return new_import_error_with_name(vm, "attempted relative import beyond top-level package", name.get());
            end = dot;
        }
        std::string_view base = pkg.substr(0, end);
        if (text.empty())
            abs_name = end == pkg.size() ? std::move(package) : new_str(base);
        else
            abs_name = new_str(std::string(base) + "." + std::string(text));
    }

    // The module: from sys.modules, else loaded by the machinery.
    if (!vm.sys_module) return new_runtime_error(vm, "lost sys.modules");
    DZ_TRY(OwnedRef modules, get_attr_str(vm, vm.sys_module, "modules"));
    OwnedRef module;
    {
        ObjResult found = get_item_obj(vm, modules.get(), abs_name.get());
        if (found.ok() && found.value() != ctx.none_value) module = found.take();
    }
    if (!module) {
        DZ_TRY(module, find_and_load(vm, abs_name.get()));
    } else {
        // A module another thread (or an outer import) is still running:
        // wait for its module lock.
        DZ_TRY(OwnedRef spec, get_attribute_opt(vm, module.get(), intern_str("__spec__")));
        bool initializing = false;
        if (spec) {
            DZ_TRY(OwnedRef flag, get_attribute_opt(vm, spec.get(), intern_str("_initializing")));
            if (flag) {
                if (flag.get() == ctx.true_value) initializing = true;
                else if (flag.get() != ctx.false_value) {
                    DZ_TRY(initializing, object_is_true(vm, flag.get()));
                }
            }
        }
        if (initializing) {
            ObjectHeader* argv[] = {abs_name.get()};
            DZ_TRY(OwnedRef ignored, call_importlib(vm, "_lock_unlock_module", argv, 1));
        }
    }

    // What the caller gets back.
    bool has_fromlist = false;
    if (fromlist) {
        if (fromlist.get() == ctx.true_value) has_fromlist = true;
        else {
            DZ_TRY(has_fromlist, object_is_true(vm, fromlist.get()));
        }
    }
    if (!has_fromlist) {
        size_t dot = text.find('.');
        if ((level > 0 && text.empty()) || dot == std::string_view::npos) return module;
        if (level == 0) {
            OwnedRef front = new_str(text.substr(0, dot));
            OwnedRef top;
            {
                ObjResult found = get_item_obj(vm, modules.get(), front.get());
                if (found.ok()) top = found.take();
            }
            if (!top) {
                DZ_TRY(top, find_and_load(vm, front.get()));
            }
            // The packages between the front one and the module: one may be
            // missing while the module stayed (its import failed after it
            // had loaded the module, or it was taken out of sys.modules); it
            // is imported again, so that the name resolves through it.
            for (size_t at = text.find('.', dot + 1); at != std::string_view::npos; at = text.find('.', at + 1)) {
                OwnedRef middle = new_str(text.substr(0, at));
                if (get_item_obj(vm, modules.get(), middle.get()).ok()) continue;
                DZ_TRY(OwnedRef loaded, find_and_load(vm, middle.get()));
            }
            return top;
        }
        // The package that corresponds to the first component of `name`.
        std::string_view full = as_wtf8(abs_name.get());
        size_t cut = text.size() - dot;
        OwnedRef wanted = new_str(full.substr(0, full.size() - cut));
        ObjResult found = get_item_obj(vm, modules.get(), wanted.get());
        if (found.ok()) return found;
        OwnedRef msg = new_str("'" + std::string(as_wtf8(wanted.get())) + "' not in sys.modules as expected");
        return new_key_error(vm, msg.get());
    }
    DZ_TRY(OwnedRef path, get_attribute_opt(vm, module.get(), intern_str("__path__")));
    if (!path) return module;
    ObjectHeader* argv[] = {module.get(), fromlist.get(), vm.import_func ? vm.import_func : ctx.none_value};
    return call_importlib(vm, "_handle_fromlist", argv, 3);
}

}  // namespace dz
