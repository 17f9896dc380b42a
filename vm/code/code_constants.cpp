/*
 * Turns the code generator's constant records into Python objects and assembles whole code objects
 * from them. Each make or convert entry point runs a short-lived Converter, whose constant(),
 * elements() and code() call one another, so nested tuples and nested code are built by recursion.
 * The recursion shares one failure flag, set when a frozenset is met without a VirtualMachine;
 * malformed records end in fatal_fault instead. split_localsplus supplies code() with the separate
 * name lists. borrow_constant goes the other way and gives a non-owning view of an existing
 * object.
 */
#include "vm/code/code_constants.h"

#include "compiler/codegen/bytecode/code_units.h"
#include "compiler/codegen/bytecode/compiled_code.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/support/fault.h"
#include "types/bytes/bytes.h"
#include "types/containers/set.h"
#include "types/containers/set_table.h"
#include "types/containers/slice.h"
#include "types/containers/tuple.h"
#include "types/numbers/complex.h"
#include "types/numbers/int.h"
#include "vm/code/code_object.h"

namespace dz {

// ---- objects seen as constants -----------------------------------------------------------

ConstantView borrow_constant(ObjectHeader* obj) {
    using K = CompileConstant::Kind;
    CoreContext& ctx = global_context();
    ConstantView v;
    // Float, Complex, Integer and Code fill in nothing beyond their kind; a reader gets the value
    // through this pointer.
    v.object = obj;
    if (obj == ctx.ellipsis_value) {
        v.kind = K::Ellipsis;
    } else if (PyTuple* t = tuple_payload(obj)) {
        v.kind = K::Tuple;
        // These are plain pointers without references of their own; the tuple keeps the items
        // alive.
        v.items.assign(t->items, t->items + t->size);
    } else if (obj == ctx.none_value) {
        v.kind = K::None;
    } else if (has_payload<PyComplex>(obj)) {
        v.kind = K::Complex;
    } else if (has_payload<PyBytes>(obj)) {
        v.kind = K::Bytes;
        v.data = bytes_view(obj);
    } else if (has_payload<PyFloat>(obj)) {
        v.kind = K::Float;
    } else if (is_str(obj)) {
        v.kind = K::Str;
        v.data = as_wtf8(obj);
    } else if (is_code(obj)) {
        v.kind = K::Code;
    } else if (PyFrozenSet* f = payload_of<PyFrozenSet>(obj)) {
        v.kind = K::Frozenset;
        // The frozenset never changes and holds its items, so the views
        // outlive the snapshot's references.
        for (const OwnedRef& item : set_keys_snapshot(f->table)) v.items.push_back(item.get());
    } else if (PySlice* s = payload_of<PySlice>(obj)) {
        v.kind = K::Slice;
        // An absent part is a null pointer in the slice. Replacing it with None means a Slice view
        // has three non-null items in the order start, stop, step.
        v.items = {s->start ? s->start : ctx.none_value, s->stop ? s->stop : ctx.none_value,
                   s->step ? s->step : ctx.none_value};
    } else if (has_payload<PyInt>(obj)) {
        // Bools carry the int payload too, so only the class separates them: True gives Bool with
        // `boolean` set, 1 gives Integer.
        if (obj->type_obj() == ctx.bool_type) {
            v.kind = K::Bool;
            v.boolean = !int_value(obj).is_zero();
        } else {
            v.kind = K::Integer;
        }
    } else {
        fatal_fault("unexpected payload for constant python value");
    }
    return v;
}

// ---- constants to objects --------------------------------------------------------------------

namespace {

// Byte sizes, 64 KiB and 1 MiB, passed to maybe_grow_stack at each level of nesting in elements().
constexpr size_t kRedZone = 64 * 1024;
constexpr size_t kSegment = 1024 * 1024;

// Looser than a real identifier test: a leading digit passes, and so does the empty text, since
// the loop then finds nothing to refuse. Bytes from 0x80 up are refused, so "é" does not qualify.
bool is_identifier_like(std::string_view s) {
    for (unsigned char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Converts constants and code records. `vm` may be null: a frozenset then
// cannot be built and the conversion fails (every result is null).
class Converter {
public:
    Converter(CoreContext& ctx, VirtualMachine* vm) : ctx_(ctx), vm_(vm) {}
    bool failed() const { return failed_; }

    OwnedRef constant(const CompileConstant& c) {
        using K = CompileConstant::Kind;
        switch (c.kind) {
        case K::Integer: return new_int_object(BigInt(c.integer));
        case K::Float: return new_float(c.real);
        case K::Complex: return new_complex(c.real, c.imag);
        case K::Bool: return OwnedRef::borrow(c.boolean ? ctx_.true_value : ctx_.false_value);
        case K::Str:
            if (is_identifier_like(c.data)) return OwnedRef::borrow(intern_str(c.data));
            return new_str_copy(c.data);
        case K::Bytes: return new_bytes(c.data);
        // After a failure the element list ends early with a null reference, and this case does
        // not test for it. The callers that can run without a VirtualMachine check failed() and
        // drop the result.
        case K::Tuple: return new_tuple_from_vec(elements(c.elements));
        case K::Slice: {
            if (c.elements.size() != 3) fatal_fault("slice constant without three parts");
            std::vector<OwnedRef> parts = elements(c.elements);
            // Must come before the indexing below: a failed conversion can leave fewer than three
            // parts.
            if (failed_) return OwnedRef();
            return new_slice(std::move(parts[0]), std::move(parts[1]), std::move(parts[2]));
        }
        case K::Frozenset: {
            std::vector<OwnedRef> items = elements(c.elements);
            // set_add needs a VirtualMachine, so without one the table cannot be filled. Setting
            // the flag here also stops the element loops of the enclosing constants.
            if (!vm_) failed_ = true;
            if (failed_) return OwnedRef();
            TableRef table = TableRef::adopt(new_shared_dict_table());
            // A refused item is treated as a broken record and not as a Python error, so no
            // exception is passed on from here.
            for (OwnedRef& item : items)
                if (!set_add(table.get(), item.get(), *vm_).ok()) fatal_fault("frozenset constant item refused");
            return new_frozenset(std::move(table), ctx_);
        }
        case K::None: return OwnedRef::borrow(ctx_.none_value);
        case K::Ellipsis: return OwnedRef::borrow(ctx_.ellipsis_value);
        case K::Code:
            if (!c.code) fatal_fault("code constant without a code record");
            return code(*c.code);
        }
        // Reached only when the kind holds a value outside the cases above.
        fatal_fault("unknown constant kind");
    }

    OwnedRef code(const CompiledCode& r) {
        CodeParts p;
        // Constants go first because they are the only part that can fail softly; the return below
        // then skips the rest of the work.
        p.consts = elements(r.consts);
        if (failed_) return OwnedRef();
        p.units = new_code_units(r.code);
        p.locations = r.locations;
        // Locations are matched to units by index, so a shorter or longer list would attach
        // positions to the wrong instructions.
        if (p.locations.size() != p.units.size) fatal_fault("code record without one location per unit");
        p.names = intern_name_list(r.names);
        std::optional<SplitLocals> split =
            split_localsplus(r.localsplusnames, r.localspluskinds, r.argcount, r.kwonlyargcount, r.flags);
        if (!split) fatal_fault("code record slot names and kinds differ in length");
        // Only the three name lists of the split are used here. The slot layout itself goes along
        // unsplit in localsplus_names and localsplus_kinds.
        p.varnames = intern_name_list(split->varnames);
        p.cellvars = intern_name_list(split->cellvars);
        p.freevars = intern_name_list(split->freevars);
        p.localsplus_names = intern_name_list(r.localsplusnames);
        p.localsplus_kinds = r.localspluskinds;
        p.filename = OwnedRef::borrow(intern_str(r.filename));
        p.name = OwnedRef::borrow(intern_str(r.name));
        p.qualname = OwnedRef::borrow(intern_str(r.qualname));
        p.linetable = r.linetable;
        p.exceptiontable = r.exceptiontable;
        p.flags = r.flags;
        p.argcount = r.argcount;
        p.posonlyargcount = r.posonlyargcount;
        p.kwonlyargcount = r.kwonlyargcount;
        p.stacksize = r.stacksize;
        p.firstlineno = r.firstlineno;
        return new_code_object(std::move(p), ctx_.code_type);
    }

private:
    // Converts in order and stops at the first failure, so the result may be shorter than `items`;
    // check failed_ before relying on its size.
    std::vector<OwnedRef> elements(const std::vector<CompileConstant>& items) {
        std::vector<OwnedRef> out;
        out.reserve(items.size());
        // Nested tuples, slices, frozensets and code constants all recurse through this function,
        // so one stack check here covers each level. The `return` inside leaves only the lambda.
        maybe_grow_stack(kRedZone, kSegment, [&] {
            for (const CompileConstant& e : items) {
                out.push_back(constant(e));
                if (failed_) return;
            }
        });
        return out;
    }

    CoreContext& ctx_;
    VirtualMachine* vm_;
    bool failed_ = false;
};

}  // namespace

OwnedRef make_vm_constant(VirtualMachine& vm, const CompileConstant& c) {
    Converter conv(*vm.ctx, &vm);
    return conv.constant(c);
}

OwnedRef make_constant(CoreContext& ctx, const CompileConstant& c) {
    // current_vm() may give null; that matters only if the constant contains a frozenset.
    Converter conv(ctx, current_vm());
    OwnedRef r = conv.constant(c);
    // The flag decides, not the reference: a tuple around a frozenset that could not be built may
    // still come back as an object.
    return conv.failed() ? OwnedRef() : std::move(r);
}

OwnedRef make_code_object(VirtualMachine& vm, const CompiledCode& code) {
    Converter conv(*vm.ctx, &vm);
    return conv.code(code);
}

OwnedRef convert_compiled_code(CoreContext& ctx, std::unique_ptr<const CompiledCode> code) {
    // The record is owned by the parameter, so it stays alive for the whole conversion.
    Converter conv(ctx, current_vm());
    OwnedRef r = conv.code(*code);
    return conv.failed() ? OwnedRef() : std::move(r);
}

std::vector<OwnedRef> intern_name_list(const std::vector<std::string>& texts) {
    std::vector<OwnedRef> out;
    out.reserve(texts.size());
    for (const std::string& t : texts) out.push_back(OwnedRef::borrow(intern_str(t)));
    return out;
}

// Kinds are bit flags, so one slot can enter several lists. With a plain, b plain and cell, c
// cell, d free and two arguments: varnames are a, b; cellvars b, c; freevars d; cell_to_arg is {1,
// -1} and cell_free_slot is {-1, 0, 1, 2}.
std::optional<SplitLocals> split_localsplus(const std::vector<std::string>& names,
                                            const std::vector<uint8_t>& kinds, uint32_t argcount,
                                            uint32_t kwonlyargcount, uint32_t flags) {
    if (names.size() != kinds.size()) return std::nullopt;
    SplitLocals out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (kinds[i] & kLocalPlain) out.varnames.push_back(names[i]);
        if (kinds[i] & kLocalFree) out.freevars.push_back(names[i]);
    }
    // (cell index, slot) of the cells that are also variables.
    std::vector<std::pair<size_t, size_t>> local_cells;
    std::vector<size_t> cell_slots;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!(kinds[i] & kLocalCell)) continue;
        // The size is read before the push below, so it is the index this cell is about to get.
        if (kinds[i] & kLocalPlain) local_cells.emplace_back(out.cellvars.size(), i);
        out.cellvars.push_back(names[i]);
        cell_slots.push_back(i);
    }
    // Arguments fill the first slots, with one more each for *args and **kwargs, so a slot below
    // this count is an argument. The 64-bit sum cannot wrap.
    uint64_t nargs = uint64_t(argcount) + kwonlyargcount + ((flags & coflags::VARARGS) ? 1 : 0) +
                     ((flags & coflags::VARKEYWORDS) ? 1 : 0);
    if (!out.cellvars.empty()) {
        std::vector<int32_t> map(out.cellvars.size(), -1);
        bool any = false;
        for (auto [cell, slot] : local_cells) {
            if (slot < nargs) {
                map[cell] = int32_t(slot);
                any = true;
            }
        }
        if (any) out.cell_to_arg = std::move(map);
    }
    out.cell_free_slot.assign(names.size(), -1);
    // Numbering follows the order of cellvars and then freevars, so the counter runs on from one
    // loop to the next.
    int32_t next = 0;
    for (size_t slot : cell_slots) out.cell_free_slot[slot] = next++;
    for (size_t i = 0; i < names.size(); ++i)
        if (kinds[i] & kLocalFree) out.cell_free_slot[i] = next++;
    return out;
}

}  // namespace dz
