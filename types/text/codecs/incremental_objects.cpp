// Incremental decoder and encoder objects of the native codecs: what a codec
// record's `incrementaldecoder(errors)` and `incrementalencoder(errors)`
// make, for text streams over any native codec. The state is copied out
// under the object's lock and stored back after the conversion, so no lock
// is held while an error handler runs.
#include <iterator>
#include <mutex>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/call/native_function.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/sync/locks.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/text/codecs/codec_calls.h"
#include "types/text/codecs/codecs.h"
#include "types/text/str.h"

namespace dz {

// Wraps the native incremental decoder and encoder in Python objects that carry conversion state
// between calls. A factory function bound to a codec number allocates an object and fills its
// state; the methods then work on that state under the object's lock. Decoding and encoding run on
// a private copy and store it back only on success, so a failed call leaves the earlier state in
// place. Overlapping conversions on one object are not merged: the last to store wins.
struct PyCodecIncrementalDecoder {
    static const ObjectVTable vtable;
    RawMutex lock;
    // Empty until the factory fills it. An empty decoder makes decode raise a ValueError, while
    // reset and setstate do nothing.
    std::optional<UtfIncrementalDecoder> dec;
};
DZ_DEFINE_PAYLOAD(PyCodecIncrementalDecoder, nullptr, nullptr);

struct PyCodecIncrementalEncoder {
    static const ObjectVTable vtable;
    RawMutex lock;
    // Follows the same rule as the decoder's state: encode raises while it is empty, and the other
    // methods tolerate that.
    std::optional<UtfIncrementalEncoder> enc;
};
DZ_DEFINE_PAYLOAD(PyCodecIncrementalEncoder, nullptr, nullptr);

namespace {

// Declared ahead because the methods name the class in their type errors, while the class itself
// is built from the tables that list those methods.
ObjectHeader* decoder_class();
ObjectHeader* encoder_class();

// Turns self into its native payload. A self of another type yields a TypeError naming the
// expected class, so the methods can use the pointer without a null test.
template <class P>
CallResult<P*> receiver(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* cls) {
    if (P* p = payload_of<P>(self)) return p;
    return new_downcast_type_error(vm, cls, self);
}

OwnedRef none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// decode(input, final=False) -> str
ObjResult dec_decode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef input = b.pos_or_kw("input", true, 1);
    OwnedRef fin = b.pos_or_kw("final");
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyCodecIncrementalDecoder>(vm, self.get(), decoder_class()));
    bool final = false;
    // The flag is optional and takes any object. Its truth value is found before the state is
    // copied, because it may run Python code.
    if (fin) {
        DZ_TRY(final, object_is_true(vm, fin.get()));
    }
    // The view returned below may point into this string, so it has to live until decoding is
    // done.
    std::string storage;
    DZ_TRY(std::string_view in, codec_data_arg(vm, input.get(), storage, false));
    std::optional<UtfIncrementalDecoder> work;
    {
        std::lock_guard g(p->lock);
        // The lock covers just the copy. Holding it during the decode could deadlock if an error
        // handler used the same object.
        work = p->dec;
    }
    if (!work) return new_value_error(vm, "uninitialized decoder");
    // On failure this returns before the store below, so the bytes pending from earlier calls are
    // kept and the input can be retried.
    DZ_TRY(std::string text, work->decode(vm, in, final));
    {
        std::lock_guard g(p->lock);
        p->dec = std::move(work);
    }
    return str_object_from_wtf8(std::move(text));
}

ObjResult dec_reset(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyCodecIncrementalDecoder>(vm, self.get(), decoder_class()));
    std::lock_guard g(p->lock);
    // Resets in place under the lock; no copy is needed because no error handler is involved.
    if (p->dec) p->dec->reset();
    return none(vm);
}

// getstate() -> (buffered bytes, flag)
ObjResult dec_getstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyCodecIncrementalDecoder>(vm, self.get(), decoder_class()));
    // The values are copied out under the lock and the Python objects are built after it is
    // released. Without a decoder the answer is empty bytes and 0.
    std::string pending;
    int flag = 0;
    {
        std::lock_guard g(p->lock);
        if (p->dec) pending.assign(p->dec->pending()), flag = p->dec->flag();
    }
    return new_tuple_pair(new_bytes(std::move(pending)), int_from_i64(flag));
}

ObjResult dec_setstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef state = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyCodecIncrementalDecoder>(vm, self.get(), decoder_class()));
    ObjectHeader* s = state.get();
    int64_t flag = 0;
    // The tuple's shape and the int are checked before the lock is taken, so a bad state leaves
    // the decoder unchanged.
    if (!is_tuple(s) || tuple_len(s) != 2 || !is_int(tuple_item(s, 1)) ||
        !int_to_i64(tuple_item(s, 1), flag))
        return new_type_error(vm, "state must be a (bytes, int) tuple");
    std::string storage;
    // Accepts what codec_data_arg accepts for the bytes item; storage must outlive the view, which
    // is used under the lock below.
    DZ_TRY(std::string_view pending, codec_data_arg(vm, tuple_item(s, 0), storage, false));
    std::lock_guard g(p->lock);
    if (p->dec) p->dec->setstate(pending, int(flag));
    return none(vm);
}

// encode(input, final=False) -> bytes
ObjResult enc_encode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef input = b.pos_or_kw("input", true, 1);
    OwnedRef fin = b.pos_or_kw("final");
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyCodecIncrementalEncoder>(vm, self.get(), encoder_class()));
    // Input must be a str; this is checked before the state is looked at, so a wrong type is
    // reported first even on an empty encoder.
    if (!is_str(input.get())) return new_downcast_type_error(vm, vm.ctx->str_type, input.get());
    std::optional<UtfIncrementalEncoder> work;
    {
        std::lock_guard g(p->lock);
        // Same scheme as in dec_decode: copy, convert without the lock, then store back only if
        // the encode succeeded.
        work = p->enc;
    }
    if (!work) return new_value_error(vm, "uninitialized encoder");
    DZ_TRY(std::string out, work->encode(vm, input.get()));
    {
        std::lock_guard g(p->lock);
        p->enc = std::move(work);
    }
    return new_bytes(std::move(out));
}

ObjResult enc_reset(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyCodecIncrementalEncoder>(vm, self.get(), encoder_class()));
    std::lock_guard g(p->lock);
    if (p->enc) p->enc->reset();
    return none(vm);
}

// getstate(): 2 while a byte order mark is still to be written, else 0.
ObjResult enc_getstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyCodecIncrementalEncoder>(vm, self.get(), encoder_class()));
    std::lock_guard g(p->lock);
    // An object without an encoder also answers 0.
    return int_from_i64(p->enc && !p->enc->started() ? 2 : 0);
}

// setstate(0) skips the mark (a stream positioned after its start).
ObjResult enc_setstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef state = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyCodecIncrementalEncoder>(vm, self.get(), encoder_class()));
    // The truth test may run Python code, so it comes before the lock. Any true value counts as
    // fresh: passing back the 2 from getstate marks the encoder as not started.
    DZ_TRY(bool fresh, object_is_true(vm, state.get()));
    std::lock_guard g(p->lock);
    if (p->enc) p->enc->set_started(!fresh);
    return none(vm);
}

// The first line of each doc string is the Python signature, closed by the "--" marker. A changed
// parameter must be altered there and in the method's ArgBinder calls.
const PyMethodDef kDecoderMethods[] = {
    {"decode", &dec_decode, methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS,
     "decode($self, /, input, final=False)\n--\n\n"},
    {"reset", &dec_reset, methflags::METHOD | methflags::NOARGS, "reset($self, /)\n--\n\n"},
    {"getstate", &dec_getstate, methflags::METHOD | methflags::NOARGS, "getstate($self, /)\n--\n\n"},
    {"setstate", &dec_setstate, methflags::METHOD | methflags::O, "setstate($self, state, /)\n--\n\n"},
};

const PyMethodDef kEncoderMethods[] = {
    {"encode", &enc_encode, methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS,
     "encode($self, /, input, final=False)\n--\n\n"},
    {"reset", &enc_reset, methflags::METHOD | methflags::NOARGS, "reset($self, /)\n--\n\n"},
    {"getstate", &enc_getstate, methflags::METHOD | methflags::NOARGS, "getstate($self, /)\n--\n\n"},
    {"setstate", &enc_setstate, methflags::METHOD | methflags::O, "setstate($self, state, /)\n--\n\n"},
};

// Builds a class derived from object with its attributes closed to change. basic_size must be the
// size of the payload struct the factories place in the object, and the table needs its count
// because it has no end marker.
ObjectHeader* make_class(const char* name, const PyMethodDef* methods, uint32_t count, uint32_t size) {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = name;
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.basic_size = size;
    rec.methods = methods;
    rec.method_count = count;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_codecs");
    return cls;
}

ObjectHeader* decoder_class() {
    // A local static is built on first use, and C++ makes concurrent first callers wait for it, so
    // the class is created once and shared.
    static ObjectHeader* const cls =
        make_class("_codecs.IncrementalDecoder", kDecoderMethods, uint32_t(std::size(kDecoderMethods)),
                   sizeof(PyCodecIncrementalDecoder));
    return cls;
}

ObjectHeader* encoder_class() {
    // Name, table and payload size must belong together; pairing the encoder table with the
    // decoder struct would give instances of the wrong size.
    static ObjectHeader* const cls =
        make_class("_codecs.IncrementalEncoder", kEncoderMethods, uint32_t(std::size(kEncoderMethods)),
                   sizeof(PyCodecIncrementalEncoder));
    return cls;
}

// The factories: bound to the codec's number; (errors='strict').
CallResult<std::pair<CodecId, std::string>> factory_args(VirtualMachine& vm, FuncArgs& args,
                                                         const CallDescription& d) {
    // The first argument is the codec number bound by new_incremental_factory, not one the Python
    // caller passes, so the caller gives at most errors.
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef id = b.required();
    OwnedRef errors = b.pos_or_kw("errors");
    DZ_CHECK(b.finish());
    std::string e = "strict";
    // An omitted argument and an explicit None both mean "strict". The name is copied, since the
    // object outlives the arguments; it is not checked for being a known handler here.
    if (errors && errors.get() != vm.ctx->none_value) {
        if (!is_str(errors.get())) return new_downcast_type_error(vm, vm.ctx->str_type, errors.get());
        e = std::string(as_wtf8(errors.get()));
    }
    // The conversion result is ignored because the bound value was made from a CodecId and so
    // fits.
    int64_t n = 0;
    (void)int_to_i64(id.get(), n);
    return std::make_pair(CodecId(n), std::move(e));
}

ObjResult make_decoder(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Arguments are checked before anything is allocated, so a bad errors value creates no object.
    DZ_TRY(auto a, factory_args(vm, args, d));
    OwnedRef obj = alloc_emplace<PyCodecIncrementalDecoder>(OwnedRef::borrow(decoder_class()));
    // The object starts with an empty state and is filled before it is returned, so Python code
    // does not receive it half made from here.
    payload_of<PyCodecIncrementalDecoder>(obj.get())->dec.emplace(a.first, std::move(a.second));
    return obj;
}

ObjResult make_encoder(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto a, factory_args(vm, args, d));
    OwnedRef obj = alloc_emplace<PyCodecIncrementalEncoder>(OwnedRef::borrow(encoder_class()));
    // The encoder gets the same codec number and error name pair, moved out of the argument pair.
    payload_of<PyCodecIncrementalEncoder>(obj.get())->enc.emplace(a.first, std::move(a.second));
    return obj;
}

// The order matters: new_incremental_factory picks entry 0 for decoders and entry 1 for encoders.
const PyMethodDef kFactoryDefs[] = {
    {"incrementaldecoder", &make_decoder, methflags::FASTCALL | methflags::KEYWORDS,
     "incrementaldecoder(errors='strict')\n--\n\n"},
    {"incrementalencoder", &make_encoder, methflags::FASTCALL | methflags::KEYWORDS,
     "incrementalencoder(errors='strict')\n--\n\n"},
};

}  // namespace

// Binds the codec number as the function's receiver, so one pair of native functions serves every
// codec; factory_args reads it back as its first argument.
OwnedRef new_incremental_factory(VirtualMachine& vm, CodecId id, bool decoder) {
    return new_builtin_function(vm, &kFactoryDefs[decoder ? 0 : 1], int_from_i64(int64_t(id)));
}

}  // namespace dz
