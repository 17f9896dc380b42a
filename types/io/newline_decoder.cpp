// _io.IncrementalNewlineDecoder: passes chunks through a wrapped
// incremental decoder, records the line endings seen, optionally
// translates "\r\n" and "\r" to "\n", and holds back a final "\r" so a
// "\r\n" split across chunks is delivered in one piece.
#include <optional>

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
#include "types/numbers/number_ops.h"
#include "types/text/str.h"

namespace dz::io {

// One decoder's state. Until nldecoder_init sets ready, the decoder field holds no object at all,
// which differs from holding None, so methods check ready before touching it.
struct PyNewlineDecoder {
    static const ObjectVTable vtable;
    ThreadMutex lock;
    bool ready = false;
    OwnedRef decoder;  // None: the input is text already
    // pendingcr means a final "\r" was cut from the last result and is owed to a later decode
    // call.
    bool pendingcr = false, translate = false;
    // Bit set of endings seen: 1 for "\n", 2 for a lone "\r", 4 for "\r\n". The value 7 means all
    // three.
    uint8_t seennl = 0;
};

// The wrapped decoder takes part in the collector.
void nldecoder_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    PyNewlineDecoder* p = payload_unchecked<PyNewlineDecoder>(o);
    if (p->decoder) visit(p->decoder.get(), ctx);
}
// Hands the reference over through out instead of dropping it here, so the wrapped decoder is not
// destroyed in the middle of the clear.
void nldecoder_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    PyNewlineDecoder* p = payload_unchecked<PyNewlineDecoder>(o);
    if (p->decoder) out.push_back(p->decoder.release());
}
DZ_DEFINE_PAYLOAD(PyNewlineDecoder, &nldecoder_traverse, &nldecoder_clear);

// Adds the endings found in s to seen and stops once all three bits are set. From 0, "a\r\nb\r"
// gives 4 | 2 = 6. A "\r" at the very end counts as lone, so a caller expecting more text must
// hold it back first, as nldecoder_decode does.
uint8_t scan_newlines(uint8_t seen, std::string_view s) {
    for (size_t i = 0; i < s.size() && seen != 7; ++i) {
        if (s[i] == '\n') {
            seen |= 1;
        } else if (s[i] == '\r') {
            if (i + 1 < s.size() && s[i + 1] == '\n') {
                seen |= 4;
                // Steps over the "\n" of the pair, which would otherwise also set bit 1.
                ++i;
            } else {
                seen |= 2;
            }
        }
    }
    return seen;
}

// Gives None for no endings, a plain string for one kind and a tuple for several. The tuple order
// is fixed, not the order of appearance: 5 gives ("\n", "\r\n").
ObjResult newlines_value(VirtualMachine& vm, uint8_t seen) {
    std::vector<OwnedRef> kinds;
    if (seen & 2) kinds.push_back(new_str("\r"));
    if (seen & 1) kinds.push_back(new_str("\n"));
    if (seen & 4) kinds.push_back(new_str("\r\n"));
    if (kinds.empty()) return none_ref(vm);
    if (kinds.size() == 1) return std::move(kinds[0]);
    return new_tuple_from_vec(std::move(kinds));
}

namespace {

#define IO_METHOD(fn) ObjResult fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d)
#define M(name, fn, flags, sig) {name, &fn, methflags::METHOD | flags, name sig "\n--\n\n"}
constexpr uint32_t kVar = methflags::FASTCALL | methflags::KEYWORDS;

// Declared early because receiver needs the class for its error, while building the class needs
// the methods that call receiver.
ObjectHeader* nldecoder_class();

CallResult<PyNewlineDecoder*> receiver(VirtualMachine& vm, ObjectHeader* self) {
    if (PyNewlineDecoder* p = payload_of<PyNewlineDecoder>(self)) return p;
    return new_downcast_type_error(vm, nldecoder_class(), self);
}

// Expands to several statements and declares guard_ in the enclosing scope, so the lock is held
// until that scope ends. Use it once per block and never as the body of an unbraced if.
#define LOCK_READY(p)                                                             \
    ThreadMutexGuard guard_((p)->lock);                                           \
    if (!guard_.ok()) return reentrant_error(vm, "nldecoder"); \
    if (!(p)->ready) return new_value_error(vm, "I/O operation on uninitialized nldecoder")

// Lets ints through, so 2 counts as true, but rejects other objects such as None or a string
// instead of testing their truth.
CallResult<bool> nl_arg_to_bool(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o))
        return new_type_error(vm, "Expected type bool, not " + type_short_name(o->type_obj()));
    return object_is_true(vm, o);
}

// Arguments are dropped here because nldecoder_init is what checks them.
ObjResult nldecoder_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    args.clear();
    return new_io_instance<PyNewlineDecoder>(cls);
}

// May run again on a live object, replacing the decoder and forgetting the endings seen and the
// held "\r". Arguments are checked before the lock is taken, so a bad call leaves the earlier
// state as it was.
VoidResult nldecoder_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_TRY(PyNewlineDecoder * p, receiver(vm, self));
    ArgBinder b(vm, args, CallDescription("IncrementalNewlineDecoder"), 2, 3);
    OwnedRef decoder = b.pos_or_kw("decoder", true, 1);
    OwnedRef translate = b.pos_or_kw("translate", true, 2);
    OwnedRef errors = b.pos_or_kw("errors");
    DZ_CHECK(b.finish());
    DZ_TRY(bool tr, nl_arg_to_bool(vm, translate.get()));
    // Declared outside the locked block so that the previous decoder is released after the lock;
    // its destruction may run Python code that uses this object.
    OwnedRef old;
    {
        ThreadMutexGuard g(p->lock);
        if (!g.ok()) return reentrant_error(vm, "nldecoder");
        old = std::move(p->decoder);
        p->decoder = std::move(decoder);
        p->translate = tr;
        p->seennl = 0;
        p->pendingcr = false;
        p->ready = true;
    }
    return {};
}

// With translate on, "a\r" returns "a" and sets pendingcr; a following "\nb" is joined to "\r\nb"
// and returns "\nb". The lock stays held while the wrapped decoder runs.
IO_METHOD(nldecoder_decode) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef input = b.pos_or_kw("input", true, 1);
    OwnedRef final_obj = b.pos_or_kw("final");
    DZ_CHECK(b.finish());
    DZ_TRY(PyNewlineDecoder * p, receiver(vm, self.get()));
    bool final = false;
    if (final_obj) {
        DZ_TRY(bool f, nl_arg_to_bool(vm, final_obj.get()));
        final = f;
    }
    LOCK_READY(p);
    OwnedRef output;
    if (!is_none(vm, p->decoder.get())) {
        ObjectHeader* argv[] = {input.get(), final ? vm.ctx->true_value : vm.ctx->false_value};
        DZ_TRY(OwnedRef out, call_method_by_name(vm, p->decoder.get(), "decode", argv, 2));
        output = std::move(out);
    } else {
        output = input.clone();
    }
    if (!is_str(output.get())) return new_downcast_type_error(vm, vm.ctx->str_type, output.get());
    // A view into output's storage, so output must stay alive and unmoved while text or cur is in
    // use.
    std::string_view text = as_wtf8(output.get());
    std::string changed;
    bool copied = false;
    // An empty chunk that is not final leaves the "\r" held, since nothing yet shows what follows
    // it. An empty final chunk releases it alone.
    if (p->pendingcr && (final || !text.empty())) {
        changed = "\r";
        changed += text;
        copied = true;
        p->pendingcr = false;
    }
    std::string_view cur = copied ? std::string_view(changed) : text;
    // Testing single bytes is enough, as "\r" and "\n" never occur inside a multi-byte sequence.
    if (!final && !cur.empty() && cur.back() == '\r') {
        if (!copied) {
            changed.assign(cur.substr(0, cur.size() - 1));
            copied = true;
        } else {
            changed.pop_back();
        }
        p->pendingcr = true;
        // The view must be taken again: after pop_back the old one would still include the removed
        // "\r".
        cur = changed;
    }
    if (cur.empty()) return empty_str();
    // Fast path: without a "\r" there is nothing to translate and only bit 1 can be new. Once that
    // bit is set, even the search for "\n" is skipped.
    if (p->seennl <= 1 && cur.find('\r') == std::string_view::npos) {
        if (p->seennl == 0 && cur.find('\n') != std::string_view::npos) p->seennl = 1;
    } else if (!p->translate) {
        p->seennl = scan_newlines(p->seennl, cur);
    } else {
        std::string out;
        // Translation never lengthens the text, so this one reservation is enough.
        out.reserve(cur.size());
        for (size_t i = 0; i < cur.size(); ++i) {
            char c = cur[i];
            if (c == '\n') {
                p->seennl |= 1;
            } else if (c == '\r') {
                // A "\r" in last place gets here only on a final call, so it is rightly counted as
                // lone.
                if (i + 1 < cur.size() && cur[i + 1] == '\n') {
                    p->seennl |= 4;
                    ++i;
                } else {
                    p->seennl |= 2;
                }
                c = '\n';
            }
            out.push_back(c);
        }
        return str_object_from_wtf8(std::move(out));
    }
    // Nothing was prepended or cut off, so the decoded object itself is returned without building
    // a new string.
    if (!copied) return output;
    return str_object_from_wtf8(std::string(cur));
}

// The (buffer, flag) pair of a decoder state tuple; the flag stays a Python
// int so that no bit of it is lost when it is shifted.
CallResult<std::pair<OwnedRef, OwnedRef>> unpack_state(VirtualMachine& vm, ObjectHeader* state) {
    if (!is_tuple(state)) return new_downcast_type_error(vm, vm.ctx->tuple_type, state);
    if (tuple_len(state) != 2) return new_type_error(vm, "expected tuple with 2 elements");
    ObjectHeader* flag = tuple_item(state, 1);
    if (!is_int(flag)) return new_downcast_type_error(vm, vm.ctx->int_type, flag);
    OwnedRef zero = int_from_i64(0);
    // Compared as Python objects because the flag may be too large for a machine integer.
    DZ_TRY(OwnedRef neg, object_rich_compare(vm, flag, zero.get(), PyComparisonOp::Less));
    if (neg.get() == vm.ctx->true_value) return new_value_error(vm, "can't convert negative number to unsigned");
    return std::make_pair(OwnedRef::borrow(tuple_item(state, 0)), OwnedRef::borrow(flag));
}

// Packs pendingcr into bit 0 and moves the wrapped decoder's flag up by one. An inner flag of 3
// with a held "\r" becomes 3 * 2 + 1 = 7. Endings seen are not part of the state.
IO_METHOD(nldecoder_getstate) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyNewlineDecoder * p, receiver(vm, self.get()));
    LOCK_READY(p);
    OwnedRef buffer, flag;
    if (is_none(vm, p->decoder.get())) {
        buffer = new_bytes(std::string());
        flag = int_from_i64(0);
    } else {
        DZ_TRY(OwnedRef st, call_method0(vm, p->decoder.get(), "getstate"));
        DZ_TRY(auto pair, unpack_state(vm, st.get()));
        buffer = std::move(pair.first);
        OwnedRef one = int_from_i64(1);
        DZ_TRY(OwnedRef shifted, number_lshift(vm, pair.second.get(), one.get()));
        flag = std::move(shifted);
    }
    if (p->pendingcr) {
        OwnedRef one = int_from_i64(1);
        DZ_TRY(OwnedRef with_cr, number_or(vm, flag.get(), one.get()));
        flag = std::move(with_cr);
    }
    return new_tuple_pair(std::move(buffer), std::move(flag));
}

// Undoes the packing of nldecoder_getstate: 7 sets pendingcr and passes 3 to the wrapped decoder.
// The endings seen and translate stay as they are.
IO_METHOD(nldecoder_setstate) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef state = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyNewlineDecoder * p, receiver(vm, self.get()));
    if (!is_tuple(state.get())) return new_downcast_type_error(vm, vm.ctx->tuple_type, state.get());
    LOCK_READY(p);
    DZ_TRY(auto pair, unpack_state(vm, state.get()));
    OwnedRef one = int_from_i64(1);
    DZ_TRY(OwnedRef low, number_and(vm, pair.second.get(), one.get()));
    DZ_TRY(bool cr, object_is_true(vm, low.get()));
    p->pendingcr = cr;
    // With no wrapped decoder, the buffer and the flag's higher bits have no use and are ignored.
    if (is_none(vm, p->decoder.get())) return none_ref(vm);
    DZ_TRY(OwnedRef rest, number_rshift(vm, pair.second.get(), one.get()));
    OwnedRef inner = new_tuple_pair(std::move(pair.first), std::move(rest));
    ObjectHeader* argv[] = {inner.get()};
    DZ_CHECK(call_method_by_name(vm, p->decoder.get(), "setstate", argv, 1));
    return none_ref(vm);
}

// Discards a held "\r" without delivering it; the wrapped decoder and translate are kept.
IO_METHOD(nldecoder_reset) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyNewlineDecoder * p, receiver(vm, self.get()));
    LOCK_READY(p);
    p->seennl = 0;
    p->pendingcr = false;
    if (!is_none(vm, p->decoder.get())) DZ_CHECK(call_method0(vm, p->decoder.get(), "reset"));
    return none_ref(vm);
}

ObjResult nldecoder_newlines_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyNewlineDecoder * p, receiver(vm, self));
    uint8_t seen;
    {
        // The lock covers only the read of seennl; the result objects are built after it is
        // released.
        LOCK_READY(p);
        seen = p->seennl;
    }
    return newlines_value(vm, seen);
}

const PyMethodDef kNewlineDecoderMethods[] = {
    M("decode", nldecoder_decode, kVar, "($self, /, input, final=False)"),
    M("getstate", nldecoder_getstate, methflags::NOARGS, "($self, /)"),
    M("setstate", nldecoder_setstate, kVar, "($self, state, /)"),
    M("reset", nldecoder_reset, methflags::NOARGS, "($self, /)"),
};

ObjectHeader* make_nldecoder_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_io.IncrementalNewlineDecoder";
    rec.doc =
        "Codec used when reading a file in universal newlines mode.\n\nIt wraps another incremental decoder, "
        "translating \\r\\n and \\r into \\n.\nIt also records the types of newlines encountered.  When used "
        "with\ntranslate=False, it ensures that the newline sequence is returned in\none piece. When used with "
        "decoder=None, it expects unicode strings as\ndecode input and translates newlines without first "
        "invoking an external\ndecoder.";
    rec.basic_size = sizeof(PyNewlineDecoder);
    rec.tp_new = &nldecoder_new;
    rec.tp_init = &nldecoder_init;
    rec.methods = kNewlineDecoderMethods;
    rec.method_count = std::size(kNewlineDecoderMethods);
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "newlines", &nldecoder_newlines_get);
    finish_type_init(cls, "_io");
    return cls;
}

ObjectHeader* nldecoder_class() {
    // A local static is initialized once, on the first call, even if several threads arrive
    // together.
    static ObjectHeader* const cls = make_nldecoder_class();
    return cls;
}

}  // namespace

ObjectHeader* incremental_newline_decoder_class() { return nldecoder_class(); }

}  // namespace dz::io
