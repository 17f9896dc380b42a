// The regular-expression engine: the code words a compiled pattern is made
// of, the request and state records of one match, the validator that
// `_sre.compile` runs over new code, and the two entry points (match at one
// position, search forward).
//
// The engine never parses patterns: `re` compiles a pattern into unsigned
// 32-bit code words (code version 20230612) and the engine runs them with a
// backtracking matcher over an explicit stack. There is one matcher instance
// per unit kind: byte units (bytes-like subjects and str of ASCII storage,
// one byte = one character) and character units (other str: WTF-8 decoded
// one code point at a time, positions counted in characters).
//
// Safety contract: code that passed sre_validate never makes the matcher
// read outside the code words or the subject. Running unvalidated code is a
// caller bug.
//
// Errors: both entry points return CallResult<bool>. A raised exception is
// MemoryError (marks or stacks could not grow), the exception of a signal
// handler run by the periodic poll, or RuntimeError for code the validator
// could not rule out but the matcher refuses (never for validated code from
// `re`).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;
struct StrText;

namespace sre {

// ---- constants -------------------------------------------------------------------

constexpr uint32_t kMagic = 20230612;
constexpr uint32_t kCodeSize = 4;
// A repeat bound of kMaxRepeat means "no upper bound".
constexpr uint32_t kMaxRepeat = 0xFFFFFFFEu;
constexpr uint32_t kMaxGroups = 536870911u;
// The default end bound of a request (positions are signed 32-bit).
constexpr uint32_t kDefaultEnd = 2147483647u;

// Opcodes.
enum Op : uint32_t {
    OP_FAILURE = 0,
    OP_SUCCESS = 1,
    OP_ANY = 2,
    OP_ANY_ALL = 3,
    OP_ASSERT = 4,
    OP_ASSERT_NOT = 5,
    OP_AT = 6,
    OP_BRANCH = 7,
    OP_CATEGORY = 8,
    OP_CHARSET = 9,
    OP_BIGCHARSET = 10,
    OP_GROUPREF = 11,
    OP_GROUPREF_EXISTS = 12,
    OP_IN = 13,
    OP_INFO = 14,
    OP_JUMP = 15,
    OP_LITERAL = 16,
    OP_MARK = 17,
    OP_MAX_UNTIL = 18,
    OP_MIN_UNTIL = 19,
    OP_NOT_LITERAL = 20,
    OP_NEGATE = 21,
    OP_RANGE = 22,
    OP_REPEAT = 23,
    OP_REPEAT_ONE = 24,
    OP_SUBPATTERN = 25,
    OP_MIN_REPEAT_ONE = 26,
    OP_ATOMIC_GROUP = 27,
    OP_POSSESSIVE_REPEAT = 28,
    OP_POSSESSIVE_REPEAT_ONE = 29,
    OP_GROUPREF_IGNORE = 30,
    OP_IN_IGNORE = 31,
    OP_LITERAL_IGNORE = 32,
    OP_NOT_LITERAL_IGNORE = 33,
    OP_GROUPREF_LOC_IGNORE = 34,
    OP_IN_LOC_IGNORE = 35,
    OP_LITERAL_LOC_IGNORE = 36,
    OP_NOT_LITERAL_LOC_IGNORE = 37,
    OP_GROUPREF_UNI_IGNORE = 38,
    OP_IN_UNI_IGNORE = 39,
    OP_LITERAL_UNI_IGNORE = 40,
    OP_NOT_LITERAL_UNI_IGNORE = 41,
    OP_RANGE_UNI_IGNORE = 42,
};
constexpr uint32_t kOpCount = 43;

// Case labels of two opcode families, for switches that treat a family as
// one (written `SRE_CASE_LITERAL_OPS: ...`).
// The literal family: one character against the operand that follows.
#define SRE_CASE_LITERAL_OPS          \
    case OP_LITERAL:                  \
    case OP_NOT_LITERAL:              \
    case OP_LITERAL_IGNORE:           \
    case OP_NOT_LITERAL_IGNORE:       \
    case OP_LITERAL_LOC_IGNORE:       \
    case OP_NOT_LITERAL_LOC_IGNORE:   \
    case OP_LITERAL_UNI_IGNORE:       \
    case OP_NOT_LITERAL_UNI_IGNORE
// The set family: one character against the set program that follows (its
// length first).
#define SRE_CASE_IN_OPS    \
    case OP_IN:            \
    case OP_IN_IGNORE:     \
    case OP_IN_LOC_IGNORE: \
    case OP_IN_UNI_IGNORE

// Position codes (operand of AT).
enum AtCode : uint32_t {
    AT_BEGINNING = 0,
    AT_BEGINNING_LINE = 1,
    AT_BEGINNING_STRING = 2,
    AT_BOUNDARY = 3,
    AT_NON_BOUNDARY = 4,
    AT_END = 5,
    AT_END_LINE = 6,
    AT_END_STRING = 7,
    AT_LOC_BOUNDARY = 8,
    AT_LOC_NON_BOUNDARY = 9,
    AT_UNI_BOUNDARY = 10,
    AT_UNI_NON_BOUNDARY = 11,
};
constexpr uint32_t kAtCount = 12;

// Category codes (operand of CATEGORY, in code and in set programs).
enum Category : uint32_t {
    CATEGORY_DIGIT = 0,
    CATEGORY_NOT_DIGIT = 1,
    CATEGORY_SPACE = 2,
    CATEGORY_NOT_SPACE = 3,
    CATEGORY_WORD = 4,
    CATEGORY_NOT_WORD = 5,
    CATEGORY_LINEBREAK = 6,
    CATEGORY_NOT_LINEBREAK = 7,
    CATEGORY_LOC_WORD = 8,
    CATEGORY_LOC_NOT_WORD = 9,
    CATEGORY_UNI_DIGIT = 10,
    CATEGORY_UNI_NOT_DIGIT = 11,
    CATEGORY_UNI_SPACE = 12,
    CATEGORY_UNI_NOT_SPACE = 13,
    CATEGORY_UNI_WORD = 14,
    CATEGORY_UNI_NOT_WORD = 15,
    CATEGORY_UNI_LINEBREAK = 16,
    CATEGORY_UNI_NOT_LINEBREAK = 17,
};
constexpr uint32_t kCategoryCount = 18;

// Flags of an INFO block.
constexpr uint32_t INFO_PREFIX = 1;
constexpr uint32_t INFO_LITERAL = 2;
constexpr uint32_t INFO_CHARSET = 4;

// ---- character predicates (shared with `_sre`'s helper functions) ------------------

// ASCII case mappings: only A-Z / a-z change.
inline uint32_t ascii_lower(uint32_t c) { return (c - 'A' < 26u) ? c + 32 : c; }
inline uint32_t ascii_upper(uint32_t c) { return (c - 'a' < 26u) ? c - 32 : c; }
// Unicode simple (one-to-one) case mappings; values that are not Unicode
// scalar values map to themselves.
uint32_t lower_unicode(uint32_t c);
uint32_t upper_unicode(uint32_t c);
// Category test; false for a code above 17.
bool in_category(uint32_t code, uint32_t c);
// Membership of c in the set program starting at `set` (ended by FAILURE).
// The program must have passed the validator.
bool set_contains(const uint32_t* set, uint32_t c);

// ---- small growable arrays of plain values ----------------------------------------

// A growable array of trivially copyable values that reports a failed
// growth instead of throwing (the engine turns it into MemoryError).
template <class T>
class PodVec {
public:
    // No array grows past 1 GiB: a match that needs more (a huge repeat
    // count over a zero-width body) gets MemoryError before the system
    // runs out of memory.
    static constexpr size_t kMaxBytes = size_t(1) << 30;
    PodVec() = default;
    PodVec(const PodVec&) = delete;
    PodVec& operator=(const PodVec&) = delete;
    PodVec(PodVec&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_) {
        o.data_ = nullptr;
        o.size_ = o.cap_ = 0;
    }
    ~PodVec() { std::free(data_); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    void clear() { size_ = 0; }
    void shrink_to(size_t n) { size_ = n; }
    // Room for at least n elements; false when memory runs out.
    bool reserve(size_t n) {
        if (n <= cap_) return true;
        size_t c = cap_ ? cap_ : 8;
        while (c < n) {
            if (c > (kMaxBytes / sizeof(T)) / 2) return false;
            c *= 2;
        }
        void* p = std::realloc(data_, c * sizeof(T));
        if (!p) return false;
        data_ = static_cast<T*>(p);
        cap_ = c;
        return true;
    }
    bool push(const T& v) {
        if (size_ == cap_ && !reserve(size_ + 1)) return false;
        data_[size_++] = v;
        return true;
    }
    // Grows to n elements, new ones set to `fill`.
    bool resize(size_t n, const T& fill) {
        if (!reserve(n)) return false;
        for (size_t i = size_; i < n; ++i) data_[i] = fill;
        size_ = n;
        return true;
    }
    bool assign(const T* src, size_t n) {
        if (!reserve(n)) return false;
        if (n) std::memcpy(static_cast<void*>(data_), src, n * sizeof(T));
        size_ = n;
        return true;
    }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
};

// ---- records --------------------------------------------------------------------

enum class UnitKind : uint8_t {
    Bytes = 0,  // bytes-like subject, or str whose storage is ASCII
    Chars = 1,  // str whose storage is UTF-8 / WTF-8 (positions in characters)
};

// Where a match is at: the address of the current unit in the subject's
// storage and its position (bytes or characters). A position of -1 is used
// internally as "no position".
struct SubjectCursor {
    const uint8_t* ptr = nullptr;
    int32_t pos = 0;
};

// One call's input, built by the caller. The subject and the code are
// borrowed: the caller keeps the pattern, the subject (and a buffer view for
// bytes-like subjects) alive for the call.
struct MatchRequest {
    UnitKind kind = UnitKind::Bytes;
    // Bytes: the subject's bytes. Chars: the str's WTF-8 text.
    const uint8_t* subject = nullptr;
    // Length of the subject in units (bytes, or characters for Chars).
    uint32_t length = 0;
    // Chars only: the str's storage, for character-index to byte-offset
    // placement through its index cache.
    const StrText* text = nullptr;
    // The code words.
    const uint32_t* code = nullptr;
    uint32_t code_len = 0;
    // Bounds in units; the engine clamps end to length and treats
    // start > end as "no match".
    uint32_t start = 0;
    uint32_t end = 0;
    // fullmatch: the match must end at end.
    bool match_all = false;
    // A match may not be empty at start (scanners and repeated searches set
    // it after an empty match). sre_search clears it after its first try.
    bool must_advance = false;
    // Poll for signals and stop-the-world requests every few thousand steps
    // (false in unit tests that run without an interpreter thread).
    bool poll = true;
};

// Saved marks of one construct (engine-internal layout, see MatchState).
struct RepeatContext {
    int32_t count;          // body iterations done, -1 before the first
    uint32_t min;
    uint32_t max;
    uint32_t code_position; // the REPEAT word
    int32_t last_position;  // cursor position at the last optional iteration
    int32_t prev;           // enclosing repeat, -1 for none
};

// The result and working state of one call. Create one per call (or call
// reset() before reusing one). After a successful call:
//   start          where the match begins,
//   cursor.pos     where it ends,
//   group_span(g)  the span of group g >= 1 ((-1, -1) when unset),
//   lastindex      the group whose end was set last (-1: none).
class MatchState {
public:
    MatchState() = default;
    MatchState(const MatchState&) = delete;
    MatchState& operator=(const MatchState&) = delete;

    uint32_t start = 0;
    SubjectCursor cursor;
    int32_t lastindex = -1;

    // The marks: mark 2g is the start and 2g+1 the end of group g+1; -1 is
    // unset. mark_count() may be shorter than 2 * groups.
    size_t mark_count() const { return marks.size(); }
    const int32_t* mark_data() const { return marks.data(); }
    struct Span {
        int32_t start, end;
    };
    // Group g >= 1: its span, or (-1, -1) when it did not take part.
    Span group_span(uint32_t g) const {
        size_t i = size_t(g - 1) * 2;
        if (g == 0 || i + 1 >= marks.size()) return {-1, -1};
        int32_t s = marks[i], e = marks[i + 1];
        if (s < 0 || e < 0) return {-1, -1};
        return {s, e};
    }
    void reset() {
        marks.clear();
        snap_data.clear();
        snap_index.clear();
        repeats.clear();
        lastindex = -1;
    }

    // ---- engine internals (public for the matcher instances) ----
    PodVec<int32_t> marks;
    // Snapshot stack: snapshot k occupies snap_data[snap_index[k] ...]:
    // lastindex, the mark count n, then n marks.
    PodVec<int32_t> snap_data;
    PodVec<uint32_t> snap_index;
    PodVec<RepeatContext> repeats;
};

// ---- entry points ------------------------------------------------------------------

// Matches at request.start only (match and fullmatch of a pattern, match of
// a scanner). True: a match from state.start to state.cursor.pos.
CallResult<bool> sre_match_at(VirtualMachine& vm, MatchState& state, MatchRequest& request);

// Finds the leftmost match at or after request.start. Changes request.start
// (the last candidate tried) and clears request.must_advance; callers that
// reuse a request set both again. On false, state.cursor.pos holds what the
// last attempt left (scanners read it).
CallResult<bool> sre_search(VirtualMachine& vm, MatchState& state, MatchRequest& request);

// Checks code words before `_sre.compile` accepts them: opcodes and their
// operands, every skip inside the code and inside its enclosing construct,
// MARK and group references against `groups`, REPEAT / UNTIL pairing, INFO
// blocks and set programs. Raises RuntimeError "invalid SRE code" for code
// the matcher could not run safely.
VoidResult sre_validate(VirtualMachine& vm, const uint32_t* code, uint32_t len, uint32_t groups);
// The same check without an interpreter: true when the code is valid.
bool sre_code_is_valid(const uint32_t* code, uint32_t len, uint32_t groups);

}  // namespace sre
}  // namespace dz
