// Source bytes to source text: the coding declaration, the UTF-8 byte-order
// mark and UTF-8 as the default. Used by compile(), exec() and eval() on
// bytes and by the run of the program read from standard input.
#pragma once
#include <string>
#include <string_view>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

// The source text (valid UTF-8, without a byte-order mark) of `bytes`, or
// the SyntaxError that explains why the bytes are not acceptable source:
// a mark with a declaration of another encoding, an encoding the codec
// registry does not know, or bytes that are not UTF-8 when nothing else is
// declared. A declared encoding other than UTF-8 is decoded through the
// codec registry (its own errors pass unchanged). `ignore_declaration`
// (the UTF-8 form of a str) skips mark and declaration.
CallResult<std::string> decode_source_bytes(VirtualMachine& vm, std::string_view bytes, std::string_view filename,
                                            bool ignore_declaration);

}  // namespace dz
