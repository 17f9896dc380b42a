// The argument record: positional vector, keyword map, construction.
#include "runtime/call/func_args.h"

#include <cstdlib>
#include <cstring>

#include "runtime/object/core_api.h"
#include "runtime/types/attr_map.h"
#include "types/containers/tuple.h"
#include "types/text/str.h"
#include "runtime/support/memory_reserve.h"

namespace dz {

// ---- RefVec ---------------------------------------------------------------------------

void RefVec::own_borrowed() noexcept {
    // At most one entry, at index borrowed_ of the buffer, is held without a reference of its own.
    // Taking that reference makes it an ordinary entry. This must happen before entries change
    // index, because borrowed_ is not adjusted when they move.
    if (borrowed_ == kNoBorrow) return;
    incref(data()[borrowed_]);
    borrowed_ = kNoBorrow;
}

void RefVec::move_from(RefVec& o) noexcept {
    // The moved record may outlive the call whose callee kept the borrowed
    // value alive.
    o.own_borrowed();
    // This vector must own nothing on entry, since its old fields are overwritten without being
    // released. A heap block is simply taken over; inline entries are copied to the same offsets,
    // so begin_ and end_ stay right.
    if (o.heap_) {
        heap_ = o.heap_;
    } else {
        heap_ = nullptr;
        std::memcpy(inline_ + o.begin_, o.inline_ + o.begin_,
                    (o.end_ - o.begin_) * sizeof(ObjectHeader*));
    }
    begin_ = o.begin_;
    end_ = o.end_;
    cap_ = o.cap_;
    // The source becomes an empty inline vector, so its destructor neither releases the entries
    // nor frees the block.
    o.heap_ = nullptr;
    o.begin_ = o.end_ = 0;
    o.cap_ = kInline;
}

void RefVec::free_heap() noexcept {
    // Only the storage goes; no entry is released here, so the entries must have been released or
    // moved out before.
    std::free(heap_);
    heap_ = nullptr;
    cap_ = kInline;
    begin_ = end_ = 0;
}

void RefVec::grow(uint32_t need) {
    own_borrowed();
    uint32_t n = size();
    uint32_t cap = cap_ * 2;
    // The extra one is the spare front slot. With cap_ 4 and need 10, doubling gives 8, which is
    // too small, so cap becomes 11.
    if (cap < need + 1) cap = need + 1;
    auto* p = static_cast<ObjectHeader**>(reserve_malloc(sizeof(ObjectHeader*) * cap));
    if (!p) throw_out_of_memory();
    // One spare slot in front, so that a later push_front needs no move.
    std::memcpy(p + 1, data() + begin_, n * sizeof(ObjectHeader*));
    std::free(heap_);
    heap_ = p;
    begin_ = 1;
    end_ = 1 + n;
    cap_ = cap;
}

void RefVec::reserve(uint32_t n) {
    // Here n is the total number of entries wanted, counted from begin_, and not the number to add
    // as in KwargsMap::reserve.
    if (begin_ + n > cap_) grow(n);
}

void RefVec::push_front(OwnedRef v) {
    own_borrowed();
    if (begin_ == 0) {
        uint32_t n = size();
        if (end_ == cap_) {
            grow(n + 1);  // leaves one free slot in front
        } else {
            // There is no room in front but some at the back, so everything shifts up by one.
            // Entries at 0 and 1 move to 1 and 2, begin_ becomes 1 and end_ 3, and the new value
            // lands at 0. The ranges overlap, hence memmove.
            std::memmove(data() + 1, data(), n * sizeof(ObjectHeader*));
            begin_ = 1;
            end_ = n + 1;
        }
    }
    data()[--begin_] = v.release();
}

void RefVec::truncate(uint32_t n) noexcept {
    while (size() > n) {
        // end_ drops before the release, so code run by a finaliser no longer finds the dying
        // entry in the vector.
        uint32_t i = --end_;
        if (i == borrowed_) {
            borrowed_ = kNoBorrow;
            continue;
        }
        decref(data()[i]);
    }
}

void RefVec::clear() noexcept {
    // Taken in order, then released: a release may run Python code (a
    // finaliser) that must not see the vector half-emptied.
    while (begin_ != end_) {
        uint32_t i = begin_++;
        // The borrowed entry has no reference of its own; a decref would take away one that
        // belongs to somebody else.
        if (i == borrowed_) {
            borrowed_ = kNoBorrow;
            continue;
        }
        decref(data()[i]);
    }
    begin_ = end_ = 0;
}

std::vector<OwnedRef> RefVec::take_all() {
    // Each entry is adopted below, which hands over a reference, so the borrowed one needs its own
    // first.
    own_borrowed();
    std::vector<OwnedRef> out;
    out.reserve(size());
    while (begin_ != end_) out.push_back(OwnedRef::adopt(data()[begin_++]));
    begin_ = end_ = 0;
    return out;
}

// ---- KwargsMap ------------------------------------------------------------------------

namespace {

// The text of a keyword name (a str, exact or subclass).
inline std::string_view name_text(ObjectHeader* name) {
    PyStr* p = str_payload(name);
    DZ_ASSERT(p);
    // The view points into the str object, so it is valid only while that object lives.
    return p->text.view();
}

}  // namespace

void KwargsMap::move_from(KwargsMap& o) noexcept {
    if (o.heap_) {
        heap_ = o.heap_;
    } else {
        heap_ = nullptr;
        // A plain byte copy is enough: the key views point into the str objects and not into the
        // map's own storage.
        std::memcpy(room_.e, o.room_.e, o.size_ * sizeof(Entry));
    }
    size_ = o.size_;
    cap_ = o.cap_;
    index_ = std::move(o.index_);
    // The seed must travel with the index, whose slots were computed from it.
    seed_ = o.seed_;
    o.heap_ = nullptr;
    o.size_ = 0;
    o.cap_ = kInline;
    o.index_.clear();
}

void KwargsMap::grow(uint32_t need) {
    uint32_t cap = cap_ * 2;
    if (cap < need) cap = need;
    auto* p = static_cast<Entry*>(reserve_malloc(sizeof(Entry) * size_t(cap)));
    if (!p) throw_out_of_memory();
    // The index needs no change, because it stores entry positions and these stay the same.
    std::memcpy(p, data(), size_ * sizeof(Entry));
    std::free(heap_);
    heap_ = p;
    cap_ = cap;
}

void KwargsMap::reserve(uint32_t n) {
    if (size_ + n > cap_) grow(size_ + n);
}

uint64_t KwargsMap::hash(std::string_view key) const {
    return siphash24(seed_, seed_ ^ 0x9e3779b97f4a7c15ull, key.data(), key.size());
}

void KwargsMap::rebuild_index() {
    // Small maps are searched linearly; an empty index_ is what tells find to do so.
    if (size_ <= kLinearMax) {
        index_.clear();
        return;
    }
    // Zero means that no seed has been drawn yet, so the low bit is forced on. A map that stays
    // small never draws one.
    if (seed_ == 0) seed_ = new_random_state() | 1;
    size_t cap = 16;
    while (cap < size_t(size_) * 2) cap <<= 1;
    // The capacity is a power of two, so that the mask works, and at least twice the entry count:
    // 20 entries give 64 slots. At least half the slots therefore hold -1, which is what ends
    // every probe loop.
    index_.assign(cap, -1);
    const Entry* e = data();
    for (uint32_t i = 0; i < size_; ++i) {
        size_t mask = cap - 1, j = hash(e[i].key) & mask;
        while (index_[j] >= 0) j = (j + 1) & mask;
        // The keys are already distinct because insert replaces duplicates, so the first free slot
        // is taken without comparing names.
        index_[j] = static_cast<int32_t>(i);
    }
}

// Same object, or the same text. Names are short: a byte loop beats a
// library call for them.
static inline bool entry_matches(const KwargsMap::Entry& e, ObjectHeader* name,
                                 std::string_view key) {
    // Lookups by text pass a null name, which matches no entry here and falls through to the text
    // comparison.
    if (e.name == name) return true;
    size_t n = key.size();
    if (e.key.size() != n) return false;
    if (n > 16) return std::memcmp(e.key.data(), key.data(), n) == 0;
    const char *a = e.key.data(), *b = key.data();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

int64_t KwargsMap::find(ObjectHeader* name, std::string_view key) const {
    const Entry* e = data();
    if (index_.empty()) {
        for (uint32_t i = 0; i < size_; ++i)
            if (entry_matches(e[i], name, key)) return i;
        return -1;
    }
    size_t mask = index_.size() - 1, j = hash(key) & mask;
    // An empty slot proves the key absent, because insertion would have used that slot. This holds
    // only while no index slot is emptied singly, which is why take_at rebuilds the whole index.
    while (index_[j] >= 0) {
        if (entry_matches(e[index_[j]], name, key)) return index_[j];
        j = (j + 1) & mask;
    }
    return -1;
}

OwnedRef KwargsMap::insert(OwnedRef name, OwnedRef value) {
    std::string_view key = name_text(name.get());
    int64_t i = find(name.get(), key);
    // A repeated key keeps its first name object and its position and gets the new value. The old
    // value is returned for the caller to release; a null result means the key was new.
    if (i >= 0) {
        Entry& e = data()[i];
        ObjectHeader* old = e.value;
        e.value = value.release();
        return OwnedRef::adopt(old);
    }
    if (size_ == cap_) grow(size_ + 1);
    // The entry owns the name, which keeps the text behind `key` alive for as long as the entry
    // exists.
    data()[size_++] = Entry{name.release(), value.release(), key};
    if (size_ > kLinearMax) {
        // This keeps the index at most half full. With 32 slots the 17th entry gives 34 > 32, so
        // the index is rebuilt with 64.
        if (index_.empty() || size_t(size_) * 2 > index_.size()) {
            rebuild_index();
        } else {
            size_t mask = index_.size() - 1, j = hash(key) & mask;
            while (index_[j] >= 0) j = (j + 1) & mask;
            index_[j] = static_cast<int32_t>(size_ - 1);
        }
    }
    return OwnedRef();
}

OwnedRef KwargsMap::insert(std::string_view key, OwnedRef value) {
    return insert(new_str(key), std::move(value));
}

ObjectHeader* KwargsMap::get(std::string_view key) const {
    int64_t i = find(nullptr, key);
    // The pointer is borrowed from the map and carries no reference; replacing or taking the entry
    // ends the map's hold on it.
    return i < 0 ? nullptr : data()[i].value;
}

ObjectHeader* KwargsMap::get(ObjectHeader* name) const {
    int64_t i = find(name, name_text(name));
    return i < 0 ? nullptr : data()[i].value;
}

OwnedRef KwargsMap::take_at(int64_t i) {
    if (i < 0) return OwnedRef();
    Entry* e = data();
    ObjectHeader* name = e[i].name;
    ObjectHeader* v = e[i].value;
    // The last entry fills the gap, so the order can change: taking b from a, b, c, d leaves a, d,
    // c.
    if (static_cast<uint32_t>(i) != size_ - 1) e[i] = e[size_ - 1];
    --size_;
    if (!index_.empty()) rebuild_index();
    // The name is released only once the entries and the index agree again. The value's reference
    // passes to the caller.
    decref(name);
    return OwnedRef::adopt(v);
}

OwnedRef KwargsMap::take(std::string_view key) {
    if (size_ == 0) return OwnedRef();
    return take_at(find(nullptr, key));
}

OwnedRef KwargsMap::take(ObjectHeader* name) {
    if (size_ == 0) return OwnedRef();
    return take_at(find(name, name_text(name)));
}

void KwargsMap::clear() noexcept {
    // The entries are detached first, then released: a release may run
    // Python code (a finaliser) that must not see the map half-emptied.
    Room local;
    Entry* old = heap_;
    uint32_t n = size_;
    if (!old) {
        // Inline entries are copied out, since code run by a release could add new entries to the
        // map's own room.
        std::memcpy(local.e, room_.e, n * sizeof(Entry));
        old = local.e;
    }
    heap_ = nullptr;
    size_ = 0;
    cap_ = kInline;
    index_.clear();
    for (uint32_t i = 0; i < n; ++i) {
        decref(old[i].name);
        decref(old[i].value);
    }
    if (old != local.e) std::free(old);
}

// ---- construction ---------------------------------------------------------------------

FuncArgs func_args_from_kwnames(ObjectHeader* const* values, size_t nargs, ObjectHeader* kwnames) {
    FuncArgs a;
    a.args.reserve(static_cast<uint32_t>(nargs));
    for (size_t i = 0; i < nargs; ++i) a.args.push_back(OwnedRef::borrow(values[i]));
    if (!kwnames) return a;
    // The tuple type is not checked, so a non-null kwnames must be a tuple, and `values` must hold
    // nargs plus its size entries.
    const PyTuple* names = payload_unchecked<PyTuple>(kwnames);
    size_t k = names->size;
    a.kwargs.reserve(static_cast<uint32_t>(k));
    for (size_t i = 0; i < k; ++i) {
        ObjectHeader* name = names->items[i];
        // The compiler only emits str names; a hand-made code object with
        // another kind of name gets a placeholder name that no parameter
        // matches, so the binder reports it as an unexpected keyword.
        if (!str_payload(name)) name = intern_str("<non-str>");
        // Keyword values follow the positionals: with nargs 2, the first name takes values[2] and
        // the second values[3]. If a name repeats, the later value wins and the earlier one is
        // released at once.
        a.kwargs.insert(OwnedRef::borrow(name), OwnedRef::borrow(values[nargs + i]));
    }
    return a;
}

FuncArgs call_args_from_vec(std::vector<OwnedRef> values) {
    FuncArgs a;
    a.args.reserve(static_cast<uint32_t>(values.size()));
    for (OwnedRef& v : values) a.args.push_back(std::move(v));
    return a;
}

FuncArgs func_args_clone(const FuncArgs& a) {
    FuncArgs c;
    c.args.reserve(a.args.size());
    // The clone is shallow: it takes its own references to the same objects, so either record can
    // be consumed without affecting the other.
    for (uint32_t i = 0; i < a.args.size(); ++i) c.args.push_back(OwnedRef::borrow(a.args[i]));
    c.kwargs.reserve(a.kwargs.size());
    for (const auto& e : a.kwargs.entries()) c.kwargs.insert(OwnedRef::borrow(e.name), OwnedRef::borrow(e.value));
    return c;
}

}  // namespace dz
