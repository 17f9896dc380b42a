// The _elementtree module: its per-module state and ParseError, the
// TreeBuilder that turns start/data/end calls into Element trees, and the
// XMLParser that drives a pyexpat parser through its Python interface and
// feeds a builder (directly when the builder is the native class).
#include <expat.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "modules/xml/etree_internal.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/routines.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/class_create.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/containers/dict.h"
#include "types/containers/list.h"
#include "types/numbers/number_ops.h"

namespace dz {

// ---- module state ---------------------------------------------------------------------

struct EtState {
    static const ObjectVTable vtable;
    // The enumerators index `slots`, and kSlots is their count, so a new slot goes before it. A
    // null value in a slot means that nothing was installed or imported yet.
    enum : int { kCommentFactory, kPiFactory, kElementPath, kDeepcopy, kParseError, kSlots };
    // Every slot has its own lock, so filling one of them does not hold up a reader of another.
    struct Slot {
        RwLock lock;
        OwnedRef value;
    };
    Slot slots[kSlots];

    // The clone is taken under the lock and gives the caller its own reference, which stays valid
    // if another thread swaps the slot right after.
    OwnedRef read(int i) {
        ReadGuard g(slots[i].lock);
        return slots[i].value.clone();
    }
    // Returns the previous value instead of dropping it here, so the old object is released by the
    // caller once the guard is gone. Releasing an object can run Python code, which must not
    // happen with the slot locked.
    OwnedRef swap(int i, OwnedRef v) {
        WriteGuard g(slots[i].lock);
        return std::exchange(slots[i].value, std::move(v));
    }
};

namespace {
void state_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* s = payload_unchecked<EtState>(obj);
    for (auto& sl : s->slots) {
        // The traversal does not wait: a slot that is locked for writing is passed over for this
        // visit.
        if (!sl.lock.try_lock_shared()) continue;
        if (sl.value) visit(sl.value.get(), ctx);
        sl.lock.unlock_shared();
    }
}
void state_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* s = payload_unchecked<EtState>(obj);
    for (auto& sl : s->slots) {
        if (!sl.lock.try_lock()) continue;
        // References move to `out` instead of being dropped in place. The caller of this hook
        // releases them later, when no slot lock is held, and the slot reads as empty from here
        // on.
        if (sl.value) out.push_back(sl.value.release());
        sl.lock.unlock();
    }
}
}  // namespace

DZ_DEFINE_PAYLOAD(EtState, &state_traverse, &state_clear);

// ---- tree builder record --------------------------------------------------------------

struct BuilderFields {
    // `root` is the first top-level node and `open` the node whose end is still awaited. Pending
    // `data` belongs to the tail of `last_for_tail` when that is set, and otherwise to the text of
    // `last`. `data` is null, a single piece, or a list of pieces.
    OwnedRef root, open, last, last_for_tail, data;
    std::vector<OwnedRef> stack;  // enclosing open elements; null at top level
    // A null element factory means native elements are created directly. Null comment and PI
    // factories mean no node is made for them. `events_append` is the bound append of the event
    // queue, null until _setevents is called.
    OwnedRef element_factory, comment_factory, pi_factory, events_append;
    // Each of these holds the object to report as the event name, and null means that the event is
    // not wanted.
    OwnedRef start_event, end_event, start_ns_event, end_ns_event, comment_event, pi_event;
    // builder_init sets these only together with the matching factory, because without one there
    // is no node to insert.
    bool insert_comments = false, insert_pis = false;

    template <class F>
    void each(F&& f) {
        // Traverse and clear both go through this list, so a new OwnedRef member has to be added
        // here. A reference left out would be invisible to the collector, and a cycle through it
        // could not be found or broken.
        for (OwnedRef* r : {&root, &open, &last, &last_for_tail, &data, &element_factory, &comment_factory,
                            &pi_factory, &events_append, &start_event, &end_event, &start_ns_event,
                            &end_ns_event, &comment_event, &pi_event})
            f(*r);
        for (auto& s : stack) f(s);
    }
};

// The lock guards `f` only. The operations below copy the references they need under it and
// release it before calling factories, append methods or attribute access, since such Python code
// may come back to the same builder.
struct PyTreeBuilder {
    static const ObjectVTable vtable;
    RwLock lock;
    BuilderFields f;
};

namespace {
void builder_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* b = payload_unchecked<PyTreeBuilder>(obj);
    // A builder that is locked for writing is skipped rather than waited for.
    if (!b->lock.try_lock_shared()) return;
    b->f.each([&](OwnedRef& r) {
        if (r) visit(r.get(), ctx);
    });
    b->lock.unlock_shared();
}
void builder_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* b = payload_unchecked<PyTreeBuilder>(obj);
    if (!b->lock.try_lock()) return;
    b->f.each([&](OwnedRef& r) {
        if (r) out.push_back(r.release());
    });
    // The loop above has already released the stacked references, so this drops only null entries
    // and runs no destructor of a Python object under the lock.
    b->f.stack.clear();
    b->lock.unlock();
}
}  // namespace

DZ_DEFINE_PAYLOAD(PyTreeBuilder, &builder_traverse, &builder_clear);

// ---- XML parser record ----------------------------------------------------------------

enum Handle : int { kStart, kEnd, kData, kComment, kPi, kStartNs, kEndNs, kClose, kDoctype, kHandleCount };

// Everything __init__ sets up, kept in one block so that it can be installed, replaced or cleared
// in one step under the lock.
struct ParserFields {
    // `native_target` is the same object as `target`, set only when its class is exactly
    // TreeBuilder. `entity` maps entity names to replacement text, and `names` caches raw expat
    // names against their fixed form.
    OwnedRef parser, target, native_target, entity, names;
    // Methods of the target indexed by Handle, null where the target has no such method.
    OwnedRef handle[kHandleCount];
};

struct PyXMLParser {
    static const ObjectVTable vtable;
    RwLock lock;
    // Null between __new__ and __init__ and again after the collector cleared the object, so every
    // user has to test it.
    std::unique_ptr<ParserFields> st;
};

namespace {
// The pyexpat parser holds bound methods of this object as its handlers, and this object holds the
// parser. That is a reference cycle, so the collector needs to see these members to free an
// abandoned parser.
void xml_parser_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyXMLParser>(obj);
    if (!p->lock.try_lock_shared()) return;
    if (ParserFields* s = p->st.get()) {
        for (OwnedRef* r : {&s->parser, &s->target, &s->native_target, &s->entity, &s->names})
            if (*r) visit(r->get(), ctx);
        for (auto& h : s->handle)
            if (h) visit(h.get(), ctx);
    }
    p->lock.unlock_shared();
}
void xml_parser_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyXMLParser>(obj);
    if (!p->lock.try_lock()) return;
    // Taking the whole block out under the lock makes the object look uninitialized at once. Its
    // references can then be handed over without holding the lock.
    std::unique_ptr<ParserFields> s = std::move(p->st);
    p->lock.unlock();
    if (!s) return;
    for (OwnedRef* r : {&s->parser, &s->target, &s->native_target, &s->entity, &s->names})
        if (*r) out.push_back(r->release());
    for (auto& h : s->handle)
        if (h) out.push_back(h.release());
}
}  // namespace

DZ_DEFINE_PAYLOAD(PyXMLParser, &xml_parser_traverse, &xml_parser_clear);

namespace etree {
namespace {

OwnedRef none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
OwnedRef or_none(VirtualMachine& vm, const OwnedRef& r) { return r ? r.clone() : none_ref(vm); }
// A missing argument and an explicit None count the same, which is how the optional arguments in
// this module are read.
bool present(VirtualMachine& vm, ObjectHeader* o) { return o && o != vm.ctx->none_value; }

ObjectHeader* make_state_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_elementtree._elementtree_state";
    rec.doc =
        "Bookkeeping of one _elementtree module: the Comment and\n"
        "ProcessingInstruction factories installed by _set_factories,\n"
        "and two objects imported from Python the first time they are\n"
        "needed (xml.etree.ElementPath and copy.deepcopy).";
    // Python code cannot create a state object; etree_exec builds the one for the module with
    // alloc_emplace.
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    rec.basic_size = sizeof(EtState);
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_elementtree");
    return cls;
}

// The returned pointer is borrowed from the object in `holder`, so the caller must keep `holder`
// alive while using it. The unchecked cast is fine because module_state has already tested the
// payload type.
CallResult<EtState*> state_payload(VirtualMachine& vm, OwnedRef& holder) {
    DZ_TRY(holder, module_state(vm));
    return payload_unchecked<EtState>(holder.get());
}

// A slot of the state filled by importing `module` (and taking `attr` of it
// when given) the first time it is needed.
ObjResult lazy_state_slot(VirtualMachine& vm, int slot, const char* module, const char* attr) {
    OwnedRef holder;
    DZ_TRY(EtState * s, state_payload(vm, holder));
    // No lock is held between this read and the swap below, because the import runs Python code.
    // Two threads may both find the slot empty and both import; the later swap then replaces the
    // earlier value, and each caller returns the one it got.
    if (OwnedRef v = s->read(slot)) return v;
    DZ_TRY(OwnedRef mod, import_module_str(vm, module));
    OwnedRef value;
    if (attr) {
        DZ_TRY(value, get_attr_str(vm, mod.get(), attr));
    } else {
        // The module itself as sys.modules holds it.
        mod = OwnedRef();
        // For a dotted name such as xml.etree.ElementPath the lookup by full name yields the
        // submodule itself, whatever object of the package chain the import call handed back.
        DZ_TRY(OwnedRef modules, get_attr_str(vm, vm.sys_module, "modules"));
        DZ_TRY(value, get_item_str(vm, modules.get(), module));
    }
    s->swap(slot, value.clone());
    return value;
}

}  // namespace

ObjectHeader* state_class() {
    // Initialization of a function-local static runs once even when several threads arrive
    // together, so one class object serves the whole process.
    static ObjectHeader* const cls = make_state_class();
    return cls;
}

// Creation is wrapped in call_once and the class is made immortal, so the raw pointer kept in the
// static stays valid. The class derives from SyntaxError, so handlers for SyntaxError catch it
// too.
ObjectHeader* parse_error_class(VirtualMachine& vm) {
    static std::once_flag once;
    static ObjectHeader* cls = nullptr;
    std::call_once(once, [&] {
        cls = make_immortal(
            new_exception_type(vm, "xml.etree.ElementTree", "ParseError", {vm.ctx->exc_SyntaxError}).release());
    });
    return cls;
}

// Finds the state through the module object each time instead of keeping a pointer to it. The
// module is looked up in sys.modules first and imported only when that fails; errors of the first
// attempt are discarded.
ObjResult module_state(VirtualMachine& vm) {
    OwnedRef mod;
    {
        ObjResult modules = get_attr_str(vm, vm.sys_module, "modules");
        if (modules.ok()) {
            ObjResult found = get_item_str(vm, modules.value(), "_elementtree");
            if (found.ok()) mod = found.take();
        }
    }
    if (!mod) {
        DZ_TRY(mod, import_module_str(vm, "_elementtree"));
    }
    DZ_TRY(OwnedRef st, get_attr_str(vm, mod.get(), "_state"));
    // `_state` is an ordinary module attribute that Python code can replace, so the type is tested
    // before any caller casts the payload.
    if (!payload_of<EtState>(st.get())) return new_runtime_error(vm, "_elementtree state is corrupted");
    return st;
}

// The result is always an exception to raise, but not necessarily a ParseError: if the state, the
// class or one of the attributes cannot be had, the error met on the way is returned in its place.
PyErr make_parse_error(VirtualMachine& vm, ObjectHeader* message, int32_t code, bool has_code, int64_t line,
                       int64_t column, bool has_position) {
    OwnedRef holder;
    auto s = state_payload(vm, holder);
    if (s.is_err()) return s.take_err();
    // The class comes from the state slot that etree_exec fills, not from parse_error_class
    // directly.
    OwnedRef cls = s.value()->read(EtState::kParseError);
    if (!cls) return new_runtime_error(vm, "ParseError is missing");
    ObjResult made = call_exception_class(vm, cls.get(), &message, 1);
    if (made.is_err()) return made.take_err();
    OwnedRef err = made.take();
    // Both attributes are set in every case, so Python code can read `code` and `position` without
    // testing for them. With no known code, 0 is stored.
    OwnedRef c = int_from_i64(has_code ? code : 0);
    OwnedRef pos = has_position ? new_tuple_pair(int_from_i64(line), int_from_i64(column))
                                : new_tuple_pair(int_from_i64(0), int_from_i64(0));
    VoidResult r = set_attr(vm, err.get(), intern_str("code"), c.get());
    if (r.is_err()) return r.take_err();
    VoidResult r2 = set_attr(vm, err.get(), intern_str("position"), pos.get());
    if (r2.is_err()) return r2.take_err();
    return PyErr(std::move(err));
}

CallResult<OwnedRef> state_factory(VirtualMachine& vm, bool pi) {
    OwnedRef holder;
    DZ_TRY(EtState * s, state_payload(vm, holder));
    // The returned reference may be null, which builder_init takes to mean that no factory is in
    // use.
    return s->read(pi ? EtState::kPiFactory : EtState::kCommentFactory);
}

ObjResult state_elementpath(VirtualMachine& vm) {
    return lazy_state_slot(vm, EtState::kElementPath, "xml.etree.ElementPath", nullptr);
}

ObjResult state_deepcopy(VirtualMachine& vm) { return lazy_state_slot(vm, EtState::kDeepcopy, "copy", "deepcopy"); }

namespace {

// ---- tree builder operations ----------------------------------------------------------

CallResult<PyTreeBuilder*> downcast_builder(VirtualMachine& vm, ObjectHeader* o) {
    auto* b = payload_of<PyTreeBuilder>(o);
    if (!b) return new_downcast_type_error(vm, tree_builder_class(), o);
    return b;
}

// A single piece is already the finished text and is returned as it is; only a list goes through
// "".join. For example, the list ["a", "b"] becomes "ab".
ObjResult join_text(VirtualMachine& vm, ObjectHeader* data) {
    if (!is_list(data)) return OwnedRef::borrow(data);
    OwnedRef empty = new_str("");
    return call_method_by_name(vm, empty.get(), "join", &data, 1);
}

void add_pieces(PyList& list, ObjectHeader* data) {
    if (is_list(data)) {
        // Works on a snapshot of the source list, so the source is not held locked while the
        // destination is being appended to.
        for (auto& piece : list_snapshot(*payload_of<PyList>(data))) list_append_locked(list, std::move(piece));
    } else {
        list_append_locked(list, OwnedRef::borrow(data));
    }
}

// Hands pending text to the node that receives it: the tail of the last
// closed node, else the text of the last opened one.
VoidResult flush_data(VirtualMachine& vm, PyTreeBuilder* b) {
    OwnedRef data, target;
    bool tail;
    {
        WriteGuard g(b->lock);
        // Moving the text out empties the field in the same step, so a second flush finds nothing
        // and cannot add the same text twice.
        data = std::move(b->f.data);
        if (!data) return {};
        if (b->f.last_for_tail) {
            target = b->f.last_for_tail.clone();
            tail = true;
        } else if (b->f.last) {
            target = b->f.last.clone();
            tail = false;
        } else {
            return {};
        }
    }
    // Native elements take the text straight into their record. Other nodes, among them instances
    // of subclasses and whatever a factory returned, go through their `text` and `tail` attributes
    // below.
    if (is_exact_element(target.get())) {
        auto* e = payload_unchecked<PyElement>(target.get());
        OwnedRef list;
        {
            WriteGuard g(e->lock);
            Joined& j = tail ? e->in.tail : e->in.text;
            if (!present(vm, j.obj.get())) {
                // A list of pieces is stored unjoined and marked pending, so the join is paid for
                // only if the field is read. A single piece needs no mark.
                j.pending = is_list(data.get());
                j.obj = std::move(data);
                return {};
            }
            // The field already holds an unjoined list, so the new pieces are appended to that
            // same list after the element lock is released. Text that is present but not pending
            // falls through to the attribute path.
            if (j.pending) {
                if (!is_list(j.obj.get())) return new_type_error(vm, "internal error (text)");
                list = j.obj.clone();
            }
        }
        if (list) {
            add_pieces(*payload_of<PyList>(list.get()), data.get());
            return {};
        }
    }
    const char* name = tail ? "tail" : "text";
    DZ_TRY(OwnedRef current, get_attr_str(vm, target.get(), name));
    DZ_TRY(OwnedRef joined, join_text(vm, data.get()));
    if (present(vm, current.get())) {
        // The existing text is the left operand, which keeps document order. With comments not
        // inserted, <a>x<!--c-->y</a> flushes "x" at the comment and "y" at the end of a, both
        // into a.text, and this step makes it "xy".
        DZ_TRY(joined, number_add(vm, current.get(), joined.get()));
    }
    return set_attr(vm, target.get(), intern_str(name), joined.get());
}

// Appends the pair (event, payload) to the queue. Callers pass their copy of the event field, and
// a null one ends the call at once, so call sites need no test of their own.
VoidResult emit_event(VirtualMachine& vm, PyTreeBuilder* b, OwnedRef event, ObjectHeader* payload) {
    if (!event) return {};
    OwnedRef append;
    {
        // The append method is copied out under the lock and called after it, since the queue may
        // be any Python object with an `append`.
        ReadGuard g(b->lock);
        append = b->f.events_append.clone();
    }
    if (!append) return {};
    OwnedRef pair = new_tuple_pair(std::move(event), OwnedRef::borrow(payload));
    DZ_CHECK(call_one_arg(vm, append.get(), pair.get()));
    return {};
}

VoidResult append_child(VirtualMachine& vm, ObjectHeader* parent, OwnedRef child) {
    if (is_exact_element(parent)) {
        // A native parent stores children that must carry the element payload, and a factory may
        // return anything, so the child is checked before it is pushed. A foreign parent decides
        // for itself in its own append method.
        DZ_CHECK(check_element(vm, child.get()));
        element_push_child(payload_unchecked<PyElement>(parent), std::move(child));
        return {};
    }
    ObjectHeader* arg = child.get();
    DZ_CHECK(call_method_by_name(vm, parent, "append", &arg, 1));
    return {};
}

// Opens a node: flushes earlier text, creates the node, links it to its parent or makes it the
// root, pushes it on the stack and reports the start event. A null `attrib` means that there are
// no attributes.
ObjResult builder_start(VirtualMachine& vm, PyTreeBuilder* b, ObjectHeader* tag, OwnedRef attrib) {
    DZ_CHECK(flush_data(vm, b));
    OwnedRef factory;
    {
        ReadGuard g(b->lock);
        factory = b->f.element_factory.clone();
    }
    OwnedRef node;
    if (factory) {
        // A factory is called as factory(tag, attrib) and gets a dict even when there are no
        // attributes. The native element below can take the null and leaves its own field empty.
        if (!attrib) attrib = new_dict_object();
        ObjectHeader* argv[2] = {tag, attrib.get()};
        DZ_TRY(node, call_object(vm, factory.get(), argv, 2));
    } else {
        node = new_plain_element(OwnedRef::borrow(tag), std::move(attrib));
    }
    OwnedRef open;
    {
        WriteGuard g(b->lock);
        // Text that follows belongs inside the new node, so the tail target is cleared. Otherwise
        // it would go to the tail of the sibling that was closed before.
        b->f.last_for_tail = OwnedRef();
        open = b->f.open.clone();
    }
    if (open) {
        DZ_CHECK(append_child(vm, open.get(), node.clone()));
    } else {
        bool second_root;
        {
            WriteGuard g(b->lock);
            // `root` is kept after its end while `open` becomes null again, so a start at this
            // level with a root already present is a second top-level element. The first root
            // stays in place and the call fails.
            second_root = static_cast<bool>(b->f.root);
            if (!second_root) b->f.root = node.clone();
        }
        if (second_root) {
            OwnedRef msg = new_str("multiple elements on top level");
            return make_parse_error(vm, msg.get(), 0, false, 0, 0, false);
        }
    }
    OwnedRef event;
    {
        WriteGuard g(b->lock);
        // The stack saves the enclosing node, not the new one. For <a><b/></a>, the start of a
        // gives stack [null] and open a, and the start of b gives [null, a] and open b. The two
        // ends then restore a and null, leaving the stack empty.
        b->f.stack.push_back(std::exchange(b->f.open, node.clone()));
        b->f.last = node.clone();
        event = b->f.start_event.clone();
    }
    // Reported after the node is linked and on the stack, so code run by the queue's append sees
    // the builder in its new state.
    DZ_CHECK(emit_event(vm, b, std::move(event), node.get()));
    return node;
}

// Collects text without joining it. The pieces "a", "b" and "c" give first "a" alone, then the
// list ["a", "b"], then the same list with "c" appended. flush_data later passes the result on.
void builder_data(PyTreeBuilder* b, ObjectHeader* piece) {
    OwnedRef old;
    {
        WriteGuard g(b->lock);
        old = std::move(b->f.data);
        if (!old) {
            // Before the first start there is no node that could receive text, so the piece is
            // dropped.
            if (b->f.last) b->f.data = OwnedRef::borrow(piece);
            return;
        }
    }
    if (is_list(old.get())) {
        list_append_locked(*payload_of<PyList>(old.get()), OwnedRef::borrow(piece));
    } else {
        std::vector<OwnedRef> both;
        both.push_back(std::move(old));
        both.push_back(OwnedRef::borrow(piece));
        old = new_list_object(std::move(both));
    }
    WriteGuard g(b->lock);
    b->f.data = std::move(old);
}

// Closes the innermost open node whatever its name is; matching the tags is left to the caller.
ObjResult builder_end(VirtualMachine& vm, PyTreeBuilder* b) {
    DZ_CHECK(flush_data(vm, b));
    OwnedRef closed, event;
    {
        WriteGuard g(b->lock);
        // The test comes before the pop because back() on an empty vector is undefined. Python
        // code reaches this by calling end() more often than start().
        if (b->f.stack.empty()) return new_index_error(vm, "pop from empty stack");
        closed = std::exchange(b->f.open, std::move(b->f.stack.back()));
        b->f.stack.pop_back();
        b->f.last = closed.clone();
        // Text after this point follows the closed node and becomes its tail, until another node
        // starts or ends.
        b->f.last_for_tail = closed.clone();
        event = b->f.end_event.clone();
    }
    OwnedRef result = or_none(vm, closed);
    DZ_CHECK(emit_event(vm, b, std::move(event), result.get()));
    return result;
}

// A comment (pi false) or processing instruction (pi true).
ObjResult builder_single(VirtualMachine& vm, PyTreeBuilder* b, bool pi, ObjectHeader* first, ObjectHeader* second) {
    DZ_CHECK(flush_data(vm, b));
    OwnedRef factory, open, event;
    bool insert;
    {
        ReadGuard g(b->lock);
        factory = (pi ? b->f.pi_factory : b->f.comment_factory).clone();
        open = b->f.open.clone();
        insert = pi ? b->f.insert_pis : b->f.insert_comments;
        event = (pi ? b->f.pi_event : b->f.comment_event).clone();
    }
    OwnedRef node;
    if (factory) {
        ObjectHeader* argv[2] = {first, second};
        DZ_TRY(node, call_object(vm, factory.get(), argv, pi ? 2 : 1));
        // Outside the root there is no parent, so the node is then created and reported but not
        // inserted.
        if (open && insert) {
            DZ_CHECK(append_child(vm, open.get(), node.clone()));
            WriteGuard g(b->lock);
            // Text after an inserted node becomes its tail: in <a>x<!--c-->y</a> the comment gets
            // tail "y". Without insertion the target stays unchanged and "y" is added to a.text.
            b->f.last_for_tail = node.clone();
        }
    } else if (pi) {
        // With no factory there is still something to report: the pair (target, text) for a
        // processing instruction and the bare text for a comment.
        node = new_tuple_pair(OwnedRef::borrow(first), OwnedRef::borrow(second));
    } else {
        node = OwnedRef::borrow(first);
    }
    DZ_CHECK(emit_event(vm, b, std::move(event), node.get()));
    return node;
}

// Returns the root as it stands, or None if no element was started. The builder is not reset, so a
// second call returns the same root.
OwnedRef builder_close(VirtualMachine& vm, PyTreeBuilder* b) {
    ReadGuard g(b->lock);
    return or_none(vm, b->f.root);
}

// ---- TreeBuilder class ----------------------------------------------------------------

ObjResult builder_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // __new__ ignores its arguments, which lets a subclass take other ones; builder_init does the
    // checking.
    args.clear();
    DZ_CHECK(check_instance_class(vm, cls, tree_builder_class()));
    OwnedRef dict;
    // An instance dict is allocated only for a class whose flags ask for one.
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_emplace<PyTreeBuilder>(OwnedRef::borrow(cls), std::move(dict));
    // Tracked only after construction, so the collector meets a record whose members are all
    // initialized.
    gc_track(obj.get());
    return obj;
}

VoidResult builder_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    ArgBinder bind(vm, args, CallDescription("TreeBuilder"), 0, 1);
    OwnedRef element_factory = bind.pos_or_kw("element_factory");
    OwnedRef comment_factory = bind.keyword_only("comment_factory");
    OwnedRef pi_factory = bind.keyword_only("pi_factory");
    OwnedRef insert_comments = bind.keyword_only("insert_comments");
    OwnedRef insert_pis = bind.keyword_only("insert_pis");
    DZ_CHECK(bind.finish());
    DZ_TRY(PyTreeBuilder * b, downcast_builder(vm, self));
    bool want_comments = false, want_pis = false;
    if (insert_comments) {
        DZ_TRY(want_comments, arg_to_bool(vm, insert_comments.get()));
    }
    if (insert_pis) {
        DZ_TRY(want_pis, arg_to_bool(vm, insert_pis.get()));
    }
    if (!present(vm, element_factory.get())) element_factory = OwnedRef();
    if (!present(vm, comment_factory.get())) {
        // Without an explicit factory the one installed by _set_factories is copied now. A later
        // change of the module's factories does not reach a builder that is already initialized.
        DZ_TRY(comment_factory, state_factory(vm, false));
    }
    if (!present(vm, pi_factory.get())) {
        DZ_TRY(pi_factory, state_factory(vm, true));
    }
    // Declared outside the locked block so that the replaced factories are released after the
    // guard is gone. Dropping one may run Python code that uses this builder.
    OwnedRef old[3];
    {
    WriteGuard g(b->lock);
    // Asking for insertion has no effect when neither the argument nor the module state supplies a
    // factory.
    b->f.insert_comments = comment_factory && want_comments;
    b->f.insert_pis = pi_factory && want_pis;
    old[0] = std::exchange(b->f.element_factory, std::move(element_factory));
    old[1] = std::exchange(b->f.comment_factory, std::move(comment_factory));
    old[2] = std::exchange(b->f.pi_factory, std::move(pi_factory));
    }
    return {};
}

ObjResult tb_start(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 3, 3);
    OwnedRef self = bind.required();
    OwnedRef tag = bind.required();
    OwnedRef attrs = bind.required();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyTreeBuilder * b, downcast_builder(vm, self.get()));
    // The positional dict is required here even when it is empty, unlike the internal call from
    // the parser, which may pass null.
    if (!is_dict(attrs.get()))
        return new_type_error_owned(
            vm, fmt::format("start() argument 2 must be dict, not {}", type_short_name(attrs->type_obj())));
    return builder_start(vm, b, tag.get(), std::move(attrs));
}

ObjResult tb_data(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 2, 2);
    OwnedRef self = bind.required();
    OwnedRef data = bind.required();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyTreeBuilder * b, downcast_builder(vm, self.get()));
    builder_data(b, data.get());
    return none_ref(vm);
}

ObjResult tb_end(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 2, 2);
    OwnedRef self = bind.required();
    // The tag has to be given but is not compared with the open node.
    OwnedRef tag = bind.required();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyTreeBuilder * b, downcast_builder(vm, self.get()));
    return builder_end(vm, b);
}

ObjResult tb_comment(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 2, 2);
    OwnedRef self = bind.required();
    OwnedRef text = bind.required();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyTreeBuilder * b, downcast_builder(vm, self.get()));
    return builder_single(vm, b, false, text.get(), nullptr);
}

ObjResult tb_pi(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 2, 3);
    OwnedRef self = bind.required();
    OwnedRef target = bind.required();
    OwnedRef text = bind.optional();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyTreeBuilder * b, downcast_builder(vm, self.get()));
    // An omitted text becomes None, so the factory or the reported pair still gets two values.
    if (!text) text = none_ref(vm);
    return builder_single(vm, b, true, target.get(), text.get());
}

ObjResult tb_close(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 1, 1);
    OwnedRef self = bind.required();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyTreeBuilder * b, downcast_builder(vm, self.get()));
    return builder_close(vm, b);
}

// These are the calling conventions used in the method tables. The functions bind `self` as their
// first positional argument, so their counts are one higher than the Python signature shows:
// data(text) binds exactly 2.
constexpr uint32_t kOne = methflags::METHOD | methflags::O;
constexpr uint32_t kNone = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kFast = methflags::METHOD | methflags::FASTCALL;

const PyMethodDef kBuilderMethods[] = {
    {"start", &tb_start, kFast, "start($self, tag, attrs, /)\n--\n\n"},
    {"data", &tb_data, kOne, "data($self, data, /)\n--\n\n"},
    {"end", &tb_end, kOne, "end($self, tag, /)\n--\n\n"},
    {"comment", &tb_comment, kOne, "comment($self, text, /)\n--\n\n"},
    {"pi", &tb_pi, kFast, "pi($self, target, text, /)\n--\n\n"},
    {"close", &tb_close, kNone, "close($self, /)\n--\n\n"},
};

ObjectHeader* make_builder_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "xml.etree.ElementTree.TreeBuilder";
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_WEAKREF;
    rec.basic_size = sizeof(PyTreeBuilder);
    rec.tp_new = &builder_new;
    rec.tp_init = &builder_init;
    rec.methods = kBuilderMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kBuilderMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "xml.etree.ElementTree");
    return cls;
}

// ---- XMLParser ------------------------------------------------------------------------

CallResult<PyXMLParser*> downcast_parser(VirtualMachine& vm, ObjectHeader* o) {
    auto* p = payload_of<PyXMLParser>(o);
    if (!p || !object_is_instance_of_type(o, xml_parser_class())) return new_downcast_type_error(vm, xml_parser_class(), o);
    return p;
}

PyErr init_not_called(VirtualMachine& vm) { return new_value_error(vm, "XMLParser.__init__() wasn't called"); }

// Guards every use of the pyexpat parser and returns an owned reference to it, so the caller works
// without the lock. It fails with ValueError if __init__ has not completed its setup.
ObjResult initialized_parser(VirtualMachine& vm, PyXMLParser* p) {
    ReadGuard g(p->lock);
    if (!p->st || !p->st->parser || !p->st->target) return init_not_called(vm);
    return p->st->parser.clone();
}

// A non-null result means the handlers may call the builder functions directly and cast the
// payload unchecked, since xp_init sets it only for the exact TreeBuilder class. Null covers both
// another target and an uninitialized parser.
OwnedRef native_target_of(PyXMLParser* p) {
    ReadGuard g(p->lock);
    return p->st ? p->st->native_target.clone() : OwnedRef();
}

OwnedRef handler_of(PyXMLParser* p, Handle h) {
    ReadGuard g(p->lock);
    return p->st ? p->st->handle[h].clone() : OwnedRef();
}

// Turns a name as expat reports it into ElementTree form. With "}" as separator, a namespaced name
// arrives as "urn:a}item" and becomes "{urn:a}item"; a name without "}" stays as it is.
ObjResult fix_name(VirtualMachine& vm, PyXMLParser* p, ObjectHeader* raw) {
    OwnedRef names;
    {
        ReadGuard g(p->lock);
        if (p->st) names = p->st->names.clone();
    }
    if (!names) return OwnedRef::borrow(raw);
    // Tag and attribute names repeat a lot in a document, so the fixed string is cached under the
    // raw one and the same object is reused.
    DZ_TRY(OwnedRef found, mapping_get_opt(vm, names.get(), raw));
    if (found) return found;
    OwnedRef fixed;
    if (is_str(raw) && as_wtf8(raw).find('}') != std::string_view::npos) {
        std::string text = "{";
        text += as_wtf8(raw);
        fixed = str_object_from_wtf8(std::move(text));
    } else {
        fixed = OwnedRef::borrow(raw);
    }
    DZ_CHECK(set_item(vm, names.get(), raw, fixed.get()));
    return fixed;
}

// Converts an error of the pyexpat parser into ParseError; other errors
// pass unchanged.
PyErr translate_parse_error(VirtualMachine& vm, PyErr e) {
    ObjResult mod = import_module_str(vm, "pyexpat");
    if (mod.is_err()) return mod.take_err();
    ObjResult cls = get_attr_str(vm, mod.value(), "error");
    if (cls.is_err()) return cls.take_err();
    // Only pyexpat's own error is converted. An exception raised by a target method or by the
    // event queue while Parse runs keeps its type.
    if (!is_type(cls.value()) || !exception_matches(e.get(), cls.value())) return e;
    ObjResult msg = object_str(vm, e.get());
    if (msg.is_err()) return msg.take_err();
    int32_t code = 0;
    bool has_code = false;
    {
        ObjResult c = get_attr_str(vm, e.get(), "code");
        int64_t v = 0;
        // The attributes are read leniently: a missing, non-integer or out-of-range code counts as
        // no code, and its lookup error is dropped so that it does not hide the parse error.
        if (c.ok() && is_int(c.value()) && int_to_i64(c.value(), v) && v >= INT32_MIN && v <= INT32_MAX) {
            code = static_cast<int32_t>(v);
            has_code = true;
        }
    }
    int64_t line = 0, column = 0;
    bool has_line = false, has_column = false;
    {
        ObjResult l = get_attr_str(vm, e.get(), "lineno");
        if (l.ok() && is_int(l.value()) && int_to_i64(l.value(), line)) has_line = true;
        ObjResult c = get_attr_str(vm, e.get(), "offset");
        if (c.ok() && is_int(c.value()) && int_to_i64(c.value(), column)) has_column = true;
    }
    // The position is passed on only when line and column are both known; half of one is treated
    // as none.
    return make_parse_error(vm, msg.value(), code, has_code, line, column, has_line && has_column);
}

// The single entry into Parse, used by feed, close and _parse_whole. No lock is held during the
// call, because the handlers it triggers take the parser's and the builder's locks themselves.
VoidResult parse_chunk(VirtualMachine& vm, PyXMLParser* p, ObjectHeader* data, bool final) {
    DZ_TRY(OwnedRef parser, initialized_parser(vm, p));
    ObjectHeader* argv[2] = {data, final ? vm.ctx->true_value : vm.ctx->false_value};
    ObjResult r = call_method_by_name(vm, parser.get(), "Parse", argv, 2);
    if (r.is_err()) return translate_parse_error(vm, r.take_err());
    return {};
}

VoidResult set_handler(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* parser, const char* slot,
                       const char* method) {
    // The method is looked up on the instance, so an override in a subclass is the one that gets
    // installed. The bound method keeps `self` alive as long as the pyexpat parser holds it.
    DZ_TRY(OwnedRef bound, get_attr_str(vm, self, method));
    return set_attr(vm, parser, intern_str(slot), bound.get());
}

VoidResult set_namespace_handlers(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* parser) {
    DZ_CHECK(set_handler(vm, self, parser, "StartNamespaceDeclHandler", "_expat_start_ns"));
    return set_handler(vm, self, parser, "EndNamespaceDeclHandler", "_expat_end_ns");
}

ObjResult xp_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    args.clear();
    DZ_CHECK(check_instance_class(vm, cls, xml_parser_class()));
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_emplace<PyXMLParser>(OwnedRef::borrow(cls), std::move(dict));
    gc_track(obj.get());
    return obj;
}

VoidResult xp_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    ArgBinder bind(vm, args, CallDescription("XMLParser"), 0, 0);
    OwnedRef target = bind.keyword_only("target");
    OwnedRef encoding = bind.keyword_only("encoding");
    DZ_CHECK(bind.finish());
    DZ_TRY(PyXMLParser * p, downcast_parser(vm, self));
    if (!present(vm, target.get())) target = OwnedRef();
    if (!present(vm, encoding.get())) encoding = OwnedRef();
    if (encoding && !is_str(encoding.get()))
        return new_type_error_owned(vm, fmt::format("XMLParser() argument 'encoding' must be str or None, not {}",
                                                    type_short_name(encoding->type_obj())));
    DZ_TRY(OwnedRef expat, import_module_str(vm, "pyexpat"));
    // This separator is what fix_name relies on: expat joins the namespace URI and the local name
    // with it, and only the leading brace is left to add.
    OwnedRef sep = new_str("}");
    ObjectHeader* argv[2] = {encoding ? encoding.get() : vm.ctx->none_value, sep.get()};
    DZ_TRY(OwnedRef parser, call_method_by_name(vm, expat.get(), "ParserCreate", argv, 2));
    OwnedRef one = int_from_i64(1);
    // Asks pyexpat to merge adjacent character data, which means fewer handler calls and fewer
    // pieces for the builder to join.
    DZ_CHECK(set_attr(vm, parser.get(), intern_str("buffer_text"), one.get()));
    // Attributes then arrive as one flat list of alternating names and values, the layout
    // xp_expat_start walks in steps of two.
    DZ_CHECK(set_attr(vm, parser.get(), intern_str("ordered_attributes"), one.get()));
    if (!target) {
        // The default target is an instance of the exact native class, so it takes the direct
        // route set up below.
        DZ_TRY(target, call_no_args(vm, tree_builder_class()));
    }
    // Filled as a local first and installed later in one step. If a lookup below fails, the object
    // keeps its previous state.
    auto fields = std::make_unique<ParserFields>();
    fields->entity = new_dict_object();
    fields->names = new_dict_object();
    static const std::pair<Handle, const char*> kLookups[] = {
        {kStartNs, "start_ns"}, {kEndNs, "end_ns"}, {kStart, "start"}, {kData, "data"}, {kEnd, "end"},
        {kComment, "comment"}, {kPi, "pi"},         {kClose, "close"}, {kDoctype, "doctype"}};
    for (const auto& [slot, name] : kLookups) {
        ObjResult r = get_attr_str(vm, target.get(), name);
        if (r.is_err()) {
            PyErr e = r.take_err();
            // A target need not have all of these methods, so a missing one leaves its handle
            // null. Any other error, such as one raised by a property, stops the initialization.
            if (!exception_matches(e.get(), vm.ctx->exc_AttributeError)) return e;
            continue;
        }
        fields->handle[slot] = r.take();
    }
    // A subclass of TreeBuilder is deliberately left out by the exact comparison: it may override
    // start, data or the others, and the direct route would bypass them. It is called through the
    // handles instead.
    if (target->type_obj() == tree_builder_class() && payload_of<PyTreeBuilder>(target.get()))
        fields->native_target = target.clone();
    fields->parser = parser.clone();
    fields->target = std::move(target);
    // These have to be read before `fields` is moved into the object below.
    bool want_comment = static_cast<bool>(fields->handle[kComment]);
    bool want_pi = static_cast<bool>(fields->handle[kPi]);
    bool want_ns = fields->handle[kStartNs] || fields->handle[kEndNs];
    std::unique_ptr<ParserFields> old;
    {
        WriteGuard g(p->lock);
        old = std::exchange(p->st, std::move(fields));
    }
    // A second __init__ replaces the earlier state. The old references are released only after the
    // lock is dropped, since their destructors may run Python code.
    old.reset();
    DZ_CHECK(set_handler(vm, self, parser.get(), "StartElementHandler", "_expat_start"));
    DZ_CHECK(set_handler(vm, self, parser.get(), "EndElementHandler", "_expat_end"));
    DZ_CHECK(set_handler(vm, self, parser.get(), "CharacterDataHandler", "_expat_data"));
    // The Expand variant leaves expat's own expansion of internal entities switched on; the plain
    // default handler would suppress it.
    DZ_CHECK(set_handler(vm, self, parser.get(), "DefaultHandlerExpand", "_expat_default"));
    // Without a comment or processing-instruction handler, expat passes such markup to the default
    // handler, which ignores it.
    if (want_comment) DZ_CHECK(set_handler(vm, self, parser.get(), "CommentHandler", "_expat_comment"));
    if (want_pi) DZ_CHECK(set_handler(vm, self, parser.get(), "ProcessingInstructionHandler", "_expat_pi"));
    // The native TreeBuilder has no start_ns or end_ns method, so for it these handlers stay off
    // until _setevents installs them.
    if (want_ns) DZ_CHECK(set_namespace_handlers(vm, self, parser.get()));
    return {};
}

ObjResult xp_feed(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 2, 2);
    OwnedRef self = bind.required();
    OwnedRef data = bind.required();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyXMLParser * p, downcast_parser(vm, self.get()));
    DZ_CHECK(parse_chunk(vm, p, data.get(), false));
    return none_ref(vm);
}

// The native builder's root is returned in either mode. For other targets, `call_close` decides
// whether their close method supplies the result; if it does not, or if there is no such method,
// the result is None.
ObjResult finish_with_target(VirtualMachine& vm, PyXMLParser* p, bool call_close) {
    if (OwnedRef nt = native_target_of(p)) return builder_close(vm, payload_unchecked<PyTreeBuilder>(nt.get()));
    if (call_close) {
        if (OwnedRef h = handler_of(p, kClose)) return call_no_args(vm, h.get());
    }
    return none_ref(vm);
}

ObjResult xp_close(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 1, 1);
    OwnedRef self = bind.required();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyXMLParser * p, downcast_parser(vm, self.get()));
    // An empty final chunk tells expat that the input is over, which is when it reports an element
    // left open or a document without one.
    DZ_CHECK(parse_chunk(vm, p, vm.ctx->empty_bytes, true));
    return finish_with_target(vm, p, true);
}

ObjResult xp_flush(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 1, 1);
    OwnedRef self = bind.required();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyXMLParser * p, downcast_parser(vm, self.get()));
    DZ_CHECK(initialized_parser(vm, p));
    return none_ref(vm);
}

// Reads the file in blocks until it yields an empty str or bytes, then finishes the parse. A
// foreign target's close is not called here, so with such a target the result is None.
ObjResult xp_parse_whole(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 2, 2);
    OwnedRef self = bind.required();
    OwnedRef file = bind.required();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyXMLParser * p, downcast_parser(vm, self.get()));
    DZ_CHECK(initialized_parser(vm, p));
    DZ_TRY(OwnedRef reader, get_attr_str(vm, file.get(), "read"));
    OwnedRef size = int_from_i64(65536);
    for (;;) {
        DZ_TRY(OwnedRef chunk, call_one_arg(vm, reader.get(), size.get()));
        if (is_bytes(chunk.get())) {
            if (bytes_view(chunk.get()).empty()) break;
        } else if (is_str(chunk.get())) {
            if (as_wtf8(chunk.get()).empty()) break;
        } else {
            // A result that is neither bytes nor str, such as None, ends the input just like an
            // empty block.
            break;
        }
        DZ_CHECK(parse_chunk(vm, p, chunk.get(), false));
    }
    DZ_CHECK(parse_chunk(vm, p, vm.ctx->empty_bytes, true));
    return finish_with_target(vm, p, false);
}

ObjResult xp_setevents(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 2, 3);
    OwnedRef self = bind.required();
    OwnedRef queue = bind.required();
    OwnedRef wanted = bind.optional();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyXMLParser * p, downcast_parser(vm, self.get()));
    DZ_TRY(OwnedRef parser, initialized_parser(vm, p));
    OwnedRef nt = native_target_of(p);
    // Events are produced inside the builder functions, so they need the direct route; a subclass
    // of TreeBuilder is refused here as well.
    if (!nt) return new_type_error(vm, "event handling only supported for ElementTree.TreeBuilder targets");
    auto* b = payload_unchecked<PyTreeBuilder>(nt.get());
    // Fetched before the builder is locked, because attribute access on the queue may run Python
    // code.
    DZ_TRY(OwnedRef append, get_attr_str(vm, queue.get(), "append"));
    {
        WriteGuard g(b->lock);
        // A new call replaces the earlier selection completely: the event names are cleared first,
        // then only the requested ones are set.
        b->f.events_append = std::move(append);
        for (OwnedRef* r : {&b->f.start_event, &b->f.end_event, &b->f.start_ns_event, &b->f.end_ns_event,
                            &b->f.comment_event, &b->f.pi_event})
            *r = OwnedRef();
    }
    if (!present(vm, wanted.get())) {
        WriteGuard g(b->lock);
        // Leaving the selection out or passing None means that only "end" is reported.
        b->f.end_event = new_str("end");
    } else {
        auto collected = collect_iterable_hinted(vm, wanted.get(), false, 0);
        if (collected.is_err()) {
            (void)collected.take_err();
            // Whatever went wrong while iterating is replaced by this TypeError.
            return new_type_error(vm, "events must be a sequence");
        }
        for (OwnedRef& item : collected.value()) {
            std::string_view name;
            if (is_str(item.get())) name = as_wtf8(item.get());
            else if (is_bytes(item.get())) name = bytes_view(item.get());
            else return new_value_error(vm, "invalid events sequence");
            // A pointer to member chooses the field before the lock is taken, so the error branch
            // below can call repr without holding it.
            OwnedRef BuilderFields::*slot = nullptr;
            if (name == "start") slot = &BuilderFields::start_event;
            else if (name == "end") slot = &BuilderFields::end_event;
            else if (name == "start-ns") slot = &BuilderFields::start_ns_event;
            else if (name == "end-ns") slot = &BuilderFields::end_ns_event;
            else if (name == "comment") slot = &BuilderFields::comment_event;
            else if (name == "pi") slot = &BuilderFields::pi_event;
            if (!slot) {
                DZ_TRY(OwnedRef r, object_repr(vm, item.get()));
                return new_value_error_owned(vm, fmt::format("unknown event {}", as_wtf8(r.get())));
            }
            WriteGuard g(b->lock);
            // The caller's own object is stored and later put into the queue, so a name given as
            // bytes is also reported as bytes.
            b->f.*slot = item.clone();
        }
    }
    DZ_CHECK(set_handler(vm, self.get(), parser.get(), "CommentHandler", "_expat_comment"));
    DZ_CHECK(set_handler(vm, self.get(), parser.get(), "ProcessingInstructionHandler", "_expat_pi"));
    // Needed for "start-ns" and "end-ns", whose handlers xp_init leaves off for the native target.
    // If they were not asked for, the handlers find a null event and report nothing.
    DZ_CHECK(set_namespace_handlers(vm, self.get(), parser.get()));
    return none_ref(vm);
}

// The _expat_ handlers, called by the pyexpat parser while Parse runs.

ObjResult xp_expat_start(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 3, 3);
    OwnedRef self = bind.required();
    OwnedRef tag = bind.required();
    OwnedRef attr_list = bind.required();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyXMLParser * p, downcast_parser(vm, self.get()));
    DZ_TRY(OwnedRef name, fix_name(vm, p, tag.get()));
    OwnedRef attrib;
    if (is_list(attr_list.get())) {
        std::vector<OwnedRef> items = list_snapshot(*payload_of<PyList>(attr_list.get()));
        if (!items.empty()) {
            attrib = new_dict_object();
            // The list ["id", "1", "x", "2"] gives {"id": "1", "x": "2"}. The bound i + 1 < size
            // keeps the value index inside the list even if the count were odd.
            for (size_t i = 0; i + 1 < items.size(); i += 2) {
                DZ_TRY(OwnedRef key, fix_name(vm, p, items[i].get()));
                DZ_CHECK(dict_set_item(vm, attrib.get(), key.get(), items[i + 1].get()));
            }
        }
    }
    if (OwnedRef nt = native_target_of(p)) {
        DZ_CHECK(builder_start(vm, payload_unchecked<PyTreeBuilder>(nt.get()), name.get(), std::move(attrib)));
    } else if (OwnedRef h = handler_of(p, kStart)) {
        // A Python target expects a dict in every case, while the native builder accepts null and
        // so needs no allocation for a tag without attributes.
        if (!attrib) attrib = new_dict_object();
        ObjectHeader* argv[2] = {name.get(), attrib.get()};
        DZ_CHECK(call_object(vm, h.get(), argv, 2));
    }
    return none_ref(vm);
}

ObjResult xp_expat_end(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 2, 2);
    OwnedRef self = bind.required();
    OwnedRef tag = bind.required();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyXMLParser * p, downcast_parser(vm, self.get()));
    if (OwnedRef nt = native_target_of(p)) {
        // builder_end does not need the name, so it is fixed only on the other branch.
        DZ_CHECK(builder_end(vm, payload_unchecked<PyTreeBuilder>(nt.get())));
    } else if (OwnedRef h = handler_of(p, kEnd)) {
        DZ_TRY(OwnedRef name, fix_name(vm, p, tag.get()));
        DZ_CHECK(call_one_arg(vm, h.get(), name.get()));
    }
    return none_ref(vm);
}

// The one-argument handlers that go to the builder or the target's method.
template <Handle H>
ObjResult xp_expat_one(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 2, 2);
    OwnedRef self = bind.required();
    OwnedRef value = bind.required();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyXMLParser * p, downcast_parser(vm, self.get()));
    if (OwnedRef nt = native_target_of(p)) {
        auto* b = payload_unchecked<PyTreeBuilder>(nt.get());
        if (H == kData) {
            builder_data(b, value.get());
        } else if (H == kComment) {
            // Called even when comments are neither inserted nor reported, so pending text is
            // flushed and an installed factory runs for every comment.
            DZ_CHECK(builder_single(vm, b, false, value.get(), nullptr));
        } else {  // end of a namespace scope
            OwnedRef event;
            {
                ReadGuard g(b->lock);
                event = b->f.end_ns_event.clone();
            }
            // The end of a namespace scope carries no data, so the pair is ("end-ns", None) and
            // the prefix from expat is not used.
            DZ_CHECK(emit_event(vm, b, std::move(event), vm.ctx->none_value));
        }
    } else if (OwnedRef h = handler_of(p, H)) {
        DZ_CHECK(call_one_arg(vm, h.get(), value.get()));
    }
    return none_ref(vm);
}

// The default handler sees what expat does not report otherwise; of that,
// only a reference to an entity expat does not expand matters: the entity
// table (`entity`) may supply its text, and otherwise the document is
// refused, as expat refuses an undeclared entity. An external entity is
// never read.
ObjResult xp_expat_default(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 2, 2);
    OwnedRef self = bind.required();
    OwnedRef text = bind.required();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyXMLParser * p, downcast_parser(vm, self.get()));
    if (!is_str(text.get())) return none_ref(vm);
    std::string_view t = as_wtf8(text.get());
    // The shortest reference is "&x;" with 3 characters. Everything else that reaches this
    // handler, such as a doctype or a comment without its own handler, is ignored.
    if (t.size() < 3 || t.front() != '&' || t.back() != ';') return none_ref(vm);
    OwnedRef entity, parser;
    {
        ReadGuard g(p->lock);
        if (p->st) {
            entity = p->st->entity.clone();
            parser = p->st->parser.clone();
        }
    }
    if (!entity || !parser) return init_not_called(vm);
    // Strips the ampersand and the semicolon: "&foo;" has 5 characters, and substr(1, 3) leaves
    // "foo" as the key for the table.
    OwnedRef name = str_object_from_wtf8(std::string(t.substr(1, t.size() - 2)));
    DZ_TRY(OwnedRef value, mapping_get_opt(vm, entity.get(), name.get()));
    if (value) {
        if (OwnedRef nt = native_target_of(p)) {
            // Replacement text goes the way of ordinary character data, so it is joined with the
            // text around it.
            builder_data(payload_unchecked<PyTreeBuilder>(nt.get()), value.get());
        } else if (OwnedRef h = handler_of(p, kData)) {
            DZ_CHECK(call_one_arg(vm, h.get(), value.get()));
        }
        return none_ref(vm);
    }
    DZ_TRY(OwnedRef line, get_attr_str(vm, parser.get(), "CurrentLineNumber"));
    DZ_TRY(OwnedRef column, get_attr_str(vm, parser.get(), "CurrentColumnNumber"));
    DZ_TRY(OwnedRef expat, import_module_str(vm, "pyexpat"));
    DZ_TRY(OwnedRef error_class, get_attr_str(vm, expat.get(), "error"));
    DZ_TRY(OwnedRef line_text, object_str(vm, line.get()));
    DZ_TRY(OwnedRef column_text, object_str(vm, column.get()));
    OwnedRef message = str_object_from_wtf8(fmt::format("undefined entity {}: line {}, column {}", t,
                                                        as_wtf8(line_text.get()), as_wtf8(column_text.get())));
    // The error is built as pyexpat's own class with code, lineno and offset set. It passes out
    // through Parse to parse_chunk, where translate_parse_error reads those attributes and makes
    // the ParseError.
    DZ_TRY(OwnedRef exc, call_one_arg(vm, error_class.get(), message.get()));
    OwnedRef code = int_from_i64(static_cast<int64_t>(XML_ERROR_UNDEFINED_ENTITY));
    DZ_CHECK(set_attr(vm, exc.get(), intern_str("code"), code.get()));
    DZ_CHECK(set_attr(vm, exc.get(), intern_str("lineno"), line.get()));
    DZ_CHECK(set_attr(vm, exc.get(), intern_str("offset"), column.get()));
    return PyErr(std::move(exc));
}

ObjResult xp_expat_pi(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 3, 3);
    OwnedRef self = bind.required();
    OwnedRef target = bind.required();
    OwnedRef data = bind.required();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyXMLParser * p, downcast_parser(vm, self.get()));
    if (OwnedRef nt = native_target_of(p)) {
        auto* b = payload_unchecked<PyTreeBuilder>(nt.get());
        bool wanted;
        {
            ReadGuard g(b->lock);
            // Nothing is built unless the instruction is to be inserted or reported. Pending text
            // is then not flushed either, so text on both sides stays in one run.
            wanted = b->f.insert_pis || (b->f.events_append && b->f.pi_event);
        }
        if (wanted) DZ_CHECK(builder_single(vm, b, true, target.get(), data.get()));
    } else if (OwnedRef h = handler_of(p, kPi)) {
        ObjectHeader* argv[2] = {target.get(), data.get()};
        DZ_CHECK(call_object(vm, h.get(), argv, 2));
    }
    return none_ref(vm);
}

ObjResult xp_expat_start_ns(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 3, 3);
    OwnedRef self = bind.required();
    OwnedRef prefix = bind.required();
    OwnedRef uri = bind.required();
    DZ_CHECK(bind.finish());
    DZ_TRY(PyXMLParser * p, downcast_parser(vm, self.get()));
    // The default namespace has no prefix: it is reported as "".
    if (!present(vm, prefix.get())) prefix = new_str("");
    if (!present(vm, uri.get())) uri = new_str("");
    if (OwnedRef nt = native_target_of(p)) {
        auto* b = payload_unchecked<PyTreeBuilder>(nt.get());
        OwnedRef event;
        {
            ReadGuard g(b->lock);
            event = b->f.start_ns_event.clone();
        }
        // The pair is built only when the event is wanted; the queue then receives ("start-ns",
        // (prefix, uri)).
        if (event) {
            OwnedRef pair = new_tuple_pair(std::move(prefix), std::move(uri));
            DZ_CHECK(emit_event(vm, b, std::move(event), pair.get()));
        }
    } else if (OwnedRef h = handler_of(p, kStartNs)) {
        ObjectHeader* argv[2] = {prefix.get(), uri.get()};
        DZ_CHECK(call_object(vm, h.get(), argv, 2));
    }
    return none_ref(vm);
}

ObjResult xp_version(VirtualMachine& vm, ObjectHeader* self) {
    DZ_CHECK(downcast_parser(vm, self));
    DZ_TRY(OwnedRef expat, import_module_str(vm, "pyexpat"));
    DZ_TRY(OwnedRef info, get_attr_str(vm, expat.get(), "version_info"));
    DZ_TRY(std::vector<OwnedRef> items, collect_iterable_hinted(vm, info.get(), false, 0));
    std::string text = "Expat ";
    // Builds the text from the first three entries of pyexpat's version tuple, so (1, 2, 3) gives
    // "Expat 1.2.3".
    for (size_t i = 0; i < 3; ++i) {
        if (i) text += '.';
        if (i >= items.size()) continue;
        ObjResult s = object_str(vm, items[i].get());
        if (s.is_err()) {
            (void)s.take_err();
            continue;
        }
        text += as_wtf8(s.value());
    }
    return str_object_from_wtf8(std::move(text));
}

// Hands out the live dict, not a copy: entries that Python code adds to it are found by
// xp_expat_default when the next reference is met.
ObjResult xp_entity(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyXMLParser * p, downcast_parser(vm, self));
    ReadGuard g(p->lock);
    return p->st ? p->st->entity.clone() : none_ref(vm);
}

ObjResult xp_target(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyXMLParser * p, downcast_parser(vm, self));
    ReadGuard g(p->lock);
    // None stands for a parser that was not initialized.
    return p->st ? or_none(vm, p->st->target) : none_ref(vm);
}

const PyMethodDef kParserMethods[] = {
    {"feed", &xp_feed, kOne, "feed($self, data, /)\n--\n\n"},
    {"close", &xp_close, kNone, "close($self, /)\n--\n\n"},
    {"flush", &xp_flush, kNone, "flush($self, /)\n--\n\n"},
    {"_parse_whole", &xp_parse_whole, kOne, "_parse_whole($self, file, /)\n--\n\n"},
    {"_setevents", &xp_setevents, kFast, "_setevents($self, events_queue, events_to_report, /)\n--\n\n"},
    {"_expat_start", &xp_expat_start, kFast, "_expat_start($self, tag, attr_list, /)\n--\n\n"},
    {"_expat_end", &xp_expat_end, kOne, "_expat_end($self, tag, /)\n--\n\n"},
    {"_expat_data", &xp_expat_one<kData>, kOne, "_expat_data($self, data, /)\n--\n\n"},
    {"_expat_comment", &xp_expat_one<kComment>, kOne, "_expat_comment($self, text, /)\n--\n\n"},
    {"_expat_start_ns", &xp_expat_start_ns, kFast, "_expat_start_ns($self, prefix, uri, /)\n--\n\n"},
    {"_expat_end_ns", &xp_expat_one<kEndNs>, kOne, "_expat_end_ns($self, prefix, /)\n--\n\n"},
    {"_expat_pi", &xp_expat_pi, kFast, "_expat_pi($self, target, data, /)\n--\n\n"},
    {"_expat_default", &xp_expat_default, kOne, "_expat_default($self, text, /)\n--\n\n"},
};

ObjectHeader* make_parser_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "xml.etree.ElementTree.XMLParser";
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_WEAKREF;
    rec.basic_size = sizeof(PyXMLParser);
    rec.tp_new = &xp_new;
    rec.tp_init = &xp_init;
    rec.methods = kParserMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kParserMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "version", &xp_version);
    add_property(cls, "entity", &xp_entity);
    add_property(cls, "target", &xp_target);
    finish_type_init(cls, "xml.etree.ElementTree");
    return cls;
}

// ---- module functions -----------------------------------------------------------------

ObjResult set_factories(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder bind(vm, args, d, 2 + d.bound, 2 + d.bound);
    // When the function is called in bound form, the leading `d.bound` positionals are not part of
    // its Python arguments and are stepped over.
    for (uint8_t k = 0; k < d.bound; ++k) bind.skip();
    OwnedRef comment = bind.required();
    OwnedRef pi = bind.required();
    DZ_CHECK(bind.finish());
    if (present(vm, comment.get()) && !is_callable(comment.get()))
        return new_type_error_owned(
            vm, fmt::format("Comment factory must be callable, not {}", type_short_name(comment->type_obj())));
    // Both arguments are checked before either slot is changed, so a rejected call leaves the old
    // pair in force.
    if (present(vm, pi.get()) && !is_callable(pi.get()))
        return new_type_error_owned(vm,
                                    fmt::format("PI factory must be callable, not {}", type_short_name(pi->type_obj())));
    OwnedRef holder;
    DZ_TRY(EtState * s, state_payload(vm, holder));
    OwnedRef old_comment = s->read(EtState::kCommentFactory);
    OwnedRef old_pi = s->read(EtState::kPiFactory);
    (void)s->swap(EtState::kCommentFactory, present(vm, comment.get()) ? std::move(comment) : OwnedRef());
    (void)s->swap(EtState::kPiFactory, present(vm, pi.get()) ? std::move(pi) : OwnedRef());
    return new_tuple_pair(or_none(vm, old_comment), or_none(vm, old_pi));
}

ObjResult sub_element(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The index of the parent among the positionals, after any bound ones. The tag and the
    // attributes follow from first + 1.
    uint32_t first = d.bound;
    if (args.npos() <= first) return new_type_error(vm, "SubElement() takes at least 2 arguments (0 given)");
    ObjectHeader* parent = args.args[first];
    auto* pe = payload_of<PyElement>(parent);
    if (!pe)
        return new_type_error_owned(vm,
                                    fmt::format("SubElement() argument 1 must be xml.etree.ElementTree.Element, not {}",
                                                type_short_name(parent->type_obj())));
    // args.clear() below drops the references held by the call. This one keeps the parent alive,
    // and with it the `pe` pointer into its payload.
    OwnedRef keep = OwnedRef::borrow(parent);
    DZ_TRY(TagAndAttrib ta, parse_tag_and_attrib(vm, args, first + 1, 1, "SubElement"));
    args.clear();
    // The child gets the parent's class, so a subclass tree stays uniform, and __init__ of that
    // class is not run.
    DZ_TRY(OwnedRef child, new_element_of_class(vm, parent->type_obj(), std::move(ta.tag), std::move(ta.attrib)));
    element_push_child(pe, child.clone());
    return child;
}

const PyMethodDef kModuleMethods[] = {
    {"_set_factories", &set_factories, methflags::FASTCALL,
     "_set_factories($module, comment_factory, pi_factory, /)\n--\n\nChange the factories used to create "
     "comments and processing instructions.\n\nFor internal use only."},
    {"SubElement", &sub_element, methflags::FASTCALL | methflags::KEYWORDS, "SubElement(*args, **kwargs)\n--\n\n"},
};

// Runs when the module is set up and fills its namespace. `_state` goes in last, so by the time
// module_state can find it the ParseError slot is already filled.
VoidResult etree_exec(VirtualMachine& vm, ObjectHeader* module) {
    auto put = [&](const char* name, ObjectHeader* v) { return set_attr(vm, module, intern_str(name), v); };
    (void)state_class();
    DZ_CHECK(put("Element", element_class()));
    DZ_CHECK(put("TreeBuilder", tree_builder_class()));
    DZ_CHECK(put("XMLParser", xml_parser_class()));
    (void)element_iter_class();
    DZ_CHECK(put("ParseError", parse_error_class(vm)));
    OwnedRef state = alloc_emplace<EtState>(OwnedRef::borrow(state_class()));
    gc_track(state.get());
    DZ_TRY(OwnedRef pe, get_attr_str(vm, module, "ParseError"));
    // make_parse_error takes the class from this slot, so until it is set no parse error can be
    // raised as a ParseError.
    if (is_type(pe.get())) (void)payload_unchecked<EtState>(state.get())->swap(EtState::kParseError, std::move(pe));
    return put("_state", state.get());
}

}  // namespace

ObjectHeader* tree_builder_class() {
    // Builds the class on first use, as state_class does. The comparison in xp_init relies on the
    // result being the same object on every call.
    static ObjectHeader* const cls = make_builder_class();
    return cls;
}

ObjectHeader* xml_parser_class() {
    static ObjectHeader* const cls = make_parser_class();
    return cls;
}

}  // namespace etree

const PyModuleDef kElementTreeModuleDef = {"_elementtree", etree::kModuleMethods,
                                           static_cast<uint32_t>(std::size(etree::kModuleMethods)), nullptr,
                                           nullptr, &etree::etree_exec};

}  // namespace dz
