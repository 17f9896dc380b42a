// The core's dict access routines and the dict group of the core API.
#include "runtime/protocol/dict_access.h"

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/dict_probe.h"
#include "types/text/str.h"

namespace dz {

namespace {

// Stored exact str keys compare by bytes under the lock; other stored keys
// need a call (strict: never equal, for lookups that must not run code).
struct TextFast {
    std::string_view text;
    ObjectHeader* str_cls;
    bool strict;
    KeyCmp operator()(ObjectHeader* stored) const {
        // Only exact str compares by bytes, because a str subclass may define its own __eq__.
        if (stored->type_obj() == str_cls)
            return as_wtf8(stored) == text ? KeyCmp::Equal : KeyCmp::NotEqual;
        // Unknown sends the probe to its slow comparison, which may run Python code.
        return strict ? KeyCmp::NotEqual : KeyCmp::Unknown;
    }
};

struct TextSlow {
    VirtualMachine& vm;
    std::string_view text;
    CallResult<bool> operator()(ObjectHeader* stored) const {
        return text_key_equals(vm, text, stored);
    }
};

// Partner of a strict TextFast, which never answers Unknown and so leaves nothing to ask here.
struct NoSlow {
    CallResult<bool> operator()(ObjectHeader*) const { return false; }
};

// The hash a str of this text has, without making the str.
int64_t text_hash(std::string_view text) { return hash_bytes_keyed(text); }

}  // namespace

CallResult<bool> text_key_equals(VirtualMachine& vm, std::string_view text, ObjectHeader* obj) {
    if (obj->type_obj() == vm.ctx->str_type) return as_wtf8(obj) == text;
    // A temporary str is made for each such comparison, since the stored object's own equality
    // needs a real operand.
    OwnedRef s = new_str(text);
    return objects_equal(vm, obj, s.get());
}

// Reports the position in `out` without fetching the value. `hash` must be the str hash of `text`,
// or an existing key can be missed.
CallResult<bool> dict_find_str_slot(VirtualMachine& vm, DictStorage& s, std::string_view text,
                                    int64_t hash, DictProbe& out) {
    return dict_probe(s, nullptr, hash, TextFast{text, vm.ctx->str_type, false},
                      TextSlow{vm, text}, out, nullptr);
}

ObjResult dict_lookup_str_hashed(VirtualMachine& vm, DictStorage& s, std::string_view text,
                                 int64_t hash) {
    DictProbe p;
    OwnedRef v;
    DZ_TRY(bool found, dict_probe(s, nullptr, hash, TextFast{text, vm.ctx->str_type, false},
                                  TextSlow{vm, text}, p, &v));
    (void)found;
    // v stays null when the key is absent, so a successful null result means "not found" and an
    // error means a comparison failed.
    return v;
}

// Same lookup for a caller that already has the key object: the probe gets it along with its text,
// which must match.
ObjResult dict_lookup_str_object(VirtualMachine& vm, DictStorage& s, ObjectHeader* key, std::string_view text,
                                 int64_t hash) {
    DictProbe p;
    OwnedRef v;
    DZ_TRY(bool found, dict_probe(s, key, hash, TextFast{text, vm.ctx->str_type, false},
                                  TextSlow{vm, text}, p, &v));
    (void)found;
    return v;
}

ObjResult dict_get_str_key(VirtualMachine& vm, DictStorage& s, std::string_view text) {
    return dict_lookup_str_hashed(vm, s, text, text_hash(text));
}

VoidResult dict_set_str_item(VirtualMachine& vm, ObjectHeader* d, std::string_view text,
                             ObjectHeader* value) {
    OwnedRef key = new_str(text);
    return dict_set_item(vm, d, key.get(), value);
}

// A successful null result means there is no __missing__ to call, which leaves the absent key to
// the caller.
ObjResult dict_call_missing(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key) {
    ObjectHeader* cls = d->type_obj();
    if (cls == vm.ctx->dict_type) return OwnedRef();
    // Looked up on the class, so a __missing__ set on the instance is ignored.
    OwnedRef attr = type_lookup(cls, vm.ctx->names.__missing__);
    if (!attr) return OwnedRef();
    DescrGetFunc get = slot_get(type_of(attr.get())->slots.tp_descr_get);
    if (get) {
        // Binding turns a plain function into a method that already holds `d`, so the call passes
        // only the key.
        DZ_TRY(OwnedRef bound, get(vm, attr.get(), d, cls));
        return call_one_arg(vm, bound.get(), key);
    }
    return call_one_arg(vm, attr.get(), key);
}

ObjResult dict_call_missing_str(VirtualMachine& vm, ObjectHeader* d, std::string_view text) {
    OwnedRef key = new_str(text);
    return dict_call_missing(vm, d, key.get());
}

CallResult<bool> dict_contains(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key) {
    // Hashing comes first, so an unhashable key such as a list fails even on an empty dict. Unlike
    // its neighbours, this function needs `d` to have a dict payload.
    DZ_TRY(int64_t h, dict_key_hash(vm, key));
    DictProbe p;
    return dict_probe_key(vm, dict_storage_of(d), key, h, p, nullptr);
}

// ---- the dict group of the core API -------------------------------------------------------

OwnedRef new_dict_object() { return new_empty_dict(); }

bool is_dict(ObjectHeader* o) { return has_payload<PyDict>(o); }

ObjResult dict_get_item(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key) {
    // A dict payload is read directly, so a subclass's __getitem__ or __missing__ does not run.
    if (has_payload<PyDict>(d)) return dict_lookup_hashed(vm, dict_storage_of(d), key);
    ObjResult r = get_item_obj(vm, d, key);
    // Makes both paths agree: an absent key is a null success, and other errors pass through.
    if (r.is_err() && error_is(r.err(), vm.ctx->exc_KeyError)) return OwnedRef();
    return r;
}

VoidResult dict_set_item(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key,
                         ObjectHeader* value) {
    if (!has_payload<PyDict>(d)) return set_item(vm, d, key, value);
    DZ_TRY(int64_t h, dict_key_hash(vm, key));
    DZ_TRY(OwnedRef old, dict_store(vm, dict_storage_of(d), key, h, value));
    // Reached only after a successful store; a failed hash or store returns earlier.
    dict_note_store(d);
    return VoidResult();  // the replaced value is released here, unlocked
}

CallResult<bool> dict_del_item(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key) {
    if (!has_payload<PyDict>(d)) {
        VoidResult r = del_item(vm, d, key);
        if (r.is_err()) {
            // An absent key gives false rather than an error.
            if (error_is(r.err(), vm.ctx->exc_KeyError)) return false;
            return r.take_err();
        }
        return true;
    }
    DZ_TRY(int64_t h, object_hash(vm, key));
    return dict_remove_hashed(vm, dict_storage_of(d), key, h, nullptr);
}

// Needs no interpreter argument and runs no key comparison code. Null covers both an absent key
// and a `d` that is no dict, and a key stored as a str subclass is not found.
OwnedRef dict_get_str(ObjectHeader* d, std::string_view key) {
    if (!has_payload<PyDict>(d)) return OwnedRef();
    CoreContext& ctx = global_context();
    DictProbe p;
    OwnedRef v;
    CallResult<bool> r = dict_probe(dict_storage_of(d), nullptr, text_hash(key),
                                    TextFast{key, ctx.str_type, true}, NoSlow{}, p, &v);
    (void)r;  // a strict probe never calls out and never fails
    return v;
}

int64_t dict_len(ObjectHeader* d) {
    // Zero also stands for "not a dict", so it does not prove that `d` is an empty one.
    if (!has_payload<PyDict>(d)) return 0;
    return dict_storage_len(dict_storage_of(d));
}

}  // namespace dz
