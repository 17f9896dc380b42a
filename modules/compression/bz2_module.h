// The native module _bz2: BZ2Compressor and BZ2Decompressor.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kBz2ModuleDef;

}  // namespace dz
