// co_lines(), co_positions() and co_branches(): the location table read
// entry by entry (a malformed table ends the walk, it never raises) and
// the conditional branches of the live code units with both destinations.
#include "vm/code/code_locations.h"

#include <optional>
#include <string_view>
#include <vector>

#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/core_api.h"
#include "vm/code/code_object.h"

namespace dz {

namespace {

// One entry of the location table: the units it covers and its position;
// a missing part is nullopt.
struct LocationEntry {
    // Counted in code units of two bytes; one entry covers 1 to 8 of them.
    uint32_t units = 0;
    std::optional<int32_t> line, end_line, col, end_col;
};

// Lines are stored as differences from the previous entry, so line_ is a running sum and a table
// can only be read from its start, in order.
class TableWalker {
public:
    TableWalker(std::string_view table, int32_t first_line) : t_(table), line_(first_line) {}

    // The next entry; false at the end of the table or at a byte that
    // cannot begin an entry.
    bool next(LocationEntry& e) {
        if (pos_ >= t_.size()) return false;
        uint8_t first = uint8_t(t_[pos_]);
        if (!(first & 0x80)) return false;
        ++pos_;
        // Below the marker bit come four bits of form code and three bits of unit count less one:
        // 0xD9 is code 11 covering two units.
        uint32_t code = (first >> 3) & 15;
        // Clears the previous entry's parts. Code 15 matches no branch below, so its line and
        // columns stay missing and line_ does not move.
        e = LocationEntry();
        e.units = (first & 7) + 1;
        if (code <= 9) {
            uint32_t b = byte();
            // The short form stays on the current line and packs both columns: code 2 with byte
            // 0x35 gives column 16 + 3 = 19 and end column 19 + 5 = 24.
            int32_t col = int32_t(code * 8 + (b >> 4));
            e.line = line_;
            e.end_line = line_;
            e.col = col;
            e.end_col = col + int32_t(b & 15);
        } else if (code <= 12) {
            // Codes 10, 11 and 12 move the line by 0, 1 and 2, followed by one byte for each
            // column.
            line_ += int32_t(code) - 10;
            e.line = line_;
            e.end_line = line_;
            e.col = int32_t(byte());
            e.end_col = int32_t(byte());
        } else if (code == 13) {
            // This form has a line but no columns.
            line_ += svarint();
            e.line = line_;
            e.end_line = line_;
        } else if (code == 14) {
            line_ += svarint();
            e.line = line_;
            e.end_line = line_ + int32_t(varint());
            // The two reads happen left to right, as the table stores them. Columns are stored
            // plus one, so 0 means missing and 1 means column 0.
            uint32_t c = varint(), ec = varint();
            if (c) e.col = int32_t(c) - 1;
            if (ec) e.end_col = int32_t(ec) - 1;
        }
        // Whatever is left of the entry's payload is skipped.
        while (pos_ < t_.size() && !(uint8_t(t_[pos_]) & 0x80)) ++pos_;
        return true;
    }

private:
    // Never consumes a byte with the top bit set, since that begins the next entry; a payload cut
    // short reads as 0 and the walk stays in step.
    uint32_t byte() {
        if (pos_ >= t_.size() || (uint8_t(t_[pos_]) & 0x80)) return 0;
        return uint8_t(t_[pos_++]);
    }
    // Six bits per byte, lowest group first, with bit 6 saying that more follow: 0x45 0x02 is 5 +
    // (2 << 6) = 133.
    uint32_t varint() {
        uint32_t v = 0, shift = 0;
        while (pos_ < t_.size() && !(uint8_t(t_[pos_]) & 0x80)) {
            uint8_t b = uint8_t(t_[pos_++]);
            // Shifting a 32-bit value by 32 or more is undefined, so the excess groups of an
            // overlong number are read but dropped.
            if (shift < 32) v |= uint32_t(b & 63) << shift;
            shift += 6;
            if (!(b & 64)) break;
        }
        return v;
    }
    // The sign sits in the lowest bit: 4 is 2 and 5 is -2.
    int32_t svarint() {
        uint32_t v = varint();
        return (v & 1) ? -int32_t(v >> 1) : int32_t(v >> 1);
    }

    std::string_view t_;
    size_t pos_ = 0;
    int32_t line_;
};

// The returned pointer is borrowed; `keep` holds the reference, so it must live as long as the
// pointer is used.
CallResult<CodeObject*> self_code(VirtualMachine& vm, FuncArgs& a, const CallDescription& d, OwnedRef& keep) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(CodeObject * c, downcast<CodeObject>(vm, self.get(), vm.ctx->code_type));
    keep = std::move(self);
    return c;
}

OwnedRef int_or_none(VirtualMachine& vm, std::optional<int32_t> v) {
    return v ? new_int_i32(*v) : OwnedRef::borrow(vm.ctx->none_value);
}

template <class... R>
OwnedRef tuple_of(R... items) {
    std::vector<OwnedRef> v;
    v.reserve(sizeof...(items));
    (v.push_back(std::move(items)), ...);
    return new_tuple_from_vec(std::move(v));
}

// The iterator runs over a finished list, so the results are a snapshot taken at the call.
ObjResult iter_of_list(VirtualMachine& vm, std::vector<OwnedRef> items) {
    OwnedRef list = new_list_object(std::move(items));
    return get_iter(vm, list.get());
}

// The base form of a live opcode: instrumented and specialised forms
// count as the instruction they stand for.
uint8_t base_opcode(uint8_t raw) {
    Opcode op = Opcode(raw);
    if (auto b = instrumented_base_opcode(op)) op = *b;
    return uint8_t(deopt_opcode(op));
}

}  // namespace

ObjResult code_co_lines(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    OwnedRef keep;
    DZ_TRY(CodeObject * c, self_code(vm, a, d, keep));
    std::vector<OwnedRef> out;
    TableWalker w(c->co_linetable, c->co_firstlineno);
    LocationEntry e;
    uint32_t start = 0, end = 0;
    std::optional<int32_t> run_line;
    bool have_run = false;
    while (w.next(e)) {
        uint32_t from = end;
        end = from + 2 * e.units;
        // Two missing lines compare equal, so entries without a line join as well and are reported
        // once with None.
        if (have_run && e.line == run_line) continue;
        if (have_run) out.push_back(tuple_of(new_int_u32(start), new_int_u32(from), int_or_none(vm, run_line)));
        start = from;
        run_line = e.line;
        have_run = true;
    }
    // The loop emits a run only when the next one begins, so the last is added here; an empty
    // table adds nothing.
    if (have_run) out.push_back(tuple_of(new_int_u32(start), new_int_u32(end), int_or_none(vm, run_line)));
    return iter_of_list(vm, std::move(out));
}

ObjResult code_co_positions(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    OwnedRef keep;
    DZ_TRY(CodeObject * c, self_code(vm, a, d, keep));
    std::vector<OwnedRef> out;
    TableWalker w(c->co_linetable, c->co_firstlineno);
    LocationEntry e;
    while (w.next(e)) {
        // One tuple per code unit: an entry of three units repeats its position three times.
        for (uint32_t k = 0; k < e.units; ++k)
            out.push_back(tuple_of(int_or_none(vm, e.line), int_or_none(vm, e.end_line), int_or_none(vm, e.col),
                                    int_or_none(vm, e.end_col)));
    }
    return iter_of_list(vm, std::move(out));
}

ObjResult code_co_branches(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    OwnedRef keep;
    DZ_TRY(CodeObject * c, self_code(vm, a, d, keep));
    const uint32_t n = c->units.size;
    auto unit_at = [&](uint32_t k) { return c->units.units[k].load(std::memory_order_acquire); };
    // Looking past the last unit reads as 0, so a destination at or beyond the end does not index
    // outside the array.
    auto opcode_at = [&](uint32_t k) { return k < n ? base_opcode(uint8_t(unit_at(k) & 0xFF)) : uint8_t(0); };
    auto triple = [&](uint32_t src, uint32_t fall, uint32_t jump) {
        return tuple_of(new_int_u32(src), new_int_u32(fall), new_int_u32(jump));
    };
    std::vector<OwnedRef> out;
    uint32_t ext = 0;
    for (uint32_t i = 0; i < n;) {
        uint16_t u = unit_at(i);
        uint8_t op = base_opcode(uint8_t(u & 0xFF));
        // Each EXTENDED_ARG supplies higher bits for the instruction after it: a prefix of 1 and
        // an own byte of 0x2C make 0x12C = 300.
        uint32_t arg = (ext << 8) | (u >> 8);
        // Steps over the inline cache units, which are not instructions. Jump distances count from
        // here as well.
        uint32_t next = i + cache_entries(op) + 1;
        if (op == uint8_t(Opcode::EXTENDED_ARG)) {
            ext = arg;
            i = next;
            continue;
        }
        ext = 0;
        switch (Opcode(op)) {
            case Opcode::POP_JUMP_IF_FALSE:
            case Opcode::POP_JUMP_IF_NONE:
            case Opcode::POP_JUMP_IF_NOT_NONE:
            case Opcode::POP_JUMP_IF_TRUE: {
                // The fall-through skips a NOT_TAKEN marker. A branch at unit 10 with one cache
                // unit and argument 5 has next = 12 and gives (20, 26, 34), or (20, 24, 34)
                // without the marker.
                uint32_t fall = 2 * next + (opcode_at(next) == uint8_t(Opcode::NOT_TAKEN) ? 2 : 0);
                out.push_back(triple(2 * i, fall, 2 * (next + arg)));
                break;
            }
            case Opcode::FOR_ITER: {
                uint32_t target = next + arg;
                // When the loop's exit lands on END_FOR, the destination is two units further on,
                // past END_FOR and the unit after it.
                uint32_t jump = 2 * target + (opcode_at(target) == uint8_t(Opcode::END_FOR) ? 4 : 0);
                out.push_back(triple(2 * i, 2 * next, jump));
                break;
            }
            case Opcode::END_ASYNC_FOR:
                // Here the argument counts backwards to the branch's source, and the test keeps
                // the subtraction from wrapping. At unit 20 with argument 8 the source is unit 13,
                // giving (26, 30, 42).
                if (i + 1 >= arg) {
                    uint32_t s = i + 1 - arg;
                    out.push_back(triple(2 * s, 2 * s + 4, 2 * (i + 1)));
                }
                break;
            default:
                break;
        }
        i = next;
    }
    return iter_of_list(vm, std::move(out));
}

}  // namespace dz
