// Shared pieces of the _elementtree accelerator: the element record, the
// module state and the routines the tree builder and the parser use.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/object/object.h"
#include "runtime/object/result.h"
#include "runtime/sync/locks.h"

namespace dz {

struct VirtualMachine;
struct PyModuleDef;
struct FuncArgs;
extern const PyModuleDef kElementTreeModuleDef;

// A text field of an element. With `pending` set, `obj` is a list of pieces
// joined on first read. A null `obj` reads as None.
struct Joined {
    OwnedRef obj;
    bool pending = false;
};

struct ElementInner {
    OwnedRef tag;
    OwnedRef attrib;  // null: no attributes yet
    Joined text, tail;
    std::vector<OwnedRef> children;  // each has the element payload
};

struct PyElement {
    static const ObjectVTable vtable;
    mutable RwLock lock;
    ElementInner in;
};

namespace etree {

enum class TextField : uint8_t { Text, Tail };

ObjectHeader* element_class();
ObjectHeader* tree_builder_class();
ObjectHeader* xml_parser_class();
ObjectHeader* element_iter_class();
ObjectHeader* state_class();
ObjectHeader* parse_error_class(VirtualMachine& vm);

// The per-module state object (the `_state` attribute of the module).
ObjResult module_state(VirtualMachine& vm);
// A ParseError with its code and position ((0, 0) when there is none).
PyErr make_parse_error(VirtualMachine& vm, ObjectHeader* message, int32_t code, bool has_code,
                       int64_t line, int64_t column, bool has_position);
// The installed comment / processing-instruction factory (null when none).
CallResult<OwnedRef> state_factory(VirtualMachine& vm, bool pi);
// xml.etree.ElementPath and copy.deepcopy, imported on first use and kept.
ObjResult state_elementpath(VirtualMachine& vm);
ObjResult state_deepcopy(VirtualMachine& vm);

// A new element of `cls` (Element or a subclass of the same size) without
// running __new__ or __init__; an empty `attrib` is not stored.
ObjResult new_element_of_class(VirtualMachine& vm, ObjectHeader* cls, OwnedRef tag, OwnedRef attrib);
// The same for the exact class, which cannot fail.
OwnedRef new_plain_element(OwnedRef tag, OwnedRef attrib);
VoidResult check_element(VirtualMachine& vm, ObjectHeader* o);
ObjResult read_joined_text(VirtualMachine& vm, PyElement* e, TextField which);
void element_push_child(PyElement* e, OwnedRef child);
bool is_exact_element(ObjectHeader* o);
// The tag, the optional attribute dict (null when none) of Element() or
// SubElement() arguments, starting at positional `first` and skipping `skip`
// of them for the counts in the messages.
struct TagAndAttrib {
    OwnedRef tag, attrib;
};
CallResult<TagAndAttrib> parse_tag_and_attrib(VirtualMachine& vm, FuncArgs& args, uint32_t first,
                                              uint32_t skip, std::string_view name);

}  // namespace etree
}  // namespace dz
