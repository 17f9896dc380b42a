// The matcher and the search loop, one instance per unit kind.
//
// The matcher is a backtracking interpreter of the code words over an
// explicit stack of suspended contexts: a construct that has to try a
// sub-match saves its context (with a numbered resume point), runs the child
// and is resumed with the child's result. Each child is the rest of the whole
// match (continuation style), so a success unwinds every saved context and a
// failure resumes the most recent choice point.
//
// Byte units read raw bytes; character units decode WTF-8 on the fly and
// count positions in characters. Nothing allocates per step: the context
// stack, the marks and the snapshots are growable arrays kept for the call.
#include <cstring>

#include "modules/sre/charset_impl.h"
#include "modules/sre/sre_engine.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/signals/signals.h"
#include "types/text/str.h"

namespace dz::sre {

namespace {

// ---- unit kinds -------------------------------------------------------------------

struct ByteUnits {
    static constexpr bool kBytes = true;
    static uint32_t read(const uint8_t* p) { return *p; }
    static const uint8_t* next(const uint8_t* p) { return p + 1; }
    static const uint8_t* prev(const uint8_t* p) { return p - 1; }
};

struct CharUnits {
    static constexpr bool kBytes = false;
    static uint32_t read(const uint8_t* u) {
        uint32_t b = u[0];
        if (b < 0x80) return b;
        if (b < 0xE0) return ((b & 0x1F) << 6) | (u[1] & 0x3F);
        if (b < 0xF0) return ((b & 0x0F) << 12) | (uint32_t(u[1] & 0x3F) << 6) | (u[2] & 0x3F);
        return ((b & 0x07) << 18) | (uint32_t(u[1] & 0x3F) << 12) | (uint32_t(u[2] & 0x3F) << 6) | (u[3] & 0x3F);
    }
    static const uint8_t* next(const uint8_t* p) {
        uint32_t b = *p;
        return p + (b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4);
    }
    static const uint8_t* prev(const uint8_t* p) {
        --p;
        for (int i = 0; i < 3 && (*p & 0xC0) == 0x80; ++i) --p;
        return p;
    }
};

// ---- the single-character test of an item ---------------------------------------------

// The test of a one-character item (the operand of the single-character
// repeats, and the same opcodes at dispatch) for the character c.
// lower_unicode with the ASCII case inline.
inline uint32_t fold_uni(uint32_t c) { return c < 128 ? ascii_lower(c) : lower_unicode(c); }

__attribute__((always_inline)) inline bool item_test(const uint32_t* ip, uint32_t c) {
    switch (ip[0]) {
        case OP_ANY: return c != 10;
        case OP_ANY_ALL: return true;
        case OP_LITERAL: return c == ip[1];
        case OP_NOT_LITERAL: return c != ip[1];
        case OP_LITERAL_IGNORE: return ascii_lower(c) == ip[1];
        case OP_NOT_LITERAL_IGNORE: return ascii_lower(c) != ip[1];
        case OP_LITERAL_LOC_IGNORE: return char_locale_ignore_equal(ip[1], c);
        case OP_NOT_LITERAL_LOC_IGNORE: return !char_locale_ignore_equal(ip[1], c);
        case OP_LITERAL_UNI_IGNORE: return fold_uni(c) == ip[1];
        case OP_NOT_LITERAL_UNI_IGNORE: return fold_uni(c) != ip[1];
        case OP_IN: return set_contains(ip + 2, c);
        case OP_IN_IGNORE: return set_contains(ip + 2, ascii_lower(c));
        case OP_IN_UNI_IGNORE: return set_contains(ip + 2, fold_uni(c));
        case OP_IN_LOC_IGNORE: return set_contains_locale_ignore(ip + 2, c);
        case OP_CATEGORY: return in_category(ip[1], c);
        default: return false;
    }
}

// ---- characters that can begin a match --------------------------------------------------

constexpr uint32_t kTableAfter = 64;  // positions scanned before a table is built

// The characters below 256 that can begin a match, as a bitmap, and whether
// characters from 256 up can.
struct FirstChars {
    uint32_t bits[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    bool high = false;
    bool has(uint32_t c) const { return (bits[c >> 5] >> (c & 31)) & 1; }
    void add_item(const uint32_t* ip) {
        if (ip[0] == OP_LITERAL) {
            if (ip[1] < 256)
                bits[ip[1] >> 5] |= 1u << (ip[1] & 31);
            else
                high = true;
            return;
        }
        for (uint32_t c = 0; c < 256; ++c)
            if (item_test(ip, c)) bits[c >> 5] |= 1u << (c & 31);
        high = true;
    }
    void add_set(const uint32_t* set) {
        for (uint32_t c = 0; c < 256; ++c)
            if (set_contains(set, c)) bits[c >> 5] |= 1u << (c & 31);
        high = true;
    }
};

inline bool is_single_char_op(uint32_t op) {
    switch (op) {
        case OP_ANY:
        case OP_ANY_ALL:
        SRE_CASE_LITERAL_OPS:
        SRE_CASE_IN_OPS:
        case OP_CATEGORY: return true;
        default: return false;
    }
}

// Adds the first characters of the (validated) code at pc to fc. False
// when a match there may begin without consuming a character, or when the
// code is not simple enough to tell.
bool first_chars(const uint32_t* code, uint32_t len, uint32_t pc, FirstChars& fc, int depth) {
    for (;;) {
        if (pc >= len) return false;
        const uint32_t* ip = code + pc;
        if (is_single_char_op(ip[0])) {
            fc.add_item(ip);
            return true;
        }
        switch (ip[0]) {
            case OP_MARK: pc += 2; continue;
            case OP_REPEAT_ONE:
            case OP_MIN_REPEAT_ONE:
            case OP_POSSESSIVE_REPEAT_ONE:
                if (ip[2] == 0) return false;
                fc.add_item(ip + 4);
                return true;
            case OP_REPEAT:
            case OP_POSSESSIVE_REPEAT:
                if (ip[2] == 0) return false;
                pc += 4;
                continue;
            case OP_ATOMIC_GROUP: pc += 2; continue;
            case OP_BRANCH: {
                if (depth >= 8) return false;
                for (uint32_t c = 1;;) {
                    uint32_t skip = code[pc + c];
                    if (skip == 0) return true;
                    if (!first_chars(code, len, pc + c + 1, fc, depth + 1)) return false;
                    c += skip;
                }
            }
            default: return false;
        }
    }
}

// For byte units: the pairs of first two characters that can begin a match
// (row c1 holds the second characters allowed after c1).
struct PairTable {
    uint32_t rows[256][8];
    bool has(uint32_t a, uint32_t b) const { return (rows[a][b >> 5] >> (b & 31)) & 1; }
};

inline uint32_t single_item_length(const uint32_t* ip) {
    switch (ip[0]) {
        case OP_ANY:
        case OP_ANY_ALL: return 1;
        SRE_CASE_IN_OPS: return 1 + ip[1];
        default: return 2;
    }
}

// Adds the first-two-character pairs of the code at pc to t. False when
// the code does not begin with two single-character tests (or a repeat of
// one), or alternatives of such.
bool first_pairs(const uint32_t* code, uint32_t len, uint32_t pc, PairTable& t, int depth) {
    while (pc < len && code[pc] == OP_MARK) pc += 2;
    if (pc >= len) return false;
    const uint32_t* ip = code + pc;
    if (ip[0] == OP_BRANCH) {
        if (depth >= 8) return false;
        for (uint32_t c = 1;;) {
            uint32_t skip = code[pc + c];
            if (skip == 0) return true;
            if (!first_pairs(code, len, pc + c + 1, t, depth + 1)) return false;
            c += skip;
        }
    }
    FirstChars first, second;
    bool any_second = false;
    if (is_single_char_op(ip[0])) {
        first.add_item(ip);
        uint32_t q = pc + single_item_length(ip);
        while (q < len && code[q] == OP_MARK) q += 2;
        if (q < len && is_single_char_op(code[q]))
            second.add_item(code + q);
        else if (q < len && (code[q] == OP_REPEAT_ONE || code[q] == OP_MIN_REPEAT_ONE ||
                             code[q] == OP_POSSESSIVE_REPEAT_ONE) && code[q + 2] >= 1)
            second.add_item(code + q + 4);
        else
            any_second = true;
    } else if ((ip[0] == OP_REPEAT_ONE || ip[0] == OP_MIN_REPEAT_ONE || ip[0] == OP_POSSESSIVE_REPEAT_ONE) &&
               ip[2] >= 1) {
        first.add_item(ip + 4);
        if (ip[2] >= 2)
            second.add_item(ip + 4);
        else
            any_second = true;
    } else {
        return false;
    }
    for (uint32_t c = 0; c < 256; ++c) {
        if (!first.has(c)) continue;
        for (int w = 0; w < 8; ++w) t.rows[c][w] |= any_second ? 0xFFFFFFFFu : second.bits[w];
    }
    return true;
}

// False when the alternative body at q would fail at once on the character
// under the cursor (its first instruction after any MARKs tests one
// character).
template <class U>
inline bool alternative_may_match(const uint32_t* code, uint32_t len, uint32_t q, const uint8_t* ptr, int32_t pos,
                                  int32_t end) {
    while (q < len && code[q] == OP_MARK) q += 2;
    if (q >= len || !is_single_char_op(code[q])) return true;
    if (pos >= end) return false;
    uint32_t c = U::read(ptr);
    if (code[q] == OP_LITERAL) return c == code[q + 1];
    return item_test(code + q, c);
}

// ---- contexts ------------------------------------------------------------------------

// One entry of the backtracking stack.
struct Ctx {
    const uint8_t* ptr;
    int32_t pos;
    uint32_t code_position;
    int32_t repeat_id;
    int32_t count;
    int32_t snapshot_depth;
    uint8_t resume;
    uint8_t toplevel;
};

enum class Err : uint8_t { None, Memory, Invalid, Raised };

// Steps (child contexts started) between two looks at the pending-work byte.
constexpr uint32_t kPollInterval = 4096;
// The steps left before the next poll, carried from call to call so that
// many short matches in one native loop (findall, sub) still poll.
thread_local uint32_t t_poll_budget = kPollInterval;

template <class U>
class Engine {
public:
    Engine(VirtualMachine& vm, MatchState& st, MatchRequest& req) : vm_(vm), st_(st), req_(req) {
        code_ = req.code;
        code_len_ = req.code_len;
        base_ = req.subject;
        uint32_t e = req.end < req.length ? req.end : req.length;
        if (e > kDefaultEnd) e = kDefaultEnd;
        end_ = int32_t(e);
        end_ptr_ = place(end_).ptr;
        poll_ = req.poll;
    }
    ~Engine() { t_poll_budget = budget_ ? budget_ : 1; }

    int match_at();
    int search();
    PyErr take_error();

private:
    // The cursor at unit index i (0 <= i <= length).
    SubjectCursor place(int32_t i) const {
        if constexpr (U::kBytes) {
            return {base_ + i, i};
        } else {
            if (req_.text) return {base_ + char_index_to_byte(*req_.text, uint32_t(i)), i};
            const uint8_t* p = base_;
            for (int32_t k = 0; k < i; ++k) p = U::next(p);
            return {p, i};
        }
    }
    // Moves a cursor n units back (n <= pos).
    void back_n(const uint8_t*& ptr, int32_t& pos, uint32_t n) const {
        if constexpr (U::kBytes) {
            ptr -= n;
            pos -= int32_t(n);
        } else {
            if (n <= 32) {
                for (uint32_t k = 0; k < n; ++k) ptr = U::prev(ptr);
                pos -= int32_t(n);
            } else {
                SubjectCursor c = place(pos - int32_t(n));
                ptr = c.ptr;
                pos = c.pos;
            }
        }
    }
    void forward_n(const uint8_t*& ptr, int32_t& pos, uint32_t n) const {
        if constexpr (U::kBytes) {
            ptr += n;
        } else {
            for (uint32_t k = 0; k < n; ++k) ptr = U::next(ptr);
        }
        pos += int32_t(n);
    }

    // Moves the cursor to the first position before end whose character
    // may begin a match; false when there is none.
    bool skip_to_first(const FirstChars& fc, const uint8_t*& ptr, int32_t& pos, int32_t end) const {
        if constexpr (U::kBytes) {
            const uint8_t* p = ptr;
            const uint8_t* e = ptr + (end - pos);
            while (p < e && !fc.has(*p)) ++p;
            pos += int32_t(p - ptr);
            ptr = p;
            return p < e;
        } else {
            while (pos < end) {
                uint32_t c = U::read(ptr);
                if (c < 256 ? fc.has(c) : fc.high) return true;
                ptr = U::next(ptr);
                pos++;
            }
            return false;
        }
    }

    // The iterations a repeat must make (counts beyond 2**31 - 2 behave as
    // that: no subject is long enough to tell them apart).
    static int64_t mandatory(const RepeatContext& r) { return r.min < 0x7FFFFFFEu ? int64_t(r.min) : 0x7FFFFFFE; }
    // At an UNTIL whose previous mandatory iteration left the stack top it
    // pushed (so it made no choice point), consumed nothing and changed no
    // mark: the remaining mandatory iterations would each repeat it exactly.
    // They are counted as done at once, the stack entry standing for all of
    // them (its count is how many iterations a failure takes back).
    bool fast_forward(const Ctx& ctx, RepeatContext& r) {
        if (stack_.empty()) return false;
        Ctx& top = stack_.back();
        if (top.resume != 6 || top.code_position != ctx.code_position || top.repeat_id != ctx.repeat_id ||
            top.pos != ctx.pos || uint32_t(top.snapshot_depth) != mark_version_)
            return false;
        int64_t target = mandatory(r);
        top.count += int32_t(target - r.count);
        r.count = int32_t(target);
        return true;
    }

    // Offset (from the BRANCH word at p) of the skip word of the first
    // alternative at or after offset c that can begin at the cursor; 0 when
    // none is left.
    uint32_t next_alternative(uint32_t p, uint32_t c, const uint8_t* ptr, int32_t pos) const {
        for (;;) {
            uint32_t skip = code_[p + c];
            if (skip == 0) return 0;
            if (alternative_may_match<U>(code_, code_len_, p + c + 1, ptr, pos, end_)) return c;
            c += skip;
        }
    }

    bool success_allowed(int32_t pos, bool toplevel) const {
        if (!toplevel) return true;
        if (req_.match_all && pos != end_) return false;
        if (req_.must_advance && uint32_t(pos) == req_.start) return false;
        return true;
    }

    bool at_test(uint32_t k, const uint8_t* ptr, int32_t pos) const;
    uint32_t count_items(const uint32_t* ip, const uint8_t*& ptr, int32_t& pos, uint32_t maxcount) const;
    int run(Ctx ctx);
    bool poll();

    // ---- marks ----
    bool marks_set(uint32_t n, int32_t pos) {
        if ((n & 1) && st_.lastindex != int32_t(n / 2 + 1)) {
            st_.lastindex = int32_t(n / 2 + 1);
            ++mark_version_;
        }
        if (n >= st_.marks.size() && !st_.marks.resize(size_t(n) + 1, -1)) return false;
        if (st_.marks[n] != pos) {
            st_.marks[n] = pos;
            ++mark_version_;
        }
        return true;
    }
    // A snapshot of no marks and no lastindex takes no data: its index
    // entry carries kEmptySnapshot.
    static constexpr uint32_t kEmptySnapshot = 0x80000000u;
    bool marks_push() {
        size_t n = st_.marks.size();
        size_t at = st_.snap_data.size();
        if (at >= kEmptySnapshot) return false;
        if (n == 0 && st_.lastindex == -1) return st_.snap_index.push(uint32_t(at) | kEmptySnapshot);
        if (!st_.snap_index.push(uint32_t(at))) return false;
        if (!st_.snap_data.reserve(at + 2 + n)) return false;
        st_.snap_data.shrink_to(at + 2 + n);
        int32_t* d = st_.snap_data.data() + at;
        d[0] = st_.lastindex;
        d[1] = int32_t(n);
        if (n) std::memcpy(d + 2, st_.marks.data(), n * sizeof(int32_t));
        return true;
    }
    void restore_snapshot(size_t k) {
        ++mark_version_;
        uint32_t at = st_.snap_index[k];
        if (at & kEmptySnapshot) {
            st_.lastindex = -1;
            st_.marks.clear();
            return;
        }
        const int32_t* d = st_.snap_data.data() + at;
        st_.lastindex = d[0];
        // The marks never need more room than they had when saved: the
        // array only grows, and it was at least this long then.
        size_t n = size_t(d[1]);
        st_.marks.shrink_to(n);
        if (n) std::memcpy(st_.marks.data(), d + 2, n * sizeof(int32_t));
    }
    void drop_snapshots_to(size_t depth) {
        if (depth < st_.snap_index.size()) {
            st_.snap_data.shrink_to(st_.snap_index[depth] & ~kEmptySnapshot);
            st_.snap_index.shrink_to(depth);
        }
    }
    bool marks_pop() {
        size_t k = st_.snap_index.size();
        if (k == 0) return false;
        restore_snapshot(k - 1);
        drop_snapshots_to(k - 1);
        return true;
    }
    bool marks_pop_keep() {
        size_t k = st_.snap_index.size();
        if (k == 0) return false;
        restore_snapshot(k - 1);
        return true;
    }
    bool marks_pop_discard() {
        size_t k = st_.snap_index.size();
        if (k == 0) return false;
        drop_snapshots_to(k - 1);
        return true;
    }
    bool marks_pop_to_level(int32_t d) {
        if (d < 0 || size_t(d) >= st_.snap_index.size()) return false;
        restore_snapshot(size_t(d));
        drop_snapshots_to(size_t(d));
        return true;
    }
    void reset_state() { st_.reset(); }

    VirtualMachine& vm_;
    MatchState& st_;
    MatchRequest& req_;
    const uint32_t* code_;
    uint32_t code_len_;
    const uint8_t* base_;
    const uint8_t* end_ptr_;
    int32_t end_;
    bool poll_;
    uint32_t budget_ = t_poll_budget;
    // Changes whenever a mark or lastindex may have changed value.
    uint32_t mark_version_ = 0;
    PodVec<Ctx> stack_;
    Err err_ = Err::None;
    OwnedRef raised_;
};

template <class U>
PyErr Engine<U>::take_error() {
    switch (err_) {
        case Err::Memory: return new_memory_error(vm_);
        case Err::Raised:
            if (raised_) return PyErr(std::move(raised_));
            break;
        default: break;
    }
    return new_runtime_error(vm_, "invalid SRE code");
}

// Runs pending work: signal handlers (whose exception ends the match) and
// stop-the-world requests.
template <class U>
bool Engine<U>::poll() {
    budget_ = kPollInterval;
    if (!poll_) return true;
    constexpr uint8_t kWanted = pending::kSignal | pending::kStopRequest | pending::kDeferredFrees;
    if (!(pending_work_flags.load(std::memory_order_relaxed) & kWanted)) return true;
    VoidResult r = check_signals(vm_);
    if (r.is_err()) {
        raised_ = r.take_err().take();
        err_ = Err::Raised;
        return false;
    }
    return true;
}

template <class U>
bool Engine<U>::at_test(uint32_t k, const uint8_t* ptr, int32_t pos) const {
    switch (k) {
        case AT_BEGINNING:
        case AT_BEGINNING_STRING: return pos == 0;
        case AT_BEGINNING_LINE: return pos == 0 || U::read(U::prev(ptr)) == 10;
        case AT_END: return pos == end_ || (end_ - pos == 1 && U::read(ptr) == 10);
        case AT_END_LINE: return pos == end_ || U::read(ptr) == 10;
        case AT_END_STRING: return pos == end_;
        case AT_BOUNDARY:
        case AT_LOC_BOUNDARY:
        case AT_NON_BOUNDARY:
        case AT_LOC_NON_BOUNDARY: {
            bool nb = k == AT_NON_BOUNDARY || k == AT_LOC_NON_BOUNDARY;
            if (pos == 0 && end_ == 0) return nb;
            bool a = pos > 0 && ascii_word(U::read(U::prev(ptr)));
            bool b = pos < end_ && ascii_word(U::read(ptr));
            return nb ? a == b : a != b;
        }
        case AT_UNI_BOUNDARY:
        case AT_UNI_NON_BOUNDARY: {
            bool nb = k == AT_UNI_NON_BOUNDARY;
            if (pos == 0 && end_ == 0) return nb;
            bool a = pos > 0 && uni_word(U::read(U::prev(ptr)));
            bool b = pos < end_ && uni_word(U::read(ptr));
            return nb ? a == b : a != b;
        }
        default: return false;
    }
}

// Counts up to maxcount repetitions of the one-character item at ip from
// the cursor (ptr, pos), moving the cursor past them.
template <class U>
uint32_t Engine<U>::count_items(const uint32_t* ip, const uint8_t*& ptr, int32_t& pos, uint32_t maxcount) const {
    uint32_t limit = uint32_t(end_ - pos);
    if (maxcount < limit) limit = maxcount;
    const uint8_t* p = ptr;
    uint32_t n = 0;
    switch (ip[0]) {
        case OP_ANY_ALL:
            if constexpr (U::kBytes) {
                p += limit;
                n = limit;
            } else {
                for (; n < limit; ++n) p = U::next(p);
            }
            break;
        case OP_ANY:
            if constexpr (U::kBytes) {
                const void* q = limit ? std::memchr(p, '\n', limit) : nullptr;
                n = q ? uint32_t(static_cast<const uint8_t*>(q) - p) : limit;
                p += n;
            } else {
                for (; n < limit && *p != '\n'; ++n) p = U::next(p);
            }
            break;
        case OP_LITERAL: {
            uint32_t x = ip[1];
            if constexpr (U::kBytes) {
                if (x > 255) break;
                while (n < limit && p[n] == x) ++n;
                p += n;
            } else {
                for (; n < limit && U::read(p) == x; ++n) p = U::next(p);
            }
            break;
        }
        case OP_NOT_LITERAL: {
            uint32_t x = ip[1];
            if constexpr (U::kBytes) {
                const void* q = (x < 256 && limit) ? std::memchr(p, int(x), limit) : nullptr;
                n = q ? uint32_t(static_cast<const uint8_t*>(q) - p) : limit;
                p += n;
            } else {
                for (; n < limit && U::read(p) != x; ++n) p = U::next(p);
            }
            break;
        }
        case OP_IN: {
            const uint32_t* set = ip + 2;
            if (set[0] == OP_CATEGORY && set[1] < kCategoryCount && set[2] == OP_FAILURE) {
                // [\d], [\s], [\w] and their kin: a table for small characters.
                const uint8_t* t = category_table(set[1]);
                if constexpr (U::kBytes) {
                    while (n < limit && t[p[n]]) ++n;
                    p += n;
                } else {
                    for (; n < limit; ++n) {
                        uint32_t c = U::read(p);
                        if (!(c < 256 ? t[c] : in_category(set[1], c))) break;
                        p = U::next(p);
                    }
                }
                break;
            }
            for (; n < limit && set_contains(set, U::read(p)); ++n) p = U::next(p);
            break;
        }
        default:
            for (; n < limit && item_test(ip, U::read(p)); ++n) p = U::next(p);
            break;
    }
    ptr = p;
    pos += int32_t(n);
    return n;
}

template <class U>
int Engine<U>::match_at() {
    if (req_.start > uint32_t(end_)) return 0;
    SubjectCursor c = place(int32_t(req_.start));
    st_.start = req_.start;
    st_.cursor = c;
    return run(Ctx{c.ptr, c.pos, 0, -1, -1, -1, 0, 1});
}

// ---- the interpreter --------------------------------------------------------------------

#define SRE_FAIL()      \
    do {                \
        result = false; \
        goto finish;    \
    } while (0)
#define SRE_SUCCEED()  \
    do {               \
        result = true; \
        goto finish;   \
    } while (0)
#define SRE_CHECK(x)            \
    do {                        \
        if (!(x)) goto invalid; \
    } while (0)
#define SRE_MEM(x)          \
    do {                    \
        if (!(x)) goto oom; \
    } while (0)
// Matches the character at the cursor when COND holds of it (else fails,
// as at the end of the subject): steps past it and on to code position CP.
#define SRE_STEP_IF(COND, CP)                               \
    do {                                                    \
        if (ctx.pos >= end || !(COND)) SRE_FAIL();          \
        ctx.ptr = U::next(ctx.ptr);                         \
        ctx.pos++;                                          \
        ctx.code_position = (CP);                           \
    } while (0)
// Suspends the current context at resume point R and continues with a child
// at code position CP from the cursor (P, POS).
#define SRE_CHILD(R, P, POS, CP, TOP)                       \
    do {                                                    \
        ctx.resume = (R);                                   \
        SRE_MEM(stack_.push(ctx));                          \
        if (--budget_ == 0 && !poll()) return -1;           \
        ctx.ptr = (P);                                      \
        ctx.pos = (POS);                                    \
        ctx.code_position = (CP);                           \
        ctx.count = -1;                                     \
        ctx.resume = 0;                                     \
        ctx.toplevel = (TOP);                               \
        goto dispatch;                                      \
    } while (0)

template <class U>
int Engine<U>::run(Ctx ctx) {
    const uint32_t* const code = code_;
    const uint32_t len = code_len_;
    const int32_t end = end_;
    bool result = false;
    stack_.clear();

dispatch:
    for (;;) {
        const uint32_t p = ctx.code_position;
        if (p >= len) SRE_FAIL();
        const uint32_t* pc = code + p;
        switch (pc[0]) {
            case OP_FAILURE: SRE_FAIL();

            case OP_SUCCESS:
                if (!success_allowed(ctx.pos, ctx.toplevel)) SRE_FAIL();
                st_.cursor = {ctx.ptr, ctx.pos};
                SRE_SUCCEED();

            case OP_ANY:
                SRE_STEP_IF(U::read(ctx.ptr) != 10, p + 1);
                continue;

            case OP_ANY_ALL:
                SRE_STEP_IF(true, p + 1);
                continue;

            case OP_LITERAL:
                SRE_STEP_IF(U::read(ctx.ptr) == pc[1], p + 2);
                continue;

            case OP_LITERAL_UNI_IGNORE:
                SRE_STEP_IF(fold_uni(U::read(ctx.ptr)) == pc[1], p + 2);
                continue;

            case OP_LITERAL_IGNORE:
                SRE_STEP_IF(ascii_lower(U::read(ctx.ptr)) == pc[1], p + 2);
                continue;

            case OP_NOT_LITERAL:
            case OP_NOT_LITERAL_IGNORE:
            case OP_LITERAL_LOC_IGNORE:
            case OP_NOT_LITERAL_LOC_IGNORE:
            case OP_NOT_LITERAL_UNI_IGNORE:
            case OP_CATEGORY:
                SRE_STEP_IF(item_test(pc, U::read(ctx.ptr)), p + 2);
                continue;

            case OP_IN:
                SRE_STEP_IF(set_contains(pc + 2, U::read(ctx.ptr)), p + 1 + pc[1]);
                continue;

            case OP_IN_IGNORE:
            case OP_IN_LOC_IGNORE:
            case OP_IN_UNI_IGNORE:
                SRE_STEP_IF(item_test(pc, U::read(ctx.ptr)), p + 1 + pc[1]);
                continue;

            case OP_AT:
                if (!at_test(pc[1], ctx.ptr, ctx.pos)) SRE_FAIL();
                ctx.code_position = p + 2;
                continue;

            case OP_MARK:
                SRE_MEM(marks_set(pc[1], ctx.pos));
                ctx.code_position = p + 2;
                continue;

            case OP_INFO:
            case OP_JUMP: ctx.code_position = p + 1 + pc[1]; continue;

            case OP_GROUPREF:
            case OP_GROUPREF_IGNORE:
            case OP_GROUPREF_LOC_IGNORE:
            case OP_GROUPREF_UNI_IGNORE: {
                MatchState::Span sp = st_.group_span(pc[1] + 1);
                if (sp.start < 0 || sp.start > sp.end) SRE_FAIL();
                int32_t glen = sp.end - sp.start;
                if (end - ctx.pos < glen) SRE_FAIL();
                if (pc[0] == OP_GROUPREF) {
                    if constexpr (U::kBytes) {
                        if (std::memcmp(base_ + sp.start, ctx.ptr, size_t(glen)) != 0) SRE_FAIL();
                        ctx.ptr += glen;
                    } else {
                        const uint8_t* a = place(sp.start).ptr;
                        const uint8_t* b = place(sp.end).ptr;
                        size_t blen = size_t(b - a);
                        if (size_t(end_ptr_ - ctx.ptr) < blen || std::memcmp(a, ctx.ptr, blen) != 0) SRE_FAIL();
                        ctx.ptr += blen;
                    }
                    ctx.pos += glen;
                } else {
                    const uint8_t* a = place(sp.start).ptr;
                    const uint8_t* q = ctx.ptr;
                    for (int32_t k = 0; k < glen; ++k) {
                        uint32_t c1 = U::read(a), c2 = U::read(q);
                        if (pc[0] == OP_GROUPREF_UNI_IGNORE) {
                            if (c1 != c2 && lower_unicode(c1) != lower_unicode(c2)) SRE_FAIL();
                        } else {
                            if (ascii_lower(c1) != ascii_lower(c2)) SRE_FAIL();
                        }
                        a = U::next(a);
                        q = U::next(q);
                    }
                    ctx.ptr = q;
                    ctx.pos += glen;
                }
                ctx.code_position = p + 2;
                continue;
            }

            case OP_GROUPREF_EXISTS: {
                MatchState::Span sp = st_.group_span(pc[1] + 1);
                if (sp.start >= 0 && sp.start <= sp.end)
                    ctx.code_position = p + 3;
                else
                    ctx.code_position = p + 1 + pc[2];
                continue;
            }

            case OP_ASSERT: {
                uint32_t back = pc[2];
                if (uint32_t(ctx.pos) < back) SRE_FAIL();
                const uint8_t* cp = ctx.ptr;
                int32_t cpos = ctx.pos;
                back_n(cp, cpos, back);
                st_.cursor = {cp, cpos};
                SRE_CHILD(1, cp, cpos, p + 3, 0);
            }

            case OP_ASSERT_NOT: {
                uint32_t back = pc[2];
                if (uint32_t(ctx.pos) < back) {
                    ctx.code_position = p + 1 + pc[1];
                    continue;
                }
                SRE_MEM(marks_push());
                const uint8_t* cp = ctx.ptr;
                int32_t cpos = ctx.pos;
                back_n(cp, cpos, back);
                st_.cursor = {cp, cpos};
                SRE_CHILD(2, cp, cpos, p + 3, 0);
            }

            case OP_BRANCH: {
                // Fail at once, saving nothing, when no alternative can
                // begin here.
                uint32_t c = next_alternative(p, 1, ctx.ptr, ctx.pos);
                if (c == 0) SRE_FAIL();
                // A single alternative that can begin here leaves no choice
                // to come back to: it runs in place of the branch.
                if (next_alternative(p, c + pc[c], ctx.ptr, ctx.pos) == 0) {
                    ctx.code_position = p + c + 1;
                    continue;
                }
                SRE_MEM(marks_push());
                ctx.count = int32_t(c);
                goto r3;
            }

            case OP_REPEAT: {
                RepeatContext rc{-1, pc[2], pc[3], p, -1, ctx.repeat_id};
                SRE_MEM(st_.repeats.push(rc));
                st_.cursor = {ctx.ptr, ctx.pos};
                int32_t rid = int32_t(st_.repeats.size() - 1);
                ctx.resume = 5;
                SRE_MEM(stack_.push(ctx));
                if (--budget_ == 0 && !poll()) return -1;
                ctx.code_position = p + 1 + pc[1];
                ctx.repeat_id = rid;
                ctx.count = -1;
                ctx.resume = 0;
                continue;
            }

            case OP_MAX_UNTIL: {
                SRE_CHECK(ctx.repeat_id >= 0 && size_t(ctx.repeat_id) < st_.repeats.size());
                RepeatContext& r = st_.repeats[size_t(ctx.repeat_id)];
                st_.cursor = {ctx.ptr, ctx.pos};
                int32_t c = r.count < 0x7FFFFFFF ? ++r.count : r.count;
                if (int64_t(c) < mandatory(r)) {
                    if (fast_forward(ctx, r)) {
                        c = r.count;
                    } else {
                        ctx.count = 1;
                        ctx.snapshot_depth = int32_t(mark_version_);
                        SRE_CHILD(6, ctx.ptr, ctx.pos, r.code_position + 4, ctx.toplevel);
                    }
                }
                if ((int64_t(c) < int64_t(r.max) || r.max == kMaxRepeat) && ctx.pos != r.last_position) {
                    SRE_MEM(marks_push());
                    ctx.count = r.last_position;
                    r.last_position = ctx.pos;
                    SRE_CHILD(7, ctx.ptr, ctx.pos, r.code_position + 4, ctx.toplevel);
                }
                r.count--;
                goto max_until_tail;
            }

            case OP_MIN_UNTIL: {
                SRE_CHECK(ctx.repeat_id >= 0 && size_t(ctx.repeat_id) < st_.repeats.size());
                RepeatContext& r = st_.repeats[size_t(ctx.repeat_id)];
                st_.cursor = {ctx.ptr, ctx.pos};
                int32_t c = r.count < 0x7FFFFFFF ? ++r.count : r.count;
                if (int64_t(c) < mandatory(r) && !fast_forward(ctx, r)) {
                    ctx.count = 1;
                    ctx.snapshot_depth = int32_t(mark_version_);
                    SRE_CHILD(6, ctx.ptr, ctx.pos, r.code_position + 4, ctx.toplevel);
                }
                SRE_MEM(marks_push());
                ctx.count = ctx.repeat_id;
                {
                    int32_t prev = r.prev;
                    ctx.resume = 9;
                    SRE_MEM(stack_.push(ctx));
                    if (--budget_ == 0 && !poll()) return -1;
                    ctx.code_position = p + 1;
                    ctx.repeat_id = prev;
                    ctx.count = -1;
                    ctx.resume = 0;
                }
                continue;
            }

            case OP_REPEAT_ONE: {
                uint32_t min = pc[2];
                if (uint32_t(end - ctx.pos) < min) SRE_FAIL();
                st_.cursor = {ctx.ptr, ctx.pos};
                uint32_t n = count_items(pc + 4, ctx.ptr, ctx.pos, pc[3]);
                if (n < min) SRE_FAIL();
                uint32_t t = p + 1 + pc[1];
                uint32_t tw = t < len ? code[t] : OP_FAILURE;
                if (tw == OP_SUCCESS && success_allowed(ctx.pos, ctx.toplevel)) {
                    st_.cursor = {ctx.ptr, ctx.pos};
                    SRE_SUCCEED();
                }
                SRE_MEM(marks_push());
                ctx.count = int32_t(n);
                goto r10;
            }

            case OP_MIN_REPEAT_ONE: {
                uint32_t min = pc[2];
                if (uint32_t(end - ctx.pos) < min) SRE_FAIL();
                st_.cursor = {ctx.ptr, ctx.pos};
                uint32_t n = 0;
                if (min != 0) {
                    n = count_items(pc + 4, ctx.ptr, ctx.pos, min);
                    if (n < min) SRE_FAIL();
                }
                ctx.count = int32_t(n);
                uint32_t t = p + 1 + pc[1];
                uint32_t tw = t < len ? code[t] : OP_FAILURE;
                if (tw == OP_SUCCESS && success_allowed(ctx.pos, ctx.toplevel)) {
                    st_.cursor = {ctx.ptr, ctx.pos};
                    SRE_SUCCEED();
                }
                SRE_MEM(marks_push());
                goto r12;
            }

            case OP_POSSESSIVE_REPEAT_ONE: {
                uint32_t min = pc[2];
                if (uint32_t(end - ctx.pos) < min) SRE_FAIL();
                st_.cursor = {ctx.ptr, ctx.pos};
                uint32_t n = count_items(pc + 4, ctx.ptr, ctx.pos, pc[3]);
                if (n < min) SRE_FAIL();
                ctx.code_position = p + 1 + pc[1];
                continue;
            }

            case OP_ATOMIC_GROUP:
                st_.cursor = {ctx.ptr, ctx.pos};
                SRE_CHILD(14, ctx.ptr, ctx.pos, p + 2, 0);

            case OP_POSSESSIVE_REPEAT:
                st_.cursor = {ctx.ptr, ctx.pos};
                ctx.count = 0;
                goto r15;

            default: goto invalid;
        }
    }

finish:
    if (stack_.empty()) return result ? 1 : 0;
    ctx = stack_.back();
    stack_.shrink_to(stack_.size() - 1);
    switch (ctx.resume) {
        case 1: goto r1;
        case 2: goto r2;
        case 4: goto r4;
        case 5: goto r5;
        case 6: goto r6;
        case 7: goto r7;
        case 8: goto r8;
        case 9: goto r9;
        case 11: goto r11;
        case 13: goto r13;
        case 14: goto r14;
        case 16: goto r16;
        case 18: goto r18;
        default: goto invalid;
    }

r1:  // ASSERT
    if (!result) SRE_FAIL();
    ctx.code_position += 1 + code[ctx.code_position + 1];
    goto dispatch;

r2:  // ASSERT_NOT
    if (result) {
        SRE_CHECK(marks_pop_discard());
        SRE_FAIL();
    }
    SRE_CHECK(marks_pop());
    ctx.code_position += 1 + code[ctx.code_position + 1];
    goto dispatch;

r3: {  // BRANCH: try the next alternative from the skip word at offset count
    // Alternatives that would fail at their first character are passed over.
    const uint32_t p = ctx.code_position;
    uint32_t c = next_alternative(p, uint32_t(ctx.count), ctx.ptr, ctx.pos);
    if (c == 0) {
        SRE_CHECK(marks_pop_discard());
        SRE_FAIL();
    }
    uint32_t body = p + c + 1;
    ctx.count = int32_t(c + code[p + c]);
    st_.cursor = {ctx.ptr, ctx.pos};
    if (next_alternative(p, uint32_t(ctx.count), ctx.ptr, ctx.pos) == 0) {
        // The last alternative: nothing is left to try after it, so it runs
        // in place of the branch (a later failure goes back to an earlier
        // choice, which restores its own marks).
        SRE_CHECK(marks_pop_discard());
        ctx.code_position = body;
        ctx.count = -1;
        goto dispatch;
    }
    SRE_CHILD(4, ctx.ptr, ctx.pos, body, ctx.toplevel);
}

r4:
    if (result) {
        SRE_CHECK(marks_pop_discard());
        SRE_SUCCEED();
    }
    SRE_CHECK(marks_pop_keep());
    goto r3;

r5:  // REPEAT: drop its repeat context
    SRE_CHECK(!st_.repeats.empty());
    st_.repeats.shrink_to(st_.repeats.size() - 1);
    goto finish;

r6: {  // a mandatory iteration of MAX_UNTIL / MIN_UNTIL
    if (result) SRE_SUCCEED();
    SRE_CHECK(ctx.repeat_id >= 0 && size_t(ctx.repeat_id) < st_.repeats.size());
    // count: the iterations this entry stands for (see fast_forward).
    st_.repeats[size_t(ctx.repeat_id)].count -= ctx.count;
    st_.cursor = {ctx.ptr, ctx.pos};
    SRE_FAIL();
}

r7: {  // an optional iteration of MAX_UNTIL
    SRE_CHECK(ctx.repeat_id >= 0 && size_t(ctx.repeat_id) < st_.repeats.size());
    RepeatContext& r = st_.repeats[size_t(ctx.repeat_id)];
    r.last_position = ctx.count;
    if (result) {
        SRE_CHECK(marks_pop_discard());
        SRE_SUCCEED();
    }
    SRE_CHECK(marks_pop());
    r.count--;
    goto max_until_tail;
}

max_until_tail: {
    st_.cursor = {ctx.ptr, ctx.pos};
    int32_t prev = st_.repeats[size_t(ctx.repeat_id)].prev;
    ctx.resume = 8;
    SRE_MEM(stack_.push(ctx));
    if (--budget_ == 0 && !poll()) return -1;
    ctx.code_position = ctx.code_position + 1;
    ctx.repeat_id = prev;
    ctx.count = -1;
    ctx.resume = 0;
    goto dispatch;
}

r8:
    if (result) SRE_SUCCEED();
    st_.cursor = {ctx.ptr, ctx.pos};
    SRE_FAIL();

r9: {  // MIN_UNTIL: the tail was tried first
    if (result) {
        SRE_CHECK(marks_pop_discard());
        SRE_SUCCEED();
    }
    ctx.repeat_id = ctx.count;
    SRE_CHECK(ctx.repeat_id >= 0 && size_t(ctx.repeat_id) < st_.repeats.size());
    RepeatContext& r = st_.repeats[size_t(ctx.repeat_id)];
    st_.cursor = {ctx.ptr, ctx.pos};
    SRE_CHECK(marks_pop());
    if ((int64_t(r.count) < int64_t(r.max) || r.max == kMaxRepeat) && ctx.pos != r.last_position) {
        r.last_position = ctx.pos;
        ctx.count = 1;
        ctx.snapshot_depth = int32_t(mark_version_);
        SRE_CHILD(6, ctx.ptr, ctx.pos, r.code_position + 4, ctx.toplevel);
    }
    r.count--;
    SRE_FAIL();
}

r10: {  // REPEAT_ONE: backtracking loop head
    const uint32_t p = ctx.code_position;
    const uint32_t* pc = code + p;
    uint32_t t = p + 1 + pc[1];
    int64_t min = pc[2];
    if (t < len && code[t] == OP_LITERAL) {
        uint32_t x = code[t + 1];
        while (ctx.pos >= end || U::read(ctx.ptr) != x) {
            if (int64_t(ctx.count) <= min) {
                SRE_CHECK(marks_pop_discard());
                SRE_FAIL();
            }
            ctx.count--;
            ctx.ptr = U::prev(ctx.ptr);
            ctx.pos--;
        }
    }
    st_.cursor = {ctx.ptr, ctx.pos};
    SRE_CHILD(11, ctx.ptr, ctx.pos, t, ctx.toplevel);
}

r11: {
    if (result) {
        SRE_CHECK(marks_pop_discard());
        SRE_SUCCEED();
    }
    int64_t min = code[ctx.code_position + 2];
    if (int64_t(ctx.count) <= min) {
        SRE_CHECK(marks_pop_discard());
        SRE_FAIL();
    }
    ctx.count--;
    ctx.ptr = U::prev(ctx.ptr);
    ctx.pos--;
    SRE_CHECK(marks_pop_keep());
    goto r10;
}

r12: {  // MIN_REPEAT_ONE: loop head
    const uint32_t p = ctx.code_position;
    const uint32_t* pc = code + p;
    if (pc[3] != kMaxRepeat && int64_t(ctx.count) > int64_t(pc[3])) {
        SRE_CHECK(marks_pop_discard());
        SRE_FAIL();
    }
    st_.cursor = {ctx.ptr, ctx.pos};
    SRE_CHILD(13, ctx.ptr, ctx.pos, p + 1 + pc[1], ctx.toplevel);
}

r13: {
    if (result) {
        SRE_CHECK(marks_pop_discard());
        SRE_SUCCEED();
    }
    const uint32_t* pc = code + ctx.code_position;
    st_.cursor = {ctx.ptr, ctx.pos};
    if (ctx.pos >= end || !item_test(pc + 4, U::read(ctx.ptr))) {
        SRE_CHECK(marks_pop_discard());
        SRE_FAIL();
    }
    ctx.ptr = U::next(ctx.ptr);
    ctx.pos++;
    ctx.count++;
    SRE_CHECK(marks_pop_keep());
    goto r12;
}

r14:  // ATOMIC_GROUP
    if (!result) {
        st_.cursor = {ctx.ptr, ctx.pos};
        SRE_FAIL();
    }
    ctx.code_position += 1 + code[ctx.code_position + 1];
    ctx.ptr = st_.cursor.ptr;
    ctx.pos = st_.cursor.pos;
    goto dispatch;

r15: {  // POSSESSIVE_REPEAT: mandatory iterations
    const uint32_t p = ctx.code_position;
    if (ctx.count < 0x7FFFFFFF && int64_t(ctx.count) < int64_t(code[p + 2])) {
        // The mark version before the iteration (the field is free until
        // the optional iterations).
        ctx.snapshot_depth = int32_t(mark_version_);
        SRE_CHILD(16, ctx.ptr, ctx.pos, p + 4, 0);
    }
    ctx.pos = -1;
    goto r17;
}

r16:
    if (!result) {
        st_.cursor = {ctx.ptr, ctx.pos};
        SRE_FAIL();
    }
    // An iteration that consumed nothing and changed no mark leaves the
    // state as it found it: every further mandatory iteration would do the
    // same, so they are all done at once.
    if (st_.cursor.pos == ctx.pos && uint32_t(ctx.snapshot_depth) == mark_version_) {
        uint32_t min = code[ctx.code_position + 2];
        ctx.count = int32_t(min > 0x7FFFFFFFu ? 0x7FFFFFFFu : min);
        ctx.pos = -1;
        goto r17;
    }
    ctx.ptr = st_.cursor.ptr;
    ctx.pos = st_.cursor.pos;
    if (ctx.count < 0x7FFFFFFF) ctx.count++;
    goto r15;

r17: {  // POSSESSIVE_REPEAT: optional iterations
    const uint32_t p = ctx.code_position;
    uint32_t max = code[p + 3];
    if ((int64_t(ctx.count) >= int64_t(max) && max != kMaxRepeat) || st_.cursor.pos == ctx.pos) {
        ctx.ptr = st_.cursor.ptr;
        ctx.pos = st_.cursor.pos;
        ctx.code_position = p + 2 + code[p + 1];
        goto dispatch;
    }
    ctx.snapshot_depth = int32_t(st_.snap_index.size());
    SRE_MEM(marks_push());
    ctx.ptr = st_.cursor.ptr;
    ctx.pos = st_.cursor.pos;
    SRE_CHILD(18, ctx.ptr, ctx.pos, p + 4, 0);
}

r18:
    if (result) {
        SRE_CHECK(ctx.snapshot_depth >= 0 && size_t(ctx.snapshot_depth) <= st_.snap_index.size());
        drop_snapshots_to(size_t(ctx.snapshot_depth));
        if (ctx.count < 0x7FFFFFFF) ctx.count++;
        goto r17;
    }
    SRE_CHECK(marks_pop_to_level(ctx.snapshot_depth));
    st_.cursor = {ctx.ptr, ctx.pos};
    ctx.code_position += 2 + code[ctx.code_position + 1];
    goto dispatch;

invalid:
    err_ = Err::Invalid;
    return -1;
oom:
    err_ = Err::Memory;
    return -1;
}

#undef SRE_FAIL
#undef SRE_SUCCEED
#undef SRE_CHECK
#undef SRE_MEM
#undef SRE_CHILD
#undef SRE_STEP_IF

// ---- the search loop -----------------------------------------------------------------

template <class U>
int Engine<U>::search() {
    if (req_.start > uint32_t(end_)) return 0;
    const uint32_t* const code = code_;
    const int32_t end = end_;
    SubjectCursor c0 = place(int32_t(req_.start));
    st_.start = req_.start;
    st_.cursor = c0;
    Ctx work{c0.ptr, c0.pos, 0, -1, -1, -1, 0, 1};
    int32_t last = end;
    uint32_t flags = 0;
    if (code_len_ > 0 && code[0] == OP_INFO) {
        flags = code[2];
        uint32_t min = code[3];
        if (uint32_t(end - c0.pos) < min) return 0;
        if (min > 1) last = end - int32_t(min) + 1;
        work.code_position = 1 + code[1];
    }

    // Runs one attempt, with the working context, at a match starting at
    // `start` whose code begins at the cursor (ptr, pos) (past the prefix
    // characters the code skips).
    auto attempt = [&](uint32_t start, const uint8_t* ptr, int32_t pos) -> int {
        req_.start = start;
        st_.start = start;
        st_.cursor = {ptr, pos};
        Ctx c = work;
        c.ptr = ptr;
        c.pos = pos;
        return run(c);
    };

    if (flags & INFO_PREFIX) {
        const uint32_t plen = code[5];
        const uint32_t pskip = code[6];
        const uint32_t* prefix = code + 7;
        const uint32_t* overlap = code + 7 + plen;
        const bool literal = flags & INFO_LITERAL;
        if (!literal) {
            req_.must_advance = false;
            work.code_position += 2 * pskip;
        }
        const uint8_t* ptr = c0.ptr;
        int32_t pos = c0.pos;
        const uint32_t first = prefix[0];
        // Moves (ptr, pos) to the next unit equal to `first`; false at the end.
        auto find_first = [&]() -> bool {
            if constexpr (U::kBytes) {
                if (first > 255 || pos >= end) return false;
                const void* q = std::memchr(ptr, int(first), size_t(end - pos));
                if (!q) return false;
                pos += int32_t(static_cast<const uint8_t*>(q) - ptr);
                ptr = static_cast<const uint8_t*>(q);
                return true;
            } else {
                while (pos < end) {
                    if (U::read(ptr) == first) return true;
                    ptr = U::next(ptr);
                    pos++;
                }
                return false;
            }
        };
        if (plen == 1) {
            while (find_first()) {
                const uint8_t* sp = ptr;
                int32_t spos = pos;
                forward_n(sp, spos, pskip);
                if (literal) {
                    st_.start = uint32_t(pos);
                    st_.cursor = {sp, spos};
                    return 1;
                }
                int r = attempt(uint32_t(pos), sp, spos);
                if (r != 0) return r;
                reset_state();
                ptr = U::next(ptr);
                pos++;
            }
            return 0;
        }
        // Several prefix characters: occurrences found with the overlap table.
        uint32_t i = 0;
        for (;;) {
            if (i == 0) {
                if (!find_first()) return 0;
                ptr = U::next(ptr);
                pos++;
                i = 1;
            }
            if (i == plen) {
                // An occurrence ends just before (ptr, pos).
                const uint8_t* jp = ptr;
                int32_t jpos = pos;
                back_n(jp, jpos, plen);
                forward_n(jp, jpos, pskip);
                reset_state();
                if (literal) {
                    st_.start = uint32_t(pos) - plen;
                    st_.cursor = {jp, jpos};
                    return 1;
                }
                int r = attempt(uint32_t(pos) - plen, jp, jpos);
                if (r != 0) return r;
                reset_state();
                i = overlap[plen - 1];
                continue;
            }
            if (pos >= end) return 0;
            uint32_t ch = U::read(ptr);
            if (ch == prefix[i]) {
                ++i;
                ptr = U::next(ptr);
                pos++;
            } else {
                i = overlap[i - 1];
            }
        }
    }

    if (flags & INFO_CHARSET) {
        req_.must_advance = false;
        const uint32_t* set = code + 5;
        const uint8_t* ptr = c0.ptr;
        int32_t pos = c0.pos;
        // After a few positions the set's members below 256 go into a table.
        FirstChars fc;
        bool table = false;
        uint32_t seen = 0;
        while (pos < end) {
            if (table) {
                if (!skip_to_first(fc, ptr, pos, end)) return 0;
            } else if (!set_contains(set, U::read(ptr))) {
                ptr = U::next(ptr);
                pos++;
                if (++seen == kTableAfter) {
                    fc.add_set(set);
                    table = true;
                }
                continue;
            }
            int r = attempt(uint32_t(pos), ptr, pos);
            if (r != 0) return r;
            reset_state();
            ptr = U::next(ptr);
            pos++;
        }
        return 0;
    }

    // General scan: every position, the first one with must_advance as given.
    int r = run(work);
    if (r != 0) return r;
    const uint32_t cp = work.code_position;
    if (cp + 1 < code_len_ && code[cp] == OP_AT && (code[cp + 1] == AT_BEGINNING || code[cp + 1] == AT_BEGINNING_STRING)) {
        st_.cursor.pos = end;
        return 0;
    }
    req_.must_advance = false;
    work.toplevel = 0;
    // Once the scan has passed a few positions, the characters that can
    // begin a match (when the code tells) let it skip the positions where
    // an attempt would fail at its first character.
    FirstChars fc;
    PairTable pairs;  // filled only when built
    const bool line_start = cp + 1 < code_len_ && code[cp] == OP_AT && code[cp + 1] == AT_BEGINNING_LINE;
    int table = 0;  // 0: not built yet, 1: first characters, 2: pairs too, -1: the code does not tell
    uint32_t seen = 0;
    const uint8_t* ptr = c0.ptr;
    int32_t pos = c0.pos;
    while (pos < last) {
        ptr = U::next(ptr);
        pos++;
        if (table == 0 && ++seen == kTableAfter) {
            table = first_chars(code, code_len_, cp, fc, 0) ? 1 : -1;
            if constexpr (U::kBytes) {
                if (table == 1) {
                    std::memset(&pairs, 0, sizeof pairs);
                    if (first_pairs(code, code_len_, cp, pairs, 0)) table = 2;
                }
            }
        }
        if (table == 2) {
            if constexpr (U::kBytes) {
                // The first two characters must form a possible pair (the
                // last character alone must be a possible first one).
                const uint8_t* p = ptr;
                const uint8_t* e = ptr + (end - pos);
                while (p + 1 < e && !pairs.has(p[0], p[1])) ++p;
                if (p + 1 >= e && !(p < e && fc.has(*p))) return 0;
                pos += int32_t(p - ptr);
                ptr = p;
                if (pos > last) return 0;
            }
        } else if (table == 1) {
            if (!skip_to_first(fc, ptr, pos, end) || pos > last) return 0;
        } else if (line_start) {
            // (?m)^: only the positions just after a line end.
            if constexpr (U::kBytes) {
                const void* q = std::memchr(ptr - 1, '\n', size_t(end - pos) + 1);
                if (!q) return 0;
                const uint8_t* np = static_cast<const uint8_t*>(q) + 1;
                pos += int32_t(np - ptr);
                ptr = np;
            } else {
                while (pos < end && U::read(U::prev(ptr)) != '\n') {
                    ptr = U::next(ptr);
                    pos++;
                }
                if (U::read(U::prev(ptr)) != '\n') return 0;
            }
            if (pos > last) return 0;
        }
        reset_state();
        r = attempt(uint32_t(pos), ptr, pos);
        if (r != 0) return r;
    }
    return 0;
}

template <class U>
CallResult<bool> run_entry(VirtualMachine& vm, MatchState& state, MatchRequest& request, bool search) {
    Engine<U> e(vm, state, request);
    int r = search ? e.search() : e.match_at();
    if (r < 0) return e.take_error();
    return r == 1;
}

}  // namespace

CallResult<bool> sre_match_at(VirtualMachine& vm, MatchState& state, MatchRequest& request) {
    if (request.kind == UnitKind::Bytes) return run_entry<ByteUnits>(vm, state, request, false);
    return run_entry<CharUnits>(vm, state, request, false);
}

CallResult<bool> sre_search(VirtualMachine& vm, MatchState& state, MatchRequest& request) {
    if (request.kind == UnitKind::Bytes) return run_entry<ByteUnits>(vm, state, request, true);
    return run_entry<CharUnits>(vm, state, request, true);
}

}  // namespace dz::sre
