// The argument record of native calls.
//
// A call that is not served by the evaluation loop's own fast paths carries
// its arguments in one FuncArgs: the positional values in order and the
// keyword values in an insertion-ordered map from name to value. The callee
// owns the record (it is handed over by reference and drained there); its
// binders move values out one by one, and whatever is left is released with
// the record.
//
// Positional values sit in a small vector with inline room for a few values,
// so the common positional-only call allocates nothing. Taking the first
// positional value advances a cursor instead of shifting the rest down.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/object/object.h"

namespace dz {

// A vector of owned references with inline room for kInline values and a
// front cursor: values before `begin_` have been taken out.
class RefVec {
public:
    static constexpr uint32_t kInline = 6;

    RefVec() noexcept = default;
    RefVec(RefVec&& o) noexcept { move_from(o); }
    RefVec& operator=(RefVec&& o) noexcept {
        if (this != &o) {
            clear();
            free_heap();
            move_from(o);
        }
        return *this;
    }
    RefVec(const RefVec&) = delete;
    RefVec& operator=(const RefVec&) = delete;
    ~RefVec() {
        clear();
        free_heap();
    }

    uint32_t size() const noexcept { return end_ - begin_; }
    bool empty() const noexcept { return end_ == begin_; }
    // Borrowed view of value i (0 = the first value not yet taken).
    ObjectHeader* operator[](uint32_t i) const noexcept { return data()[begin_ + i]; }
    ObjectHeader* const* begin_ptr() const noexcept { return data() + begin_; }

    void reserve(uint32_t n);
    // Takes over a reference.
    void push_back(OwnedRef v) {
        if (end_ == cap_) grow(size() + 1);
        data()[end_++] = v.release();
    }
    // Puts a reference in front of the remaining values.
    void push_front(OwnedRef v);
    // Removes and returns the first remaining value (null when none).
    OwnedRef take_front() noexcept {
        if (begin_ == end_) return OwnedRef();
        return OwnedRef::adopt(data()[begin_++]);
    }
    // Drops the values beyond the first n.
    void truncate(uint32_t n) noexcept;
    // Releases every value.
    void clear() noexcept;
    // Moves the remaining values out as a std::vector.
    std::vector<OwnedRef> take_all();

private:
    ObjectHeader** data() noexcept { return heap_ ? heap_ : inline_; }
    ObjectHeader* const* data() const noexcept { return heap_ ? heap_ : inline_; }
    void grow(uint32_t need);
    void free_heap() noexcept;
    void move_from(RefVec& o) noexcept;

    ObjectHeader* inline_[kInline];
    ObjectHeader** heap_ = nullptr;
    uint32_t begin_ = 0, end_ = 0, cap_ = kInline;
};

// The keyword arguments of a call: insertion-ordered, keys distinct.
//
// Small maps (the usual case) are searched by a linear scan of the entry
// vector; once a map grows past kLinearMax entries an index is built whose
// hash carries a per-map random seed, so crafted key sets cannot force
// collisions. An empty map owns no memory.
class KwargsMap {
public:
    struct Entry {
        std::string key;
        ObjectHeader* value;  // owned
    };
    static constexpr uint32_t kLinearMax = 8;

    KwargsMap() noexcept = default;
    KwargsMap(KwargsMap&& o) noexcept
        : entries_(std::move(o.entries_)), index_(std::move(o.index_)), seed_(o.seed_) {
        o.entries_.clear();
        o.index_.clear();
    }
    KwargsMap& operator=(KwargsMap&& o) noexcept {
        if (this != &o) {
            clear();
            entries_ = std::move(o.entries_);
            index_ = std::move(o.index_);
            seed_ = o.seed_;
            o.entries_.clear();
            o.index_.clear();
        }
        return *this;
    }
    KwargsMap(const KwargsMap&) = delete;
    KwargsMap& operator=(const KwargsMap&) = delete;
    ~KwargsMap() { clear(); }

    bool empty() const noexcept { return entries_.empty(); }
    uint32_t size() const noexcept { return static_cast<uint32_t>(entries_.size()); }
    const std::vector<Entry>& entries() const noexcept { return entries_; }

    void reserve(uint32_t n);
    // Inserts or replaces; returns the previous value for the key (the
    // caller releases it), or null. A replaced key keeps its position.
    OwnedRef insert(std::string key, OwnedRef value);
    // The value stored for the key (borrowed), or null.
    ObjectHeader* get(std::string_view key) const;
    // Removes the key and returns its value, or null. The last entry moves
    // into the removed one's place (order of the rest is not preserved).
    OwnedRef take(std::string_view key);
    // Releases every entry.
    void clear() noexcept;

private:
    int64_t find(std::string_view key) const;
    uint64_t hash(std::string_view key) const;
    void rebuild_index();

    std::vector<Entry> entries_;
    std::vector<int32_t> index_;  // empty while the map is small
    uint64_t seed_ = 0;
};

struct FuncArgs {
    RefVec args;
    KwargsMap kwargs;

    FuncArgs() noexcept = default;
    FuncArgs(FuncArgs&&) noexcept = default;
    FuncArgs& operator=(FuncArgs&&) noexcept = default;

    uint32_t npos() const noexcept { return args.size(); }
    // Releases everything left in the record.
    void clear() noexcept {
        args.clear();
        kwargs.clear();
    }
};

// What a caller tells a binder for its messages: the callable's name (or
// none: the messages then use the generic wording) and how many leading
// positional values the caller prepended (a bound receiver).
struct CallDescription {
    const char* name = nullptr;
    uint32_t name_len = 0;
    uint8_t bound = 0;

    constexpr CallDescription() = default;
    CallDescription(std::string_view n, uint8_t b = 0)
        : name(n.data()), name_len(static_cast<uint32_t>(n.size())), bound(b) {}
    bool has_name() const noexcept { return name != nullptr; }
    std::string_view name_view() const noexcept { return {name, name_len}; }
};

// Builds the record from the evaluation loop's layout: values[0..nargs) are
// positional, then one value per name of kwnames (a tuple of str, or null).
// Borrowed values; new references are taken. A duplicated name keeps the
// first position with the later value.
FuncArgs func_args_from_kwnames(ObjectHeader* const* values, size_t nargs, ObjectHeader* kwnames);
// All values positional (owned).
FuncArgs call_args_from_vec(std::vector<OwnedRef> values);
// Moves the record out, leaving an empty one behind.
inline FuncArgs take_func_args(FuncArgs& a) { return std::move(a); }
// New references to the same values, keywords copied in order.
FuncArgs func_args_clone(const FuncArgs& a);

}  // namespace dz
