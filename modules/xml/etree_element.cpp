// The Element class of _elementtree: construction, the text, tail, tag and
// attrib properties, attribute methods, copies and pickling state, the
// children as a sequence, and the pre-order walk behind iter()/itertext()
// with the simple find paths (everything else goes to ElementPath).
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "modules/xml/etree_internal.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/call/routines.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/containers/dict.h"
#include "types/containers/list.h"
#include "types/containers/seq_common.h"
#include "vm/exceptions/warnings.h"

namespace dz {

namespace {

// A pending text is a list held through the same reference as a finished one, so the flag plays no
// part here.
void visit_joined(const Joined& j, VisitFn visit, void* ctx) {
    if (j.obj) visit(j.obj.get(), ctx);
}

// The lock is only tried. If a writer holds the element at that moment, the function returns at
// once and reports no references in that call, so it cannot block on a thread that is changing the
// element.
void element_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* e = payload_unchecked<PyElement>(obj);
    if (!e->lock.try_lock_shared()) return;
    if (e->in.tag) visit(e->in.tag.get(), ctx);
    visit_joined(e->in.text, visit, ctx);
    visit_joined(e->in.tail, visit, ctx);
    if (e->in.attrib) visit(e->in.attrib.get(), ctx);
    for (auto& c : e->in.children) visit(c.get(), ctx);
    e->lock.unlock_shared();
}

// Moves the references out to the caller instead of dropping them here. Dropping the last
// reference to a child can free a whole subtree and run other code, which must not happen while
// this element's lock is held. As in the traversal, a lock that is taken means nothing is done.
void element_clear_refs(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* e = payload_unchecked<PyElement>(obj);
    if (!e->lock.try_lock()) return;
    for (auto& c : e->in.children) out.push_back(c.release());
    e->in.children.clear();
    if (e->in.attrib) out.push_back(e->in.attrib.release());
    if (e->in.tag) out.push_back(e->in.tag.release());
    if (e->in.text.obj) out.push_back(e->in.text.obj.release());
    if (e->in.tail.obj) out.push_back(e->in.tail.obj.release());
    // A pending flag goes with a list in obj. With obj now null the flag has to go off too, or
    // read_joined_text would go on to ask whether a null object is a list.
    e->in.text.pending = e->in.tail.pending = false;
    e->lock.unlock();
}

}  // namespace

// Ties the two functions above to the payload type, so a new reference field in the element has to
// be added to both of them.
DZ_DEFINE_PAYLOAD(PyElement, &element_traverse, &element_clear_refs);

// The walk state of iter() and itertext(): a stack of (parent, next child
// index) so that deep trees cost no native recursion.
struct PyElementIter {
    static const ObjectVTable vtable;
    struct Level {
        OwnedRef parent;
        // Index of the child to hand out next. It is an index and not an iterator because the
        // parent's child vector can grow, shrink or move between two steps of the walk.
        uint32_t next = 0;
    };
    // Guards the stack and the root, which each step changes. walker_next lets go of it before it
    // joins text or compares tags.
    RwLock lock;
    std::vector<Level> stack;
    OwnedRef root;  // taken by the first step
    OwnedRef sought;  // null: every element
    // False yields elements, as iter() does; true yields their text and tail strings, as
    // itertext() does.
    bool gettext = false;
};

namespace {

void iter_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* it = payload_unchecked<PyElementIter>(obj);
    if (!it->lock.try_lock_shared()) return;
    for (auto& l : it->stack) visit(l.parent.get(), ctx);
    if (it->root) visit(it->root.get(), ctx);
    if (it->sought) visit(it->sought.get(), ctx);
    it->lock.unlock_shared();
}

// Once cleared, the stack is empty and the root is null, which is the same state as a finished
// walk: a later walker_next returns null and ends the iteration.
void iter_clear_refs(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* it = payload_unchecked<PyElementIter>(obj);
    if (!it->lock.try_lock()) return;
    for (auto& l : it->stack) out.push_back(l.parent.release());
    it->stack.clear();
    if (it->root) out.push_back(it->root.release());
    if (it->sought) out.push_back(it->sought.release());
    it->lock.unlock();
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyElementIter, &iter_traverse, &iter_clear_refs);

namespace etree {
namespace {

// References dropped only once every lock is released.
struct Dropped {
    // This works by declaration order. Locals are destroyed in reverse, so a Dropped declared
    // before the guard outlives it and lets go of its references after the unlock. Declaring it
    // after the guard would drop them under the lock, where a destructor that comes back to the
    // same element could deadlock.
    std::vector<OwnedRef> refs;
    void add(OwnedRef r) {
        if (r) refs.push_back(std::move(r));
    }
};

OwnedRef none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
// Turns the internal null, meaning not set, into the None that Python code sees; otherwise returns
// a further reference to the same object.
OwnedRef or_none(VirtualMachine& vm, const OwnedRef& r) { return r ? r.clone() : none_ref(vm); }

// The entry check of the methods and property accessors: the object must carry the element payload
// and also be an instance of the Element class. On success the pointer is borrowed, so the caller
// must keep the object alive while it uses it.
CallResult<PyElement*> downcast_element(VirtualMachine& vm, ObjectHeader* o) {
    auto* e = payload_of<PyElement>(o);
    if (!e || !object_is_instance_of_type(o, element_class())) return new_downcast_type_error(vm, element_class(), o);
    return e;
}

// The lighter check for the type slots. It looks at the payload alone, and the dunder name is used
// just for the error.
CallResult<PyElement*> slot_element(VirtualMachine& vm, ObjectHeader* o, const char* dunder) {
    auto* e = payload_of<PyElement>(o);
    if (!e) return unexpected_payload_error(vm, dunder);
    return e;
}

PyErr not_an_element(VirtualMachine& vm, ObjectHeader* o) {
    return new_type_error_owned(vm, fmt::format("expected an Element, not \"{}\"", type_short_name(o->type_obj())));
}

PyErr dict_required(VirtualMachine& vm, std::string_view what, ObjectHeader* o) {
    return new_type_error_owned(vm, fmt::format("{} must be dict, not {}", what, type_short_name(o->type_obj())));
}

// Joins text pieces: plain str pieces natively, anything else through
// "".join so that its error is the usual one.
ObjResult join_pieces(VirtualMachine& vm, ObjectHeader* list) {
    // Works on its own references to the pieces, so the list may change meanwhile without
    // upsetting the loop.
    std::vector<OwnedRef> pieces = list_snapshot(*payload_of<PyList>(list));
    // For an empty list all_of is true, so the native branch also covers that case and yields an
    // empty string. Exact str is asked for because a subclass could bring behaviour of its own.
    bool plain = std::all_of(pieces.begin(), pieces.end(), [](const OwnedRef& p) { return is_exact_str(p.get()); });
    if (plain) {
        // A single piece is returned as the same object, with no new string built. Two pieces such
        // as "ab" and "c" go through the loop and give "abc".
        if (pieces.size() == 1) return pieces[0].clone();
        std::string out;
        for (auto& p : pieces) out += as_wtf8(p.get());
        return str_object_from_wtf8(std::move(out));
    }
    OwnedRef empty = new_str("");
    ObjectHeader* arg = list;
    return call_method_by_name(vm, empty.get(), "join", &arg, 1);
}

// Returns a reference into the element itself, so the caller must hold the element's lock for as
// long as it uses the result.
Joined& field_of(ElementInner& in, TextField which) { return which == TextField::Text ? in.text : in.tail; }

// Returns a new reference, or null when the index is negative or past the end. Loops over children
// use that null as their stop sign. The lock is taken afresh for each call, so such loops may run
// Python code between steps, at the price that children can shift under them.
OwnedRef child_at(PyElement* e, int64_t i) {
    ReadGuard g(e->lock);
    if (i < 0 || static_cast<size_t>(i) >= e->in.children.size()) return OwnedRef();
    return e->in.children[static_cast<size_t>(i)].clone();
}

// Gives null when the element has no attribute dict yet. Readers use this so that a mere lookup
// does not create an empty dict.
OwnedRef peek_attrib(PyElement* e) {
    ReadGuard g(e->lock);
    return e->in.attrib.clone();
}

// Creates the dict on first need and returns the live one, so what the caller stores in it belongs
// to the element. Test and store share one write lock; otherwise two threads could each make a
// dict and the entries put in one of them would be lost.
OwnedRef materialize_attrib(PyElement* e) {
    WriteGuard g(e->lock);
    if (!e->in.attrib) e->in.attrib = new_dict_object();
    return e->in.attrib.clone();
}

}  // namespace

// Subclass instances give false here. deep_copy_value relies on that to send them through the
// general deepcopy, which respects their overrides.
bool is_exact_element(ObjectHeader* o) { return o->type_obj() == element_class(); }

// Tests the payload, which is what the later payload_unchecked calls depend on. Objects from
// Python code must pass through here before they go into a child vector.
VoidResult check_element(VirtualMachine& vm, ObjectHeader* o) {
    if (!payload_of<PyElement>(o)) return not_an_element(vm, o);
    return {};
}

// Joins collected text on first read, in three steps: look under the read lock, join with no lock
// held since "".join may run Python code, then store under the write lock. Text that is not
// pending is returned straight from the first step, with None for null.
ObjResult read_joined_text(VirtualMachine& vm, PyElement* e, TextField which) {
    OwnedRef list;
    {
        ReadGuard g(e->lock);
        Joined& j = field_of(e->in, which);
        if (!j.pending || !is_list(j.obj.get())) return or_none(vm, j.obj);
        list = j.obj.clone();
    }
    DZ_TRY(OwnedRef joined, join_pieces(vm, list.get()));
    Dropped old;
    {
        WriteGuard g(e->lock);
        Joined& j = field_of(e->in, which);
        // Another thread may have set or joined the field during the join, and its value must not
        // be overwritten. Comparing pointers is enough, because the local reference keeps the old
        // list alive and its address cannot be reused. If the field has changed, this caller still
        // gets the text it joined.
        if (j.pending && j.obj.get() == list.get()) {
            old.add(std::move(j.obj));
            j.obj = joined.clone();
            j.pending = false;
        }
    }
    return joined;
}

// Does no type check of its own. The caller must have made sure that the child is an element, as
// element_append does with check_element.
void element_push_child(PyElement* e, OwnedRef child) {
    WriteGuard g(e->lock);
    e->in.children.push_back(std::move(child));
}

// Takes over both references. The fields are filled without the lock, since nobody else can reach
// the object yet, and gc_track comes last so that the collector does not meet a half-built
// element.
OwnedRef new_plain_element(OwnedRef tag, OwnedRef attrib) {
    OwnedRef obj = alloc_emplace<PyElement>(OwnedRef::borrow(element_class()));
    auto* e = payload_unchecked<PyElement>(obj.get());
    e->in.tag = std::move(tag);
    // An empty dict is not kept: a null attrib stands for no attributes, and materialize_attrib
    // makes a dict when one is needed. A dict with entries is stored as it is, so callers that
    // must not share it pass a copy.
    if (attrib && dict_len(attrib.get()) != 0) e->in.attrib = std::move(attrib);
    gc_track(obj.get());
    return obj;
}

// Builds an element of the given class without running its __init__. For Element itself it takes
// the short way above; for another class it first checks that cls is fit to hold this payload,
// then adds a fresh instance dict if the type's flags ask for one.
ObjResult new_element_of_class(VirtualMachine& vm, ObjectHeader* cls, OwnedRef tag, OwnedRef attrib) {
    if (cls == element_class()) return new_plain_element(std::move(tag), std::move(attrib));
    DZ_CHECK(check_instance_class(vm, cls, element_class()));
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_emplace<PyElement>(OwnedRef::borrow(cls), std::move(dict));
    auto* e = payload_unchecked<PyElement>(obj.get());
    e->in.tag = std::move(tag);
    if (attrib && dict_len(attrib.get()) != 0) e->in.attrib = std::move(attrib);
    gc_track(obj.get());
    return obj;
}

// Reads tag, optional attrib dict and keywords for constructor-like calls. The tag sits at
// position first, and skip is the number of leading arguments to count in the messages. With first
// = 1, skip = 1 and three positionals, n is 3 - 1 + 1 = 3, equal to skip + 2, so the attrib dict
// is taken from args[2].
CallResult<TagAndAttrib> parse_tag_and_attrib(VirtualMachine& vm, FuncArgs& args, uint32_t first,
                                              uint32_t skip, std::string_view name) {
    uint32_t n = args.npos() - first + skip;
    // The tag has to be positional. Element() with keywords alone has n = 0 and ends here, even if
    // one of the keywords is called tag.
    if (n <= skip)
        return new_type_error_owned(vm, fmt::format("{}() takes at least {} argument{} ({} given)", name, skip + 1,
                                                    skip == 1 ? "s" : "", n));
    if (n > skip + 2)
        return new_type_error_owned(vm, fmt::format("{}() takes at most {} arguments ({} given)", name, skip + 2, n));
    TagAndAttrib out;
    out.tag = OwnedRef::borrow(args.args[first]);
    const auto entries = args.kwargs.entries();
    // With a positional dict, each keyword becomes an attribute, even one named attrib. The dict
    // is copied first so the caller's own stays unchanged, and a keyword replaces an entry of the
    // same name.
    if (n == skip + 2) {
        ObjectHeader* given = args.args[first + 1];
        if (!is_dict(given))
            return new_type_error_owned(vm, fmt::format("{}() argument {} must be dict, not {}", name, skip + 2,
                                                        type_short_name(given->type_obj())));
        out.attrib = dict_copy(given);
        for (const auto& en : entries) DZ_CHECK(dict_set_item(vm, out.attrib.get(), en.name, en.value));
    } else if (!entries.empty()) {
        // Without a positional dict, the keyword attrib is special: it supplies the starting dict
        // and is left out of the loop below, so it does not also turn up as an attribute.
        ObjectHeader* given = args.kwargs.get("attrib");
        if (given) {
            if (!is_dict(given)) return dict_required(vm, "attrib", given);
            out.attrib = dict_copy(given);
        } else {
            out.attrib = new_dict_object();
        }
        for (const auto& en : entries) {
            if (en.key == "attrib") continue;
            DZ_CHECK(dict_set_item(vm, out.attrib.get(), en.name, en.value));
        }
    }
    return out;
}

namespace {

// ---- construction ---------------------------------------------------------------------

ObjResult element_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // The constructor arguments are ignored at this stage; element_init reads them. Until then the
    // element has None as its tag and no attributes.
    args.clear();
    return new_element_of_class(vm, cls, none_ref(vm), OwnedRef());
}

// Can run again on an element that is already in use. It then replaces the tag and resets text and
// tail, while the children stay, and the old attributes stay too unless new ones are given.
// Whatever can fail happens before the lock, so an error leaves the element as it was.
VoidResult element_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_TRY(PyElement * e, downcast_element(vm, self));
    DZ_TRY(TagAndAttrib ta, parse_tag_and_attrib(vm, args, 0, 0, "Element"));
    args.clear();
    if (ta.attrib && dict_len(ta.attrib.get()) == 0) ta.attrib = OwnedRef();
    Dropped old;
    WriteGuard g(e->lock);
    old.add(std::exchange(e->in.tag, std::move(ta.tag)));
    if (ta.attrib) old.add(std::exchange(e->in.attrib, std::move(ta.attrib)));
    old.add(std::move(e->in.text.obj));
    old.add(std::move(e->in.tail.obj));
    // The moves above took just the objects. Assigning a fresh Joined also turns the pending flags
    // off.
    e->in.text = Joined{};
    e->in.tail = Joined{};
    return {};
}

// ---- properties -----------------------------------------------------------------------

PyErr cannot_delete(VirtualMachine& vm) { return new_attribute_error(vm, "can't delete element attribute"); }

ObjResult tag_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyElement * e, downcast_element(vm, self));
    ReadGuard g(e->lock);
    return or_none(vm, e->in.tag);
}

// A null value is how the setter learns of a del statement, which is refused with AttributeError.
// Any other object is accepted as a tag, not only strings.
VoidResult tag_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyElement * e, downcast_element(vm, self));
    if (!value) return cannot_delete(vm);
    Dropped old;
    WriteGuard g(e->lock);
    old.add(std::exchange(e->in.tag, OwnedRef::borrow(value)));
    return {};
}

// One template serves both text and tail. Reading may replace a pending list in the element with
// the joined string, so this getter can write.
template <TextField W>
ObjResult text_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyElement * e, downcast_element(vm, self));
    return read_joined_text(vm, e, W);
}

template <TextField W>
VoidResult text_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyElement * e, downcast_element(vm, self));
    if (!value) return cannot_delete(vm);
    Dropped old;
    WriteGuard g(e->lock);
    Joined& j = field_of(e->in, W);
    old.add(std::exchange(j.obj, OwnedRef::borrow(value)));
    // An assigned value is final. If Python code stores a list here, it has to come back as that
    // same list and not be joined on the next read.
    j.pending = false;
    return {};
}

// Reading the property creates the dict when there is none. That is what makes an entry stored
// through elem.attrib stick on an element that had no attributes.
ObjResult attrib_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyElement * e, downcast_element(vm, self));
    return materialize_attrib(e);
}

// Stores the given dict itself, not a copy, so later changes to it show in the element.
VoidResult attrib_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyElement * e, downcast_element(vm, self));
    if (!value) return cannot_delete(vm);
    if (!is_dict(value)) return dict_required(vm, "attrib", value);
    Dropped old;
    WriteGuard g(e->lock);
    old.add(std::exchange(e->in.attrib, OwnedRef::borrow(value)));
    return {};
}

// ---- attribute methods ----------------------------------------------------------------

ObjResult element_get(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 3);
    OwnedRef self = b.required();
    OwnedRef key = b.pos_or_kw("key", true, 1);
    OwnedRef dflt = b.pos_or_kw("default");
    DZ_CHECK(b.finish());
    DZ_TRY(PyElement * e, downcast_element(vm, self.get()));
    if (!dflt) dflt = none_ref(vm);
    OwnedRef attrib = peek_attrib(e);
    // With no dict there is nothing to search, so the default is returned and the key is not even
    // hashed.
    if (!attrib) return dflt;
    // The lookup runs with no element lock held, because hashing and comparing the key can call
    // Python code that uses this same element.
    DZ_TRY(OwnedRef found, mapping_get_opt(vm, attrib.get(), key.get()));
    return found ? std::move(found) : std::move(dflt);
}

ObjResult element_set(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    OwnedRef self = b.required();
    OwnedRef key = b.required();
    OwnedRef value = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyElement * e, downcast_element(vm, self.get()));
    OwnedRef attrib = materialize_attrib(e);
    // Writes into the live dict after the element's lock has been released, since the key's hash
    // and comparison may run Python code.
    DZ_CHECK(set_item(vm, attrib.get(), key.get(), value.get()));
    return none_ref(vm);
}

// Builds a complete list of the keys, or of (key, value) pairs when Items is true. An element
// without attributes gives an empty list and gets no dict created for it.
template <bool Items>
ObjResult element_keys_or_items(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyElement * e, downcast_element(vm, self.get()));
    OwnedRef attrib = peek_attrib(e);
    std::vector<OwnedRef> out;
    if (attrib) {
        uint32_t pos = 0;
        OwnedRef k, v;
        // pos is the cursor that dict_next moves on; k and v are filled again on each round, so
        // moving them out is fine.
        while (dict_next(attrib.get(), pos, k, v)) {
            if (Items) out.push_back(new_tuple_pair(std::move(k), std::move(v)));
            else out.push_back(std::move(k));
        }
    }
    return new_list_object(std::move(out));
}

// Empties children, attributes, text and tail but leaves the tag alone.
ObjResult element_clear(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyElement * e, downcast_element(vm, self.get()));
    Dropped old;
    // Declared ahead of the guard for the same reason as the Dropped above it: the children are
    // released after the unlock, and freeing them can take down whole subtrees.
    std::vector<OwnedRef> kids;
    {
        WriteGuard g(e->lock);
        kids.swap(e->in.children);
        old.add(std::move(e->in.attrib));
        old.add(std::move(e->in.text.obj));
        old.add(std::move(e->in.tail.obj));
        e->in.text = Joined{};
        e->in.tail = Joined{};
    }
    return none_ref(vm);
}

ObjResult element_makeelement(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    OwnedRef self = b.required();
    OwnedRef tag = b.required();
    OwnedRef attrib = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(downcast_element(vm, self.get()));
    if (!is_dict(attrib.get())) return dict_required(vm, "makeelement() argument 2", attrib.get());
    // The new element has the class of self, so a subclass makes its own kind. The dict is copied,
    // which keeps the new element apart from the caller's dict.
    return new_element_of_class(vm, self->type_obj(), std::move(tag), dict_copy(attrib.get()));
}

// ---- copies and state -----------------------------------------------------------------

struct Snapshot {
    OwnedRef tag, attrib;
    Joined text, tail;
    std::vector<OwnedRef> children;
};

// Takes its references under one lock, so the fields fit together as they were at a single moment.
// The pending flags travel with the texts, which means a pending list is passed on unjoined.
Snapshot snapshot_of(PyElement* e, bool with_children) {
    Snapshot s;
    ReadGuard g(e->lock);
    s.tag = e->in.tag.clone();
    s.attrib = e->in.attrib.clone();
    s.text = Joined{e->in.text.obj.clone(), e->in.text.pending};
    s.tail = Joined{e->in.tail.obj.clone(), e->in.tail.pending};
    if (with_children)
        for (auto& c : e->in.children) s.children.push_back(c.clone());
    return s;
}

// Meant for an element just built by the copy functions. What it overwrites would be dropped with
// the lock held, which is harmless only while those fields are still empty.
void store_copy(PyElement* e, Joined text, Joined tail, std::vector<OwnedRef> kids) {
    WriteGuard g(e->lock);
    e->in.text = std::move(text);
    e->in.tail = std::move(tail);
    e->in.children = std::move(kids);
}

// A shallow copy: the new element has its own child vector but the same child objects, and it
// shares the attribute dict when that has entries. An empty dict is not passed on, so the copy
// later makes its own.
ObjResult element_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyElement * e, downcast_element(vm, self.get()));
    Snapshot s = snapshot_of(e, true);
    DZ_TRY(OwnedRef copy, new_element_of_class(vm, self->type_obj(), std::move(s.tag), std::move(s.attrib)));
    store_copy(payload_unchecked<PyElement>(copy.get()), std::move(s.text), std::move(s.tail), std::move(s.children));
    return copy;
}

ObjResult deep_copy_element(VirtualMachine& vm, ObjectHeader* elem, ObjectHeader* memo);

// None and exact strings are immutable and are simply shared. Exact elements recurse natively.
// Anything else, such as the attribute dict or an Element subclass, goes to the general deepcopy
// function with the same memo.
ObjResult deep_copy_value(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* memo) {
    if (o == vm.ctx->none_value || is_exact_str(o)) return OwnedRef::borrow(o);
    if (is_exact_element(o)) return deep_copy_element(vm, o, memo);
    DZ_TRY(OwnedRef fn, state_deepcopy(vm));
    ObjectHeader* argv[2] = {o, memo};
    return call_object(vm, fn.get(), argv, 2);
}

// A pending text is copied as a list and stays pending; the copy joins it on its own first read.
CallResult<Joined> deep_copy_joined(VirtualMachine& vm, const Joined& j, ObjectHeader* memo) {
    if (!j.obj) return Joined{};
    DZ_TRY(OwnedRef c, deep_copy_value(vm, j.obj.get(), memo));
    return Joined{std::move(c), j.pending};
}

// Copies tag and attributes first, since the new element is built from them, then text, tail and
// children. They are collected in locals and stored at the end, so a failure on the way leaves no
// half-filled copy behind.
ObjResult deep_copy_element(VirtualMachine& vm, ObjectHeader* elem, ObjectHeader* memo) {
    NativeNestingGuard guard(vm);
    // Each level of the tree costs a level of native recursion here. A tree that is too deep ends
    // in RecursionError instead of overrunning the stack.
    if (nesting_too_deep(vm, guard))
        return new_recursion_error(vm, "maximum recursion depth exceeded in Element.__deepcopy__");
    auto* e = payload_unchecked<PyElement>(elem);
    Snapshot s = snapshot_of(e, false);
    DZ_TRY(OwnedRef tag, deep_copy_value(vm, s.tag ? s.tag.get() : vm.ctx->none_value, memo));
    OwnedRef attrib;
    if (s.attrib) {
        DZ_TRY(OwnedRef a, deep_copy_value(vm, s.attrib.get(), memo));
        // The general deepcopy follows whatever hooks a dict subclass defines, so the result may
        // be something else. The attribute functions assume a real dict.
        if (!is_dict(a.get())) return new_type_error(vm, "attrib must be dict");
        attrib = std::move(a);
    }
    DZ_TRY(OwnedRef copy, new_element_of_class(vm, elem->type_obj(), std::move(tag), std::move(attrib)));
    DZ_TRY(Joined text, deep_copy_joined(vm, s.text, memo));
    DZ_TRY(Joined tail, deep_copy_joined(vm, s.tail, memo));
    std::vector<OwnedRef> kids;
    // Children are fetched one at a time and not from the snapshot, because copying one can run
    // Python code that changes the list. The loop goes by what the element holds at each step, and
    // the local reference keeps the current child alive.
    for (int64_t i = 0;; ++i) {
        OwnedRef child = child_at(e, i);
        if (!child) break;
        DZ_TRY(OwnedRef c, deep_copy_value(vm, child.get(), memo));
        // The __deepcopy__ of a subclass may return any object, so the result is checked before it
        // can become a child.
        DZ_CHECK(check_element(vm, c.get()));
        kids.push_back(std::move(c));
    }
    store_copy(payload_unchecked<PyElement>(copy.get()), std::move(text), std::move(tail), std::move(kids));
    // The memo is keyed by the address of the original as an integer, the way copy.deepcopy keys
    // it by id(). The entry is made after the whole subtree has been copied.
    OwnedRef id = int_from_i64(static_cast<int64_t>(reinterpret_cast<uintptr_t>(elem)));
    DZ_CHECK(set_item(vm, memo, id.get(), copy.get()));
    return copy;
}

ObjResult element_deepcopy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef memo = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(downcast_element(vm, self.get()));
    // The finished copy is recorded in the memo, so a real dict is needed even when the element
    // has no children.
    if (!is_dict(memo.get())) return dict_required(vm, "__deepcopy__() argument 1", memo.get());
    return deep_copy_element(vm, self.get(), memo.get());
}

// Returns a dict with the tag, child list, attributes, text and tail, the form that
// element_setstate reads back. Missing attributes become an empty dict here, without one being
// added to the element itself.
ObjResult element_getstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyElement * e, downcast_element(vm, self.get()));
    Snapshot s = snapshot_of(e, true);
    OwnedRef state = new_dict_object();
    OwnedRef kids = new_list_object(std::move(s.children));
    OwnedRef attrib = s.attrib ? std::move(s.attrib) : new_dict_object();
    DZ_CHECK(set_item_str(vm, state.get(), "tag", or_none(vm, s.tag).get()));
    DZ_CHECK(set_item_str(vm, state.get(), "_children", kids.get()));
    DZ_CHECK(set_item_str(vm, state.get(), "attrib", attrib.get()));
    // Pending text goes out as its unjoined list. element_setstate marks a list as pending again,
    // so the pieces are joined when the restored element is read.
    DZ_CHECK(set_item_str(vm, state.get(), "text", or_none(vm, s.text.obj).get()));
    DZ_CHECK(set_item_str(vm, state.get(), "tail", or_none(vm, s.tail.obj).get()));
    return state;
}

// Does its lookups and checks first and takes the lock last, so a bad state raises an error and
// leaves the element unchanged. A missing text or tail resets that field, while missing children
// or attributes keep what the element has.
ObjResult element_setstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef state = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyElement * e, downcast_element(vm, self.get()));
    if (!is_dict(state.get())) {
        // If the repr itself fails, an empty text is used in its place, so the caller still gets
        // the TypeError about the state.
        ObjResult r = object_repr(vm, state.get());
        std::string text = r.is_err() ? std::string() : std::string(as_wtf8(r.value()));
        return new_type_error_owned(vm, fmt::format("Don't know how to unpickle \"{}\" as an Element", text));
    }
    auto lookup = [&](const char* key) -> ObjResult {
        OwnedRef k = new_str(key);
        return mapping_get_opt(vm, state.get(), k.get());
    };
    DZ_TRY(OwnedRef tag, lookup("tag"));
    DZ_TRY(OwnedRef attrib, lookup("attrib"));
    DZ_TRY(OwnedRef text, lookup("text"));
    DZ_TRY(OwnedRef tail, lookup("tail"));
    DZ_TRY(OwnedRef kids_obj, lookup("_children"));
    // A key that is absent comes back as null, which is different from None. The tag is the one
    // entry that must be there; None is allowed as its value.
    if (!tag) return new_type_error(vm, "tag may not be NULL");
    std::vector<OwnedRef> kids;
    if (kids_obj) {
        if (!is_list(kids_obj.get())) return new_type_error(vm, "'_children' is not a list");
        // The element gets a vector of its own, so later changes to the list in the state do not
        // reach it.
        kids = list_snapshot(*payload_of<PyList>(kids_obj.get()));
        for (auto& k : kids) DZ_CHECK(check_element(vm, k.get()));
    }
    // None counts the same as a missing entry: the present attributes are kept.
    if (attrib && attrib.get() == vm.ctx->none_value) attrib = OwnedRef();
    if (attrib && !is_dict(attrib.get())) return dict_required(vm, "attrib", attrib.get());
    auto as_joined = [&](OwnedRef v) {
        if (!v || v.get() == vm.ctx->none_value) return Joined{};
        bool pending = is_list(v.get());
        return Joined{std::move(v), pending};
    };
    Joined jt = as_joined(std::move(text)), jl = as_joined(std::move(tail));
    Dropped old;
    WriteGuard g(e->lock);
    old.add(std::exchange(e->in.tag, std::move(tag)));
    old.add(std::exchange(e->in.text.obj, std::move(jt.obj)));
    e->in.text.pending = jt.pending;
    old.add(std::exchange(e->in.tail.obj, std::move(jl.obj)));
    e->in.tail.pending = jl.pending;
    // Tests the list object and not the vector, so an empty list removes the present children,
    // whereas an absent entry leaves them alone.
    if (kids_obj) {
        for (auto& c : e->in.children) old.add(std::move(c));
        e->in.children = std::move(kids);
    }
    if (attrib) old.add(std::exchange(e->in.attrib, std::move(attrib)));
    return none_ref(vm);
}

ObjResult element_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyElement * e, slot_element(vm, self, "__repr__"));
    OwnedRef tag;
    {
        ReadGuard g(e->lock);
        // The tag is picked up under the lock, but its repr runs after the release, as it may call
        // Python code that comes back to this element.
        tag = or_none(vm, e->in.tag);
    }
    DZ_TRY(OwnedRef r, object_repr(vm, tag.get()));
    return str_object_from_wtf8(fmt::format("<Element {} at {:#x}>", as_wtf8(r.get()),
                                            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(self))));
}

// The truth value says whether there are children, not whether the element exists. The warning is
// given first and without the lock; if warnings are turned into errors, that error is the result.
CallResult<bool> element_bool(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyElement * e, slot_element(vm, self, "__bool__"));
    DZ_CHECK(warn(vm, vm.ctx->exc_DeprecationWarning,
                  "Testing an element's truth value will always return True in future versions.  "
                  "Use specific 'len(elem)' or 'elem is not None' test instead.",
                  1));
    ReadGuard g(e->lock);
    return !e->in.children.empty();
}

// ---- children as a sequence -----------------------------------------------------------

CallResult<int64_t> element_len(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyElement * e, slot_element(vm, self, "__len__"));
    ReadGuard g(e->lock);
    return static_cast<int64_t>(e->in.children.size());
}

// The index is used as it comes: child_at answers a negative one with null, which turns into
// IndexError here.
ObjResult child_item(VirtualMachine& vm, ObjectHeader* self, int64_t index) {
    DZ_TRY(PyElement * e, slot_element(vm, self, "__getitem__"));
    OwnedRef c = child_at(e, index);
    if (!c) return new_index_error(vm, "child index out of range");
    return c;
}

CallResult<SeqKey> classify_child_key(VirtualMachine& vm, ObjectHeader* key) {
    CallResult<SeqKey> k = sequence_index_or_slice(vm, key, "element");
    // Whatever went wrong in reading the key, the caller sees one TypeError with the wording for
    // elements.
    if (k.is_err()) {
        (void)k.take_err();
        return new_type_error(vm, "element indices must be integers");
    }
    return k.take();
}

// A null value means delete. Both the sequence and the mapping slots end up here for a single
// index, which is resolved against the size under the same lock as the write, so the size cannot
// change in between.
VoidResult assign_index(VirtualMachine& vm, PyElement* e, int64_t index, ObjectHeader* value) {
    if (value) DZ_CHECK(check_element(vm, value));
    Dropped old;
    WriteGuard g(e->lock);
    WrappedIndex w = wrap_index(index, static_cast<int64_t>(e->in.children.size()));
    if (!w.in_range) return new_index_error(vm, "child assignment index out of range");
    auto pos = e->in.children.begin() + w.index;
    if (value) {
        old.add(std::exchange(*pos, OwnedRef::borrow(value)));
    } else {
        // The reference is moved out before erase, so that erase destroys an empty slot and the
        // child itself is released after the unlock.
        old.add(std::move(*pos));
        e->in.children.erase(pos);
    }
    return {};
}

VoidResult child_assign_item(VirtualMachine& vm, ObjectHeader* self, int64_t index, ObjectHeader* value) {
    DZ_TRY(PyElement * e, slot_element(vm, self, value ? "__setitem__" : "__delitem__"));
    return assign_index(vm, e, index, value);
}

// A single index gives the child; a slice gives a plain list of children, not an element.
ObjResult child_subscript(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    DZ_TRY(PyElement * e, slot_element(vm, self, "__getitem__"));
    DZ_TRY(SeqKey k, classify_child_key(vm, key));
    std::vector<OwnedRef> picked;
    {
        ReadGuard g(e->lock);
        int64_t n = static_cast<int64_t>(e->in.children.size());
        if (!k.is_slice()) {
            WrappedIndex w = wrap_index(k.index, n);
            if (!w.in_range) return new_index_error(vm, "child index out of range");
            return e->in.children[static_cast<size_t>(w.index)].clone();
        }
        // Computed under the lock that also covers the copying, so the positions fit the vector.
        // With 5 children, the slice [::2] has count 3 and reads positions 0, 2 and 4.
        SliceIndices s = slice_adjust_indices(k.start, k.stop, k.step, n);
        picked.reserve(static_cast<size_t>(s.count));
        for (int64_t i = 0, pos = s.first(); i < s.count; ++i, pos += s.step)
            picked.push_back(e->in.children[static_cast<size_t>(pos)].clone());
    }
    return new_list_object(std::move(picked));
}

VoidResult child_assign_subscript(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key, ObjectHeader* value) {
    DZ_TRY(PyElement * e, slot_element(vm, self, value ? "__setitem__" : "__delitem__"));
    DZ_TRY(SeqKey k, classify_child_key(vm, key));
    if (!k.is_slice()) return assign_index(vm, e, k.index, value);
    Dropped old;
    if (!value) {
        WriteGuard g(e->lock);
        SliceIndices s = slice_adjust_indices(k.start, k.stop, k.step, static_cast<int64_t>(e->in.children.size()));
        std::vector<int64_t> positions;
        for (int64_t i = 0, pos = s.first(); i < s.count; ++i, pos += s.step) positions.push_back(pos);
        // A negative step yields falling positions, so they are sorted and then erased from the
        // highest down; erasing a lower one first would shift those still to come. With 5
        // children, [::-2] yields 4, 2, 0, sorted to 0, 2, 4 and erased as 4, 2, 0.
        std::sort(positions.begin(), positions.end());
        for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
            auto at = e->in.children.begin() + *it;
            old.add(std::move(*at));
            e->in.children.erase(at);
        }
        return {};
    }
    // Walking the iterable may run Python code, even code that changes this element. It is
    // therefore read and checked in full before the lock, and the slice is measured against the
    // size found afterwards.
    DZ_TRY(std::vector<OwnedRef> items, collect_iterable_hinted(vm, value, true, 0));
    for (auto& it : items) DZ_CHECK(check_element(vm, it.get()));
    WriteGuard g(e->lock);
    auto& kids = e->in.children;
    SliceIndices s = slice_adjust_indices(k.start, k.stop, k.step, static_cast<int64_t>(kids.size()));
    // With step 1 the range may be replaced by any number of items. For children a, b, c, d,
    // assigning one item x to [1:3] erases b and c and inserts x at 1, leaving a, x, d.
    if (s.step == 1) {
        for (int64_t i = s.lo; i < s.hi; ++i) old.add(std::move(kids[static_cast<size_t>(i)]));
        kids.erase(kids.begin() + s.lo, kids.begin() + s.hi);
        kids.insert(kids.begin() + s.lo, std::make_move_iterator(items.begin()),
                    std::make_move_iterator(items.end()));
        return {};
    }
    // With another step each position takes exactly one item, so the counts must agree: [::2] over
    // 5 children needs 3 items. The test comes before the first change, so a wrong size alters
    // nothing.
    if (static_cast<int64_t>(items.size()) != s.count)
        return new_value_error_owned(
            vm, fmt::format("attempt to assign sequence of size {} to extended slice of size {}", items.size(), s.count));
    int64_t pos = s.first();
    for (auto& it : items) {
        old.add(std::exchange(kids[static_cast<size_t>(pos)], std::move(it)));
        pos += s.step;
    }
    return {};
}

ObjResult element_append(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef child = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyElement * e, downcast_element(vm, self.get()));
    // There is no test for duplicates: the same element can be appended twice and then counts as
    // two children.
    DZ_CHECK(check_element(vm, child.get()));
    element_push_child(e, std::move(child));
    return none_ref(vm);
}

ObjResult element_extend(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef items_obj = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyElement * e, downcast_element(vm, self.get()));
    DZ_TRY(std::vector<OwnedRef> items, collect_iterable_hinted(vm, items_obj.get(), true, 0));
    // All items are checked before the first is added, so one wrong item means that none is added.
    for (auto& it : items) DZ_CHECK(check_element(vm, it.get()));
    WriteGuard g(e->lock);
    for (auto& it : items) e->in.children.push_back(std::move(it));
    return none_ref(vm);
}

ObjResult element_insert(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    OwnedRef self = b.required();
    int64_t index = b.index();
    OwnedRef child = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyElement * e, downcast_element(vm, self.get()));
    DZ_CHECK(check_element(vm, child.get()));
    WriteGuard g(e->lock);
    int64_t n = static_cast<int64_t>(e->in.children.size());
    // Indexes out of range are clamped, as in list.insert. With 3 children, -1 becomes 2 and
    // inserts before the last, -10 becomes 0, and 99 becomes 3, which appends.
    if (index < 0) index = std::max<int64_t>(index + n, 0);
    if (index > n) index = n;
    e->in.children.insert(e->in.children.begin() + index, std::move(child));
    return none_ref(vm);
}

// Removes the first child that is the target or compares equal to it. Identity is tried first,
// which saves a call into Python code in the common case. No lock is held during the comparison,
// so the place of the child is checked again before it is erased.
ObjResult element_remove(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef target = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyElement * e, downcast_element(vm, self.get()));
    DZ_CHECK(check_element(vm, target.get()));
    for (int64_t i = 0;; ++i) {
        OwnedRef c = child_at(e, i);
        if (!c) {
            // Children moved by other threads during the walk may have been
            // passed over: the object itself is looked for once more.
            Dropped old;
            WriteGuard g(e->lock);
            auto& kids = e->in.children;
            auto at = std::find_if(kids.begin(), kids.end(),
                                   [&](const OwnedRef& k) { return k.get() == target.get(); });
            if (at == kids.end()) return new_value_error(vm, "Element.remove(x): element not found");
            old.add(std::move(*at));
            kids.erase(at);
            return none_ref(vm);
        }
        bool match = c.get() == target.get();
        if (!match) {
            DZ_TRY(match, compare_truth(vm, c.get(), target.get(), PyComparisonOp::Equal));
        }
        if (!match) continue;
        // The comparison ran unlocked: another thread may have moved the
        // children since. The matched child is removed where it is now
        // (the first place that holds that very object); when it is gone,
        // the search starts again.
        Dropped old;
        WriteGuard g(e->lock);
        auto& kids = e->in.children;
        auto at = kids.end();
        if (static_cast<size_t>(i) < kids.size() && kids[static_cast<size_t>(i)].get() == c.get())
            at = kids.begin() + i;
        else
            at = std::find_if(kids.begin(), kids.end(), [&](const OwnedRef& k) { return k.get() == c.get(); });
        if (at == kids.end()) {
            // The loop's own increment turns this into 0, so the search begins again at the first
            // child.
            i = -1;
            continue;
        }
        old.add(std::move(*at));
        kids.erase(at);
        return none_ref(vm);
    }
}

// ---- iteration and search -------------------------------------------------------------

ObjResult new_walker(VirtualMachine& vm, ObjectHeader* root, OwnedRef sought, bool gettext) {
    OwnedRef obj = alloc_emplace<PyElementIter>(OwnedRef::borrow(element_iter_class()));
    auto* it = payload_unchecked<PyElementIter>(obj.get());
    // The root is stored apart from the stack because it has no parent level to come from. The
    // first step takes it and pushes it as the first level.
    it->root = OwnedRef::borrow(root);
    // Both null and None ask for every element; they are stored as null, so walker_next has one
    // case to test.
    if (sought && sought.get() != vm.ctx->none_value) it->sought = std::move(sought);
    it->gettext = gettext;
    gc_track(obj.get());
    return obj;
}

ObjResult element_iter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef tag = b.pos_or_kw("tag");
    DZ_CHECK(b.finish());
    DZ_CHECK(downcast_element(vm, self.get()));
    // The tag "*" is the wildcard and means no filter at all.
    if (tag && is_str(tag.get()) && as_wtf8(tag.get()) == "*") tag = OwnedRef();
    return new_walker(vm, self.get(), std::move(tag), false);
}

ObjResult element_itertext(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(downcast_element(vm, self.get()));
    return new_walker(vm, self.get(), OwnedRef(), true);
}

// A text worth yielding: present and true.
CallResult<bool> worth_yielding(VirtualMachine& vm, const OwnedRef& t) {
    // An empty string is false, so itertext() passes over it just as it does over None.
    if (!t || t.get() == vm.ctx->none_value) return false;
    return object_is_true(vm, t.get());
}

// Each round takes the next child of the top level, or pops that level when it has none left.
// Suppose a has text "x" and a child b with text "y" and tail "z": itertext() pushes a and yields
// x, pushes b and yields y, pops b and yields z, then pops a and ends. A null result ends the
// iteration.
ObjResult walker_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* it = payload_of<PyElementIter>(self);
    if (!it) return unexpected_payload_error(vm, "__next__");
    for (;;) {
        OwnedRef visit;
        OwnedRef finished;  // a parent whose children are done (for its tail)
        {
            WriteGuard g(it->lock);
            if (it->stack.empty()) {
                // After the first step the root is null, so an empty stack then means the walk is
                // over, and it stays over on further calls.
                visit = std::move(it->root);
                if (!visit) return OwnedRef();
            } else {
                auto& top = it->stack.back();
                // This takes the element's lock while the walker's is held. Keep to that order;
                // code that took them the other way round could deadlock. The unchecked cast
                // relies on the stack holding just elements that passed check_element below.
                OwnedRef child = child_at(payload_unchecked<PyElement>(top.parent.get()), top.next);
                if (child) {
                    ++top.next;
                    visit = std::move(child);
                } else {
                    finished = std::move(top.parent);
                    it->stack.pop_back();
                    // Only text mode has more to do with a finished parent. An empty stack means
                    // that the root was popped, and its tail lies outside the tree being walked,
                    // so it is not yielded.
                    if (!it->gettext || it->stack.empty()) continue;
                }
            }
        }
        if (finished) {
            DZ_TRY(OwnedRef tail, read_joined_text(vm, payload_unchecked<PyElement>(finished.get()), TextField::Tail));
            DZ_TRY(bool yes, worth_yielding(vm, tail));
            if (yes) return tail;
            continue;
        }
        DZ_CHECK(check_element(vm, visit.get()));
        auto* e = payload_unchecked<PyElement>(visit.get());
        bool gettext;
        OwnedRef sought;
        {
            WriteGuard g(it->lock);
            gettext = it->gettext;
            sought = it->sought.clone();
            // Pushed before its tag is looked at, so the descendants are visited even when this
            // element does not match. Since the push precedes the yield, the next call goes on
            // with its first child.
            it->stack.push_back(PyElementIter::Level{visit.clone(), 0});
        }
        if (gettext) {
            OwnedRef tag;
            {
                ReadGuard g(e->lock);
                tag = e->in.tag.clone();
            }
            // Comments and processing instructions have a function as their tag, and their text is
            // not part of the document's text. Only the text is skipped: the element is already on
            // the stack, so its tail is still yielded when it is popped.
            if (tag && tag.get() != vm.ctx->none_value && !is_str(tag.get())) continue;
            DZ_TRY(OwnedRef text, read_joined_text(vm, e, TextField::Text));
            DZ_TRY(bool yes, worth_yielding(vm, text));
            if (yes) return text;
            continue;
        }
        if (!sought) return visit;
        OwnedRef tag;
        {
            ReadGuard g(e->lock);
            tag = or_none(vm, e->in.tag);
        }
        // Comparing pointers first settles the common case of a shared string. Otherwise the
        // general comparison runs, with no lock held, as the tag or the sought value may bring
        // their own __eq__.
        bool eq = tag.get() == sought.get();
        if (!eq) {
            DZ_TRY(eq, compare_truth(vm, tag.get(), sought.get(), PyComparisonOp::Equal));
        }
        if (eq) return visit;
    }
}

// Tells whether a path is more than a plain tag. Special characters count only outside braces,
// since a namespace in braces may contain them: "{u/v}item" is compared directly, while "a/b" goes
// to ElementPath. The prefixes "{}" and "{*}" go there too, as does a path that is neither str nor
// bytes.
bool path_needs_elementpath(ObjectHeader* path) {
    std::string_view text;
    if (is_str(path)) text = as_wtf8(path);
    else if (is_bytes(path)) text = bytes_view(path);
    else return true;
    if (text.size() >= 3 && (text.starts_with("{}") || text.starts_with("{*}"))) return true;
    bool outside = true;
    for (char c : text) {
        if (c == '{') outside = false;
        else if (c == '}') outside = true;
        else if (outside && (c == '*' || c == '.' || c == '/' || c == '@' || c == '[')) return true;
    }
    return false;
}

ObjResult call_elementpath(VirtualMachine& vm, const char* name, ObjectHeader* elem,
                           std::initializer_list<ObjectHeader*> rest) {
    DZ_TRY(OwnedRef mod, state_elementpath(vm));
    // The function is looked up by name on each call, so a replacement put into the module takes
    // effect.
    DZ_TRY(OwnedRef fn, get_attr_str(vm, mod.get(), name));
    std::vector<ObjectHeader*> argv;
    argv.push_back(elem);
    argv.insert(argv.end(), rest.begin(), rest.end());
    return call_object(vm, fn.get(), argv.data(), argv.size());
}

// The first direct child whose tag equals `path` (null when none), or every
// one of them.
CallResult<std::vector<OwnedRef>> match_children(VirtualMachine& vm, PyElement* e, ObjectHeader* path, bool all) {
    std::vector<OwnedRef> out;
    // Goes by index with a fresh reference each time, because the tag comparison may run Python
    // code that changes the children. Only direct children are looked at.
    for (int64_t i = 0;; ++i) {
        OwnedRef c = child_at(e, i);
        if (!c) break;
        OwnedRef tag;
        {
            // The child's own lock covers the reading of its tag; the parent's lock has already
            // been released inside child_at.
            auto* ce = payload_unchecked<PyElement>(c.get());
            ReadGuard g(ce->lock);
            tag = or_none(vm, ce->in.tag);
        }
        bool eq = tag.get() == path;
        if (!eq) {
            DZ_TRY(eq, compare_truth(vm, tag.get(), path, PyComparisonOp::Equal));
        }
        if (eq) {
            out.push_back(std::move(c));
            if (!all) break;
        }
    }
    return out;
}

template <int Kind>  // 0 find, 1 findall, 2 iterfind
ObjResult element_find_kind(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 3);
    OwnedRef self = b.required();
    OwnedRef path = b.pos_or_kw("path", true, 1);
    OwnedRef ns = b.pos_or_kw("namespaces");
    DZ_CHECK(b.finish());
    DZ_TRY(PyElement * e, downcast_element(vm, self.get()));
    if (!ns) ns = none_ref(vm);
    static const char* const kNames[] = {"find", "findall", "iterfind"};
    // iterfind goes to ElementPath in each case. The other two go there when namespaces are given
    // or the path needs parsing, and otherwise use the native match.
    if (Kind == 2 || ns.get() != vm.ctx->none_value || path_needs_elementpath(path.get()))
        return call_elementpath(vm, kNames[Kind], self.get(), {path.get(), ns.get()});
    // Only findall needs the full list; find stops at the first match.
    DZ_TRY(std::vector<OwnedRef> found, match_children(vm, e, path.get(), Kind == 1));
    if (Kind == 1) return new_list_object(std::move(found));
    if (found.empty()) return none_ref(vm);
    return std::move(found[0]);
}

ObjResult element_findtext(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 4);
    OwnedRef self = b.required();
    OwnedRef path = b.pos_or_kw("path", true, 1);
    OwnedRef dflt = b.pos_or_kw("default");
    OwnedRef ns = b.pos_or_kw("namespaces");
    DZ_CHECK(b.finish());
    DZ_TRY(PyElement * e, downcast_element(vm, self.get()));
    if (!ns) ns = none_ref(vm);
    if (!dflt) dflt = none_ref(vm);
    if (ns.get() != vm.ctx->none_value || path_needs_elementpath(path.get()))
        return call_elementpath(vm, "findtext", self.get(), {path.get(), dflt.get(), ns.get()});
    DZ_TRY(std::vector<OwnedRef> found, match_children(vm, e, path.get(), false));
    // The default is for the case that no child matches. A child that matches but has no text
    // gives an empty string below, so a caller can tell the two apart.
    if (found.empty()) return dflt;
    DZ_TRY(OwnedRef text, read_joined_text(vm, payload_unchecked<PyElement>(found[0].get()), TextField::Text));
    if (text.get() == vm.ctx->none_value) return new_str("");
    return text;
}

// ---- class records --------------------------------------------------------------------

constexpr uint32_t kOne = methflags::METHOD | methflags::O;
constexpr uint32_t kNone = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kFast = methflags::METHOD | methflags::FASTCALL;

// The doc strings begin with a signature line closed by "--", the CPython form from which
// __text_signature__ is taken.
const PyMethodDef kElementMethods[] = {
    {"append", &element_append, kOne, "append($self, subelement, /)\n--\n\n"},
    {"extend", &element_extend, kOne, "extend($self, elements, /)\n--\n\n"},
    {"insert", &element_insert, kFast, "insert($self, index, subelement, /)\n--\n\n"},
    {"remove", &element_remove, kOne, "remove($self, subelement, /)\n--\n\n"},
    {"clear", &element_clear, kNone, "clear($self, /)\n--\n\n"},
    {"get", &element_get, kOne, "get($self, args, /)\n--\n\n"},
    {"set", &element_set, kFast, "set($self, key, value, /)\n--\n\n"},
    {"keys", &element_keys_or_items<false>, kNone, "keys($self, /)\n--\n\n"},
    {"items", &element_keys_or_items<true>, kNone, "items($self, /)\n--\n\n"},
    {"makeelement", &element_makeelement, kFast, "makeelement($self, tag, attrib, /)\n--\n\n"},
    {"find", &element_find_kind<0>, kOne, "find($self, args, /)\n--\n\n"},
    {"findtext", &element_findtext, kOne, "findtext($self, args, /)\n--\n\n"},
    {"findall", &element_find_kind<1>, kOne, "findall($self, args, /)\n--\n\n"},
    {"iterfind", &element_find_kind<2>, kOne, "iterfind($self, args, /)\n--\n\n"},
    {"iter", &element_iter, kOne, "iter($self, args, /)\n--\n\n"},
    {"itertext", &element_itertext, kNone, "itertext($self, /)\n--\n\n"},
    {"__copy__", &element_copy, kNone, "__copy__($self, /)\n--\n\n"},
    {"__deepcopy__", &element_deepcopy, kOne, "__deepcopy__($self, memo, /)\n--\n\n"},
    {"__getstate__", &element_getstate, kNone, "__getstate__($self, /)\n--\n\n"},
    {"__setstate__", &element_setstate, kOne, "__setstate__($self, state, /)\n--\n\n"},
};

// Runs once, from element_class(). It must not call element_class() itself, directly or through a
// helper, because the static there is still being initialised at that point.
ObjectHeader* make_element_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "xml.etree.ElementTree.Element";
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_WEAKREF;
    rec.basic_size = sizeof(PyElement);
    rec.tp_new = &element_new;
    rec.tp_init = &element_init;
    rec.tp_repr = &element_repr;
    // The length and item functions are entered for both protocols. The sequence slots get a ready
    // integer, while the mapping slots get the key object and so also handle slices.
    rec.as_sequence.sq_length = &element_len;
    rec.as_sequence.sq_item = &child_item;
    rec.as_sequence.sq_ass_item = &child_assign_item;
    rec.as_mapping.mp_length = &element_len;
    rec.as_mapping.mp_subscript = &child_subscript;
    rec.as_mapping.mp_ass_subscript = &child_assign_subscript;
    rec.as_number.nb_bool = &element_bool;
    rec.methods = kElementMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kElementMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "attrib", &attrib_get, &attrib_set, "A dictionary containing the element's attributes");
    add_property(cls, "tail", &text_get<TextField::Tail>, &text_set<TextField::Tail>,
                 "A string of text directly after the end tag, or None");
    add_property(cls, "text", &text_get<TextField::Text>, &text_set<TextField::Text>,
                 "A string of text directly after the start tag, or None");
    add_property(cls, "tag", &tag_get, &tag_set, "A string identifying what kind of data this element represents");
    finish_type_init(cls, "xml.etree.ElementTree");
    return cls;
}

ObjectHeader* make_iter_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_elementtree._element_iterator";
    rec.doc =
        "The pre-order walk behind Element.iter() and Element.itertext(),\n"
        "kept as an explicit stack of parents so that a deep tree needs no\n"
        "native recursion.";
    // BASETYPE is left out, unlike for Element, so Python code cannot derive a class from the
    // iterator.
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyElementIter);
    rec.tp_iter = &iter_return_self;
    rec.tp_iternext = &walker_next;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_elementtree");
    // Iterators come only from iter() and itertext(): the class takes no
    // constructor from object either, so calling it is refused.
    slot_set(type_payload(cls)->slots.tp_new, NewFunc(nullptr));
    return cls;
}

}  // namespace

// The class is built on the first call. C++ initialises a local static once even when several
// threads arrive together, so they all get the same pointer, which the identity tests in this code
// depend on.
ObjectHeader* element_class() {
    static ObjectHeader* const cls = make_element_class();
    return cls;
}

ObjectHeader* element_iter_class() {
    static ObjectHeader* const cls = make_iter_class();
    return cls;
}

}  // namespace etree
}  // namespace dz
