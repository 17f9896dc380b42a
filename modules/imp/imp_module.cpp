// The _imp module.
#include "modules/imp/imp_module.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "modules/registry.h"
#include "runtime/lifecycle/stdlib_check.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/frozen/frozen.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/sync/locks.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/bytes/memoryview.h"
#include "types/numbers/int.h"
#include "types/text/str.h"
#include "vm/code/code_object.h"

namespace dz {

// ---- The import lock ----------------------------------------------------------------------

namespace {

// Backs the low-level side of importing: a re-entrant process-wide lock, lookup of native modules
// in a registry and of frozen modules in a table, code-object file-name repair and source hashing.
// Script-callable functions bind their arguments, then go through shared helpers:
// registry_definition for native modules, resolve_frozen_entry for frozen ones that the override
// may hide. The lock and the override are process globals, not kept per interpreter.
// create_builtin does the whole job of making a native module, its exec step included, so
// exec_builtin has only a type check left. The lock functions outside the anonymous namespace must
// be paired, one release per acquire by the same thread.
struct ImportLock {
    RawMutex mutex;  // held while some thread owns the lock (waits detach)
    std::atomic<std::thread::id> owner{};
    uint32_t count = 0;  // touched only by the owner
};

// The function-local static is built on first use, and C++ makes that construction happen once
// even when several threads race to it.
ImportLock& import_lock() {
    static ImportLock lock;
    return lock;
}

}  // namespace

// Re-entrant: a thread that already owns the lock only raises the count. Three nested acquires
// leave count at 3, and the mutex is given up at the third release.
void import_lock_acquire() {
    ImportLock& l = import_lock();
    std::thread::id me = std::this_thread::get_id();
    // Reading owner without the mutex is enough here. Only this thread ever stores its own id, so
    // a match cannot be stale, and any other value, however old, means the thread must wait on the
    // mutex.
    if (l.owner.load(std::memory_order_acquire) == me) {
        ++l.count;
        return;
    }
    l.mutex.lock();
    // Owner and count are written only after the mutex is held, so they describe one holder at a
    // time.
    l.owner.store(me, std::memory_order_release);
    l.count = 1;
}

// Returns false, changing nothing, when the calling thread is not the owner; imp_release_lock
// turns that into a RuntimeError.
bool import_lock_release() {
    ImportLock& l = import_lock();
    if (l.owner.load(std::memory_order_acquire) != std::this_thread::get_id() || l.count == 0) return false;
    if (--l.count == 0) {
        // Owner must be cleared before the mutex is unlocked. In the other order a waiting thread
        // could take the lock and store its id, and this store would then wipe it out, leaving
        // that thread unable to release.
        l.owner.store(std::thread::id(), std::memory_order_release);
        l.mutex.unlock();
    }
    return true;
}

// True while any thread holds the lock, not just the caller. The answer may be out of date by the
// time it is used.
bool import_lock_held() { return import_lock().mutex.is_locked(); }

// Meant for the child process after a fork, where only the forking thread goes on. If that thread
// owned the lock, owner and count stay as they are, so its pending releases still balance.
void import_lock_after_fork() {
    ImportLock& l = import_lock();
    if (l.owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
    l.owner.store(std::thread::id(), std::memory_order_relaxed);
    l.count = 0;
    // A thread that held the mutex in the parent does not exist in the child and can never unlock
    // it. A fresh mutex is therefore built in the same storage instead of unlocking the old one.
    new (&l.mutex) RawMutex();
}

namespace {

// Negative: every frozen module but the essential ones is hidden.
std::atomic<int32_t> g_frozen_override{0};

ObjResult none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
ObjResult boolean(VirtualMachine& vm, bool v) {
    return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value);
}

// Module functions receive the module first.
void skip_self(ArgBinder& b, const CallDescription& d) {
    // The arity limits passed to ArgBinder count these bound arguments too, which is why callers
    // write 1 + d.bound for one argument of their own. With bound at 1, that is exactly 2.
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
}

// These names stay visible under a negative override, since resolve_frozen_entry tests them before
// it reads the override.
bool is_essential(std::string_view name) {
    return name == "_frozen_importlib" || name == "_frozen_importlib_external" || name == "zipimport";
}

// Null means either that no such frozen module exists or that the override hides it; callers
// cannot tell the two apart.
const FrozenModule* resolve_frozen_entry(std::string_view name) {
    const FrozenModule* entry = find_frozen(name);
    if (!entry) return nullptr;
    if (is_essential(name)) return entry;
    if (g_frozen_override.load(std::memory_order_acquire) < 0) return nullptr;
    return entry;
}

// An ImportError whose `name` attribute holds the module name. Failing to set that attribute is
// treated as fatal, so callers get back this error and no other.
PyErr new_import_error_named(VirtualMachine& vm, std::string_view msg, std::string_view name) {
    PyErr e = new_exception_msg(vm, vm.ctx->exc_ImportError, msg);
    OwnedRef n = new_str(name);
    if (set_attr(vm, e.get(), intern_str("name"), n.get()).is_err()) fatal_fault("ImportError: cannot set name");
    return e;
}

PyErr new_frozen_error(VirtualMachine& vm, std::string_view name) {
    return new_import_error_named(vm, "No such frozen object named " + std::string(name), name);
}

// The native module definitions importable by name (the registry); `sys`
// and `builtins` are never among them.
const PyModuleDef* registry_definition(VirtualMachine& vm, std::string_view name) {
    (void)vm;
    // With these two refused, create_builtin can hand them out only when sys.modules already has
    // them.
    if (name == "sys" || name == "builtins") return nullptr;
    // A linear scan in which the first definition with a matching name wins.
    for (const PyModuleDef* def : builtin_module_registry())
        if (name == def->name) return def;
    return nullptr;
}

ObjResult imp_acquire_lock(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_self(b, d);
    DZ_CHECK(b.finish());
    import_lock_acquire();
    return none(vm);
}

ObjResult imp_release_lock(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_self(b, d);
    DZ_CHECK(b.finish());
    if (!import_lock_release()) return new_runtime_error(vm, "Global import lock not held");
    return none(vm);
}

ObjResult imp_lock_held(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_self(b, d);
    DZ_CHECK(b.finish());
    return boolean(vm, import_lock_held());
}

// The list is empty, so no file suffix marks an extension module.
ObjResult imp_extension_suffixes(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_self(b, d);
    DZ_CHECK(b.finish());
    return new_list_object({});
}

// One positional str argument.
CallResult<OwnedRef> one_name(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Lower and upper limits are equal: exactly one argument besides the bound ones.
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_self(b, d);
    OwnedRef name = b.str();
    DZ_CHECK(b.finish());
    return name;
}

ObjResult imp_is_builtin(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef name, one_name(vm, args, d));
    return boolean(vm, registry_definition(vm, as_wtf8(name.get())) != nullptr);
}

// Whether a file may be loaded: false for a file inside a verified library
// directory that its manifest does not list.
ObjResult imp_library_file_listed(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef path, one_name(vm, args, d));
    return boolean(vm, library_file_listed(as_wtf8(path.get())));
}

ObjResult imp_is_frozen(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef name, one_name(vm, args, d));
    return boolean(vm, resolve_frozen_entry(as_wtf8(name.get())) != nullptr);
}

ObjResult imp_is_frozen_package(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef name, one_name(vm, args, d));
    std::string_view text = as_wtf8(name.get());
    const FrozenModule* entry = resolve_frozen_entry(text);
    // Unlike is_frozen, an unknown or hidden name is an ImportError here, not False.
    if (!entry) return new_frozen_error(vm, text);
    return boolean(vm, entry->is_package);
}

ObjResult imp_init_frozen(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef name, one_name(vm, args, d));
    return import_frozen_module(vm, as_wtf8(name.get()));
}

// Takes the module's name from spec.name, returns a module already in sys.modules, and otherwise
// builds one from the registry and runs its exec step. A name with no definition gives None, not
// an error.
ObjResult imp_create_builtin(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_self(b, d);
    OwnedRef spec = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef name, get_attr_str(vm, spec.get(), "name"));
    if (!is_str(name.get())) return new_downcast_type_error(vm, vm.ctx->str_type, name.get());
    if (!vm.sys_module) return new_runtime_error(vm, "lost sys.modules");
    DZ_TRY(OwnedRef modules, get_attr_str(vm, vm.sys_module, "modules"));
    {
        ObjResult found = get_item_obj(vm, modules.get(), name.get());
        // An existing module is returned as it stands; exec is not run a second time and the spec
        // is not touched.
        if (found.ok()) return found;
    }
    const PyModuleDef* def = registry_definition(vm, as_wtf8(name.get()));
    if (!def) return none(vm);
    // The definition's create step (when it has one), its name, doc and functions.
    DZ_TRY(OwnedRef module, module_from_def(vm, *def));
    // The module is in sys.modules while its exec step fills it. Marked with
    // its spec as initialising, another thread importing it waits on the
    // module's import lock (held by this import) instead of taking it half
    // made; a failed exec takes it out again.
    ObjectHeader* initializing = intern_str("_initializing");
    DZ_CHECK(set_attr(vm, module.get(), intern_str("__spec__"), spec.get()));
    // The spec must be marked before the module goes into sys.modules on the next line. Otherwise
    // another thread could find the module there with nothing to show that it is unfinished.
    DZ_CHECK(set_attr(vm, spec.get(), initializing, vm.ctx->true_value));
    DZ_CHECK(set_item(vm, modules.get(), name.get(), module.get()));
    VoidResult ran = def->exec ? def->exec(vm, module.get()) : VoidResult();
    // The mark is cleared whether or not exec succeeded. The result is kept aside so that an error
    // from exec is the one reported, ahead of any failure to clear the mark.
    VoidResult unmarked = set_attr(vm, spec.get(), initializing, vm.ctx->false_value);
    if (ran.is_err()) {
        (void)del_item(vm, modules.get(), name.get());
        return ran.take_err();
    }
    DZ_CHECK(std::move(unmarked));
    return module;
}

ObjResult imp_exec_builtin(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_self(b, d);
    OwnedRef mod = b.required();
    DZ_CHECK(b.finish());
    if (!object_is_instance_of_type(mod.get(), vm.ctx->module_type))
        return new_downcast_type_error(vm, vm.ctx->module_type, mod.get());
    // Nothing is left to run, because create_builtin has already called the definition's exec. The
    // 0 stands for success.
    return new_int_i32(0);
}

// Without data, or with None, the code comes from the frozen table; otherwise data is unmarshalled
// and must yield a code object. The table is asked through find_frozen directly, so a negative
// override hides nothing here.
ObjResult imp_get_frozen_object(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_self(b, d);
    OwnedRef name = b.str();
    OwnedRef data = b.optional();
    DZ_CHECK(b.finish());
    std::string_view text = as_wtf8(name.get());
    if (!data || data.get() == vm.ctx->none_value) {
        const FrozenModule* entry = find_frozen(text);
        if (!entry) return new_frozen_error(vm, text);
        return frozen_code_object(vm, *entry);
    }
    {
        // The view is only a check that data offers a simple buffer, so a wrong argument fails
        // before marshal is imported. The block ends the view's lifetime before loads reads the
        // same object.
        PyBuffer view;
        DZ_CHECK(get_buffer(vm, data.get(), pybuf::SIMPLE, view));
    }
    DZ_TRY(OwnedRef marshal, import_module_str(vm, "marshal"));
    DZ_TRY(OwnedRef loads, get_attr_str(vm, marshal.get(), "loads"));
    DZ_TRY(OwnedRef code, call_one_arg(vm, loads.get(), data.get()));
    if (!is_code(code.get()))
        return new_import_error_named(vm, "Frozen object named '" + std::string(text) + "' is invalid", text);
    return code;
}

ObjResult imp_override_frozen(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_self(b, d);
    int32_t value = b.i32();
    DZ_CHECK(b.finish());
    // Only the sign matters to resolve_frozen_entry: -1 hides the non-essential modules, while 0
    // and 1 both leave them visible.
    g_frozen_override.store(value, std::memory_order_seq_cst);
    return none(vm);
}

// The file-name repair of a code object and its nested code objects, done
// iteratively over an explicit stack.
void update_code_filenames(ObjectHeader* code, ObjectHeader* old_name, ObjectHeader* new_name) {
    // Raw pointers suffice: each nested code object is owned by its parent's constants, which are
    // not changed here, and the caller holds the root.
    std::vector<ObjectHeader*> pending{code};
    std::string_view old_text = as_wtf8(old_name);
    while (!pending.empty()) {
        ObjectHeader* c = pending.back();
        pending.pop_back();
        CodeObject* co = code_payload(c);
        ObjectHeader* current = co->source_path.get();
        // Identity is tried first, then equal text. A code object with another file name is
        // skipped along with everything nested in it, so matching code below it keeps its old
        // name.
        if (current != old_name && (!current || !is_str(current) || as_wtf8(current) != old_text)) continue;
        co->source_path = OwnedRef::borrow(new_name);
        // Pushed last to first, so that the stack hands the constants back in their original
        // order.
        for (size_t i = co->co_consts.size(); i-- > 0;)
            if (is_code(co->co_consts[i].get())) pending.push_back(co->co_consts[i].get());
    }
}

ObjResult imp_fix_co_filename(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_self(b, d);
    OwnedRef code = b.required();
    OwnedRef path = b.str();
    DZ_CHECK(b.finish());
    if (!is_code(code.get())) return new_downcast_type_error(vm, vm.ctx->code_type, code.get());
    ObjectHeader* new_name = intern_str_object(path.get());
    // This must be a reference of its own. The walk overwrites the root's source_path at once, yet
    // goes on comparing nested names with the old text.
    OwnedRef old_name = code_payload(code.get())->source_path.clone();
    if (old_name) update_code_filenames(code.get(), old_name.get(), new_name);
    return none(vm);
}

ObjResult imp_frozen_module_names(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_self(b, d);
    DZ_CHECK(b.finish());
    std::vector<OwnedRef> names;
    // Names come straight from the alias table, without a check against the override, so hidden
    // modules are listed as well.
    for (const FrozenModule& m : frozen_alias_table()) names.push_back(new_str(m.name));
    return new_list_object(std::move(names));
}

// Returns None for an unknown or hidden name, else a tuple of data, package flag and original
// name. Data is None unless withdata is a non-zero int, in which case it is a memoryview over the
// marshalled code.
ObjResult imp_find_frozen(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_self(b, d);
    OwnedRef name = b.str();
    OwnedRef withdata_obj = b.keyword_only("withdata");
    DZ_CHECK(b.finish());
    bool withdata = false;
    if (withdata_obj) {
        if (!is_int(withdata_obj.get())) return new_downcast_type_error(vm, vm.ctx->int_type, withdata_obj.get());
        withdata = !int_is_zero(int_value(withdata_obj.get()));
    }
    std::string_view text = as_wtf8(name.get());
    const FrozenModule* entry = resolve_frozen_entry(text);
    if (!entry) return none(vm);
    OwnedRef data = OwnedRef::borrow(vm.ctx->none_value);
    if (withdata) {
        OwnedRef code = frozen_code_object(vm, *entry);
        DZ_TRY(OwnedRef marshal, import_module_str(vm, "marshal"));
        DZ_TRY(OwnedRef dumps, get_attr_str(vm, marshal.get(), "dumps"));
        DZ_TRY(OwnedRef bytes, call_one_arg(vm, dumps.get(), code.get()));
        DZ_TRY(data, memoryview_of(vm, bytes.get()));
    }
    std::string_view origname = frozen_origname(text);
    // An empty original name is reported as None.
    OwnedRef orig = origname.empty() ? OwnedRef::borrow(vm.ctx->none_value) : new_str(origname);
    OwnedRef pkg = OwnedRef::borrow(entry->is_package ? vm.ctx->true_value : vm.ctx->false_value);
    return new_tuple_triple(std::move(data), std::move(pkg), std::move(orig));
}

ObjResult imp_source_hash(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_self(b, d);
    OwnedRef key = b.required();
    OwnedRef source = b.required();
    DZ_CHECK(b.finish());
    if (!is_int(key.get())) return new_downcast_type_error(vm, vm.ctx->int_type, key.get());
    DZ_TRY(uint64_t k0, int_to_u64(vm, int_value(key.get())));
    std::string_view bytes;
    if (!bytes_data(source.get(), bytes)) return new_downcast_type_error(vm, vm.ctx->bytes_type, source.get());
    // The message: the length as 4 little-endian bytes, then the bytes.
    std::string message;
    message.reserve(4 + bytes.size());
    uint32_t n = static_cast<uint32_t>(bytes.size());
    // Shifting byte by byte gives the same prefix on any host. For the source b"abc" the message
    // is 03 00 00 00 61 62 63, seven bytes in all.
    for (int i = 0; i < 4; ++i) message.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    message.append(bytes);
    uint64_t h = siphash24(k0, 0, message.data(), message.size());
    std::string out(8, '\0');
    // The 64-bit hash is written lowest byte first: 0x0102030405060708 becomes 08 07 06 05 04 03
    // 02 01.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((h >> (8 * i)) & 0xFF);
    return new_bytes(std::move(out));
}

using namespace methflags;
constexpr uint32_t F = FASTCALL;
// find_frozen needs KEYWORDS because withdata can be given only by keyword.
constexpr uint32_t FK = FASTCALL | KEYWORDS;

const PyMethodDef kImpMethods[] = {
    {"acquire_lock", &imp_acquire_lock, NOARGS,
     "acquire_lock($module, /)\n--\n\nAcquires the interpreter's import lock for the current thread."},
    {"release_lock", &imp_release_lock, NOARGS,
     "release_lock($module, /)\n--\n\nRelease the interpreter's import lock."},
    {"lock_held", &imp_lock_held, NOARGS,
     "lock_held($module, /)\n--\n\nReturn True if the import lock is currently held, else False."},
    {"extension_suffixes", &imp_extension_suffixes, NOARGS,
     "extension_suffixes($module, /)\n--\n\nReturns the list of file suffixes used to identify extension "
     "modules."},
    {"is_builtin", &imp_is_builtin, O,
     "is_builtin($module, name, /)\n--\n\nReturns True if the module name corresponds to a built-in module."},
    {"_library_file_listed", &imp_library_file_listed, O,
     "_library_file_listed($module, path, /)\n--\n\nFalse for a file of the verified library that its manifest does not list."},
    {"is_frozen", &imp_is_frozen, O,
     "is_frozen($module, name, /)\n--\n\nReturns True if the module name corresponds to a frozen module."},
    {"create_builtin", &imp_create_builtin, O, "create_builtin($module, spec, /)\n--\n\nCreate an extension module."},
    {"exec_builtin", &imp_exec_builtin, O,
     "exec_builtin($module, mod, /)\n--\n\nInitialize a built-in module."},
    {"get_frozen_object", &imp_get_frozen_object, F,
     "get_frozen_object($module, name, data=None, /)\n--\n\nCreate a code object for a frozen module."},
    {"init_frozen", &imp_init_frozen, O,
     "init_frozen($module, name, /)\n--\n\nInitializes a frozen module."},
    {"is_frozen_package", &imp_is_frozen_package, O,
     "is_frozen_package($module, name, /)\n--\n\nReturns True if the module name is of a frozen package."},
    {"_override_frozen_modules_for_tests", &imp_override_frozen, O,
     "_override_frozen_modules_for_tests($module, override, /)\n--\n\n(internal-only) Override "
     "PyConfig.use_frozen_modules."},
    {"_fix_co_filename", &imp_fix_co_filename, F,
     "_fix_co_filename($module, code, path, /)\n--\n\nChanges code.co_filename to specify the passed-in "
     "file path."},
    {"_frozen_module_names", &imp_frozen_module_names, NOARGS,
     "_frozen_module_names($module, /)\n--\n\nReturns the list of available frozen modules."},
    {"find_frozen", &imp_find_frozen, FK,
     "find_frozen($module, name, /, *, withdata=False)\n--\n\nReturn info about the corresponding frozen "
     "module (if there is one) or None."},
    {"source_hash", &imp_source_hash, FK, "source_hash($module, key, source, /)\n--\n\n"},
};

// Sets the module's two data attributes from the configuration and the magic number. Failing to
// set either one is fatal, not an import error.
VoidResult imp_exec(VirtualMachine& vm, ObjectHeader* module) {
    uint8_t mode = 0;
    // Without an interpreter state the mode stays 0, which gives "default"; 1 gives "always" and
    // any other value "never".
    if (vm.interp) mode = vm.interp->config.settings.hash_based_pyc_mode;
    OwnedRef check = new_str(mode == 0 ? "default" : mode == 1 ? "always" : "never");
    if (set_attr(vm, module, intern_str("check_hash_based_pycs"), check.get()).is_err())
        fatal_fault("_imp: cannot set check_hash_based_pycs");
    // Magic number 3627, then CR LF, read little-endian.
    OwnedRef token = int_from_i64(3627 | (int64_t('\r') << 16) | (int64_t('\n') << 24));
    if (set_attr(vm, module, intern_str("pyc_magic_number_token"), token.get()).is_err())
        fatal_fault("_imp: cannot set pyc_magic_number_token");
    return {};
}

}  // namespace

const PyModuleDef kImpModuleDef = {"_imp", kImpMethods, static_cast<uint32_t>(std::size(kImpMethods)),
                                   "(Extremely) low-level import machinery bits as used by importlib.", nullptr,
                                   &imp_exec};

}  // namespace dz
