// The _warnings native module and the installation of the interpreter's
// warning hooks.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kWarningsModuleDef;

// Routes the warnings of the object core (type_services().warn) and the
// compiler's SyntaxWarnings through the warnings machinery. Called once by
// the interpreter at start-up.
void install_warning_hooks();

}  // namespace dz
