// The _io module: the stream classes, open() and the standard streams.
#pragma once
#include "runtime/call/func_args.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/result.h"

namespace dz {

extern const PyModuleDef kIoModuleDef;

// _io.open (also builtins.open): the leading bound module argument is skipped.
ObjResult io_open_function(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

// The three standard streams over descriptors 0, 1 and 2, for the start-up
// to store in sys (as stdin, stdout, stderr and their dunder copies): text
// streams in the default encoding with newline "\n", errors
// "surrogateescape" (stdin, stdout) or "backslashreplace" (stderr), over
// buffered streams whose raw FileIO is named "<stdin>" ... and never closes
// its descriptor. stdin and stdout are line-buffered on a terminal, stderr
// always; the text stream's mode is "r" or "w".
struct StandardStreams {
    OwnedRef stdin_stream, stdout_stream, stderr_stream;
};
CallResult<StandardStreams> make_standard_streams(VirtualMachine& vm);

}  // namespace dz
