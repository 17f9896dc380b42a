// The itertools module: the function tee and 22 iterator classes. Every
// class is built once per process and shared by every interpreter's module.
#include "modules/itertools/itertools_module.h"

#include <utility>

#include "modules/itertools/itertools_internal.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/descr/descr.h"
#include "runtime/object/core_api.h"
#include "runtime/support/fault.h"
#include "runtime/types/inherit.h"
#include "types/containers/seq_common.h"

namespace dz {

// Copies the spec into a slot record, creates the class from it, then adds what needs an existing
// class object: the doc entry, the __dict__ property and, last, the cleared constructor. Each call
// makes another class, so callers must keep the result; tee_class() holds it in a function-local
// static, which C++ initialises once even when threads race.
ObjectHeader* make_itertools_class(const ItertoolsClassSpec& spec) {
    CoreContext& ctx = global_context();
    // The record takes the spec's pointers as they are, without copying the strings or the method
    // table behind them. tee_class() passes literals and a constant table, which live as long as
    // the process.
    TypeSlotRecord rec;
    rec.name = spec.name;
    rec.flags = spec.flags;
    rec.doc = spec.doc;
    rec.basic_size = spec.basic_size;
    rec.tp_new = spec.tp_new;
    // Both iteration slots are set together or not at all. With a next function, iter() on an
    // instance gives the instance itself; _tee_dataobject passes null and so gets neither slot
    // here.
    if (spec.next) {
        rec.tp_iter = &iter_return_self;
        rec.tp_iternext = spec.next;
    }
    rec.tp_repr = spec.repr;
    rec.methods = spec.methods;
    rec.method_count = spec.method_count;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    // The doc, less a leading signature, is also the class's own __doc__
    // entry (_grouper has none).
    if (spec.doc && !type_own_attr_get(cls, ctx.names.__doc__))
        type_set_attr(cls, ctx.names.__doc__, new_str(doc_without_signature(spec.name, spec.doc)));
    // new_itertools_instance tests the same flag on the class before it allocates a dict, so this
    // property and the dict behind it go together.
    if (spec.flags & tpflags::HAS_DICT)
        add_property(cls, "__dict__", &builtin_instance_dict_get, &builtin_instance_dict_set);
    finish_type_init(cls, "itertools");
    // A class without a constructor of its own (_grouper) takes none from
    // object either, so calling it is refused; it still carries no
    // not-instantiable flag.
    if (!spec.tp_new) slot_set(type_payload(cls)->slots.tp_new, NewFunc(nullptr));
    return cls;
}

// Tries the 64-bit conversion first and compares with zero only when that fails. For example, -5
// gives fits true, value -5, negative true, while 2**70 gives fits false and negative false, and
// its value must not be used.
CallResult<IntValue> int_value(VirtualMachine& vm, ObjectHeader* o) {
    IntValue v;
    v.fits = int_to_i64(o, v.value);
    if (v.fits) {
        v.negative = v.value < 0;
        return v;
    }
    // Zero itself fits 64 bits and never gets here, so "not less than zero" means positive. The
    // comparison goes through the object protocol and can fail, which is why the function returns
    // a CallResult.
    OwnedRef zero = int_from_i64(0);
    DZ_TRY(OwnedRef lt, object_rich_compare(vm, o, zero.get(), PyComparisonOp::Less));
    v.negative = lt.get() == vm.ctx->true_value;
    return v;
}

namespace {

// Stores the classes as attributes of the new module. The first run builds those not yet built; a
// later run gets the same class objects from the getters.
VoidResult itertools_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    // The table holds getters rather than classes, so a class is built when the loop reaches it.
    // The attribute name is given separately because the class's own name carries the module
    // prefix, as in "itertools._tee".
    const std::pair<ObjectHeader* (*)(), const char*> classes[] = {
        {&chain_class, "chain"},
        {&compress_class, "compress"},
        {&count_class, "count"},
        {&cycle_class, "cycle"},
        {&repeat_class, "repeat"},
        {&starmap_class, "starmap"},
        {&takewhile_class, "takewhile"},
        {&dropwhile_class, "dropwhile"},
        {&groupby_class, "groupby"},
        {&grouper_class, "_grouper"},
        {&islice_class, "islice"},
        {&filterfalse_class, "filterfalse"},
        {&accumulate_class, "accumulate"},
        {&tee_dataobject_class, "_tee_dataobject"},
        {&tee_class, "_tee"},
        {&product_class, "product"},
        {&combinations_class, "combinations"},
        {&cwr_class, "combinations_with_replacement"},
        {&permutations_class, "permutations"},
        {&zip_longest_class, "zip_longest"},
        {&pairwise_class, "pairwise"},
        {&batched_class, "batched"},
    };
    // A failed store ends in fatal_fault instead of coming back as a Python exception, so the only
    // result returned is success.
    for (auto [get, name] : classes)
        if (set_attr(vm, module, intern_str(name), get()).is_err())
            fatal_fault("itertools: the module could not be set up");
    return {};
}

// Holds tee alone, since the classes are added by itertools_module_exec. The flags leave out
// KEYWORDS, and itertools_tee also refuses keyword arguments itself.
const PyMethodDef kItertoolsMethods[] = {
    {"tee", &itertools_tee, methflags::FASTCALL,
     "tee(iterable, n=2, /)\n--\n\nReturns a tuple of n independent iterators."},
};

}  // namespace

const PyModuleDef kItertoolsModuleDef = {
    "itertools", kItertoolsMethods, static_cast<uint32_t>(std::size(kItertoolsMethods)),
    "Functional tools for creating and using iterators.\n"
    "\n"
    "Infinite iterators:\n"
    "count(start=0, step=1) --> start, start+step, start+2*step, ...\n"
    "cycle(p) --> p0, p1, ... plast, p0, p1, ...\n"
    "repeat(elem [,n]) --> elem, elem, elem, ... endlessly or up to n times\n"
    "\n"
    "Iterators terminating on the shortest input sequence:\n"
    "accumulate(p[, func]) --> p0, p0+p1, p0+p1+p2\n"
    "batched(p, n) --> [p0, p1, ..., p_n-1], [p_n, p_n+1, ..., p_2n-1], ...\n"
    "chain(p, q, ...) --> p0, p1, ... plast, q0, q1, ...\n"
    "chain.from_iterable([p, q, ...]) --> p0, p1, ... plast, q0, q1, ...\n"
    "compress(data, selectors) --> (d[0] if s[0]), (d[1] if s[1]), ...\n"
    "dropwhile(predicate, seq) --> seq[n], seq[n+1], starting when predicate fails\n"
    "groupby(iterable[, keyfunc]) --> sub-iterators grouped by value of keyfunc(v)\n"
    "filterfalse(predicate, seq) --> elements of seq where predicate(elem) is False\n"
    "islice(seq, [start,] stop [, step]) --> elements from\n"
    "       seq[start:stop:step]\n"
    "pairwise(s) --> (s[0],s[1]), (s[1],s[2]), (s[2], s[3]), ...\n"
    "starmap(fun, seq) --> fun(*seq[0]), fun(*seq[1]), ...\n"
    "tee(it, n=2) --> (it1, it2 , ... itn) splits one iterator into n\n"
    "takewhile(predicate, seq) --> seq[0], seq[1], until predicate fails\n"
    "zip_longest(p, q, ...) --> (p[0], q[0]), (p[1], q[1]), ...\n"
    "\n"
    "Combinatoric generators:\n"
    "product(p, q, ... [repeat=1]) --> cartesian product\n"
    "permutations(p[, r])\n"
    "combinations(p, r)\n"
    "combinations_with_replacement(p, r)",
    nullptr, &itertools_module_exec};

}  // namespace dz
