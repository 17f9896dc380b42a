// The _interpchannels module: channels between interpreters, reached by ID
// through ChannelID objects. A send waits (detached) until its item is
// received, dropped or timed out; a receive never waits. The channels live
// in the process-wide registry.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "modules/thread/thread_module.h"
#include "modules/thread/xi_data.h"
#include "modules/thread/xi_module_common.h"
#include "modules/thread/xi_params.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/func_args.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/core_types/struct_sequence.h"
#include "runtime/descr/descr.h"
#include "runtime/lifecycle/xi_registries.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/sync/locks.h"
#include "runtime/types/class_create.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/memoryview.h"
#include "types/numbers/int.h"
#include "types/text/percent.h"

namespace dz {

// The payload of ChannelID objects. A counted object holds one ID count of
// its channel's registry entry until it is freed.
struct PyChannelId {
    static const ObjectVTable vtable;
    uint64_t cid = 0;
    // 1 is the send end, -1 the recv end and 0 both.
    int32_t end = 0;
    // Copied to the objects that the send and recv properties create from this one.
    bool resolve = false;
    // True only if new_channel_id managed to take a count. An object forced for a missing channel
    // keeps false.
    bool counted = false;
    // Gives back the count that new_channel_id took. Without the test, an object that never got a
    // count would release one belonging to another holder.
    ~PyChannelId() {
        if (counted) xi::channel_id_release(cid);
    }
};
DZ_DEFINE_PAYLOAD(PyChannelId, nullptr, nullptr);

namespace {

const char kModule[] = "_interpchannels";

// ---- exception classes ---------------------------------------------------------------------

enum ErrorClass : uint8_t { kChannelError, kNotFound, kClosed, kEmpty, kNotEmpty, kErrorClassCount };

// Builds the classes on the first call and keeps them for the whole process, so later callers get
// the same objects whatever VM they pass. release() gives up ownership, which keeps the classes
// alive for good.
ObjectHeader* channel_error_class(VirtualMachine& vm, ErrorClass which) {
    static OnceFlag once;
    static ObjectHeader* classes[kErrorClassCount] = {};
    once.call_once([&] {
        // The base must exist before the loop below, which passes it as the parent of the other
        // classes.
        classes[kChannelError] =
            new_exception_type(vm, kModule, "ChannelError", {vm.ctx->exc_RuntimeError}, tpflags::IMMUTABLETYPE)
                .release();
        // Indexed by ErrorClass: names[kEmpty] is names[3], "ChannelEmptyError". The slot of the
        // base class is null because that class is made above.
        const char* names[] = {nullptr, "ChannelNotFoundError", "ChannelClosedError", "ChannelEmptyError",
                               "ChannelNotEmptyError"};
        for (int i = 1; i < kErrorClassCount; ++i)
            classes[i] =
                new_exception_type(vm, kModule, names[i], {classes[kChannelError]}, tpflags::IMMUTABLETYPE).release();
    });
    return classes[which];
}

// Turns a registry status into the matching Python exception: Empty for channel 7 gives
// ChannelEmptyError with "channel 7 is empty". Callers test for Ok first, since an Ok passed in
// here would fall to the default case and read as closed.
PyErr channel_error(VirtualMachine& vm, xi::ChannelStatus st, uint64_t cid) {
    std::string head = "channel " + std::to_string(cid);
    switch (st) {
        case xi::ChannelStatus::NotFound:
            return new_exception_msg(vm, channel_error_class(vm, kNotFound), head + " not found");
        case xi::ChannelStatus::HasClosed:
            return new_exception_msg(vm, channel_error_class(vm, kClosed), head + " has closed");
        // Shares its class with HasClosed; just the text tells the two apart, so Python code
        // catches both as ChannelClosedError.
        case xi::ChannelStatus::AlreadyClosed:
            return new_exception_msg(vm, channel_error_class(vm, kClosed), head + " is already closed");
        case xi::ChannelStatus::Empty:
            return new_exception_msg(vm, channel_error_class(vm, kEmpty), head + " is empty");
        case xi::ChannelStatus::NotEmpty:
            return new_exception_msg(vm, channel_error_class(vm, kNotEmpty),
                                     head + " may not be closed if not empty (try force=True)");
        // Takes each status without a case of its own and reports it as a closed channel.
        default:
            return new_exception_msg(vm, channel_error_class(vm, kClosed), head + " is closed");
    }
}

OwnedRef none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
OwnedRef bool_ref(VirtualMachine& vm, bool v) { return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value); }

// ---- ChannelID ------------------------------------------------------------------------------

ObjectHeader* channel_id_class();

// The channel number and end of a cid argument; the end packed in the
// upper bits of the converter's single number would not fit, so the end is
// read again from the object where it matters.
CallResult<std::pair<uint64_t, int32_t>> channel_id_from_object(VirtualMachine& vm, ObjectHeader* obj) {
    // A ChannelID passes its number and end on unchanged, without asking the registry whether the
    // channel still exists.
    if (PyChannelId* p = payload_of<PyChannelId>(obj)) return std::make_pair(p->cid, p->end);
    DZ_TRY(OwnedRef v, number_index_opt(vm, obj));
    // An empty result without an error means that the object has no integer form, which becomes a
    // TypeError here.
    if (!v) return new_type_error(vm, "channel ID must be an int, got " + type_short_name(obj->type_obj()));
    int64_t n = 0;
    // Numbers outside the signed 64-bit range stop here, so 2^63 is an OverflowError. So is a
    // hugely negative number such as -2^70, which never reaches the sign test below.
    if (!int_to_i64(v.get(), n)) return new_overflow_error(vm, "int too big to convert");
    if (n < 0) {
        // Shows the object as the caller passed it, not the integer derived from it.
        DZ_TRY(OwnedRef shown, object_repr(vm, obj));
        return new_value_error(vm, "channel ID must be a non-negative int, got " + std::string(as_wtf8(shown.get())));
    }
    // A plain integer names no end and therefore stands for both.
    return std::make_pair(uint64_t(n), int32_t(0));
}

// Adapts channel_id_from_object to the form that the parameter tables take. The end is dropped, so
// functions bound this way treat the send end of channel 5, its recv end and the plain int 5
// alike.
VoidResult cid_converter(VirtualMachine& vm, ObjectHeader* obj, int64_t* out) {
    DZ_TRY(auto idend, channel_id_from_object(vm, obj));
    *out = int64_t(idend.first);  // channel numbers stay below 2^63
    return {};
}

// Checks that self really is a ChannelID before a property or method touches the payload. The
// pointer is not owned and is valid as long as self lives.
CallResult<PyChannelId*> cid_receiver(VirtualMachine& vm, ObjectHeader* self) {
    if (PyChannelId* p = payload_of<PyChannelId>(self)) return p;
    return new_downcast_type_error(vm, channel_id_class(), self);
}

ObjResult cidobj_repr(VirtualMachine& vm, ObjectHeader* self) {
    PyChannelId* p = payload_of<PyChannelId>(self);
    if (!p) return new_type_error(vm, "unexpected payload for __repr__");
    std::string text = type_short_name(self->type_obj()) + "(" + std::to_string(p->cid);
    // The end is shown just when it is one-sided: channel 5 with end 1 reads ChannelID(5,
    // send=True), with end 0 ChannelID(5).
    text += p->end == 1 ? ", send=True)" : p->end == -1 ? ", recv=True)" : ")";
    return new_str(text);
}

// Hashes the number as a Python int, because cidobj_richcompare makes an ID equal to the int of
// its number and equal objects need equal hashes. The end is left out: both ends of a channel then
// share a hash though they compare unequal, which dicts can handle.
CallResult<int64_t> cidobj_hash(VirtualMachine& vm, ObjectHeader* self) {
    PyChannelId* p = payload_of<PyChannelId>(self);
    if (!p) return new_type_error(vm, "unexpected payload for __hash__");
    OwnedRef n = new_int_u64(p->cid);
    return object_hash(vm, n.get());
}

// Serves both __int__ and __index__, so an ID can stand where Python expects an integer index.
ObjResult cidobj_int(VirtualMachine& vm, ObjectHeader* self) {
    PyChannelId* p = payload_of<PyChannelId>(self);
    if (!p) return new_type_error(vm, "unexpected payload for __int__");
    return new_int_u64(p->cid);
}

// Decides whether a foreign object is compared by value with the channel number. __complex__ is
// looked up by name on the type, while the other three conversions are read from the number slots.
bool looks_numeric(ObjectHeader* o) {
    PyType* t = type_payload(o->type_obj());
    const NumberSlots& n = t->slots.as_number;
    return slot_get(n.nb_int) || slot_get(n.nb_index) || slot_get(n.nb_float) ||
           type_lookup(o->type_obj(), intern_str("__complex__"));
}

ObjResult cidobj_richcompare(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other, PyComparisonOp op) {
    PyChannelId* p = payload_of<PyChannelId>(self);
    // Just == and != are answered; for an ordering such as < the interpreter is left to try the
    // other operand.
    if (!p || (op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual))
        return OwnedRef::borrow(vm.ctx->not_implemented_value);
    bool equal;
    // An exact type test: instances of int subclasses, bool among them, go through the numeric
    // branch below.
    if (other->type_obj() == vm.ctx->int_type) {
        int64_t v = 0;
        // A negative int, or one too large for 64 bits, is simply unequal and raises no error.
        equal = int_to_i64(other, v) && v >= 0 && uint64_t(v) == p->cid;
    } else if (PyChannelId* q = payload_of<PyChannelId>(other)) {
        // Between two IDs the end counts as well: the send and recv ends of channel 5 are unequal,
        // although each of them equals the int 5.
        equal = p->cid == q->cid && p->end == q->end;
    } else {
        if (!looks_numeric(other)) return OwnedRef::borrow(vm.ctx->not_implemented_value);
        OwnedRef n = new_int_u64(p->cid);
        // Lets the int comparison decide, so channel 5 equals 5.0. op is passed through and the
        // answer returned as it is, because negating it below for NotEqual would invert it twice.
        return object_rich_compare(vm, n.get(), other, op);
    }
    return bool_ref(vm, op == PyComparisonOp::Equal ? equal : !equal);
}

// str() gives the bare number, such as 5, whereas repr also names the type and the end.
ObjResult cidobj_str_slot(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyChannelId * p, cid_receiver(vm, self));
    return new_str(std::to_string(p->cid));
}

ObjResult cidobj_str(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The instance arrives as the first positional argument, so a count of 1 means that nothing
    // else was given.
    if (args.npos() != 1 || !args.kwargs.empty()) return new_type_error(vm, "__str__() takes no arguments");
    DZ_TRY(PyChannelId * p, cid_receiver(vm, args.args[0]));
    return new_str(std::to_string(p->cid));
}

ObjResult cidobj_end(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyChannelId * p, cid_receiver(vm, self));
    return new_str(p->end == 1 ? "send" : p->end == -1 ? "recv" : "both");
}

ObjResult cidobj_send(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyChannelId * p, cid_receiver(vm, self));
    // Passing force as true lets the property work even after the channel is gone; the new object
    // is then uncounted. The end of the current object does not matter, so the send end can be had
    // from a recv end too.
    return new_channel_id(vm, p->cid, 1, true, p->resolve);
}

ObjResult cidobj_recv(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyChannelId * p, cid_receiver(vm, self));
    return new_channel_id(vm, p->cid, -1, true, p->resolve);
}

constexpr uint32_t kM = methflags::METHOD | methflags::FASTCALL;

const PyMethodDef kChannelIdMethods[] = {
    {"__str__", &cidobj_str, kM, "__str__($self, /)\n--\n\n"},
};

ObjectHeader* make_channel_id_class() {
    // The class is built in the global context and not in that of one VM, as channel_id_class
    // shares it across the process.
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_interpchannels.ChannelID";
    rec.doc = "A channel ID identifies a channel and may be used as an int.";
    // Python code cannot instantiate the class directly; objects are made by new_channel_id, which
    // keeps the registry count right. The module function _channel_id is the way in from Python.
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    rec.basic_size = sizeof(PyChannelId);
    rec.tp_repr = &cidobj_repr;
    rec.tp_str = &cidobj_str_slot;
    rec.tp_hash = &cidobj_hash;
    rec.tp_richcompare = &cidobj_richcompare;
    rec.as_number.nb_int = &cidobj_int;
    rec.as_number.nb_index = &cidobj_int;
    rec.methods = kChannelIdMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kChannelIdMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, kModule);
    add_property(cls, "end", &cidobj_end, nullptr, "'send', 'recv', or 'both'");
    add_property(cls, "send", &cidobj_send, nullptr, "the 'send' end of the channel");
    add_property(cls, "recv", &cidobj_recv, nullptr, "the 'recv' end of the channel");
    return cls;
}

ObjectHeader* channel_id_class() {
    // A function-local static is initialized once even when several threads arrive together, so
    // there is a single class object. Payload checks and error texts can rely on it.
    static ObjectHeader* const cls = make_channel_id_class();
    return cls;
}

// ---- ChannelInfo ----------------------------------------------------------------------------

const char* const kInfoFields[] = {
    "open", "closing", "closed", "count", "num_interp_send", "num_interp_send_released", "num_interp_recv",
    "num_interp_recv_released", "num_interp_both", "num_interp_both_released", "num_interp_both_send_released",
    "num_interp_both_recv_released", "send_associated", "send_released", "recv_associated", "recv_released",
};

ObjectHeader* channel_info_class() {
    // The sixteen names are passed in two groups of eight, the second starting at kInfoFields + 8.
    // Their order is also the order in which c_get_info pushes its values, so a change to one
    // needs the same change in the other.
    static const StructSequenceSpec spec{"_interpchannels.ChannelInfo", kInfoFields, 8, 0, kInfoFields + 8, 8,
                                         nullptr};
    static ObjectHeader* const cls = new_struct_sequence_class(spec);
    return cls;
}

// ---- module functions ----------------------------------------------------------------------

CallResult<uint64_t> bind_cid(VirtualMachine& vm, const char* fn, FuncArgs& args, const CallDescription& d) {
    BoundParam p[1];
    // Built on each call because fn differs between callers; functions with a fixed name keep a
    // static table instead.
    ParamTable table{fn, {{"cid", &cid_converter}}, 1, 1};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    return uint64_t(p[0].num);
}

// The absent value applies just to an argument that was not passed. An explicit None is tested for
// truth and gives false, so blocking=None means a non-blocking send although the default is true.
CallResult<bool> flag_of(VirtualMachine& vm, const BoundParam& p, bool absent) {
    if (!p.obj) return absent;
    return object_is_true(vm, p.obj.get());
}

ObjResult c_create(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[2];
    static const ParamTable table{"create", {{"unboundop", &xi_i32_param}, {"fallback", &xi_i32_param}}, 0, 2};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    // -1 marks an option that was not given, in which case the last argument supplies the value.
    DZ_TRY(int32_t unboundop, resolve_unboundop(vm, p[0].obj ? p[0].num : -1, xi::kUnboundReplace));
    DZ_TRY(int32_t fallback, resolve_fallback(vm, p[1].obj ? p[1].num : -1, 1));
    uint64_t cid = xi::channel_create({unboundop, fallback});
    // Starts with end 0, so the ID covers both ends. force is false, so the object must obtain a
    // count on the new channel or the call fails.
    return new_channel_id(vm, cid, 0, false, false);
}

ObjResult c_destroy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(uint64_t cid, bind_cid(vm, "channel_destroy", args, d));
    xi::ChannelStatus st = xi::channel_destroy(cid);
    if (st != xi::ChannelStatus::Ok) return channel_error(vm, st, cid);
    return none_ref(vm);
}

ObjResult c_list_all(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // A bound self is taken off and keywords are added: one positional and one keyword argument
    // are reported as "(2 given)".
    uint32_t given = args.npos() - d.bound + args.kwargs.size();
    if (given)
        return new_type_error(vm, "_interpchannels.list_all() takes no arguments (" + std::to_string(given) +
                                      " given)");
    std::vector<OwnedRef> rows;
    for (const xi::ChannelListing& c : xi::channel_list_all()) {
        // With force false, each row needs a channel that still exists; if one is missing, the
        // call ends with ChannelNotFoundError.
        DZ_TRY(OwnedRef idobj, new_channel_id(vm, c.id, 0, false, false));
        std::vector<OwnedRef> row;
        // Each row is a tuple of the ID, the default unboundop and the default fallback, in this
        // order.
        row.push_back(std::move(idobj));
        row.push_back(int_from_i64(c.defaults.unboundop));
        row.push_back(int_from_i64(c.defaults.fallback));
        rows.push_back(new_tuple_from_vec(std::move(row)));
    }
    return new_list_object(std::move(rows));
}

ObjResult c_list_interpreters(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[2];
    // The two closing numbers are how many parameters are required and how many may be given by
    // position. Here send is required but must be passed by keyword.
    static const ParamTable table{"channel_list_interpreters", {{"cid", &cid_converter}, {"send"}}, 2, 1};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    DZ_TRY(bool send, flag_of(vm, p[1], false));
    std::vector<uint64_t> ids;
    // send picks the end whose interpreters are listed: true for the send end, false for the recv
    // end.
    xi::ChannelStatus st = xi::channel_list_interpreters(uint64_t(p[0].num), send, &ids);
    if (st != xi::ChannelStatus::Ok) return channel_error(vm, st, uint64_t(p[0].num));
    std::vector<OwnedRef> items;
    for (uint64_t id : ids) items.push_back(new_int_u64(id));
    return new_list_object(std::move(items));
}

// Send and send_buffer share their binding.
struct SendArgs {
    // Filled in by bind_send with the defaults already resolved, so send_item can use the options
    // as they are.
    uint64_t cid = 0;
    OwnedRef obj;
    int32_t unboundop = 0;
    int32_t fallback = 0;
    bool blocking = true;
    int64_t timeout_ns = -1;  // no deadline
};

CallResult<SendArgs> bind_send(VirtualMachine& vm, const char* fn, FuncArgs& args, const CallDescription& d) {
    // The indexes follow the order of the table below: 0 cid, 1 obj, 2 unboundop, 3 fallback, 4
    // blocking, 5 timeout. Blocking and timeout come after the four positional parameters and are
    // therefore keyword only.
    BoundParam p[6];
    ParamTable table{fn,
                     {{"cid", &cid_converter},
                      {"obj"},
                      {"unboundop", &xi_i32_param},
                      {"fallback", &xi_i32_param},
                      {"blocking"},
                      {"timeout"}},
                     2,
                     4};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    SendArgs a;
    a.cid = uint64_t(p[0].num);
    a.obj = std::move(p[1].obj);
    DZ_TRY(a.blocking, flag_of(vm, p[4], true));
    // An explicit None counts as no timeout, so blocking=False together with timeout=None is
    // accepted.
    if (p[5].obj && p[5].obj.get() != vm.ctx->none_value) {
        if (!a.blocking) return new_value_error(vm, "can't specify a timeout for a non-blocking call");
        DZ_TRY(double secs, to_f64(vm, p[5].obj.get()));
        // NaN is refused like a negative value; an infinite or very long
        // timeout means no deadline.
        if (std::isnan(secs) || secs < 0) return new_value_error(vm, "timeout value must be a non-negative number");
        // 1.5 seconds become 1500000000 ns. The limit keeps the product at about 9.0e18, under the
        // int64 maximum of about 9.22e18; from 9.0e9 seconds on, the -1 for no deadline stays in
        // place. A timeout of 0 gives 0, which is a deadline and not the same as -1.
        if (secs < 9.0e9) a.timeout_ns = int64_t(std::llround(secs * 1e9));
    }
    int64_t unbound_given = p[2].obj ? p[2].num : -1;
    int64_t fallback_given = p[3].obj ? p[3].num : -1;
    xi::ChannelDefaults defaults;
    // The channel is asked for its defaults just when at least one option is missing. With both
    // given, a channel that does not exist is first noticed by the check in send_item.
    if (unbound_given < 0 || fallback_given < 0) {
        xi::ChannelStatus st = xi::channel_defaults(a.cid, &defaults);
        if (st != xi::ChannelStatus::Ok) return channel_error(vm, st, a.cid);
    }
    DZ_TRY(a.unboundop, resolve_unboundop(vm, unbound_given, defaults.unboundop));
    DZ_TRY(a.fallback, resolve_fallback(vm, fallback_given, defaults.fallback));
    return a;
}

ObjResult send_item(VirtualMachine& vm, SendArgs& a) {
    // Asks before converting, so that a closed or missing channel is reported without the work, or
    // the errors, of turning the object into cross-interpreter data. The answer can be outdated by
    // the time of the send, which is why the status of channel_send is tested as well.
    xi::ChannelStatus st = xi::channel_check_sendable(a.cid);
    if (st != xi::ChannelStatus::Ok) return channel_error(vm, st, a.cid);
    DZ_TRY(XiData data, object_to_xidata(vm, a.obj.get(), a.fallback != 0));
    // The queued item must not depend on this interpreter's objects while it waits, so the data is
    // moved into its owned form first.
    xi::XiOwnedData owned = xidata_to_owned(std::move(data));
    // A null waiter marks a non-blocking send: the item is queued and the function returns without
    // learning what becomes of it.
    xi::SendWaiterRef waiter = a.blocking ? xi::new_send_waiter() : nullptr;
    st = xi::channel_send(a.cid, owned, current_interpreter_id(vm), a.unboundop, waiter);
    if (st != xi::ChannelStatus::Ok) {
        // The item was not queued, so its data is dropped here before the error is built.
        owned.reset();
        return channel_error(vm, st, a.cid);
    }
    if (!waiter) return none_ref(vm);
    // A timeout of -1 waits without a deadline, until the item is received or given up.
    xi::WaitOutcome got = xi::wait_send_waiter(*waiter, a.timeout_ns);
    if (got == xi::WaitOutcome::TimedOut) {
        // The item has to leave the queue, or a receiver could still take it after this call has
        // reported a timeout.
        xi::channel_withdraw_send(a.cid, waiter.get());
        // A receiver may have taken the item between the end of the wait and the withdrawal, so
        // the state is read again. If the item was received after all, the send succeeds;
        // otherwise the caller gets TimeoutError.
        got = xi::send_waiter_state(*waiter);
        if (got == xi::WaitOutcome::TimedOut || got == xi::WaitOutcome::NotReceived)
            return new_exception_msg(vm, vm.ctx->exc_TimeoutError, "timed out");
    }
    // Without a timeout, NotReceived means that the item was given up while the sender waited. The
    // sender sees this as ChannelClosedError.
    if (got == xi::WaitOutcome::NotReceived) return channel_error(vm, xi::ChannelStatus::HasClosed, a.cid);
    return none_ref(vm);
}

ObjResult c_send(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(SendArgs a, bind_send(vm, "channel_send", args, d));
    return send_item(vm, a);
}

ObjResult c_send_buffer(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(SendArgs a, bind_send(vm, "channel_send_buffer", args, d));
    PyMemoryView mv;
    // Fails for an object without a suitable buffer before anything is queued. The channel and the
    // options were already bound, so their errors come first.
    DZ_CHECK(memoryview_from_object(vm, a.obj.get(), 0x11C, mv));
    // Replaces the object by a view of its buffer, after which send_item handles it like any other
    // object.
    a.obj = new_memoryview_object(vm, std::move(mv));
    return send_item(vm, a);
}

ObjResult c_recv(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[2];
    static const ParamTable table{"channel_recv", {{"cid", &cid_converter}, {"default"}}, 1, 2};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    uint64_t cid = uint64_t(p[0].num);
    xi::ChannelItem item;
    xi::ChannelStatus st = xi::channel_recv(cid, current_interpreter_id(vm), &item);
    // The default covers just an empty channel; a closed or missing one raises even when a default
    // was given. The pair has the form of a normal receive, with None in second place.
    if (st == xi::ChannelStatus::Empty && p[1].obj) return new_tuple_pair(std::move(p[1].obj), none_ref(vm));
    if (st != xi::ChannelStatus::Ok) return channel_error(vm, st, cid);
    if (!item.data.has_data()) {
        // Nobody will receive this item's value: a sender still waiting
        // learns that it was not received.
        if (item.waiter) xi::release_send_waiter(*item.waiter, false);
        // The second element tells this case from a received None: a real value comes with None
        // there, a lost one with the item's unboundop number.
        return new_tuple_pair(none_ref(vm), int_from_i64(item.unboundop));
    }
    // The value is rebuilt as an object of the receiving interpreter, and this step can fail.
    ObjResult obj = xidata_to_object(vm, xidata_from_owned(item.data));
    // The sender is released after the conversion because its outcome depends on it: if the
    // conversion fails, a sender still waiting is told that the item was not received. Releasing
    // it earlier would report success too soon.
    if (item.waiter) xi::release_send_waiter(*item.waiter, obj.ok());
    if (obj.is_err()) return obj;
    return new_tuple_pair(obj.take(), none_ref(vm));
}

// Binds the arguments shared by close and release and returns the channel number with the (send,
// recv) pair. force comes back through the pointer, which is written last; the callers set it to
// false beforehand. An end flag that is missing, None or False arrives as false.
CallResult<std::pair<uint64_t, std::pair<bool, bool>>> bind_end_flags(VirtualMachine& vm, const char* fn,
                                                                      FuncArgs& args, const CallDescription& d,
                                                                      bool* force) {
    BoundParam p[4];
    // Just cid may be given by position; the three flags are keyword only.
    ParamTable table{fn, {{"cid", &cid_converter}, {"send"}, {"recv"}, {"force"}}, 1, 1};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    DZ_TRY(bool send, flag_of(vm, p[1], false));
    DZ_TRY(bool recv, flag_of(vm, p[2], false));
    DZ_TRY(*force, flag_of(vm, p[3], false));
    return std::make_pair(uint64_t(p[0].num), std::make_pair(send, recv));
}

ObjResult c_close(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    bool force = false;
    DZ_TRY(auto b, bind_end_flags(vm, "channel_close", args, d, &force));
    // Both flags false means that no end was named. The registry gets them as they are and
    // decides, together with force, whether a channel that still holds items may be closed.
    xi::ChannelStatus st = xi::channel_close(b.first, b.second.first, b.second.second, force);
    if (st != xi::ChannelStatus::Ok) return channel_error(vm, st, b.first);
    return none_ref(vm);
}

ObjResult c_release(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    bool force = false;
    DZ_TRY(auto b, bind_end_flags(vm, "channel_release", args, d, &force));
    // Passes the current interpreter's ID, since a release concerns just this interpreter's ends,
    // while c_close passes none and acts on the channel as a whole.
    xi::ChannelStatus st =
        xi::channel_release_ends(b.first, current_interpreter_id(vm), b.second.first, b.second.second);
    if (st != xi::ChannelStatus::Ok) return channel_error(vm, st, b.first);
    return none_ref(vm);
}

ObjResult c_get_count(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(uint64_t cid, bind_cid(vm, "get_count", args, d));
    size_t n = 0;
    xi::ChannelStatus st = xi::channel_count(cid, &n);
    if (st != xi::ChannelStatus::Ok) return channel_error(vm, st, cid);
    return int_from_i64(int64_t(n));
}

ObjResult c_get_defaults(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(uint64_t cid, bind_cid(vm, "get_channel_defaults", args, d));
    xi::ChannelDefaults v;
    xi::ChannelStatus st = xi::channel_defaults(cid, &v);
    if (st != xi::ChannelStatus::Ok) return channel_error(vm, st, cid);
    // The pair is (unboundop, fallback), the same order that create takes its arguments in.
    return new_tuple_pair(int_from_i64(v.unboundop), int_from_i64(v.fallback));
}

ObjResult c_get_info(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(uint64_t cid, bind_cid(vm, "_get_info", args, d));
    uint64_t me = current_interpreter_id(vm);
    // The figures below are derived from this one snapshot and not from separate registry queries.
    xi::ChannelSnapshot s;
    xi::ChannelStatus st = xi::channel_snapshot(cid, &s);
    if (st != xi::ChannelStatus::Ok) return channel_error(vm, st, cid);
    // open, closing, closed, count, then the counters and flags.
    bool open = false, closing = false, closed = true;
    int64_t count = 0;
    int64_t n[8] = {};  // send, send_rel, recv, recv_rel, both, both_rel, both_send_rel, both_recv_rel
    bool send_assoc = false, send_rel = false, recv_assoc = false, recv_rel = false;
    // Without an open channel the initial values stand: closed is true, and the counters and
    // association flags stay zero or false.
    if (s.has_channel && s.open) {
        closed = false;
        count = int64_t(s.count);
        // An open channel that is closing reports closing and not open, so exactly one of the
        // three flags is true in each result.
        if (s.closing)
            closing = true;
        else
            open = true;
        // First counts each send end as send-only, open or released. The loop over the recv ends
        // then corrects this for interpreters that hold both.
        for (const xi::EndAssociation& e : s.send_ends) {
            ++n[e.open ? 0 : 1];
            // The conditional picks which of the two flags to set; they describe the calling
            // interpreter alone.
            if (e.interp_id == me) (e.open ? send_assoc : send_rel) = true;
        }
        for (const xi::EndAssociation& r : s.recv_ends) {
            if (r.interp_id == me) (r.open ? recv_assoc : recv_rel) = true;
            // Looks for a send end of the same interpreter, to tell holders of both ends from pure
            // receivers.
            const xi::EndAssociation* paired = nullptr;
            for (const xi::EndAssociation& e : s.send_ends)
                if (e.interp_id == r.interp_id) {
                    paired = &e;
                    break;
                }
            if (!paired) {
                ++n[r.open ? 2 : 3];
                continue;
            }
            // Takes the interpreter back out of the send-only counters, since it is about to be
            // counted under both. If interpreter 1 has both ends open and interpreter 2 just the
            // send end, the first loop leaves n[0] at 2; this step lowers it to 1 and n[4] becomes
            // 1.
            --n[paired->open ? 0 : 1];
            if (r.open && paired->open)
                ++n[4];
            else if (r.open)
                ++n[7];
            else if (paired->open)
                ++n[6];
            else
                ++n[5];
        }
    }
    std::vector<OwnedRef> items;
    items.push_back(bool_ref(vm, open));
    items.push_back(bool_ref(vm, closing));
    items.push_back(bool_ref(vm, closed));
    items.push_back(int_from_i64(count));
    // The order follows kInfoFields: four leading values, these eight counters, then the four
    // flags, sixteen in total. A value pushed out of place would appear under the wrong field
    // name.
    for (int64_t v : n) items.push_back(int_from_i64(v));
    for (bool v : {send_assoc, send_rel, recv_assoc, recv_rel}) items.push_back(bool_ref(vm, v));
    return new_struct_sequence(vm, channel_info_class(), std::move(items));
}

ObjResult c_channel_id(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[5];
    static const ParamTable table{"ChannelID.__new__", {{"id"}, {"send"}, {"recv"}, {"force"}, {"_resolve"}}, 1, 1};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    // Calls channel_id_from_object directly and not through the converter, because the end of a
    // ChannelID argument is needed below.
    DZ_TRY(auto idend, channel_id_from_object(vm, p[0].obj.get()));
    // Reads a flag with three states: -1 for missing or None, 0 for false and 1 for true. Unlike
    // flag_of, it keeps "not given" apart from an explicit False.
    auto tri = [&](const BoundParam& b) -> CallResult<int> {
        if (!b.obj || b.obj.get() == vm.ctx->none_value) return -1;
        DZ_TRY(bool v, object_is_true(vm, b.obj.get()));
        return v ? 1 : 0;
    };
    DZ_TRY(int send, tri(p[1]));
    DZ_TRY(int recv, tri(p[2]));
    DZ_TRY(bool force, flag_of(vm, p[3], false));
    DZ_TRY(bool resolve, flag_of(vm, p[4], false));
    // Starts from the end of the given ID, so a copy made without flags keeps it; a plain int
    // starts with both ends.
    int32_t end = idend.second;
    if (send < 0 && recv < 0) {
    } else if (send < 0) {
        // A lone recv=True switches to the recv end, even for an ID of the send end. A lone
        // recv=False changes nothing, and the send branch below mirrors this.
        if (recv == 1) end = -1;
    } else if (recv < 0) {
        if (send == 1) end = 1;
    } else if (send && recv) {
        // Both flags true widen a one-sided ID to both ends again.
        end = 0;
    } else if (send) {
        end = 1;
    } else if (recv) {
        end = -1;
    } else {
        // Reached just when both flags were explicitly false, which would leave an ID without an
        // end.
        return new_value_error(vm, "'send' and 'recv' cannot both be False");
    }
    // With force true the object is made even if the channel does not exist; it then holds no
    // count.
    return new_channel_id(vm, idend.first, end, force, resolve);
}

ObjResult c_register_end_types(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[2];
    static const ParamTable table{"_register_end_types", {{"send"}, {"recv"}}, 2, 2};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    if (!is_type(p[0].obj.get())) return new_type_error(vm, "expected a type for 'send'");
    if (!is_type(p[1].obj.get())) return new_type_error(vm, "expected a type for 'recv'");
    return none_ref(vm);
}

constexpr uint32_t kKw = methflags::FASTCALL | methflags::KEYWORDS;

// The first string of an entry is the name Python sees. The parameter tables use names of their
// own, such as channel_send for send, so renaming a function concerns both places.
const PyMethodDef kChannelMethods[] = {
    {"create", &c_create, kKw,
     "create(*args, **kwargs)\n--\n\nchannel_create(unboundop) -> cid\n\nCreate a new cross-interpreter channel and "
     "return a unique generated ID."},
    {"destroy", &c_destroy, kKw,
     "destroy(*args, **kwargs)\n--\n\nchannel_destroy(cid)\n\nClose and finalize the channel.  Afterward attempts to "
     "use the channel\nwill behave as though it never existed."},
    {"list_all", &c_list_all, kKw,
     "list_all(*args, **kwargs)\n--\n\nchannel_list_all() -> [cid]\n\nReturn the list of all IDs for active "
     "channels."},
    {"list_interpreters", &c_list_interpreters, kKw,
     "list_interpreters(*args, **kwargs)\n--\n\nchannel_list_interpreters(cid, *, send) -> [id]\n\nReturn the list of "
     "all interpreter IDs associated with an end of the channel.\n\nThe 'send' argument should be a boolean "
     "indicating whether to use the send or\nreceive end."},
    {"send", &c_send, kKw,
     "send(*args, **kwargs)\n--\n\nchannel_send(cid, obj, *, blocking=True, timeout=None)\n\nAdd the object's data "
     "to the channel's queue.\nBy default this waits for the object to be received."},
    {"send_buffer", &c_send_buffer, kKw,
     "send_buffer(*args, **kwargs)\n--\n\nchannel_send_buffer(cid, obj, *, blocking=True, timeout=None)\n\nAdd the "
     "object's buffer to the channel's queue.\nBy default this waits for the object to be received."},
    {"recv", &c_recv, kKw,
     "recv(*args, **kwargs)\n--\n\nchannel_recv(cid, [default]) -> (obj, unboundop)\n\nReturn a new object from the "
     "data at the front of the channel's queue.\n\nIf there is nothing to receive then raise ChannelEmptyError, "
     "unless\na default value is provided.  In that case return it."},
    {"close", &c_close, kKw,
     "close(*args, **kwargs)\n--\n\nchannel_close(cid, *, send=None, recv=None, force=False)\n\nClose the channel "
     "for all interpreters.\n\nIf the channel is empty then the keyword args are ignored and both\nends are "
     "immediately closed.  Otherwise, if 'force' is True then\nall queued items are released and both ends are "
     "immediately\nclosed.\n\nIf the channel is not empty *and* 'force' is False then following\nhappens:\n\n * "
     "recv is True (regardless of send):\n   - raise ChannelNotEmptyError\n * recv is None and send is None:\n   - "
     "raise ChannelNotEmptyError\n * send is True and recv is not True:\n   - fully close the 'send' end\n   - close "
     "the 'recv' end to interpreters not already receiving\n   - fully close it once empty\n\nClosing an already "
     "closed channel results in a ChannelClosedError.\n\nOnce the channel's ID has no more ref counts in any "
     "interpreter\nthe channel will be destroyed."},
    {"release", &c_release, kKw,
     "release(*args, **kwargs)\n--\n\nchannel_release(cid, *, send=None, recv=None, force=True)\n\nClose the channel "
     "for the current interpreter.  'send' and 'recv'\n(bool) may be used to indicate the ends to close.  By default "
     "both\nends are closed.  Closing an already closed end is a noop."},
    {"get_count", &c_get_count, kKw,
     "get_count(*args, **kwargs)\n--\n\nget_count(cid)\n\nReturn the number of items in the channel."},
    {"get_info", &c_get_info, kKw,
     "get_info(*args, **kwargs)\n--\n\nget_info(cid)\n\nReturn details about the channel."},
    {"get_channel_defaults", &c_get_defaults, kKw,
     "get_channel_defaults(*args, **kwargs)\n--\n\nget_channel_defaults(cid)\n\nReturn the channel's default "
     "values, set when it was created."},
    {"_channel_id", &c_channel_id, kKw, "_channel_id(*args, **kwargs)\n--\n\n"},
    {"_register_end_types", &c_register_end_types, kKw, "_register_end_types(*args, **kwargs)\n--\n\n"},
};

VoidResult interpchannels_exec(VirtualMachine& vm, ObjectHeader* module) {
    set_xi_error_modules(vm);
    // Relies on the ErrorClass values running from 0 without gaps. The first call of
    // channel_error_class builds the classes; a later import in another interpreter adds the same
    // class objects to its own module.
    for (int i = 0; i < kErrorClassCount; ++i)
        add_module_class(vm, module, channel_error_class(vm, ErrorClass(i)), kModule);
    add_module_class(vm, module, channel_id_class(), kModule);
    add_module_class(vm, module, channel_info_class(), kModule);
    return {};
}

}  // namespace

// Gives code outside this unnamed namespace access to the number and end without exposing the
// payload type. For an object that is not a ChannelID it returns false and leaves both outputs
// untouched, so callers must test the result first.
bool channel_id_fields(ObjectHeader* obj, uint64_t* cid, int32_t* end) {
    PyChannelId* p = payload_of<PyChannelId>(obj);
    if (!p) return false;
    *cid = p->cid;
    *end = p->end;
    return true;
}

// Creates the ChannelID objects for the module functions and properties above, and ties each one
// to the registry by a count where it can. A caller that passes force gets an object even for a
// missing channel; without it, ChannelNotFoundError is returned.
ObjResult new_channel_id(VirtualMachine& vm, uint64_t cid, int32_t end, bool force, bool resolve) {
    // The count is taken first, so the channel's existence is settled before an object is
    // allocated.
    bool counted = xi::channel_id_acquire(cid);
    if (!counted && !force) return channel_error(vm, xi::ChannelStatus::NotFound, cid);
    OwnedRef obj = alloc_emplace<PyChannelId>(OwnedRef::borrow(channel_id_class()));
    PyChannelId* p = payload_unchecked<PyChannelId>(obj.get());
    p->cid = cid;
    p->end = end;
    p->resolve = resolve;
    // Records whether a count was taken, so that the destructor releases exactly what was acquired
    // here. The field starts as false, so until this point the object would release nothing.
    p->counted = counted;
    return obj;
}

const PyModuleDef kInterpchannelsModuleDef = {
    "_interpchannels", kChannelMethods, static_cast<uint32_t>(std::size(kChannelMethods)),
    "This module provides primitive operations to manage Python interpreters.\n"
    "The 'interpreters' module provides a more convenient interface.",
    nullptr, &interpchannels_exec};

}  // namespace dz
