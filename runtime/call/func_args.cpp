// The argument record: positional vector, keyword map, construction.
#include "runtime/call/func_args.h"

#include <cstdlib>
#include <cstring>

#include "runtime/object/core_api.h"
#include "runtime/types/attr_map.h"
#include "types/text/str.h"

namespace dz {

// ---- RefVec ---------------------------------------------------------------------------

void RefVec::move_from(RefVec& o) noexcept {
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
    o.heap_ = nullptr;
    o.begin_ = o.end_ = 0;
    o.cap_ = kInline;
}

void RefVec::free_heap() noexcept {
    std::free(heap_);
    heap_ = nullptr;
    cap_ = kInline;
    begin_ = end_ = 0;
}

void RefVec::grow(uint32_t need) {
    uint32_t n = size();
    uint32_t cap = cap_ * 2;
    if (cap < need + 1) cap = need + 1;
    auto* p = static_cast<ObjectHeader**>(std::malloc(sizeof(ObjectHeader*) * cap));
    if (!p) fatal_fault("out of memory");
    // One spare slot in front, so that a later push_front needs no move.
    std::memcpy(p + 1, data() + begin_, n * sizeof(ObjectHeader*));
    std::free(heap_);
    heap_ = p;
    begin_ = 1;
    end_ = 1 + n;
    cap_ = cap;
}

void RefVec::reserve(uint32_t n) {
    if (begin_ + n > cap_) grow(n);
}

void RefVec::push_front(OwnedRef v) {
    if (begin_ == 0) {
        uint32_t n = size();
        if (end_ == cap_) {
            grow(n + 1);  // leaves one free slot in front
        } else {
            std::memmove(data() + 1, data(), n * sizeof(ObjectHeader*));
            begin_ = 1;
            end_ = n + 1;
        }
    }
    data()[--begin_] = v.release();
}

void RefVec::truncate(uint32_t n) noexcept {
    while (size() > n) {
        ObjectHeader* p = data()[--end_];
        decref(p);
    }
}

void RefVec::clear() noexcept {
    // Taken in order, then released: a release may run Python code (a
    // finaliser) that must not see the vector half-emptied.
    while (begin_ != end_) {
        ObjectHeader* p = data()[begin_++];
        decref(p);
    }
    begin_ = end_ = 0;
}

std::vector<OwnedRef> RefVec::take_all() {
    std::vector<OwnedRef> out;
    out.reserve(size());
    while (begin_ != end_) out.push_back(OwnedRef::adopt(data()[begin_++]));
    begin_ = end_ = 0;
    return out;
}

// ---- KwargsMap ------------------------------------------------------------------------

uint64_t KwargsMap::hash(std::string_view key) const {
    return siphash24(seed_, seed_ ^ 0x9e3779b97f4a7c15ull, key.data(), key.size());
}

void KwargsMap::rebuild_index() {
    if (entries_.size() <= kLinearMax) {
        index_.clear();
        return;
    }
    if (seed_ == 0) seed_ = new_random_state() | 1;
    size_t cap = 16;
    while (cap < entries_.size() * 2) cap <<= 1;
    index_.assign(cap, -1);
    for (size_t i = 0; i < entries_.size(); ++i) {
        size_t mask = cap - 1, j = hash(entries_[i].key) & mask;
        while (index_[j] >= 0) j = (j + 1) & mask;
        index_[j] = static_cast<int32_t>(i);
    }
}

int64_t KwargsMap::find(std::string_view key) const {
    if (index_.empty()) {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key == key) return static_cast<int64_t>(i);
        return -1;
    }
    size_t mask = index_.size() - 1, j = hash(key) & mask;
    while (index_[j] >= 0) {
        if (entries_[index_[j]].key == key) return index_[j];
        j = (j + 1) & mask;
    }
    return -1;
}

void KwargsMap::reserve(uint32_t n) { entries_.reserve(entries_.size() + n); }

OwnedRef KwargsMap::insert(std::string key, OwnedRef value) {
    int64_t i = find(key);
    if (i >= 0) {
        ObjectHeader* old = entries_[i].value;
        entries_[i].value = value.release();
        return OwnedRef::adopt(old);
    }
    entries_.push_back(Entry{std::move(key), value.release()});
    if (entries_.size() > kLinearMax) {
        if (index_.empty() || entries_.size() * 2 > index_.size()) {
            rebuild_index();
        } else {
            size_t mask = index_.size() - 1, j = hash(entries_.back().key) & mask;
            while (index_[j] >= 0) j = (j + 1) & mask;
            index_[j] = static_cast<int32_t>(entries_.size() - 1);
        }
    }
    return OwnedRef();
}

ObjectHeader* KwargsMap::get(std::string_view key) const {
    int64_t i = find(key);
    return i < 0 ? nullptr : entries_[i].value;
}

OwnedRef KwargsMap::take(std::string_view key) {
    if (entries_.empty()) return OwnedRef();
    int64_t i = find(key);
    if (i < 0) return OwnedRef();
    ObjectHeader* v = entries_[i].value;
    if (static_cast<size_t>(i) != entries_.size() - 1) entries_[i] = std::move(entries_.back());
    entries_.pop_back();
    if (!index_.empty()) rebuild_index();
    return OwnedRef::adopt(v);
}

void KwargsMap::clear() noexcept {
    std::vector<Entry> old = std::move(entries_);
    entries_.clear();
    index_.clear();
    for (Entry& e : old) decref(e.value);
}

// ---- construction ---------------------------------------------------------------------

FuncArgs func_args_from_kwnames(ObjectHeader* const* values, size_t nargs, ObjectHeader* kwnames) {
    FuncArgs a;
    a.args.reserve(static_cast<uint32_t>(nargs));
    for (size_t i = 0; i < nargs; ++i) a.args.push_back(OwnedRef::borrow(values[i]));
    if (!kwnames) return a;
    size_t k = tuple_len(kwnames);
    a.kwargs.reserve(static_cast<uint32_t>(k));
    for (size_t i = 0; i < k; ++i) {
        ObjectHeader* name = tuple_item(kwnames, i);
        // The compiler only emits str names; a hand-made code object with
        // another kind of name gets a placeholder key that no parameter
        // matches, so the binder reports it as an unexpected keyword.
        std::string key = is_str(name) ? std::string(as_wtf8(name)) : std::string("<non-str>");
        a.kwargs.insert(std::move(key), OwnedRef::borrow(values[nargs + i]));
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
    for (uint32_t i = 0; i < a.args.size(); ++i) c.args.push_back(OwnedRef::borrow(a.args[i]));
    c.kwargs.reserve(a.kwargs.size());
    for (const auto& e : a.kwargs.entries()) c.kwargs.insert(e.key, OwnedRef::borrow(e.value));
    return c;
}

}  // namespace dz
