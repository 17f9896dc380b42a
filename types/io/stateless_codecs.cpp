// _io.StatelessIncrementalDecoder and _io.StatelessIncrementalEncoder: a
// codec's plain decode or encode function behind the incremental interface,
// for codecs that offer no incremental objects. The decoder holds back a
// multi-byte sequence cut at the end of a non-final chunk, so text read in
// chunks decodes as the whole would.
#include <mutex>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "types/bytes/bytes.h"
#include "types/io/io_internal.h"

namespace dz::io {

// Two payload types, the Python classes over them and the factories that fill them. A factory
// stores the codec's function and its errors argument; decode and encode then go through
// call_codec, which calls that function and unwraps its result. The decoder alone carries data
// from call to call: `pending`, which its methods touch under `mu`, and `mu` is released while the
// codec function runs. The encoder has nothing to carry over, so its state methods check their
// arguments and change nothing.
struct PyStatelessDecoder {
    static const ObjectVTable vtable;
    OwnedRef decode, errors;
    RawMutex mu;
    std::string pending;  // the start of a sequence cut at a chunk's end
};
// There is no lock because the fields are set before new_stateless_encoder hands the object out,
// and afterwards only senc_clear changes them.
struct PyStatelessEncoder {
    static const ObjectVTable vtable;
    OwnedRef encode, errors, name;
};

// Each OwnedRef field must appear both here and in sdec_clear, so a new reference field needs a
// line in each. `pending` holds plain bytes and is left out.
void sdec_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyStatelessDecoder>(o);
    if (p->decode) visit(p->decode.get(), ctx);
    if (p->errors) visit(p->errors.get(), ctx);
}
// release() empties the field as its reference moves to `out`, so the payload does not drop it a
// second time.
void sdec_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyStatelessDecoder>(o);
    if (p->decode) out.push_back(p->decode.release());
    if (p->errors) out.push_back(p->errors.release());
}
void senc_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyStatelessEncoder>(o);
    if (p->encode) visit(p->encode.get(), ctx);
    if (p->errors) visit(p->errors.get(), ctx);
    if (p->name) visit(p->name.get(), ctx);
}
void senc_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyStatelessEncoder>(o);
    if (p->encode) out.push_back(p->encode.release());
    if (p->errors) out.push_back(p->errors.release());
    if (p->name) out.push_back(p->name.release());
}
DZ_DEFINE_PAYLOAD(PyStatelessDecoder, &sdec_traverse, &sdec_clear);
DZ_DEFINE_PAYLOAD(PyStatelessEncoder, &senc_traverse, &senc_clear);

namespace {

#define IO_METHOD(fn) ObjResult fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d)
#define M(name, fn, flags, sig) {name, &fn, methflags::METHOD | flags, name sig "\n--\n\n"}

CallResult<PyStatelessDecoder*> dec_of(VirtualMachine& vm, ObjectHeader* self) {
    if (auto* p = payload_of<PyStatelessDecoder>(self)) return p;
    return new_downcast_type_error(vm, stateless_decoder_class(), self);
}
CallResult<PyStatelessEncoder*> enc_of(VirtualMachine& vm, ObjectHeader* self) {
    if (auto* p = payload_of<PyStatelessEncoder>(self)) return p;
    return new_downcast_type_error(vm, stateless_encoder_class(), self);
}

// An omitted argument counts as false. An int is judged by its truth value, so 2 means final,
// while None or a str is a TypeError.
CallResult<bool> optional_final(VirtualMachine& vm, ObjectHeader* o) {
    if (!o) return false;
    if (!is_int(o))
        return new_type_error(vm, "Expected type bool, not " + type_short_name(o->type_obj()));
    return object_is_true(vm, o);
}

// Calls the codec function on (input[, errors]) and returns item 0.
ObjResult call_codec(VirtualMachine& vm, ObjectHeader* fn, ObjectHeader* input, ObjectHeader* errors,
                     const char* what) {
    // The array has two slots, but a null `errors` is cut off by the count, leaving the codec
    // function to apply its own default.
    ObjectHeader* argv[] = {input, errors};
    DZ_TRY(OwnedRef r, call_object(vm, fn, argv, errors ? 2 : 1, nullptr));
    if (!is_tuple(r.get())) return new_downcast_type_error(vm, vm.ctx->tuple_type, r.get());
    if (tuple_len(r.get()) != 2) return new_type_error(vm, std::string(what) + " must return a tuple (object, integer)");
    // The tuple owns the item and goes away with `r`, so the result needs its own reference. Item
    // 1 is not looked at.
    return OwnedRef::borrow(tuple_item(r.get(), 0));
}

// The longest cut sequence held back between chunks.
constexpr size_t kMaxHeldBack = 8;

// Decodes the held bytes and the new chunk as one, and retries on a shorter prefix if the end was
// cut. With a strict UTF-8 codec, the bytes 61 E2 82 fail with start 1 and end 3: "a" is returned
// and E2 82 is held. A next chunk of AC completes E2 82 AC, the euro sign.
IO_METHOD(sdec_decode) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef input = b.required();
    OwnedRef final_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStatelessDecoder * p, dec_of(vm, self.get()));
    DZ_TRY(bool final, optional_final(vm, final_obj.get()));
    std::string held;
    {
        std::lock_guard<RawMutex> g(p->mu);
        // The swap empties `pending`, and a call that fails does not put the bytes back. The lock
        // ends here because the codec function may run Python code that calls this decoder again.
        held.swap(p->pending);
    }
    OwnedRef data = input.clone();
    std::string bytes;
    bool bytes_like = false;
    // A final call with nothing held passes the input object on uncopied. Otherwise the bytes are
    // needed for joining or cutting; an input that is not bytes-like still goes to the codec as it
    // came, unless held bytes would have to be joined to it.
    if (!held.empty() || !final) {
        CallResult<std::string> v = bytes_like_to_vec(vm, input.get());
        if (v.ok()) {
            bytes = held + v.take();
            bytes_like = true;
            data = new_bytes(bytes);
        } else if (!held.empty()) {
            return v.take_err();
        }
    }
    ObjResult r = call_codec(vm, p->decode.get(), data.get(), p->errors.get(), "decoder");
    // Recovery needs bytes to cut and a later call to finish them, so a final call or an input
    // that was not bytes-like gets the codec's error unchanged.
    if (r.ok() || final || !bytes_like) return r;
    // A sequence cut by the end of the chunk: decode what precedes it and
    // keep the rest for the next call.
    PyErr e = r.take_err();
    if (!exception_matches(e.get(), vm.ctx->exc_UnicodeDecodeError)) return e;
    ObjResult start_obj = get_attr_str(vm, e.get(), "start");
    ObjResult end_obj = get_attr_str(vm, e.get(), "end");
    int64_t start = -1, end = -1;
    // If the positions cannot be read, the caller gets the decode error, not the failed lookup.
    if (!start_obj.ok() || !end_obj.ok() || !int_to_i64(start_obj.value(), start) ||
        !int_to_i64(end_obj.value(), end))
        return e;
    // An error ending before the last byte is bad data that more input cannot mend. A tail of 9
    // bytes is over the limit and is refused too. The sign test must precede the cast; a start
    // past the end wraps to a huge length and is refused, which keeps substr in range.
    if (end != static_cast<int64_t>(bytes.size()) || start < 0 || bytes.size() - static_cast<size_t>(start) > kMaxHeldBack)
        return e;
    OwnedRef head = new_bytes(bytes.substr(0, static_cast<size_t>(start)));
    // `pending` is set only once this succeeds. A start of 0 calls the codec with empty bytes.
    DZ_TRY(OwnedRef text, call_codec(vm, p->decode.get(), head.get(), p->errors.get(), "decoder"));
    std::lock_guard<RawMutex> g(p->mu);
    // Assigned, not appended: `bytes` already begins with what was held before.
    p->pending = bytes.substr(static_cast<size_t>(start));
    return text;
}

IO_METHOD(sdec_getstate) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStatelessDecoder * p, dec_of(vm, self.get()));
    std::string held;
    {
        std::lock_guard<RawMutex> g(p->mu);
        held = p->pending;
    }
    // The shape is what TextIOWrapper's decoder_state checks for: bytes, then an int. The flags
    // are a constant 0, as the held bytes are the whole state.
    return new_tuple_pair(new_bytes(std::move(held)), int_from_i64(0));
}

IO_METHOD(sdec_setstate) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef state = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStatelessDecoder * p, dec_of(vm, self.get()));
    if (!is_tuple(state.get())) return new_downcast_type_error(vm, vm.ctx->tuple_type, state.get());
    std::string held;
    // The flags are ignored. An empty tuple, or a first item that is not bytes, leaves nothing
    // held.
    if (tuple_len(state.get()) >= 1 && is_bytes(tuple_item(state.get(), 0))) held = std::string(bytes_view(tuple_item(state.get(), 0)));
    std::lock_guard<RawMutex> g(p->mu);
    p->pending = std::move(held);
    return none_ref(vm);
}

IO_METHOD(sdec_reset) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStatelessDecoder * p, dec_of(vm, self.get()));
    std::lock_guard<RawMutex> g(p->mu);
    // Held bytes are dropped without being decoded or reported; TextIOWrapper relies on this when
    // a seek leaves the old position.
    p->pending.clear();
    return none_ref(vm);
}

IO_METHOD(senc_encode) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef input = b.required();
    OwnedRef final_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStatelessEncoder * p, enc_of(vm, self.get()));
    // `final` changes nothing here, but a value of the wrong type must still raise.
    DZ_TRY(bool final, optional_final(vm, final_obj.get()));
    (void)final;
    return call_codec(vm, p->encode.get(), input.get(), p->errors.get(), "encoder");
}

IO_METHOD(senc_getstate) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStatelessEncoder * p, enc_of(vm, self.get()));
    (void)p;
    return int_from_i64(0);
}

// Any state object is accepted and ignored; enc_of is called for its type check.
IO_METHOD(senc_setstate) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef state = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStatelessEncoder * p, enc_of(vm, self.get()));
    (void)p;
    return none_ref(vm);
}

IO_METHOD(senc_reset) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStatelessEncoder * p, enc_of(vm, self.get()));
    (void)p;
    return none_ref(vm);
}

// The name is optional: an encoder made without one reads as None.
ObjResult senc_name_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyStatelessEncoder * p, enc_of(vm, self));
    return p->name ? p->name.clone() : none_ref(vm);
}

const PyMethodDef kDecoderMethods[] = {
    M("decode", sdec_decode, methflags::FASTCALL, "($self, input, final, /)"),
    M("getstate", sdec_getstate, methflags::NOARGS, "($self, /)"),
    M("setstate", sdec_setstate, methflags::FASTCALL, "($self, state, /)"),
    M("reset", sdec_reset, methflags::NOARGS, "($self, /)"),
};
const PyMethodDef kEncoderMethods[] = {
    M("encode", senc_encode, methflags::FASTCALL, "($self, input, final, /)"),
    M("reset", senc_reset, methflags::NOARGS, "($self, /)"),
    M("setstate", senc_setstate, methflags::FASTCALL, "($self, state, /)"),
    M("getstate", senc_getstate, methflags::NOARGS, "($self, /)"),
};

// finish_type_init is left to the caller, so that properties can be added first.
ObjectHeader* make_class(const char* name, const PyMethodDef* methods, uint32_t count, uint32_t size) {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = name;
    rec.basic_size = size;
    rec.methods = methods;
    rec.method_count = count;
    return create_static_class(ctx, ctx.object_type, rec);
}

}  // namespace

ObjectHeader* stateless_decoder_class() {
    // A function-local static is initialised once, on the first call, even with several threads.
    static ObjectHeader* const cls = [] {
        ObjectHeader* c = make_class("_io.StatelessIncrementalDecoder", kDecoderMethods, std::size(kDecoderMethods),
                                     sizeof(PyStatelessDecoder));
        finish_type_init(c, "_io");
        return c;
    }();
    return cls;
}

ObjectHeader* stateless_encoder_class() {
    static ObjectHeader* const cls = [] {
        ObjectHeader* c = make_class("_io.StatelessIncrementalEncoder", kEncoderMethods, std::size(kEncoderMethods),
                                     sizeof(PyStatelessEncoder));
        add_property(c, "name", &senc_name_get);
        finish_type_init(c, "_io");
        return c;
    }();
    return cls;
}

// Takes its own references. `decode` must not be null, since sdec_decode calls it untested;
// `errors` may be.
OwnedRef new_stateless_decoder(ObjectHeader* decode, ObjectHeader* errors) {
    OwnedRef o = new_io_instance<PyStatelessDecoder>(stateless_decoder_class());
    auto* p = payload_unchecked<PyStatelessDecoder>(o.get());
    p->decode = OwnedRef::borrow(decode);
    if (errors) p->errors = OwnedRef::borrow(errors);
    return o;
}

// `errors` and `name` may be null and then stay unset; `encode` may not, as senc_encode uses it
// untested.
OwnedRef new_stateless_encoder(ObjectHeader* encode, ObjectHeader* errors, ObjectHeader* name) {
    OwnedRef o = new_io_instance<PyStatelessEncoder>(stateless_encoder_class());
    auto* p = payload_unchecked<PyStatelessEncoder>(o.get());
    p->encode = OwnedRef::borrow(encode);
    if (errors) p->errors = OwnedRef::borrow(errors);
    if (name) p->name = OwnedRef::borrow(name);
    return o;
}

}  // namespace dz::io
