// _thread._local (per-thread attribute dicts) and the thread exception hook
// (_excepthook, _ExceptHookArgs).
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "modules/registry.h"
#include "modules/thread/thread_internal.h"
#include "modules/thread/thread_state.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "vm/exceptions/display.h"

namespace dz {

// ---- _thread._local --------------------------------------------------------------------------

namespace {

// The state of one _local object, shared with the threads that made a dict
// in it (through weak references).
struct LocalData {
    // Guards the three containers below. It is not recursive, so it must be free whenever Python
    // code may run, such as __init__ or the release of a dict, since that code can use the same
    // object again.
    std::mutex m;
    // Kept for the object's lifetime, because a thread that first touches the object later has
    // __init__ run for it with the same arguments.
    std::vector<OwnedRef> saved_args;  // constructor arguments
    std::vector<std::pair<OwnedRef, OwnedRef>> saved_kwargs;
    // An entry has to go when its thread ends: the system may give the same ident to a new thread,
    // which would otherwise find the old thread's attributes.
    std::unordered_map<uint64_t, OwnedRef> dicts;  // thread ident -> dict
};

// This OS thread's dicts, by object: forgotten when the thread ends.
struct LocalRegistrations {
    // Weak, so that a long-running thread doesn't keep the data of a dead _local object alive. An
    // entry whose object is gone stays until the list is cleared and is then skipped.
    std::vector<std::pair<uint64_t, std::weak_ptr<LocalData>>> entries;
    ~LocalRegistrations() { clear(); }
    void clear();
};
// Each thread reaches just its own list, so the list needs no lock; the dicts it leads to are
// guarded by LocalData::m.
thread_local LocalRegistrations t_local_registrations;

// Removes one thread's dict from one object. Used when a thread's registrations are cleared and
// when __init__ fails; an object already gone or a dict already removed is no error.
void forget_local_dict(uint64_t ident, const std::weak_ptr<LocalData>& weak) {
    // Gives null once the object has died. Otherwise it keeps the data alive until this function
    // returns, even if the object is freed meanwhile.
    std::shared_ptr<LocalData> data = weak.lock();
    if (!data) return;
    // Declared outside the locked block so that it outlives the guard. Dropping the dict may run
    // destructors of the values in it, and one that used this object would block on a mutex its
    // own thread holds.
    OwnedRef removed;
    {
        std::lock_guard<std::mutex> g(data->m);
        auto it = data->dicts.find(ident);
        if (it == data->dicts.end()) return;
        removed = std::move(it->second);
        data->dicts.erase(it);
    }
    // The dict is released here, outside the lock.
}

// The list is moved out first because releasing a dict can run Python code that uses a _local
// object and registers a new entry. That would change the vector during the loop; this way the new
// entry lands in the emptied member and waits for the next clear.
void LocalRegistrations::clear() {
    auto list = std::move(entries);
    entries.clear();
    for (auto& [ident, weak] : list) forget_local_dict(ident, weak);
}

}  // namespace

// Drops the calling thread's dicts now, without waiting for the destructor of its thread-local
// list. It has no effect on other threads.
void clear_thread_locals() { t_local_registrations.clear(); }

// The object behind _thread._local. It holds the one lasting strong reference to its LocalData:
// threads register weak ones, and functions at work on the data borrow a strong one for a moment.
struct PyLocal {
    static const ObjectVTable vtable;
    std::shared_ptr<LocalData> inner;
};
namespace {

// The collector visits the saved arguments and every thread's dict, and
// skips them for this pass when the record is busy.
void local_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    LocalData* d = payload_unchecked<PyLocal>(obj)->inner.get();
    // Null until local_new has stored the data.
    if (!d) return;
    // Tries the mutex instead of waiting, so the collector doesn't stall behind a thread that is
    // using the record.
    std::unique_lock<std::mutex> lk(d->m, std::try_to_lock);
    if (!lk.owns_lock()) return;
    for (OwnedRef& a : d->saved_args) visit(a.get(), ctx);
    for (auto& kv : d->saved_kwargs) visit(kv.second.get(), ctx);
    for (auto& [ident, dict] : d->dicts) visit(dict.get(), ctx);
}

// Breaks reference cycles by handing the references held here over to out. They are moved, not
// released, because releasing one under the mutex could run code that needs it. A busy record is
// left untouched.
void local_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    LocalData* d = payload_unchecked<PyLocal>(obj)->inner.get();
    if (!d) return;
    std::unique_lock<std::mutex> lk(d->m, std::try_to_lock);
    if (!lk.owns_lock()) return;
    for (OwnedRef& a : d->saved_args) out.push_back(a.release());
    d->saved_args.clear();
    // Only the values are handed over; the names are released with the clear below.
    for (auto& kv : d->saved_kwargs) out.push_back(kv.second.release());
    d->saved_kwargs.clear();
    for (auto& [ident, dict] : d->dicts) out.push_back(dict.release());
    d->dicts.clear();
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyLocal, &local_traverse, &local_clear);

namespace {

// The class's __init__ if it differs from the one of object, else null. It decides two things:
// whether constructor arguments are accepted, and whether a thread's first access has something to
// run.
InitFunc custom_init(ObjectHeader* cls) {
    InitFunc init = slot_get(type_payload(cls)->slots.tp_init);
    InitFunc base = slot_get(type_payload(global_context().object_type)->slots.tp_init);
    return init != base ? init : nullptr;
}

// This thread's dict of `data`, made when absent (created = true).
OwnedRef local_dict_for_thread(const std::shared_ptr<LocalData>& data, bool& created) {
    uint64_t ident = current_thread_ident();
    created = false;
    {
        std::lock_guard<std::mutex> g(data->m);
        auto it = data->dicts.find(ident);
        // Returns a counted reference taken under the mutex, so the dict stays valid for the
        // caller even if the entry is removed afterwards.
        if (it != data->dicts.end()) return OwnedRef::borrow(it->second.get());
    }
    // Made with the mutex free, so object allocation doesn't happen under it.
    OwnedRef fresh = new_dict_object();
    {
        std::lock_guard<std::mutex> g(data->m);
        // Looks again while inserting, since the mutex was free in between. If an entry has
        // appeared, that one wins and the fresh dict is dropped, so the thread keeps a single dict
        // per object.
        auto [it, inserted] = data->dicts.try_emplace(ident, OwnedRef::borrow(fresh.get()));
        if (!inserted) return OwnedRef::borrow(it->second.get());
    }
    // Ties the new dict to the end of this thread; without the entry it would stay in the map as
    // long as the object lives.
    t_local_registrations.entries.emplace_back(ident, data);
    created = true;
    return fresh;
}

// The way in for attribute access. It returns this thread's dict and, on the thread's first use of
// the object, first runs the subclass's __init__ with the saved arguments. A thread thus starts
// with the attributes __init__ sets, not with those of the creating thread.
ObjResult local_dict_with_init(VirtualMachine& vm, ObjectHeader* obj) {
    PyLocal* p = payload_unchecked<PyLocal>(obj);
    // A strong reference of its own, so the data survives the call to __init__ below.
    std::shared_ptr<LocalData> data = p->inner;
    bool created;
    OwnedRef dict = local_dict_for_thread(data, created);
    // The dict is in the map before __init__ runs, so an assignment to self.x inside __init__
    // arrives here again, finds it and returns. Without that order the calls would recurse without
    // end.
    if (!created) return dict;
    InitFunc init = custom_init(obj->type_obj());
    if (!init) return dict;
    FuncArgs args;
    {
        // The arguments are copied under the mutex and __init__ is called after it is freed,
        // because its attribute accesses lock the same mutex.
        std::lock_guard<std::mutex> g(data->m);
        for (OwnedRef& a : data->saved_args) args.args.push_back(OwnedRef::borrow(a.get()));
        for (auto& [k, v] : data->saved_kwargs)
            args.kwargs.insert(OwnedRef::borrow(k.get()), OwnedRef::borrow(v.get()));
    }
    VoidResult r = init(vm, obj, args);
    if (r.is_err()) {
        // The dict is dropped: the next access runs __init__ again.
        uint64_t ident = current_thread_ident();
        auto& list = t_local_registrations.entries;
        // Searches from the newest entry, which is where this dict was registered unless __init__
        // touched other _local objects. Both the ident and the data must match, as the list covers
        // several objects.
        for (size_t i = list.size(); i-- > 0;)
            if (list[i].first == ident && list[i].second.lock() == data) {
                // Taken out of the list before the dict is released, since that release may run
                // code that changes the list.
                auto entry = std::move(list[i]);
                list.erase(list.begin() + static_cast<long>(i));
                forget_local_dict(entry.first, entry.second);
                break;
            }
        return r.take_err();
    }
    return dict;
}

// Looks a name up with this thread's dict standing in for the instance dict, so methods and class
// attributes are still found through the type. An empty result means not found, while a lookup
// that raises passes its own error on.
ObjResult local_getattro(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name) {
    if (!payload_of<PyLocal>(obj)) return new_type_error(vm, "unexpected payload for __getattribute__");
    DZ_TRY(OwnedRef dict, local_dict_with_init(vm, obj));
    // Answered directly with the thread's dict, after __init__ has had its chance to fill it.
    if (is_str(name) && as_wtf8(name) == "__dict__") return dict;
    DZ_TRY(OwnedRef found, generic_getattr_opt(vm, obj, name, dict.get()));
    if (found) return found;
    return new_attribute_error(vm, type_short_name(obj->type_obj()) + " has no attribute '" +
                                       std::string(as_wtf8(name)) + "'");
}

// Stores into this thread's dict, so other threads don't see the change. A null value means
// deletion.
VoidResult local_setattro(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name, ObjectHeader* value) {
    if (!payload_of<PyLocal>(obj)) return new_type_error(vm, "unexpected payload for __setattr__");
    // Refused before the dict is fetched, so the attempt doesn't trigger __init__.
    if (is_str(name) && as_wtf8(name) == "__dict__")
        return new_attribute_error(vm, type_short_name(obj->type_obj()) + " attribute '__dict__' is read-only");
    DZ_TRY(OwnedRef dict, local_dict_with_init(vm, obj));
    if (value) return dict_set_item(vm, dict.get(), name, value);
    return del_item(vm, dict.get(), name);
}

// Creates the object and saves the arguments for threads that come later. Arguments are refused
// when the class has no __init__ of its own, since nothing would receive them.
ObjResult local_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    if ((args.npos() != 0 || !args.kwargs.empty()) && !custom_init(cls))
        return new_type_error(vm, "Initialization arguments are not supported");
    auto data = std::make_shared<LocalData>();
    for (uint32_t i = 0; i < args.npos(); ++i) data->saved_args.push_back(OwnedRef::borrow(args.args[i]));
    for (const auto& e : args.kwargs.entries())
        data->saved_kwargs.emplace_back(OwnedRef::borrow(e.name), OwnedRef::borrow(e.value));
    args.clear();
    OwnedRef obj = alloc_emplace<PyLocal>(OwnedRef::borrow(cls));
    payload_unchecked<PyLocal>(obj.get())->inner = data;
    // Tracked after inner is set, so the collector meets a complete object.
    gc_track(obj.get());
    // The creating thread gets its dict here without running __init__, because calling the class
    // runs __init__ right after this function. With the dict present, local_dict_with_init doesn't
    // run it a second time for this thread.
    bool created;
    (void)local_dict_for_thread(data, created);
    return obj;
}

ObjResult local_dict_get(VirtualMachine& vm, ObjectHeader* obj) {
    if (!payload_of<PyLocal>(obj)) return new_type_error(vm, "unexpected payload for __dict__");
    return local_dict_with_init(vm, obj);
}

ObjectHeader* make_local_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_thread._local";
    rec.doc = "Thread-local data";
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyLocal);
    rec.tp_new = &local_new;
    // Attribute reads and writes go through these two functions, which pick the dict by thread;
    // the instance is allocated without a dict of its own.
    rec.tp_getattro = &local_getattro;
    rec.tp_setattro = &local_setattro;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "__dict__", &local_dict_get);
    finish_type_init(cls, "_thread");
    return cls;
}

}  // namespace

// Built on the first call and kept, so later calls return the same class.
ObjectHeader* local_class() {
    static ObjectHeader* const cls = make_local_class();
    return cls;
}

// ---- _ExceptHookArgs and _excepthook ------------------------------------------------------------

ObjectHeader* excepthook_args_class();

// The four values passed to the thread exception hook. hook_args_new fills them, the properties
// below read them, and thread_excepthook takes them straight from the payload.
struct PyExceptHookArgs {
    static const ObjectVTable vtable;
    OwnedRef exc_type, exc_value, exc_traceback, thread;
};
namespace {
// Fixed after construction (no clear: the exception's traceback and frames
// break any cycle through it).
void hook_args_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyExceptHookArgs>(obj);
    // Skips empty references, so the collector is handed existing objects only.
    for (const OwnedRef* r : {&p->exc_type, &p->exc_value, &p->exc_traceback, &p->thread})
        if (*r) visit(r->get(), ctx);
}
}  // namespace
DZ_DEFINE_PAYLOAD(PyExceptHookArgs, &hook_args_traverse, nullptr);

namespace {

// Takes one iterable, not four arguments, and reads it to its end before checking the length. A
// tuple of three is refused with "got 3". The object is allocated after the check, so it starts
// with its four fields filled in order: type, value, traceback, thread.
ObjResult hook_args_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    DZ_TRY(OwnedRef source, bind_one_argument(vm, args, CallDescription("_ExceptHookArgs")));
    std::vector<OwnedRef> items;
    DZ_TRY(OwnedRef it, get_iter(vm, source.get()));
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        if (!item) break;
        items.push_back(std::move(item));
    }
    if (items.size() != 4)
        return new_type_error(vm, "_ExceptHookArgs expected 4 arguments, got " + std::to_string(items.size()));
    OwnedRef obj = alloc_emplace<PyExceptHookArgs>(OwnedRef::borrow(cls));
    PyExceptHookArgs* p = payload_unchecked<PyExceptHookArgs>(obj.get());
    p->exc_type = std::move(items[0]);
    p->exc_value = std::move(items[1]);
    p->exc_traceback = std::move(items[2]);
    p->thread = std::move(items[3]);
    gc_track(obj.get());
    return obj;
}

// One getter body for the four properties; the template argument names the member to read. An
// object without the right payload gets a type error.
template <OwnedRef PyExceptHookArgs::*Field>
ObjResult hook_args_field(VirtualMachine& vm, ObjectHeader* obj) {
    PyExceptHookArgs* p = payload_of<PyExceptHookArgs>(obj);
    if (!p) return new_downcast_type_error(vm, excepthook_args_class(), obj);
    return OwnedRef::borrow((p->*Field).get());
}

ObjectHeader* make_hook_args_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_thread._ExceptHookArgs";
    rec.doc =
        "ExceptHookArgs - simple class to hold exception hook arguments\n"
        "This allows threading.py to import _excepthook and _ExceptHookArgs from _thread";
    rec.basic_size = sizeof(PyExceptHookArgs);
    rec.tp_new = &hook_args_new;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "exc_type", &hook_args_field<&PyExceptHookArgs::exc_type>, nullptr, "Exception type");
    add_property(cls, "exc_traceback", &hook_args_field<&PyExceptHookArgs::exc_traceback>, nullptr,
                 "Exception traceback");
    add_property(cls, "exc_value", &hook_args_field<&PyExceptHookArgs::exc_value>, nullptr, "Exception value");
    add_property(cls, "thread", &hook_args_field<&PyExceptHookArgs::thread>, nullptr, "Thread");
    finish_type_init(cls, "_thread");
    return cls;
}

// Calls a method and drops its result and its error, so a failing write doesn't stop the rest of
// the report. A null arg means a call without arguments, as for flush.
void call_file_method(VirtualMachine& vm, ObjectHeader* file, std::string_view name, ObjectHeader* arg) {
    ObjectHeader* argv[1] = {arg};
    (void)call_method_by_name(vm, file, name, argv, arg ? 1 : 0);
}

}  // namespace

ObjectHeader* excepthook_args_class() {
    static ObjectHeader* const cls = make_hook_args_class();
    return cls;
}

// Writes the report for an exception that ended a thread. It finds a file, writes a header with
// the thread's name, prints the traceback and flushes. Problems while writing are dropped; errors
// are returned for a wrong argument or when reading the thread's _stderr fails.
ObjResult thread_excepthook(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef a, module_one_arg(vm, args, d));
    PyExceptHookArgs* p = payload_of<PyExceptHookArgs>(a.get());
    if (!p) return new_type_error(vm, "_thread._excepthook argument type must be _ExceptHookArgs");
    OwnedRef none = OwnedRef::borrow(vm.ctx->none_value);
    // SystemExit is a normal way to end a thread and is not reported. The test is for that exact
    // class, so a subclass is.
    if (p->exc_type.get() == vm.ctx->exc_SystemExit) return none;
    ObjectHeader* thread = p->thread.get();
    OwnedRef file;
    if (vm.sys_module) {
        // A missing sys.stderr is no error here: file stays empty and the fallback below takes
        // over.
        ObjResult r = get_attr_str(vm, vm.sys_module, "stderr");
        if (r.ok()) file = r.take();
    }
    // Falls back to the _stderr attribute of the thread object. With no thread, or None there as
    // well, there is nowhere to write, and the hook ends quietly.
    if (!file || file.get() == vm.ctx->none_value) {
        if (thread == vm.ctx->none_value) return none;
        DZ_TRY(OwnedRef f, get_attr_str(vm, thread, "_stderr"));
        if (f.get() == vm.ctx->none_value) return none;
        file = std::move(f);
    }
    std::string name;
    bool have_name = false;
    // The name is optional. If there is no thread, or reading or converting its name fails, the
    // error is dropped and the numeric ident of the current thread is used.
    if (thread != vm.ctx->none_value) {
        ObjResult n = get_attr_str(vm, thread, "name");
        if (n.ok()) {
            ObjResult s = object_str(vm, n.value());
            if (s.ok()) {
                name = std::string(as_wtf8(s.value()));
                have_name = true;
            }
        }
    }
    if (!have_name) name = std::to_string(current_thread_ident());
    // For a thread named Thread-1 the line reads "Exception in thread Thread-1:".
    OwnedRef header = new_str("Exception in thread " + name + ":\n");
    call_file_method(vm, file.get(), "write", header.get());
    ObjResult tb_module = import_builtin_module(vm, "traceback");
    // Carries a failed import on as the result, so one test below covers both a missing module and
    // a missing function.
    ObjResult print_exc = tb_module.ok() ? get_attr_str(vm, tb_module.value(), "print_exception")
                                         : ObjResult(tb_module.take_err());
    if (print_exc.ok()) {
        // Equivalent to print_exception(type, value, traceback, file=file); without the keyword
        // the text would go to the default stream instead of the file chosen above.
        FuncArgs call;
        call.args.push_back(OwnedRef::borrow(p->exc_type.get()));
        call.args.push_back(OwnedRef::borrow(p->exc_value.get()));
        call.args.push_back(OwnedRef::borrow(p->exc_traceback.get()));
        call.kwargs.insert(std::string_view("file"), OwnedRef::borrow(file.get()));
        (void)call_object(vm, print_exc.value(), std::move(call));
    } else if (p->exc_value.get() != vm.ctx->none_value) {
        // Without a traceback module the interpreter's own report is written.
        (void)write_exception(vm, file.get(), p->exc_value.get());
    }
    // Runs after either form of report, so the text isn't left in the file's buffer.
    call_file_method(vm, file.get(), "flush", nullptr);
    return none;
}

}  // namespace dz
