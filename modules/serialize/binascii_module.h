// The native module binascii: base64, hex, uuencoded and quoted-printable
// conversions and the CRC-32 / CRC-CCITT checksums.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kBinasciiModuleDef;

}  // namespace dz
