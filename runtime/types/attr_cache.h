// Class version tags and the process-wide attribute cache.
//
// A class's version tag (0 = none) names one state of the class and of every
// class it inherits from. The cache maps (tag, interned name) to the object
// found along the MRO, or to "absent", and is read without locks: each entry
// is a sequence lock, and values carry the deferred-free bit so a racing
// reader never touches freed memory. Any change of a class withdraws its tag
// and its subclasses' tags (type_modified) inside the type lock, and fills
// run inside the same lock and re-check the tag before writing.
#pragma once
#include <cstdint>

#include "runtime/object/object.h"

namespace dz {

struct VirtualMachine;

// The attribute found along the MRO of `cls` (new reference) or null, and the
// tag it was found under (0 when the class has none).
struct CachedLookup {
    OwnedRef value;
    uint32_t tag;
};
CachedLookup type_lookup_cached(ObjectHeader* cls, ObjectHeader* interned_name);
// The uncached walk along the MRO.
OwnedRef type_mro_lookup(ObjectHeader* cls, ObjectHeader* interned_name);
// The class's tag, given now when it had none; 0 when none can be given.
uint32_t assign_version_tag(ObjectHeader* cls);

// Withdraws the tags of the class and of its live subclasses and wipes their
// cache entries. The _locked form requires the caller to hold the type lock.
void type_modified(ObjectHeader* cls);
void type_modified_locked(ObjectHeader* cls);

// Empties every cache entry; fills are suspended meanwhile (the cycle
// collector calls this before it frees objects).
void attribute_cache_clear_all();

// In a forked child: an entry a vanished thread was writing (its sequence
// odd) is emptied and its sequence made even again, or readers would wait
// for the write to end for ever.
void attribute_cache_after_fork();

// Moves the (still empty) cache table from static storage into the heap;
// called by the process entry once the heap is prepared, before any class
// lookup. Does nothing once an entry may have been filled.
void attribute_cache_use_heap();

// Whether the class has the attribute anywhere along its MRO.
bool type_has_attr_cached(ObjectHeader* cls, ObjectHeader* interned_name);

// For tests: gives `cls` the version tag `tag` (0: none). Any other class
// reachable from `root` (the class `object`) that holds the tag loses it,
// the cache entries of the tag are wiped and the counter moves past it, so
// lookups never see another class's attributes.
void type_set_version_tag_exclusive(ObjectHeader* root, ObjectHeader* cls, uint32_t tag);

// For tests: the next tag the counter would hand out, and setting it.
uint32_t version_tag_counter();
void set_version_tag_counter(uint32_t v);

}  // namespace dz
