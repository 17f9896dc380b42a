// The code object: construction, the layout of frame slots, and the
// Python-visible class (constructor, replace, properties, equality, hash,
// repr, _varname_from_oparg).
#include "vm/code/code_object.h"
#include "vm/eval/monitoring.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "compiler/codegen/bytecode/location_table.h"
#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/containers/seq_common.h"
#include "types/containers/tuple.h"
#include "vm/code/int32_args.h"
#include "vm/code/code_locations.h"
#include "vm/code/code_verify.h"

namespace dz {

namespace {

// Builds code objects from a CodeParts bundle, lays out their frame slots and exposes them to
// Python as the code class. The constructor and replace both gather converted arguments, intern
// the names, compute the slot kinds and hand the parts to new_code_object, marking bytecode that
// still needs verifying. That verification happens once, in check_code_at_first_run, under a
// process-wide mutex that readers of unchecked code also take, because it may rewrite units in
// place. The co_code view undoes those rewrites, and equality and hashing are built on that view.
// Name comparisons go by pointer throughout, which is why names are interned on the way in.
void code_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    CodeObject* c = payload_unchecked<CodeObject>(o);
    for (const OwnedRef& k : c->co_consts) visit(k.get(), ctx);
}

}  // namespace

// The traversal reports only the constants, as they can be arbitrary objects; the other references
// held here are names and the file path. A new field that can hold arbitrary objects has to be
// visited as well.
DZ_DEFINE_PAYLOAD(CodeObject, &code_traverse, nullptr);

// ---- layout of frame slots -------------------------------------------------------------

namespace {

// Finds names by identity: a linear scan for short lists, a hash map beyond.
// The position of the first occurrence, or -1.
class NameIndex {
public:
    // The map is filled from the last name to the first, so a repeated name ends up with its
    // earliest position, the same answer the linear scan gives. The index keeps a reference to the
    // vector, which must outlive it and stay unchanged while it is used.
    explicit NameIndex(const std::vector<OwnedRef>& names) : names_(names) {
        if (names.size() > kLinear)
            for (size_t i = names.size(); i-- > 0;) map_[names[i].get()] = i;
    }
    // Compares pointers and not text, so two equal strings match only if both were interned.
    int64_t find(ObjectHeader* name) const {
        if (names_.size() > kLinear) {
            auto it = map_.find(name);
            return it == map_.end() ? -1 : int64_t(it->second);
        }
        for (size_t i = 0; i < names_.size(); ++i)
            if (names_[i].get() == name) return int64_t(i);
        return -1;
    }

private:
    // Up to and including 16 names are scanned directly and the map stays empty; from 17 on the
    // map answers. The constructor and find must test the same bound, or find would look in a map
    // that was not filled.
    static constexpr size_t kLinear = 16;
    const std::vector<OwnedRef>& names_;
    std::unordered_map<ObjectHeader*, size_t> map_;
};

// OwnedRef is cloned explicitly, so each copied element holds a reference of its own and the
// source list is left intact.
std::vector<OwnedRef> clone_refs(const std::vector<OwnedRef>& v) {
    std::vector<OwnedRef> out;
    out.reserve(v.size());
    for (const OwnedRef& r : v) out.push_back(r.clone());
    return out;
}

}  // namespace

// The slot order is the varnames, then the cellvars that are not also varnames, then the freevars.
// With varnames (a, b), cellvars (b, c) and freevars (d) the result is a, b, c, d: b keeps its
// place among the varnames. compute_localsplus_kinds walks the lists in the same order, and a
// change to one needs the same change in the other.
std::vector<OwnedRef> build_localsplus_names(const std::vector<OwnedRef>& varnames,
                                             const std::vector<OwnedRef>& cellvars,
                                             const std::vector<OwnedRef>& freevars) {
    std::vector<OwnedRef> out;
    out.reserve(varnames.size() + cellvars.size() + freevars.size());
    for (const OwnedRef& n : varnames) out.push_back(n.clone());
    NameIndex in_varnames(varnames);
    // A parameter or local captured by an inner function appears in both lists but gets one slot,
    // so it is skipped here.
    for (const OwnedRef& n : cellvars)
        if (in_varnames.find(n.get()) < 0) out.push_back(n.clone());
    for (const OwnedRef& n : freevars) out.push_back(n.clone());
    return out;
}

// Produces one kind byte per slot, parallel to build_localsplus_names. Parameters fill the first
// varnames in the order positional-only, positional-or-keyword, keyword-only, *args, **kwargs.
// With posonlyargcount 1, argcount 3, kwonlyargcount 1 and VARARGS, slot 0 is positional only,
// slots 1 and 2 take both forms, slot 3 is keyword only and slot 4 is *args. Hidden slots are not
// known here; mark_hidden_slots adds them afterwards.
std::vector<uint8_t> compute_localsplus_kinds(uint32_t posonlyargcount, uint32_t argcount,
                                              uint32_t kwonlyargcount, uint32_t flags,
                                              const std::vector<OwnedRef>& varnames,
                                              const std::vector<OwnedRef>& cellvars,
                                              const std::vector<OwnedRef>& freevars) {
    const size_t nvars = varnames.size();
    std::vector<uint8_t> kinds(nvars, kLocalPlain);
    size_t i = 0;
    // Marks the next `count` slots (cut at the end of the varnames).
    auto mark = [&](uint64_t count, uint8_t kind) {
        // The cursor i is shared by all the calls, so their order decides which slot gets which
        // kind. Stopping at nvars keeps oversized counts from writing past the vector;
        // parameter_layout_problem reports such counts later.
        for (uint64_t k = 0; k < count && i < nvars; ++k) kinds[i++] = kind;
    };
    mark(posonlyargcount, kLocalPlain | kLocalPosArg);
    // argcount includes the positional-only parameters, so only the difference is marked. The
    // comparison comes first because the unsigned subtraction would wrap when posonlyargcount is
    // the larger.
    mark(argcount > posonlyargcount ? argcount - posonlyargcount : 0, kLocalPlain | kLocalPosArg | kLocalKwArg);
    mark(kwonlyargcount, kLocalPlain | kLocalKwArg);
    if (flags & coflags::VARARGS) mark(1, kLocalPlain | kLocalVarArg | kLocalPosArg);
    if (flags & coflags::VARKEYWORDS) mark(1, kLocalPlain | kLocalVarArg | kLocalKwArg);
    kinds.reserve(nvars + cellvars.size() + freevars.size());
    NameIndex in_varnames(varnames);
    for (const OwnedRef& cell : cellvars) {
        // A cell that is also a varname gains the cell bit on its existing slot, keeping its
        // parameter bits; any other cell gets a new slot after the varnames.
        int64_t at = in_varnames.find(cell.get());
        if (at >= 0)
            kinds[size_t(at)] |= kLocalCell;
        else
            kinds.push_back(kLocalCell);
    }
    kinds.insert(kinds.end(), freevars.size(), kLocalFree);
    return kinds;
}

// Decodes the location table on first demand. It can be const and run from several threads because
// call_once lets one caller decode while the others wait. When new_code_object was given ready
// locations it has already used up the flag, so this does nothing.
void CodeObject::expand_locations() const {
    locations_ready.call_once(
        [this] { locations_ = decode_location_table(co_linetable, co_firstlineno, units.size); });
}

// Looks at the opcode byte of each unit in turn without working out instruction lengths. A unit
// that merely resembles one of these opcodes can therefore turn the answer to true, but a real one
// is not overlooked.
bool units_use_exception_state(const CodeUnits& units) {
    const uint32_t n = units.size;
    for (uint32_t i = 0; i < n; ++i) {
        switch (unit_opcode(units.units[i].load(std::memory_order_relaxed))) {
        case uint8_t(Opcode::CHECK_EG_MATCH):
        case uint8_t(Opcode::POP_EXCEPT):
        case uint8_t(Opcode::PUSH_EXC_INFO):
        case uint8_t(Opcode::END_ASYNC_FOR):
        case uint8_t(Opcode::INSTRUMENTED_END_ASYNC_FOR):
            return true;
        default:
            break;
        }
    }
    return false;
}

// Takes the parts by value and moves them into a fresh instance of cls. The caller must have
// filled localsplus_kinds, one byte per slot name; a mismatch is a fatal fault and not a Python
// exception, since frames are laid out from both lists.
OwnedRef new_code_object(CodeParts parts, ObjectHeader* cls) {
    OwnedRef obj = alloc_emplace<CodeObject>(OwnedRef::borrow(cls));
    CodeObject& c = *payload_unchecked<CodeObject>(obj.get());
    // An empty slot name list means it is to be derived from the three name lists. This has to
    // happen before those lists are moved out of parts further down.
    c.localsplus_names = parts.localsplus_names.empty()
                             ? build_localsplus_names(parts.varnames, parts.cellvars, parts.freevars)
                             : std::move(parts.localsplus_names);
    if (parts.localsplus_kinds.size() != c.localsplus_names.size())
        fatal_fault("code object slot kinds do not match its slot names");
    c.localsplus_kinds = std::move(parts.localsplus_kinds);
    c.source_path = std::move(parts.filename);
    // The scan reads parts.units and so must precede the move on the next line.
    c.has_exception_opcodes = units_use_exception_state(parts.units) ? 1 : 0;
    c.units = std::move(parts.units);
    // Storing the given locations through call_once marks them as ready, so expand_locations will
    // not decode the line table over them. With lazy_locations the flag stays unused and the first
    // request decodes.
    if (!parts.lazy_locations) {
        std::vector<CodeLocation>& given = parts.locations;
        c.locations_ready.call_once([&] { c.locations_ = std::move(given); });
    }
    c.co_name = std::move(parts.name);
    c.co_qualname = std::move(parts.qualname);
    c.co_consts = std::move(parts.consts);
    c.co_names = std::move(parts.names);
    c.co_varnames = std::move(parts.varnames);
    c.co_cellvars = std::move(parts.cellvars);
    c.co_freevars = std::move(parts.freevars);
    c.co_linetable = std::move(parts.linetable);
    c.co_exceptiontable = std::move(parts.exceptiontable);
    // Bits outside kDefinedMask are dropped, so co_flags can differ from the value passed in.
    c.co_flags = parts.flags & coflags::kDefinedMask;
    c.co_argcount = parts.argcount;
    c.co_posonlyargcount = parts.posonlyargcount;
    c.co_kwonlyargcount = parts.kwonlyargcount;
    // A negative first line is stored as 0, which code_repr then prints as -1.
    c.co_firstlineno = std::max<int32_t>(0, parts.firstlineno);
    // At least one stack slot is recorded even when 0 was asked for. check_outside_code applies
    // the same minimum, so the verifier sees the depth the object will have.
    c.max_stackdepth = std::max<uint32_t>(1, parts.stacksize);
    c.owned_loads = std::move(parts.owned_loads);
    // State 1 means the check is pending, 0 that the code is ready and 2 that the check failed. A
    // relaxed store is enough as no other thread has the object yet.
    if (parts.check_at_first_run) c.check_state.store(1, std::memory_order_relaxed);
    // The collector tracks the object only when its class has HAS_DICT; other code objects are
    // left untracked although they hold constants.
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) gc_track(obj.get());
    return obj;
}

namespace {
// Serialises the first-run checks (which may rewrite borrowed loads) with
// the co_code readers of code not yet checked.
RawMutex g_first_run_check;
}  // namespace

// After a fork the child has only the forking thread, so a mutex held by another thread at that
// moment would stay locked for good. A new mutex is constructed over the old storage without
// destroying or unlocking the old one. Run it before anything in the child takes the lock.
void code_checks_after_fork() { new (&g_first_run_check) RawMutex(); }

// Verifies code marked check_at_first_run. Threads that arrive together queue on the mutex; the
// first does the work and the rest find the state changed. A failure is permanent: the text stays
// in check_failure and each later call raises ValueError with it again.
VoidResult check_code_at_first_run(VirtualMachine& vm, CodeObject* c) {
    {
        // The check allocates: a bad_alloc must not leave the lock held.
        MutexGuard g(g_first_run_check);
        // The state is read again under the lock because another thread may have finished the
        // check while this one waited. Relaxed order suffices here, the mutex providing the
        // ordering.
        if (c->check_state.load(std::memory_order_relaxed) == 1) {
            CodeCheckInput in;
            in.units = &c->units;
            in.localsplus_kinds = &c->localsplus_kinds;
            in.nconsts = uint32_t(c->co_consts.size());
            in.nnames = uint32_t(c->co_names.size());
            in.stacksize = c->max_stackdepth;
            in.flags = c->co_flags;
            in.exceptiontable = c->co_exceptiontable;
            std::string why;
            // The check may turn borrowed loads into owned ones inside the units and lists their
            // positions in owned_loads, which code_co_code_bytes uses to show the original
            // opcodes.
            bool ok = check_code_units(in, c->owned_loads, why);
            if (!ok) c->check_failure = "invalid bytecode: " + why;
            // The release store comes after the units, owned_loads and check_failure are written.
            // A thread that reads 0 or 2 with acquire therefore sees them complete.
            c->check_state.store(ok ? 0 : 2, std::memory_order_release);
        }
    }
    // The exception is created after the mutex has been released.
    if (c->check_state.load(std::memory_order_acquire) == 0) return VoidResult();
    return new_value_error(vm, c->check_failure);
}

// Returns the bytecode as Python should see it: monitored_co_code_bytes supplies the bytes, then
// the loads the verifier made owned are turned back into their borrowed forms. Without the second
// step co_code would change after the first run, and with it the equality and hash of the object.
std::string code_co_code_bytes(const CodeObject& code) {
    // State 0 means the rewriting is over and no lock is needed. In any other state the mutex
    // keeps the check from altering units and owned_loads between the two reads below.
    bool guard = code.check_state.load(std::memory_order_acquire) != 0;
    std::unique_lock<RawMutex> hold(g_first_run_check, std::defer_lock);
    if (guard) hold.lock();
    std::string bytes = monitored_co_code_bytes(code);
    for (uint32_t at : code.owned_loads) {
        // owned_loads holds unit indexes, and a unit is two bytes with the opcode first: index 5
        // addresses byte 10. The argument byte is left alone.
        uint8_t& op = reinterpret_cast<uint8_t&>(bytes[size_t(at) * 2]);
        if (op == uint8_t(Opcode::LOAD_FAST)) op = uint8_t(Opcode::LOAD_FAST_BORROW);
        else if (op == uint8_t(Opcode::LOAD_FAST_LOAD_FAST)) op = uint8_t(Opcode::LOAD_FAST_BORROW_LOAD_FAST_BORROW);
    }
    return bytes;
}

namespace {

// Why the parameter counts do not fit the slots; empty when they do. The
// positional-only parameters are among the argcount ones, and every
// parameter (positional, keyword-only, then *args and **kwargs when the
// flags have them) is bound into one of the first slots, each of which must
// be a plain local (one of the first co_varnames) and no free variable.
std::string parameter_layout_problem(const CodeParts& p) {
    // Tested before the slot count, since the sum below counts argcount alone and would not notice
    // an oversized posonlyargcount.
    if (p.posonlyargcount > p.argcount)
        return fmt::format("code: posonlyargcount ({}) exceeds argcount ({})", p.posonlyargcount, p.argcount);
    // The sum is 64 bits wide: in 32 bits an argcount of 4294967295 plus one keyword-only
    // parameter would wrap to 0 and pass.
    const uint64_t need = uint64_t(p.argcount) + p.kwonlyargcount + ((p.flags & coflags::VARARGS) ? 1 : 0) +
                          ((p.flags & coflags::VARKEYWORDS) ? 1 : 0);
    const std::vector<uint8_t>& kinds = p.localsplus_kinds;
    uint64_t fit = 0;
    while (fit < need && fit < kinds.size() && (kinds[fit] & (kLocalPlain | kLocalFree)) == kLocalPlain) ++fit;
    // With varnames (x), a separate cellvar y and argcount 2, the run of plain slots ends at y, so
    // fit is 1 and need is 2. Cell bits on a plain slot do not end the run, so captured parameters
    // are accepted.
    if (fit < need)
        return fmt::format("code: parameter slots ({}) exceed local names ({})", need, p.varnames.size());
    return {};
}

}  // namespace

// Checks parts at once, before any object exists, where check_code_at_first_run does it on a
// finished object. localsplus_kinds must already be filled in. On false, why holds the reason; on
// true it is the caller's task to pass the same parts on, because the units and owned_loads may
// have been updated together.
bool check_outside_code(CodeParts& p, std::string& why) {
    why = parameter_layout_problem(p);
    if (!why.empty()) return false;
    CodeCheckInput in;
    in.units = &p.units;
    in.localsplus_kinds = &p.localsplus_kinds;
    in.nconsts = uint32_t(p.consts.size());
    in.nnames = uint32_t(p.names.size());
    in.stacksize = std::max<uint32_t>(1, p.stacksize);
    in.flags = p.flags;
    in.exceptiontable = p.exceptiontable;
    return check_code_units(in, p.owned_loads, why);
}

// Unlike code_co_code_bytes this copies the units as they currently stand, without restoring
// borrowed loads. Unit i lands in bytes 2i and 2i+1, opcode then argument. Each unit is loaded
// separately, so the result is not one atomic snapshot if the code is being specialised meanwhile.
std::string code_adaptive_bytes(const CodeObject& code) {
    const uint32_t n = code.units.size;
    std::string out(size_t(n) * 2, '\0');
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t unit = *load_code_unit(code.units, i);
        out[2 * i] = char(unit_opcode(unit));
        out[2 * i + 1] = char(unit_arg(unit));
    }
    return out;
}

// ---- checks shared by the constructor and replace --------------------------------------

namespace {

// The interned forms of a sequence of str objects; `message` for an element
// of another class.
CallResult<std::vector<OwnedRef>> intern_names(VirtualMachine& vm, ObjectHeader* const* items, size_t n,
                                               std::string_view message) {
    std::vector<OwnedRef> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (!is_str(items[i])) return new_type_error(vm, message);
        // Interning gives equal names one shared object, which NameIndex and same_names rely on
        // when they compare pointers.
        out.push_back(OwnedRef::borrow(intern_str_object(items[i])));
    }
    return out;
}

CallResult<std::vector<OwnedRef>> intern_tuple_names(VirtualMachine& vm, ObjectHeader* tuple,
                                                     std::string_view message) {
    PyTuple* t = tuple_payload(tuple);
    return intern_names(vm, t->items, t->size, message);
}

// The units of a co_code value, or ValueError "invalid bytecode: ...".
CallResult<CodeUnits> decode_co_code(VirtualMachine& vm, std::string_view bytes) {
    CodeUnits units;
    DecodeError err;
    if (!code_units_from_bytes(bytes, units, err))
        return new_value_error(vm, fmt::format("invalid bytecode: {}", decode_error_text(err)));
    return units;
}

// Outside optimised code, marks the slots that LOAD_FAST_AND_CLEAR reaches
// as hidden (comprehension variables inlined into module or class code).
VoidResult mark_hidden_slots(VirtualMachine& vm, const CodeUnits& units, uint32_t flags,
                             std::vector<uint8_t>& kinds) {
    // Optimised code is left untouched, so its LOAD_FAST_AND_CLEAR arguments get no range check
    // here.
    if (flags & coflags::OPTIMIZED) return VoidResult();
    uint32_t extended = 0;
    const uint32_t n = units.size;
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t unit = *load_code_unit(units, i);
        // Each EXTENDED_ARG prefix supplies eight higher bits: EXTENDED_ARG 1 followed by
        // LOAD_FAST_AND_CLEAR 4 gives (1 << 8) | 4 = 260. Chained prefixes accumulate through
        // extended.
        uint32_t arg = (extended << 8) | unit_arg(unit);
        uint8_t op = unit_opcode(unit);
        if (op == uint8_t(Opcode::EXTENDED_ARG)) {
            extended = arg;
            continue;
        }
        // A prefix applies to the next instruction only, so it is cleared even when that
        // instruction is of no interest here.
        extended = 0;
        if (op != uint8_t(Opcode::LOAD_FAST_AND_CLEAR)) continue;
        // This runs before the bytecode is verified, so the argument can be any value and must be
        // tested before it indexes kinds.
        if (arg >= kinds.size())
            return new_value_error(vm, fmt::format("code: LOAD_FAST_AND_CLEAR oparg {} out of range", arg));
        kinds[arg] |= kLocalHidden;
    }
    return VoidResult();
}

// Takes the next binder value (positional or keyword `name`, required) and
// converts it; a failed conversion is recorded in the binder.
template <class T, class Convert>
T take_converted(ArgBinder& b, const char* name, uint32_t pos, Convert convert) {
    // An absent or failed argument yields a default T, indistinguishable from a real 0 or null.
    // Callers must get through b.finish(), which reports the recorded error, before they use any
    // of the values.
    OwnedRef v = b.pos_or_kw(name, true, pos);
    if (!v) return T();
    CallResult<T> r = convert(b.vm(), v);
    if (r.is_err()) {
        b.raise(r.take_err());
        return T();
    }
    return r.take();
}

CallResult<uint32_t> as_u32(VirtualMachine& vm, OwnedRef& v) { return int_to_u32(vm, v.get()); }
CallResult<int32_t> as_i32(VirtualMachine& vm, OwnedRef& v) { return int_to_i32(vm, v.get()); }

// Adapts a check that only accepts or rejects an object to the converter shape take_converted and
// take_keyword expect. The object itself is passed through unchanged, its reference moved out of
// v.
template <VoidResult (*Check)(VirtualMachine&, ObjectHeader*)>
CallResult<OwnedRef> checked(VirtualMachine& vm, OwnedRef& v) {
    DZ_CHECK(Check(vm, v.get()));
    return std::move(v);
}
VoidResult check_bytes(VirtualMachine& vm, ObjectHeader* o) {
    // Both tests must hold: the payload is what bytes_view will read, and the class must have
    // bytes in its MRO, so subclasses of bytes are accepted.
    if (has_payload<PyBytes>(o) && type_mro_contains(o->type_obj(), vm.ctx->bytes_type)) return VoidResult();
    return new_downcast_type_error(vm, vm.ctx->bytes_type, o);
}

// Per-unit locations of new units: (line, 1) to (line, 1) for each.
std::vector<CodeLocation> uniform_locations(size_t n, int32_t firstlineno) {
    // Lines below 1 become 1, so a first line of 0 or -3 gives (1, 1) to (1, 1).
    int32_t line = firstlineno >= 1 ? firstlineno : 1;
    CodeLocation loc{};
    loc.line = line;
    loc.col = 1;
    loc.end_line = line;
    loc.end_col = 1;
    return std::vector<CodeLocation>(n, loc);
}

// Takes 18 required arguments in a fixed order; the number given to take_converted is the
// position. Malformed unit bytes, wrong types and counts that do not fit are reported here, while
// the full bytecode check waits until the code is first run.
ObjResult code_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("code");
    ArgBinder b(vm, args, d, 18, 18);
    uint32_t argcount = take_converted<uint32_t>(b, "argcount", 1, as_u32);
    uint32_t posonlyargcount = take_converted<uint32_t>(b, "posonlyargcount", 2, as_u32);
    uint32_t kwonlyargcount = take_converted<uint32_t>(b, "kwonlyargcount", 3, as_u32);
    uint32_t nlocals = take_converted<uint32_t>(b, "nlocals", 4, as_u32);
    uint32_t stacksize = take_converted<uint32_t>(b, "stacksize", 5, as_u32);
    uint32_t flags = take_converted<uint32_t>(b, "flags", 6, as_u32);
    OwnedRef code = take_converted<OwnedRef>(b, "co_code", 7, checked<check_bytes>);
    OwnedRef consts = take_converted<OwnedRef>(b, "consts", 8, checked<downcast_tuple_payload>);
    OwnedRef names = take_converted<OwnedRef>(b, "names", 9, checked<downcast_tuple_payload>);
    OwnedRef varnames = take_converted<OwnedRef>(b, "varnames", 10, checked<downcast_tuple_payload>);
    OwnedRef filename = take_converted<OwnedRef>(b, "filename", 11, checked<downcast_str>);
    OwnedRef name = take_converted<OwnedRef>(b, "name", 12, checked<downcast_str>);
    OwnedRef qualname = take_converted<OwnedRef>(b, "qualname", 13, checked<downcast_str>);
    int32_t firstlineno = take_converted<int32_t>(b, "firstlineno", 14, as_i32);
    OwnedRef linetable = take_converted<OwnedRef>(b, "linetable", 15, checked<check_bytes>);
    OwnedRef exceptiontable = take_converted<OwnedRef>(b, "exceptiontable", 16, checked<check_bytes>);
    OwnedRef freevars = take_converted<OwnedRef>(b, "freevars", 17, checked<downcast_tuple_payload>);
    OwnedRef cellvars = take_converted<OwnedRef>(b, "cellvars", 18, checked<downcast_tuple_payload>);
    DZ_CHECK(b.finish());

    CodeParts p;
    DZ_TRY(p.names, intern_tuple_names(vm, names.get(), "names must be tuple of strings"));
    DZ_TRY(p.varnames, intern_tuple_names(vm, varnames.get(), "varnames must be tuple of strings"));
    DZ_TRY(p.cellvars, intern_tuple_names(vm, cellvars.get(), "cellvars must be tuple of strings"));
    DZ_TRY(p.freevars, intern_tuple_names(vm, freevars.get(), "freevars must be tuple of strings"));
    // nlocals carries no information of its own and is not stored in the parts; it only has to
    // agree with varnames.
    if (nlocals != p.varnames.size())
        return new_value_error(
            vm, fmt::format("nlocals ({}) != len(varnames) ({})", nlocals, p.varnames.size()));
    DZ_TRY(p.units, decode_co_code(vm, bytes_view(code.get())));
    PyTuple* ct = tuple_payload(consts.get());
    p.consts.reserve(ct->size);
    for (size_t i = 0; i < ct->size; ++i) p.consts.push_back(OwnedRef::borrow(ct->items[i]));
    // The locations are made up from firstlineno. The linetable argument is kept as co_linetable
    // but is not decoded for them.
    p.locations = uniform_locations(p.units.size, firstlineno);
    p.argcount = argcount;
    p.posonlyargcount = posonlyargcount;
    p.kwonlyargcount = kwonlyargcount;
    p.flags = flags;
    // The kinds come first because parameter_layout_problem counts leading plain slots in them,
    // and mark_hidden_slots then adds bits to the same vector.
    p.localsplus_kinds = compute_localsplus_kinds(posonlyargcount, argcount, kwonlyargcount, flags, p.varnames,
                                                  p.cellvars, p.freevars);
    if (std::string why = parameter_layout_problem(p); !why.empty()) return new_value_error(vm, why);
    DZ_CHECK(mark_hidden_slots(vm, p.units, flags, p.localsplus_kinds));
    p.filename = OwnedRef::borrow(intern_str_object(filename.get()));
    p.name = OwnedRef::borrow(intern_str_object(name.get()));
    p.qualname = OwnedRef::borrow(intern_str_object(qualname.get()));
    p.linetable = std::string(bytes_view(linetable.get()));
    p.exceptiontable = std::string(bytes_view(exceptiontable.get()));
    p.firstlineno = firstlineno;
    p.stacksize = stacksize;
    DZ_CHECK(check_instance_class(vm, cls, vm.ctx->code_type));
    // A code object with invalid instructions can therefore be created and inspected; the
    // ValueError appears when check_code_at_first_run examines it.
    p.check_at_first_run = true;
    return new_code_object(std::move(p), cls);
}

CallResult<CodeObject*> take_code(VirtualMachine& vm, ObjectHeader* self) {
    CodeObject* c = code_payload(self);
    if (!c) return new_downcast_type_error(vm, vm.ctx->code_type, self);
    return c;
}

// ---- replace -----------------------------------------------------------------------------

// A keyword of replace converted, or absent (null / nullopt).
template <class T, class Convert>
std::optional<T> take_keyword(ArgBinder& b, const char* name, Convert convert) {
    // nullopt stands both for an absent keyword and for a failed conversion. Only after b.finish()
    // has succeeded does it reliably mean that the keyword was not given.
    OwnedRef v = b.keyword_only(name);
    if (!v) return std::nullopt;
    CallResult<T> r = convert(b.vm(), v);
    if (r.is_err()) {
        b.raise(r.take_err());
        return std::nullopt;
    }
    return r.take();
}

CallResult<std::vector<OwnedRef>> as_item_list(VirtualMachine& vm, OwnedRef& v) {
    return iterable_into_vector(vm, v.get());
}

// co_firstlineno through replace: unsigned, and within the signed range
// the object stores.
CallResult<int32_t> as_firstlineno(VirtualMachine& vm, OwnedRef& v) {
    // The constructor uses as_i32 instead and so takes negative lines, which new_code_object
    // stores as 0. Here 2147483647 is the largest accepted value and 2147483648 raises
    // OverflowError.
    DZ_TRY(uint32_t n, int_to_u32(vm, v.get()));
    if (n > uint32_t(INT32_MAX)) return new_overflow_error(vm, "Python int too large to convert to type 'i32'");
    return int32_t(n);
}

// A replaced name list, or a copy of self's.
CallResult<std::vector<OwnedRef>> replaced_names(VirtualMachine& vm, std::optional<std::vector<OwnedRef>>& given,
                                                 const std::vector<OwnedRef>& current, const char* keyword) {
    // as_item_list accepted any iterable with any contents, so this is where non-string names are
    // rejected. The pointers collected below are borrowed from given, which stays alive during the
    // call.
    if (!given) return clone_refs(current);
    std::vector<ObjectHeader*> items;
    items.reserve(given->size());
    for (const OwnedRef& r : *given) items.push_back(r.get());
    return intern_names(vm, items.data(), items.size(), fmt::format("{} must be a tuple of strings", keyword));
}

// Builds complete new parts, each field from its keyword or else from self, and leaves self
// unmodified. Slot kinds are always recomputed because names, counts or flags may have changed. If
// self still awaits its check or has failed it, the copy is marked for a check of its own.
ObjResult m_replace(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    auto posonly = take_keyword<uint32_t>(b, "co_posonlyargcount", as_u32);
    auto argcount = take_keyword<uint32_t>(b, "co_argcount", as_u32);
    auto kwonly = take_keyword<uint32_t>(b, "co_kwonlyargcount", as_u32);
    auto flags = take_keyword<uint32_t>(b, "co_flags", as_u32);
    auto nlocals = take_keyword<uint32_t>(b, "co_nlocals", as_u32);
    auto stacksize = take_keyword<uint32_t>(b, "co_stacksize", as_u32);
    auto firstlineno = take_keyword<int32_t>(b, "co_firstlineno", as_firstlineno);
    auto filename = take_keyword<OwnedRef>(b, "co_filename", checked<downcast_str>);
    auto name = take_keyword<OwnedRef>(b, "co_name", checked<downcast_str>);
    auto qualname = take_keyword<OwnedRef>(b, "co_qualname", checked<downcast_str>);
    auto code = take_keyword<OwnedRef>(b, "co_code", checked<check_bytes>);
    auto linetable = take_keyword<OwnedRef>(b, "co_linetable", checked<check_bytes>);
    auto exceptiontable = take_keyword<OwnedRef>(b, "co_exceptiontable", checked<check_bytes>);
    auto consts = take_keyword<std::vector<OwnedRef>>(b, "co_consts", as_item_list);
    auto names = take_keyword<std::vector<OwnedRef>>(b, "co_names", as_item_list);
    auto varnames = take_keyword<std::vector<OwnedRef>>(b, "co_varnames", as_item_list);
    auto freevars = take_keyword<std::vector<OwnedRef>>(b, "co_freevars", as_item_list);
    auto cellvars = take_keyword<std::vector<OwnedRef>>(b, "co_cellvars", as_item_list);
    // Conversion errors surface here, before any keyword value is used.
    DZ_CHECK(b.finish());
    DZ_TRY(CodeObject * c, take_code(vm, self.get()));

    CodeParts p;
    DZ_TRY(p.names, replaced_names(vm, names, c->co_names, "co_names"));
    DZ_TRY(p.varnames, replaced_names(vm, varnames, c->co_varnames, "co_varnames"));
    DZ_TRY(p.freevars, replaced_names(vm, freevars, c->co_freevars, "co_freevars"));
    DZ_TRY(p.cellvars, replaced_names(vm, cellvars, c->co_cellvars, "co_cellvars"));
    if (code) {
        DZ_TRY(p.units, decode_co_code(vm, bytes_view(code->get())));
    } else {
        // Self's units with the loads its check made owned, taken together
        // (a first-run check of self may be rewriting them).
        bool guard = c->check_state.load(std::memory_order_acquire) != 0;
        {
            // The lock is taken only while self is not in state 0, and is released at the end of
            // this block, before the copied units are processed.
            std::unique_lock<RawMutex> hold(g_first_run_check, std::defer_lock);
            if (guard) hold.lock();
            p.units = clone_units_uninstrumented(*c);
            // The copied units contain the rewritten loads, so the list of their positions must
            // travel with them; otherwise co_code of the copy would show owned loads where self
            // shows borrowed ones.
            p.owned_loads = c->owned_loads;
        }
        // The caches were written for self's names and constants.
        reset_to_base_forms(p.units);
    }
    // The default is self's count and not the length of the new list. Replacing two varnames by
    // three without co_nlocals=3 fails with "co_nlocals (2) != len(co_varnames) (3)".
    uint32_t n = nlocals ? *nlocals : uint32_t(c->co_varnames.size());
    if (n != p.varnames.size())
        return new_value_error(vm, fmt::format("co_nlocals ({}) != len(co_varnames) ({})", n, p.varnames.size()));
    p.flags = flags ? *flags : c->co_flags;
    p.argcount = argcount ? *argcount : c->co_argcount;
    p.posonlyargcount = posonly ? *posonly : c->co_posonlyargcount;
    p.kwonlyargcount = kwonly ? *kwonly : c->co_kwonlyargcount;
    p.localsplus_kinds = compute_localsplus_kinds(p.posonlyargcount, p.argcount, p.kwonlyargcount, p.flags,
                                                  p.varnames, p.cellvars, p.freevars);
    if (std::string why = parameter_layout_problem(p); !why.empty()) return new_value_error(vm, why);
    DZ_CHECK(mark_hidden_slots(vm, p.units, p.flags, p.localsplus_kinds));
    p.stacksize = stacksize ? *stacksize : c->max_stackdepth;
    p.firstlineno = firstlineno ? *firstlineno : c->co_firstlineno;
    p.filename = filename ? OwnedRef::borrow(intern_str_object(filename->get())) : c->source_path.clone();
    p.name = name ? OwnedRef::borrow(intern_str_object(name->get())) : c->co_name.clone();
    p.qualname = qualname ? OwnedRef::borrow(intern_str_object(qualname->get())) : c->co_qualname.clone();
    // A new line table changes co_linetable only; the per-unit locations below still come from
    // self.
    p.linetable = linetable ? std::string(bytes_view(linetable->get())) : c->co_linetable;
    p.exceptiontable = exceptiontable ? std::string(bytes_view(exceptiontable->get())) : c->co_exceptiontable;
    p.consts = consts ? std::move(*consts) : clone_refs(c->co_consts);
    // The locations stay self's; units past their end (a longer new
    // co_code) repeat the last one, so every unit has a location.
    p.locations = c->locations();
    // With two locations and four new units, units 2 and 3 repeat the location of unit 1. Shorter
    // code just loses the surplus entries. If self has no locations, one is made from its first
    // line.
    if (p.locations.size() != p.units.size) {
        CodeLocation fill = p.locations.empty() ? uniform_locations(1, c->co_firstlineno)[0] : p.locations.back();
        p.locations.resize(p.units.size, fill);
    }
    // New units, constants, names, slots or counts are checked before the
    // copy first runs; a copy that differs only in its names, file and
    // locations is as ready as self.
    p.check_at_first_run = code || consts || names || varnames || freevars || cellvars || flags || argcount ||
                           posonly || kwonly || stacksize || exceptiontable ||
                           c->check_state.load(std::memory_order_acquire) != 0;
    // The result is always of the plain code class, even when self is an instance of a subclass.
    return new_code_object(std::move(p), vm.ctx->code_type);
}

// ---- _varname_from_oparg ---------------------------------------------------------------

ObjResult m_varname_from_oparg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef self = args.npos() > 0 ? OwnedRef::borrow(args.args[0]) : OwnedRef();
    DZ_TRY(int32_t index, arg_to_i32(vm, args, d));
    DZ_TRY(CodeObject * c, take_code(vm, self.get()));
    // The index covers all frame slots, not just varnames: with varnames (a, b), a separate
    // cellvar c and freevar d, 2 gives c and 3 gives d. Negative indexes raise IndexError and do
    // not count from the end.
    if (index < 0 || size_t(index) >= c->localsplus_names.size())
        return new_index_error(vm, "tuple index out of range");
    return c->localsplus_names[size_t(index)].clone();
}

constexpr uint32_t kM = methflags::METHOD;

const PyMethodDef kCodeMethods[] = {
    {"co_lines", &code_co_lines, kM | methflags::NOARGS, "co_lines($self, /)\n--\n\n"},
    {"co_positions", &code_co_positions, kM | methflags::NOARGS, "co_positions($self, /)\n--\n\n"},
    {"co_branches", &code_co_branches, kM | methflags::NOARGS, "co_branches($self, /)\n--\n\n"},
    {"__replace__", &m_replace, kM | methflags::FASTCALL | methflags::KEYWORDS,
     "__replace__($self, /, **changes)\n--\n\nThe same as replace()."},
    {"replace", &m_replace, kM | methflags::FASTCALL | methflags::KEYWORDS,
     "replace($self, /, **changes)\n--\n\nReturn a copy of the code object with new values for the specified "
     "fields."},
    {"_varname_from_oparg", &m_varname_from_oparg, kM | methflags::O,
     "_varname_from_oparg($self, oparg, /)\n--\n\n(internal-only) Return the local variable name for the given "
     "oparg.\n\nWARNING: this method is for internal use only and may change or go away."},
};

// ---- equality, hash, repr ----------------------------------------------------------------

bool same_names(const std::vector<OwnedRef>& a, const std::vector<OwnedRef>& b) {
    // Order matters as well as content, since bytecode refers to names by index.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].get() != b[i].get()) return false;
    return true;
}

// Cheap fields are compared first and the constants last, because comparing them can run Python
// code and raise. The file name, qualified name and stack size take no part, so code objects
// differing only there are equal.
CallResult<bool> code_equal(VirtualMachine& vm, const CodeObject& a, const CodeObject& b) {
    if (a.co_name.get() != b.co_name.get() || a.co_argcount != b.co_argcount ||
        a.co_posonlyargcount != b.co_posonlyargcount || a.co_kwonlyargcount != b.co_kwonlyargcount ||
        a.co_flags != b.co_flags || a.co_firstlineno != b.co_firstlineno)
        return false;
    // Comparing the co_code view instead of the raw units keeps a checked and an unchecked copy
    // equal. Each call releases the first-run mutex before returning, so the two never hold it at
    // once.
    if (code_co_code_bytes(a) != code_co_code_bytes(b)) return false;
    if (a.co_linetable != b.co_linetable || a.co_exceptiontable != b.co_exceptiontable) return false;
    if (!same_names(a.co_names, b.co_names) || !same_names(a.co_varnames, b.co_varnames) ||
        !same_names(a.co_freevars, b.co_freevars) || !same_names(a.co_cellvars, b.co_cellvars))
        return false;
    if (a.co_consts.size() != b.co_consts.size()) return false;
    for (size_t i = 0; i < a.co_consts.size(); ++i) {
        DZ_TRY(bool eq, objects_equal(vm, a.co_consts[i].get(), b.co_consts[i].get()));
        if (!eq) return false;
    }
    return true;
}

ObjResult code_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
    CodeObject* ca = code_payload(a);
    CodeObject* cb = code_payload(b);
    // Code objects have no ordering, so other operators get NotImplemented, as does an operand
    // that is not a code object.
    if (!ca || !cb || (op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual))
        return seq_not_implemented(vm);
    bool eq = true;
    // An object equals itself without its constants being compared.
    if (a != b) {
        DZ_TRY(eq, code_equal(vm, *ca, *cb));
    }
    // For NotEqual the right side is false, so unequal operands give false == false, which is
    // true.
    return bool_object(vm, eq == (op == PyComparisonOp::Equal));
}

OwnedRef tuple_of(const std::vector<OwnedRef>& v) { return new_tuple_from_vec(clone_refs(v)); }

CallResult<int64_t> code_hash(VirtualMachine& vm, ObjectHeader* o) {
    CodeObject* c = code_payload(o);
    if (!c) return unexpected_payload_error(vm, "__hash__");
    // Hashes the parts as one tuple would be hashed. Whatever is added here must also be decided
    // by code_equal, or equal code objects could hash differently. An unhashable constant makes
    // the whole hash fail.
    OwnedRef parts[9] = {
        str_object_from_wtf8(std::string(as_wtf8(c->co_name.get()))),
        new_int_u32(c->co_argcount),
        new_int_u32(c->co_posonlyargcount),
        new_int_u32(c->co_kwonlyargcount),
        new_int_u32(c->nlocals()),
        new_int_u32(c->co_flags),
        new_int_i32(c->co_firstlineno),
        new_bytes(code_co_code_bytes(*c)),
        tuple_of(c->co_consts),
    };
    // The bare pointers borrow from parts, which must live until the hash has been computed.
    ObjectHeader* items[9];
    for (int i = 0; i < 9; ++i) items[i] = parts[i].get();
    return tuple_hash_items(vm, items, 9);
}

ObjResult code_repr(VirtualMachine& vm, ObjectHeader* o) {
    CodeObject* c = code_payload(o);
    if (!c) return unexpected_payload_error(vm, "__repr__");
    // A stored first line of 0 stands for no known line and is shown as -1.
    int32_t line = c->co_firstlineno != 0 ? c->co_firstlineno : -1;
    return str_object_from_wtf8(fmt::format("<code object {} at {:#x}, file \"{}\", line {}>",
                                            as_wtf8(c->co_name.get()), reinterpret_cast<uintptr_t>(o),
                                            as_wtf8(c->source_path.get()), line));
}

// ---- properties ------------------------------------------------------------------------------

#define DZ_CODE_GETTER(fn, expr)                                          \
    ObjResult fn(VirtualMachine& vm, ObjectHeader* o) {                   \
        DZ_TRY(CodeObject * c, take_code(vm, o));                         \
        return expr;                                                      \
    }

// Each getter first checks that the object is code and raises TypeError if not, then evaluates its
// expression with c bound to the payload. Tuples and bytes are built on each access, so repeated
// reads of co_consts or co_code cost a copy each time.
DZ_CODE_GETTER(get_argcount, new_int_u32(c->co_argcount))
DZ_CODE_GETTER(get_posonlyargcount, new_int_u32(c->co_posonlyargcount))
DZ_CODE_GETTER(get_kwonlyargcount, new_int_u32(c->co_kwonlyargcount))
DZ_CODE_GETTER(get_flags, new_int_u32(c->co_flags))
DZ_CODE_GETTER(get_firstlineno, new_int_i32(c->co_firstlineno))
DZ_CODE_GETTER(get_stacksize, new_int_u32(c->max_stackdepth))
DZ_CODE_GETTER(get_nlocals, new_int_u32(c->nlocals()))
DZ_CODE_GETTER(get_consts, tuple_of(c->co_consts))
DZ_CODE_GETTER(get_names, tuple_of(c->co_names))
DZ_CODE_GETTER(get_varnames, tuple_of(c->co_varnames))
DZ_CODE_GETTER(get_cellvars, tuple_of(c->co_cellvars))
DZ_CODE_GETTER(get_freevars, tuple_of(c->co_freevars))
DZ_CODE_GETTER(get_filename, c->source_path.clone())
DZ_CODE_GETTER(get_name, c->co_name.clone())
DZ_CODE_GETTER(get_qualname, c->co_qualname.clone())
DZ_CODE_GETTER(get_code, new_bytes(code_co_code_bytes(*c)))
DZ_CODE_GETTER(get_code_adaptive, new_bytes(code_adaptive_bytes(*c)))
DZ_CODE_GETTER(get_linetable, new_bytes(c->co_linetable))
DZ_CODE_GETTER(get_exceptiontable, new_bytes(c->co_exceptiontable))

#undef DZ_CODE_GETTER

void add_code_properties(ObjectHeader* cls) {
    // Only getters are passed; replace is the way to obtain a code object with other values.
    add_property(cls, "co_nlocals", &get_nlocals);
    add_property(cls, "co_stacksize", &get_stacksize);
    add_property(cls, "co_posonlyargcount", &get_posonlyargcount);
    add_property(cls, "co_cellvars", &get_cellvars);
    add_property(cls, "co_consts", &get_consts);
    add_property(cls, "co_freevars", &get_freevars);
    add_property(cls, "co_exceptiontable", &get_exceptiontable);
    add_property(cls, "co_varnames", &get_varnames);
    add_property(cls, "_co_code_adaptive", &get_code_adaptive);
    add_property(cls, "co_code", &get_code);
    add_property(cls, "co_names", &get_names);
    add_property(cls, "co_filename", &get_filename);
    add_property(cls, "co_firstlineno", &get_firstlineno);
    add_property(cls, "co_argcount", &get_argcount);
    add_property(cls, "co_kwonlyargcount", &get_kwonlyargcount);
    add_property(cls, "co_name", &get_name);
    add_property(cls, "co_flags", &get_flags);
    add_property(cls, "co_qualname", &get_qualname);
    add_property(cls, "co_linetable", &get_linetable);
}

// Hash and comparison are installed as a pair and must stay consistent with each other.
// kCodeMethods has static storage, so the record can keep a pointer to it.
void fill_code_slots(TypeSlotRecord& r) {
    r.tp_new = &code_new;
    r.tp_repr = &code_repr;
    r.tp_hash = &code_hash;
    r.tp_richcompare = &code_richcompare;
    r.methods = kCodeMethods;
    r.method_count = std::size(kCodeMethods);
}

}  // namespace

DZ_REGISTER_CLASS_SLOTS(code_type, fill_code_slots);
DZ_REGISTER_CLASS_FINISHER(code_type, add_code_properties);

}  // namespace dz
