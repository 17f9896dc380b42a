#include "vm/code/code_verify.h"

#include <algorithm>

#include "compiler/codegen/bytecode/compiled_code.h"
#include "compiler/codegen/bytecode/exception_table.h"
#include "compiler/codegen/bytecode/opcode.h"

namespace dz {

namespace {

// The abstract value of one stack entry: whether it may be empty (a null)
// and the set of locals a borrowed entry may refer to (bit k for slot k
// below 62, bit 62 for any slot from 62 on).
using Val = uint64_t;
constexpr Val kMayBeNull = Val(1) << 63;
constexpr Val kBorrowMask = ~kMayBeNull;
constexpr uint32_t kHighSlots = 62;
inline Val borrow_bit(uint32_t slot) { return Val(1) << (slot < kHighSlots ? slot : kHighSlots); }

// One decoded instruction.
struct Instr {
    uint32_t start = 0;    // first unit (its first EXTENDED_ARG, if any)
    uint32_t op_unit = 0;  // the unit holding the opcode
    uint32_t next = 0;     // the unit after its inline caches
    uint8_t op = 0;        // as stored
    Opcode base = Opcode::NOP;
    uint32_t arg = 0;
};

// A point where paths meet keeps the state seen there: `size` entries
// from `offset` in the pool (the size never changes once recorded).
struct Join {
    uint32_t offset;
    uint32_t size;
    bool queued;
};

// The working arrays of a check. One set per thread is kept between checks
// (a module read from a cached file checks a hundred code objects in a
// row), so a check allocates only when it needs more room than the last.
struct CheckScratch {
    std::vector<uint8_t> marks;
    std::vector<Instr> instrs;
    std::vector<uint32_t> instr_at;
    std::vector<ExceptionTableEntry> table;
    std::vector<uint32_t> join_at;
    std::vector<Join> joins;
    std::vector<Val> pool;
    std::vector<uint32_t> work_list;
    std::vector<Val> path, handler_state;

    void clear() {
        instrs.clear();
        table.clear();
        joins.clear();
        pool.clear();
        work_list.clear();
        path.clear();
        handler_state.clear();
    }
    // Room kept for the next check is bounded: after a very large code
    // object the arrays are given back.
    void trim() {
        constexpr size_t kKeepUnits = size_t(1) << 16;
        if (marks.capacity() > kKeepUnits || pool.capacity() > kKeepUnits) *this = CheckScratch();
    }
};

class Checker {
public:
    Checker(const CodeCheckInput& in, std::string& why, CheckScratch& s)
        : in_(in), why_(why), n_(in.units->size), nslots_(uint32_t(in.localsplus_kinds->size())),
          marks_(s.marks), instrs_(s.instrs), instr_at_(s.instr_at), table_(s.table), join_at_(s.join_at),
          joins_(s.joins), pool_(s.pool), work_list_(s.work_list), path_(s.path), handler_state_(s.handler_state) {}

    bool run(std::vector<uint32_t>& demoted);

private:
    uint16_t unit(uint32_t i) const { return in_.units->units[i].load(std::memory_order_relaxed); }
    bool fail(const char* what) {
        why_ = std::string(what) + " at unit " + std::to_string(cur_);
        return false;
    }
    bool decode(uint32_t at, Instr& out);
    bool check_operand(const Instr& in);
    bool jump_target(const Instr& in, uint32_t& target);
    bool decode_table();
    const ExceptionTableEntry* handler_of(uint32_t u) const;
    bool merge_into(uint32_t at, const Val* st, size_t size);
    bool walk(uint32_t from);
    bool step(const Instr& in, std::vector<Val>& st, bool& falls);
    bool handler_edges(const Instr& in, const std::vector<Val>& st);
    bool spend(uint64_t n) {
        work_ += n;
        if (work_ > budget_) return fail("too complex to check");
        return true;
    }
    void note_store(const std::vector<Val>& st, uint32_t slot);
    bool pop_checked(std::vector<Val>& st, uint32_t n, bool null_ok = false);
    bool see_depth(size_t d) {
        if (d > in_.stacksize) return fail("stack depth exceeds co_stacksize");
        return true;
    }

    const CodeCheckInput& in_;
    std::string& why_;
    const uint32_t n_;
    const uint32_t nslots_;
    // Per unit: 1 first unit of an instruction, 2 a point where paths meet.
    std::vector<uint8_t>& marks_;
    // The instructions in order, decoded once by the first pass; per unit,
    // the index of the instruction that starts there (where marks_ has 1).
    std::vector<Instr>& instrs_;
    std::vector<uint32_t>& instr_at_;
    std::vector<ExceptionTableEntry>& table_;
    static constexpr uint32_t kNoJoin = UINT32_MAX;
    std::vector<uint32_t>& join_at_;  // per unit: index in joins_, or kNoJoin
    std::vector<Join>& joins_;
    std::vector<Val>& pool_;
    std::vector<uint32_t>& work_list_;
    // The state of the path being walked and the entries a handler gets.
    std::vector<Val>& path_;
    std::vector<Val>& handler_state_;
    // Locals that may be stored while a borrowed entry of theirs lives.
    Val conflicts_ = 0;
    uint64_t work_ = 0, budget_ = 0, stored_ = 0;
    uint32_t cur_ = 0;  // the instruction being looked at
};

bool Checker::decode(uint32_t at, Instr& out) {
    out.start = at;
    uint32_t ext = 0, prefixes = 0, i = at;
    for (;;) {
        if (i >= n_) return fail("EXTENDED_ARG at the end of the code");
        uint16_t u = unit(i);
        uint8_t op = unit_opcode(u);
        uint32_t arg = (ext << 8) | unit_arg(u);
        if (op == uint8_t(Opcode::EXTENDED_ARG)) {
            if (++prefixes > 3) return fail("more than three EXTENDED_ARG prefixes");
            ext = arg;
            ++i;
            continue;
        }
        out.op = op;
        out.arg = arg;
        out.op_unit = i;
        break;
    }
    if (!is_valid_opcode(out.op)) return fail("unknown opcode");
    Opcode op = Opcode(out.op);
    out.base = deopt_opcode(op);
    // Instrumented forms, the executor entry and the two opcodes the loop
    // does not run are refused; a specialised form runs as its base form.
    if (out.op >= 212 || out.op == uint8_t(Opcode::RESERVED) || out.op == uint8_t(Opcode::INTERPRETER_EXIT) ||
        uint8_t(out.base) >= 212)
        return fail("instrumented or reserved opcode");
    if (cache_entries(op) != cache_entries(out.base)) return fail("inline cache count differs from its base form");
    if (out.base == Opcode::YIELD_VALUE && !(in_.flags & kCoGeneratorLike)) return fail("yield outside generator code");
    uint64_t next = uint64_t(out.op_unit) + 1 + cache_entries(op);
    if (next > n_) return fail("inline cache runs past the end of the code");
    out.next = uint32_t(next);
    return true;
}

bool Checker::check_operand(const Instr& in) {
    const uint32_t a = in.arg;
    auto bad = [&] { return fail("operand out of range"); };
    switch (in.base) {
        case Opcode::COPY:
        case Opcode::LIST_APPEND:
        case Opcode::LIST_EXTEND:
        case Opcode::SET_ADD:
        case Opcode::SET_UPDATE:
        case Opcode::DICT_UPDATE:
        case Opcode::DICT_MERGE:
        case Opcode::MAP_ADD:
            return a >= 1 ? true : bad();
        case Opcode::SWAP:
            return a >= 2 ? true : bad();
        case Opcode::COPY_FREE_VARS:
            return a <= nslots_ ? true : bad();
        case Opcode::LOAD_SMALL_INT:
            return a <= 255 ? true : bad();
        case Opcode::GET_AWAITABLE:
            return a <= 2 ? true : bad();
        case Opcode::BUILD_INTERPOLATION:
            return a <= 15 ? true : bad();
        default:
            break;
    }
    switch (effective_arg_kind(in.base)) {
        case ArgKind::Name:
            return a < in_.nnames ? true : bad();
        case ArgKind::GlobalName:
        case ArgKind::LoadAttr:
            return (a >> 1) < in_.nnames ? true : bad();
        case ArgKind::LoadSuperAttr:
            return (a >> 2) < in_.nnames ? true : bad();
        case ArgKind::ConstIdx:
            return a < in_.nconsts ? true : bad();
        case ArgKind::VarNum:
            return a < nslots_ ? true : bad();
        case ArgKind::VarNums:
            return (a >> 4) < nslots_ && (a & 15) < nslots_ && a < 256 ? true : bad();
        case ArgKind::BinaryOperator:
            return a <= NB_SUBSCR ? true : bad();
        case ArgKind::ComparisonOperator:
            return (a >> 5) <= 5 ? true : bad();
        case ArgKind::Invert:
            return a <= 1 ? true : bad();
        case ArgKind::ConvertValueOparg:
            return a <= 3 ? true : bad();
        case ArgKind::BuildSliceArgCount:
            return a == 2 || a == 3 ? true : bad();
        case ArgKind::IntrinsicFunction1:
            return a >= 1 && a <= INTRINSIC_TYPEALIAS ? true : bad();
        case ArgKind::IntrinsicFunction2:
            return a >= 1 && a <= INTRINSIC_SET_TYPEPARAM_DEFAULT ? true : bad();
        case ArgKind::CommonConstant:
            return a <= 6 ? true : bad();
        case ArgKind::SpecialMethod:
            return a < 4 ? true : bad();
        case ArgKind::RaiseKind:
            return a <= 2 ? true : bad();
        case ArgKind::MakeFunctionFlag:
            return a != 0 && a < 0x40 && (a & (a - 1)) == 0 ? true : bad();
        default:
            return true;
    }
}

// The unit a jumping instruction continues at when it jumps.
bool Checker::jump_target(const Instr& in, uint32_t& target) {
    int64_t t;
    const int64_t i = in.op_unit, a = in.arg;
    switch (in.base) {
        case Opcode::JUMP_FORWARD: t = i + 1 + a; break;
        case Opcode::JUMP_BACKWARD: t = i + 2 - a; break;
        case Opcode::JUMP_BACKWARD_NO_INTERRUPT: t = i + 1 - a; break;
        case Opcode::POP_JUMP_IF_FALSE:
        case Opcode::POP_JUMP_IF_TRUE:
        case Opcode::POP_JUMP_IF_NONE:
        case Opcode::POP_JUMP_IF_NOT_NONE:
        case Opcode::FOR_ITER:
        case Opcode::SEND:
            t = i + 2 + a;
            break;
        default:
            return fail("not a jump");
    }
    if (t < 0 || t >= int64_t(n_) || !(marks_[size_t(t)] & 1)) return fail("jump target is not an instruction");
    // An exhausted loop goes past the END_FOR that follows its target.
    if (in.base == Opcode::FOR_ITER && unit_opcode(unit(uint32_t(t))) == uint8_t(Opcode::END_FOR)) {
        ++t;
        if (t >= int64_t(n_) || !(marks_[size_t(t)] & 1)) return fail("jump target is not an instruction");
    }
    target = uint32_t(t);
    return true;
}

bool is_jump_op(Opcode b) {
    switch (b) {
        case Opcode::JUMP_FORWARD:
        case Opcode::JUMP_BACKWARD:
        case Opcode::JUMP_BACKWARD_NO_INTERRUPT:
        case Opcode::POP_JUMP_IF_FALSE:
        case Opcode::POP_JUMP_IF_TRUE:
        case Opcode::POP_JUMP_IF_NONE:
        case Opcode::POP_JUMP_IF_NOT_NONE:
        case Opcode::FOR_ITER:
        case Opcode::SEND:
            return true;
        default:
            return false;
    }
}

// The table as the unwinder reads it: entries in order, each one well
// formed, inside the code and after the one before.
bool Checker::decode_table() {
    std::string_view t = in_.exceptiontable;
    size_t pos = 0;
    auto read = [&](uint32_t& v, bool first) -> bool {
        if (pos >= t.size()) return false;
        uint8_t b = uint8_t(t[pos++]);
        if (bool(b & 0x80) != first) return false;
        v = b & 0x3F;
        int groups = 1;
        while (b & 0x40) {
            if (pos >= t.size() || ++groups > 6) return false;
            b = uint8_t(t[pos++]);
            if (b & 0x80) return false;
            v = (v << 6) | (b & 0x3F);
        }
        return true;
    };
    uint32_t prev_end = 0;
    while (pos < t.size()) {
        uint32_t start, size, target, dl;
        cur_ = table_.empty() ? 0 : table_.back().end;
        if (!read(start, true) || !read(size, false) || !read(target, false) || !read(dl, false))
            return fail("malformed exception table");
        cur_ = start;
        if (size == 0 || start < prev_end || uint64_t(start) + size > n_)
            return fail("exception table entry outside the code or out of order");
        if (target >= n_ || !(marks_[target] & 1)) return fail("exception handler is not an instruction");
        if ((dl >> 1) > 0xFFFF) return fail("exception handler depth out of range");
        uint32_t depth = dl >> 1, lasti = dl & 1;
        if (uint64_t(depth) + lasti + 1 > in_.stacksize) return fail("exception handler depth exceeds co_stacksize");
        table_.push_back({start, start + size, target, uint16_t(depth), uint8_t(lasti)});
        prev_end = start + size;
        marks_[target] |= 2;
    }
    return true;
}

const ExceptionTableEntry* Checker::handler_of(uint32_t u) const {
    auto it = std::upper_bound(table_.begin(), table_.end(), u,
                               [](uint32_t x, const ExceptionTableEntry& e) { return x < e.start; });
    if (it == table_.begin()) return nullptr;
    --it;
    return u < it->end ? &*it : nullptr;
}

// `st` never points into pool_ (it is path_ or handler_state_).
bool Checker::merge_into(uint32_t at, const Val* st, size_t size) {
    if (!spend(size + 1)) return false;
    uint32_t& k = join_at_[at];
    if (k == kNoJoin) {
        // The states kept at join points are bounded too (memory).
        stored_ += size + 1;
        if (stored_ > (uint64_t(1) << 24)) return fail("too complex to check");
        k = uint32_t(joins_.size());
        joins_.push_back({uint32_t(pool_.size()), uint32_t(size), true});
        pool_.insert(pool_.end(), st, st + size);
        work_list_.push_back(at);
        return true;
    }
    Join& j = joins_[k];
    if (j.size != size) return fail("stack depth differs where paths meet");
    Val* have = pool_.data() + j.offset;
    bool changed = false;
    for (size_t i = 0; i < size; ++i) {
        Val v = have[i] | st[i];
        if (v != have[i]) {
            have[i] = v;
            changed = true;
        }
    }
    if (changed && !j.queued) {
        j.queued = true;
        work_list_.push_back(at);
    }
    return true;
}

// A store into `slot` (or its release) while a borrowed entry of it may be
// on the stack: that local's borrowed loads must keep their own reference.
void Checker::note_store(const std::vector<Val>& st, uint32_t slot) {
    Val bit = borrow_bit(slot);
    for (Val v : st) conflicts_ |= v & bit;
}

bool Checker::pop_checked(std::vector<Val>& st, uint32_t n, bool null_ok) {
    if (st.size() < n) return fail("stack underflow");
    for (uint32_t k = 0; k < n; ++k) {
        if (!null_ok && (st.back() & kMayBeNull)) return fail("empty stack entry used as a value");
        st.pop_back();
    }
    return true;
}

// Exception edges of the units of `in` (a prefix unit raises when pending
// work fails there). The handler keeps the entries below its depth, which
// must exist before the instruction; when the instruction has already
// taken some of them, the unwinder fills the gap with None (see
// unwind_to_handler), so the state before it describes the handler's entries.
bool Checker::handler_edges(const Instr& in, const std::vector<Val>& st) {
    if (table_.empty()) return true;
    const ExceptionTableEntry* last = nullptr;
    for (uint32_t u = in.start; u <= in.op_unit; ++u) {
        const ExceptionTableEntry* h = handler_of(u);
        if (!h) continue;
        if (h->depth > st.size()) return fail("exception handler depth exceeds the stack");
        if (h == last) continue;
        last = h;
        handler_state_.assign(st.begin(), st.begin() + h->depth);
        if (h->lasti) handler_state_.push_back(0);
        handler_state_.push_back(0);
        if (!see_depth(handler_state_.size()) ||
            !merge_into(h->target, handler_state_.data(), handler_state_.size()))
            return false;
    }
    return true;
}

// Applies one instruction to the state; `falls` tells whether execution can
// continue at the next instruction. Jump edges are merged here.
bool Checker::step(const Instr& in, std::vector<Val>& st, bool& falls) {
    const uint32_t a = in.arg;
    const size_t d = st.size();
    falls = true;
    auto need = [&](uint64_t k) { return d >= k ? true : fail("stack underflow"); };
    auto nonnull_at = [&](uint64_t from_top) {
        return (st[d - from_top] & kMayBeNull) ? fail("empty stack entry used as a value") : true;
    };
    auto push = [&](Val v) {
        st.push_back(v);
        return see_depth(st.size());
    };
    auto jump = [&](const std::vector<Val>& s) {
        uint32_t t;
        return jump_target(in, t) && merge_into(t, s.data(), s.size());
    };
    switch (in.base) {
        case Opcode::NOP:
        case Opcode::NOT_TAKEN:
        case Opcode::CACHE:
        case Opcode::RESUME:
            return true;
        case Opcode::END_ASYNC_FOR:
            return pop_checked(st, 2);
        case Opcode::JUMP_FORWARD:
        case Opcode::JUMP_BACKWARD:
        case Opcode::JUMP_BACKWARD_NO_INTERRUPT:
            falls = false;
            return jump(st);
        case Opcode::POP_JUMP_IF_FALSE:
        case Opcode::POP_JUMP_IF_TRUE:
        case Opcode::POP_JUMP_IF_NONE:
        case Opcode::POP_JUMP_IF_NOT_NONE:
            if (!pop_checked(st, 1)) return false;
            return jump(st);
        case Opcode::FOR_ITER:
            if (!need(1) || !nonnull_at(1)) return false;
            if (!jump(st)) return false;
            return push(0);
        case Opcode::SEND:
            if (!pop_checked(st, 2)) return false;
            st.push_back(0);
            st.push_back(0);
            return jump(st);
        case Opcode::RETURN_VALUE:
            falls = false;
            return pop_checked(st, 1);
        case Opcode::RAISE_VARARGS:
            falls = false;
            return pop_checked(st, a);
        case Opcode::RERAISE:
            falls = false;
            return need(uint64_t(a) + 1) && pop_checked(st, 1, true);
        case Opcode::YIELD_VALUE:
            if (!pop_checked(st, 1)) return false;
            // A suspended frame holds no borrowed entries.
            for (Val& v : st) v &= kMayBeNull;
            return push(0);
        case Opcode::COPY: {
            if (!need(a)) return false;
            Val v = st[d - a] & kMayBeNull;
            return push(v);
        }
        case Opcode::SWAP:
            if (!need(a)) return false;
            std::swap(st[d - 1], st[d - a]);
            return true;
        case Opcode::LIST_APPEND:
        case Opcode::LIST_EXTEND:
        case Opcode::SET_ADD:
        case Opcode::SET_UPDATE:
        case Opcode::DICT_UPDATE:
            if (!need(uint64_t(a) + 1) || !nonnull_at(uint64_t(a) + 1)) return false;
            return pop_checked(st, 1);
        case Opcode::MAP_ADD:
            if (!need(uint64_t(a) + 2) || !nonnull_at(uint64_t(a) + 2)) return false;
            return pop_checked(st, 2);
        case Opcode::DICT_MERGE:
            if (!need(uint64_t(a) + 4) || !nonnull_at(uint64_t(a) + 1) || !nonnull_at(uint64_t(a) + 4)) return false;
            return pop_checked(st, 1);
        case Opcode::WITH_EXCEPT_START:
            if (!need(5)) return false;
            return push(0);
        case Opcode::PUSH_NULL:
            return push(kMayBeNull);
        case Opcode::LOAD_FAST_AND_CLEAR:
            note_store(st, a);
            return push(kMayBeNull);
        case Opcode::LOAD_FAST_BORROW:
            return push(borrow_bit(a));
        case Opcode::LOAD_FAST_BORROW_LOAD_FAST_BORROW:
            return push(borrow_bit(a >> 4)) && push(borrow_bit(a & 15));
        case Opcode::STORE_FAST:
            if (!pop_checked(st, 1, true)) return false;
            note_store(st, a);
            return true;
        case Opcode::STORE_FAST_LOAD_FAST:
            if (!pop_checked(st, 1, true)) return false;
            note_store(st, a >> 4);
            return push(0);
        case Opcode::STORE_FAST_STORE_FAST:
            if (!pop_checked(st, 1, true)) return false;
            note_store(st, a >> 4);
            if (!pop_checked(st, 1, true)) return false;
            note_store(st, a & 15);
            return true;
        case Opcode::DELETE_FAST:
        case Opcode::MAKE_CELL:
            note_store(st, a);
            return true;
        case Opcode::COPY_FREE_VARS:
            for (uint32_t k = nslots_ - a; k < nslots_; ++k) note_store(st, k);
            return true;
        case Opcode::POP_TOP:
            return pop_checked(st, 1, true);
        default:
            break;
    }
    // Everything else: its operands are values; its results are values,
    // except the empty second result of a method or global load for a call.
    // Operands of 2**31 and more are refused for every kind that counts.
    auto [pushes, pops] = stack_effect_counts(in.base, a & 0x7FFFFFFFu);
    if (pops < 0 || pushes < 0) return fail("stack effect out of range");
    if (!need(uint32_t(pops))) return false;
    uint32_t null_ok_low = UINT32_MAX, null_ok_high = UINT32_MAX;  // positions from the deepest operand
    switch (in.base) {
        case Opcode::CALL: null_ok_low = 1; break;
        case Opcode::CALL_KW: null_ok_low = 1; break;
        case Opcode::CALL_FUNCTION_EX: null_ok_low = 1; null_ok_high = 3; break;
        default: break;
    }
    const size_t base = d - uint32_t(pops);
    for (uint32_t k = 0; k < uint32_t(pops); ++k) {
        if ((st[base + k] & kMayBeNull) && k != null_ok_low && k != null_ok_high)
            return fail("empty stack entry used as a value");
    }
    // The handlers make new entries for their results, except that an
    // operand may stay where it is (the iterator under FOR_ITER's value, the
    // subject of a match, a kept operand of an arithmetic result) and a
    // method load moves its receiver's entry as it is to the top.
    const size_t kept = std::min<size_t>(size_t(pops), size_t(pushes));
    const Val receiver = pops >= 1 ? (st[base] & kBorrowMask) : 0;
    st.resize(base + kept);
    for (size_t k = kept; k < size_t(pushes); ++k) st.push_back(0);
    if (!see_depth(st.size())) return false;
    bool null_top = false;
    switch (in.base) {
        case Opcode::LOAD_GLOBAL:
        case Opcode::LOAD_ATTR:
        case Opcode::LOAD_SUPER_ATTR:
            null_top = (a & 1) != 0;
            break;
        case Opcode::LOAD_SPECIAL:
            null_top = true;
            break;
        default:
            break;
    }
    if (null_top) st.back() = kMayBeNull | (in.base == Opcode::LOAD_ATTR ? receiver : 0);
    return true;
}

bool Checker::walk(uint32_t from) {
    Join& j = joins_[join_at_[from]];
    j.queued = false;
    path_.assign(pool_.begin() + j.offset, pool_.begin() + j.offset + j.size);
    // Every point a walk starts from is the first unit of an instruction:
    // the first, a checked jump or handler target, or the unit after one.
    for (uint32_t k = instr_at_[from];; ++k) {
        const Instr& in = instrs_[k];
        const uint32_t i = in.start;
        if (i != from && (marks_[i] & 2)) {
            cur_ = i;
            return merge_into(i, path_.data(), path_.size());
        }
        if (!spend(path_.size() + 4)) return false;
        cur_ = i;
        if (!handler_edges(in, path_)) return false;
        bool falls = true;
        if (!step(in, path_, falls)) return false;
        if (!falls) return true;
        if (in.next >= n_) return fail("execution runs past the end of the code");
    }
}

bool Checker::run(std::vector<uint32_t>& demoted) {
    if (n_ == 0) return fail("empty code");
    if (in_.stacksize > kMaxCheckedStackSize) return fail("co_stacksize too large");
    budget_ = std::min<uint64_t>(uint64_t(n_) * 64 + (uint64_t(1) << 24), uint64_t(1) << 28);
    marks_.assign(n_, 0);
    instr_at_.resize(n_);
    instrs_.reserve(n_);
    // Pass 1: the instruction boundaries and every operand.
    for (uint32_t i = 0; i < n_;) {
        cur_ = i;
        Instr in;
        if (!decode(i, in)) return false;
        if (in.arg >= 0x80000000u && !is_jump_op(in.base)) {
            ArgKind k = effective_arg_kind(in.base);
            if (k != ArgKind::None && k != ArgKind::Untyped) return fail("operand out of range");
        }
        if (!check_operand(in)) return false;
        marks_[i] |= 1;
        instr_at_[i] = uint32_t(instrs_.size());
        instrs_.push_back(in);
        i = in.next;
    }
    // Jump targets are points where paths meet.
    marks_[0] |= 2;
    for (const Instr& in : instrs_) {
        cur_ = in.start;
        if (is_jump_op(in.base)) {
            uint32_t t;
            if (!jump_target(in, t)) return false;
            marks_[t] |= 2;
        }
    }
    if (!decode_table()) return false;
    // Pass 2: the states along every path.
    join_at_.assign(n_, kNoJoin);
    if (!merge_into(0, nullptr, 0)) return false;
    while (!work_list_.empty()) {
        uint32_t at = work_list_.back();
        work_list_.pop_back();
        if (!walk(at)) return false;
    }
    // Borrowed loads of locals that may change under them become owned.
    for (const Instr& in : instrs_) {
        uint8_t replacement = 0;
        if (in.op == uint8_t(Opcode::LOAD_FAST_BORROW)) {
            if (conflicts_ & borrow_bit(in.arg)) replacement = uint8_t(Opcode::LOAD_FAST);
        } else if (in.op == uint8_t(Opcode::LOAD_FAST_BORROW_LOAD_FAST_BORROW)) {
            if (conflicts_ & (borrow_bit(in.arg >> 4) | borrow_bit(in.arg & 15)))
                replacement = uint8_t(Opcode::LOAD_FAST_LOAD_FAST);
        }
        if (replacement) {
            store_code_unit(*in_.units, in.op_unit, make_unit(replacement, unit_arg(unit(in.op_unit))));
            demoted.push_back(in.op_unit);
        }
    }
    return true;
}

}  // namespace

bool check_code_units(const CodeCheckInput& in, std::vector<uint32_t>& demoted, std::string& why) {
    thread_local CheckScratch scratch;
    scratch.clear();
    Checker c(in, why, scratch);
    bool ok = c.run(demoted);
    scratch.trim();
    return ok;
}

}  // namespace dz
