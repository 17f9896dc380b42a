// The native modules _multibytecodec, _codecs_cn, _codecs_hk, _codecs_jp,
// _codecs_kr, _codecs_tw and _codecs_iso2022.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kMultibyteCodecModuleDef;
extern const PyModuleDef kCodecsCnModuleDef;
extern const PyModuleDef kCodecsHkModuleDef;
extern const PyModuleDef kCodecsJpModuleDef;
extern const PyModuleDef kCodecsKrModuleDef;
extern const PyModuleDef kCodecsTwModuleDef;
extern const PyModuleDef kCodecsIso2022ModuleDef;

}  // namespace dz
