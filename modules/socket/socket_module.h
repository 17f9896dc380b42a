// The native module _socket: the socket class, name resolution, address
// texts and the module's constants.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kSocketModuleDef;

}  // namespace dz
