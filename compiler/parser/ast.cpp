/*
 * Supplies the out-of-line half of the syntax tree: shared storage for long names, flag
 * conversions, literal values, and the copy, move and release of the tagged node unions. Expr,
 * Stmt and Pattern each dispatch on `kind` through an X-macro list, so exactly one record in the
 * union is alive at a time. Their assignments go through destroy() and then move_from(), in that
 * order. Releases and copies recurse through the owned children and pass each level through
 * maybe_grow_stack, while moves only hand over pointers. Lookup tables here are indexed by enum
 * value and rely on the declaration order in the header.
 */
#include "compiler/parser/ast.h"

#include <atomic>
#include <cstdlib>

namespace dz::ast {

// Both counts are zero, so a list pointing here looks empty and full at once.
// ThinNodeList::push_back therefore allocates a real block before it writes anything, and this
// shared object is never modified.
const ThinHeader kEmptyThinHeader = {0, 0};

// ---- Name ----------------------------------------------------------------------

struct Name::Shared {
    // Counts the Name objects that point at this block. The block is freed by whichever
    // Name::release brings the count to zero.
    std::atomic<uint32_t> refs;
    uint32_t size;
    // First byte of the text, which runs on past the end of the struct into the same allocation.
    char data[1];
};

// Returns a block whose count is already 1; that reference belongs to the caller. The text is
// copied, so the source view may die afterwards.
static Name::Shared* new_shared(std::string_view text) {
    // One allocation holds header, text and terminator. A 9-byte text takes the offset of `data`
    // plus 10 bytes.
    void* mem = ::operator new(offsetof(Name::Shared, data) + text.size() + 1);
    auto* s = static_cast<Name::Shared*>(mem);
    // Raw memory holds no atomic yet, so one is constructed in place before other code may count
    // on it.
    new (&s->refs) std::atomic<uint32_t>(1);
    s->size = static_cast<uint32_t>(text.size());
    std::memcpy(s->data, text.data(), text.size());
    s->data[text.size()] = 0;
    return s;
}

Name::Name(std::string_view text) : size_(static_cast<uint32_t>(text.size())) {
    if (text.size() > 0xFFFFFFFFu) fatal_fault("name too long");
    // Texts of up to 8 bytes stay inside the object; the ninth byte is what moves a name to a
    // shared block.
    if (text.size() <= sizeof inline_) {
        // Zeroing first gives the unused tail defined bytes, since copies and swaps move all 8
        // bytes whatever the length.
        std::memset(inline_, 0, sizeof inline_);
        std::memcpy(inline_, text.data(), text.size());
    } else {
        ptr_ = new_shared(text);
        heap_ = true;
    }
}

// Adopts a reference the caller already holds, so the count is not raised. `size` must be the
// length of the block's text, because view() relies on the Name's own size and not on the one in
// the block.
Name Name::from_shared(Shared* s, uint32_t size) {
    Name n;
    n.ptr_ = s;
    n.size_ = size;
    n.heap_ = true;
    return n;
}

const char* Name::heap_data() const { return ptr_->data; }
// Relaxed order is enough here: the caller already holds a reference, so the block cannot vanish
// and no other data has to be made visible.
void Name::retain() const { ptr_->refs.fetch_add(1, std::memory_order_relaxed); }
// Expects heap_ to be true. fetch_sub returns the old count, so 1 means this was the last
// reference. The acquire-release order makes the other owners' use of the block happen before it
// is freed.
void Name::release() {
    if (ptr_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) ::operator delete(ptr_);
    heap_ = false;
}

// Appends to `sink` and leaves what it already holds in place.
void write_identifier(const Identifier& ident, std::string& sink) { sink.append(ident.id.view()); }

// ---- Operator texts ------------------------------------------------------------------

const char* unary_operator_text(UnaryOperator op) {
    // Indexed by the enum value, so the entries must follow the order Invert, Not, UAdd, USub.
    static const char* const t[] = {"~", "not", "+", "-"};
    return t[static_cast<int>(op)];
}
const char* operator_text(Operator op) {
    // Follows the order of Operator, where FloorDiv comes last; that is why the double slash ends
    // the table instead of standing beside the single one.
    static const char* const t[] = {"+", "-", "*", "@", "/", "%", "**", "<<", ">>", "|", "^", "&", "//"};
    return t[static_cast<int>(op)];
}
const char* bool_operator_text(BoolOperator op) { return op == BoolOperator::And ? "and" : "or"; }
const char* cmp_operator_text(CmpOperator op) {
    // Follows CmpOperator. The two-word operators hold one inner space, so the text can be written
    // to source as it is.
    static const char* const t[] = {"==", "!=", "<", "<=", ">", ">=", "is", "is not", "in", "not in"};
    return t[static_cast<int>(op)];
}

const char* expr_kind_name(ExprKind k) {
    // The table expands from the same macro list as the enum, so the two stay in step when a kind
    // is added. The text is the bare kind name, for example BoolOp.
    static const char* const t[] = {
#define DZ_X(K, m) #K,
        DZ_EXPR_KINDS(DZ_X)
#undef DZ_X
    };
    return t[static_cast<int>(k)];
}
const char* stmt_kind_name(StmtKind k) {
    static const char* const t[] = {
#define DZ_X(K, m) #K,
        DZ_STMT_KINDS(DZ_X)
#undef DZ_X
    };
    return t[static_cast<int>(k)];
}

// ---- String flags ------------------------------------------------------------------

StringLiteralPrefix StringLiteralFlags::prefix() const {
    // Tests run in a fixed order and the first match wins. With none of the three bits set the
    // result is the Empty prefix.
    if (bits & UPrefix) return {StringLiteralPrefixKind::Unicode, false};
    if (bits & RawLower) return {StringLiteralPrefixKind::Raw, false};
    if (bits & RawUpper) return {StringLiteralPrefixKind::Raw, true};
    return {};
}

// Keeps the two low bits. They have the same values in each of the flag types, so they can be
// copied without translation; the other bits must be mapped one by one.
static uint8_t quote_bits(AnyStringFlags f) {
    return f.bits & (AnyStringFlags::DoubleQuotes | AnyStringFlags::TripleQuoted);
}

// Narrows token flags to the string layout. Example: 0x041 (double quotes, lower raw) becomes 1 |
// 8 = 9, and to_any turns 9 back into 0x041.
StringLiteralFlags StringLiteralFlags::from_any(AnyStringFlags f) {
    if (f.bits & (AnyStringFlags::BytePrefix | AnyStringFlags::FPrefix | AnyStringFlags::TPrefix))
        fatal_fault("string flags from a non-string token");
    StringLiteralFlags r;
    r.bits = quote_bits(f);
    // At most one prefix bit is taken over, with lower raw before upper raw before the unicode
    // prefix.
    if (f.bits & AnyStringFlags::RawLower) r.bits |= RawLower;
    else if (f.bits & AnyStringFlags::RawUpper) r.bits |= RawUpper;
    else if (f.bits & AnyStringFlags::UnicodePrefix) r.bits |= UPrefix;
    if (f.bits & AnyStringFlags::Unclosed) r.bits |= Unclosed;
    return r;
}
// Inverse of from_any for the bits both layouts have. The Invalid bit has no place in
// AnyStringFlags and is dropped, so a round trip through this form loses it.
AnyStringFlags StringLiteralFlags::to_any() const {
    AnyStringFlags f;
    f.bits = bits & 3;
    if (bits & UPrefix) f.bits |= AnyStringFlags::UnicodePrefix;
    if (bits & RawLower) f.bits |= AnyStringFlags::RawLower;
    if (bits & RawUpper) f.bits |= AnyStringFlags::RawUpper;
    if (bits & Unclosed) f.bits |= AnyStringFlags::Unclosed;
    return f;
}

// Requires the byte prefix bit. Example: 0x08A (triple quoted, bytes, upper raw) becomes 2 | 8 =
// 10.
BytesLiteralFlags BytesLiteralFlags::from_any(AnyStringFlags f) {
    if (!(f.bits & AnyStringFlags::BytePrefix)) fatal_fault("bytes flags from a non-bytes token");
    BytesLiteralFlags r;
    r.bits = quote_bits(f);
    if (f.bits & AnyStringFlags::RawLower) r.bits |= RawLower;
    else if (f.bits & AnyStringFlags::RawUpper) r.bits |= RawUpper;
    if (f.bits & AnyStringFlags::Unclosed) r.bits |= Unclosed;
    return r;
}
AnyStringFlags BytesLiteralFlags::to_any() const {
    AnyStringFlags f;
    // The byte prefix is implied by the type and not stored in `bits`, so it has to be put back
    // here.
    f.bits = (bits & 3) | AnyStringFlags::BytePrefix;
    if (bits & RawLower) f.bits |= AnyStringFlags::RawLower;
    if (bits & RawUpper) f.bits |= AnyStringFlags::RawUpper;
    if (bits & Unclosed) f.bits |= AnyStringFlags::Unclosed;
    return f;
}

// Shared by f-strings and t-strings. The prefix bit is not recorded in the result, so each caller
// checks it first and its return type carries that fact from then on.
static uint8_t interpolated_from_any(AnyStringFlags f) {
    uint8_t r = quote_bits(f);
    if (f.bits & AnyStringFlags::RawLower) r |= InterpolatedFlagsBase::RawLower;
    else if (f.bits & AnyStringFlags::RawUpper) r |= InterpolatedFlagsBase::RawUpper;
    if (f.bits & AnyStringFlags::Unclosed) r |= InterpolatedFlagsBase::Unclosed;
    return r;
}
// `kind` is the prefix bit to restore, FPrefix or TPrefix, since the 8-bit form does not say which
// of the two it came from.
static AnyStringFlags interpolated_to_any(uint8_t bits, uint16_t kind) {
    AnyStringFlags f;
    f.bits = (bits & 3) | kind;
    if (bits & InterpolatedFlagsBase::RawLower) f.bits |= AnyStringFlags::RawLower;
    if (bits & InterpolatedFlagsBase::RawUpper) f.bits |= AnyStringFlags::RawUpper;
    if (bits & InterpolatedFlagsBase::Unclosed) f.bits |= AnyStringFlags::Unclosed;
    return f;
}
FStringFlags FStringFlags::from_any(AnyStringFlags f) {
    if (!(f.bits & AnyStringFlags::FPrefix)) fatal_fault("f-string flags from another token");
    FStringFlags r;
    r.bits = interpolated_from_any(f);
    return r;
}
AnyStringFlags FStringFlags::to_any() const { return interpolated_to_any(bits, AnyStringFlags::FPrefix); }
TStringFlags TStringFlags::from_any(AnyStringFlags f) {
    if (!(f.bits & AnyStringFlags::TPrefix)) fatal_fault("t-string flags from another token");
    TStringFlags r;
    r.bits = interpolated_from_any(f);
    return r;
}
AnyStringFlags TStringFlags::to_any() const { return interpolated_to_any(bits, AnyStringFlags::TPrefix); }

// ---- Int -------------------------------------------------------------------------

std::string Int::text() const { return is_big() ? std::string(big.view()) : std::to_string(small); }

// Folds the digits into 64 bits and falls back to `keep` on overflow. `keep` must not be empty,
// since an Int with empty big text reads as the small value 0. Underscores count as invalid text,
// so they have to be removed by the caller.
std::optional<Int> int_from_str_radix(std::string_view digits, unsigned radix, std::string_view keep) {
    if (radix < 2 || radix > 36) return std::nullopt;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    // Rejects both an empty input and a lone plus sign.
    if (digits.empty()) return std::nullopt;
    uint64_t v = 0;
    bool overflow = false;
    for (char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9') d = unsigned(c - '0');
        else if (c >= 'a' && c <= 'z') d = unsigned(c - 'a') + 10;
        else if (c >= 'A' && c <= 'Z') d = unsigned(c - 'A') + 10;
        else return std::nullopt;
        // Letters are accepted up to z above, so this check is what limits them to the radix: in
        // radix 16, f gives 15 and passes, while g gives 16 and fails.
        if (d >= radix) return std::nullopt;
        // After an overflow the loop still runs on, so that a bad character later in the text is
        // reported as invalid instead of being kept.
        if (overflow) continue;
        // Tests before multiplying, because unsigned arithmetic would wrap silently. In radix 10
        // with v = 1844674407370955161, the digit 5 still fits and gives 2^64-1, while the digit 6
        // makes the limit one smaller and sets the flag.
        if (v > (UINT64_MAX - d) / radix) overflow = true;
        else v = v * radix + d;
    }
    if (overflow) return Int{0, std::string(keep)};
    return Int::from_u64(v);
}

// ---- Literal values ---------------------------------------------------------------

const std::string& ConcatenatedStringLiteral::joined() const {
    // Builds the text once and keeps it. Later changes to the parts do not rebuild it, so the
    // parts must be edited before the first call.
    if (!value) {
        size_t n = 0;
        for (const auto& s : strings) n += s.value.size();
        // Filled through a plain pointer and stored in `value` only when complete, after one
        // reservation of the summed length.
        auto* t = new std::string;
        t->reserve(n);
        for (const auto& s : strings) t->append(s.value);
        value = Box<std::string>(t);
    }
    return *value;
}

// Leaves `concatenated` null, which is what marks the single form.
StringLiteralValue StringLiteralValue::make_single(StringLiteral s) {
    StringLiteralValue v;
    v.single = std::move(s);
    return v;
}
StringLiteralValue StringLiteralValue::make_concatenated(std::vector<StringLiteral> parts) {
    // The concatenated form promises at least two parts; one part belongs in make_single.
    if (parts.size() < 2) fatal_fault("concatenated string of fewer than two parts");
    StringLiteralValue v;
    v.concatenated = make_box<ConcatenatedStringLiteral>();
    v.concatenated->strings = std::move(parts);
    return v;
}
std::span<const StringLiteral> StringLiteralValue::parts() const {
    if (concatenated) return concatenated->strings;
    // Views the member inside this object, so the span is valid only while this value stays alive
    // and in place.
    return {&single, 1};
}
std::span<StringLiteral> StringLiteralValue::parts() {
    if (concatenated) return concatenated->strings;
    return {&single, 1};
}
// Both branches return a reference into this value: either the lazily joined text or the text of
// the one part.
const std::string& StringLiteralValue::text() const {
    return concatenated ? concatenated->joined() : single.value;
}

BytesLiteralValue BytesLiteralValue::make_single(BytesLiteral b) {
    BytesLiteralValue v;
    v.single = std::move(b);
    return v;
}
BytesLiteralValue BytesLiteralValue::make_concatenated(std::vector<BytesLiteral> parts) {
    if (parts.size() < 2) fatal_fault("concatenated bytes of fewer than two parts");
    BytesLiteralValue v;
    v.concatenated = make_box<std::vector<BytesLiteral>>(std::move(parts));
    return v;
}
std::span<const BytesLiteral> BytesLiteralValue::parts() const {
    if (concatenated) return *concatenated;
    return {&single, 1};
}
// Joins the parts afresh on each call and returns a copy, unlike the cached text of string
// literals. Keep the result when it is needed more than once.
std::string BytesLiteralValue::bytes() const {
    std::string out;
    for (const auto& p : parts()) out += p.value;
    return out;
}

FStringValue FStringValue::make_single(FStringPart p) {
    FStringValue v;
    v.single = make_box<FStringPart>(std::move(p));
    return v;
}
FStringValue FStringValue::make_concatenated(std::vector<FStringPart> parts) {
    // An empty vector means the single form here, so the size check also keeps the two forms
    // apart.
    if (parts.size() < 2) fatal_fault("concatenated f-string of fewer than two parts");
    FStringValue v;
    v.concatenated = std::move(parts);
    return v;
}
std::span<const FStringPart> FStringValue::parts() const {
    if (!concatenated.empty()) return concatenated;
    return {single.get(), 1};
}

TStringValue TStringValue::make_single(TString t) {
    TStringValue v;
    v.single = make_box<TString>(std::move(t));
    return v;
}
TStringValue TStringValue::make_concatenated(std::vector<TString> parts) {
    if (parts.size() < 2) fatal_fault("concatenated t-string of fewer than two parts");
    TStringValue v;
    v.concatenated = std::move(parts);
    return v;
}
std::span<const TString> TStringValue::parts() const {
    if (!concatenated.empty()) return concatenated;
    // A value with neither form filled has no parts, and an empty span lets loops run zero times.
    if (!single) return {};
    return {single.get(), 1};
}

// Tells whether `i` may split the text without cutting a UTF-8 character. The end of the text
// counts as a boundary and is answered before s[i] is read.
static bool is_char_boundary(const std::string& s, uint32_t i) {
    if (i > s.size()) return false;
    if (i == s.size()) return true;
    // Continuation bytes have the top bits 10. For the bytes C3 A9 3D, index 1 is refused because
    // A9 & C0 is 80, while indexes 0 and 2 are accepted.
    return (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

DebugText::DebugText(std::string text, uint32_t expr_start, uint32_t expr_end)
    : text_(std::move(text)), a_(expr_start), b_(expr_end) {
    // Establishes 0 <= a_ <= b_ <= size, which the three substr accessors depend on. The offsets
    // are bytes, not characters.
    if (a_ > b_ || !is_char_boundary(text_, a_) || !is_char_boundary(text_, b_))
        fatal_fault("debug text positions out of order");
}

// ---- The unions ----------------------------------------------------------------------

namespace {
// Generic case for records with a `range` field. The overload for ExprCall is not a template and
// is preferred for that type, which lets one macro line serve each expression kind.
template <class T>
TextRange range_of(const T& t) { return t.range; }
TextRange range_of(const ExprCall& c) { return c.range(); }
template <class T>
void set_range_of(T& t, TextRange r) { t.range = r; }
// Only the start is taken over. The end of `r` is ignored, since a call ends where its arguments
// end; to move the end, change the arguments' range.
void set_range_of(ExprCall& c, TextRange r) { c.start = r.start; }
}  // namespace

// Expr

void Expr::destroy() noexcept {
    // Releasing a record releases its boxed children, which come back here one level deeper. The
    // check at each level is what lets a very deep tree be released.
    maybe_grow_stack(kStackRedZone, kStackSegment, [this] {
        switch (kind) {
#define DZ_X(K, m) \
    case ExprKind::K: m.~Expr##K(); break;
            DZ_EXPR_KINDS(DZ_X)
#undef DZ_X
        }
    });
}
// Expects no live record in this object. `o` keeps its kind and a moved-from record, so its own
// destructor still runs correctly. No stack check is needed because children are passed on by
// pointer, without visiting them.
void Expr::move_from(Expr&& o) noexcept {
    kind = o.kind;
    switch (kind) {
#define DZ_X(K, m) \
    case ExprKind::K: new (&m) Expr##K(std::move(o.m)); break;
        DZ_EXPR_KINDS(DZ_X)
#undef DZ_X
    }
}
void Expr::copy_from(const Expr& o) {
    // The kind is set before the record is constructed, and the switch below reads it. As in
    // move_from, no live record may be present.
    kind = o.kind;
    maybe_grow_stack(kStackRedZone, kStackSegment, [this, &o] {
        switch (kind) {
#define DZ_X(K, m) \
    case ExprKind::K: new (&m) Expr##K(o.m); break;
            DZ_EXPR_KINDS(DZ_X)
#undef DZ_X
        }
    });
}
Expr::Expr(const Expr& o) { copy_from(o); }
Expr::Expr(Expr&& o) noexcept { move_from(std::move(o)); }
Expr& Expr::operator=(const Expr& o) {
    if (this != &o) {
        // The copy is finished before the old record goes. A copy that throws leaves this node
        // unchanged, and `o` may even be a node inside this tree.
        Expr tmp(o);
        destroy();
        move_from(std::move(tmp));
    }
    return *this;
}
Expr& Expr::operator=(Expr&& o) noexcept {
    if (this != &o) {
        // The old record dies before `o` is read, so `o` must not lie inside this tree; move such
        // a child into a local first.
        destroy();
        move_from(std::move(o));
    }
    return *this;
}
Expr::~Expr() { destroy(); }
TextRange Expr::range() const {
    switch (kind) {
#define DZ_X(K, m) \
    case ExprKind::K: return range_of(m);
        DZ_EXPR_KINDS(DZ_X)
#undef DZ_X
    }
    // Reached only when `kind` holds no declared value; the switch has a case for each listed
    // kind.
    fatal_fault("bad expression kind");
}
// For a Call only the start changes. After set_range({5, 20}) on a call whose arguments end at 18,
// range() gives 5 to 18.
void Expr::set_range(TextRange r) {
    switch (kind) {
#define DZ_X(K, m) \
    case ExprKind::K: set_range_of(m, r); return;
        DZ_EXPR_KINDS(DZ_X)
#undef DZ_X
    }
}
NodeIndex Expr::node_index() const {
    switch (kind) {
#define DZ_X(K, m) \
    case ExprKind::K: return m.node_index;
        DZ_EXPR_KINDS(DZ_X)
#undef DZ_X
    }
    // Falls back to a none index, where range() stops the program instead.
    return {};
}

// Stmt

void Stmt::destroy() noexcept {
    // Bodies nest statements in statements, so the depth follows the nesting of the source. The
    // check is repeated at each level.
    maybe_grow_stack(kStackRedZone, kStackSegment, [this] {
        switch (kind) {
#define DZ_X(K, m) \
    case StmtKind::K: m.~Stmt##K(); break;
            DZ_STMT_KINDS(DZ_X)
#undef DZ_X
        }
    });
}
// Leaves `o` alive with the same kind and emptied children. The caller must have destroyed the old
// record here, or be constructing this object.
void Stmt::move_from(Stmt&& o) noexcept {
    kind = o.kind;
    switch (kind) {
#define DZ_X(K, m) \
    case StmtKind::K: new (&m) Stmt##K(std::move(o.m)); break;
        DZ_STMT_KINDS(DZ_X)
#undef DZ_X
    }
}
void Stmt::copy_from(const Stmt& o) {
    kind = o.kind;
    maybe_grow_stack(kStackRedZone, kStackSegment, [this, &o] {
        switch (kind) {
#define DZ_X(K, m) \
    case StmtKind::K: new (&m) Stmt##K(o.m); break;
            DZ_STMT_KINDS(DZ_X)
#undef DZ_X
        }
    });
}
Stmt::Stmt(const Stmt& o) { copy_from(o); }
Stmt::Stmt(Stmt&& o) noexcept { move_from(std::move(o)); }
Stmt& Stmt::operator=(const Stmt& o) {
    // Copy first, then destroy, so a failed copy does not leave this statement without a record.
    if (this != &o) {
        Stmt tmp(o);
        destroy();
        move_from(std::move(tmp));
    }
    return *this;
}
Stmt& Stmt::operator=(Stmt&& o) noexcept {
    if (this != &o) {
        destroy();
        move_from(std::move(o));
    }
    return *this;
}
Stmt::~Stmt() { destroy(); }
TextRange Stmt::range() const {
    switch (kind) {
#define DZ_X(K, m) \
    case StmtKind::K: return m.range;
        DZ_STMT_KINDS(DZ_X)
#undef DZ_X
    }
    fatal_fault("bad statement kind");
}
// Unlike expressions, each statement record has its own range field, so both ends are stored.
void Stmt::set_range(TextRange r) {
    switch (kind) {
#define DZ_X(K, m) \
    case StmtKind::K: m.range = r; return;
        DZ_STMT_KINDS(DZ_X)
#undef DZ_X
    }
}

// Pattern

void Pattern::destroy() noexcept {
    // Sequence, mapping, class, as and or patterns own further patterns, and the release recurses
    // through them.
    maybe_grow_stack(kStackRedZone, kStackSegment, [this] {
        switch (kind) {
#define DZ_X(K, m) \
    case PatternKind::K: m.~Pattern##K(); break;
            DZ_PATTERN_KINDS(DZ_X)
#undef DZ_X
        }
    });
}
void Pattern::move_from(Pattern&& o) noexcept {
    kind = o.kind;
    switch (kind) {
#define DZ_X(K, m) \
    case PatternKind::K: new (&m) Pattern##K(std::move(o.m)); break;
        DZ_PATTERN_KINDS(DZ_X)
#undef DZ_X
    }
}
void Pattern::copy_from(const Pattern& o) {
    kind = o.kind;
    // Children are copied by their own constructors, which come back to this function and check
    // the stack again.
    maybe_grow_stack(kStackRedZone, kStackSegment, [this, &o] {
        switch (kind) {
#define DZ_X(K, m) \
    case PatternKind::K: new (&m) Pattern##K(o.m); break;
            DZ_PATTERN_KINDS(DZ_X)
#undef DZ_X
        }
    });
}
Pattern::Pattern(const Pattern& o) { copy_from(o); }
Pattern::Pattern(Pattern&& o) noexcept { move_from(std::move(o)); }
Pattern& Pattern::operator=(const Pattern& o) {
    if (this != &o) {
        // Goes through a temporary for the same reason as in Expr: the old pattern is given up
        // only once the copy exists.
        Pattern tmp(o);
        destroy();
        move_from(std::move(tmp));
    }
    return *this;
}
Pattern& Pattern::operator=(Pattern&& o) noexcept {
    if (this != &o) {
        destroy();
        move_from(std::move(o));
    }
    return *this;
}
Pattern::~Pattern() { destroy(); }
TextRange Pattern::range() const {
    switch (kind) {
#define DZ_X(K, m) \
    case PatternKind::K: return m.range;
        DZ_PATTERN_KINDS(DZ_X)
#undef DZ_X
    }
    fatal_fault("bad pattern kind");
}
void Pattern::set_range(TextRange r) {
    switch (kind) {
#define DZ_X(K, m) \
    case PatternKind::K: m.range = r; return;
        DZ_PATTERN_KINDS(DZ_X)
#undef DZ_X
    }
}

// TypeParam

void TypeParam::destroy() noexcept {
    switch (kind) {
        case TypeParamKind::TypeVar: type_var.~TypeParamTypeVar(); break;
        case TypeParamKind::TypeVarTuple: type_var_tuple.~TypeParamTypeVarTuple(); break;
        case TypeParamKind::ParamSpec: param_spec.~TypeParamParamSpec(); break;
    }
}
TypeParam::TypeParam(const TypeParam& o) : kind(o.kind) {
    switch (kind) {
        case TypeParamKind::TypeVar: new (&type_var) TypeParamTypeVar(o.type_var); break;
        case TypeParamKind::TypeVarTuple: new (&type_var_tuple) TypeParamTypeVarTuple(o.type_var_tuple); break;
        case TypeParamKind::ParamSpec: new (&param_spec) TypeParamParamSpec(o.param_spec); break;
    }
}
TypeParam::TypeParam(TypeParam&& o) noexcept : kind(o.kind) {
    switch (kind) {
        case TypeParamKind::TypeVar: new (&type_var) TypeParamTypeVar(std::move(o.type_var)); break;
        case TypeParamKind::TypeVarTuple: new (&type_var_tuple) TypeParamTypeVarTuple(std::move(o.type_var_tuple)); break;
        case TypeParamKind::ParamSpec: new (&param_spec) TypeParamParamSpec(std::move(o.param_spec)); break;
    }
}
TypeParam& TypeParam::operator=(const TypeParam& o) {
    if (this != &o) {
        // Copies first, then hands over to the move assignment, so all destruction happens in one
        // place.
        TypeParam tmp(o);
        *this = std::move(tmp);
    }
    return *this;
}
TypeParam& TypeParam::operator=(TypeParam&& o) noexcept {
    if (this != &o) {
        destroy();
        // After destroy() no union member is alive, so the object is rebuilt in place by the move
        // constructor, which sets `kind` and the member together.
        new (this) TypeParam(std::move(o));
    }
    return *this;
}
TypeParam::~TypeParam() { destroy(); }
TextRange TypeParam::range() const {
    switch (kind) {
        case TypeParamKind::TypeVar: return type_var.range;
        case TypeParamKind::TypeVarTuple: return type_var_tuple.range;
        case TypeParamKind::ParamSpec: return param_spec.range;
    }
    fatal_fault("bad type parameter kind");
}
const Identifier& TypeParam::name() const {
    switch (kind) {
        case TypeParamKind::TypeVar: return type_var.name;
        case TypeParamKind::TypeVarTuple: return type_var_tuple.name;
        case TypeParamKind::ParamSpec: break;
    }
    // ParamSpec leaves the switch and is answered here, which gives each path a return value. The
    // reference points into this object.
    return param_spec.name;
}
const Box<Expr>& TypeParam::default_() const {
    switch (kind) {
        case TypeParamKind::TypeVar: return type_var.default_;
        case TypeParamKind::TypeVarTuple: return type_var_tuple.default_;
        case TypeParamKind::ParamSpec: break;
    }
    // Same shape as name(). The box returned is null when the parameter has no default.
    return param_spec.default_;
}

// ---- Parameter iteration ------------------------------------------------------------------

bool ParameterIterator::next(AnyParameterRef& out) {
    // Each pass either yields one parameter or moves to the next phase, so empty lists and absent
    // variadics are skipped within one call. For def f(a, /, b, *c, d, **e) the calls give a, b,
    // c, d, e and then false.
    for (;;) {
        switch (phase_) {
            case 0:
                if (i_ < p_.posonlyargs.size()) { out = {&p_.posonlyargs[i_++], nullptr}; return true; }
                // The index is shared by the list phases and must restart at 0 with each new list.
                phase_ = 1; i_ = 0; break;
            case 1:
                if (i_ < p_.args.size()) { out = {&p_.args[i_++], nullptr}; return true; }
                phase_ = 2; i_ = 0; break;
            case 2:
                // The phase moves on before the return, since a variadic is yielded at most once.
                // `i_` is already 0 from the phase before.
                phase_ = 3;
                if (p_.vararg) { out = {nullptr, p_.vararg.get()}; return true; }
                break;
            case 3:
                if (i_ < p_.kwonlyargs.size()) { out = {&p_.kwonlyargs[i_++], nullptr}; return true; }
                phase_ = 4; i_ = 0; break;
            case 4:
                phase_ = 5;
                if (p_.kwarg) { out = {nullptr, p_.kwarg.get()}; return true; }
                break;
            default:
                // The phase stays at 5, so further calls keep returning false, and `out` is not
                // touched.
                return false;
        }
    }
}

const ParameterWithDefault* NonVariadicParameterIterator::next() {
    for (;;) {
        // Phases 0, 1 and 2 pick one of the lists; from 3 on the pointer is null and the iteration
        // has ended for good.
        const ThinNodeList<ParameterWithDefault>* l =
            phase_ == 0 ? &p_.posonlyargs : phase_ == 1 ? &p_.args : phase_ == 2 ? &p_.kwonlyargs : nullptr;
        if (!l) return nullptr;
        if (i_ < l->size()) return &(*l)[i_++];
        ++phase_;
        i_ = 0;
    }
}

}  // namespace dz::ast

namespace dz::ast {

// The scalar fields are copied at once and the elements separately, so the recursive part can run
// under the stack check. A value without elements skips the check.
ConstantValue::ConstantValue(const ConstantValue& o)
    : kind(o.kind), boolean(o.boolean), text(o.text), real(o.real), imag(o.imag) {
    if (!o.elts.empty()) maybe_grow_stack(kStackRedZone, kStackSegment, [&] { elts = o.elts; });
}

ConstantValue& ConstantValue::operator=(const ConstantValue& o) {
    if (this != &o) {
        ConstantValue tmp(o);
        *this = std::move(tmp);
    }
    return *this;
}

ConstantValue& ConstantValue::operator=(ConstantValue&& o) noexcept {
    if (this != &o) {
        // Takes the old contents out first. They stay alive until the scope ends, so `o` may be
        // one of this value's own elements, and they are released by the destructor with its stack
        // check.
        ConstantValue old(std::move(*this));  // released (guarded) at scope end
        kind = o.kind;
        boolean = o.boolean;
        text = std::move(o.text);
        elts = std::move(o.elts);
        real = o.real;
        imag = o.imag;
    }
    return *this;
}

ConstantValue::~ConstantValue() {
    // Swapping with an empty temporary frees the elements inside the guarded call. The member's
    // own destructor then runs on an empty vector and does not recurse.
    if (!elts.empty()) maybe_grow_stack(kStackRedZone, kStackSegment, [this] { std::vector<ConstantValue>().swap(elts); });
}

}  // namespace dz::ast
