// InstructionSequence objects of _testinternalcapi and the assembly of code
// objects from them (assemble_code_object).
//
// A sequence object holds one code-generator instruction sequence under a
// mutex, with the labels test code gives it: its own label map (absent until
// the first use_label), the next-label counter, and, for every instruction
// added by addop, the four location numbers exactly as received. The nested
// sequences sit behind a second mutex; no method holds both.
//
// Hand-built sequences reach the assembler, so everything the assembler
// would take on trust is checked first: jump targets inside the sequence,
// and constant, name and local indexes inside their tables.
#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "compiler/codegen/assemble/assemble.h"
#include "compiler/codegen/bytecode/compiled_code.h"
#include "compiler/codegen/flowgraph/instr_sequence.h"
#include "modules/devtools/testinternalcapi.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/sync/locks.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/containers/dict.h"
#include "types/containers/list.h"
#include "types/containers/tuple.h"
#include "types/numbers/complex.h"
#include "types/numbers/int.h"
#include "types/text/str.h"
#include "vm/code/code_constants.h"
#include "vm/code/code_object.h"

namespace dz {

namespace {

// Keeps the four numbers that addop received, because the SourceLocation built from them loses
// information. A col_offset of -1 is clamped and stored there as column 1, which would read back
// as 0, while get_instructions has to return -1.
struct ExplicitLocation {
    // False marks a filler slot, made when the vector grew past instructions that addop did not
    // add. Their positions come from the instruction's own loc instead.
    bool set = false;
    int32_t lineno = 0, col_offset = 0, end_lineno = 0, end_col_offset = 0;
};

// Everything seq_mu protects. The instructions, the label map and the explicit locations refer to
// one another by instruction index, so they change together under one lock.
struct SeqState {
    InstructionSequence seq;
    std::vector<int32_t> labels;  // instruction index per label, kUnboundLabel when unset
    bool has_label_map = false;
    // The last number new_label handed out, not the next free one. It is independent of the map:
    // use_label also accepts numbers that new_label never returned, and applying the labels does
    // not reset it.
    int32_t next_label = 0;
    std::vector<ExplicitLocation> explicit_locs;  // per instruction; shorter when the tail has none
};

// Exclusive bound for use_label, which sizes its map by the label's value and not by how many
// labels exist. The highest label allowed, 16777215, on an empty map already needs 16777216
// entries of 4 bytes, or 64 MiB.
constexpr int32_t kMaxLabels = 1 << 24;

}  // namespace

// Payload of the Python-visible object. nested_mu guards nested and seq_mu guards what state
// points to. The nested sequences are only stored and returned: neither assembling nor optimising
// reads them.
struct PyInstructionSequence {
    static const ObjectVTable vtable;
    RawMutex nested_mu;
    std::vector<OwnedRef> nested;
    RawMutex seq_mu;
    std::unique_ptr<SeqState> state;

    PyInstructionSequence() : state(std::make_unique<SeqState>()) {}
    // Mutexes cannot be moved, so the new object starts with fresh, unlocked ones. The source is
    // left with a null state, which the methods dereference without a check, so a payload may be
    // moved only before it is published as an object.
    PyInstructionSequence(PyInstructionSequence&& o) noexcept
        : nested(std::move(o.nested)), state(std::move(o.state)) {}
};

namespace {

// The nested sequences (a sequence may hold itself); nothing when their
// mutex is held, since a traverse never waits.
void iseq_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    // Skipping the visit leaves these references unreported for this pass. Waiting could hang
    // instead, if the thread holding the mutex were itself stopped for the collection.
    auto* s = payload_unchecked<PyInstructionSequence>(o);
    if (!s->nested_mu.try_lock()) return;
    for (const OwnedRef& n : s->nested) visit(n.get(), ctx);
    s->nested_mu.unlock();
}
void iseq_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* s = payload_unchecked<PyInstructionSequence>(o);
    std::lock_guard<RawMutex> g(s->nested_mu);
    // Ownership passes to the caller through out, so no reference is dropped here. Dropping one
    // under the mutex could destroy another sequence, or this one when it holds itself, while the
    // lock is still in use.
    for (OwnedRef& n : s->nested) out.push_back(n.release());
    s->nested.clear();
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyInstructionSequence, &iseq_traverse, &iseq_clear);

namespace {

// The shared SystemError for structurally bad input: unknown opcodes, arguments out of range,
// labels outside the map and jumps that cannot be assembled. Constant and name indexes out of
// range get a ValueError with details instead.
PyErr malformed(VirtualMachine& vm) { return new_system_error(vm, "malformed control flow graph."); }

CallResult<PyInstructionSequence*> iseq_self(VirtualMachine& vm, ObjectHeader* o) {
    if (auto* s = payload_of<PyInstructionSequence>(o)) return s;
    return new_downcast_type_error(vm, instruction_sequence_class(), o);
}

// Narrows in two steps: int_to_i64 fails for integers beyond 64 bits, then the range test catches
// the rest. 2147483647 passes and 2147483648 raises the overflow error. A value that is not an int
// is a type error, None included.
CallResult<int32_t> to_i32(VirtualMachine& vm, ObjectHeader* o) {
    PyInt* i = payload_of<PyInt>(o);
    if (!i) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    DZ_TRY(int64_t v, int_to_i64(vm, i->value));
    if (v < INT32_MIN || v > INT32_MAX) return new_overflow_error(vm, "Python int too large to convert to type 'i32'");
    return int32_t(v);
}

// Applies the object's label map to its sequence: every jump argument and
// handler label becomes an instruction index (kUnboundLabel for a label no
// use_label set). A label beyond the map is refused before anything changes.
VoidResult apply_labels(VirtualMachine& vm, SeqState& st) {
    // With no map there is nothing to translate, and jump arguments stand as instruction indexes.
    // This covers a sequence that never used use_label as well as one whose labels were already
    // applied.
    if (!st.has_label_map) return VoidResult();
    InstrBuffer& v = st.seq.instrs();
    auto in_map = [&](int64_t l) { return l >= 0 && size_t(l) < st.labels.size(); };
    // A full checking pass comes first, so that a refusal leaves the sequence and its map as they
    // were. If checking and rewriting shared one loop, a bad label halfway would leave some
    // arguments as indexes and others still as labels.
    for (const Instr& in : v) {
        if (has_target(in.op) && !in_map(int32_t(in.arg))) return malformed(vm);
        if (in.handler_label >= 0 && !in_map(in.handler_label)) return malformed(vm);
    }
    // The indexing needs no further test because the first pass proved each label to be in the
    // map. For example, with labels {unbound, 4}, a jump whose argument is 1 becomes a jump to
    // instruction 4.
    for (Instr& in : v) {
        if (has_target(in.op)) in.arg = uint32_t(st.labels[in.arg]);
        if (in.handler_label >= 0) in.handler_label = st.labels[size_t(in.handler_label)];
    }
    // Dropping the map makes the next call return at once. Without this, the indexes just written
    // would be taken for labels and translated a second time.
    st.labels.clear();
    st.has_label_map = false;
    return VoidResult();
}

// Validates and converts all arguments before taking the lock, so a failure adds nothing and
// seq_mu is held only for the append itself.
ObjResult iseq_addop(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 7, 7);
    OwnedRef self = b.required();
    OwnedRef raw[6];
    for (OwnedRef& r : raw) r = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyInstructionSequence * s, iseq_self(vm, self.get()));
    // The six numbers are converted in argument order, so the first bad one decides which error is
    // raised.
    int32_t v[6];
    for (int i = 0; i < 6; ++i) {
        DZ_TRY(int32_t x, to_i32(vm, raw[i].get()));
        v[i] = x;
    }
    auto [opcode, oparg, lineno, col, end_lineno, end_col] = v;
    // The range test has to precede the cast to uint16_t, where 65536 would wrap to 0 and pass for
    // a different opcode. Numbers within the range that name no instruction are refused by the
    // lookup that follows.
    if (opcode < 0 || opcode > 511) return malformed(vm);
    auto op = any_instruction_from_u16(uint16_t(opcode));
    if (!op) return malformed(vm);
    if (oparg < 0 || oparg >= (1 << 30)) return malformed(vm);
    // An opcode that takes neither an argument nor a target must be given 0, so a stray value is
    // reported here instead of being carried along unseen.
    if (!has_arg(*op) && !has_target(*op) && oparg != 0) return malformed(vm);
    int32_t start = std::max(lineno, 1);
    SourceLocation loc =
        SourceLocation::range(start, std::max(col, 0) + 1, end_lineno > 0 ? end_lineno : start, std::max(end_col, 0) + 1);
    if (lineno < 0)
        loc = SourceLocation::with_override(loc, kLocNone);
    else if (lineno == 0)
        loc = SourceLocation::with_override(loc, 0);
    std::lock_guard<RawMutex> g(s->seq_mu);
    SeqState& st = *s->state;
    // Sequence sizes and instruction indexes are int32_t throughout, including the values stored
    // in the label map, so growth stops before they could overflow.
    if (st.seq.size() >= INT32_MAX - 1) return malformed(vm);
    st.seq.addop(*op, uint32_t(oparg), loc);
    // Runs after the append, so the last slot belongs to the new instruction. If the sequence came
    // from wrap_sequence with three instructions, the vector grows from 0 to 4 slots and the first
    // three stay unset.
    st.explicit_locs.resize(size_t(st.seq.size()));
    st.explicit_locs.back() = ExplicitLocation{true, lineno, col, end_lineno, end_col};
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult iseq_new_label(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyInstructionSequence * s, iseq_self(vm, self.get()));
    int32_t label;
    {
        std::lock_guard<RawMutex> g(s->seq_mu);
        // Pre-increment, so the first label is 1 and new_label never returns 0. No map entry is
        // made here; a label gets a position only through use_label.
        label = ++s->state->next_label;
    }
    return new_int_i64(label);
}

ObjResult iseq_use_label(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef label_obj = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyInstructionSequence * s, iseq_self(vm, self.get()));
    DZ_TRY(int32_t label, to_i32(vm, label_obj.get()));
    // Checked before the lock and before any resize. Label 0 is accepted although new_label does
    // not produce it.
    if (label < 0 || label >= kMaxLabels) return malformed(vm);
    std::lock_guard<RawMutex> g(s->seq_mu);
    SeqState& st = *s->state;
    // The first use_label switches the object from plain indexes to labels: from here on
    // apply_labels reads each jump argument as a label until the map is applied.
    if (!st.has_label_map) {
        st.labels.clear();
        st.has_label_map = true;
    }
    // Grows to at least double, so labels used in rising order do not reallocate each time. With 4
    // entries, label 4 gives max(5, 8) = 8 slots, and the ones not yet set hold kUnboundLabel.
    if (st.labels.size() <= size_t(label)) st.labels.resize(std::max(size_t(label) + 1, st.labels.size() * 2), kUnboundLabel);
    // The label names the instruction that will be added next, so use_label is called before the
    // addop it should mark. Using a label again moves it to the new position.
    st.labels[size_t(label)] = st.seq.size();
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult iseq_add_nested(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef nested = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyInstructionSequence * s, iseq_self(vm, self.get()));
    // The type test is needed because iseq_get_nested and the collector hooks treat the entries as
    // ordinary objects, but callers expect sequences. Adding a sequence to itself is allowed; such
    // a cycle is left to the garbage collector.
    if (!payload_of<PyInstructionSequence>(nested.get()))
        return new_type_error(vm, "expected an instruction sequence, not " + type_short_name(nested->type_obj()));
    std::lock_guard<RawMutex> g(s->nested_mu);
    s->nested.push_back(std::move(nested));
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult iseq_get_nested(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyInstructionSequence * s, iseq_self(vm, self.get()));
    std::vector<OwnedRef> items;
    {
        // Only the references are copied under the mutex. The list object is created after it is
        // released, so callers get a snapshot that later add_nested calls do not alter.
        std::lock_guard<RawMutex> g(s->nested_mu);
        for (const OwnedRef& n : s->nested) items.push_back(OwnedRef::borrow(n.get()));
    }
    return new_list_object(std::move(items));
}

// Reading has a side effect: labels are applied to the object itself, so the rows show instruction
// indexes as jump arguments. Each row is a tuple of opcode, argument or None, and four location
// numbers. seq_mu stays held until the list is built, so the rows describe one state.
ObjResult iseq_get_instructions(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyInstructionSequence * s, iseq_self(vm, self.get()));
    std::vector<OwnedRef> rows;
    std::lock_guard<RawMutex> g(s->seq_mu);
    SeqState& st = *s->state;
    DZ_CHECK(apply_labels(vm, st));
    rows.reserve(size_t(st.seq.size()));
    for (int32_t i = 0; i < st.seq.size(); ++i) {
        const Instr& in = st.seq[i];
        std::vector<OwnedRef> row;
        row.push_back(new_int_i64(in.op.number()));
        // The cast to signed lets a jump to a label that was never set show up as kUnboundLabel
        // itself and not as a large unsigned number.
        row.push_back(has_arg(in.op) ? new_int_i64(int32_t(in.arg)) : OwnedRef::borrow(vm.ctx->none_value));
        // The size test comes first because explicit_locs can be shorter than the sequence, and is
        // empty for one the optimiser produced.
        if (size_t(i) < st.explicit_locs.size() && st.explicit_locs[size_t(i)].set) {
            const ExplicitLocation& e = st.explicit_locs[size_t(i)];
            for (int32_t x : {e.lineno, e.col_offset, e.end_lineno, e.end_col_offset}) row.push_back(new_int_i64(x));
        } else {
            // Undoes the one-based columns of SourceLocation, so column 5 is reported as 4. The
            // start line goes through effective_line so that an override is honoured.
            const SourceLocation& l = in.loc;
            for (int32_t x : {l.effective_line(), l.end_line, l.col - 1, l.end_col - 1}) row.push_back(new_int_i64(x));
        }
        rows.push_back(new_tuple_from_vec(std::move(row)));
    }
    return new_list_object(std::move(rows));
}

// All methods in the table share one calling convention. Each doc string opens with a signature
// ended by "--", the form from which Python derives a text signature.
constexpr uint32_t kFast = methflags::METHOD | methflags::FASTCALL;
const PyMethodDef kIseqMethods[] = {
    {"addop", &iseq_addop, kFast,
     "addop($self, opcode, oparg, lineno, col_offset, end_lineno, end_col_offset, /)\n--\n\n"},
    {"use_label", &iseq_use_label, kFast, "use_label($self, label, /)\n--\n\n"},
    {"new_label", &iseq_new_label, kFast, "new_label($self, /)\n--\n\n"},
    {"add_nested", &iseq_add_nested, kFast, "add_nested($self, nested, /)\n--\n\n"},
    {"get_nested", &iseq_get_nested, kFast, "get_nested($self, /)\n--\n\n"},
    {"get_instructions", &iseq_get_instructions, kFast, "get_instructions($self, /)\n--\n\n"},
};

// ---- constants -------------------------------------------------------------------

CallResult<CompileConstant> object_to_constant(VirtualMachine& vm, ObjectHeader* o) {
    CoreContext& ctx = *vm.ctx;
    ObjectHeader* cls = o->type_obj();
    if (o == ctx.none_value) return CompileConstant::none();
    // In Python bool is a subclass of int, so it is tested before the integer case; True must
    // become the constant True and not 1.
    if (cls == ctx.bool_type) return CompileConstant::of_bool(o == ctx.true_value);
    if (PyInt* i = payload_of<PyInt>(o)) return CompileConstant::of_int(i->value);
    if (PyFloat* f = payload_of<PyFloat>(o)) return CompileConstant::of_float(f->value);
    if (PyComplex* c = payload_of<PyComplex>(o)) return CompileConstant::of_complex(c->re, c->im);
    // Strings, bytes and tuples are matched by exact type, so an instance of a subclass is refused
    // and not silently flattened to its base value.
    if (cls == ctx.str_type) {
        PyStr* s = str_payload(o);
        return CompileConstant::of_str(std::string(s->text.view()));
    }
    if (cls == ctx.bytes_type) return CompileConstant::of_bytes(std::string(bytes_view(o)));
    if (o == ctx.ellipsis_value) return CompileConstant::ellipsis();
    if (cls == ctx.tuple_type) {
        PyTuple* t = payload_unchecked<PyTuple>(o);
        std::vector<CompileConstant> items;
        items.reserve(t->size);
        for (size_t k = 0; k < t->size; ++k) {
            // Tuples convert recursively, and one item that cannot be converted fails the whole
            // tuple.
            DZ_TRY(CompileConstant c, object_to_constant(vm, t->items[k]));
            items.push_back(std::move(c));
        }
        return CompileConstant::of_tuple(std::move(items));
    }
    return new_type_error(vm, "cannot convert " + type_short_name(o->type_obj()) + " to a code constant");
}

// ---- assemble_code_object -------------------------------------------------------------

CallResult<std::string> text_of(VirtualMachine& vm, ObjectHeader* o) {
    PyStr* s = str_payload(o);
    if (!s) return new_downcast_type_error(vm, vm.ctx->str_type, o);
    return std::string(s->text.view());
}

// The metadata value under `key`, or null when absent.
ObjResult meta_get(VirtualMachine& vm, ObjectHeader* meta, const char* key) {
    // A missing key gives a null reference in a successful result, which callers must test for
    // separately from an error. A key present with the value None is not absent.
    OwnedRef k = new_str(key);
    return dict_get_item(vm, meta, k.get());
}

// Pairs of (index, item) sorted stably by index.
template <class T>
std::vector<T> by_index(std::vector<std::pair<int32_t, T>> v) {
    // Only the order of the indexes counts, not their values: {"a": 0, "b": 5} gives positions 0
    // and 1, with no gap kept. Equal indexes stay in dict order.
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> out;
    out.reserve(v.size());
    for (auto& p : v) out.push_back(std::move(p.second));
    return out;
}

// A name table: a list of str, or a dict of str to index; anything else is empty.
CallResult<std::vector<std::string>> read_names(VirtualMachine& vm, ObjectHeader* meta, const char* key) {
    DZ_TRY(OwnedRef v, meta_get(vm, meta, key));
    std::vector<std::string> names;
    if (!v) return names;
    if (is_list(v.get())) {
        std::vector<OwnedRef> items;
        {
            PyList* l = payload_unchecked<PyList>(v.get());
            // The items are copied out under the list's lock and converted afterwards, so neither
            // the conversion nor an error raised by it runs while the list is locked.
            ReadGuard g(l->lock);
            for (ObjectHeader* x : l->items) items.push_back(OwnedRef::borrow(x));
        }
        for (const OwnedRef& x : items) {
            DZ_TRY(std::string t, text_of(vm, x.get()));
            names.push_back(std::move(t));
        }
    } else if (is_dict(v.get())) {
        std::vector<std::pair<int32_t, std::string>> pairs;
        uint32_t pos = 0;
        OwnedRef k, val;
        while (dict_next(v.get(), pos, k, val)) {
            DZ_TRY(std::string t, text_of(vm, k.get()));
            DZ_TRY(int32_t i, to_i32(vm, val.get()));
            pairs.emplace_back(i, std::move(t));
        }
        names = by_index(std::move(pairs));
    }
    // An ordered set: each name once, at its first position.
    std::vector<std::string> unique;
    // Removing repeats shifts what follows: ["x", "x", "y"] becomes x, y, so y is index 1 and not
    // 2. Instruction arguments must count positions in this reduced table. The search is linear in
    // the names kept so far.
    for (std::string& n : names)
        if (std::find(unique.begin(), unique.end(), n) == unique.end()) unique.push_back(std::move(n));
    return unique;
}

CallResult<int32_t> read_count(VirtualMachine& vm, ObjectHeader* meta, const char* key, int32_t absent) {
    DZ_TRY(OwnedRef v, meta_get(vm, meta, key));
    if (!v) return absent;
    DZ_TRY(int32_t n, to_i32(vm, v.get()));
    // Negative counts become 0, which also lets callers convert the result to uint32_t without a
    // wrap.
    return std::max(n, 0);
}

// Checks what the assembler takes on trust: jump targets inside the
// sequence, and constant, name and local indexes inside their tables.
struct TableSizes {
    // Table lengths, so valid indexes run from 0 to length minus one. For assemble_code_object,
    // ncells counts cell and free variables together, and nlocals is the number of distinct
    // varnames.
    uint32_t nconsts, nnames, nlocals, ncells;
};

// Expects labels to be applied already, since it reads each jump argument as an instruction index.
// It changes nothing and stops at the first problem.
VoidResult check_indexes(VirtualMachine& vm, const InstructionSequence& seq, const TableSizes& sizes) {
    const uint32_t n = uint32_t(seq.size());
    const uint32_t nconsts = sizes.nconsts, nnames = sizes.nnames, nlocals = sizes.nlocals, ncells = sizes.ncells;
    // The code may not run off its end: the last instruction leaves the
    // frame or jumps, and no jump lands past it.
    if (n == 0) return malformed(vm);
    if (AnyInstruction last = seq[int32_t(n - 1)].op; !is_scope_exit(last) && !is_unconditional_jump(last))
        return malformed(vm);
    // Placeholders are dropped when the graph is built, which moves the
    // instructions after them: nothing may land on one, and no jump may cross
    // one (before[k]: placeholders ahead of instruction k).
    std::vector<uint32_t> before(n + 1, 0);
    for (uint32_t k = 0; k < n; ++k)
        before[k + 1] = before[k] + (seq[int32_t(k)].op == PseudoOp::ANNOTATIONS_PLACEHOLDER ? 1 : 0);
    for (uint32_t k = 0; k < n; ++k) {
        const Instr& in = seq[int32_t(k)];
        if (has_target(in.op)) {
            // The bound is tested first, as the other two conditions index with the argument. An
            // unset label that was cast to unsigned is held to the same bound.
            if (in.arg >= n || seq[int32_t(in.arg)].op == PseudoOp::ANNOTATIONS_PLACEHOLDER ||
                before[in.arg] != before[k])
                return malformed(vm);
            continue;
        }
        if (in.handler_label >= 0 && uint32_t(in.handler_label) >= n) return malformed(vm);
        // Pseudo instructions have no real opcode, so they must leave the loop before op.real()
        // below. Of those without a target, the two tested here carry an index into a table.
        if (in.op.is_pseudo()) {
            if ((in.op == PseudoOp::LOAD_CLOSURE && in.arg >= ncells) ||
                (in.op == PseudoOp::STORE_FAST_MAYBE_NULL && in.arg >= nlocals))
                return malformed(vm);
            continue;
        }
        Opcode op = in.op.real();
        uint32_t a = in.arg;
        // Both count stack positions from the top, starting at 1. COPY 1 duplicates the top item,
        // while SWAP needs a second item and so starts at 2.
        if ((op == Opcode::COPY && a < 1) || (op == Opcode::SWAP && a < 2)) return malformed(vm);
        // The rest depends on how the opcode encodes its argument; several kinds pack flag bits or
        // two indexes into the one number.
        switch (effective_arg_kind(op)) {
            case ArgKind::ConstIdx:
                if (a >= nconsts)
                    return new_value_error(vm, "LOAD_CONST index " + std::to_string(a) +
                                                   " is out of range for consts (len=" + std::to_string(nconsts) + ")");
                break;
            case ArgKind::Name:
                if (a >= nnames) return new_value_error(vm, "name index " + std::to_string(a) + " is out of range for names (len=" + std::to_string(nnames) + ")");
                break;
            case ArgKind::GlobalName:
            case ArgKind::LoadAttr:
                // The lowest bit is a flag and the name index sits above it: argument 5 means name
                // 2, so the table needs at least three names.
                if ((a >> 1) >= nnames) return new_value_error(vm, "name index " + std::to_string(a >> 1) + " is out of range for names (len=" + std::to_string(nnames) + ")");
                break;
            case ArgKind::LoadSuperAttr:
                // Two flag bits here, so argument 9 also means name 2.
                if ((a >> 2) >= nnames) return new_value_error(vm, "name index " + std::to_string(a >> 2) + " is out of range for names (len=" + std::to_string(nnames) + ")");
                break;
            case ArgKind::VarNum:
                if (has_free(op) ? a >= ncells : a >= nlocals + ncells) return malformed(vm);
                if (has_local(op) && a >= nlocals) return malformed(vm);
                break;
            case ArgKind::VarNums:
                // Two local indexes in one argument, four bits for the second. With two locals, 16
                // means locals 1 and 0 and passes, while 33 means 2 and 1 and is refused. The
                // upper part is not masked, so an oversized argument fails as well.
                if ((a >> 4) >= nlocals || (a & 15) >= nlocals) return malformed(vm);
                break;
            // Arguments that index a table of the run loop.
            case ArgKind::BinaryOperator:
                if (a > NB_SUBSCR) return malformed(vm);
                break;
            case ArgKind::ComparisonOperator:
                // The comparison itself lies above the low five bits, numbered 0 to 5: 191 >> 5 is
                // 5 and passes, 192 >> 5 is 6 and does not.
                if ((a >> 5) > 5) return malformed(vm);
                break;
            case ArgKind::IntrinsicFunction1:
                if (a > INTRINSIC_TYPEALIAS) return malformed(vm);
                break;
            case ArgKind::IntrinsicFunction2:
                if (a > INTRINSIC_SET_TYPEPARAM_DEFAULT) return malformed(vm);
                break;
            case ArgKind::Invert:
                if (a > 1) return malformed(vm);
                break;
            case ArgKind::ConvertValueOparg:
                if (a > 3) return malformed(vm);
                break;
            case ArgKind::BuildSliceArgCount:
                // A slice is built from start and stop, with an optional step.
                if (a < 2 || a > 3) return malformed(vm);
                break;
            // Other kinds are not bounded here.
            default:
                break;
        }
    }
    return VoidResult();
}

// Collects the metadata into a UnitMetadata, checks the copied instructions against its tables,
// then assembles. The order matters: the tables must be complete before check_indexes measures
// them, and the check must pass before assemble_code_unit runs.
ObjResult assemble_code_object(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound + 3, d.bound + 3);
    // Arguments already bound ahead of the caller's own are skipped, which is why the expected
    // count is d.bound + 3.
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef filename = b.required();
    OwnedRef instructions = b.required();
    OwnedRef metadata = b.required();
    DZ_CHECK(b.finish());
    auto* s = payload_of<PyInstructionSequence>(instructions.get());
    if (!s) return new_type_error(vm, "expected an instruction sequence");
    if (!is_dict(metadata.get())) return new_type_error(vm, "metadata must be a dict");
    UnitMetadata meta;
    if (PyStr* fs = str_payload(filename.get())) {
        meta.filename = std::string(fs->text.view());
    } else {
        // A filename that is not a str is replaced by its str() form, which may run Python code
        // and fail. It happens before seq_mu is taken.
        DZ_TRY(OwnedRef t, object_str(vm, filename.get()));
        meta.filename = std::string(str_payload(t.get())->text.view());
    }
    InstructionSequence copy;
    {
        std::lock_guard<RawMutex> g(s->seq_mu);
        // Labels are applied to the object itself, as in get_instructions, and then only the
        // instructions are copied. Assembly works on the copy, so the lock is not held during
        // metadata reading and later addop calls do not affect the result.
        DZ_CHECK(apply_labels(vm, *s->state));
        for (const Instr& in : s->state->seq.instrs()) copy.instrs().push_back(in);
    }
    // Copying the instructions alone does not carry over that their arguments are already indexes,
    // so the copy is marked explicitly.
    copy.mark_labels_applied();

    DZ_TRY(OwnedRef name, meta_get(vm, metadata.get(), "name"));
    if (name && name.get() != vm.ctx->none_value) {
        DZ_TRY(std::string t, text_of(vm, name.get()));
        meta.name = std::move(t);
    } else {
        // The literal text "name" is the fallback when the key is missing or None.
        meta.name = "name";
    }
    DZ_TRY(OwnedRef qualname, meta_get(vm, metadata.get(), "qualname"));
    if (qualname && qualname.get() != vm.ctx->none_value) {
        DZ_TRY(std::string t, text_of(vm, qualname.get()));
        meta.qualname = std::move(t);
    } else {
        // Depends on meta.name being settled above, so the two blocks cannot be swapped.
        meta.qualname = meta.name;
    }
    DZ_TRY(OwnedRef consts, meta_get(vm, metadata.get(), "consts"));
    // A list gives constants by position; a dict maps each constant to its index and is sorted by
    // it. Anything else leaves the table empty, so any instruction that loads a constant by index
    // is then refused.
    if (consts && is_list(consts.get())) {
        std::vector<OwnedRef> items;
        {
            PyList* l = payload_unchecked<PyList>(consts.get());
            ReadGuard g(l->lock);
            for (ObjectHeader* x : l->items) items.push_back(OwnedRef::borrow(x));
        }
        for (const OwnedRef& x : items) {
            DZ_TRY(CompileConstant c, object_to_constant(vm, x.get()));
            // Unlike the name tables, repeated constants are kept, so list positions and
            // instruction arguments agree.
            meta.consts.keys().push_back(std::move(c));
        }
    } else if (consts && is_dict(consts.get())) {
        std::vector<std::pair<int32_t, CompileConstant>> pairs;
        uint32_t pos = 0;
        OwnedRef k, val;
        while (dict_next(consts.get(), pos, k, val)) {
            DZ_TRY(int32_t i, to_i32(vm, val.get()));
            DZ_TRY(CompileConstant c, object_to_constant(vm, k.get()));
            pairs.emplace_back(i, std::move(c));
        }
        for (CompileConstant& c : by_index(std::move(pairs))) meta.consts.keys().push_back(std::move(c));
    }
    DZ_TRY(auto names, read_names(vm, metadata.get(), "names"));
    DZ_TRY(auto varnames, read_names(vm, metadata.get(), "varnames"));
    DZ_TRY(auto cellvars, read_names(vm, metadata.get(), "cellvars"));
    DZ_TRY(auto freevars, read_names(vm, metadata.get(), "freevars"));
    meta.names = std::move(names);
    meta.varnames = std::move(varnames);
    meta.cellvars = std::move(cellvars);
    meta.freevars = std::move(freevars);
    DZ_TRY(int32_t argcount, read_count(vm, metadata.get(), "argcount", 0));
    DZ_TRY(int32_t posonly, read_count(vm, metadata.get(), "posonlyargcount", 0));
    DZ_TRY(int32_t kwonly, read_count(vm, metadata.get(), "kwonlyargcount", 0));
    DZ_TRY(int32_t firstline, read_count(vm, metadata.get(), "firstlineno", 1));
    meta.argcount = uint32_t(argcount);
    meta.posonlyargcount = uint32_t(posonly);
    meta.kwonlyargcount = uint32_t(kwonly);
    // read_count has already turned negative values into 0, and this raises 0 to 1, so the first
    // line is at least 1.
    meta.first_line = std::max(firstline, 1);
    DZ_TRY(OwnedRef hidden, meta_get(vm, metadata.get(), "fasthidden"));
    if (hidden && is_dict(hidden.get())) {
        uint32_t pos = 0;
        OwnedRef k, val;
        while (dict_next(hidden.get(), pos, k, val)) {
            DZ_TRY(std::string t, text_of(vm, k.get()));
            DZ_TRY(bool on, object_is_true(vm, val.get()));
            // Only names with a true value are recorded; a name listed with False is the same as
            // one left out.
            if (on) meta.hidden.push_back(std::move(t));
        }
    }
    // The parameters must have slots among the locals.
    if (uint64_t(meta.argcount) + meta.kwonlyargcount > meta.varnames.size() || meta.posonlyargcount > meta.argcount)
        return malformed(vm);
    // Last gate before the assembler. The sizes come from the finished tables, after repeated
    // names were merged.
    DZ_CHECK(check_indexes(vm, copy,
                           TableSizes{uint32_t(meta.consts.size()), uint32_t(meta.names.size()), uint32_t(meta.varnames.size()),
                                      uint32_t(meta.cellvars.size() + meta.freevars.size())}));
    AssembleResult r = assemble_code_unit(copy, meta, /*optimize=*/false);
    if (!r.ok()) {
        std::string text = assemble_error_text(r.error);
        // A constant index error from the assembler gets the same exception type as the one
        // check_indexes raises; every other assembly failure is a SystemError.
        if (r.error.kind == AssembleErrorKind::ConstIndexOutOfRange) return new_value_error(vm, text);
        return new_system_error(vm, text);
    }
    OwnedRef code = make_code_object(vm, *r.code);
    // The units came from a hand-built sequence, not from the compiler: the
    // run loop checks them like any outside code before their first frame.
    if (CodeObject* co = payload_of<CodeObject>(code.get())) co->check_state.store(1, std::memory_order_release);
    return code;
}

// Optimises a copy of the instructions and returns it as a new sequence, but rewrites the caller's
// consts list in place, since the optimiser can change the constant table. If a step fails, the
// list is left as it was.
ObjResult optimize_cfg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound + 3, d.bound + 3);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef instructions = b.required();
    OwnedRef consts = b.required();
    OwnedRef nlocals_obj = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t nlocals, to_i32(vm, nlocals_obj.get()));
    // A negative count is treated as no locals.
    if (nlocals < 0) nlocals = 0;
    auto* s = payload_of<PyInstructionSequence>(instructions.get());
    if (!s) return new_value_error(vm, "expected an instruction sequence");
    if (!is_list(consts.get())) return new_type_error(vm, "consts must be a list");
    InstructionSequence copy;
    {
        // Same steps as in assemble_code_object: resolve labels on the object, copy under the
        // lock, then work on the copy.
        std::lock_guard<RawMutex> g(s->seq_mu);
        DZ_CHECK(apply_labels(vm, *s->state));
        for (const Instr& in : s->state->seq.instrs()) copy.instrs().push_back(in);
    }
    copy.mark_labels_applied();
    ConstantTable table;
    {
        std::vector<OwnedRef> items;
        {
            PyList* l = payload_unchecked<PyList>(consts.get());
            ReadGuard g(l->lock);
            for (ObjectHeader* x : l->items) items.push_back(OwnedRef::borrow(x));
        }
        for (const OwnedRef& x : items) {
            DZ_TRY(CompileConstant c, object_to_constant(vm, x.get()));
            table.keys().push_back(std::move(c));
        }
    }
    // No name table here: name indexes are not looked at by the optimiser.
    DZ_CHECK(check_indexes(vm, copy, TableSizes{uint32_t(table.size()), UINT32_MAX, uint32_t(nlocals), UINT32_MAX}));
    Cfg graph;
    InstructionSequence out;
    // Each step runs only if the one before it succeeded. The computed depth is not returned; the
    // call matters for its error, which stops a graph with an inconsistent stack before the later
    // passes.
    std::optional<AssembleError> err = optimize_code_unit(copy, graph, table, uint32_t(nlocals), 0, 1);
    int32_t depth = 0;
    if (!err) err = compute_stack_depth(graph, depth);
    if (!err) {
        optimize_load_fast(graph);
        cfg_to_sequence(graph, out, true);
    }
    if (err) {
        std::string text = assemble_error_text(*err);
        if (err->kind == AssembleErrorKind::ConstIndexOutOfRange) return new_value_error(vm, text);
        return new_system_error(vm, text);
    }
    // The new objects are made before the list is locked, so allocation does not happen under the
    // write lock.
    std::vector<OwnedRef> objs;
    for (const CompileConstant& c : table.keys()) objs.push_back(make_vm_constant(vm, c));
    {
        PyList* l = payload_unchecked<PyList>(consts.get());
        std::vector<ObjectHeader*> old;
        {
            WriteGuard g(l->lock);
            // Replaces the whole contents, including any change another thread made since the list
            // was read. The old items are set aside because dropping a reference can run arbitrary
            // Python code, which might use this very list; that waits until the lock is released.
            old.swap(l->items);
            for (OwnedRef& o : objs) l->items.push_back(o.release());
            l->mutation_count.fetch_add(1, std::memory_order_relaxed);
        }
        for (ObjectHeader* o : old) decref(o);
    }
    // The result has no label map and no explicit locations, so its rows report positions taken
    // from each instruction's loc.
    return testinternalcapi_wrap_sequence(std::move(out));
}

ObjResult new_instruction_sequence(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    DZ_CHECK(b.finish());
    OwnedRef obj = alloc_instance(PyInstructionSequence(), OwnedRef::borrow(instruction_sequence_class()));
    // Tracking comes after the payload is in place, so the collector never visits a half-built
    // object. It is needed because sequences can form reference cycles.
    gc_track(obj.get());
    return obj;
}

}  // namespace

ObjectHeader* instruction_sequence_class() {
    // The class is created on first use, and C++ runs a static local's initialiser once even when
    // several threads arrive together. It refers to kIseqMethods, which lives as long as the
    // program.
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "_testinternalcapi.InstructionSequence";
        // Made only by the module functions.
        rec.flags = tpflags::DISALLOW_INSTANTIATION;
        rec.basic_size = sizeof(PyInstructionSequence);
        rec.methods = kIseqMethods;
        rec.method_count = uint32_t(std::size(kIseqMethods));
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        finish_type_init(c, "_testinternalcapi");
        return c;
    }();
    return cls;
}

ObjResult testinternalcapi_new_instruction_sequence(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return new_instruction_sequence(vm, args, d);
}
ObjResult testinternalcapi_assemble_code_object(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return assemble_code_object(vm, args, d);
}
// Takes over a finished sequence and makes it a Python object. Label state starts empty, so jump
// arguments in seq are read as they stand.
OwnedRef testinternalcapi_wrap_sequence(InstructionSequence seq) {
    PyInstructionSequence p;
    p.state->seq = std::move(seq);
    OwnedRef obj = alloc_instance(std::move(p), OwnedRef::borrow(instruction_sequence_class()));
    gc_track(obj.get());
    return obj;
}

// The C++ counterpart of the add_nested method. It does not check types: seq_obj must be an
// instruction sequence, and so should nested be, as the method requires. The reference passed in
// is consumed.
void testinternalcapi_add_nested(ObjectHeader* seq_obj, OwnedRef nested) {
    auto* s = payload_unchecked<PyInstructionSequence>(seq_obj);
    std::lock_guard<RawMutex> g(s->nested_mu);
    s->nested.push_back(std::move(nested));
}

ObjResult testinternalcapi_optimize_cfg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return optimize_cfg(vm, args, d);
}

}  // namespace dz
