// atexit: the interpreter's registry of exit callbacks.
//
// The registry lives in the InterpreterState (a process-wide one stands in
// for a VirtualMachine without an interpreter record). An entry is an
// immutable tuple (function, arguments, keyword names or None) whose
// arguments hold the positional values followed by the keyword values, so
// it is counted like any object: unregister can hold an entry while it
// compares, and find it again by identity afterwards. The mutex guards only
// the vector and is never held while Python code runs.
#include "modules/atexit/atexit_module.h"

#include <mutex>
#include <string>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/unraisable.h"
#include "runtime/sync/locks.h"

namespace dz {

namespace {

struct Registry {
    RawMutex& mutex;
    std::vector<ObjectHeader*>& entries;
};

Registry registry_of(VirtualMachine& vm) {
    if (vm.interp) return {vm.interp->atexit_mutex, vm.interp->atexit_entries};
    static RawMutex fallback_mutex;
    static std::vector<ObjectHeader*> fallback_entries;
    return {fallback_mutex, fallback_entries};
}

// Takes every entry out, leaving the registry empty.
std::vector<OwnedRef> take_all(Registry reg) {
    std::vector<ObjectHeader*> raw;
    {
        std::lock_guard<RawMutex> g(reg.mutex);
        raw.swap(reg.entries);
    }
    std::vector<OwnedRef> out;
    out.reserve(raw.size());
    for (ObjectHeader* e : raw) out.push_back(OwnedRef::adopt(e));
    return out;
}

ObjResult call_entry(VirtualMachine& vm, ObjectHeader* entry) {
    ObjectHeader* func = tuple_item(entry, 0);
    ObjectHeader* argv = tuple_item(entry, 1);
    ObjectHeader* kwnames = tuple_item(entry, 2);
    size_t n = tuple_len(argv);
    std::vector<ObjectHeader*> raw(n);
    for (size_t i = 0; i < n; ++i) raw[i] = tuple_item(argv, i);
    bool has_kw = kwnames != vm.ctx->none_value;
    size_t npos = has_kw ? n - tuple_len(kwnames) : n;
    return call_object(vm, func, raw.data(), npos, has_kw ? kwnames : nullptr);
}

ObjResult none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// Binds no arguments besides the module the functions receive first.
VoidResult bind_none(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    return b.finish();
}

ObjResult atexit_register(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, UINT32_MAX);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef func = b.required();
    std::vector<OwnedRef> positional = b.rest();
    KwargsMap keywords = b.rest_keywords();
    DZ_CHECK(b.finish());
    std::vector<OwnedRef> names;
    names.reserve(keywords.size());
    for (const KwargsMap::Entry& e : keywords.entries()) {
        names.push_back(OwnedRef::borrow(e.name));
        positional.push_back(OwnedRef::borrow(e.value));
    }
    OwnedRef kwnames = names.empty() ? OwnedRef::borrow(vm.ctx->none_value) : new_tuple_from_vec(std::move(names));
    std::vector<OwnedRef> parts;
    parts.reserve(3);
    parts.push_back(func.clone());
    parts.push_back(new_tuple_from_vec(std::move(positional)));
    parts.push_back(std::move(kwnames));
    OwnedRef entry = new_tuple_from_vec(std::move(parts));
    Registry reg = registry_of(vm);
    {
        std::lock_guard<RawMutex> g(reg.mutex);
        reg.entries.insert(reg.entries.begin(), entry.release());
    }
    return func;
}

ObjResult atexit_unregister(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef func = b.required();
    DZ_CHECK(b.finish());
    Registry reg = registry_of(vm);
    // The entries present now, oldest first. Comparisons run without the
    // mutex (so __eq__ may itself use atexit); an equal entry is then found
    // again by identity wherever concurrent registrations have moved it.
    std::vector<OwnedRef> snapshot;
    {
        std::lock_guard<RawMutex> g(reg.mutex);
        snapshot.reserve(reg.entries.size());
        for (size_t i = reg.entries.size(); i-- > 0;) snapshot.push_back(OwnedRef::borrow(reg.entries[i]));
    }
    for (OwnedRef& entry : snapshot) {
        DZ_TRY(bool equal, objects_equal(vm, func.get(), tuple_item(entry.get(), 0)));
        if (!equal) continue;
        OwnedRef removed;
        {
            std::lock_guard<RawMutex> g(reg.mutex);
            for (size_t k = reg.entries.size(); k-- > 0;) {
                if (reg.entries[k] == entry.get()) {
                    removed = OwnedRef::adopt(reg.entries[k]);
                    reg.entries.erase(reg.entries.begin() + static_cast<std::ptrdiff_t>(k));
                    break;
                }
            }
        }
        // The removed reference is released here, without the mutex.
    }
    return none(vm);
}

ObjResult atexit_clear(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    std::vector<OwnedRef> released = take_all(registry_of(vm));
    return none(vm);
}

ObjResult atexit_run_exitfuncs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    run_atexit_callbacks(vm);
    return none(vm);
}

ObjResult atexit_ncallbacks(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    Registry reg = registry_of(vm);
    size_t n;
    {
        std::lock_guard<RawMutex> g(reg.mutex);
        n = reg.entries.size();
    }
    return int_from_i64(static_cast<int64_t>(n));
}

const PyMethodDef kAtexitMethods[] = {
    {"register", &atexit_register, methflags::FASTCALL | methflags::KEYWORDS,
     "register(func, *args, **kwargs)\n--\n\n"
     "Register a function to be executed upon normal program termination\n\n"
     "    func - function to be called at exit\n"
     "    args - optional arguments to pass to func\n"
     "    kwargs - optional keyword arguments to pass to func\n\n"
     "    func is returned to facilitate usage as a decorator."},
    {"_clear", &atexit_clear, methflags::NOARGS,
     "_clear()\n--\n\nClear the list of previously registered exit functions."},
    {"_run_exitfuncs", &atexit_run_exitfuncs, methflags::NOARGS,
     "_run_exitfuncs()\n--\n\nRun all registered exit functions.\n\n"
     "If a callback raises an exception, it is logged with sys.unraisablehook."},
    {"_ncallbacks", &atexit_ncallbacks, methflags::NOARGS,
     "_ncallbacks()\n--\n\nReturn the number of registered exit functions."},
    {"unregister", &atexit_unregister, methflags::O,
     "unregister(func, /)\n--\n\n"
     "Unregister an exit function which was previously registered using\n"
     "atexit.register\n\n"
     "    func - function to be unregistered"},
};

}  // namespace

void run_atexit_callbacks(VirtualMachine& vm) {
    std::vector<OwnedRef> entries = take_all(registry_of(vm));
    for (OwnedRef& entry : entries) {
        ObjResult r = call_entry(vm, entry.get());
        if (r.ok()) continue;
        OwnedRef exc = r.take_err().take();
        bool stop = exception_matches(exc.get(), vm.ctx->exc_SystemExit);
        std::optional<std::string> msg;
        ObjResult repr = object_repr(vm, tuple_item(entry.get(), 0));
        if (repr.ok()) msg = "Exception ignored in atexit callback " + std::string(as_wtf8(repr.value()));
        write_unraisable(vm, std::move(exc), std::move(msg), nullptr);
        if (stop) break;
    }
    // Entries not called after a SystemExit are released with the vector.
}

const PyModuleDef kAtexitModuleDef = {
    "atexit",
    kAtexitMethods,
    5,
    "allow programmer to define multiple exit functions to be executed\n"
    "upon normal program termination.\n\n"
    "Two public functions, register and unregister, are defined.",
    nullptr,
    nullptr,
};

}  // namespace dz
