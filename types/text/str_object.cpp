// str objects: constructors, the one-character cache, text access and the
// interned-string pool.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/slab.h"
#include "runtime/types/type.h"
#include "runtime/support/fault.h"
#include "types/text/decode.h"
#include "types/text/str.h"
#include "types/text/str_slots.h"
#include "types/text/wtf8.h"

namespace dz {

static inline CoreContext& text_ctx() { return global_context(); }

// Registered here, beside the constructors, so the slots are linked whenever
// str objects can be made.
DZ_REGISTER_CLASS_SLOTS(str_type, fill_str_slots);
DZ_REGISTER_CLASS_SLOTS(str_iterator_type, fill_str_iterator_slots);

// ---- object construction ------------------------------------------------------------

ObjectHeader* latin1_char(uint32_t cp) {
    CoreContext& ctx = text_ctx();
    DZ_ASSERT(cp < 256 && ctx.latin1_char_cache.size() == 256);
    return ctx.latin1_char_cache[cp];
}

// The code point when `text` is exactly one character below U+0100.
static inline bool single_latin1_char(std::string_view t, uint32_t& cp) {
    if (t.size() == 1) {
        if (uint8_t(t[0]) >= 0x80) return false;
        cp = uint8_t(t[0]);
        return true;
    }
    if (t.size() == 2 && (uint8_t(t[0]) == 0xC2 || uint8_t(t[0]) == 0xC3)) {
        cp = decode_wtf8_char(t.data());
        return true;
    }
    return false;
}

// The cached one-character str when the text is one, else null.
static inline ObjectHeader* cached_char_in(CoreContext& ctx, std::string_view t) {
    uint32_t cp;
    if (!single_latin1_char(t, cp)) return nullptr;
    if (ctx.latin1_char_cache.size() != 256) return nullptr;  // still bootstrapping
    return ctx.latin1_char_cache[cp];
}

static inline ObjectHeader* cached_char_for(std::string_view t) { return cached_char_in(text_ctx(), t); }

OwnedRef str_from_code_point(uint32_t cp) {
    if (cp < 256) {
        CoreContext& ctx = text_ctx();
        if (ctx.latin1_char_cache.size() == 256) return OwnedRef::borrow(ctx.latin1_char_cache[cp]);
    }
    char buf[4];
    int n = encode_utf8_char_to(cp, buf);
    StrKind kind = cp < 0x80 ? StrKind::Ascii : is_surrogate(cp) ? StrKind::Wtf8 : StrKind::Utf8;
    PyStr p = make_str_payload(std::string_view(buf, size_t(n)), kind);
        return new_str_object(std::move(p));
}

// The first and the last W bytes of n (W <= n <= 2 W) copied by two
// fixed-size moves, overlapping in the middle.
template <size_t W>
[[gnu::always_inline]] static inline void copy_both_ends(char* dst, const char* src, size_t n) {
    char a[W], b[W];
    std::memcpy(a, src, W);
    std::memcpy(b, src + n - W, W);
    std::memcpy(dst, a, W);
    std::memcpy(dst + n - W, b, W);
}

// Copies n <= 32 bytes by fixed-size moves from both ends, without a call
// into the library copy for a few bytes.
static inline void copy_short(char* dst, const char* src, size_t n) {
    static_assert(kStrInlineBytes <= 32);
    if (n >= 16) {
        copy_both_ends<16>(dst, src, n);
    } else if (n >= 8) {
        copy_both_ends<8>(dst, src, n);
    } else if (n >= 4) {
        copy_both_ends<4>(dst, src, n);
    } else if (n) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

// The block of an exact str: the same layout for every one, without a
// prefix, so it is looked up once (block size | alignment << 16; 0 until
// known, kNoPlainStrBlock if it had a prefix after all and alloc_raw must
// serve). Racing first calls store the same value.
static constexpr uint32_t kNoPlainStrBlock = 0xFFFFFFFFu;
static std::atomic<uint32_t> g_str_block{0};

// A block cut to fit an inline text is smaller than the whole record, and
// the release of an object without a prefix frees it with the whole
// record's size (generic_drop_dealloc, from the payload's size alone): the
// size only picks where the block goes back to, so both must pick the
// size-class pages.
static_assert(sizeof(ObjectHeader) + sizeof(PyStr) <= kSlabMaxBlock && alignof(PyStr) <= 8,
              "a str block cut to fit is freed as the whole record");

// A new exact str's block with `room` bytes of its text's union (a multiple
// of 8, at most kStrInlineBytes); `room` is set to what the block has (the
// whole union when the class's layout has a prefix after all).
[[gnu::always_inline]] static inline ObjectHeader* alloc_exact_str(ObjectHeader* cls, uint32_t& room) {
    uint32_t b = g_str_block.load(std::memory_order_relaxed);
    if (b == 0) [[unlikely]] {
        const BlockLayout l = block_layout(cls, &PyStr::vtable);
        b = l.prefix == 0 && l.size < 0x10000 && l.align < 0x10000 ? l.size | l.align << 16 : kNoPlainStrBlock;
        g_str_block.store(b, std::memory_order_relaxed);
    }
    if (b == kNoPlainStrBlock) [[unlikely]] {
        room = kStrInlineBytes;
        return alloc_raw(&PyStr::vtable, OwnedRef::borrow(cls), OwnedRef());
    }
    return alloc_prefixless(&PyStr::vtable, cls, (b & 0xFFFF) - uint32_t(kStrInlineBytes) + room, b >> 16);
}

// The builtin str class itself takes new_str_object's path (a block cut to
// fit); a subclass instance keeps the whole record.
OwnedRef new_str_object_of_class(PyStr payload, ObjectHeader* cls) {
    if (cls == text_ctx().str_type) return new_str_object(std::move(payload));
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    PyType* t = type_payload(cls);
    bool track = dict || t->is_heap();
    OwnedRef obj = alloc_instance(std::move(payload), OwnedRef::borrow(cls), std::move(dict));
    if (track) gc_track(obj.get());
    return obj;
}

// (The builtin str class: no dict, not a heap class, so never tracked.) A
// non-empty inline text gets a block cut to fit; an empty payload keeps the
// whole record, since a text may still be put into it before it is
// published (as io.StringIO's getvalue() does with the block it lends).
OwnedRef new_str_object(PyStr payload) {
    ObjectHeader* cls = text_ctx().str_type;
    const uint32_t n = payload.text.len;
    uint32_t room = n - 1 < kStrInlineBytes ? str_fitted_room(n) : uint32_t(kStrInlineBytes);
    ObjectHeader* obj = alloc_exact_str(cls, room);
    if (room == kStrInlineBytes)
        new (payload_unchecked<PyStr>(obj)) PyStr(std::move(payload));
    else
        new (payload_unchecked<PyStr>(obj)) PyStr(std::move(payload), StrText::Fitted{uint8_t(room)});
    return OwnedRef::adopt(obj);
}

// The builtin str class gives its objects no dict and is not a heap class,
// so a str of it is made untracked, its payload built in its block (no
// payload moved through the generic constructor).
//
// A short ASCII text (the common case: words, numbers, fields of a line) is
// copied straight into the record with its character count, without the
// general fill.
OwnedRef str_from_wtf8_kind(std::string_view wtf8, StrKind kind) {
    return str_from_wtf8_kind_in(text_ctx(), wtf8, kind);
}

OwnedRef str_from_wtf8_kind_in(CoreContext& ctx, std::string_view wtf8, StrKind kind) {
    const size_t n = wtf8.size();
    if (n <= 2) {
        if (ObjectHeader* c = cached_char_in(ctx, wtf8)) return OwnedRef::borrow(c);
    }
    if (kind == StrKind::Ascii && n <= kStrInlineBytes) {
        uint32_t room = str_fitted_room(n);
        ObjectHeader* obj = alloc_exact_str(ctx.str_type, room);
        PyStr* s = new (payload_unchecked<PyStr>(obj))
            PyStr(StrText::Fitted{uint8_t(room)}, uint32_t(n), StrKind::Ascii, uint8_t(n));
        copy_short(s->text.inl, wtf8.data(), n);
        return OwnedRef::adopt(obj);
    }
    uint32_t room = n <= kStrInlineBytes ? str_fitted_room(n) : uint32_t(kStrInlineBytes);
    ObjectHeader* obj = alloc_exact_str(ctx.str_type, room);
    PyStr* s = new (payload_unchecked<PyStr>(obj)) PyStr(StrText::Fitted{uint8_t(room)});
    fill_str_text(s->text, wtf8, kind);
    return OwnedRef::adopt(obj);
}

namespace {

// Appends `bytes`, turning each maximal bad sequence into `bad(seq, out)`.
template <class OnBad>
void repair_utf8(std::string_view bytes, std::string& out, OnBad bad) {
    out.reserve(out.size() + bytes.size() + 8);
    while (!bytes.empty()) {
        size_t err_len = 0;
        size_t ok = utf8_valid_prefix(bytes, &err_len);
        out.append(bytes.substr(0, ok));
        bytes.remove_prefix(ok);
        if (bytes.empty()) break;
        size_t n = err_len == 0 ? bytes.size() : err_len;  // 0: cut off at the end
        bad(bytes.substr(0, n), out);
        bytes.remove_prefix(n);
    }
}

}  // namespace

std::string utf8_replace_invalid(std::string_view bytes) {
    std::string out;
    repair_utf8(bytes, out, [](std::string_view, std::string& o) { o.append("\xEF\xBF\xBD"); });
    return out;
}

OwnedRef new_str_replace(std::string_view bytes) {
    if (bytes_are_ascii(bytes)) return str_from_wtf8_kind(bytes, StrKind::Ascii);
    if (utf8_valid_prefix(bytes) == bytes.size()) return str_from_wtf8_kind(bytes, StrKind::Utf8);
    return str_from_wtf8_kind(utf8_replace_invalid(bytes), StrKind::Utf8);
}

OwnedRef new_str_surrogateescape(std::string_view bytes) {
    if (bytes_are_ascii(bytes)) return str_from_wtf8_kind(bytes, StrKind::Ascii);
    if (utf8_valid_prefix(bytes) == bytes.size()) return str_from_wtf8_kind(bytes, StrKind::Utf8);
    std::string out;
    repair_utf8(bytes, out, [](std::string_view seq, std::string& o) {
        for (char c : seq) push_code_point(o, 0xDC00u + uint8_t(c));
    });
    return str_from_wtf8_kind(out, StrKind::Wtf8);
}

ObjResult new_str_from_bytes(VirtualMachine& vm, std::string_view bytes, BytesDecode policy) {
    switch (policy) {
    case BytesDecode::SurrogateEscape: return new_str_surrogateescape(bytes);
    case BytesDecode::Replace: return new_str_replace(bytes);
    case BytesDecode::Strict: break;
    }
    if (bytes_are_ascii(bytes)) return str_from_wtf8_kind(bytes, StrKind::Ascii);
    if (utf8_valid_prefix(bytes) == bytes.size()) return str_from_wtf8_kind(bytes, StrKind::Utf8);
    return decode_to_str(vm, nullptr, bytes, "utf-8", "strict");
}

OwnedRef new_str(std::string_view utf8) {
    if (bytes_are_ascii(utf8)) return str_from_wtf8_kind(utf8, StrKind::Ascii);
    if (__builtin_expect(utf8_valid_prefix(utf8) != utf8.size(), 0)) {
        // Text pieced together from str contents may carry their lone
        // surrogates: that is WTF-8 and kept as such.
        if (wtf8_from_bytes(utf8)) return str_from_wtf8_kind(utf8, StrKind::Wtf8);
#if defined(DZ_CHECKED_TEXT)
        fatal_fault("new_str: bytes that are not UTF-8");
#else
        return new_str_replace(utf8);
#endif
    }
    return str_from_wtf8_kind(utf8, StrKind::Utf8);
}

OwnedRef new_str_copy(std::string_view utf8) {
    return new_str_object(make_str_payload(utf8, detect_str_kind(utf8)));
}

OwnedRef str_object_from_wtf8(std::string wtf8) {
    return str_from_wtf8_kind(wtf8, detect_str_kind(wtf8));
}

ObjResult str_object_from_wtf8_checked(VirtualMachine& vm, std::string_view wtf8) {
    if (wtf8.size() > kMaxStrBytes) return new_memory_error(vm);
    if (ObjectHeader* c = cached_char_for(wtf8)) return OwnedRef::borrow(c);
    DZ_TRY(PyStr p, make_str_payload_checked(vm, wtf8, detect_str_kind(wtf8)));
    return new_str_object(std::move(p));
}

OwnedRef str_object_from_string(std::string utf8) {
    return new_str(utf8);
}

OwnedRef empty_str() {
    CoreContext& ctx = text_ctx();
    if (ctx.empty_str) return OwnedRef::borrow(ctx.empty_str);
    return new_str_object(PyStr());
}

// ---- access -----------------------------------------------------------------------

std::string_view as_wtf8(ObjectHeader* s) {
    PyStr* p = str_payload(s);
    DZ_ASSERT(p);
    return p->text.view();
}

bool as_str(ObjectHeader* s, std::string_view& utf8) {
    PyStr* p = str_payload(s);
    DZ_ASSERT(p);
    if (p->text.kind == StrKind::Wtf8) return false;
    utf8 = p->text.view();
    return true;
}

int64_t str_hash(ObjectHeader* s) {
    PyStr* p = str_payload(s);
    DZ_ASSERT(p);
    return pystr_hash_value(*p);
}

bool is_str(ObjectHeader* o) { return has_payload<PyStr>(o); }

bool is_exact_str(ObjectHeader* o) { return o->type_obj() == text_ctx().str_type; }

uint32_t str_char_len(ObjectHeader* s) {
    PyStr* p = str_payload(s);
    DZ_ASSERT(p);
    return text_char_len(p->text);
}

std::string str_display_text(ObjectHeader* s) {
    return std::string(wtf8_to_utf8_lossy(as_wtf8(s)).view());
}

// ---- the interned-string pool -------------------------------------------------------

// An open-addressing set of immortal str objects keyed by their text. The
// hash is SipHash under a per-pool random key, so no input degrades it.
struct StringPool {
    RwLock lock;
    uint64_t k0, k1;
    struct Slot {
        uint64_t hash;
        ObjectHeader* str;  // null: empty
    };
    std::vector<Slot> slots;  // power-of-two size
    size_t used = 0;

    StringPool() : slots(1024, Slot{0, nullptr}) {
        k0 = new_random_state();
        k1 = new_random_state() ^ 0x9e3779b97f4a7c15ull;
    }

    uint64_t hash(std::string_view t) const { return siphash24(k0, k1, t.data(), t.size()); }

    ObjectHeader* find(std::string_view t, uint64_t h) const {
        size_t mask = slots.size() - 1;
        for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
            const Slot& s = slots[i];
            if (!s.str) return nullptr;
            if (s.hash == h && as_wtf8(s.str) == t) return s.str;
        }
    }

    void place(uint64_t h, ObjectHeader* str) {
        size_t mask = slots.size() - 1;
        size_t i = size_t(h) & mask;
        while (slots[i].str) i = (i + 1) & mask;
        slots[i] = Slot{h, str};
    }

    // Inserts unless present; returns the member for the text.
    ObjectHeader* insert(std::string_view t, uint64_t h, ObjectHeader* str, bool& inserted) {
        if (ObjectHeader* m = find(t, h)) {
            inserted = false;
            return m;
        }
        if ((used + 1) * 2 > slots.size()) {
            std::vector<Slot> old(slots.size() * 2, Slot{0, nullptr});
            old.swap(slots);
            for (const Slot& s : old)
                if (s.str) place(s.hash, s.str);
        }
        place(h, str);
        ++used;
        inserted = true;
        return str;
    }
};

StringPool* new_string_pool() { return new StringPool(); }

// The context's pool, made by the first interning (which happens while the
// context is built, on the building thread).
static StringPool& pool_of(CoreContext& ctx) {
    std::atomic_ref<StringPool*> cell(ctx.string_pool);
    StringPool* p = cell.load(std::memory_order_acquire);
    if (p) return *p;
    StringPool* fresh = new_string_pool();
    if (cell.compare_exchange_strong(p, fresh, std::memory_order_acq_rel)) return *fresh;
    delete fresh;
    return *p;
}

// Immortal and interned, the count saturated; the two top bits kept.
static void mark_interned(ObjectHeader* s) {
    uint32_t old = s->refcount.load(std::memory_order_relaxed);
    while (!s->refcount.compare_exchange_weak(old, (old & 0xC0000000u) | 0x37FFFFFFu,
                                              std::memory_order_acq_rel,
                                              std::memory_order_relaxed)) {
    }
}

static ObjectHeader* pool_lookup(StringPool& pool, std::string_view text, uint64_t h) {
    ReadGuard g(pool.lock);
    return pool.find(text, h);
}

// Enters `candidate` (an owned reference to a UTF-8 str whose text is
// `text`) unless the text is present; returns the member.
static ObjectHeader* pool_enter(StringPool& pool, std::string_view text, uint64_t h,
                                OwnedRef candidate) {
    bool inserted;
    ObjectHeader* member;
    {
        WriteGuard g(pool.lock);
        member = pool.insert(text, h, candidate.get(), inserted);
    }
    if (inserted) {
        mark_interned(candidate.release());
        return member;
    }
    candidate.reset();
    member = pool_lookup(pool, text, h);
    if (!member) fatal_fault("inserted is false");
    return member;
}

ObjectHeader* intern_str_in(CoreContext& ctx, std::string_view text) {
    StringPool& pool = pool_of(ctx);
    uint64_t h = pool.hash(text);
    if (ObjectHeader* m = pool_lookup(pool, text, h)) return m;
    // Names are UTF-8; text with lone surrogates is still given one shared
    // object (its kind recorded) rather than ending the process.
    StrKind kind = detect_str_kind(text);
    OwnedRef s = new_str_object_of_class(make_str_payload(text, kind), ctx.str_type);
    return pool_enter(pool, text, h, std::move(s));
}

ObjectHeader* intern_str(std::string_view text) { return intern_str_in(text_ctx(), text); }

ObjectHeader* intern_str_object(ObjectHeader* s) {
    if (s->refcount.load(std::memory_order_relaxed) & refbits::kInterned) return s;
    PyStr* p = str_payload(s);
    DZ_ASSERT(p);
    CoreContext& ctx = text_ctx();
    StringPool& pool = pool_of(ctx);
    std::string_view text = p->text.view();
    uint64_t h = pool.hash(text);
    if (ObjectHeader* m = pool_lookup(pool, text, h)) return m;
    // A string with lone surrogates is not entered (pool members serve as
    // names, which are UTF-8); it stays as it is.
    if (p->text.kind == StrKind::Wtf8) return s;
    // An exact str becomes the member itself; a subclass instance is
    // represented by a new exact str with its text.
    if (s->type_obj() == ctx.str_type) return pool_enter(pool, text, h, OwnedRef::borrow(s));
    return intern_str_in(ctx, text);
}

std::string_view interned_as_str(ObjectHeader* s) {
    std::string_view t;
    if (!as_str(s, t)) fatal_fault("interned str is always valid UTF-8");
    return t;
}

}  // namespace dz
