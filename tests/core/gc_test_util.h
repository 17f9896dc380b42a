// Helpers of the collector-entry tests: run a payload's traverse and clear
// entries and collect what they report.
#pragma once
#include <map>
#include <vector>

#include "runtime/object/core_api.h"

namespace dz::testing {

// How often traverse reported each child.
struct Reports {
    std::map<ObjectHeader*, int> count;
    int total = 0;
    int of(ObjectHeader* o) const {
        auto it = count.find(o);
        return it == count.end() ? 0 : it->second;
    }
};

inline void count_visit(ObjectHeader* child, void* ctx) {
    auto* r = static_cast<Reports*>(ctx);
    ++r->count[child];
    ++r->total;
}

inline Reports traverse_of(ObjectHeader* o) {
    Reports r;
    if (o->vtable->traverse) o->vtable->traverse(o, &count_visit, &r);
    return r;
}

// Runs the payload's clear entry; the caller owns what it moved out.
inline std::vector<OwnedRef> clear_of(ObjectHeader* o) {
    std::vector<ObjectHeader*> out;
    if (o->vtable->clear) o->vtable->clear(o, out);
    std::vector<OwnedRef> owned;
    for (ObjectHeader* p : out) owned.push_back(OwnedRef::adopt(p));
    return owned;
}

}  // namespace dz::testing
