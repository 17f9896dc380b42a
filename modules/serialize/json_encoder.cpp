// _json.Encoder (make_encoder): writes the whole JSON text of a value into
// one buffer and returns it as a 1-tuple.
#include <charconv>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "modules/serialize/json_module.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/sync/locks.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/list.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/float_text.h"
#include "types/text/str.h"

namespace dz {

// Ascii and Basic let string_text escape natively; Generic makes it call the Python-level encoder
// object for each string.
enum class EncoderKind : uint8_t { Ascii, Basic, Generic };

// encoder_new sets every option before the object is published, and afterwards the shown methods
// change nothing but markers. That is why the options are read without a lock while markers has
// its own.
struct JsonEncoder {
    static const ObjectVTable vtable;
    bool check_circular = false;
    OwnedRef default_fn;
    OwnedRef encoder;
    EncoderKind encoder_kind = EncoderKind::Generic;
    bool has_indent = false;
    std::string indent;
    OwnedRef key_separator;
    OwnedRef item_separator;
    bool sort_keys = false, skipkeys = false, allow_nan = true;
    bool ascii_parts = false;  // the separators and the indent are ASCII
    // The containers being written, by every call of this encoder in progress
    // (short: one per nesting level), in the order they were entered.
    std::mutex markers_mutex;
    // Borrowed pointers, compared by address and not dereferenced. Each stays valid because the
    // frame that entered the container, or one above it, holds a reference until leave removes the
    // entry.
    std::vector<const ObjectHeader*> markers;

    JsonEncoder() = default;
    // Written by hand because a std::mutex cannot be moved. The new object starts with its own
    // mutex and no markers, so a move is right only while no call of the source is running, as in
    // encoder_new.
    JsonEncoder(JsonEncoder&& o) noexcept
        : check_circular(o.check_circular),
          default_fn(std::move(o.default_fn)),
          encoder(std::move(o.encoder)),
          encoder_kind(o.encoder_kind),
          has_indent(o.has_indent),
          indent(std::move(o.indent)),
          key_separator(std::move(o.key_separator)),
          item_separator(std::move(o.item_separator)),
          sort_keys(o.sort_keys),
          skipkeys(o.skipkeys),
          allow_nan(o.allow_nan),
          ascii_parts(o.ascii_parts) {}
};

namespace {

// Reports the references the encoder owns. The markers are left out because they are borrowed, and
// no lock is needed because these four fields stay fixed after construction.
void encoder_traverse(ObjectHeader* obj, VisitFn visit, void* c) {
    auto* e = payload_unchecked<JsonEncoder>(obj);
    for (const OwnedRef* r : {&e->default_fn, &e->encoder, &e->key_separator, &e->item_separator})
        if (*r) visit(r->get(), c);
}

}  // namespace

DZ_DEFINE_PAYLOAD(JsonEncoder, &encoder_traverse, nullptr);

namespace {

ObjectHeader* encoder_class();

// The state of one encoder_call. The text lives here and not in the JsonEncoder, so calls that
// overlap, from other threads or from inside default(), do not mix their output.
struct Run {
    VirtualMachine& vm;
    JsonEncoder& e;
    std::string out;
};

std::string type_name_of(ObjectHeader* o) { return type_short_name(o->type_obj()); }

// Best effort: if add_note is missing or raises, that second failure is dropped and the result is
// still success, so the caller goes on to report the original exception.
VoidResult add_note(VirtualMachine& vm, ObjectHeader* exc, const std::string& note) {
    ObjResult m = get_attr_str(vm, exc, "add_note");
    if (!m.ok()) return {};
    OwnedRef meth = m.take();
    OwnedRef text = new_str(note);
    ObjResult r = call_one_arg(vm, meth.get(), text.get());
    (void)r;
    return {};
}

// Passes a failure up with a note added to its exception.
template <class R>
R with_note(VirtualMachine& vm, R r, const std::string& note) {
    if (r.is_err()) (void)add_note(vm, r.err(), note);
    return r;
}

// Identity decides, not equality, so two equal lists nested in each other are fine. For a list a
// holding itself, the first enter records a and the second finds it and fails. A failed enter
// records nothing, so the caller must not call leave after it.
VoidResult enter(Run& r, ObjectHeader* o) {
    if (!r.e.check_circular) return {};
    std::lock_guard<std::mutex> lk(r.e.markers_mutex);
    for (const ObjectHeader* m : r.e.markers)
        if (m == o) return new_value_error(r.vm, "Circular reference detected");
    r.e.markers.push_back(o);
    return {};
}

// Every path out after a successful enter has to come through here. An entry left behind would
// make a later call with the same encoder report a circular reference for an object at that
// address.
void leave(Run& r, ObjectHeader* o) {
    if (!r.e.check_circular) return;
    std::lock_guard<std::mutex> lk(r.e.markers_mutex);
    // Usually the last one; another thread's call may have entered more since.
    for (size_t k = r.e.markers.size(); k-- > 0;)
        if (r.e.markers[k] == o) {
            r.e.markers.erase(r.e.markers.begin() + static_cast<std::ptrdiff_t>(k));
            break;
        }
}

// An empty indent string still counts as an indent: it gives line breaks with nothing after them.
// Without an indent nothing is written, whatever the level.
void newline(Run& r, int64_t level) {
    if (!r.e.has_indent) return;
    r.out += '\n';
    for (int64_t k = 0; k < level; ++k) r.out += r.e.indent;
}

// Appends to the given string and not straight to r.out, because encode_object needs the text of a
// float key apart, to pass it through the string rule.
VoidResult float_text(Run& r, ObjectHeader* o, std::string& out) {
    double d = float_value(o);
    if (std::isnan(d) || std::isinf(d)) {
        if (!r.e.allow_nan)
            return new_value_error(r.vm, std::string("Out of range float values are not JSON compliant: ") +
                                             (d != d ? "nan" : d > 0 ? "inf" : "-inf"));
        // NaN is the one value unequal to itself, so d != d picks it out before the sign test
        // separates the infinities.
        out += d != d ? "NaN" : d > 0 ? "Infinity" : "-Infinity";
        return {};
    }
    float_repr_append(d, out);
    return {};
}

VoidResult int_text(Run& r, ObjectHeader* o, std::string& out) {
    int64_t v;
    if (int_to_i64(o, v)) {
        // The longest int64_t text, -9223372036854775808, has 20 characters, so to_chars cannot
        // run out of room here. It writes no terminator, hence the append up to res.ptr.
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, res.ptr);
        return {};
    }
    // The decimal digits of the value itself: no __repr__ of a subclass and
    // no digit limit (the limit guards reading text, not writing it).
    out += int_value(o).to_string(10);
    return {};
}

// A text through the string rule: native escaping or the encoder function.
VoidResult string_text(Run& r, ObjectHeader* s) {
    if (r.e.encoder_kind != EncoderKind::Generic) {
        json_escape_append(as_wtf8(s), r.e.encoder_kind == EncoderKind::Ascii, r.out);
        return {};
    }
    DZ_TRY(OwnedRef res, call_one_arg(r.vm, r.e.encoder.get(), s));
    // The result goes into the output as it stands, with no further escaping, so the encoder
    // function is responsible for the quotes and the escapes.
    if (!is_str(res.get()))
        return new_type_error(r.vm, std::string("encoder() must return a str, not ") + type_name_of(res.get()));
    r.out += as_wtf8(res.get());
    return {};
}

VoidResult encode_value(Run& r, ObjectHeader* o, int64_t level);

VoidResult encode_array(Run& r, ObjectHeader* o, int64_t level) {
    PyList* list = is_list(o) ? list_payload(o) : nullptr;
    // For a tuple n is the loop bound. For a list it settles just the empty case, as the loop
    // below checks the current size under the lock.
    size_t n = list ? static_cast<size_t>(list_length(*list)) : tuple_len(o);
    if (n == 0) {
        r.out += "[]";
        return {};
    }
    // Comes after the empty case, since an empty container cannot contain itself and needs no
    // marker.
    DZ_CHECK(enter(r, o));
    r.out += '[';
    // Elements sit one level deeper than the closing bracket. With a two-space indent, level 0 and
    // "," as separator, [1, [2]] puts 1 after two spaces, 2 after four, the inner "]" after two
    // and the outer one at the margin.
    int64_t inner = r.e.has_indent ? level + 1 : level;
    // A list is read again before every element, so one changed while its
    // elements are written (by default() or an encoder function) is seen as
    // it is then.
    for (size_t i = 0;; ++i) {
        OwnedRef item;
        if (list) {
            // The lock covers just the fetch and is released before encode_value, which may run
            // Python code that uses this same list. The reference taken here keeps the element
            // alive even if the list drops it meanwhile.
            ReadGuard g(list->lock);
            if (i >= list->items.size()) break;
            item = OwnedRef::borrow(list->items[i]);
        } else {
            if (i >= n) break;
            item = OwnedRef::borrow(tuple_item(o, i));
        }
        if (i) r.out += as_wtf8(r.e.item_separator.get());
        newline(r, inner);
        VoidResult v = encode_value(r, item.get(), inner);
        if (v.is_err()) {
            // Each enclosing container adds its own note as the error passes up, so the notes run
            // from the innermost container to the outermost.
            leave(r, o);
            return with_note(r.vm, std::move(v),
                             std::string("when serializing ") + type_name_of(o) + " item " + std::to_string(i));
        }
    }
    newline(r, level);
    r.out += ']';
    leave(r, o);
    return {};
}

// Stable merge sort of pairs by key with `<`; safe for any comparison.
using Pairs = std::vector<std::pair<OwnedRef, OwnedRef>>;

// Works bottom-up on runs of 1, 2, 4 and so on. With five pairs, the last pass merges indexes 0 to
// 3 with index 4. The index bounds do not depend on what the comparisons answer, so an
// inconsistent __lt__ spoils the order but cannot lead outside the vector. If a comparison raises,
// some pairs have already been moved out, and the caller must discard the vector.
VoidResult sort_pairs(Run& r, Pairs& pairs) {
    size_t n = pairs.size();
    Pairs tmp(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            size_t a = lo, b = mid, k = lo;
            while (a < mid && b < hi) {
                // Take from the right only when its key is strictly less.
                DZ_TRY(OwnedRef c, object_rich_compare(r.vm, pairs[b].first.get(), pairs[a].first.get(),
                                                       PyComparisonOp::Less));
                DZ_TRY(bool less, object_is_true(r.vm, c.get()));
                tmp[k++] = std::move(less ? pairs[b++] : pairs[a++]);
            }
            while (a < mid) tmp[k++] = std::move(pairs[a++]);
            while (b < hi) tmp[k++] = std::move(pairs[b++]);
        }
        // The merged runs become the input of the next pass; the old storage, now moved from, is
        // overwritten by it.
        pairs.swap(tmp);
    }
    return {};
}

// The items of a mapping as (key, value) pairs: those of an exact dict taken
// in one hold of its read lock, others through items().
CallResult<Pairs> collect_items(Run& r, ObjectHeader* o) {
    // The exact type is required because a dict subclass may override items(), which the other
    // branch honours. The copied pairs hold references, so a dict changed while its values are
    // written is still written as it was here.
    if (o->type_obj() == r.vm.ctx->dict_type) {
        Pairs out;
        DictStorage& s = dict_storage_of(o);
        ReadGuard g(s.lock);
        out.reserve(s.used);
        // An entry with a null key holds no item and is passed over.
        for (const DictEntry& e : s.entries)
            if (e.key) out.emplace_back(OwnedRef::borrow(e.key), OwnedRef::borrow(e.value));
        return out;
    }
    DZ_TRY(OwnedRef items, call_method0(r.vm, o, "items"));
    DZ_TRY(OwnedRef it, get_iter(r.vm, items.get()));
    Pairs out;
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(r.vm, it.get()));
        if (!item) break;
        // The shape is checked before tuple_item reads indexes 0 and 1, since a user-defined
        // items() may yield anything.
        if (!is_tuple(item.get())) return new_downcast_type_error(r.vm, r.vm.ctx->tuple_type, item.get());
        if (tuple_len(item.get()) != 2) return new_value_error(r.vm, "items() must return 2-tuples");
        out.emplace_back(OwnedRef::borrow(tuple_item(item.get(), 0)), OwnedRef::borrow(tuple_item(item.get(), 1)));
    }
    return out;
}

VoidResult encode_object(Run& r, ObjectHeader* o, int64_t level) {
    // Collected before enter, so a failing items() has no marker to undo.
    DZ_TRY(Pairs pairs, collect_items(r, o));
    if (pairs.empty()) {
        r.out += "{}";
        return {};
    }
    DZ_CHECK(enter(r, o));
    // Sorts the original keys, not their JSON text: 2 comes before 10, and mixing 1 with "a"
    // raises whatever the comparison raises. It also runs before skipkeys is applied, so keys that
    // will be skipped take part in the comparisons.
    if (r.e.sort_keys) {
        VoidResult s = sort_pairs(r, pairs);
        if (s.is_err()) {
            leave(r, o);
            return s;
        }
    }
    r.out += '{';
    int64_t inner = r.e.has_indent ? level + 1 : level;
    bool first = true;
    for (auto& pair : pairs) {
        ObjectHeader* key = pair.first.get();
        ObjectHeader* value = pair.second.get();
        std::string ktext;
        bool is_text_key = false;
        ObjectHeader* numeric_float = nullptr;
        ObjectHeader* numeric_int = nullptr;
        if (is_str(key)) {
            is_text_key = true;
        } else if (is_float(key)) {
            numeric_float = key;
        } else if (key == r.vm.ctx->true_value) {
            ktext = "true";
        } else if (key == r.vm.ctx->false_value) {
            ktext = "false";
        } else if (key == r.vm.ctx->none_value) {
            ktext = "null";
        } else if (is_int(key)) {
            numeric_int = key;
        } else if (r.e.skipkeys) {
            continue;
        } else {
            leave(r, o);
            return new_type_error(r.vm, std::string("keys must be str, int, float, bool or None, not ") +
                                            type_name_of(key));
        }
        if (numeric_float || numeric_int) {
            VoidResult kr = numeric_float ? float_text(r, numeric_float, ktext) : int_text(r, numeric_int, ktext);
            if (kr.is_err()) {
                leave(r, o);
                return kr;
            }
        }
        // Written once the key is known to be kept, and not at the end of the previous item. If
        // the first of two keys is skipped, first is still true at the second and no stray
        // separator appears.
        if (!first) r.out += as_wtf8(r.e.item_separator.get());
        first = false;
        newline(r, inner);
        // Number, bool and None keys become str objects here so that they are quoted like any
        // other: 1.5 gives the key "1.5". Keys with equal text, such as 1 and "1", are both
        // written.
        OwnedRef ks = is_text_key ? OwnedRef::borrow(key) : str_object_from_wtf8(std::move(ktext));
        VoidResult w = string_text(r, ks.get());
        if (w.is_err()) {
            leave(r, o);
            return w;
        }
        r.out += as_wtf8(r.e.key_separator.get());
        VoidResult v = encode_value(r, value, inner);
        if (v.is_err()) {
            leave(r, o);
            std::string note = std::string("when serializing ") + type_name_of(o) + " item ";
            // The error is moved out before repr runs, as that may execute Python code and fail
            // itself. In that case the note simply ends after "item " and the saved error is still
            // the one returned.
            PyErr saved = v.take_err();
            ObjResult kr2 = object_repr(r.vm, key);
            if (kr2.ok()) {
                OwnedRef ks = kr2.take();
                note += as_wtf8(ks.get());
            }
            (void)add_note(r.vm, saved.get(), note);
            return saved;
        }
    }
    // When skipkeys dropped every key, first is still true and the result is "{}" with no line
    // break inside.
    if (!first) newline(r, level);
    r.out += '}';
    leave(r, o);
    return {};
}

// Arrays, objects and default() results all recurse through here, so this one depth check covers
// them all. With check_circular off, it is also what ends a structure that contains itself.
VoidResult encode_value(Run& r, ObjectHeader* o, int64_t level) {
    NativeNestingGuard g(r.vm);
    if (nesting_too_deep(r.vm, g))
        return new_recursion_error(r.vm, "maximum recursion depth exceeded while encoding a JSON object");
    VirtualMachine& vm = r.vm;
    if (is_str(o)) return string_text(r, o);
    if (o == vm.ctx->none_value) {
        r.out += "null";
        return {};
    }
    if (o == vm.ctx->true_value) {
        r.out += "true";
        return {};
    }
    if (o == vm.ctx->false_value) {
        r.out += "false";
        return {};
    }
    if (is_tuple(o) || is_list(o)) return encode_array(r, o, level);
    if (is_dict(o)) return encode_object(r, o, level);
    if (is_float(o)) return float_text(r, o, r.out);
    if (is_int(o)) return int_text(r, o, r.out);
    // Marks the object while default() and its result are handled. If default() returns its own
    // argument, the nested encode_value enters the same object again and reports the cycle.
    DZ_CHECK(enter(r, o));
    ObjResult res = call_one_arg(vm, r.e.default_fn.get(), o);
    if (!res.ok()) {
        leave(r, o);
        return res.take_err();
    }
    OwnedRef conv = res.take();
    // The level is unchanged because the converted value takes the place of o and adds no nesting
    // of its own.
    VoidResult v = encode_value(r, conv.get(), level);
    leave(r, o);
    if (v.is_err()) return with_note(vm, std::move(v), std::string("when serializing ") + type_name_of(o) + " object");
    return {};
}

ObjResult encoder_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    auto* e = payload_of<JsonEncoder>(self);
    if (!e) {
        args.clear();
        return unexpected_call_payload(vm, self);
    }
    CallDescription d("_iterencode");
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef obj = b.required();
    // The starting depth for indentation: at level 1 the outermost closing bracket is indented
    // once, which suits text placed inside a larger document.
    int64_t level = b.index();
    DZ_CHECK(b.finish());
    Run r{vm, *e, {}};
    // A failure returns here and drops r.out, so the caller never receives partial text.
    DZ_CHECK(encode_value(r, obj.get(), level));
    std::vector<OwnedRef> one;
    // With the ASCII string rule and ASCII separators every piece written is
    // ASCII, and the text needs no look for its kind.
    if (e->encoder_kind == EncoderKind::Ascii && e->ascii_parts)
        one.push_back(str_from_wtf8_kind(r.out, StrKind::Ascii));
    else
        one.push_back(str_object_from_wtf8(std::move(r.out)));
    return new_tuple_from_vec(std::move(one));
}

// The two singletons are answered directly; any other object goes through its truth test, which
// can raise, hence the CallResult.
CallResult<bool> flag(VirtualMachine& vm, ObjectHeader* o) {
    if (o == vm.ctx->true_value) return true;
    if (o == vm.ctx->false_value) return false;
    return object_is_true(vm, o);
}

ObjResult encoder_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("make_encoder");
    ArgBinder b(vm, args, d, 9, 9);
    OwnedRef markers = b.required();
    OwnedRef default_fn = b.required();
    OwnedRef encoder = b.required();
    OwnedRef indent = b.required();
    OwnedRef key_sep = b.str();
    OwnedRef item_sep = b.str();
    OwnedRef sort_keys = b.required();
    OwnedRef skipkeys = b.required();
    OwnedRef allow_nan = b.required();
    DZ_CHECK(b.finish());
    JsonEncoder e;
    if (markers.get() != vm.ctx->none_value && !is_dict(markers.get()))
        return new_type_error(vm, std::string("make_encoder() argument 1 must be dict or None, not ") +
                                      type_name_of(markers.get()));
    // The markers argument acts as a switch: a dict turns the check on, None turns it off. The
    // dict itself is not kept or filled; the entries go into JsonEncoder::markers.
    e.check_circular = markers.get() != vm.ctx->none_value;
    if (indent.get() != vm.ctx->none_value) {
        if (!is_str(indent.get()))
            return new_type_error(vm, std::string("make_encoder() argument 4 must be str or None, not ") +
                                          type_name_of(indent.get()));
        e.has_indent = true;
        e.indent = std::string(as_wtf8(indent.get()));
    }
    DZ_TRY(e.sort_keys, flag(vm, sort_keys.get()));
    DZ_TRY(e.skipkeys, flag(vm, skipkeys.get()));
    DZ_TRY(e.allow_nan, flag(vm, allow_nan.get()));
    DZ_TRY(OwnedRef mod, import_module_str(vm, "_json"));
    DZ_TRY(OwnedRef ascii_fn, get_attr_str(vm, mod.get(), "encode_basestring_ascii"));
    DZ_TRY(OwnedRef basic_fn, get_attr_str(vm, mod.get(), "encode_basestring"));
    // Compared by identity, so a wrapper around either function counts as Generic and is really
    // called.
    e.encoder_kind = encoder.get() == ascii_fn.get()   ? EncoderKind::Ascii
                     : encoder.get() == basic_fn.get() ? EncoderKind::Basic
                                                       : EncoderKind::Generic;
    e.default_fn = std::move(default_fn);
    e.encoder = std::move(encoder);
    // Must come before the separators are moved into e below. A single non-ASCII character in the
    // indent or a separator makes this false, and encoder_call then builds its result without
    // assuming ASCII.
    e.ascii_parts = bytes_are_ascii(e.indent) && bytes_are_ascii(as_wtf8(key_sep.get())) &&
                    bytes_are_ascii(as_wtf8(item_sep.get()));
    e.key_separator = std::move(key_sep);
    e.item_separator = std::move(item_sep);
    DZ_CHECK(check_instance_class(vm, cls, encoder_class()));
    PyType* t = type_payload(cls);
    OwnedRef dict;
    // The class may be a subclass of the encoder, and an attribute dict is made just for those
    // whose flags ask for one.
    if (t->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_instance(std::move(e), OwnedRef::borrow(cls), std::move(dict));
    // Tracked last, when the references that encoder_traverse visits are already in place.
    gc_track(obj.get());
    return obj;
}

ObjectHeader* encoder_class() {
    // A function-local static is initialised once even when several threads arrive together, so
    // every caller gets the same class object.
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "_json.Encoder";
        rec.doc = "Encoder(markers, default, encoder, indent, key_separator, item_separator, sort_keys, skipkeys, "
                  "allow_nan)";
        rec.flags = 0;
        rec.tp_new = &encoder_new;
        rec.tp_call = &encoder_call;
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        finish_type_init(c, "_json");
        return c;
    }();
    return cls;
}

}  // namespace

ObjectHeader* json_encoder_class() { return encoder_class(); }

}  // namespace dz
