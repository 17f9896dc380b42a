// The native module _typing: the type-parameter classes, Generic,
// TypeAliasType, _ConstEvaluator, NoDefault and Union for the typing module.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kTypingModuleDef;

}  // namespace dz
