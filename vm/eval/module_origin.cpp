/*
 * Builds the AttributeError raised when a module lacks a requested attribute, choosing the hint
 * that best explains the failure. module_attribute_error drives the rest: it takes the module's
 * spec from its dict, asks for the origin and the initialising flag, and tests for shadowing when
 * an origin was found. The answers are tried in order, from a shadowed standard library name down
 * to the plain message. Most lookups that fail just drop their hint, but failures while reading
 * sys.argv or the standard library names replace the AttributeError. Nothing is stored between
 * calls.
 */
#include "vm/eval/module_origin.h"

#include <unistd.h>

#include "runtime/bootstrap/context.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "vm/eval/operators.h"

namespace dz {

namespace {

// True and False directly, anything else through the truth protocol.
CallResult<bool> truth_of(VirtualMachine& vm, ObjectHeader* v) {
    if (v == vm.ctx->true_value) return true;
    if (v == vm.ctx->false_value) return false;
    return object_is_true(vm, v);
}

// The part of `path` before its last slash, as a view into the caller's text. "/a/b.py" gives
// "/a", "/b.py" gives "/" so that the root is not lost, and "b.py" gives an empty view, which
// callers read as no directory.
std::string_view directory_of(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Two directory texts name the same directory (trailing separators aside).
bool same_directory(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.back() == '/') a.remove_suffix(1);
    while (b.size() > 1 && b.back() == '/') b.remove_suffix(1);
    // This compares text and does not consult the file system: "/a/" equals "/a", but a link to
    // "/a" or "/a/../a" does not. The size check above keeps "/" from being trimmed to nothing.
    return a == b;
}

}  // namespace

std::optional<std::string> module_origin(VirtualMachine& vm, ObjectHeader* spec) {
    if (!spec || spec == vm.ctx->none_value) return std::nullopt;
    ObjResult has = get_attr_str(vm, spec, "has_location");
    if (has.is_err()) return std::nullopt;
    CallResult<bool> located = truth_of(vm, has.value());
    if (located.is_err() || !located.value()) return std::nullopt;
    ObjResult origin = get_attr_str(vm, spec, "origin");
    if (origin.is_err() || !is_str(origin.value())) return std::nullopt;
    std::string_view text;
    if (!as_str(origin.value(), text)) return std::nullopt;
    return std::string(text);
}

CallResult<bool> is_possibly_shadowing(VirtualMachine& vm, std::string_view origin) {
    if (vm.interp && vm.interp->config.settings.flags.safe_path) return false;
    std::string_view root = directory_of(origin);
    if (root.empty()) return false;
    // A package is imported from the directory that holds its folder, so one more level is
    // removed: "/app/pkg/__init__.py" gives "/app/pkg" and then "/app". The root is known to be
    // non-empty here, so rfind has found a slash.
    if (origin.substr(origin.rfind('/') + 1) == "__init__.py") {
        root = directory_of(root);
        if (root.empty()) return false;
    }
    if (!vm.sys_module) return false;
    DZ_TRY(OwnedRef argv, get_attr_str(vm, vm.sys_module, "argv"));
    std::string reference;
    {
        // `text` points into the string that `first` holds, so the directory is copied into
        // `reference` before this block ends and releases it.
        OwnedRef zero = new_int_i32(0);
        ObjResult first = get_item_obj(vm, argv.get(), zero.get());
        std::string_view text;
        // An empty argument, "-c", a failed index or a bare "run.py" all leave `reference` empty,
        // and the working directory is used instead.
        if (first.ok() && is_str(first.value()) && as_str(first.value(), text) && text != "-c" && !text.empty()) {
            std::string_view dir = directory_of(text);
            if (!dir.empty()) reference = std::string(dir);
        }
    }
    if (reference.empty()) {
        char buf[4096];
        if (!::getcwd(buf, sizeof buf)) return false;
        reference = buf;
    }
    return same_directory(root, reference);
}

bool module_is_initializing(VirtualMachine& vm, ObjectHeader* dict) {
    if (!dict) return false;
    ObjResult spec = get_item_str(vm, dict, "__spec__");
    // Failures here and below count as not initialising, since the answer only selects the wording
    // of a message.
    if (spec.is_err() || spec.value() == vm.ctx->none_value) return false;
    ObjResult flag = get_attr_str(vm, spec.value(), "_initializing");
    if (flag.is_err()) return false;
    CallResult<bool> t = truth_of(vm, flag.value());
    return t.ok() && t.value();
}

CallResult<bool> is_stdlib_module_name(VirtualMachine& vm, ObjectHeader* name) {
    if (!vm.sys_module) return false;
    DZ_TRY(OwnedRef names, get_attr_str(vm, vm.sys_module, "stdlib_module_names"));
    return sequence_contains(vm, names.get(), name);
}

}  // namespace dz

namespace dz {

PyErr module_attribute_error(VirtualMachine& vm, ObjectHeader* dict, ObjectHeader* module_name, ObjectHeader* name) {
    std::string mod(as_wtf8(module_name));
    std::string attr(as_wtf8(name));
    OwnedRef spec;
    {
        ObjResult s = get_item_str(vm, dict, "__spec__");
        // Owning the spec keeps it alive while its attributes are read. A missing or None spec
        // leaves `spec` null, which module_origin accepts.
        if (s.ok() && s.value() != vm.ctx->none_value) spec = s.take();
    }
    std::optional<std::string> origin = module_origin(vm, spec.get());
    bool initializing = module_is_initializing(vm, dict);
    bool shadowing = false;
    if (origin) {
        CallResult<bool> sh = is_possibly_shadowing(vm, *origin);
        if (sh.is_err()) return sh.take_err();
        shadowing = sh.value();
    }
    // A shadowing module that neither has a standard library name nor is initialising gets no hint
    // in this branch and falls through to the submodule check.
    if (shadowing) {
        CallResult<bool> stdlib = is_stdlib_module_name(vm, module_name);
        if (stdlib.is_err()) return stdlib.take_err();
        if (stdlib.value())
            return new_attribute_error(
                vm, "module '" + mod + "' has no attribute '" + attr + "' (consider renaming '" + *origin +
                        "' since it has the same name as the standard library module named '" + mod +
                        "' and prevents importing that standard library module)");
        if (initializing)
            return new_attribute_error(vm, "module '" + mod + "' has no attribute '" + attr +
                                               "' (consider renaming '" + *origin +
                                               "' if it has the same name as a library you intended to import)");
    } else if (initializing) {
        std::string from = origin ? " from '" + *origin + "'" : std::string();
        return new_attribute_error(vm, "partially initialized module '" + mod + "'" + from + " has no attribute '" +
                                           attr + "' (most likely due to a circular import)");
    }
    // A submodule of that name still being imported. sys.modules is read
    // from the sys module's dict: an attribute lookup on sys would come back
    // here when it is missing.
    if (OwnedRef sys_dict = vm.sys_module ? object_instance_dict_opt(vm.sys_module) : OwnedRef()) {
        ObjResult modules = get_item_str(vm, sys_dict.get(), "modules");
        if (modules.ok()) {
            // Submodules are keyed by their full name, so attribute "b" of module "a" is looked up
            // as "a.b". A miss at any of the nested steps leads to the plain message.
            OwnedRef full = new_str(mod + "." + attr);
            ObjResult sub = get_item_obj(vm, modules.value(), full.get());
            if (sub.ok()) {
                ObjResult sub_spec = get_attr_str(vm, sub.value(), "__spec__");
                if (sub_spec.ok() && sub_spec.value() != vm.ctx->none_value) {
                    ObjResult flag = get_attr_str(vm, sub_spec.value(), "_initializing");
                    if (flag.ok()) {
                        CallResult<bool> t = truth_of(vm, flag.value());
                        if (t.ok() && t.value())
                            return new_attribute_error(vm, "cannot access submodule '" + attr + "' of module '" + mod +
                                                               "' (most likely due to a circular import)");
                    }
                }
            }
        }
    }
    return new_attribute_error(vm, "module '" + mod + "' has no attribute '" + attr + "'");
}

}  // namespace dz
