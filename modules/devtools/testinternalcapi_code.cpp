// Code-object inspection for _testinternalcapi: frame size, local kinds,
// the returns-only-None test, and the census of a code object's variables
// (get_code_var_counts, verify_stateless_code).
#include <string>
#include <unordered_set>
#include <vector>

#include "compiler/codegen/bytecode/code_units.h"
#include "compiler/codegen/bytecode/opcode.h"
#include "modules/devtools/testinternalcapi.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/function.h"
#include "runtime/call/method_def.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/set.h"
#include "types/containers/set_table.h"
#include "types/numbers/int.h"
#include "vm/code/code_object.h"

namespace dz {

namespace {

// Answers questions about a code object by reading its tables and instruction units, without
// running it. Simple queries unwrap one argument with code_arg and read the local kinds, constants
// or units directly. The two census functions share a longer path: bind_counts turns the call into
// a CountInputs, count_vars fills a VarCounts from the local kinds and then from the instructions
// walk decodes, and the caller either spreads the totals over nested dicts or turns some of them
// into errors. The caller's name sets are updated during the census, so they carry state from one
// call to the next.
constexpr uint8_t kArgBits = 0x02 | 0x04 | 0x08;

// Skips the d.bound leading arguments and takes exactly one more. The returned pointer refers into
// the object held by keep, so keep must live as long as the pointer is used.
CallResult<CodeObject*> code_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, OwnedRef& keep) {
    ArgBinder b(vm, args, d, d.bound + 1, d.bound + 1);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    keep = b.required();
    DZ_CHECK(b.finish());
    CodeObject* c = payload_of<CodeObject>(keep.get());
    if (!c) return new_downcast_type_error(vm, vm.ctx->code_type, keep.get());
    return c;
}

// One decoded instruction: its base opcode and full argument.
struct WalkedInstr {
    uint8_t op;
    uint32_t arg;
};

// Every instruction in order: inline caches skipped, EXTENDED_ARG folded
// into the argument, specialised forms read as their base.
std::vector<WalkedInstr> walk(const CodeObject& c) {
    std::vector<WalkedInstr> out;
    // Argument bits gathered from EXTENDED_ARG prefixes that still wait for their instruction.
    uint32_t ext = 0;
    for (uint32_t i = 0; i < c.units.size;) {
        uint16_t u = c.units.units[i].load(std::memory_order_acquire);
        uint8_t op = uint8_t(deopt_opcode(Opcode(unit_opcode(u))));
        // Each prefix moves up by eight bits: a prefix argument of 1 followed by a unit argument
        // of 4 gives (1 << 8) | 4 = 260.
        uint32_t arg = (ext << 8) | unit_arg(u);
        // The step comes before the EXTENDED_ARG test so that the continue below still advances.
        // The cache count is looked up by the base opcode, and skipping those units keeps cache
        // data from being read as instructions.
        i += 1 + cache_entries(op);
        if (op == uint8_t(Opcode::EXTENDED_ARG)) {
            ext = arg;
            continue;
        }
        // A prefix belongs to one instruction only; without the reset the next one would inherit
        // its high bits.
        ext = 0;
        out.push_back({op, arg});
    }
    return out;
}

ObjResult f_get_co_framesize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef keep;
    DZ_TRY(CodeObject * c, code_arg(vm, args, d, keep));
    // One slot per local, cell or free variable, plus the deepest stack, plus one: 3 slots and a
    // depth of 4 give 8.
    return new_int_i64(int64_t(c->localsplus_kinds.size()) + c->max_stackdepth + 1);
}

ObjResult f_get_co_localskinds(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef keep;
    DZ_TRY(CodeObject * c, code_arg(vm, args, d, keep));
    OwnedRef dict = new_dict_object();
    // The two tables run in parallel, and stopping at the shorter one keeps both indexes in range.
    for (size_t i = 0; i < c->localsplus_kinds.size() && i < c->localsplus_names.size(); ++i)
        DZ_CHECK(dict_set_item(vm, dict.get(), c->localsplus_names[i].get(), new_int_i64(c->localsplus_kinds[i]).get()));
    return dict;
}

// Decides from the bytecode alone. If None is among the constants, every RETURN_VALUE must
// directly follow a LOAD_CONST of it; if it is not, no RETURN_VALUE may occur at all.
ObjResult f_code_returns_only_none(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef keep;
    DZ_TRY(CodeObject * c, code_arg(vm, args, d, keep));
    auto result = [&](bool v) { return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value); };
    // Any one of these flag bits settles the answer as false before the constants or instructions
    // are looked at.
    if (c->co_flags & (0x20 | 0x80 | 0x100 | 0x200)) return result(false);
    if (c->units.size == 0) return result(true);
    // Stays -1 when the constants hold no None, which selects the second half of the function.
    int64_t none_index = -1;
    for (size_t i = 0; i < c->co_consts.size(); ++i)
        if (c->co_consts[i].get() == vm.ctx->none_value) {
            none_index = int64_t(i);
            break;
        }
    auto unit = [&](uint32_t i) { return c->units.units[i].load(std::memory_order_acquire); };
    const uint8_t kReturn = uint8_t(Opcode::RETURN_VALUE);
    if (none_index >= 0) {
        for (uint32_t i = 0; i < c->units.size; ++i) {
            if (unit_opcode(unit(i)) != kReturn) continue;
            // A return in the first unit has no load before it, and leaving here also keeps i - 1
            // from wrapping around.
            if (i == 0) return result(false);
            uint16_t prev = unit(i - 1);
            // With None at index 2, LOAD_CONST 2 before the return passes, while LOAD_CONST 0
            // makes the result false. The opcode is mapped to its base first, so a specialised
            // load also matches.
            if (deopt_opcode(Opcode(unit_opcode(prev))) != Opcode::LOAD_CONST || unit_arg(prev) != none_index)
                return result(false);
        }
        return result(true);
    }
    // A quick exit for code that ends in a return; the loop below covers the rest.
    if (unit_opcode(unit(c->units.size - 1)) == kReturn) return result(false);
    // Without a None constant, any RETURN_VALUE counts as returning something else. Code that has
    // none, for example because it always raises, gives true.
    for (uint32_t i = 0; i < c->units.size; ++i)
        if (unit_opcode(unit(i)) == kReturn) return result(false);
    return result(true);
}

// The totals are tied together: locals_total is args_total + numpure + cells_numothers,
// unbound_total is numattrs + globals_total + unbound_numunknown, and total is numfree +
// locals_total + unbound_total. An argument that is also a cell appears under both args and cells,
// but only once in locals_total.
struct VarCounts {
    int32_t args_total = 0, numposonly = 0, numposorkw = 0, numkwonly = 0, varargs = 0, varkwargs = 0;
    int32_t locals_total = 0, numpure = 0;
    int32_t cells_total = 0, cells_numargs = 0, cells_numothers = 0;
    int32_t hidden_total = 0, hidden_numpure = 0, hidden_numcells = 0;
    int32_t total = 0, numfree = 0;
    int32_t unbound_total = 0, numattrs = 0, unbound_numunknown = 0;
    int32_t globals_total = 0, numglobal = 0, numbuiltin = 0, globals_numunknown = 0;
};

// The arguments shared by get_code_var_counts and verify_stateless_code.
struct CountInputs {
    OwnedRef code_obj;  // the code object
    // An empty reference means the argument was left out or was None. The two name sets are the
    // caller's own objects, and count_vars adds names to them.
    OwnedRef globalnames, attrnames, globalsns, builtinsns;
};

// A missing set contains nothing. The payload is read unchecked, so a non-null set must already
// have passed the type test in bind_counts. The lookup can fail, and the error is handed on.
CallResult<bool> in_set(VirtualMachine& vm, ObjectHeader* set, ObjectHeader* name) {
    if (!set) return false;
    return set_contains(payload_unchecked<PySet>(set)->table, name, vm);
}

// Works in two stages: the local kinds are counted straight into v, then the instructions are
// counted into a copy. The code object is read unchecked, which relies on bind_counts having
// stored a real one.
VoidResult count_vars(VirtualMachine& vm, const CountInputs& in, VarCounts& v) {
    CodeObject* c = payload_unchecked<CodeObject>(in.code_obj.get());
    for (uint8_t k : c->localsplus_kinds) {
        // Free variables belong to an enclosing scope, so they are left out of locals_total and
        // every count below.
        if (k & 0x80) {
            ++v.numfree;
            continue;
        }
        ++v.locals_total;
        // Bit 0x08 is tested first and marks a variadic argument, positional with 0x02 and keyword
        // without it. Otherwise 0x02 and 0x04 say whether the argument can be passed by position
        // and by keyword. Kind 0x26 has both of these and lands in numposorkw.
        if (k & kArgBits) {
            ++v.args_total;
            if (k & 0x08) {
                if (k & 0x02)
                    v.varargs = 1;
                else
                    v.varkwargs = 1;
            } else if (!(k & 0x02)) {
                ++v.numkwonly;
            } else if (!(k & 0x04)) {
                ++v.numposonly;
            } else {
                ++v.numposorkw;
            }
            // Kinds with 0x80 have already left the loop, so a value of 0x40 or more means that
            // the cell bit is set.
            if (k >= 0x40) {
                ++v.cells_total;
                ++v.cells_numargs;
            }
        } else if (k < 0x40) {
            ++v.numpure;
            // The hidden bit is looked at only for locals that are not arguments, here for plain
            // ones and below for cells.
            if (k & 0x10) {
                ++v.hidden_total;
                ++v.hidden_numpure;
            }
        } else {
            ++v.cells_total;
            ++v.cells_numothers;
            if (k & 0x10) {
                ++v.hidden_total;
                ++v.hidden_numcells;
            }
        }
    }
    const int32_t nnames = int32_t(c->co_names.size());
    // Until the instructions are read, every name counts as unknown.
    v.unbound_total = v.unbound_numunknown = nnames;
    v.total = v.numfree + v.locals_total + nnames;

    VarCounts w = v;  // the bytecode counts go in only when the walk succeeds
    // These compare names by address. The pointers stay valid because in.code_obj keeps the code
    // object, and with it co_names, alive.
    std::unordered_set<ObjectHeader*> seen_globals, seen_attrs;
    int32_t counted = 0, dupes = 0;
    for (const WalkedInstr& ins : walk(*c)) {
        bool attr = ins.op == uint8_t(Opcode::LOAD_ATTR);
        // Names used only by other instructions are never counted here and so remain in
        // unbound_numunknown.
        if (!attr && ins.op != uint8_t(Opcode::LOAD_GLOBAL)) continue;
        // The name index sits above the lowest bit of the argument, so an argument of 7 refers to
        // name 3.
        uint32_t idx = ins.arg >> 1;
        if (idx >= uint32_t(nnames)) return new_value_error(vm, "name index out of range in code");
        ObjectHeader* name = c->co_names[idx].get();
        auto& own = attr ? seen_attrs : seen_globals;
        auto& other = attr ? seen_globals : seen_attrs;
        ObjectHeader* caller = attr ? in.attrnames.get() : in.globalnames.get();
        ObjectHeader* other_caller = attr ? in.globalnames.get() : in.attrnames.get();
        // A name counts once for each kind of use. One that the caller's set already holds is
        // passed over too, and since counted does not grow for it, it ends up among the unknown
        // names.
        if (own.count(name)) continue;
        DZ_TRY(bool known, in_set(vm, caller, name));
        if (known) continue;
        own.insert(name);
        // The name goes into the caller's set at once, so a later failure in this loop leaves it
        // there.
        if (caller) DZ_CHECK(set_add(payload_unchecked<PySet>(caller)->table, name, vm));
        ++counted;
        if (attr) {
            ++w.numattrs;
        } else {
            ++w.globals_total;
            bool found = false;
            // Globals are asked before builtins, so a name found in both counts as a global only.
            if (in.globalsns) {
                DZ_TRY(bool g, dict_contains_key(vm, in.globalsns.get(), name));
                if (g) {
                    ++w.numglobal;
                    found = true;
                }
            }
            if (!found && in.builtinsns) {
                DZ_TRY(bool bi, dict_contains_key(vm, in.builtinsns.get(), name));
                if (bi) {
                    ++w.numbuiltin;
                    found = true;
                }
            }
            if (!found) ++w.globals_numunknown;
        }
        // A name read both as a global and as an attribute has one co_names entry but stands for
        // two variables, so its second use adds one to the totals.
        bool dup = other.count(name) != 0;
        if (!dup) {
            DZ_TRY(bool o, in_set(vm, other_caller, name));
            dup = o;
        }
        if (dup) ++dupes;
    }
    w.total += dupes;
    w.unbound_total = nnames + dupes;
    // Take three names: x read as a global and as an attribute, y as a global, z by some other
    // instruction. Then counted is 3 and dupes is 1, so unbound_total is 4 and one name stays
    // unknown.
    w.unbound_numunknown = w.unbound_total - counted;
    v = w;
    return VoidResult();
}

std::string quoted_type_error(const char* what, const char* param, ObjectHeader* value) {
    return std::string("expected a ") + what + " for \"" + param + "\", got " + type_short_name(value->type_obj());
}

// Binds code, the optional names sets and namespaces, in the order of the
// parameters, and checks them in the documented order.
VoidResult bind_counts(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool with_attrs, CountInputs& in) {
    ArgBinder b(vm, args, d, d.bound, d.bound + (with_attrs ? 5 : 4));
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    // Held in a local first, because the argument may be a function whose code object is what the
    // census needs.
    OwnedRef code = b.pos_or_kw("code", true, 1);
    in.globalnames = b.pos_or_kw("globalnames");
    if (with_attrs) in.attrnames = b.pos_or_kw("attrnames");
    OwnedRef globalsns = b.pos_or_kw("globalsns");
    OwnedRef builtinsns = b.pos_or_kw("builtinsns");
    DZ_CHECK(b.finish());
    if (payload_of<CodeObject>(code.get())) {
        in.code_obj = std::move(code);
    } else if (PyFunction* f = payload_of<PyFunction>(code.get())) {
        in.code_obj = OwnedRef::borrow(f->code.get());
        // A function supplies its own namespaces as defaults; explicit arguments further down
        // replace them.
        in.globalsns = OwnedRef::borrow(f->globals.get());
        if (f->builtins && is_dict(f->builtins.get())) in.builtinsns = OwnedRef::borrow(f->builtins.get());
    } else {
        return new_type_error(vm, "argument must be a code object or a function");
    }
    auto none_or = [&](OwnedRef& r) { return r && r.get() != vm.ctx->none_value; };
    // None counts as not given, so a function's own globals stay in place.
    if (none_or(globalsns)) {
        if (!is_dict(globalsns.get())) return new_type_error(vm, quoted_type_error("dict", "globalsns", globalsns.get()));
        in.globalsns = std::move(globalsns);
    }
    if (none_or(builtinsns)) {
        if (!is_dict(builtinsns.get())) return new_type_error(vm, quoted_type_error("dict", "builtinsns", builtinsns.get()));
        in.builtinsns = std::move(builtinsns);
    }
    for (auto [ref, name] : {std::pair{&in.globalnames, "globalnames"}, std::pair{&in.attrnames, "attrnames"}}) {
        // Clearing the reference turns None into the empty state that in_set and count_vars take
        // as no set. Without with_attrs, attrnames is already empty and passes here too.
        if (!none_or(*ref)) {
            *ref = OwnedRef();
            continue;
        }
        // The payload test matters as much as the type test, since the set tables are later
        // reached without a check.
        if (!object_is_instance_of_type(ref->get(), vm.ctx->set_type) || !payload_of<PySet>(ref->get()))
            return new_type_error(vm, quoted_type_error("set", name, ref->get()));
    }
    return VoidResult();
}

ObjResult f_get_code_var_counts(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    CountInputs in;
    DZ_CHECK(bind_counts(vm, args, d, true, in));
    VarCounts v;
    DZ_CHECK(count_vars(vm, in, v));
    auto put = [&](ObjectHeader* dict, const char* key, int32_t n) {
        return dict_set_item(vm, dict, new_str(key).get(), new_int_i64(n).get());
    };
    // Inserts an empty dict into its parent and returns a reference to that same dict, so the
    // entries put into it later show up in the parent.
    auto sub = [&](ObjectHeader* dict, const char* key) {
        OwnedRef s = new_dict_object();
        (void)dict_set_item(vm, dict, new_str(key).get(), s.get());
        return s;
    };
    OwnedRef top = new_dict_object();
    DZ_CHECK(put(top.get(), "total", v.total));
    OwnedRef locals = sub(top.get(), "locals");
    DZ_CHECK(put(locals.get(), "total", v.locals_total));
    OwnedRef a = sub(locals.get(), "args");
    DZ_CHECK(put(a.get(), "total", v.args_total));
    DZ_CHECK(put(a.get(), "numposonly", v.numposonly));
    DZ_CHECK(put(a.get(), "numposorkw", v.numposorkw));
    DZ_CHECK(put(a.get(), "numkwonly", v.numkwonly));
    DZ_CHECK(put(a.get(), "varargs", v.varargs));
    DZ_CHECK(put(a.get(), "varkwargs", v.varkwargs));
    DZ_CHECK(put(locals.get(), "numpure", v.numpure));
    OwnedRef cells = sub(locals.get(), "cells");
    DZ_CHECK(put(cells.get(), "total", v.cells_total));
    DZ_CHECK(put(cells.get(), "numargs", v.cells_numargs));
    DZ_CHECK(put(cells.get(), "numothers", v.cells_numothers));
    OwnedRef hidden = sub(locals.get(), "hidden");
    DZ_CHECK(put(hidden.get(), "total", v.hidden_total));
    DZ_CHECK(put(hidden.get(), "numpure", v.hidden_numpure));
    DZ_CHECK(put(hidden.get(), "numcells", v.hidden_numcells));
    DZ_CHECK(put(top.get(), "numfree", v.numfree));
    OwnedRef unbound = sub(top.get(), "unbound");
    DZ_CHECK(put(unbound.get(), "total", v.unbound_total));
    DZ_CHECK(put(unbound.get(), "numattrs", v.numattrs));
    DZ_CHECK(put(unbound.get(), "numunknown", v.unbound_numunknown));
    OwnedRef g = sub(unbound.get(), "globals");
    DZ_CHECK(put(g.get(), "total", v.globals_total));
    DZ_CHECK(put(g.get(), "numglobal", v.numglobal));
    DZ_CHECK(put(g.get(), "numbuiltin", v.numbuiltin));
    DZ_CHECK(put(g.get(), "numunknown", v.globals_numunknown));
    return top;
}

// Runs the census without attribute names and turns its counts into errors. The order of the tests
// decides which message is given when several apply; None means the code passed.
ObjResult f_verify_stateless_code(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    CountInputs in;
    DZ_CHECK(bind_counts(vm, args, d, false, in));
    VarCounts v;
    DZ_CHECK(count_vars(vm, in, v));
    // Makes numbuiltin positive whenever a builtins namespace is known, even if no builtin was
    // used. One unknown global is then refused, whereas without such a namespace it is let
    // through.
    if (in.builtinsns) ++v.numbuiltin;
    if (v.numfree > 0) return new_value_error(vm, "closures not supported");
    if (v.numglobal > 0) return new_value_error(vm, "globals not supported");
    if (v.numbuiltin > 0 && v.globals_numunknown > 0) return new_value_error(vm, "globals not supported");
    return OwnedRef::borrow(vm.ctx->none_value);
}

}  // namespace

// The exported functions only forward, since the implementations sit in the unnamed namespace and
// cannot be linked from elsewhere.
ObjResult testinternalcapi_get_co_framesize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return f_get_co_framesize(vm, args, d);
}
ObjResult testinternalcapi_get_co_localskinds(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return f_get_co_localskinds(vm, args, d);
}
ObjResult testinternalcapi_code_returns_only_none(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return f_code_returns_only_none(vm, args, d);
}
ObjResult testinternalcapi_get_code_var_counts(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return f_get_code_var_counts(vm, args, d);
}
ObjResult testinternalcapi_verify_stateless_code(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return f_verify_stateless_code(vm, args, d);
}

}  // namespace dz
