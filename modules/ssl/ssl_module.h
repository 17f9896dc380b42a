// The native module _ssl: TLS contexts and connections over OpenSSL, with
// the memory buffers, sessions, certificates and exceptions they use.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kSslModuleDef;

}  // namespace dz
