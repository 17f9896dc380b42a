// The _interpqueues module: queues that every interpreter of the process
// reaches by ID. put and get never block; _wait sleeps until a queue has an
// item or room, and the Python-level module builds its blocking calls on
// it. The queues themselves live in the process-wide registry.
#include <cmath>
#include <string>
#include <utility>

#include "modules/thread/thread_module.h"
#include "modules/thread/xi_data.h"
#include "modules/thread/xi_module_common.h"
#include "modules/thread/xi_params.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/func_args.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/lifecycle/xi_registries.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/sync/locks.h"
#include "runtime/types/class_create.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "types/text/percent.h"

namespace dz {

namespace {

// The class is built on first use, under a once flag because interpreters on several threads may
// ask for it together. release() gives up the owning reference, so the static pointer stays valid
// for the life of the process, and every later call gets that same class object whichever
// interpreter asks.
ObjectHeader* queue_error_class(VirtualMachine& vm) {
    static OnceFlag once;
    static ObjectHeader* cls = nullptr;
    once.call_once([&] {
        cls = new_exception_type(vm, "concurrent.interpreters", "QueueError", {vm.ctx->exc_RuntimeError},
                                 tpflags::IMMUTABLETYPE)
                  .release();
    });
    return cls;
}

// QueueNotFoundError derives from QueueError, so a handler for QueueError catches both. Building
// it calls queue_error_class inside this once block; that nesting runs in one direction, and a
// call back from the base class to this function would deadlock on the two flags.
ObjectHeader* queue_not_found_class(VirtualMachine& vm) {
    static OnceFlag once;
    static ObjectHeader* cls = nullptr;
    once.call_once([&] {
        cls = new_exception_type(vm, "concurrent.interpreters", "QueueNotFoundError", {queue_error_class(vm)},
                                 tpflags::IMMUTABLETYPE)
                  .release();
    });
    return cls;
}

// Turns a status other than Ok into an exception. The default branch reports any status without
// its own case as "not found", so callers must deal with Full and Empty first, as q_put, q_get and
// q_wait do. For queue 7, NeverBound gives "queue 7 never bound" as a QueueError, while an unknown
// ID gives "queue 7 not found" as a QueueNotFoundError.
PyErr queue_error(VirtualMachine& vm, xi::QueueStatus st, int64_t qid) {
    std::string id = std::to_string(qid);
    switch (st) {
        case xi::QueueStatus::OutOfIds:
            // This text carries no ID, which is why q_create can pass 0 when no queue was made.
            return new_exception_msg(vm, queue_error_class(vm), "ran out of queue IDs");
        case xi::QueueStatus::NeverBound:
            return new_exception_msg(vm, queue_error_class(vm), "queue " + id + " never bound");
        default:
            return new_exception_msg(vm, queue_not_found_class(vm), "queue " + id + " not found");
    }
}

// Has the converter signature a ParamTable entry expects. DZ_TRY returns early on a bad object, so
// *out is written only when the ID is valid.
VoidResult qid_converter(VirtualMachine& vm, ObjectHeader* obj, int64_t* out) {
    DZ_TRY(int64_t id, queue_id_from_object(vm, obj));
    *out = id;
    return {};
}

OwnedRef none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// Binds the one `qid` parameter of a function.
CallResult<int64_t> bind_qid(VirtualMachine& vm, const char* fn, FuncArgs& args, const CallDescription& d) {
    // The table is a local, unlike the static ones elsewhere, because the function name in it
    // changes with each caller. Its last two numbers are the required and the positional parameter
    // counts, as the optional arguments of the other tables show.
    BoundParam p[1];
    ParamTable table{fn, {{"qid", &qid_converter}}, 1, 1};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    return p[0].num;
}

// Builds the "is full" or "is empty" error from the classes registered for the calling
// interpreter. If those classes cannot be fetched, the error of that lookup is raised in place of
// the queue error.
PyErr registered_error(VirtualMachine& vm, bool full, int64_t qid) {
    CallResult<xi::QueueTypes> types = get_queue_types(vm);
    if (types.is_err()) return types.take_err();
    xi::QueueTypes t = types.take();
    ObjectHeader* cls = full ? t.full_error : t.empty_error;
    PyErr e = new_exception_msg(vm, cls, "queue " + std::to_string(qid) + (full ? " is full" : " is empty"));
    // get_queue_types hands over three owned references, and each must be dropped on this path.
    // This comes after the exception is made, since cls is one of the three and must stay alive
    // until then.
    for (ObjectHeader* o : {t.queue_type, t.empty_error, t.full_error}) xdecref(o);
    return e;
}

ObjResult q_create(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[3];
    static const ParamTable table{"create", {{"maxsize"}, {"unboundop", &xi_i32_param}, {"fallback", &xi_i32_param}},
                                  1, 3};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    // The size goes through the index protocol first, so an object that is not an int but can act
    // as one is accepted too.
    DZ_TRY(OwnedRef size, to_index_int(vm, p[0].obj.get()));
    int64_t maxsize = 0;
    // The registry takes a 32-bit size. The range test comes before the int32_t cast below, so
    // 2147483648 raises OverflowError and does not wrap to a negative size. Negative values down
    // to INT32_MIN pass through to queue_create.
    if (!int_to_i64(size.get(), maxsize) || maxsize > INT32_MAX || maxsize < INT32_MIN)
        return new_overflow_error(vm, "Python int too large to convert to C ssize_t");
    // A parameter that was left out has a null obj, and -1 then stands for "not given", which
    // selects the default in the last argument. A new queue starts from kUnboundReplace and a
    // fallback of 1 unless the caller chooses otherwise.
    DZ_TRY(int32_t unboundop, resolve_unboundop(vm, p[1].obj ? p[1].num : -1, xi::kUnboundReplace));
    DZ_TRY(int32_t fallback, resolve_fallback(vm, p[2].obj ? p[2].num : -1, 1));
    int64_t id = 0;
    xi::QueueStatus st = xi::queue_create(int32_t(maxsize), {unboundop, uint8_t(fallback)}, &id);
    if (st != xi::QueueStatus::Ok) return queue_error(vm, st, 0);
    return int_from_i64(id);
}

ObjResult q_destroy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int64_t qid, bind_qid(vm, "destroy", args, d));
    xi::QueueStatus st = xi::queue_destroy(qid);
    if (st != xi::QueueStatus::Ok) return queue_error(vm, st, qid);
    return none_ref(vm);
}

ObjResult q_list_all(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    if (!args.kwargs.empty()) return new_type_error(vm, "_interpqueues.list_all() takes no keyword arguments");
    // args.npos() includes the d.bound leading arguments that the caller of the method supplied,
    // so these are taken off before reporting: 3 positional with 1 bound reads "2 given".
    if (args.npos() > d.bound)
        return new_type_error(vm, "_interpqueues.list_all() takes no arguments (" +
                                      std::to_string(args.npos() - d.bound) + " given)");
    std::vector<OwnedRef> items;
    for (const xi::QueueListing& q : xi::queue_list_all())
    {
        // The order of the row is the tuple callers unpack: ID, unbound op, fallback.
        std::vector<OwnedRef> row;
        row.push_back(int_from_i64(q.id));
        row.push_back(int_from_i64(q.defaults.unboundop));
        row.push_back(int_from_i64(q.defaults.fallback));
        items.push_back(new_tuple_from_vec(std::move(row)));
    }
    return new_list_object(std::move(items));
}

// Converts the object in the calling interpreter first and gives the queue only the converted,
// owned data, so no object of this interpreter enters the shared registry. The item is also tagged
// with the current interpreter's ID and its unbound op.
ObjResult q_put(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[4];
    static const ParamTable table{
        "put", {{"qid", &qid_converter}, {"obj"}, {"unboundop", &xi_i32_param}, {"fallback", &xi_i32_param}}, 2, 4};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    int64_t qid = p[0].num;
    int64_t unbound_given = p[2].obj ? p[2].num : -1;
    int64_t fallback_given = p[3].obj ? p[3].num : -1;
    xi::QueueDefaults defaults;
    // The queue's defaults are read only if at least one option was left out. With both given,
    // queue_defaults is skipped and an unknown queue is noticed at queue_put, after the object has
    // already been converted.
    if (unbound_given < 0 || fallback_given < 0) {
        xi::QueueStatus st = xi::queue_defaults(qid, &defaults);
        if (st != xi::QueueStatus::Ok) return queue_error(vm, st, qid);
    }
    DZ_TRY(int32_t unboundop, resolve_unboundop(vm, unbound_given, defaults.unboundop));
    DZ_TRY(int32_t fallback, resolve_fallback(vm, fallback_given, defaults.fallback));
    // The fallback decides whether an object that is not directly shareable may still travel by
    // the slower route; 0 turns that off, and the conversion error is then raised with nothing
    // added to the queue.
    DZ_TRY(XiData data, object_to_xidata(vm, p[1].obj.get(), fallback != 0));
    xi::XiOwnedData owned = xidata_to_owned(std::move(data));
    xi::QueueStatus st = xi::queue_put(qid, owned, current_interpreter_id(vm), unboundop);
    // Full is tested before the general case because queue_error would report it as a queue that
    // does not exist.
    if (st == xi::QueueStatus::Full) return registered_error(vm, true, qid);
    if (st != xi::QueueStatus::Ok) return queue_error(vm, st, qid);
    return none_ref(vm);
}

ObjResult q_get(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int64_t qid, bind_qid(vm, "get", args, d));
    xi::QueueItem item;
    xi::QueueStatus st = xi::queue_get(qid, &item);
    if (st == xi::QueueStatus::Empty) return registered_error(vm, false, qid);
    if (st != xi::QueueStatus::Ok) return queue_error(vm, st, qid);
    // An item whose data is gone gives (None, unboundop), and a normal one gives (obj, None).
    // Since obj may itself be None, callers must look at the second slot to tell the two apart.
    if (!item.data.has_data()) return new_tuple_pair(none_ref(vm), int_from_i64(item.unboundop));
    DZ_TRY(OwnedRef obj, xidata_to_object(vm, xidata_from_owned(item.data)));
    return new_tuple_pair(std::move(obj), none_ref(vm));
}

// _wait(qid, room, timeout=None) -> bool: sleeps until the queue has an
// item (room false) or room for one (room true); False when the timeout
// ran out first. The Python-level queue retries its get or put after it.
ObjResult q_wait(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[3];
    static const ParamTable table{"_wait", {{"qid", &qid_converter}, {"room"}, {"timeout"}}, 2, 3};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    int64_t qid = p[0].num;
    // The truth test may run Python code and fail, so it is done before any waiting starts.
    DZ_TRY(bool room, object_is_true(vm, p[1].obj.get()));
    int64_t timeout_ns = -1;  // no deadline
    if (p[2].obj && p[2].obj.get() != vm.ctx->none_value) {
        DZ_TRY(double secs, to_f64(vm, p[2].obj.get()));
        // NaN is refused like a negative value; an infinite or very long
        // timeout means no deadline.
        if (std::isnan(secs) || secs < 0) return new_value_error(vm, "timeout value must be a non-negative number");
        // The bound keeps the product inside int64_t: 9.0e9 seconds is 9.0e18 ns, just under the
        // limit of about 9.22e18. A timeout of 0.5 becomes 500000000 ns, and values at or above
        // the bound leave timeout_ns at -1.
        if (secs < 9.0e9) timeout_ns = int64_t(std::llround(secs * 1e9));
    }
    xi::QueueStatus st = xi::queue_wait(qid, room, timeout_ns);
    if (st == xi::QueueStatus::Ok) return OwnedRef::borrow(vm.ctx->true_value);
    // Full and Empty both mean the wait ended without the state asked for, so they give False and
    // not an exception. Other statuses, such as an unknown queue, still raise.
    if (st == xi::QueueStatus::Full || st == xi::QueueStatus::Empty) return OwnedRef::borrow(vm.ctx->false_value);
    return queue_error(vm, st, qid);
}

ObjResult q_bind(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int64_t qid, bind_qid(vm, "bind", args, d));
    xi::QueueStatus st = xi::queue_bind(qid);
    if (st != xi::QueueStatus::Ok) return queue_error(vm, st, qid);
    return none_ref(vm);
}

ObjResult q_release(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int64_t qid, bind_qid(vm, "release", args, d));
    xi::QueueStatus st = xi::queue_release_binding(qid);
    if (st != xi::QueueStatus::Ok) return queue_error(vm, st, qid);
    return none_ref(vm);
}

ObjResult q_get_maxsize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int64_t qid, bind_qid(vm, "get_maxsize", args, d));
    int32_t v = 0;
    xi::QueueStatus st = xi::queue_maxsize(qid, &v);
    if (st != xi::QueueStatus::Ok) return queue_error(vm, st, qid);
    return int_from_i64(v);
}

ObjResult q_get_defaults(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int64_t qid, bind_qid(vm, "get_queue_defaults", args, d));
    xi::QueueDefaults v;
    xi::QueueStatus st = xi::queue_defaults(qid, &v);
    if (st != xi::QueueStatus::Ok) return queue_error(vm, st, qid);
    // The pair comes in the same order, unbound op then fallback, as the last two slots of a
    // list_all row.
    return new_tuple_pair(int_from_i64(v.unboundop), int_from_i64(v.fallback));
}

ObjResult q_is_full(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int64_t qid, bind_qid(vm, "is_full", args, d));
    bool v = false;
    xi::QueueStatus st = xi::queue_is_full(qid, &v);
    if (st != xi::QueueStatus::Ok) return queue_error(vm, st, qid);
    return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value);
}

ObjResult q_get_count(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int64_t qid, bind_qid(vm, "get_count", args, d));
    size_t v = 0;
    xi::QueueStatus st = xi::queue_count(qid, &v);
    if (st != xi::QueueStatus::Ok) return queue_error(vm, st, qid);
    return int_from_i64(int64_t(v));
}

// Stores the classes that registered_error later raises for this interpreter. All three arguments
// are checked before anything is stored, so a bad one leaves the earlier registration as it was.
ObjResult q_register_heap_types(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[3];
    static const ParamTable table{"_register_heap_types", {{"queuetype"}, {"emptyerror"}, {"fullerror"}}, 3, 3};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    if (!is_type(p[0].obj.get())) return new_type_error(vm, "expected a type for 'queuetype'");
    // is_type must come first: the MRO test is meaningful for a type object, and the short circuit
    // keeps other objects away from it.
    if (!is_type(p[1].obj.get()) || !type_mro_contains(p[1].obj.get(), vm.ctx->exc_BaseException))
        return new_type_error(vm, "expected an exception type for 'emptyerror'");
    if (!is_type(p[2].obj.get()) || !type_mro_contains(p[2].obj.get(), vm.ctx->exc_BaseException))
        return new_type_error(vm, "expected an exception type for 'fullerror'");
    // Each clone is released into the registry, which then owns one reference per class. The bound
    // parameters drop their own references when this function returns.
    xi::queue_types_register(current_interpreter_id(vm),
                             {p[0].obj.clone().release(), p[1].obj.clone().release(), p[2].obj.clone().release()});
    return none_ref(vm);
}

constexpr uint32_t kKw = methflags::FASTCALL | methflags::KEYWORDS;

// Every entry uses the same calling convention, so each handler receives its arguments unparsed
// and does its own binding. In each doc string, the text before the "--" line is the signature, in
// the layout CPython uses for __text_signature__.
const PyMethodDef kQueueMethods[] = {
    {"create", &q_create, kKw,
     "create(*args, **kwargs)\n--\n\ncreate(maxsize, unboundop, fallback) -> qid\n\nCreate a new cross-interpreter "
     "queue and return its unique generated ID.\nIt is a new reference as though bind() had been called on the "
     "queue.\n\nThe caller is responsible for calling destroy() for the new queue\nbefore the runtime is finalized."},
    {"destroy", &q_destroy, kKw,
     "destroy(*args, **kwargs)\n--\n\ndestroy(qid)\n\nClear and destroy the queue.  Afterward attempts to use the "
     "queue\nwill behave as though it never existed."},
    {"list_all", &q_list_all, kKw,
     "list_all(*args, **kwargs)\n--\n\nlist_all() -> [(qid, unboundop, fallback)]\n\nReturn the list of IDs for all "
     "queues.\nEach corresponding default unbound op and fallback is also included."},
    {"put", &q_put, kKw, "put(*args, **kwargs)\n--\n\nput(qid, obj)\n\nAdd the object's data to the queue."},
    {"get", &q_get, kKw,
     "get(*args, **kwargs)\n--\n\nget(qid) -> (obj, unboundop)\n\nReturn a new object from the data at the front of "
     "the queue.\nThe unbound op is also returned.\n\nIf there is nothing to receive then raise QueueEmpty."},
    {"bind", &q_bind, kKw,
     "bind(*args, **kwargs)\n--\n\nbind(qid)\n\nTake a reference to the identified queue.\nThe queue is not "
     "destroyed until there are no references left."},
    {"release", &q_release, kKw,
     "release(*args, **kwargs)\n--\n\nrelease(qid)\n\nRelease a reference to the queue.\nThe queue is destroyed once "
     "there are no references left."},
    {"get_maxsize", &q_get_maxsize, kKw,
     "get_maxsize(*args, **kwargs)\n--\n\nget_maxsize(qid)\n\nReturn the maximum number of items in the queue."},
    {"get_queue_defaults", &q_get_defaults, kKw,
     "get_queue_defaults(*args, **kwargs)\n--\n\nget_queue_defaults(qid)\n\nReturn the queue's default values, set "
     "when it was created."},
    {"is_full", &q_is_full, kKw,
     "is_full(*args, **kwargs)\n--\n\nis_full(qid)\n\nReturn true if the queue has a maxsize and has reached it."},
    {"get_count", &q_get_count, kKw,
     "get_count(*args, **kwargs)\n--\n\nget_count(qid)\n\nReturn the number of items in the queue."},
    {"_wait", &q_wait, kKw, "_wait(qid, room, timeout=None)\n--\n\n"},
    {"_register_heap_types", &q_register_heap_types, kKw, "_register_heap_types(*args, **kwargs)\n--\n\n"},
};

// Runs once for each module object. The two classes are process-wide, so the modules of different
// interpreters expose identical class objects, and an except clause in one matches an error made
// by another.
VoidResult interpqueues_exec(VirtualMachine& vm, ObjectHeader* module) {
    set_xi_error_modules(vm);
    add_module_class(vm, module, queue_error_class(vm), "concurrent.interpreters");
    add_module_class(vm, module, queue_not_found_class(vm), "concurrent.interpreters");
    return {};
}

}  // namespace

// std::size takes the method count from the table itself, so adding an entry needs no second
// change.
const PyModuleDef kInterpqueuesModuleDef = {
    "_interpqueues", kQueueMethods, static_cast<uint32_t>(std::size(kQueueMethods)),
    "This module provides primitive operations to manage Python interpreters.\n"
    "The 'interpreters' module provides a more convenient interface.",
    nullptr, &interpqueues_exec};

}  // namespace dz
