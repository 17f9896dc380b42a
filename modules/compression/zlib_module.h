// The native module zlib: one-shot compress and decompress, the Compress,
// Decompress and _ZlibDecompressor stream objects, the CRC-32 and Adler-32
// checksums and the codec constants.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kZlibModuleDef;

}  // namespace dz
