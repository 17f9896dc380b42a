// The pyexpat module: xmlparser objects over the system expat, a push
// parser driven on the calling thread. Each expat event becomes one call of
// the handler stored in the matching attribute cell; text is gathered into
// one CharacterDataHandler call per run (flushed before any other event and
// at the end of the document, so feeding in chunks gives the calls of one
// whole feed). A handler that raises stops the parser; the exception is
// re-raised from Parse. Expansion of entities is bounded by expat's
// amplification limits, and no external entity is ever loaded here.
#include "modules/xml/pyexpat_module.h"

// The library is built with DTD support; its limit setters are declared under
// this name.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/signals/signals.h"
#include "runtime/support/wtf8.h"
#include "runtime/sync/locks.h"
#include "runtime/types/class_create.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/byte_arg.h"
#include "types/bytes/bytes.h"
#include "types/containers/dict.h"
#include "types/text/str.h"

namespace dz {

namespace {
// The attribute cells, in their fixed order.
enum Cell : int {
    // The numeric value serves as the index into PyXmlParser::cells, as the index into kCellNames
    // and as the bit position in PyXmlParser::live. There are 27 cells, 0 to 26, so the 32-bit
    // mask has room for five more.
    kStartElement, kEndElement, kCharacterData, kEntityDecl, kBufferText, kNamespacePrefixes,
    kOrderedAttributes, kSpecifiedAttributes, kIntern, kProcessingInstruction,
    kUnparsedEntityDecl, kNotationDecl, kStartNamespaceDecl, kEndNamespaceDecl, kComment,
    kStartCdata, kEndCdata, kDefault, kDefaultExpand, kNotStandalone, kExternalEntityRef,
    // The class builder registers the cells up to kIntern and those after it as two separate runs,
    // so a new entry's place relative to kIntern decides where its attribute appears in the class.
    kStartDoctype, kEndDoctype, kXmlDecl, kElementDecl, kAttlistDecl, kSkippedEntity,
    kCellCount
};
// Must stay in step with Cell: the name at position i becomes the Python attribute that reads and
// writes cell i, so a swap here would store a handler under the wrong event.
const char* const kCellNames[kCellCount] = {
    "StartElementHandler", "EndElementHandler", "CharacterDataHandler", "EntityDeclHandler",
    "buffer_text", "namespace_prefixes", "ordered_attributes", "specified_attributes", "intern",
    "ProcessingInstructionHandler", "UnparsedEntityDeclHandler", "NotationDeclHandler",
    "StartNamespaceDeclHandler", "EndNamespaceDeclHandler", "CommentHandler",
    "StartCdataSectionHandler", "EndCdataSectionHandler", "DefaultHandler",
    "DefaultHandlerExpand", "NotStandaloneHandler", "ExternalEntityRefHandler",
    "StartDoctypeDeclHandler", "EndDoctypeDeclHandler", "XmlDeclHandler", "ElementDeclHandler",
    "AttlistDeclHandler", "SkippedEntityHandler"};

// These four cells hold a true or false value instead of a handler. The setter reduces whatever it
// is given to one of the two bool objects, and update_live sets their bit only for true.
bool is_flag_cell(int i) {
    return i == kBufferText || i == kNamespacePrefixes || i == kOrderedAttributes ||
           i == kSpecifiedAttributes;
}

// Total expansion allowed before expat's amplification check starts, and
// the largest output-to-input ratio past it.
constexpr unsigned long long kAmplificationThreshold = 1000000;
// The ratio is the total bytes processed, expansions included, over the bytes read directly. After
// 20,000 direct bytes the document is refused once the total passes 2,000,000; a total still below
// the threshold above is let through whatever its ratio.
constexpr float kMaxAmplification = 100.0f;
// ParseFile reads its file in slices of this size, polling between them.
constexpr int64_t kFileSlice = 1 << 16;
}  // namespace

// The state of one xmlparser object. Expat gets the address of this struct as its user data, so
// the struct must stay in place for as long as the expat parser exists.
struct PyXmlParser {
    static const ObjectVTable vtable;
    // Owned here and freed by the destructor. It is null only between allocation and the create
    // call in parser_create, which is why the destructor tests it.
    XML_Parser parser = nullptr;
    RawMutex lock;  // guards the cells
    // An empty reference means the attribute was never set and reads as None. Code outside the
    // lock works on a cloned reference, never on the cell itself.
    OwnedRef cells[kCellCount];
    // Bit i set while cell i holds a handler (not None) or a true flag:
    // the event callbacks test it without taking the lock.
    std::atomic<uint32_t> live{0};
    // Taken by compare-and-exchange in feed, so a handler that calls Parse on its own parser, or a
    // second thread, gets an error and expat is not re-entered.
    std::atomic<bool> busy{false};  // a Parse is running
    // Set for the length of a Parse call.
    VirtualMachine* vm = nullptr;
    // While this is set, dispatch calls no further handler. feed moves it out and clears it before
    // returning, so that the exception is raised once.
    std::optional<PyErr> pending;  // a handler's exception
    // Lives across Parse calls: feeding "<r>ab" and then "cd</r>" appends "ab" and "cd" here, and
    // the end tag delivers "abcd" in one call.
    std::string text;              // gathered character data
    bool in_cdata = false;
    ~PyXmlParser() {
        if (parser) XML_ParserFree(parser);
    }
};

namespace {
// Reports the objects held by the cells to the collector. It uses try_lock so that a traversal
// never waits for a thread that is inside a cell access; if the lock is taken, no cell is reported
// this time.
void parser_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyXmlParser>(obj);
    if (!p->lock.try_lock()) return;
    for (auto& c : p->cells)
        if (c) visit(c.get(), ctx);
    p->lock.unlock();
}
// Empties the cells by handing their references over to `out`. Nothing is released while the lock
// is held, since dropping an object can run code that comes back to this parser.
void parser_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyXmlParser>(obj);
    std::lock_guard<RawMutex> g(p->lock);
    for (auto& c : p->cells)
        if (c) out.push_back(c.release());
    // The mask has to follow the cells: with it at zero the callbacks treat every handler as unset
    // and every flag as false.
    p->live.store(0, std::memory_order_release);
}
}  // namespace

DZ_DEFINE_PAYLOAD(PyXmlParser, &parser_traverse, &parser_clear);

namespace {

ObjectHeader* parser_class();

// Creates the exception class on first use and returns the same object from then on. The class is
// immortal, so callers may keep the raw pointer without owning a reference.
ObjectHeader* expat_error_class(VirtualMachine& vm) {
    static std::once_flag once;
    static ObjectHeader* cls = nullptr;
    std::call_once(once, [&] {
        cls = make_immortal(new_exception_type(vm, "xml.parsers.expat", "ExpatError").release());
    });
    return cls;
}

// The type check at the start of the methods and attribute accessors that touch parser state: the
// payload if `self` is a parser, otherwise a TypeError naming the expected class.
CallResult<PyXmlParser*> parser_of(VirtualMachine& vm, ObjectHeader* self) {
    if (auto* p = payload_of<PyXmlParser>(self)) return p;
    return new_downcast_type_error(vm, parser_class(), self);
}

// Returns a reference of its own, so a handler stays alive for the length of its call even if it
// replaces or removes itself meanwhile. The result is null for an empty cell.
OwnedRef cell(PyXmlParser* p, int i) {
    std::lock_guard<RawMutex> g(p->lock);
    return p->cells[i].clone();
}

// Example: ordered_attributes is cell 6, so the mask is shifted right by 6 and the lowest bit is
// the answer.
bool flag(PyXmlParser* p, int i) { return (p->live.load(std::memory_order_acquire) >> i) & 1u; }

// Recomputes the live bit of cell i; the caller holds the lock.
void update_live(PyXmlParser* p, int i) {
    ObjectHeader* v = p->cells[i].get();
    CoreContext& ctx = global_context();
    // Flags are compared by identity with the true object. That is enough because cell_set stores
    // only the two bool objects in flag cells.
    bool on = is_flag_cell(i) ? v == ctx.true_value : (v != nullptr && v != ctx.none_value);
    // Atomic or/and change one bit and leave the others alone, so a callback reading the mask at
    // the same moment sees either the old or the new state of this cell.
    if (on) p->live.fetch_or(1u << i, std::memory_order_release);
    else p->live.fetch_and(~(1u << i), std::memory_order_release);
}

// The str of an element or attribute name. While the parser's `intern`
// attribute is a dict, each name is looked up there and entered on first
// sight, so equal names share one str object; otherwise each is fresh.
OwnedRef name_str(PyXmlParser* p, const XML_Char* s) {
    OwnedRef made = new_str_replace(s);
    OwnedRef table;
    {
        // Only the clone is made under the lock. The dict operation below runs without it, since
        // it is a call into the runtime that has no need of the cells.
        std::lock_guard<RawMutex> g(p->lock);
        table = p->cells[kIntern].clone();
    }
    if (!table || !is_dict(table.get()) || !p->vm) return made;
    // The new string is both key and default: the first "item" enters itself and is returned, and
    // a later "item" gets that first object back while its own copy is dropped.
    ObjResult shared = dict_setdefault(*p->vm, table.get(), made.get(), made.get());
    // Sharing is only an economy, so a failed lookup falls back to the fresh string and the parse
    // goes on.
    if (shared.is_err() || !shared.value()) return made;
    return shared.take();
}

// Expat passes a null pointer for a part the document does not give, such as a missing public
// identifier; the handler sees None for it.
OwnedRef text_or_none(VirtualMachine& vm, const XML_Char* s) {
    if (!s) return OwnedRef::borrow(vm.ctx->none_value);
    return new_str_replace(s);
}
// For text that expat passes with a length and without a terminating zero, such as entity values
// and default-handler data.
OwnedRef text_or_none(VirtualMachine& vm, const XML_Char* s, int len) {
    if (!s) return OwnedRef::borrow(vm.ctx->none_value);
    return new_str_replace(std::string_view(s, static_cast<size_t>(len)));
}

// Calls the handler in cell `i` (if any) with `args`; a raised exception
// stops the parser and is kept for Parse. Returns the result (null when
// absent or failed).
OwnedRef dispatch(PyXmlParser* p, int i, std::initializer_list<ObjectHeader*> args) {
    // Expat may still deliver an event or two after XML_StopParser, for example the end of an
    // empty element whose start handler raised. They must not reach Python once an exception is
    // waiting.
    if (p->pending) return OwnedRef();
    OwnedRef h = cell(p, i);
    // Needed even after a has_handler test in the callback: the cell may have been changed since,
    // and some callbacks come here without testing at all.
    if (!h || h.get() == p->vm->ctx->none_value) return OwnedRef();
    ObjResult r = call_object(*p->vm, h.get(), args.begin(), args.size());
    if (r.is_err()) {
        p->pending.emplace(r.take_err());
        // XML_FALSE makes the stop final, not a suspension that could be resumed. XML_Parse then
        // returns an error status, and feed puts the pending exception ahead of it.
        XML_StopParser(p->parser, XML_FALSE);
        return OwnedRef();
    }
    return r.take();
}

// The same bit test as flag, used for handler cells. It lets a callback skip building Python
// objects for an event nobody listens to.
bool has_handler(PyXmlParser* p, int i) { return (p->live.load(std::memory_order_acquire) >> i) & 1u; }

// Delivers the gathered text as one call.
void flush_text(PyXmlParser* p) {
    if (p->text.empty()) return;
    std::string t;
    // The buffer is emptied before the handler runs. The handler may assign buffer_text, which
    // flushes again; with the text still in place it would be delivered twice.
    t.swap(p->text);
    // Text gathered before a failure is dropped here, as no handler may run after the exception.
    if (p->pending) return;
    OwnedRef s = new_str_replace(t);
    dispatch(p, kCharacterData, {s.get()});
}

// Expat passes the attributes as one null-terminated array of alternating names and values. The
// callback turns them into a dict, or into a flat list when ordered_attributes is set, and calls
// the handler with the element name and that container.
void XMLCALL on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* p = static_cast<PyXmlParser*>(ud);
    // The flush comes before the handler test, so an element boundary ends a text run even when no
    // StartElementHandler is set: "a<b/>c" gives the two calls "a" and "c".
    flush_text(p);
    if (!has_handler(p, kStartElement) || p->pending) return;
    VirtualMachine& vm = *p->vm;
    // Counts array entries, not attributes, and is therefore even: x="1" y="2" gives the entries
    // x, 1, y, 2 and n becomes 4.
    int n = 0;
    while (atts[n]) n += 2;
    // Expat puts the attributes written in the tag first and those defaulted from the DTD after
    // them, and this count is in array entries too. With x written and y defaulted it returns 2,
    // so y is cut off.
    if (flag(p, kSpecifiedAttributes)) n = XML_GetSpecifiedAttributeCount(p->parser);
    OwnedRef attrs;
    if (flag(p, kOrderedAttributes)) {
        std::vector<OwnedRef> items;
        items.reserve(static_cast<size_t>(n));
        // Even positions are names and go through the intern table; odd positions are values and
        // get a fresh string. For x="1" the list is ["x", "1"].
        for (int k = 0; k < n; ++k) items.push_back(k % 2 == 0 ? name_str(p, atts[k]) : new_str_replace(atts[k]));
        attrs = new_list_object(std::move(items));
    } else {
        attrs = new_dict_object();
        for (int k = 0; k < n; k += 2) {
            OwnedRef key = name_str(p, atts[k]);
            OwnedRef val = new_str_replace(atts[k + 1]);
            VoidResult r = dict_set_item(vm, attrs.get(), key.get(), val.get());
            if (r.is_err()) {
                // The same treatment as a handler that raised: keep the exception, stop expat and
                // leave the element unreported.
                p->pending.emplace(r.take_err());
                XML_StopParser(p->parser, XML_FALSE);
                return;
            }
        }
    }
    OwnedRef nm = name_str(p, name);
    dispatch(p, kStartElement, {nm.get(), attrs.get()});
}

void XMLCALL on_end(void* ud, const XML_Char* name) {
    auto* p = static_cast<PyXmlParser*>(ud);
    // Text inside the element has to be delivered before its end event.
    flush_text(p);
    if (!has_handler(p, kEndElement)) return;
    OwnedRef nm = name_str(p, name);
    dispatch(p, kEndElement, {nm.get()});
}

// Only collects; the call to Python happens in flush_text. Expat may split one run into several
// pieces, at line ends, entity references and chunk borders among others, and appending them hides
// those splits.
void XMLCALL on_text(void* ud, const XML_Char* s, int len) {
    auto* p = static_cast<PyXmlParser*>(ud);
    // Without a handler nothing is stored, so a document parsed for its elements alone does not
    // build up text.
    if (p->pending || !has_handler(p, kCharacterData)) return;
    p->text.append(s, static_cast<size_t>(len));
}

void XMLCALL on_pi(void* ud, const XML_Char* target, const XML_Char* data) {
    auto* p = static_cast<PyXmlParser*>(ud);
    flush_text(p);
    if (!has_handler(p, kProcessingInstruction)) return;
    OwnedRef t = new_str_replace(target), d = new_str_replace(data);
    dispatch(p, kProcessingInstruction, {t.get(), d.get()});
}

void XMLCALL on_comment(void* ud, const XML_Char* data) {
    auto* p = static_cast<PyXmlParser*>(ud);
    flush_text(p);
    if (!has_handler(p, kComment)) return;
    OwnedRef d = new_str_replace(data);
    dispatch(p, kComment, {d.get()});
}

// A default namespace declaration has a null prefix, and xmlns="" has a null uri; both reach the
// handler as None.
void XMLCALL on_start_ns(void* ud, const XML_Char* prefix, const XML_Char* uri) {
    auto* p = static_cast<PyXmlParser*>(ud);
    flush_text(p);
    if (!has_handler(p, kStartNamespaceDecl)) return;
    OwnedRef a = text_or_none(*p->vm, prefix), b = text_or_none(*p->vm, uri);
    dispatch(p, kStartNamespaceDecl, {a.get(), b.get()});
}

void XMLCALL on_end_ns(void* ud, const XML_Char* prefix) {
    auto* p = static_cast<PyXmlParser*>(ud);
    flush_text(p);
    if (!has_handler(p, kEndNamespaceDecl)) return;
    OwnedRef a = text_or_none(*p->vm, prefix);
    dispatch(p, kEndNamespaceDecl, {a.get()});
}

// The flush makes a CDATA section a text run of its own: "a<![CDATA[b]]>c" gives "a", the start
// event, "b", the end event and "c". There is no argument to build, so dispatch alone decides
// whether a handler exists.
void XMLCALL on_start_cdata(void* ud) {
    auto* p = static_cast<PyXmlParser*>(ud);
    flush_text(p);
    dispatch(p, kStartCdata, {});
}

void XMLCALL on_end_cdata(void* ud) {
    auto* p = static_cast<PyXmlParser*>(ud);
    flush_text(p);
    dispatch(p, kEndCdata, {});
}

// Nothing to flush, because the XML declaration comes ahead of any character data. `standalone` is
// -1 when the declaration leaves it out, 0 for "no" and 1 for "yes".
void XMLCALL on_xml_decl(void* ud, const XML_Char* version, const XML_Char* encoding,
                         int standalone) {
    auto* p = static_cast<PyXmlParser*>(ud);
    if (!has_handler(p, kXmlDecl)) return;
    VirtualMachine& vm = *p->vm;
    OwnedRef v = text_or_none(vm, version), e = text_or_none(vm, encoding);
    OwnedRef s = int_from_i64(standalone);
    dispatch(p, kXmlDecl, {v.get(), e.get(), s.get()});
}

// `has_internal` is non-zero when the declaration has an internal subset in brackets. Without an
// external identifier, sysid and pubid arrive as None.
void XMLCALL on_start_doctype(void* ud, const XML_Char* name, const XML_Char* sysid,
                              const XML_Char* pubid, int has_internal) {
    auto* p = static_cast<PyXmlParser*>(ud);
    flush_text(p);
    if (!has_handler(p, kStartDoctype)) return;
    VirtualMachine& vm = *p->vm;
    OwnedRef n = text_or_none(vm, name), s = text_or_none(vm, sysid), u = text_or_none(vm, pubid);
    OwnedRef h = int_from_i64(has_internal);
    dispatch(p, kStartDoctype, {n.get(), s.get(), u.get(), h.get()});
}

// No flush here or in the declaration callbacks: character data occurs only inside the root
// element, so none can be gathered within a DTD.
void XMLCALL on_end_doctype(void* ud) {
    auto* p = static_cast<PyXmlParser*>(ud);
    dispatch(p, kEndDoctype, {});
}

// There is no has_handler test, since update_default_handlers installs this callback only while
// the cell is set. If a handler clears the cell during the parse, dispatch finds None and makes no
// call.
void XMLCALL on_default(void* ud, const XML_Char* s, int len) {
    auto* p = static_cast<PyXmlParser*>(ud);
    // Flushing keeps document order between text already gathered and the markup about to be
    // reported.
    flush_text(p);
    OwnedRef d = text_or_none(*p->vm, s, len);
    dispatch(p, kDefault, {d.get()});
}

// The counterpart of on_default for the handler that leaves expansion of internal entities
// switched on; which of the two is installed is decided in update_default_handlers.
void XMLCALL on_default_expand(void* ud, const XML_Char* s, int len) {
    auto* p = static_cast<PyXmlParser*>(ud);
    flush_text(p);
    OwnedRef d = text_or_none(*p->vm, s, len);
    dispatch(p, kDefaultExpand, {d.get()});
}

void XMLCALL on_unparsed_entity(void* ud, const XML_Char* name, const XML_Char* base,
                                const XML_Char* sysid, const XML_Char* pubid,
                                const XML_Char* notation) {
    auto* p = static_cast<PyXmlParser*>(ud);
    if (!has_handler(p, kUnparsedEntityDecl)) {
        // expat reports unparsed entities here first: without a handler
        // of its own they go to the entity-declaration handler.
        if (has_handler(p, kEntityDecl)) {
            VirtualMachine& vm = *p->vm;
            // The seven arguments match those of on_entity_decl. An unparsed entity is a general
            // entity, so is_param is 0, and it has no replacement text, so the value is None; the
            // notation name is what marks it as unparsed.
            OwnedRef n = text_or_none(vm, name), ip = int_from_i64(0);
            OwnedRef none = OwnedRef::borrow(vm.ctx->none_value), b = text_or_none(vm, base);
            OwnedRef s = text_or_none(vm, sysid), u = text_or_none(vm, pubid);
            OwnedRef nt = text_or_none(vm, notation);
            dispatch(p, kEntityDecl, {n.get(), ip.get(), none.get(), b.get(), s.get(), u.get(), nt.get()});
        }
        return;
    }
    VirtualMachine& vm = *p->vm;
    OwnedRef n = text_or_none(vm, name), b = text_or_none(vm, base);
    OwnedRef s = text_or_none(vm, sysid), u = text_or_none(vm, pubid);
    OwnedRef nt = text_or_none(vm, notation);
    dispatch(p, kUnparsedEntityDecl, {n.get(), b.get(), s.get(), u.get(), nt.get()});
}

void XMLCALL on_notation(void* ud, const XML_Char* name, const XML_Char* base,
                         const XML_Char* sysid, const XML_Char* pubid) {
    auto* p = static_cast<PyXmlParser*>(ud);
    if (!has_handler(p, kNotationDecl)) return;
    VirtualMachine& vm = *p->vm;
    OwnedRef n = text_or_none(vm, name), b = text_or_none(vm, base);
    OwnedRef s = text_or_none(vm, sysid), u = text_or_none(vm, pubid);
    dispatch(p, kNotationDecl, {n.get(), b.get(), s.get(), u.get()});
}

// An internal entity has a value and no identifiers; an external one has a null value and a system
// identifier. Example: <!ENTITY a "bc"> gives ("a", 0, "bc", base, None, None, None), where base
// is None unless SetBase was called.
void XMLCALL on_entity_decl(void* ud, const XML_Char* name, int is_param, const XML_Char* value,
                            int value_len, const XML_Char* base, const XML_Char* sysid,
                            const XML_Char* pubid, const XML_Char* notation) {
    auto* p = static_cast<PyXmlParser*>(ud);
    if (!has_handler(p, kEntityDecl)) return;
    VirtualMachine& vm = *p->vm;
    OwnedRef n = text_or_none(vm, name), ip = int_from_i64(is_param);
    OwnedRef v = text_or_none(vm, value, value_len), b = text_or_none(vm, base);
    OwnedRef s = text_or_none(vm, sysid), u = text_or_none(vm, pubid);
    OwnedRef nt = text_or_none(vm, notation);
    dispatch(p, kEntityDecl, {n.get(), ip.get(), v.get(), b.get(), s.get(), u.get(), nt.get()});
}

void XMLCALL on_skipped(void* ud, const XML_Char* name, int is_param) {
    auto* p = static_cast<PyXmlParser*>(ud);
    flush_text(p);
    if (!has_handler(p, kSkippedEntity)) return;
    OwnedRef n = new_str_replace(name), ip = int_from_i64(is_param);
    dispatch(p, kSkippedEntity, {n.get(), ip.get()});
}

// The result goes back to expat: non-zero continues, and zero ends the parse with a "not
// standalone" error. Having no handler must therefore return 1.
int XMLCALL on_not_standalone(void* ud) {
    auto* p = static_cast<PyXmlParser*>(ud);
    if (!has_handler(p, kNotStandalone)) return 1;
    OwnedRef r = dispatch(p, kNotStandalone, {});
    // Null after an exception too. dispatch has then already stopped the parser, so the value
    // returned here does not hide the error.
    if (!r) return 1;
    int64_t v = 0;
    // A result that does not convert to an integer counts as zero, just like 0 itself.
    return int_to_i64(r.get(), v) && v != 0 ? 1 : 0;
}

// External entities are never opened here: the handler decides itself.
int XMLCALL on_external_ref(XML_Parser xp, const XML_Char* context, const XML_Char* base,
                            const XML_Char* sysid, const XML_Char* pubid) {
    // This callback gets the parser handle as its first argument where the others get the user
    // data, so the state has to be fetched from it.
    auto* p = static_cast<PyXmlParser*>(XML_GetUserData(xp));
    flush_text(p);
    if (!has_handler(p, kExternalEntityRef)) return 1;
    VirtualMachine& vm = *p->vm;
    OwnedRef c = text_or_none(vm, context), b = text_or_none(vm, base);
    OwnedRef s = text_or_none(vm, sysid), u = text_or_none(vm, pubid);
    OwnedRef r = dispatch(p, kExternalEntityRef, {c.get(), b.get(), s.get(), u.get()});
    // Null has two meanings here. With an exception pending, 0 tells expat to fail; without one,
    // the handler was removed between the test and the call, and the reference is passed over as
    // if none had been set.
    if (!r) return p->pending ? 0 : 1;
    int64_t v = 0;
    // Zero makes expat report an error in external entity handling. A handler that returns None
    // ends up there as well, because None does not convert to an integer.
    return int_to_i64(r.get(), v) && v != 0 ? 1 : 0;
}

// A content model as nested tuples (type, quantifier, name, children).
OwnedRef model_tuple(VirtualMachine& vm, const XML_Content* c) {
    std::vector<OwnedRef> kids;
    kids.reserve(c->numchildren);
    for (unsigned i = 0; i < c->numchildren; ++i) kids.push_back(model_tuple(vm, &c->children[i]));
    std::vector<OwnedRef> items;
    items.push_back(int_from_i64(static_cast<int64_t>(c->type)));
    items.push_back(int_from_i64(static_cast<int64_t>(c->quant)));
    items.push_back(text_or_none(vm, c->name));
    items.push_back(new_tuple_from_vec(std::move(kids)));
    return new_tuple_from_vec(std::move(items));
}

void XMLCALL on_element_decl(void* ud, const XML_Char* name, XML_Content* model) {
    auto* p = static_cast<PyXmlParser*>(ud);
    if (has_handler(p, kElementDecl)) {
        VirtualMachine& vm = *p->vm;
        OwnedRef n = new_str_replace(name);
        OwnedRef m = model_tuple(vm, model);
        dispatch(p, kElementDecl, {n.get(), m.get()});
    }
    // Expat hands ownership of the model to this callback, so it is freed on every path, with or
    // without a handler. An early return added above would leak it.
    XML_FreeContentModel(p->parser, model);
}

// Called once for each attribute of an ATTLIST. `dflt` and `required` are read together: no
// default means #REQUIRED if `required` is set and #IMPLIED if not, while a default with
// `required` set means #FIXED.
void XMLCALL on_attlist_decl(void* ud, const XML_Char* elname, const XML_Char* attname,
                             const XML_Char* type, const XML_Char* dflt, int required) {
    auto* p = static_cast<PyXmlParser*>(ud);
    if (!has_handler(p, kAttlistDecl)) return;
    VirtualMachine& vm = *p->vm;
    OwnedRef e = text_or_none(vm, elname), a = text_or_none(vm, attname);
    OwnedRef t = text_or_none(vm, type), d = text_or_none(vm, dflt);
    OwnedRef r = int_from_i64(required);
    dispatch(p, kAttlistDecl, {e.get(), a.get(), t.get(), d.get(), r.get()});
}

// The character of every byte value in a single-byte encoding that expat
// does not know itself (windows-1252, koi8-r, ...), read from the codec of
// that name: each byte goes through the codec's incremental decoder on its
// own. A byte the decoder refuses is invalid in the document (-1). A byte it
// holds back for more input starts a longer sequence: expat is given no
// table for such an encoding, and neither for a codec that turns one byte
// into several characters. Nothing when the encoding cannot be served; an
// exception other than the codec's own refusals is kept for Parse.
std::optional<std::array<int, 256>> byte_table_from_codec(PyXmlParser* p, const XML_Char* name) {
    VirtualMachine& vm = *p->vm;
    // Stores an exception without stopping the parser. The null table makes on_unknown_encoding
    // return an error, which ends the parse, and feed then raises what is kept here.
    auto keep = [&](PyErr e) {
        if (!p->pending) p->pending.emplace(std::move(e));
    };
    ObjResult codecs = import_module_str(vm, "codecs");
    if (codecs.is_err()) {
        keep(codecs.take_err());
        return std::nullopt;
    }
    OwnedRef label = new_str_replace(name);
    ObjectHeader* label_arg[] = {label.get()};
    ObjResult factory = call_method_by_name(vm, codecs.value(), "getincrementaldecoder", label_arg, 1);
    if (factory.is_err()) {
        // An encoding no codec knows is expat's "unknown encoding".
        if (!exception_matches(factory.err(), vm.ctx->exc_LookupError)) keep(factory.take_err());
        return std::nullopt;
    }
    // Created without arguments, so the decoder uses its default error handling and refuses a bad
    // byte by raising.
    ObjResult decoder = call_object(vm, factory.value(), nullptr, 0);
    if (decoder.is_err()) {
        keep(decoder.take_err());
        return std::nullopt;
    }
    std::array<int, 256> table{};
    for (int b = 0; b < 256; ++b) {
        // Built with an explicit length of one, so that byte 0 gives a one-byte object and not an
        // empty one.
        OwnedRef one = new_bytes(std::string(1, char(b)));
        // The false argument says more input may follow. A lead byte of a multi-byte encoding then
        // yields an empty string, not an error, and the length test below recognises it.
        ObjectHeader* args[] = {one.get(), vm.ctx->false_value};
        ObjResult r = call_method_by_name(vm, decoder.value(), "decode", args, 2);
        if (r.is_err()) {
            if (!exception_matches(r.err(), vm.ctx->exc_UnicodeError)) {
                keep(r.take_err());
                return std::nullopt;
            }
            table[b] = -1;
            // After a refusal the decoder may still hold state from the bad byte. Without the
            // reset it could affect the result for the next one.
            ObjResult cleared = call_method0(vm, decoder.value(), "reset");
            if (cleared.is_err()) {
                keep(cleared.take_err());
                return std::nullopt;
            }
            continue;
        }
        // Length 0 means the byte was held back and length 2 or more means it expands; expat's
        // table has room for one character per byte.
        if (!is_str(r.value()) || str_char_len(r.value()) != 1) return std::nullopt;
        // The entry is the code point: for windows-1252, byte 0x80 decodes to the euro sign and
        // table[128] becomes 0x20AC, which is 8364.
        table[b] = int(decode_wtf8_char(as_wtf8(r.value()).data()));
    }
    return table;
}

// Expat calls this for an encoding name it does not support itself. An error status makes it
// report an unknown encoding, unless an exception was kept, which feed raises in its place.
int XMLCALL on_unknown_encoding(void* ud, const XML_Char* name, XML_Encoding* info) {
    auto* p = static_cast<PyXmlParser*>(ud);
    if (!p->vm || p->pending || !name) return XML_STATUS_ERROR;
    std::optional<std::array<int, 256>> table = byte_table_from_codec(p, name);
    if (!table) return XML_STATUS_ERROR;
    std::copy(table->begin(), table->end(), info->map);
    info->data = nullptr;
    // A converter is needed only for entries below -1, which announce multi-byte sequences. The
    // table holds characters and -1 alone, and it is copied into `info`, so there is nothing to
    // release either.
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

// Run once, when the parser is created. These callbacks stay installed for good and consult the
// live mask, so assigning or clearing one of these handlers touches only its cell and never expat.
void install_handlers(PyXmlParser* p) {
    XML_Parser x = p->parser;
    XML_SetUserData(x, p);
    XML_SetUnknownEncodingHandler(x, &on_unknown_encoding, p);
    XML_SetElementHandler(x, &on_start, &on_end);
    XML_SetCharacterDataHandler(x, &on_text);
    XML_SetProcessingInstructionHandler(x, &on_pi);
    XML_SetCommentHandler(x, &on_comment);
    XML_SetNamespaceDeclHandler(x, &on_start_ns, &on_end_ns);
    XML_SetCdataSectionHandler(x, &on_start_cdata, &on_end_cdata);
    XML_SetXmlDeclHandler(x, &on_xml_decl);
    XML_SetDoctypeDeclHandler(x, &on_start_doctype, &on_end_doctype);
    XML_SetEntityDeclHandler(x, &on_entity_decl);
    XML_SetNotStandaloneHandler(x, &on_not_standalone);
    XML_SetUnparsedEntityDeclHandler(x, &on_unparsed_entity);
    XML_SetNotationDeclHandler(x, &on_notation);
    XML_SetElementDeclHandler(x, &on_element_decl);
    XML_SetAttlistDeclHandler(x, &on_attlist_decl);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(x, kAmplificationThreshold);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(x, kMaxAmplification);
}

// Default handlers change what expat reports (a set DefaultHandler stops
// internal entity expansion), so they are installed only while set. So are
// the external- and skipped-entity handlers: without them, expat hands a
// reference to an entity it does not expand to the default handler (as
// "&name;") or skips it.
void update_default_handlers(PyXmlParser* p) {
    XML_SetExternalEntityRefHandler(p->parser, has_handler(p, kExternalEntityRef) ? &on_external_ref : nullptr);
    XML_SetSkippedEntityHandler(p->parser, has_handler(p, kSkippedEntity) ? &on_skipped : nullptr);
    bool d = has_handler(p, kDefault);
    bool de = has_handler(p, kDefaultExpand);
    // DefaultHandler wins when both are set, as expat has a single slot for the two.
    if (d) XML_SetDefaultHandler(p->parser, &on_default);
    else if (de) XML_SetDefaultHandlerExpand(p->parser, &on_default_expand);
    else XML_SetDefaultHandlerExpand(p->parser, nullptr);
}

PyErr expat_error(VirtualMachine& vm, XML_Parser x, XML_Error code) {
    int64_t line = static_cast<int64_t>(XML_GetCurrentLineNumber(x));
    int64_t col = static_cast<int64_t>(XML_GetCurrentColumnNumber(x));
    const char* msg = XML_ErrorString(code);
    std::string text = std::string(msg ? msg : "unknown error") + ": line " + std::to_string(line) +
                       ", column " + std::to_string(col);
    PyErr e = new_exception_msg(vm, expat_error_class(vm), text);
    OwnedRef c = int_from_i64(static_cast<int64_t>(code));
    OwnedRef l = int_from_i64(line), o = int_from_i64(col);
    (void)set_attr(vm, e.get(), intern_str("code"), c.get());
    (void)set_attr(vm, e.get(), intern_str("lineno"), l.get());
    (void)set_attr(vm, e.get(), intern_str("offset"), o.get());
    // A failure to set one of the three attributes is ignored above, so the caller still gets the
    // parse error itself.
    return e;
}

// One push of `data` into expat; `final` ends the document.
ObjResult feed(VirtualMachine& vm, PyXmlParser* p, std::string_view data, bool final) {
    // From a successful exchange on, each path must store false again before it returns; a return
    // added without that would lock the parser out of every later Parse.
    bool expected = false;
    if (!p->busy.compare_exchange_strong(expected, true))
        return new_runtime_error(vm, "Parse() called before Parse() returned");
    // A document that has ended takes no more input: the call does nothing.
    XML_ParsingStatus status;
    XML_GetParsingStatus(p->parser, &status);
    if (status.parsing == XML_FINISHED) {
        p->busy.store(false);
        return new_int_i32(1);
    }
    // The callbacks receive only the parser state, so this is how they reach the interpreter. It
    // has to be set before the first push.
    p->vm = &vm;
    // These depend on which cells are set, so they are brought up to date before each push of
    // input.
    update_default_handlers(p);
    XML_Status st = XML_STATUS_OK;
    // Very large inputs go in slices no larger than expat's int length.
    do {
        size_t n = std::min<size_t>(data.size(), 1u << 30);
        // Only the slice that uses up the data may carry the final mark. With 3 * 2^30 bytes and
        // `final` set, the sizes left are 3, 2 and 1 times 2^30, and just the third slice equals
        // what is left.
        bool last = final && n == data.size();
        st = XML_Parse(p->parser, data.data(), static_cast<int>(n), last ? 1 : 0);
        data.remove_prefix(n);
    } while (st == XML_STATUS_OK && !data.empty());
    // Done while `busy` is still set, so a text handler called from here cannot start another
    // Parse either.
    if (st == XML_STATUS_OK && final) flush_text(p);
    p->busy.store(false);
    // Checked ahead of the status: a stop requested by dispatch also makes XML_Parse fail, and the
    // caller should see the handler's exception and not expat's "parsing aborted".
    if (p->pending) {
        PyErr e = std::move(*p->pending);
        p->pending.reset();
        p->text.clear();
        return e;
    }
    if (st != XML_STATUS_OK) {
        // Text gathered before the error is discarded, so it cannot turn up in a later call.
        p->text.clear();
        return expat_error(vm, p->parser, XML_GetErrorCode(p->parser));
    }
    return new_int_i32(1);
}

ObjResult parser_parse(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef data = b.required();
    OwnedRef final = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyXmlParser * p, parser_of(vm, self.get()));
    // The flag must be an integer object; None or a string is refused and not tested for truth.
    if (final && !is_int(final.get()))
        return new_type_error_owned(vm, "Expected type bool, not " + type_short_name(final->type_obj()));
    bool fin = false;
    if (final) {
        DZ_TRY(fin, object_is_true(vm, final.get()));
    }
    if (is_str(data.get())) {
        std::string_view utf8;
        if (!as_str(data.get(), utf8))
            return new_unicode_error(vm, "surrogates not allowed");
        // A str is already decoded, and its bytes here are UTF-8 whatever the XML declaration
        // says, so the declared encoding is overridden. Expat accepts this only before parsing
        // starts; on later chunks the call changes nothing.
        XML_SetEncoding(p->parser, "utf-8");
        return feed(vm, p, utf8, fin);
    }
    // `in` stays in scope until feed returns, as the view passed on refers to bytes that it gives
    // access to.
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    return feed(vm, p, in.bytes(), fin);
}

// Reads the file in slices through its read method, polling for signals
// between them, and ends the document at the empty read.
ObjResult parser_parse_file(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef file = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyXmlParser * p, parser_of(vm, self.get()));
    ObjResult read = get_attr_str(vm, file.get(), "read");
    // Whatever error the attribute lookup raised is replaced by this TypeError.
    if (read.is_err()) return new_type_error(vm, "argument must have 'read' attribute");
    OwnedRef reader = read.take();
    OwnedRef size = int_from_i64(kFileSlice);
    // A file of 150,000 bytes is read as 65,536, 65,536 and 18,928 bytes, and a fourth, empty read
    // ends the document. A short read is not taken for the end.
    for (;;) {
        DZ_CHECK(check_signals(vm));
        DZ_TRY(OwnedRef chunk, call_one_arg(vm, reader.get(), size.get()));
        std::string_view bytes;
        std::string holder;
        if (is_str(chunk.get())) {
            bytes = as_wtf8(chunk.get());
            XML_SetEncoding(p->parser, "utf-8");
        } else if (is_bytes(chunk.get())) {
            bytes = bytes_view(chunk.get());
        } else {
            return new_type_error(vm, "read() did not return a bytes object");
        }
        bool last = bytes.empty();
        // A parse error or a handler's exception leaves the loop here, and the rest of the file is
        // not read.
        DZ_TRY(OwnedRef r, feed(vm, p, bytes, last));
        if (last) return r;
    }
}

// Returns expat's own answer: non-zero if the mode was accepted, and 0 if it came too late because
// parsing had already begun.
ObjResult parser_set_param_entity_parsing(VirtualMachine& vm, FuncArgs& args,
                                          const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef flag_obj = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyXmlParser * p, parser_of(vm, self.get()));
    int64_t v = 0;
    if (!int_to_i64(flag_obj.get(), v)) return new_type_error(vm, "an integer is required");
    // Checked before the value is narrowed to expat's int-sized enum: 4294967297 would otherwise
    // turn into 1 and select a valid mode.
    if (v < INT32_MIN || v > INT32_MAX) return new_overflow_error(vm, "Python int too large to convert to C int");
    int r = XML_SetParamEntityParsing(p->parser, static_cast<XML_ParamEntityParsing>(v));
    return int_from_i64(r);
}

ObjResult parser_use_foreign_dtd(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef flag_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyXmlParser * p, parser_of(vm, self.get()));
    if (flag_obj && !is_int(flag_obj.get()))
        return new_type_error_owned(vm, "Expected type bool, not " + type_short_name(flag_obj->type_obj()));
    // Calling the method without an argument switches the foreign DTD on.
    bool on = true;
    if (flag_obj) {
        DZ_TRY(on, object_is_true(vm, flag_obj.get()));
    }
    XML_Error e = XML_UseForeignDTD(p->parser, on ? XML_TRUE : XML_FALSE);
    // Expat refuses the change once parsing has begun. The code comes from the return value, so it
    // is passed to expat_error directly.
    if (e != XML_ERROR_NONE) return expat_error(vm, p->parser, e);
    return OwnedRef::borrow(vm.ctx->none_value);
}

// SetBase(base): the base for relative system identifiers, kept by expat.
ObjResult parser_set_base(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef base = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyXmlParser * p, parser_of(vm, self.get()));
    if (!is_str(base.get())) return new_downcast_type_error(vm, vm.ctx->str_type, base.get());
    // Copied into a std::string to get the terminating zero that expat needs. Expat makes its own
    // copy, so this one may end with the call.
    std::string text(as_wtf8(base.get()));
    if (XML_SetBase(p->parser, text.c_str()) != XML_STATUS_OK) return new_memory_error(vm);
    return OwnedRef::borrow(vm.ctx->none_value);
}

// GetBase(): the base given to SetBase, or None.
ObjResult parser_get_base(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyXmlParser * p, parser_of(vm, self.get()));
    const XML_Char* base = XML_GetBase(p->parser);
    if (!base) return OwnedRef::borrow(vm.ctx->none_value);
    return new_str_replace(base);
}

ObjResult parser_get_reparse_deferral(VirtualMachine& vm, FuncArgs& args,
                                      const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    return OwnedRef::borrow(vm.ctx->false_value);
}

ObjResult parser_set_reparse_deferral(VirtualMachine& vm, FuncArgs& args,
                                      const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef on = b.required();
    DZ_CHECK(b.finish());
    return OwnedRef::borrow(vm.ctx->none_value);
}

const PyMethodDef kParserMethods[] = {
    {"Parse", &parser_parse, methflags::METHOD | methflags::FASTCALL,
     "Parse($self, data, isfinal=False, /)\n--\n\nParse XML data.\n\n"
     "'isfinal' should be true at end of input."},
    {"ParseFile", &parser_parse_file, methflags::METHOD | methflags::O,
     "ParseFile($self, file, /)\n--\n\nParse XML data from file-like object."},
    {"SetParamEntityParsing", &parser_set_param_entity_parsing, methflags::METHOD | methflags::O,
     "SetParamEntityParsing($self, flag, /)\n--\n\nControls parsing of parameter entities."},
    {"SetBase", &parser_set_base, methflags::METHOD | methflags::O,
     "SetBase($self, base, /)\n--\n\nSet the base URL for the parser."},
    {"GetBase", &parser_get_base, methflags::METHOD | methflags::NOARGS,
     "GetBase($self, /)\n--\n\nReturn base URL string for the parser."},
    {"UseForeignDTD", &parser_use_foreign_dtd, methflags::METHOD | methflags::FASTCALL,
     "UseForeignDTD($self, flag=True, /)\n--\n\nAllows the application to provide an "
     "artificial external subset."},
    {"GetReparseDeferralEnabled", &parser_get_reparse_deferral,
     methflags::METHOD | methflags::NOARGS,
     "GetReparseDeferralEnabled($self, /)\n--\n\nRetrieve reparse deferral enabled status; "
     "always returns false with Expat <2.6.0."},
    {"SetReparseDeferralEnabled", &parser_set_reparse_deferral, methflags::METHOD | methflags::O,
     "SetReparseDeferralEnabled($self, enabled, /)\n--\n\nEnable/Disable reparse deferral; "
     "enabled by default with Expat >=2.6.0."},
};

// The cell index is a template parameter, so each attribute gets its own accessor function and the
// property needs no extra data to know its cell.
template <int I>
ObjResult cell_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyXmlParser * p, parser_of(vm, self));
    OwnedRef v = cell(p, I);
    if (!v) return OwnedRef::borrow(vm.ctx->none_value);
    return v;
}

template <int I>
VoidResult cell_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyXmlParser * p, parser_of(vm, self));
    // A null value is how a `del` of the attribute arrives.
    if (!value) return new_type_error(vm, "can't delete attribute");
    OwnedRef v = OwnedRef::borrow(value);
    if (is_flag_cell(I)) {
        // Truth testing can run Python code, so it is done before the lock is taken. Assigning 5
        // to ordered_attributes stores True, and reading it back gives True.
        DZ_TRY(bool on, object_is_true(vm, value));
        v = OwnedRef::borrow(on ? vm.ctx->true_value : vm.ctx->false_value);
    }
    // Text gathered so far is delivered before the attribute changes. Assigning buffer_text thus
    // ends the current run, even if the value stays the same.
    if (I == kBufferText) flush_text(p);
    // Declared outside the locked block so that the previous object is released after unlocking.
    // Its destruction may run code that reads or sets attributes of this same parser.
    OwnedRef old;
    {
        std::lock_guard<RawMutex> g(p->lock);
        old = std::move(p->cells[I]);
        p->cells[I] = std::move(v);
        // Must happen under the same lock as the swap, or two threads setting the cell could leave
        // the bit describing the other one's value.
        update_live(p, I);
    }
    // This flag is the one that expat has to know about itself. With it on, and namespace
    // processing active, a prefixed name is reported as uri, local name and prefix, joined by the
    // separator.
    if (I == kNamespacePrefixes)
        XML_SetReturnNSTriplet(p->parser, flag(p, kNamespacePrefixes) ? 1 : 0);
    return VoidResult();
}

// Registers the cells First, First + 1, ... in order.
template <int First, int... I>
void add_cells(ObjectHeader* cls, std::integer_sequence<int, I...>) {
    (add_property(cls, kCellNames[First + I], &cell_get<First + I>, &cell_set<First + I>), ...);
}

enum class Pos { Line, Column, Byte, ErrCode, ErrLine, ErrColumn, ErrByte };

// The current and the error attributes read the same expat counters: after an error, the current
// position is the place where it occurred.
template <Pos W>
ObjResult position_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyXmlParser * p, parser_of(vm, self));
    XML_Parser x = p->parser;
    switch (W) {
        case Pos::Line:
        case Pos::ErrLine: return int_from_i64(static_cast<int64_t>(XML_GetCurrentLineNumber(x)));
        case Pos::Column:
        case Pos::ErrColumn:
            return int_from_i64(static_cast<int64_t>(XML_GetCurrentColumnNumber(x)));
        case Pos::Byte:
        case Pos::ErrByte: return int_from_i64(static_cast<int64_t>(XML_GetCurrentByteIndex(x)));
        case Pos::ErrCode: return int_from_i64(static_cast<int64_t>(XML_GetErrorCode(x)));
    }
    return int_from_i64(0);
}

ObjResult buffer_size_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyXmlParser * p, parser_of(vm, self));
    (void)p;
    return int_from_i64(8192);
}

ObjResult buffer_used_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyXmlParser * p, parser_of(vm, self));
    return int_from_i64(static_cast<int64_t>(p->text.size()));
}

// Builds the class once; parser_class keeps the result. The order of the calls below fixes the
// order of the attributes, and the class is finished only after the last property has been added.
ObjectHeader* make_parser_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "pyexpat.xmlparser";
    rec.doc = "XML parser";
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyXmlParser);
    rec.methods = kParserMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kParserMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    // The three position attributes sit between `intern` and the remaining
    // handlers in the class's attribute order.
    add_cells<0>(cls, std::make_integer_sequence<int, kIntern + 1>());
    add_property(cls, "CurrentLineNumber", &position_get<Pos::Line>);
    add_property(cls, "CurrentColumnNumber", &position_get<Pos::Column>);
    add_property(cls, "CurrentByteIndex", &position_get<Pos::Byte>);
    // Picks up where the first run ended. That run covered cells 0 to 8, so this one adds the
    // remaining 18, cells 9 to 26.
    add_cells<kIntern + 1>(cls, std::make_integer_sequence<int, kCellCount - kIntern - 1>());
    add_property(cls, "ErrorCode", &position_get<Pos::ErrCode>);
    add_property(cls, "ErrorLineNumber", &position_get<Pos::ErrLine>);
    add_property(cls, "ErrorColumnNumber", &position_get<Pos::ErrColumn>);
    add_property(cls, "ErrorByteIndex", &position_get<Pos::ErrByte>);
    add_property(cls, "buffer_size", &buffer_size_get);
    add_property(cls, "buffer_used", &buffer_used_get);
    finish_type_init(cls, "pyexpat");
    return cls;
}

// The static local is initialised on the first call, and the language makes other threads wait for
// it, so there is exactly one class object.
ObjectHeader* parser_class() {
    static ObjectHeader* const cls = make_parser_class();
    return cls;
}

ObjResult parser_create(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, 3 + d.bound);
    // When the function is called bound, the bound object takes up the leading argument, which is
    // skipped; the argument limits above are shifted by the same amount.
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef encoding = b.pos_or_kw("encoding");
    OwnedRef sep = b.pos_or_kw("namespace_separator");
    OwnedRef intern = b.pos_or_kw("intern");
    DZ_CHECK(b.finish());
    // The encoding is checked and then set aside: a document is read in the
    // encoding it declares (UTF-8 or UTF-16 when it declares none), and str
    // input always as UTF-8, whatever the caller names here.
    if (encoding && encoding.get() != vm.ctx->none_value && !is_str(encoding.get()))
        return new_type_error(vm, "ParserCreate() argument 'encoding' must be str or None");
    std::string sepc;
    // Kept apart from the string because None and "" differ: None turns namespace processing off,
    // while "" turns it on with nothing between uri and name. For an element a in namespace u, a
    // separator of " " gives "u a" and "" gives "ua".
    bool has_sep = false;
    if (sep && sep.get() != vm.ctx->none_value) {
        if (!is_str(sep.get()))
            return new_type_error(
                vm, "ParserCreate() argument 'namespace_separator' must be str or None");
        sepc = std::string(as_wtf8(sep.get()));
        if (sepc.size() > 1)
            return new_value_error(
                vm, "namespace_separator must be at most one character, omitted, or None");
        has_sep = true;
    }
    OwnedRef obj = alloc_emplace<PyXmlParser>(OwnedRef::borrow(parser_class()), OwnedRef());
    auto* p = payload_unchecked<PyXmlParser>(obj.get());
    p->parser = has_sep ? XML_ParserCreateNS(nullptr, sepc.empty() ? '\0' : sepc[0])
                        : XML_ParserCreate(nullptr);
    // Returning here drops the object, and its destructor copes with the null parser.
    if (!p->parser) return new_memory_error(vm);
    install_handlers(p);
    // The cells are filled without the lock because no other thread can know the object yet. The
    // live mask may stay at zero: the flags are false, and the intern cell is read directly and
    // not through its bit.
    for (int i = 0; i < kCellCount; ++i)
        if (is_flag_cell(i)) p->cells[i] = OwnedRef::borrow(vm.ctx->false_value);
    // None asks for the default: a new dict of its own.
    if (intern && intern.get() != vm.ctx->none_value) p->cells[kIntern] = intern.clone();
    else p->cells[kIntern] = new_dict_object();
    // Tracking starts last, so the collector first meets the object when its cells are complete.
    gc_track(obj.get());
    return obj;
}

ObjResult error_string(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef code = b.required();
    DZ_CHECK(b.finish());
    int64_t v = 0;
    if (!int_to_i64(code.get(), v)) return new_type_error(vm, "an integer is required");
    const char* s = XML_ErrorString(static_cast<XML_Error>(v));
    // Expat has no text for 0 (no error) or for numbers it does not know; both give None.
    if (!s) return OwnedRef::borrow(vm.ctx->none_value);
    return new_str(s);
}

const PyMethodDef kModuleMethods[] = {
    {"ParserCreate", &parser_create, methflags::FASTCALL | methflags::KEYWORDS,
     "ParserCreate($module, /, encoding=None, namespace_separator=None, intern=<unrepresentable>)"
     "\n--\n\nReturn a new XML parser object."},
    {"ErrorString", &error_string, methflags::O,
     "ErrorString($module, code, /)\n--\n\nReturns string error for given number."},
};

const PyModuleDef kModelDef = {"model", nullptr, 0, nullptr, nullptr, nullptr};
const PyModuleDef kErrorsDef = {"errors", nullptr, 0, nullptr, nullptr, nullptr};

VoidResult pyexpat_exec(VirtualMachine& vm, ObjectHeader* module) {
    // Takes its value as an owning reference, so a freshly made object lives until the module has
    // stored it.
    auto put = [&](const char* name, OwnedRef v) { return set_attr(vm, module, intern_str(name), v.get()); };
    DZ_CHECK(put("XMLParserType", OwnedRef::borrow(parser_class())));
    DZ_CHECK(put("xmlparser", OwnedRef::borrow(parser_class())));
    // `error` and `ExpatError` are two names for one class, so an except clause with either
    // catches the same exceptions.
    ObjectHeader* err = expat_error_class(vm);
    DZ_CHECK(put("error", OwnedRef::borrow(err)));
    DZ_CHECK(put("ExpatError", OwnedRef::borrow(err)));
    XML_Expat_Version v = XML_ExpatVersionInfo();
    DZ_CHECK(put("EXPAT_VERSION", new_str(XML_ExpatVersion())));
    {
        std::vector<OwnedRef> vi;
        vi.push_back(int_from_i64(v.major));
        vi.push_back(int_from_i64(v.minor));
        vi.push_back(int_from_i64(v.micro));
        DZ_CHECK(put("version_info", new_tuple_from_vec(std::move(vi))));
    }
    DZ_CHECK(put("native_encoding", new_str("UTF-8")));
    DZ_CHECK(put("XML_PARAM_ENTITY_PARSING_NEVER", int_from_i64(XML_PARAM_ENTITY_PARSING_NEVER)));
    DZ_CHECK(put("XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE",
                 int_from_i64(XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE)));
    DZ_CHECK(put("XML_PARAM_ENTITY_PARSING_ALWAYS", int_from_i64(XML_PARAM_ENTITY_PARSING_ALWAYS)));
    std::vector<OwnedRef> feats;
    // The list ends with an XML_FEATURE_END entry, which is not itself included. Each feature
    // becomes a (name, value) pair.
    for (const XML_Feature* f = XML_GetFeatureList(); f && f->feature != XML_FEATURE_END; ++f)
        feats.push_back(new_tuple_pair(new_str(f->name), int_from_i64(f->value)));
    DZ_CHECK(put("features", new_list_object(std::move(feats))));
    // The two submodules are part of every import of pyexpat, and empty:
    // xml.parsers.expat keeps the error and content-model tables itself.
    DZ_TRY(OwnedRef model, module_from_def(vm, kModelDef));
    DZ_CHECK(put("model", std::move(model)));
    DZ_TRY(OwnedRef errors, module_from_def(vm, kErrorsDef));
    DZ_CHECK(put("errors", std::move(errors)));
    return VoidResult();
}

}  // namespace

const PyModuleDef kPyexpatModuleDef = {"pyexpat", kModuleMethods,
                                       static_cast<uint32_t>(std::size(kModuleMethods)),
                                       "Python wrapper for Expat parser.", nullptr, &pyexpat_exec};

}  // namespace dz
