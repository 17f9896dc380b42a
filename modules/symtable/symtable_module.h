// _symtable: the compiler's symbol tables of a source text, for symtable.py.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kSymtableModuleDef;

}  // namespace dz
