// The marshal format (version 5): the reader and the writer.
//
// The reader has two modes. Object mode builds any value (marshal.loads and
// load, a program that arrives as a marshalled code object); bad data is a
// Python exception (ValueError, EOFError or TypeError), never a fault.
// Constant mode reads the code record of a frozen module (no type byte in
// front of it) and accepts only the values a code object holds as
// constants; its failures are handed back as a DecodeError.
//
// The writer turns one value into the bytes of one record; with a version
// of 3 or more every value that can be shared is recorded and written a
// second time as a back reference.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/codegen/bytecode/code_units.h"
#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

// The format version the writer uses by default (marshal.version).
inline constexpr int32_t kMarshalVersion = 5;
// The nesting budget of one read or write.
inline constexpr uint32_t kMarshalDepthBudget = 2000;

// ---- reader ---------------------------------------------------------------------------

// Reads the first value of `data` in object mode. `consumed` (optional)
// receives the number of bytes the value took; what follows it is left
// alone. Code objects are refused with ValueError "unmarshalling code
// objects is disallowed" unless `allow_code`.
ObjResult unmarshal_value(VirtualMachine& vm, std::string_view data, bool allow_code = true,
                          size_t* consumed = nullptr);

// A frozen module's decompressed payload (a code record without type byte)
// read in constant mode: the code object, or the kind of the failure
// (`error`). A pending exception of the read (memory) also ends as a
// failure here: frozen payloads are built-in data.
OwnedRef read_frozen_code(VirtualMachine& vm, std::string_view payload, DecodeError& error);


// ---- writer ---------------------------------------------------------------------------

// The bytes of one record of `value` in format `version` (values of any
// signed 32-bit range are accepted and compared). ValueError "unmarshallable
// object", "object too deeply nested to marshal", "marshalling code objects
// is disallowed" or "cannot marshal recursion <class> objects"; nothing is
// produced then.
CallResult<std::string> marshal_value(VirtualMachine& vm, ObjectHeader* value, int32_t version = kMarshalVersion,
                                      bool allow_code = true);

// marshal.dumps: the sys.audit event "marshal.dumps", the refusal of an
// outermost instance of a subclass of int, float, complex, tuple, list,
// dict, set or frozenset, then marshal_value as a new bytes object.
ObjResult marshal_dumps_value(VirtualMachine& vm, ObjectHeader* value, int32_t version, bool allow_code);

// The code record of a code object as a frozen payload holds it: no type
// byte in front, no reference flags, no back references.
CallResult<std::string> marshal_frozen_code_record(VirtualMachine& vm, ObjectHeader* code);

}  // namespace dz
