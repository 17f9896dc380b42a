// The check `_sre.compile` runs over new code words, so that the matcher
// never reads outside the code and never meets an opcode it cannot run.
//
// One pass decodes the code as a sequence of instructions (a single-
// character repeat with its item, an IN with its set program and an INFO
// block each count as one instruction; the skip words of a BRANCH after its
// first one are data). Every place control can reach is then checked to be
// the start of an instruction: jump and skip targets, alternative bodies,
// the UNTIL of each REPEAT and the resumption point after an INFO prefix.
// Control can also fall from one instruction to the next; it may never fall
// onto a BRANCH skip word, so such a word must follow an instruction that
// never falls through (JUMP, SUCCESS, FAILURE).
#include "modules/sre/sre_engine.h"
#include "runtime/object/core_api.h"

namespace dz::sre {

namespace {

enum : uint8_t {
    kInstr = 1,     // an instruction starts here
    kSkipWord = 2,  // a BRANCH skip word (data)
    kClaimed = 4,   // an UNTIL claimed by a REPEAT
};

enum class Verdict { Ok, Invalid, NoMemory };

class Validator {
public:
    Validator(const uint32_t* code, uint32_t len, uint32_t groups) : code_(code), len_(len), groups_(groups) {}

    Verdict run() {
        if (!kind_.resize(size_t(len_) + 1, 0)) return Verdict::NoMemory;
        uint64_t p = 0;
        uint32_t last_op = OP_JUMP;
        while (p < len_) {
            if (!close_regions(p, last_op)) return Verdict::Invalid;
            if (p > limit_) return Verdict::Invalid;
            if (kind_[p] & kSkipWord) {
                if (last_op != OP_JUMP && last_op != OP_SUCCESS && last_op != OP_FAILURE) return Verdict::Invalid;
                p += 1;
                last_op = 0xFFFFFFFFu;
                continue;
            }
            kind_[p] |= kInstr;
            uint64_t l = 0;
            Verdict v = instruction(uint32_t(p), l);
            if (v != Verdict::Ok) return v;
            last_op = code_[p];
            p += l;
            if (p > limit_) return Verdict::Invalid;
        }
        if (p != len_ || !close_regions(p, last_op)) return Verdict::Invalid;
        for (size_t i = 0; i < targets_.size(); ++i) {
            uint32_t t = targets_[i];
            if (t != len_ && !(kind_[t] & kInstr)) return Verdict::Invalid;
        }
        for (size_t i = 0; i < untils_.size(); ++i) {
            uint32_t u = untils_[i];
            if (!(kind_[u] & kInstr) || (kind_[u] & kClaimed)) return Verdict::Invalid;
            kind_[u] |= kClaimed;
        }
        // Every UNTIL belongs to exactly one REPEAT.
        for (uint32_t i = 0; i < len_; ++i) {
            if ((kind_[i] & kInstr) && !(kind_[i] & kClaimed) &&
                (code_[i] == OP_MAX_UNTIL || code_[i] == OP_MIN_UNTIL))
                return Verdict::Invalid;
        }
        return Verdict::Ok;
    }

private:
    bool has(uint64_t i) const { return i < len_; }
    // A place control can reach from the current instruction: never past
    // the end of the innermost construct body being decoded.
    bool target(uint64_t t) {
        if (t > limit_ || (t == limit_ && limit_sub_)) return false;
        return targets_.push(uint32_t(t)) || (oom_ = true, false);
    }

    // Opens a construct body ending at `end` (nested in the current one).
    // The body of a sub-match (lookaround, atomic group, possessive repeat)
    // must end with SUCCESS and nothing in it may lead to its end, so that
    // running it never runs the code after it.
    bool region(uint64_t end, bool sub) {
        if (end > limit_) return false;
        return regions_.push((end << 1) | (sub ? 1 : 0)) || (oom_ = true, false);
    }
    // Closes the bodies that end at p; false when a sub-match body does not
    // end with SUCCESS.
    bool close_regions(uint64_t p, uint32_t last_op) {
        while (!regions_.empty() && p == (regions_.back() >> 1)) {
            if ((regions_.back() & 1) && last_op != OP_SUCCESS) return false;
            regions_.shrink_to(regions_.size() - 1);
        }
        limit_ = regions_.empty() ? len_ : regions_.back() >> 1;
        limit_sub_ = !regions_.empty() && (regions_.back() & 1);
        return true;
    }

    // A set program from s, ending with FAILURE before `limit`.
    bool set_program(uint64_t s, uint64_t limit) const {
        if (limit > len_) return false;
        for (;;) {
            if (s >= limit) return false;
            switch (code_[s]) {
                case OP_FAILURE: return true;
                case OP_NEGATE: s += 1; break;
                case OP_LITERAL: s += 2; break;
                case OP_CATEGORY:
                    if (s + 1 >= limit || code_[s + 1] >= kCategoryCount) return false;
                    s += 2;
                    break;
                case OP_CHARSET: s += 9; break;
                case OP_RANGE:
                case OP_RANGE_UNI_IGNORE: s += 3; break;
                case OP_BIGCHARSET: {
                    if (s + 1 >= limit) return false;
                    uint64_t n = code_[s + 1];
                    uint64_t size = 2 + 64 + 8 * n;
                    if (s + size > limit) return false;
                    for (uint32_t b = 0; b < 256; ++b) {
                        uint32_t block = (code_[s + 2 + b / 4] >> (8 * (b % 4))) & 0xFF;
                        if (block >= n) return false;
                    }
                    s += size;
                    break;
                }
                default: return false;
            }
            if (s > limit) return false;
        }
    }

    // Length of the one-character item at q (0: not such an item).
    uint64_t item_length(uint64_t q) const {
        if (!has(q)) return 0;
        switch (code_[q]) {
            case OP_ANY:
            case OP_ANY_ALL: return 1;
            SRE_CASE_LITERAL_OPS: return has(q + 1) ? 2 : 0;
            case OP_CATEGORY: return has(q + 1) && code_[q + 1] < kCategoryCount ? 2 : 0;
            SRE_CASE_IN_OPS: {
                if (!has(q + 1)) return 0;
                uint64_t e = q + 1 + uint64_t(code_[q + 1]);
                if (e > len_ || !set_program(q + 2, e)) return 0;
                return e - q;
            }
            default: return 0;
        }
    }

    bool info_block(uint32_t p, uint64_t e) {
        if (p != 0) return true;  // only the leading block is read
        if (e < 5) return false;
        uint32_t flags = code_[2];
        if (flags & INFO_PREFIX) {
            if (e < 7) return false;
            uint64_t plen = code_[5], pskip = code_[6];
            if (plen == 0 || pskip > plen || 7 + 2 * plen > e) return false;
            for (uint64_t k = 0; k < plen; ++k)
                if (code_[7 + plen + k] > k) return false;
            if (!(flags & INFO_LITERAL) && !target(e + 2 * pskip)) return false;
        } else if (flags & INFO_CHARSET) {
            if (!set_program(5, e)) return false;
        }
        return true;
    }

    Verdict instruction(uint32_t p, uint64_t& l) {
        const uint32_t op = code_[p];
        auto bad = [&]() { return oom_ ? Verdict::NoMemory : Verdict::Invalid; };
        switch (op) {
            case OP_FAILURE:
            case OP_SUCCESS:
            case OP_ANY:
            case OP_ANY_ALL:
            case OP_MAX_UNTIL:
            case OP_MIN_UNTIL: l = 1; return Verdict::Ok;

            case OP_AT:
                if (!has(p + 1ull) || code_[p + 1] >= kAtCount) return bad();
                l = 2;
                return Verdict::Ok;
            case OP_CATEGORY:
                if (!has(p + 1ull) || code_[p + 1] >= kCategoryCount) return bad();
                l = 2;
                return Verdict::Ok;
            SRE_CASE_LITERAL_OPS:
                if (!has(p + 1ull)) return bad();
                l = 2;
                return Verdict::Ok;
            case OP_MARK: {
                if (!has(p + 1ull)) return bad();
                uint64_t n = code_[p + 1];
                // A real pattern spends at least two words on each mark.
                if (n >= 2 * uint64_t(groups_) || n >= len_) return bad();
                l = 2;
                return Verdict::Ok;
            }
            case OP_GROUPREF:
            case OP_GROUPREF_IGNORE:
            case OP_GROUPREF_LOC_IGNORE:
            case OP_GROUPREF_UNI_IGNORE:
                if (!has(p + 1ull) || code_[p + 1] >= groups_) return bad();
                l = 2;
                return Verdict::Ok;
            case OP_GROUPREF_EXISTS:
                if (!has(p + 2ull) || code_[p + 1] >= groups_) return bad();
                if (!target(p + 1ull + code_[p + 2])) return bad();
                l = 3;
                return Verdict::Ok;
            case OP_JUMP:
                if (!has(p + 1ull) || !target(p + 1ull + code_[p + 1])) return bad();
                l = 2;
                return Verdict::Ok;
            SRE_CASE_IN_OPS: {
                uint64_t n = item_length(p);
                if (n == 0) return bad();
                l = n;
                return Verdict::Ok;
            }
            case OP_INFO: {
                if (!has(p + 1ull)) return bad();
                uint64_t e = p + 1ull + code_[p + 1];
                if (e > len_ || e < p + 2ull || !info_block(p, e)) return bad();
                l = e - p;
                return Verdict::Ok;
            }
            case OP_ASSERT:
            case OP_ASSERT_NOT:
                if (!has(p + 2ull) || !target(p + 1ull + code_[p + 1]) || !region(p + 1ull + code_[p + 1], true)) return bad();
                l = 3;
                return Verdict::Ok;
            case OP_BRANCH: {
                uint64_t c = 1;
                for (;;) {
                    uint64_t q = p + c;
                    if (!has(q) || q >= limit_) return bad();
                    if (c != 1) kind_[q] |= kSkipWord;
                    uint32_t s = code_[q];
                    if (s == 0) break;
                    if (!has(q + 1) || !target(q + 1)) return bad();
                    c += s;
                }
                l = 2;
                return Verdict::Ok;
            }
            case OP_REPEAT: {
                if (!has(p + 3ull)) return bad();
                uint64_t u = p + 1ull + code_[p + 1];
                if (!has(u) || (code_[u] != OP_MAX_UNTIL && code_[u] != OP_MIN_UNTIL)) return bad();
                if (!target(u) || !region(u + 1, false)) return bad();
                if (!untils_.push(uint32_t(u))) {
                    oom_ = true;
                    return bad();
                }
                l = 4;
                return Verdict::Ok;
            }
            case OP_REPEAT_ONE:
            case OP_MIN_REPEAT_ONE:
            case OP_POSSESSIVE_REPEAT_ONE: {
                if (!has(p + 3ull)) return bad();
                uint64_t n = item_length(p + 4ull);
                if (n == 0) return bad();
                uint64_t s = p + 4ull + n;
                if (!has(s) || code_[s] != OP_SUCCESS) return bad();
                if (p + 1ull + code_[p + 1] != s + 1) return bad();
                l = s + 1 - p;
                return Verdict::Ok;
            }
            case OP_ATOMIC_GROUP:
                if (!has(p + 1ull) || !target(p + 1ull + code_[p + 1]) || !region(p + 1ull + code_[p + 1], true)) return bad();
                l = 2;
                return Verdict::Ok;
            case OP_POSSESSIVE_REPEAT:
                if (!has(p + 3ull) || !target(p + 2ull + code_[p + 1]) || !region(p + 2ull + code_[p + 1], true)) return bad();
                l = 4;
                return Verdict::Ok;
            default: return bad();
        }
    }

    const uint32_t* code_;
    uint32_t len_;
    uint32_t groups_;
    PodVec<uint8_t> kind_;
    PodVec<uint32_t> targets_;
    PodVec<uint32_t> untils_;
    PodVec<uint64_t> regions_;  // open construct bodies: end << 1 | sub-match
    uint64_t limit_ = 0;        // the innermost end (the code length outside all)
    bool limit_sub_ = false;    // the innermost body is a sub-match
    bool oom_ = false;
};

}  // namespace

bool sre_code_is_valid(const uint32_t* code, uint32_t len, uint32_t groups) {
    return Validator(code, len, groups).run() == Verdict::Ok;
}

VoidResult sre_validate(VirtualMachine& vm, const uint32_t* code, uint32_t len, uint32_t groups) {
    switch (Validator(code, len, groups).run()) {
        case Verdict::Ok: return {};
        case Verdict::NoMemory: return new_memory_error(vm);
        default: return new_runtime_error(vm, "invalid SRE code");
    }
}

}  // namespace dz::sre
