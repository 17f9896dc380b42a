// BaseExceptionGroup and ExceptionGroup: construction, split, subgroup,
// derive, and the except* routines of the run loop.
#pragma once
#include <utility>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

// The ExceptionGroup class (bases BaseExceptionGroup and Exception), made
// on first use and kept for the life of the process.
ObjectHeader* exception_group_type();

// The except* test of a clause: (rest, match) for the exception value and
// the clause's match type.
struct GroupMatch {
    OwnedRef rest, match;
};
CallResult<GroupMatch> exception_group_match(VirtualMachine& vm, ObjectHeader* exc_value,
                                             ObjectHeader* match_type);

// What the end of a try/except* statement re-raises: `orig` is the
// exception that entered the statement, `raised` the list of what the
// clauses raised or re-raised (None entries for clauses that ended
// normally). None when nothing is left.
ObjResult prep_reraise_star(VirtualMachine& vm, ObjectHeader* orig, ObjectHeader* raised);

}  // namespace dz
