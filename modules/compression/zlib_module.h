// The native module zlib: one-shot compress and decompress, the Compress,
// Decompress and _ZlibDecompressor stream objects, the CRC-32 and Adler-32
// checksums and the codec constants. Also the module _gzipcore, which
// inflates whole gzip members for the gzip module's bulk reads.
#pragma once

#include "runtime/object/result.h"

namespace dz {

namespace zstream {
struct StreamError;
}

struct PyModuleDef;
extern const PyModuleDef kZlibModuleDef;
extern const PyModuleDef kGzipCoreModuleDef;

// A failed stream operation as the exception zlib raises for it (zlib.error,
// ValueError or MemoryError).
PyErr zlib_stream_error(VirtualMachine& vm, const zstream::StreamError& e);

}  // namespace dz
