// Method-resolution order: C3 linearisation, custom mro(), solid and best
// bases, and installation of a new MRO over a class hierarchy.
#pragma once
#include <string>
#include <vector>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

// The C3 merge of the MROs of `bases` (without the class being built); on
// failure `error` holds the message and the vector is empty.
struct MroMerge {
    std::vector<OwnedRef> mro;
    std::string error;
    bool ok() const { return error.empty(); }
};
MroMerge mro_merge(ObjectHeader* const* bases, size_t n);

// `cls` followed by the merge of its bases; TypeError on failure.
CallResult<std::vector<OwnedRef>> type_mro_default(VirtualMachine& vm, ObjectHeader* cls);
// The MRO `cls` is to have: the default one for classes whose metaclass is
// exactly type, else the checked result of cls.mro().
CallResult<std::vector<OwnedRef>> type_mro_compute(VirtualMachine& vm, ObjectHeader* cls);

// The class that defines the instance layout of `cls` (borrowed).
ObjectHeader* type_solid_base(ObjectHeader* cls);
// The base whose layout a new class with these bases extends (borrowed).
CallResult<ObjectHeader*> type_best_base(VirtualMachine& vm, ObjectHeader* const* bases, size_t n);

// Installs `mro` as the MRO of `cls` (withdrawing its tags) unless the MRO
// was replaced since `generation` was read; returns whether it installed.
// The replaced vector is handed back in `old` (owned entries) when asked.
bool type_install_mro(ObjectHeader* cls, std::vector<OwnedRef> mro, uint32_t generation,
                      std::vector<ObjectHeader*>* old = nullptr);
uint32_t type_mro_generation(ObjectHeader* cls);

// One replaced MRO, for undoing a failed hierarchy update.
struct MroUndo {
    OwnedRef cls;
    std::vector<ObjectHeader*> old;  // owned entries (entries equal to cls: none)
};
// Recomputes and installs the MRO of `cls` and of every live subclass.
// Python code (custom mro()) runs with no lock held.
VoidResult mro_update_hierarchy(VirtualMachine& vm, ObjectHeader* cls, std::vector<MroUndo>& undo);
// Puts every recorded MRO back, newest first.
void mro_undo_all(std::vector<MroUndo>& undo);
// Releases the recorded MROs.
void mro_undo_release(std::vector<MroUndo>& undo);

}  // namespace dz
