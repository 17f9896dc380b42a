// Values travelling between interpreters: packing, unpacking, dropping and
// copying XiData records, and the cross-interpreter exception classes.
#include "modules/thread/xi_data.h"

#include <atomic>
#include <utility>

#include "compiler/codegen/bytecode/code_units.h"
#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/types/inherit.h"
#include "runtime/call/function.h"
#include "runtime/core_types/core_types.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/lifecycle/subinterpreter.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/sync/locks.h"
#include "runtime/types/class_create.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/bytes/memoryview.h"
#include "types/numbers/int.h"
#include "vm/code/code_object.h"
#include "vm/exceptions/exception.h"

namespace dz {

// Field access for the routines of this file.
struct XiAccess {
    static XiKind& kind(XiData& d) { return d.kind_; }
    static bool& flag(XiData& d) { return d.flag_; }
    static int32_t& i32(XiData& d) { return d.i32_; }
    static double& f64(XiData& d) { return d.f64_; }
    static uint64_t& id(XiData& d) { return d.id_; }
    static bool& bound(XiData& d) { return d.bound_; }
    static std::string& bytes(XiData& d) { return d.bytes_; }
    static std::vector<XiData>& items(XiData& d) { return d.items_; }
    static std::unique_ptr<PyBuffer, XiData::ViewDeleter>& view(XiData& d) { return d.view_; }
};

using A = XiAccess;

XiData::XiData(XiData&& o) noexcept
    : kind_(o.kind_),
      flag_(o.flag_),
      i32_(o.i32_),
      f64_(o.f64_),
      id_(o.id_),
      bound_(o.bound_),
      bytes_(std::move(o.bytes_)),
      items_(std::move(o.items_)),
      view_(std::move(o.view_)) {
    o.kind_ = XiKind::None;
    o.bound_ = false;
}

XiData& XiData::operator=(XiData&& o) noexcept {
    if (this != &o) {
        drop();
        kind_ = o.kind_;
        flag_ = o.flag_;
        i32_ = o.i32_;
        f64_ = o.f64_;
        id_ = o.id_;
        bound_ = o.bound_;
        bytes_ = std::move(o.bytes_);
        items_ = std::move(o.items_);
        view_ = std::move(o.view_);
        o.kind_ = XiKind::None;
        o.bound_ = false;
    }
    return *this;
}

void XiData::ViewDeleter::operator()(PyBuffer* v) const noexcept { delete v; }

XiData::~XiData() { drop(); }

void XiData::drop() noexcept {
    if (kind_ == XiKind::Queue && bound_) (void)xi::queue_release_binding(static_cast<int64_t>(id_));
    bound_ = false;
    // Tuple elements go in element order.
    for (XiData& item : items_) item.drop();
    items_.clear();
    bytes_.clear();
    bytes_.shrink_to_fit();
    view_.reset();  // releases the view's export share and exporter
    kind_ = XiKind::None;
}

XiData XiData::clone() const {
    XiData out;
    out.kind_ = kind_;
    out.flag_ = flag_;
    out.i32_ = i32_;
    out.f64_ = f64_;
    out.id_ = id_;
    out.bytes_ = bytes_;
    out.items_.reserve(items_.size());
    for (const XiData& item : items_) out.items_.push_back(item.clone());
    if (kind_ == XiKind::Queue)
        out.bound_ = xi::queue_bind(static_cast<int64_t>(id_)) == xi::QueueStatus::Ok;
    if (view_) {
        out.view_.reset(new PyBuffer());
        buffer_clone(*view_, *out.view_);
    }
    return out;
}

xi::XiOwnedData xidata_to_owned(XiData&& data) {
    return xi::XiOwnedData(new XiData(std::move(data)), [](void* p) noexcept { delete static_cast<XiData*>(p); });
}

XiData xidata_from_owned(xi::XiOwnedData& owned) {
    std::unique_ptr<XiData> p(static_cast<XiData*>(owned.take()));
    return p ? std::move(*p) : XiData();
}

// ---- the buffer view that carries a Buffer record -----------------------------------------

// The payload of CrossInterpreterBufferView objects: the view that travelled,
// which keeps the sending side's exporter alive and exported.
struct XiBufferView {
    static const ObjectVTable vtable;
    PyBuffer view;
};
DZ_DEFINE_PAYLOAD(XiBufferView, nullptr, nullptr);

namespace {

const PyBuffer& travelled(const PyBuffer& v) { return payload_unchecked<XiBufferView>(v.obj)->view; }
std::string_view xiview_bytes(const PyBuffer& v) {
    const PyBuffer& inner = travelled(v);
    return inner.methods->obj_bytes(inner);
}
char* xiview_bytes_mut(const PyBuffer& v, size_t* len) {
    const PyBuffer& inner = travelled(v);
    return inner.methods->obj_bytes_mut(inner, len);
}
void xiview_end_borrow(const PyBuffer& v) { travelled(v).end_borrow(); }
// The object owns its share of the travelled export for its whole life, so
// its own exports need no further count.
void xiview_retain(const PyBuffer&) {}
void xiview_release(const PyBuffer&) {}

const BufferMethods kXiViewMethods = {&xiview_bytes, &xiview_bytes_mut, &xiview_end_borrow, &xiview_release,
                                      &xiview_retain};

VoidResult xiview_getbuffer(VirtualMachine& vm, ObjectHeader* o, PyBuffer* view, int flags) {
    XiBufferView* p = payload_of<XiBufferView>(o);
    if (!p) return new_type_error(vm, "unexpected payload for as_buffer");
    if ((flags & pybuf::WRITABLE) && p->view.desc.readonly) return new_buffer_error(vm, "Object is not writable.");
    buffer_view_new(*view, o, p->view.desc, &kXiViewMethods);
    return {};
}

ObjectHeader* make_xiview_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_interpreters.CrossInterpreterBufferView";
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::BASETYPE | tpflags::DISALLOW_INSTANTIATION;
    rec.basic_size = sizeof(XiBufferView);
    rec.bf_getbuffer = &xiview_getbuffer;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_interpreters");
    return make_immortal(cls);
}

}  // namespace

ObjectHeader* xi_buffer_view_class() {
    static ObjectHeader* const cls = make_xiview_class();
    return cls;
}

// ---- exception classes ----------------------------------------------------------------------

ObjectHeader* interpreter_not_found_error_class(VirtualMachine& vm) {
    static OnceFlag once;
    static ObjectHeader* cls = nullptr;
    once.call_once([&] {
        cls = new_exception_type(vm, "concurrent.interpreters", "InterpreterNotFoundError",
                                 {interpreter_error_class(vm)}, tpflags::IMMUTABLETYPE)
                  .release();
    });
    return cls;
}

ObjectHeader* not_shareable_error_class(VirtualMachine& vm) {
    static OnceFlag once;
    static ObjectHeader* cls = nullptr;
    once.call_once([&] {
        cls = new_exception_type(vm, "concurrent.interpreters", "NotShareableError", {vm.ctx->exc_TypeError},
                                 tpflags::IMMUTABLETYPE)
                  .release();
    });
    return cls;
}

void set_xi_error_modules(VirtualMachine& vm) {
    ObjectHeader* classes[] = {interpreter_error_class(vm), interpreter_not_found_error_class(vm),
                               not_shareable_error_class(vm)};
    for (ObjectHeader* cls : classes)
        type_set_attr(cls, intern_str("__module__"), new_str("concurrent.interpreters"));
}

std::string object_text(VirtualMachine& vm, ObjectHeader* obj) {
    ObjResult r = object_repr(vm, obj);
    if (r.ok()) return std::string(as_wtf8(r.value()));
    return type_short_name(obj->type_obj());
}

PyErr new_not_shareable_error(VirtualMachine& vm, std::string_view msg, ObjectHeader* cause) {
    PyErr e = new_exception_msg(vm, not_shareable_error_class(vm), msg);
    if (cause) exception_set_cause(e.get(), cause);
    return e;
}

PyErr not_shareable_error(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* cause) {
    return new_not_shareable_error(vm, object_text(vm, obj) + " does not support cross-interpreter data", cause);
}

uint64_t current_interpreter_id(VirtualMachine& vm) { return vm.interp ? vm.interp->id : 0; }

// ---- queue hooks -----------------------------------------------------------------------------

CallResult<int64_t> queue_id_from_object(VirtualMachine& vm, ObjectHeader* obj) {
    DZ_TRY(OwnedRef v, number_index_opt(vm, obj));
    if (!v) return new_type_error(vm, "queue ID must be an int, got " + type_short_name(obj->type_obj()));
    int64_t id = 0;
    bool fits = int_to_i64(v.get(), id);
    if (fits && id >= 0) return id;
    DZ_TRY(OwnedRef shown, object_repr(vm, obj));
    if (fits || int_value(v.get()).is_negative())
        return new_value_error(vm, "queue ID must be a non-negative int, got " + std::string(as_wtf8(shown.get())));
    return new_overflow_error(vm, "max queue ID is 9223372036854775807, got " + std::string(as_wtf8(shown.get())));
}

CallResult<xi::QueueTypes> get_queue_types(VirtualMachine& vm) {
    xi::QueueTypes types;
    uint64_t me = current_interpreter_id(vm);
    if (xi::queue_types_lookup(me, &types)) return types;
    DZ_TRY(OwnedRef module, import_module_str(vm, "concurrent.interpreters._queues"));
    module.reset();
    if (xi::queue_types_lookup(me, &types)) return types;
    return new_runtime_error(vm, "queue types were not registered");
}

namespace {

void drop_types(xi::QueueTypes& t) {
    xdecref(t.queue_type);
    xdecref(t.empty_error);
    xdecref(t.full_error);
    t = {};
}

// Whether the object's class is exactly the current interpreter's queue class.
bool is_registered_queue(VirtualMachine& vm, ObjectHeader* obj) {
    xi::QueueTypes t;
    if (!xi::queue_types_lookup(current_interpreter_id(vm), &t)) return false;
    bool yes = obj->type_obj() == t.queue_type;
    drop_types(t);
    return yes;
}

std::atomic<uint8_t> g_memoryview_shareable{0};

// ---- the Python-level helpers ------------------------------------------------------------------

ObjResult call_module_fn(VirtualMachine& vm, std::string_view module, std::string_view fn, ObjectHeader* arg) {
    DZ_TRY(OwnedRef m, import_module_str(vm, module));
    DZ_TRY(OwnedRef f, get_attr_str(vm, m.get(), fn));
    return call_one_arg(vm, f.get(), arg);
}

CallResult<std::string> dumps_bytes(VirtualMachine& vm, std::string_view module, ObjectHeader* obj,
                                    std::string_view msg) {
    DZ_TRY(OwnedRef b, call_module_fn(vm, module, "dumps", obj));
    if (b->type_obj() != vm.ctx->bytes_type) return new_type_error(vm, msg);
    return std::string(bytes_view(b.get()));
}

ObjResult loads_bytes(VirtualMachine& vm, std::string_view module, std::string&& data) {
    OwnedRef b = new_bytes(std::move(data));
    return call_module_fn(vm, module, "loads", b.get());
}

// ---- stateless functions ------------------------------------------------------------------------

// Every LOAD_GLOBAL of the code must name a builtin that the globals do not
// shadow.
VoidResult check_stateless_code(VirtualMachine& vm, CodeObject* code, ObjectHeader* globals, ObjectHeader* builtins) {
    if (!code->co_freevars.empty()) return new_value_error(vm, "closures not supported");
    if (!globals) return {};
    std::string units = deopt_code_bytes(code->units);
    uint32_t prefix = 0;
    size_t i = 0;
    while (i + 1 < units.size()) {
        uint8_t op = uint8_t(units[i]);
        uint32_t arg = uint8_t(units[i + 1]) | prefix;
        prefix = op == uint8_t(Opcode::EXTENDED_ARG) ? arg << 8 : 0;
        if (op == uint8_t(Opcode::LOAD_GLOBAL)) {
            uint32_t idx = arg >> 1;
            if (idx < code->co_names.size()) {
                ObjectHeader* name = code->co_names[idx].get();
                DZ_TRY(OwnedRef in_globals, dict_get_item(vm, globals, name));
                DZ_TRY(OwnedRef in_builtins, dict_get_item(vm, builtins, name));
                if (in_globals || !in_builtins) return new_value_error(vm, "globals not supported");
            }
        }
        i += 2 * (1 + size_t(cache_entries(op)));
    }
    return {};
}

VoidResult check_stateless_function(VirtualMachine& vm, PyFunction* f) {
    if (!f->builtins || !is_dict(f->builtins.get())) {
        ObjectHeader* b = f->builtins ? f->builtins.get() : vm.ctx->none_value;
        return new_type_error(vm, "unsupported builtins " + object_text(vm, b));
    }
    OwnedRef defaults, kwdefaults;
    {
        std::lock_guard<RawMutex> g(f->defaults_lock);
        defaults = f->defaults.clone();
        kwdefaults = f->kwdefaults.clone();
    }
    if (defaults && is_tuple(defaults.get()) && tuple_len(defaults.get()) > 0)
        return new_value_error(vm, "defaults not supported");
    if (kwdefaults && is_dict(kwdefaults.get()) && dict_len(kwdefaults.get()) > 0)
        return new_value_error(vm, "keyword defaults not supported");
    if (f->closure && is_tuple(f->closure.get()) && tuple_len(f->closure.get()) > 0)
        return new_value_error(vm, "closures not supported");
    CodeObject* code = code_payload(f->code.get());
    if (!code) return new_type_error(vm, "expected code");
    ObjectHeader* globals = f->globals && is_dict(f->globals.get()) ? f->globals.get() : nullptr;
    return check_stateless_code(vm, code, globals, f->builtins.get());
}

XiData make_bytes_record(XiKind kind, std::string bytes) {
    XiData d;
    A::kind(d) = kind;
    A::bytes(d) = std::move(bytes);
    return d;
}

// ---- the direct kinds --------------------------------------------------------------------------

// The outcome of one direct attempt: a record, or a failure with or
// without a causing exception.
struct Attempt {
    bool ok = false;
    bool inner = false;  // a nested item failed (its own error, fallback tried, is the cause)
    XiData data;
    OwnedRef cause;
};

constexpr uint32_t kNestingLimit = 1499;

CallResult<XiData> xidata_of(VirtualMachine& vm, ObjectHeader* obj, bool fallback, bool nested);

Attempt direct_xidata(VirtualMachine& vm, ObjectHeader* obj, bool fallback) {
    Attempt a;
    CoreContext& c = *vm.ctx;
    ObjectHeader* cls = obj->type_obj();
    XiData& d = a.data;
    auto done = [&](XiKind k) {
        A::kind(d) = k;
        a.ok = true;
        return std::move(a);
    };
    if (obj == c.none_value) return done(XiKind::None);
    if (cls == c.bool_type) {
        A::flag(d) = obj == c.true_value;
        return done(XiKind::Bool);
    }
    if (cls == c.int_type) {
        int64_t v = 0;
        if (!int_to_i64(obj, v) || v < INT32_MIN || v > INT32_MAX) {
            a.cause = new_overflow_error(vm, "try sending as bytes").take();
            return a;
        }
        A::i32(d) = int32_t(v);
        return done(XiKind::Int);
    }
    if (cls == c.float_type) {
        A::f64(d) = float_value(obj);
        return done(XiKind::Float);
    }
    if (cls == c.bytes_type) {
        A::bytes(d) = std::string(bytes_view(obj));
        return done(XiKind::Bytes);
    }
    if (cls == c.str_type) {
        A::bytes(d) = std::string(as_wtf8(obj));
        return done(XiKind::Str);
    }
    if (cls == c.tuple_type) {
        size_t n = tuple_len(obj);
        std::vector<XiData>& items = A::items(d);
        items.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            if (vm.native_nesting > kNestingLimit) {
                a.cause = new_recursion_error(vm, "maximum recursion depth exceeded while sharing a tuple").take();
                return a;  // the records made so far go with `a`
            }
            ++vm.native_nesting;
            CallResult<XiData> item = xidata_of(vm, tuple_item(obj, i), fallback, true);
            if (vm.native_nesting > 0) --vm.native_nesting;
            if (item.is_err()) {
                a.cause = item.take_err().take();
                a.inner = true;
                return a;
            }
            items.push_back(item.take());
        }
        return done(XiKind::Tuple);
    }
    if (cls == c.memoryview_type && g_memoryview_shareable.load(std::memory_order_acquire)) {
        // The request checks the view is usable; the record then holds its
        // own share of the underlying export, with the memoryview's shape.
        PyBuffer request;
        VoidResult r = get_buffer(vm, obj, pybuf::FULL_RO, request);
        if (r.is_err()) {
            a.cause = r.take_err().take();
            return a;
        }
        PyMemoryView* mv = as_memoryview(obj);
        std::unique_ptr<PyBuffer, XiData::ViewDeleter> view(new PyBuffer());
        buffer_clone(mv->buffer, *view);
        view->desc = mv->desc;
        buffer_release_share(request);
        A::view(d) = std::move(view);
        return done(XiKind::Buffer);
    }
    uint64_t cid = 0;
    int32_t end = 0;
    if (channel_id_fields(obj, &cid, &end)) {
        A::id(d) = cid;
        A::i32(d) = end;
        return done(XiKind::ChannelId);
    }
    xi::QueueTypes types;
    if (xi::queue_types_lookup(current_interpreter_id(vm), &types)) {
        bool is_queue = cls == types.queue_type;
        drop_types(types);
        if (is_queue) {
            ObjResult idobj = get_attr_str(vm, obj, "_id");
            if (idobj.is_err()) {
                a.cause = idobj.take_err().take();
                return a;
            }
            CallResult<int64_t> qid = queue_id_from_object(vm, idobj.value());
            if (qid.is_err()) {
                a.cause = qid.take_err().take();
                return a;
            }
            if (xi::queue_bind(qid.value()) != xi::QueueStatus::Ok) return a;
            A::id(d) = uint64_t(qid.value());
            A::bound(d) = true;
            return done(XiKind::Queue);
        }
    }
    return a;
}

}  // namespace

void set_memoryview_shareable() { g_memoryview_shareable.store(1, std::memory_order_release); }

bool xidata_shareable(VirtualMachine& vm, ObjectHeader* obj) {
    CoreContext& c = *vm.ctx;
    ObjectHeader* cls = obj->type_obj();
    if (obj == c.none_value) return true;
    for (ObjectHeader* t : {c.bool_type, c.int_type, c.float_type, c.bytes_type, c.str_type, c.tuple_type})
        if (cls == t) return true;
    if (cls == c.memoryview_type && g_memoryview_shareable.load(std::memory_order_acquire)) return true;
    uint64_t cid = 0;
    int32_t end = 0;
    if (channel_id_fields(obj, &cid, &end)) return true;
    return is_registered_queue(vm, obj);
}

CallResult<XiData> function_to_xidata(VirtualMachine& vm, ObjectHeader* obj) {
    PyFunction* f = payload_of<PyFunction>(obj);
    if (!f) return new_not_shareable_error(vm, "expected a function, got " + object_text(vm, obj));
    VoidResult checked = check_stateless_function(vm, f);
    if (checked.is_err()) {
        OwnedRef cause = checked.take_err().take();
        return new_not_shareable_error(vm, "only stateless functions are shareable", cause.get());
    }
    DZ_TRY(std::string bytes, dumps_bytes(vm, "marshal", f->code.get(), "marshal.dumps() did not return bytes"));
    return make_bytes_record(XiKind::Function, std::move(bytes));
}

CallResult<XiData> pickle_to_xidata(VirtualMachine& vm, ObjectHeader* obj) {
    DZ_TRY(std::string bytes, dumps_bytes(vm, "pickle", obj, "pickle.dumps() did not return bytes"));
    return make_bytes_record(XiKind::Pickled, std::move(bytes));
}

CallResult<XiData> code_to_xidata(VirtualMachine& vm, ObjectHeader* code) {
    DZ_TRY(std::string bytes, dumps_bytes(vm, "marshal", code, "marshal.dumps() did not return bytes"));
    return make_bytes_record(XiKind::Code, std::move(bytes));
}

namespace {
CallResult<XiData> xidata_of(VirtualMachine& vm, ObjectHeader* obj, bool fallback, bool nested) {
    Attempt a = direct_xidata(vm, obj, fallback);
    if (a.ok) return std::move(a.data);
    a.data.drop();
    // A tuple that failed because of one of its items: the chain of causes
    // already names that item, and the item already tried the fallbacks,
    // which the whole tuple cannot pass either. Showing every enclosing
    // level by its type and trying nothing more keeps a deeply nested
    // failure linear in its depth instead of quadratic.
    if (nested && a.inner)
        return new_not_shareable_error(vm, type_short_name(obj->type_obj()) + " does not support cross-interpreter data",
                                       a.cause.get());
    PyErr first = not_shareable_error(vm, obj, a.cause.get());
    if (!fallback || a.inner) return first;
    if (payload_of<PyFunction>(obj)) {
        CallResult<XiData> fn = function_to_xidata(vm, obj);
        if (fn.ok()) return fn.take();
    }
    CallResult<XiData> pickled = pickle_to_xidata(vm, obj);
    if (pickled.ok()) return pickled.take();
    return first;
}
}  // namespace

CallResult<XiData> object_to_xidata(VirtualMachine& vm, ObjectHeader* obj, bool fallback) {
    return xidata_of(vm, obj, fallback, false);
}

// ---- receiving ----------------------------------------------------------------------------------

ObjResult main_module_dict(VirtualMachine& vm) {
    DZ_TRY(OwnedRef modules, get_attr_str(vm, vm.sys_module, "modules"));
    ObjectHeader* key = intern_str("__main__");
    ObjResult found = mapping_get_opt(vm, modules.get(), key);
    if (found.is_err()) return found;
    OwnedRef main = found.take();
    if (!main || !payload_of<PyModule>(main.get())) {
        DZ_TRY(OwnedRef made, new_module_object(vm, "__main__"));
        DZ_CHECK(set_item(vm, modules.get(), key, made.get()));
        main = std::move(made);
    }
    DZ_TRY(OwnedRef dict, get_attr_str(vm, main.get(), "__dict__"));
    OwnedRef loader = dict_get_str(dict.get(), "__loader__");
    if (!loader || loader.get() == vm.ctx->none_value) {
        ObjResult frozen = mapping_get_opt(vm, modules.get(), intern_str("_frozen_importlib"));
        if (frozen.is_err()) return frozen;
        if (frozen.value()) {
            DZ_TRY(OwnedRef importer, get_attr_str(vm, frozen.value(), "BuiltinImporter"));
            DZ_CHECK(dict_set_item(vm, dict.get(), intern_str("__loader__"), importer.get()));
        }
    }
    return dict;
}

ObjResult xidata_to_object(VirtualMachine& vm, XiData&& data) {
    XiData d = std::move(data);
    CoreContext& c = *vm.ctx;
    switch (d.kind()) {
        case XiKind::None:
            return OwnedRef::borrow(c.none_value);
        case XiKind::Bool:
            return OwnedRef::borrow(A::flag(d) ? c.true_value : c.false_value);
        case XiKind::Int:
            return int_from_i64(A::i32(d));
        case XiKind::Float:
            return new_float(A::f64(d));
        case XiKind::Bytes:
            return new_bytes(std::move(A::bytes(d)));
        case XiKind::Str:
            return str_object_from_wtf8(std::move(A::bytes(d)));
        case XiKind::Tuple: {
            std::vector<XiData>& items = A::items(d);
            std::vector<OwnedRef> made;
            made.reserve(items.size());
            for (XiData& item : items) {
                DZ_TRY(OwnedRef v, xidata_to_object(vm, std::move(item)));
                made.push_back(std::move(v));
            }
            return new_tuple_from_vec(std::move(made));
        }
        case XiKind::ChannelId:
            return new_channel_id(vm, A::id(d), A::i32(d), false, false);
        case XiKind::Queue: {
            int64_t qid = int64_t(A::id(d));
            CallResult<xi::QueueTypes> types = get_queue_types(vm);
            if (types.is_err()) return types.take_err();
            xi::QueueTypes t = types.take();
            OwnedRef idobj = int_from_i64(qid);
            ObjResult made = call_one_arg(vm, t.queue_type, idobj.get());
            drop_types(t);
            d.drop();  // the record's binding goes after the object took its own
            return made;
        }
        case XiKind::Buffer: {
            OwnedRef holder = alloc_emplace<XiBufferView>(OwnedRef::borrow(xi_buffer_view_class()));
            payload_unchecked<XiBufferView>(holder.get())->view = std::move(*A::view(d));
            A::view(d).reset();
            return memoryview_of(vm, holder.get());
        }
        case XiKind::Code:
            return loads_bytes(vm, "marshal", std::move(A::bytes(d)));
        case XiKind::Function: {
            DZ_TRY(OwnedRef code, loads_bytes(vm, "marshal", std::move(A::bytes(d))));
            if (!code_payload(code.get())) return new_type_error(vm, "expected code");
            DZ_TRY(OwnedRef globals, main_module_dict(vm));
            ObjectHeader* args[] = {code.get(), globals.get()};
            return call_object(vm, c.function_type, args, 2);
        }
        case XiKind::Pickled: {
            ObjResult r = loads_bytes(vm, "pickle", std::move(A::bytes(d)));
            if (r.ok()) return r;
            OwnedRef cause = r.take_err().take();
            return new_not_shareable_error(vm, "object could not be unpickled", cause.get());
        }
    }
    return OwnedRef::borrow(c.none_value);
}

}  // namespace dz
