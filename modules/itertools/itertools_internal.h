// Machinery shared by the itertools classes: building a class once per
// process and creating an instance of a (possibly derived) class.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/call/method_def.h"
#include "runtime/object/alloc.h"
#include "runtime/object/result.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"

namespace dz {

struct ItertoolsClassSpec {
    const char* name;  // "itertools.<name>"
    uint64_t flags;
    const char* doc;   // may be null
    uint32_t basic_size;
    NewFunc tp_new;
    IterNextFunc next;  // null: no iteration slots
    UnaryFunc repr = nullptr;
    const PyMethodDef* methods = nullptr;
    uint32_t method_count = 0;
};

// Builds the class described by `spec` (module "itertools").
ObjectHeader* make_itertools_class(const ItertoolsClassSpec& spec);

// The flag words the classes use.
constexpr uint64_t kFlagsSub = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;  // 0x500
constexpr uint64_t kFlagsSubDict = kFlagsSub | tpflags::HAS_DICT;

// A new instance of `cls` (which must derive from `base` and share its basic
// size) with a default-constructed payload P; the caller fills the payload.
template <class P>
CallResult<OwnedRef> new_itertools_instance(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* base) {
    DZ_CHECK(check_instance_class(vm, cls, base));
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    return alloc_emplace<P>(OwnedRef::borrow(cls), std::move(dict));
}

// The value of an int instance: `fits` when it fits 64 bits, else only its
// sign is known.
struct IntValue {
    int64_t value = 0;
    bool fits = false;
    bool negative = false;
};
CallResult<IntValue> int_value(VirtualMachine& vm, ObjectHeader* o);

// Registers a filled instance with the cycle collector.
inline OwnedRef track(OwnedRef obj) {
    gc_track(obj.get());
    return obj;
}

// Collector traversal helpers: a null field is skipped.
inline void visit_ref(const OwnedRef& r, VisitFn visit, void* ctx) {
    if (r) visit(r.get(), ctx);
}
inline void visit_refs(const std::vector<OwnedRef>& v, VisitFn visit, void* ctx) {
    for (const OwnedRef& r : v) visit_ref(r, visit, ctx);
}

// The classes, each built on first use.
ObjectHeader* chain_class();
ObjectHeader* compress_class();
ObjectHeader* count_class();
ObjectHeader* cycle_class();
ObjectHeader* repeat_class();
ObjectHeader* starmap_class();
ObjectHeader* takewhile_class();
ObjectHeader* dropwhile_class();
ObjectHeader* groupby_class();
ObjectHeader* grouper_class();
ObjectHeader* islice_class();
ObjectHeader* filterfalse_class();
ObjectHeader* accumulate_class();
ObjectHeader* tee_dataobject_class();
ObjectHeader* tee_class();
ObjectHeader* product_class();
ObjectHeader* combinations_class();
ObjectHeader* cwr_class();
ObjectHeader* permutations_class();
ObjectHeader* zip_longest_class();
ObjectHeader* pairwise_class();
ObjectHeader* batched_class();

// itertools.tee(iterable, n=2, /): a module function.
ObjResult itertools_tee(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

}  // namespace dz
