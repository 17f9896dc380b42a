// The syntax tree shared by the whole compiler front end.
//
// Every node kind is a plain record; a family of kinds (Expr, Stmt, Pattern,
// TypeParam, Mod) is a tagged union of those records. Children are owned:
// Box<T> for one child, std::vector for growable and fixed lists and
// ThinNodeList for the one-pointer lists (statement bodies, parameters,
// decorators, keywords). A tree is released by releasing its root; releases
// and copies of deep trees continue on fresh stack segments, so no input can
// exhaust the native stack through them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/support/fault.h"

namespace dz::ast {

// Stack budget for recursive tree routines: continue on a fresh 1 MiB segment
// when less than 100 KiB remain.
inline constexpr size_t kStackRedZone = 100 * 1024;
inline constexpr size_t kStackSegment = 1024 * 1024;

// ---- Positions ---------------------------------------------------------------

struct TextSize {
    uint32_t raw = 0;
};

// Byte range [start, end) in the UTF-8 source text.
struct TextRange {
    uint32_t start = 0;
    uint32_t end = 0;
    // Unsigned subtraction, so it relies on start <= end. For 4 to 9 it gives 5.
    uint32_t len() const { return end - start; }
    bool empty() const { return start == end; }
    bool operator==(const TextRange&) const = default;
};

// Checked way to build a range. Aggregate initialisation skips the check, so use this wherever the
// two ends come from different places. Equal ends are allowed and give an empty range.
inline TextRange text_range_new(uint32_t start, uint32_t end) {
    if (start > end) fatal_fault("text range start after end");
    return TextRange{start, end};
}

struct NodeIndex {
    // Marks a node that has not been numbered, and is the default.
    static constexpr uint32_t kNone = 0xFFFFFFFEu;
    uint32_t raw = kNone;
    bool is_none() const { return raw == kNone; }
    // Stops only on 0. An unnumbered node passes and yields kNone, so callers that may meet one
    // must ask is_none() first.
    uint32_t value() const {
        if (raw == 0) fatal_fault("node index read as 0");
        return raw;
    }
    bool operator==(const NodeIndex&) const = default;
};

// ---- Names -------------------------------------------------------------------

// Immutable UTF-8 text, cheap to copy: at most 8 bytes inline, longer texts in
// one shared block with an atomic reference count.
class Name {
public:
    // An empty name is inline with size 0, so it owns nothing and its destructor has nothing to
    // release.
    Name() { inline_[0] = 0; }
    explicit Name(std::string_view text);
    // Copying a long name shares its block and raises the count; copying a short one copies bytes.
    // Neither allocates.
    Name(const Name& o) : size_(o.size_), heap_(o.heap_) {
        if (heap_) {
            ptr_ = o.ptr_;
            retain();
        } else {
            std::memcpy(inline_, o.inline_, sizeof inline_);
        }
    }
    Name(Name&& o) noexcept : size_(o.size_), heap_(o.heap_) {
        // Copies all 8 bytes of the union, which carries the pointer over for a long name just as
        // it does the text of a short one.
        std::memcpy(inline_, o.inline_, sizeof inline_);
        // The reference now belongs to the new object. Without clearing this flag, both
        // destructors would release it. The source is left as an empty name.
        o.heap_ = false;
        o.size_ = 0;
    }
    Name& operator=(const Name& o) {
        if (this != &o) {
            // The temporary takes its reference first; after the swap it releases the old text
            // when it goes out of scope.
            Name tmp(o);
            swap(tmp);
        }
        return *this;
    }
    Name& operator=(Name&& o) noexcept {
        // Moving into a temporary makes self-assignment harmless: the content goes out and comes
        // back through the swap.
        Name tmp(std::move(o));
        swap(tmp);
        return *this;
    }
    ~Name() {
        if (heap_) release();
    }
    // Exchanges the raw bytes of the union together with both heap flags, so it needs no case
    // distinction and leaves the counts alone.
    void swap(Name& o) noexcept {
        char t[8];
        std::memcpy(t, inline_, 8);
        std::memcpy(inline_, o.inline_, 8);
        std::memcpy(o.inline_, t, 8);
        std::swap(size_, o.size_);
        std::swap(heap_, o.heap_);
    }

    // For a short name the view points into this object, so it dies when the Name is moved,
    // changed or destroyed. Do not keep it longer than the Name itself.
    std::string_view view() const { return {heap_ ? heap_data() : inline_, size_}; }
    // Not terminated in general: a long name's block ends in a zero byte, but an inline name of
    // exactly 8 bytes fills its array. Pair it with size().
    const char* data() const { return heap_ ? heap_data() : inline_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool is_inline() const { return !heap_; }
    // True when both names refer to the same shared block (long names only).
    bool shares_storage_with(const Name& o) const { return heap_ && o.heap_ && ptr_ == o.ptr_; }
    // Compares the text, so two long names in different blocks are equal when their bytes are.
    bool operator==(const Name& o) const { return view() == o.view(); }
    bool operator==(std::string_view s) const { return view() == s; }

    // The shared block for long names; made only through Name's constructors
    // and the parser's name set.
    struct Shared;
    static Name from_shared(Shared* s, uint32_t size);  // takes one reference
    // Lends the pointer without adding a reference. Passing it to from_shared() needs a reference
    // of its own, or the block would be released once too often.
    Shared* shared() const { return heap_ ? ptr_ : nullptr; }

private:
    // Out of line because Shared is complete only in the source file.
    const char* heap_data() const;
    void retain() const;
    void release();
    union {
        // Sets the limit for inline names. swap() has the size 8 written out, so the two must
        // change together.
        char inline_[8];
        Shared* ptr_;
    };
    uint32_t size_ = 0;
    // Says which union member is in use, and also whether this object owns a reference that its
    // destructor must give back.
    bool heap_ = false;
};

struct Identifier {
    Name id;
    TextRange range;
    NodeIndex node_index;
    // An identifier with empty text counts as missing; its range may still be set.
    bool is_valid() const { return !id.empty(); }
};

void write_identifier(const Identifier& ident, std::string& sink);

// ---- Ownership forms ------------------------------------------------------------

struct InterpolatedStringFormatSpec;

// Owned children whose release or copy can recurse without passing through
// an Expr, Stmt or Pattern (which guard their own recursion).
template <class T>
struct BoxNeedsStackGuard {
    static constexpr bool value = false;
};
// A format specification can hold replacement fields that have their own specifications, as in
// {a:{b:{c}}}. That chain runs from box to box without meeting an Expr, so the box itself must
// check the stack. The specialisation has to stand before the first use of Box for this type.
template <>
struct BoxNeedsStackGuard<InterpolatedStringFormatSpec> {
    static constexpr bool value = true;
};

// One owned child; null means absent for optional fields. Copies are deep.
template <class T>
class Box {
public:
    Box() = default;
    // Lets nullptr be passed or assigned where a box is expected, to mean an absent child.
    Box(std::nullptr_t) {}
    // Takes ownership. The pointer must come from plain `new`, since the destructor uses `delete`;
    // being explicit, it cannot happen by accident.
    explicit Box(T* p) : p_(p) {}
    // Duplicates the child and, through its copy constructor, everything below it. A null source
    // gives a null box.
    Box(const Box& o) {
        if (!o.p_) return;
        if constexpr (BoxNeedsStackGuard<T>::value)
            maybe_grow_stack(kStackRedZone, kStackSegment, [&] { p_ = new T(*o.p_); });
        else
            p_ = new T(*o.p_);
    }
    Box(Box&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Box& operator=(const Box& o) {
        if (this != &o) {
            // The copy is made before the old child is given up, so a throwing copy changes
            // nothing. The old child is deleted with the temporary.
            Box tmp(o);
            std::swap(p_, tmp.p_);
        }
        return *this;
    }
    Box& operator=(Box&& o) noexcept {
        // Swaps instead of deleting: the old child passes to `o` and lives until that box is
        // destroyed or assigned again. Self-assignment has no effect.
        std::swap(p_, o.p_);
        return *this;
    }
    ~Box() {
        if constexpr (BoxNeedsStackGuard<T>::value) {
            // Deleting the child can recurse through nested specifications, so it happens inside
            // the stack check. The null test avoids that call for absent children.
            if (p_) maybe_grow_stack(kStackRedZone, kStackSegment, [this] { delete p_; });
        } else {
            delete p_;
        }
    }
    // A const box still gives a mutable child, as a plain pointer member would. Constness of a
    // node therefore does not protect what its boxes point to.
    T* get() const { return p_; }
    T& operator*() const { return *p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Gives up ownership and leaves the box null; the caller must delete the result or wrap it in
    // another Box.
    T* release() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    T* p_ = nullptr;
};

template <class T, class... A>
Box<T> make_box(A&&... a) {
    return Box<T>(new T(std::forward<A>(a)...));
}

// Stands at the front of each list block. The first `len` element slots hold live objects and the
// rest up to `cap` is raw memory, so len <= cap at all times.
struct ThinHeader {
    uint32_t len;
    uint32_t cap;
};
extern const ThinHeader kEmptyThinHeader;

// A list held behind one pointer to a block {length, capacity, elements...}.
// The empty list points at one shared static header and owns nothing.
template <class T>
class ThinNodeList {
public:
    ThinNodeList() : h_(empty_header()) {}
    // Delegates to the default constructor first. The object then counts as constructed, so if
    // copying an element throws, the destructor still frees the block and the elements made so
    // far.
    ThinNodeList(const ThinNodeList& o) : ThinNodeList() {
        if (o.size()) {
            reserve(o.size());
            for (const T& v : o) push_back(v);
        }
    }
    // Steals the block and puts `o` back on the static header, so the source is a valid empty
    // list.
    ThinNodeList(ThinNodeList&& o) noexcept : h_(o.h_) { o.h_ = empty_header(); }
    ThinNodeList& operator=(const ThinNodeList& o) {
        if (this != &o) {
            ThinNodeList tmp(o);
            std::swap(h_, tmp.h_);
        }
        return *this;
    }
    ThinNodeList& operator=(ThinNodeList&& o) noexcept {
        // The old block passes to `o` and is freed with it, not at this point.
        std::swap(h_, o.h_);
        return *this;
    }
    ~ThinNodeList() { free_block(); }

    // Moves the elements into a block of exactly the needed size, so a list made this way has no
    // spare room. The vector is left empty; an empty one causes no allocation.
    static ThinNodeList from_vector(std::vector<T>&& v) {
        ThinNodeList l;
        if (!v.empty()) {
            l.reserve(static_cast<uint32_t>(v.size()));
            for (T& x : v) l.push_back(std::move(x));
            v.clear();
        }
        return l;
    }

    uint32_t size() const { return h_->len; }
    bool empty() const { return h_->len == 0; }
    // True for lists that own no block. A list that has reserved room answers false even while it
    // is empty.
    bool uses_static_header() const { return h_ == &kEmptyThinHeader; }
    T* begin() { return elems(); }
    // On an empty static list, begin() and end() are equal, so a loop ends before any element is
    // read.
    T* end() { return elems() + h_->len; }
    const T* begin() const { return elems(); }
    const T* end() const { return elems() + h_->len; }
    // No bounds check; the index must be below size().
    T& operator[](size_t i) { return elems()[i]; }
    const T& operator[](size_t i) const { return elems()[i]; }
    // Needs a non-empty list, since a length of 0 would make the index wrap around.
    T& back() { return elems()[h_->len - 1]; }
    const T& back() const { return elems()[h_->len - 1]; }

    // Grows to exactly `cap` and never shrinks. It moves the elements into a new block, so
    // pointers, references and iterators into the list become invalid.
    void reserve(uint32_t cap) {
        if (cap <= h_->cap) return;
        // Plain operator new promises this alignment only, so stricter element types are refused
        // at compile time.
        static_assert(alignof(T) <= alignof(std::max_align_t));
        // With 8-byte elements and room for 4 this asks for 8 + 4 * 8 = 40 bytes.
        size_t bytes = kElemOffset + size_t(cap) * sizeof(T);
        auto* nh = static_cast<ThinHeader*>(::operator new(bytes));
        nh->len = h_->len;
        nh->cap = cap;
        T* dst = reinterpret_cast<T*>(reinterpret_cast<char*>(nh) + kElemOffset);
        T* src = elems();
        for (uint32_t i = 0; i < h_->len; ++i) {
            new (dst + i) T(std::move(src[i]));
            // Each source slot ends its life right after its element has moved, so the old block
            // can then be freed as raw memory.
            src[i].~T();
        }
        // The static header was not allocated and must not be freed.
        if (h_ != &kEmptyThinHeader) ::operator delete(h_);
        h_ = nh;
    }
    // Takes the value by copy or move before touching the block, so adding an element of the same
    // list stays correct when the block is replaced.
    void push_back(T v) {
        if (h_->len == h_->cap) {
            // Starts at 4 and then doubles, computed in 64 bits so that the doubling cannot wrap.
            // A capacity of 0x40000000 would double to 0x80000000, which is over the limit and
            // stops the program.
            uint64_t want = h_->cap ? uint64_t(h_->cap) * 2 : 4;
            if (want > 0x7FFFFFFFu) fatal_fault("thin node list size overflow");
            reserve(static_cast<uint32_t>(want));
        }
        // The length grows only after the element exists, so a throwing constructor leaves the
        // list as it was.
        new (elems() + h_->len) T(std::move(v));
        ++h_->len;
    }
    // Also gives back the block, so the capacity returns to 0 and the next push_back allocates
    // again. This differs from std::vector.
    void clear() { free_block(); }
    // Gives back the unused room of a small list. A large list keeps it: the
    // tail of a large block is never written, so it costs no memory, while a
    // copy would touch the whole list again.
    void shrink_to_fit() {
        // With capacity 8 and 5 elements, the list moves to a block for 5. A list that is exactly
        // full is left alone, which also covers the static header.
        if (h_->len == h_->cap || size_t(h_->cap) * sizeof(T) > kShrinkLimit) return;
        // Built separately and swapped in at the end. The old block, with its moved-from elements,
        // is freed when this local goes out of scope. With no elements it stays on the static
        // header and the list ends up owning nothing.
        ThinNodeList exact;
        if (h_->len) exact.reserve(h_->len);
        for (T& v : *this) exact.push_back(std::move(v));
        std::swap(h_, exact.h_);
    }

private:
    // Measured in bytes of element capacity, not in elements. With 64-byte elements a capacity of
    // 1024 is still trimmed and 1025 is kept.
    static constexpr size_t kShrinkLimit = 64 * 1024;
    // Rounds the 8-byte header up to the element alignment: alignment 8 gives an offset of 8 and
    // alignment 16 gives 16. Each access to the elements must use this same offset.
    static constexpr size_t kElemOffset =
        (sizeof(ThinHeader) + alignof(T) - 1) / alignof(T) * alignof(T);
    // The empty asm hides where the pointer comes from, so the compiler does
    // not mistake element accesses guarded by a length check for reads
    // past the one-header static object.
    static ThinHeader* empty_header() {
        // Dropping const lets one pointer type serve both kinds of block. It relies on no method
        // writing to the header before reserve() has replaced it.
        ThinHeader* p = const_cast<ThinHeader*>(&kEmptyThinHeader);
        asm("" : "+r"(p));
        return p;
    }
    // Also computed for the static header, where the result points at no element and must not be
    // read.
    T* elems() const { return reinterpret_cast<T*>(reinterpret_cast<char*>(h_) + kElemOffset); }
    void free_block() {
        if (h_ == &kEmptyThinHeader) return;
        T* e = elems();
        // Destroys the live slots only; the room beyond `len` has never held objects.
        for (uint32_t i = 0; i < h_->len; ++i) e[i].~T();
        ::operator delete(h_);
        // Returns the list to the empty state, so a list that has been cleared can be filled again
        // or destroyed.
        h_ = empty_header();
    }
    // Never null: it points at an owned block or at the static header, which is why size() can
    // read through it without a test.
    ThinHeader* h_;
};

// Mirror lists filled only by the conversion from program-built _ast objects:
// absent, or a list whose entries may be absent (a None in the program's list).
template <class T>
using RuntimeList = Box<std::vector<Box<T>>>;

// ---- Small enumerations ---------------------------------------------------------

enum class ExprContext : uint8_t { Load, Store, Del, Invalid };
enum class BoolOperator : uint8_t { And, Or };
// The order is fixed by the table in operator_text(), so a new operator must be placed at the same
// position in both.
enum class Operator : uint8_t {
    Add, Sub, Mult, MatMult, Div, Mod, Pow, LShift, RShift, BitOr, BitXor, BitAnd, FloorDiv
};
// Indexes the table in unary_operator_text(); keep both orders equal.
enum class UnaryOperator : uint8_t { Invert, Not, UAdd, USub };
// Indexes the table in cmp_operator_text(); keep both orders equal.
enum class CmpOperator : uint8_t { Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn };
// The underlying type is signed because None is -1.
enum class ConversionFlag : int8_t { None = -1, Str = 115, Ascii = 97, Repr = 114 };
enum class Singleton : uint8_t { None, True, False };
enum class IpyEscapeKind : uint8_t { Shell, ShCap, Help, Help2, Magic, Magic2, Quote, Quote2, Paren };

const char* unary_operator_text(UnaryOperator op);   // "~", "not", "+", "-"
const char* operator_text(Operator op);              // "+", "-", ..., "//"
const char* bool_operator_text(BoolOperator op);     // "and", "or"
const char* cmp_operator_text(CmpOperator op);       // "==", ..., "not in"

// ---- String flags -----------------------------------------------------------------

// Flags of any string-like literal: the token's bits 0x001..0x100.
struct AnyStringFlags {
    // Sixteen bits are needed because Unclosed does not fit in eight. The two quote bits keep the
    // same values in the narrower flag types, where conversions copy them with a mask of 3;
    // renumbering them here would break each of those conversions.
    static constexpr uint16_t DoubleQuotes = 0x001, TripleQuoted = 0x002, UnicodePrefix = 0x004,
                              BytePrefix = 0x008, FPrefix = 0x010, TPrefix = 0x020,
                              RawLower = 0x040, RawUpper = 0x080, Unclosed = 0x100;
    uint16_t bits = 0;
};

enum class QuoteStyle : uint8_t { Single, Double };
enum class StringLiteralPrefixKind : uint8_t { Empty, Unicode, Raw };
struct StringLiteralPrefix {
    StringLiteralPrefixKind kind = StringLiteralPrefixKind::Empty;
    // Set only for a raw prefix written with a capital letter; StringLiteralFlags::prefix() leaves
    // it false for the other kinds.
    bool uppercase = false;
};
// Prefix of bytes, f-string and t-string literals.
struct RawPrefix {
    bool raw = false;
    // Meaningful only while `raw` is true.
    bool uppercase_r = false;
};
using ByteStringPrefix = RawPrefix;
using InterpolatedStringPrefix = RawPrefix;

struct StringLiteralFlags {
    // The unicode prefix takes the value 4, so the raw bits lie one place higher than in the bytes
    // and interpolated layouts. Bits must not be copied from one of these types to another; go
    // through AnyStringFlags instead.
    static constexpr uint8_t DoubleQuotes = 1, TripleQuoted = 2, UPrefix = 4, RawLower = 8,
                             RawUpper = 16, Invalid = 32, Unclosed = 64;
    uint8_t bits = 0;
    QuoteStyle quote_style() const { return bits & DoubleQuotes ? QuoteStyle::Double : QuoteStyle::Single; }
    bool triple_quoted() const { return bits & TripleQuoted; }
    bool unclosed() const { return bits & Unclosed; }
    // Lives only in this narrower form: neither from_any() nor to_any() carries it.
    bool invalid() const { return bits & Invalid; }
    StringLiteralPrefix prefix() const;
    static StringLiteralFlags from_any(AnyStringFlags f);
    AnyStringFlags to_any() const;
};

struct BytesLiteralFlags {
    static constexpr uint8_t DoubleQuotes = 1, TripleQuoted = 2, RawLower = 4, RawUpper = 8,
                             Invalid = 16, Unclosed = 32;
    uint8_t bits = 0;
    QuoteStyle quote_style() const { return bits & DoubleQuotes ? QuoteStyle::Double : QuoteStyle::Single; }
    bool triple_quoted() const { return bits & TripleQuoted; }
    bool unclosed() const { return bits & Unclosed; }
    bool invalid() const { return bits & Invalid; }
    // Lower raw wins when both bits are set: 4 gives raw and not uppercase, 8 gives raw and
    // uppercase, and 12 reads like 4.
    ByteStringPrefix prefix() const { return {bool(bits & (RawLower | RawUpper)), !(bits & RawLower) && (bits & RawUpper)}; }
    static BytesLiteralFlags from_any(AnyStringFlags f);
    AnyStringFlags to_any() const;
};

// Shared layout of FStringFlags and TStringFlags.
struct InterpolatedFlagsBase {
    // Unclosed is 16 here, a value that means Invalid in BytesLiteralFlags, so the two layouts are
    // not interchangeable in spite of the equal raw bits.
    static constexpr uint8_t DoubleQuotes = 1, TripleQuoted = 2, RawLower = 4, RawUpper = 8,
                             Unclosed = 16;
    uint8_t bits = 0;
    QuoteStyle quote_style() const { return bits & DoubleQuotes ? QuoteStyle::Double : QuoteStyle::Single; }
    bool triple_quoted() const { return bits & TripleQuoted; }
    bool unclosed() const { return bits & Unclosed; }
    InterpolatedStringPrefix prefix() const { return {bool(bits & (RawLower | RawUpper)), !(bits & RawLower) && (bits & RawUpper)}; }
};
// Adds no data to the base. The separate type stands in for the prefix bit: from_any() refuses
// other tokens and to_any() puts the bit back.
struct FStringFlags : InterpolatedFlagsBase {
    static FStringFlags from_any(AnyStringFlags f);
    AnyStringFlags to_any() const;
};
struct TStringFlags : InterpolatedFlagsBase {
    static TStringFlags from_any(AnyStringFlags f);
    AnyStringFlags to_any() const;
};

// ---- Forward declarations ------------------------------------------------------------

struct Expr;
struct Stmt;
struct Pattern;
struct TypeParam;
struct Parameters;
struct Parameter;
struct ParameterWithDefault;
struct Arguments;
struct Keyword;
struct Alias;
struct WithItem;
struct ExceptHandlerExceptHandler;
using ExceptHandler = ExceptHandlerExceptHandler;  // the family's only member
struct Comprehension;
struct Decorator;
struct ElifElseClause;
struct MatchCase;
struct TypeParams;
struct DictItem;
struct PatternKeyword;
struct InterpolatedStringElement;
struct InterpolatedStringFormatSpec;
struct ConstantValue;

// ---- Literal values ---------------------------------------------------------------------

// Integer literal value: below 2^64 the small form, from 2^64 on the big form
// holding text (decimal digits without underscores, or the whole token text of
// a prefixed literal).
// The text of the big form, kept out of line: one pointer in every number
// node, the text only in the rare literal of 2^64 or more.
class BigText {
public:
    BigText() = default;
    // Turns an empty string into a null pointer, so empty() can test the pointer alone. It is left
    // implicit so that an Int can be built straight from a string.
    BigText(std::string s) : p_(s.empty() ? nullptr : new std::string(std::move(s))) {}
    BigText(const BigText& o) : p_(o.p_ ? new std::string(*o.p_) : nullptr) {}
    BigText(BigText&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    // The parameter is taken by value, so one operator serves copies and moves alike. After the
    // swap the old text is freed with the parameter, and self-assignment works.
    BigText& operator=(BigText o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    // Copies the viewed text into a new string before the old one is dropped, so a view into this
    // same object is still read in time.
    BigText& operator=(std::string_view s) { return *this = BigText(std::string(s)); }
    ~BigText() { delete p_; }

    bool empty() const { return !p_; }
    std::string_view view() const { return p_ ? std::string_view(*p_) : std::string_view(); }
    operator std::string_view() const { return view(); }
    // Compares content, with an absent text equal to an empty one.
    friend bool operator==(const BigText& a, const BigText& b) { return a.view() == b.view(); }
    friend bool operator==(const BigText& a, std::string_view b) { return a.view() == b; }

private:
    std::string* p_ = nullptr;
};

// `big` decides the form. A big value made by int_from_str_radix() has `small` set to 0, so
// `small` must not be read before is_big() has been asked.
struct Int {
    uint64_t small = 0;
    BigText big;  // non-empty for the big form
    bool is_big() const { return !big.empty(); }
    static Int from_u64(uint64_t v) { return Int{v, {}}; }
    std::string text() const;  // decimal digits of the small form or the kept text
    // Compares the kept text, not the number. In the big form 18446744073709551616 and
    // 0x10000000000000000 are unequal although they mean the same value.
    bool operator==(const Int&) const = default;
};

// Reads `digits` (optional leading '+') in `radix` (2..36). Values above
// 2^64-1 give the big form holding `keep`. Invalid text gives nullopt.
std::optional<Int> int_from_str_radix(std::string_view digits, unsigned radix, std::string_view keep);

enum class NumberKind : uint8_t { Int, Float, Complex };
// Only the fields that belong to `kind` carry the value; the others keep their defaults. The make_
// functions set the kind and its fields together.
struct Number {
    NumberKind kind = NumberKind::Int;
    Int int_value;
    double real = 0.0;  // the value of Float; real part of Complex
    double imag = 0.0;
    static Number make_int(Int v) { Number n; n.kind = NumberKind::Int; n.int_value = std::move(v); return n; }
    static Number make_float(double v) { Number n; n.kind = NumberKind::Float; n.real = v; return n; }
    static Number make_complex(double re, double im) { Number n; n.kind = NumberKind::Complex; n.real = re; n.imag = im; return n; }
};

enum class ConstantKind : uint8_t { None, Boolean, Str, Bytes, Integer, Tuple, Frozenset, Float, Complex, Ellipsis };
// Holds values as a tree of its own, apart from Expr: tuples and frozensets keep their elements by
// value in `elts`. `kind` says which fields count.
struct ConstantValue {
    ConstantKind kind = ConstantKind::None;
    bool boolean = false;
    std::string text;                  // Str (UTF-8), Bytes, Integer (decimal, leading '-' when negative)
    std::vector<ConstantValue> elts;   // Tuple, Frozenset
    double real = 0.0;                 // Float; real part of Complex
    double imag = 0.0;

    // Nested tuples can be arbitrarily deep: copies and releases continue
    // on fresh stack segments.
    ConstantValue() = default;
    ConstantValue(const ConstantValue& o);
    // The default is enough: it takes over the element buffer without visiting the elements, so
    // depth does not matter.
    ConstantValue(ConstantValue&&) noexcept = default;
    ConstantValue& operator=(const ConstantValue& o);
    // Written out because a default would free the old elements outside the stack check.
    ConstantValue& operator=(ConstantValue&& o) noexcept;
    ~ConstantValue();
};

struct StringLiteral {
    TextRange range;
    NodeIndex node_index;
    StringLiteralFlags flags;  // before the text: it fills the word after the index
    std::string value;
};
struct BytesLiteral {
    TextRange range;
    NodeIndex node_index;
    BytesLiteralFlags flags;  // before the bytes: it fills the word after the index
    std::string value;        // raw bytes
};

// Keeps the parts of an implicit concatenation apart, each with its own range and flags, beside
// the joined text.
struct ConcatenatedStringLiteral {
    std::vector<StringLiteral> strings;
    // Written by a const method without a lock, so threads that share a tree must not make the
    // first request at the same time. Copying the literal copies a finished text too.
    mutable Box<std::string> value;  // joined text, made on first request
    const std::string& joined() const;
};

struct StringLiteralValue {
    // inner: Single when `concatenated` is absent, else Concatenated.
    StringLiteral single;
    // Null in the single form. When set, `single` keeps its default contents and must not be read;
    // parts() and text() make the choice.
    Box<ConcatenatedStringLiteral> concatenated;
    static StringLiteralValue make_single(StringLiteral s);
    static StringLiteralValue make_concatenated(std::vector<StringLiteral> parts);
    bool is_concatenated() const { return bool(concatenated); }
    std::span<const StringLiteral> parts() const;
    // Allows changes to the parts in place. Make them before text() is called on a concatenated
    // value, because the joined text is kept.
    std::span<StringLiteral> parts();
    const std::string& text() const;
};

struct BytesLiteralValue {
    // inner: Single when `concatenated` is empty, else Concatenated (>= 2 parts).
    BytesLiteral single;
    // Tested for null, not for emptiness; make_concatenated() guarantees at least two parts behind
    // a set pointer.
    Box<std::vector<BytesLiteral>> concatenated;  // boxed to keep Expr small
    static BytesLiteralValue make_single(BytesLiteral b);
    static BytesLiteralValue make_concatenated(std::vector<BytesLiteral> parts);
    bool is_concatenated() const { return bool(concatenated); }
    std::span<const BytesLiteral> parts() const;
    std::string bytes() const;
};

// Text split into leading / expression / trailing pieces (the "{x=}" form).
class DebugText {
public:
    DebugText() = default;
    // Both offsets are byte positions in `text` and must lie on character boundaries, with start
    // not after end; anything else stops the program.
    DebugText(std::string text, uint32_t expr_start, uint32_t expr_end);
    // For the text " x = " with offsets 1 and 2, the pieces are a blank, x, and the rest from the
    // blank before the equals sign. Joined in order they give the whole text back. The views point
    // into text_, so they must not outlive this object.
    std::string_view leading() const { return std::string_view(text_).substr(0, a_); }
    std::string_view expression() const { return std::string_view(text_).substr(a_, b_ - a_); }
    std::string_view trailing() const { return std::string_view(text_).substr(b_); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    uint32_t a_ = 0, b_ = 0;
};

struct InterpolatedStringLiteralElement {
    TextRange range;
    NodeIndex node_index;
    std::string value;
};

// One replacement field. The parts are read in the order of the source form: expression, debug
// text, conversion, format specification.
struct InterpolatedElement {
    TextRange range;
    NodeIndex node_index;
    Box<Expr> expression;
    // Present only for the form with an equals sign, where the source spelling has to be shown
    // along with the value.
    std::optional<DebugText> debug_text;
    ConversionFlag conversion = ConversionFlag::None;
    // Closes a cycle of types: a specification holds elements, and these can hold further
    // specifications. Null when the field has none.
    Box<InterpolatedStringFormatSpec> format_spec;
    Box<ConstantValue> runtime_str;
    Box<Expr> runtime_interpolation_format_spec;
    Box<Expr> runtime_formatted_value_format_spec;
};

enum class InterpolatedStringElementKind : uint8_t { Interpolation, Literal };
// Tagged: `interpolation` is meaningful for Interpolation, `literal` for Literal.
struct InterpolatedStringElement {
    // Both members exist in each element, so this is not a union and the default copy and
    // destructor work. The price is that the member not named by `kind` holds a default that must
    // be ignored.
    InterpolatedStringElementKind kind = InterpolatedStringElementKind::Literal;
    InterpolatedElement interpolation;
    InterpolatedStringLiteralElement literal;
    TextRange range() const { return kind == InterpolatedStringElementKind::Literal ? literal.range : interpolation.range; }
};

struct InterpolatedStringFormatSpec {
    TextRange range;
    NodeIndex node_index;
    // Literal text and nested fields in source order, the same element type as in the string
    // itself.
    std::vector<InterpolatedStringElement> elements;
};

struct FString {
    TextRange range;
    NodeIndex node_index;
    std::vector<InterpolatedStringElement> elements;
    FStringFlags flags;
};
struct TString {
    TextRange range;
    NodeIndex node_index;
    std::vector<InterpolatedStringElement> elements;
    TStringFlags flags;
};

enum class FStringPartKind : uint8_t { Literal, FString };
// One piece of a concatenation that mixes plain and f-strings: "a" f"{b}" has a Literal part
// followed by an FString part. Both members exist, and `kind` says which one to read.
struct FStringPart {
    FStringPartKind kind = FStringPartKind::Literal;
    StringLiteral literal;  // kind Literal
    FString fstring;        // kind FString
    TextRange range() const { return kind == FStringPartKind::Literal ? literal.range : fstring.range; }
};

struct FStringValue {
    // inner: Single when `concatenated` is empty, else Concatenated (>= 2 parts).
    // The single part is boxed to keep Expr small.
    Box<FStringPart> single;
    // Its emptiness marks the single form, so it must hold no part while `single` is in use.
    std::vector<FStringPart> concatenated;
    static FStringValue make_single(FStringPart p);
    static FStringValue make_concatenated(std::vector<FStringPart> parts);
    bool is_concatenated() const { return !concatenated.empty(); }
    std::span<const FStringPart> parts() const;
};

struct TStringValue {
    // The single part is boxed to keep Expr small, as for f-strings.
    Box<TString> single;
    // Takes whole TString entries and has no literal variant, unlike the f-string list.
    std::vector<TString> concatenated;
    static TStringValue make_single(TString t);
    static TStringValue make_concatenated(std::vector<TString> parts);
    bool is_concatenated() const { return !concatenated.empty(); }
    // Gives an empty span when neither member is filled, so it can be called on a default value.
    std::span<const TString> parts() const;
};

// ---- Expression records -----------------------------------------------------------------

#define DZ_EXPR_KINDS(X)                                                                   \
    X(BoolOp, bool_op) X(Named, named) X(BinOp, bin_op) X(UnaryOp, unary_op)               \
    X(Lambda, lambda) X(If, if_) X(Dict, dict) X(Set, set) X(ListComp, list_comp)          \
    X(SetComp, set_comp) X(DictComp, dict_comp) X(Generator, generator) X(Await, await)    \
    X(Yield, yield) X(YieldFrom, yield_from) X(Compare, compare) X(Call, call)             \
    X(FString, fstring) X(TString, tstring) X(StringLiteral, string_literal)               \
    X(BytesLiteral, bytes_literal) X(NumberLiteral, number_literal)                        \
    X(BooleanLiteral, boolean_literal) X(NoneLiteral, none_literal)                        \
    X(EllipsisLiteral, ellipsis_literal) X(Constant, constant) X(Attribute, attribute)     \
    X(Subscript, subscript) X(Starred, starred) X(Name, name) X(List, list) X(Tuple, tuple) \
    X(Slice, slice) X(IpyEscapeCommand, ipy_escape_command)

// Generated from the macro list, so the list order fixes the numeric values. The name table, the
// union members and the switches expand from the same list, and one new entry there reaches them
// all.
enum class ExprKind : uint8_t {
#define DZ_X(K, m) K,
    DZ_EXPR_KINDS(DZ_X)
#undef DZ_X
};
const char* expr_kind_name(ExprKind k);

// One operator with a list of operands, so a run such as a and b and c can be held flat, without
// nesting.
struct ExprBoolOp {
    NodeIndex node_index;
    TextRange range;
    BoolOperator op = BoolOperator::And;
    std::vector<Expr> values;
    RuntimeList<Expr> runtime_values;
};
struct ExprNamed {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> target;
    Box<Expr> value;
};
// Holds exactly two operands, so a long chain of operators nests one level per operator. Such
// chains are a common source of the depth that copy and release have to cope with.
struct ExprBinOp {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> left;
    Operator op = Operator::Add;
    Box<Expr> right;
};
struct ExprUnaryOp {
    NodeIndex node_index;
    TextRange range;
    UnaryOperator op = UnaryOperator::Not;
    Box<Expr> operand;
};
struct ExprLambda {
    NodeIndex node_index;
    TextRange range;
    Box<Parameters> parameters;  // absent without parameters
    Box<Expr> body;
};
// The conditional expression. For x if c else y, `body` is x, `test` is c and `orelse` is y, so
// the field order differs from the order in the source.
struct ExprIf {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> test;
    Box<Expr> body;
    Box<Expr> orelse;
};
struct ExprDict {
    NodeIndex node_index;
    TextRange range;
    // Key and value are kept together per entry, so an unpacked mapping can sit among ordinary
    // pairs without two lists getting out of step.
    std::vector<DictItem> items;
    RuntimeList<Expr> runtime_values;
};
struct ExprSet {
    NodeIndex node_index;
    TextRange range;
    std::vector<Expr> elts;
    RuntimeList<Expr> runtime_elts;
};
struct ExprListComp {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> elt;
    // In source order, where the first clause is the outermost loop.
    std::vector<Comprehension> generators;
};
struct ExprSetComp {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> elt;
    std::vector<Comprehension> generators;
};
struct ExprDictComp {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> key;  // absent for {**m for m in ms}
    Box<Expr> value;
    std::vector<Comprehension> generators;
};
struct ExprGenerator {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> elt;
    std::vector<Comprehension> generators;
    bool parenthesized = false;
};
struct ExprAwait {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> value;
};
struct ExprYield {
    NodeIndex node_index;
    TextRange range;
    // Null for a bare yield.
    Box<Expr> value;
};
struct ExprYieldFrom {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> value;
};
// Comparisons chain in one node: a < b <= c has left a, two operators, and the comparators b and
// c. ops[i] stands before comparators[i], so both lists have the same length.
struct ExprCompare {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> left;
    ThinNodeList<CmpOperator> ops;  // one word: the record sets the size of every expression
    std::vector<Expr> comparators;
    RuntimeList<Expr> runtime_comparators;
};
struct ExprFString {
    NodeIndex node_index;
    TextRange range;
    FStringValue value;
    // A box around the whole vector, so the common node pays for one pointer. Here the entries
    // themselves cannot be absent, unlike those of a RuntimeList.
    Box<std::vector<Expr>> runtime_joined_str;
    RuntimeList<Expr> runtime_values;
};
struct ExprTString {
    NodeIndex node_index;
    TextRange range;
    TStringValue value;
    Box<std::vector<Expr>> runtime_template_str;
    RuntimeList<Expr> runtime_values;
};
struct ExprStringLiteral {
    NodeIndex node_index;
    TextRange range;
    StringLiteralValue value;
};
struct ExprBytesLiteral {
    NodeIndex node_index;
    TextRange range;
    BytesLiteralValue value;
};
struct ExprNumberLiteral {
    NodeIndex node_index;
    TextRange range;
    Number value;
};
struct ExprBooleanLiteral {
    NodeIndex node_index;
    TextRange range;
    bool value = false;
};
struct ExprNoneLiteral {
    NodeIndex node_index;
    TextRange range;
};
struct ExprEllipsisLiteral {
    NodeIndex node_index;
    TextRange range;
};
// A constant given as a ready value, where the literal nodes above keep what the source spelled
// out, such as parts and flags. Code that handles literals has to consider both forms.
struct ExprConstant {
    NodeIndex node_index;
    TextRange range;
    Box<ConstantValue> value;  // boxed to keep Expr small: only program-built trees hold one
    Box<std::string> kind;
    Box<std::string> invalid_type;
};
struct ExprAttribute {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> value;
    Identifier attr;
    // Starts as Load. A node that turns out to be a target needs this changed afterwards, on the
    // node itself.
    ExprContext ctx = ExprContext::Load;
};
struct ExprSubscript {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> value;
    Box<Expr> slice;
    ExprContext ctx = ExprContext::Load;
};
struct ExprStarred {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> value;
    ExprContext ctx = ExprContext::Load;
};
// Holds a bare Name instead of an Identifier, since the node's own range and index would only be
// stored twice.
struct ExprName {
    NodeIndex node_index;
    TextRange range;
    Name id;
    ExprContext ctx = ExprContext::Load;
};
struct ExprList {
    NodeIndex node_index;
    TextRange range;
    std::vector<Expr> elts;
    ExprContext ctx = ExprContext::Load;
    RuntimeList<Expr> runtime_elts;
};
struct ExprTuple {
    NodeIndex node_index;
    TextRange range;
    std::vector<Expr> elts;
    ExprContext ctx = ExprContext::Load;
    // Keeps apart (a, b) and a, b, which have the same elements but different source text.
    bool parenthesized = false;
    RuntimeList<Expr> runtime_elts;
};
// Any of the bounds may be null: a[1:] has only `lower`, and a[:] has none of them.
struct ExprSlice {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> lower;
    Box<Expr> upper;
    Box<Expr> step;
};
struct ExprIpyEscapeCommand {
    NodeIndex node_index;
    TextRange range;
    IpyEscapeKind kind = IpyEscapeKind::Shell;
    std::string value;
};

// ---- Companion records used inside expressions and statements --------------------------

struct RuntimeArguments {
    RuntimeList<Expr> args;
    RuntimeList<Expr> bases;
};

// Call arguments or class bases: positional entries (starred included) and
// keyword entries, each in source order.
struct Arguments {
    // Must be kept right even when there are no arguments, because ExprCall takes its own end from
    // here.
    TextRange range;
    NodeIndex node_index;
    std::vector<Expr> args;
    ThinNodeList<Keyword> keywords;
    // Filled only by the conversion from program-built _ast objects; one
    // box for both lists keeps every call's record small.
    Box<RuntimeArguments> runtime;
    // Looks only at the two parsed lists and ignores `runtime`.
    bool empty() const { return args.empty() && keywords.empty(); }
};

// ExprCall stores its start only; its end is the end of `arguments`.
struct ExprCall {
    NodeIndex node_index;
    uint32_t start = 0;
    Box<Expr> func;
    Arguments arguments;
    // With start 10 and arguments spanning 11 to 14, the call spans 10 to 14. The checked
    // constructor stops the program if the arguments end before the start.
    TextRange range() const { return text_range_new(start, arguments.range.end); }
};

// ---- The Expr union ------------------------------------------------------------------------

struct Expr {
    // Must match the live union member at all times, since the destructor and the copies trust it.
    // Never assign it on its own; assign a whole Expr to change the kind of a node.
    ExprKind kind;
    // The members have constructors and destructors, so the compiler starts and ends none of them.
    // Each constructor builds one in place and destroy() ends it.
    union {
// Declares one member per kind. The size of an Expr follows its largest record, which is why rare
// or bulky data in the records is boxed.
#define DZ_X(K, m) Expr##K m;
        DZ_EXPR_KINDS(DZ_X)
#undef DZ_X
    };

    // Defined at the end of this header, where every member type is complete.
#define DZ_X(K, m) Expr(Expr##K&& v);
    // These take rvalues and are not explicit, so a finished record converts to an Expr when moved
    // into a place that expects one.
    DZ_EXPR_KINDS(DZ_X)
#undef DZ_X
    Expr();  // a None literal
    Expr(const Expr& o);
    // Being noexcept, it lets std::vector move nodes when it grows instead of making deep copies.
    Expr(Expr&& o) noexcept;
    Expr& operator=(const Expr& o);
    Expr& operator=(Expr&& o) noexcept;
    ~Expr();

    TextRange range() const;
    // The range field of every kind except Call (which stores only its start).
    void set_range(TextRange r);
    NodeIndex node_index() const;

private:
    // Ends the live record but leaves `kind` as it was. Afterwards the object must get a new
    // record through move_from() or copy_from(), or end its own life.
    void destroy() noexcept;
    void move_from(Expr&& o) noexcept;
    void copy_from(const Expr& o);
};

inline TextRange expr_range(const Expr& e) { return e.range(); }

// Bounds of a thin list of expressions, for loops over it.
inline std::pair<const Expr*, const Expr*> expr_list_bounds(const ThinNodeList<Expr>& l) {
    return {l.begin(), l.end()};
}

struct Keyword {
    TextRange range;
    NodeIndex node_index;
    std::optional<Identifier> arg;  // absent for **mapping
    // Held by value, so this record can be defined only after Expr is complete.
    Expr value;
};

struct DictItem {
    std::optional<Expr> key;  // absent for **mapping
    Expr value;
};

// ---- Statement companions ---------------------------------------------------------------

struct Parameter {
    TextRange range;
    NodeIndex node_index;
    Identifier name;
    // Null when the parameter has no annotation.
    Box<Expr> annotation;
    Box<std::string> runtime_type_comment;
    Box<std::string> runtime_type_comment_bytes;
};
struct ParameterWithDefault {
    TextRange range;
    NodeIndex node_index;
    Parameter parameter;
    // Null when the parameter has no default. The variadic parameters have no such field, which is
    // why they use plain Parameter.
    Box<Expr> default_;
};
// Keeps the parameter groups apart in the order of the signature. For def f(a, /, b, *c, d, **e)
// each of the five fields holds one entry.
struct Parameters {
    TextRange range;
    NodeIndex node_index;
    ThinNodeList<ParameterWithDefault> posonlyargs;
    ThinNodeList<ParameterWithDefault> args;
    Box<Parameter> vararg;
    ThinNodeList<ParameterWithDefault> kwonlyargs;
    Box<Parameter> kwarg;
    RuntimeList<Expr> runtime_defaults;
    bool empty() const {
        return posonlyargs.empty() && args.empty() && !vararg && kwonlyargs.empty() && !kwarg;
    }
    size_t len() const {
        // Each present variadic counts as one, so the example signature above gives 5, the number
        // of items that ParameterIterator yields.
        return posonlyargs.size() + args.size() + (vararg ? 1 : 0) + kwonlyargs.size() + (kwarg ? 1 : 0);
    }
};

// One item of the iteration over all parameters: exactly one pointer is set.
struct AnyParameterRef {
    const ParameterWithDefault* with_default = nullptr;
    const Parameter* variadic = nullptr;
    // Gives the plain parameter in both cases. A default-constructed reference has neither pointer
    // set, so call this only after next() has returned true.
    const Parameter& parameter() const { return with_default ? with_default->parameter : *variadic; }
};

// Iterates posonlyargs, args, vararg, kwonlyargs, kwarg (absent variadics skipped).
class ParameterIterator {
public:
    explicit ParameterIterator(const Parameters& p) : p_(p) {}
    // Returns false at the end and leaves `out` unchanged. On true, the pointers in `out` lead
    // into the Parameters object.
    bool next(AnyParameterRef& out);

private:
    // Kept by reference: the parameters must outlive the iterator, and the lists must not grow
    // during the walk.
    const Parameters& p_;
    // Selects the group being read, in signature order; `i_` is the position inside that group.
    int phase_ = 0;
    uint32_t i_ = 0;
};

// Iterates the non-variadic parameters: posonlyargs, args, kwonlyargs.
class NonVariadicParameterIterator {
public:
    explicit NonVariadicParameterIterator(const Parameters& p) : p_(p) {}
    // Returns null at the end, and again on each later call. There is no way back; start over with
    // a new iterator.
    const ParameterWithDefault* next();

private:
    const Parameters& p_;
    int phase_ = 0;
    uint32_t i_ = 0;
};

struct Alias {
    TextRange range;
    NodeIndex node_index;
    Identifier name;
    // Absent when the import has no `as` part; the bound name then comes from `name`.
    std::optional<Identifier> asname;
};

struct WithItem {
    TextRange range;
    NodeIndex node_index;
    Expr context_expr;
    // Null when the item has no `as` target. It is an expression, since the target may be a tuple,
    // an attribute or a subscript.
    Box<Expr> optional_vars;
};

struct ExceptHandlerExceptHandler {
    TextRange range;
    NodeIndex node_index;
    // Null for a bare except, in which case there is no name either.
    Box<Expr> type_;
    std::optional<Identifier> name;
    ThinNodeList<Stmt> body;
    RuntimeList<Stmt> runtime_body;
};

// One for clause with its conditions. Several conditions after the same clause stay separate
// entries in `ifs`.
struct Comprehension {
    TextRange range;
    NodeIndex node_index;
    Expr target;
    Expr iter;
    std::vector<Expr> ifs;
    bool is_async = false;
    RuntimeList<Expr> runtime_ifs;
    // Kept beside the bool because a program-built object can hold an integer other than 0 or 1.
    std::optional<int32_t> runtime_is_async;
};

struct Decorator {
    TextRange range;
    NodeIndex node_index;
    Expr expression;
};

// Else is stored as a clause without a test, in the same list as the elif clauses.
struct ElifElseClause {
    TextRange range;
    NodeIndex node_index;
    std::optional<Expr> test;  // absent for else
    ThinNodeList<Stmt> body;
    RuntimeList<Stmt> runtime_body;
    RuntimeList<Stmt> runtime_orelse;
};

// ---- Type parameters --------------------------------------------------------------------

struct TypeParamTypeVar {
    NodeIndex node_index;
    TextRange range;
    Identifier name;
    // Only this kind has a bound; the other two have just a name and a default.
    Box<Expr> bound;
    Box<Expr> default_;
};
struct TypeParamTypeVarTuple {
    NodeIndex node_index;
    TextRange range;
    Identifier name;
    Box<Expr> default_;
};
struct TypeParamParamSpec {
    NodeIndex node_index;
    TextRange range;
    Identifier name;
    Box<Expr> default_;
};

enum class TypeParamKind : uint8_t { TypeVar, TypeVarTuple, ParamSpec };
// There is no default constructor, so a TypeParam always starts from one of the three records. The
// same rule holds as for Expr: `kind` and the live member change together.
struct TypeParam {
    TypeParamKind kind;
    union {
        TypeParamTypeVar type_var;
        TypeParamTypeVarTuple type_var_tuple;
        TypeParamParamSpec param_spec;
    };
    TypeParam(TypeParamTypeVar&& v) : kind(TypeParamKind::TypeVar) { new (&type_var) TypeParamTypeVar(std::move(v)); }
    TypeParam(TypeParamTypeVarTuple&& v) : kind(TypeParamKind::TypeVarTuple) { new (&type_var_tuple) TypeParamTypeVarTuple(std::move(v)); }
    TypeParam(TypeParamParamSpec&& v) : kind(TypeParamKind::ParamSpec) { new (&param_spec) TypeParamParamSpec(std::move(v)); }
    TypeParam(const TypeParam& o);
    TypeParam(TypeParam&& o) noexcept;
    TypeParam& operator=(const TypeParam& o);
    TypeParam& operator=(TypeParam&& o) noexcept;
    ~TypeParam();
    TextRange range() const;
    // Each kind has a name, so this needs no absent case. The reference lasts as long as the
    // parameter stays in place.
    const Identifier& name() const;
    const Box<Expr>& default_() const;

private:
    // Has no stack check of its own. The children are expressions behind boxes, and these check
    // for themselves.
    void destroy() noexcept;
};

// The bracketed list as a whole. The records that own one hold it in a box, null when there are no
// brackets.
struct TypeParams {
    TextRange range;
    NodeIndex node_index;
    std::vector<TypeParam> type_params;
    RuntimeList<TypeParam> runtime_type_params;
};

// ---- Patterns ----------------------------------------------------------------------------

struct PatternArguments {
    TextRange range;
    NodeIndex node_index;
    // Positional patterns come first in a class pattern and keyword patterns after them, so two
    // lists lose no order.
    ThinNodeList<Pattern> patterns;
    std::vector<PatternKeyword> keywords;
};

struct PatternMatchValue {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> value;
};
struct PatternMatchSingleton {
    NodeIndex node_index;
    TextRange range;
    Singleton value = Singleton::None;
};
struct PatternMatchSequence {
    NodeIndex node_index;
    TextRange range;
    std::vector<Pattern> patterns;
    RuntimeList<Pattern> runtime_patterns;
};
// keys[i] belongs to patterns[i], so both lists have the same length. `rest` is the name after the
// double star, absent without one.
struct PatternMatchMapping {
    NodeIndex node_index;
    TextRange range;
    ThinNodeList<Expr> keys;
    ThinNodeList<Pattern> patterns;
    std::optional<Identifier> rest;
    RuntimeList<Expr> runtime_keys;
    RuntimeList<Pattern> runtime_patterns;
};
struct PatternMatchClass {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> cls;
    PatternArguments arguments;
    RuntimeList<Pattern> runtime_patterns;
    // Parallel to runtime_kwd_patterns below: the entries at one index form one keyword pattern.
    RuntimeList<Identifier> runtime_kwd_attrs;
    RuntimeList<Pattern> runtime_kwd_patterns;
};
struct PatternMatchStar {
    NodeIndex node_index;
    TextRange range;
    // Absent for the form *_, which matches the rest without binding it.
    std::optional<Identifier> name;
};
// Covers several source forms: pattern and name for p as x, the name alone for a capture, and
// neither for the wildcard _.
struct PatternMatchAs {
    NodeIndex node_index;
    TextRange range;
    Box<Pattern> pattern;
    std::optional<Identifier> name;
};
struct PatternMatchOr {
    NodeIndex node_index;
    TextRange range;
    std::vector<Pattern> patterns;
    RuntimeList<Pattern> runtime_patterns;
};

// Each entry gives the kind name and the union member name. The order sets the PatternKind values,
// and the record must be called Pattern followed by the kind name.
#define DZ_PATTERN_KINDS(X)                                                                 \
    X(MatchValue, match_value) X(MatchSingleton, match_singleton)                           \
    X(MatchSequence, match_sequence) X(MatchMapping, match_mapping) X(MatchClass, match_class) \
    X(MatchStar, match_star) X(MatchAs, match_as) X(MatchOr, match_or)

enum class PatternKind : uint8_t {
#define DZ_X(K, m) K,
    DZ_PATTERN_KINDS(DZ_X)
#undef DZ_X
};

// Works as Expr does: `kind` names the one live record, and only constructors, destroy() and the
// two transfer helpers may change which one that is.
struct Pattern {
    PatternKind kind;
    union {
#define DZ_X(K, m) Pattern##K m;
        DZ_PATTERN_KINDS(DZ_X)
#undef DZ_X
    };
// One converting constructor per record, defined at the end of the header because the vectors
// inside need complete element types.
#define DZ_X(K, m) Pattern(Pattern##K&& v);
    DZ_PATTERN_KINDS(DZ_X)
#undef DZ_X
    Pattern();  // a None singleton pattern
    Pattern(const Pattern& o);
    Pattern(Pattern&& o) noexcept;
    Pattern& operator=(const Pattern& o);
    Pattern& operator=(Pattern&& o) noexcept;
    ~Pattern();
    TextRange range() const;
    void set_range(TextRange r);

private:
    void destroy() noexcept;
    void move_from(Pattern&& o) noexcept;
    void copy_from(const Pattern& o);
};

struct PatternKeyword {
    TextRange range;
    NodeIndex node_index;
    Identifier attr;
    // By value, so this record must follow Pattern. PatternArguments can name it earlier because a
    // vector may be declared with an incomplete element type.
    Pattern pattern;
};

struct MatchCase {
    TextRange range;
    NodeIndex node_index;
    Pattern pattern;
    // Null when the case has no `if` condition.
    Box<Expr> guard;
    ThinNodeList<Stmt> body;
    RuntimeList<Stmt> runtime_body;
};

// ---- Statement records ----------------------------------------------------------------

struct StmtFunctionDef {
    NodeIndex node_index;
    TextRange range;
    // Async functions share this record, so code that cares about the difference has to read the
    // flag instead of the kind.
    bool is_async = false;
    ThinNodeList<Decorator> decorator_list;
    Identifier name;
    Box<TypeParams> type_params;
    Box<Parameters> parameters;
    // Null when no return annotation is written.
    Box<Expr> returns;
    ThinNodeList<Stmt> body;
    RuntimeList<Expr> runtime_decorator_list;
    Box<std::string> runtime_type_comment;
    Box<std::string> runtime_type_comment_bytes;
    RuntimeList<Stmt> runtime_body;
};
struct StmtClassDef {
    NodeIndex node_index;
    TextRange range;
    ThinNodeList<Decorator> decorator_list;
    Identifier name;
    Box<TypeParams> type_params;
    Box<Arguments> arguments;  // absent without parentheses
    ThinNodeList<Stmt> body;
    RuntimeList<Expr> runtime_decorator_list;
    RuntimeList<Stmt> runtime_body;
};
struct StmtReturn {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> value;
};
struct StmtDelete {
    NodeIndex node_index;
    TextRange range;
    std::vector<Expr> targets;
    RuntimeList<Expr> runtime_targets;
};
struct StmtTypeAlias {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> name;
    Box<TypeParams> type_params;
    Box<Expr> value;
};
struct StmtAssign {
    NodeIndex node_index;
    TextRange range;
    // More than one entry for chained assignment: a = b = 1 has the targets a and b and one value.
    std::vector<Expr> targets;
    Box<Expr> value;
    RuntimeList<Expr> runtime_targets;
    Box<std::string> runtime_type_comment;
    Box<std::string> runtime_type_comment_bytes;
};
struct StmtAugAssign {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> target;
    Operator op = Operator::Add;
    Box<Expr> value;
};
struct StmtAnnAssign {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> target;
    Box<Expr> annotation;
    // Null for a bare annotation such as x: int.
    Box<Expr> value;
    bool simple = false;
    std::optional<int32_t> runtime_simple;
};
struct StmtFor {
    NodeIndex node_index;
    TextRange range;
    bool is_async = false;
    Box<Expr> target;
    Box<Expr> iter;
    ThinNodeList<Stmt> body;
    ThinNodeList<Stmt> orelse;
    Box<std::string> runtime_type_comment;
    Box<std::string> runtime_type_comment_bytes;
    RuntimeList<Stmt> runtime_body;
    RuntimeList<Stmt> runtime_orelse;
};
struct StmtWhile {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> test;
    ThinNodeList<Stmt> body;
    ThinNodeList<Stmt> orelse;
    RuntimeList<Stmt> runtime_body;
    RuntimeList<Stmt> runtime_orelse;
};
struct StmtIf {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> test;
    ThinNodeList<Stmt> body;
    // The whole elif chain lies flat in one list, ending with the else clause if there is one. A
    // long chain therefore adds no nesting, unlike a tree that puts each elif inside the previous
    // orelse.
    std::vector<ElifElseClause> elif_else_clauses;
    RuntimeList<Stmt> runtime_body;
};
struct StmtWith {
    NodeIndex node_index;
    TextRange range;
    bool is_async = false;
    std::vector<WithItem> items;
    ThinNodeList<Stmt> body;
    Box<std::string> runtime_type_comment;
    Box<std::string> runtime_type_comment_bytes;
    RuntimeList<Stmt> runtime_body;
};
struct StmtMatch {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> subject;
    std::vector<MatchCase> cases;
};
struct StmtRaise {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> exc;
    Box<Expr> cause;
};
struct StmtTry {
    NodeIndex node_index;
    TextRange range;
    ThinNodeList<Stmt> body;
    std::vector<ExceptHandler> handlers;
    ThinNodeList<Stmt> orelse;
    ThinNodeList<Stmt> finalbody;
    // True for the except* form, which applies to all handlers of the statement at once.
    bool is_star = false;
    RuntimeList<Stmt> runtime_body;
    RuntimeList<ExceptHandler> runtime_handlers;
    RuntimeList<Stmt> runtime_orelse;
    RuntimeList<Stmt> runtime_finalbody;
};
struct StmtAssert {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> test;
    Box<Expr> msg;
};
struct StmtImport {
    NodeIndex node_index;
    TextRange range;
    std::vector<Alias> names;
    bool is_lazy = false;
};
struct StmtImportFrom {
    NodeIndex node_index;
    TextRange range;
    // Absent for an import that names only dots, as in from . import x.
    std::optional<Identifier> module;
    std::vector<Alias> names;
    // Number of leading dots: from ..a import b has level 2 and module a, and an absolute import
    // has 0.
    uint32_t level = 0;
    bool is_lazy = false;
    std::optional<int32_t> runtime_level;
};
struct StmtGlobal {
    NodeIndex node_index;
    TextRange range;
    std::vector<Identifier> names;
};
struct StmtNonlocal {
    NodeIndex node_index;
    TextRange range;
    std::vector<Identifier> names;
};
struct StmtExpr {
    NodeIndex node_index;
    TextRange range;
    // An expression standing as a statement. The box keeps a full Expr from being stored inside
    // each Stmt.
    Box<Expr> value;
};
struct StmtPass {
    NodeIndex node_index;
    TextRange range;
};
struct StmtBreak {
    NodeIndex node_index;
    TextRange range;
};
struct StmtContinue {
    NodeIndex node_index;
    TextRange range;
};
struct StmtIpyEscapeCommand {
    NodeIndex node_index;
    TextRange range;
    IpyEscapeKind kind = IpyEscapeKind::Shell;
    std::string value;
};

// Source of the enum, the name table, the union and the switches. Member names that would be C++
// keywords end in an underscore, such as if_ and for_; the kind names do not need one.
#define DZ_STMT_KINDS(X)                                                                    \
    X(FunctionDef, function_def) X(ClassDef, class_def) X(Return, return_) X(Delete, delete_) \
    X(TypeAlias, type_alias) X(Assign, assign) X(AugAssign, aug_assign)                      \
    X(AnnAssign, ann_assign) X(For, for_) X(While, while_) X(If, if_) X(With, with)          \
    X(Match, match) X(Raise, raise) X(Try, try_) X(Assert, assert_) X(Import, import)        \
    X(ImportFrom, import_from) X(Global, global) X(Nonlocal, nonlocal) X(Expr, expr)         \
    X(Pass, pass) X(Break, break_) X(Continue, continue_) X(IpyEscapeCommand, ipy_escape_command)

enum class StmtKind : uint8_t {
#define DZ_X(K, m) K,
    DZ_STMT_KINDS(DZ_X)
#undef DZ_X
};
const char* stmt_kind_name(StmtKind k);

struct Stmt {
    // Follows the rule given for Expr: it changes only together with the live record.
    StmtKind kind;
    union {
#define DZ_X(K, m) Stmt##K m;
        DZ_STMT_KINDS(DZ_X)
#undef DZ_X
    };
// Expands to one constructor per statement record, so a record is built field by field first and
// then moved into the tree.
#define DZ_X(K, m) Stmt(Stmt##K&& v);
    DZ_STMT_KINDS(DZ_X)
#undef DZ_X
    Stmt();  // a pass statement
    Stmt(const Stmt& o);
    // noexcept matters for the lists: growth in std::vector and ThinNodeList then passes on child
    // pointers and does not duplicate bodies.
    Stmt(Stmt&& o) noexcept;
    Stmt& operator=(const Stmt& o);
    Stmt& operator=(Stmt&& o) noexcept;
    ~Stmt();
    TextRange range() const;
    // Sets the range of this statement alone; the ranges of its children are not shifted.
    void set_range(TextRange r);

private:
    // Must be followed by move_from() or by the end of the object, since no record is alive after
    // it.
    void destroy() noexcept;
    void move_from(Stmt&& o) noexcept;
    void copy_from(const Stmt& o);
};

inline TextRange stmt_range(const Stmt& s) { return s.range(); }
inline TextRange pattern_range(const Pattern& p) { return p.range(); }

// ---- Top level ----------------------------------------------------------------------------

struct ModModule {
    NodeIndex node_index;
    TextRange range;
    ThinNodeList<Stmt> body;
    RuntimeList<Stmt> runtime_body;
};
struct ModExpression {
    NodeIndex node_index;
    TextRange range;
    Box<Expr> body;
};

enum class ModKind : uint8_t { Module, Expression };
// Root of a tree. Both members are present, so no hand-written copy or release is needed; the one
// not named by `kind` stays at its default and costs only its fixed size.
struct Mod {
    ModKind kind = ModKind::Module;
    ModModule module;          // kind Module
    ModExpression expression;  // kind Expression
    TextRange range() const { return kind == ModKind::Module ? module.range : expression.range; }
};

// ---- Converting constructors of the unions ----------------------------------------------

// Out of the classes: moving a record instantiates the destructors of its
// vectors, whose element types are complete only here.
#define DZ_X(K, m) \
    inline Expr::Expr(Expr##K&& v) : kind(ExprKind::K) { new (&m) Expr##K(std::move(v)); }
// Sets the kind and builds the matching record in one step, which is what establishes the
// agreement between the two that all other members rely on.
DZ_EXPR_KINDS(DZ_X)
#undef DZ_X
#define DZ_X(K, m) \
    inline Pattern::Pattern(Pattern##K&& v) : kind(PatternKind::K) { new (&m) Pattern##K(std::move(v)); }
DZ_PATTERN_KINDS(DZ_X)
#undef DZ_X
#define DZ_X(K, m) \
    inline Stmt::Stmt(Stmt##K&& v) : kind(StmtKind::K) { new (&m) Stmt##K(std::move(v)); }
DZ_STMT_KINDS(DZ_X)
#undef DZ_X

inline Expr::Expr() : Expr(ExprNoneLiteral{}) {}
// Delegates to a converting constructor, so even a default pattern has a live record that can be
// destroyed. A default Singleton is None.
inline Pattern::Pattern() : Pattern(PatternMatchSingleton{}) {}
// Gives records and lists a cheap valid statement to start from; it owns no children.
inline Stmt::Stmt() : Stmt(StmtPass{}) {}

}  // namespace dz::ast
