// The native module _lzma: LZMACompressor, LZMADecompressor, LZMAError,
// the format, check, filter and preset constants, and the filter
// property functions.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kLzmaModuleDef;

}  // namespace dz
