// Line reading of an exact TextIOWrapper for native consumers (csv.reader)
// that want a line's text without a str object for it.
#pragma once
#include <string>

#include "runtime/object/result.h"
#include "types/text/str.h"

namespace dz {
struct VirtualMachine;
struct ObjectHeader;

namespace io {

// True when `o` is an object of the TextIOWrapper class itself (a subclass
// may override __next__ or readline, so it is iterated the generic way).
bool is_exact_textiowrapper(ObjectHeader* o);

// What `next(f)` gives for an exact TextIOWrapper `f`, as text: the line's
// WTF-8 bytes replace `out` and `kind` is their kind; false at the end of
// the file (out left empty). Errors are those of `next(f)`.
CallResult<bool> textio_next_line_text(VirtualMachine& vm, ObjectHeader* f, std::string& out, StrKind& kind);

}  // namespace io
}  // namespace dz
