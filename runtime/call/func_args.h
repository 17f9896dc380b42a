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
        if (heap_) free_heap();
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
    // Puts a value in front without taking a count: the caller keeps it
    // alive for as long as the record is used by the call it was built for
    // (a bound function's receiver, held by the function). A value taken
    // out gets its own count; a record moved elsewhere counts it first.
    void push_front_borrowed(ObjectHeader* v) {
        push_front(OwnedRef::adopt(v));
        borrowed_ = begin_;
    }
    // Removes and returns the first remaining value (null when none).
    OwnedRef take_front() noexcept {
        if (begin_ == end_) return OwnedRef();
        uint32_t i = begin_++;
        if (i == borrowed_) [[unlikely]] {
            borrowed_ = kNoBorrow;
            return OwnedRef::borrow(data()[i]);
        }
        return OwnedRef::adopt(data()[i]);
    }
    // Removes and releases the first remaining value, if any.
    void drop_front() noexcept {
        if (begin_ == end_) return;
        uint32_t i = begin_++;
        if (i == borrowed_) {
            borrowed_ = kNoBorrow;
            return;
        }
        decref(data()[i]);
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
    // Gives the borrowed value, if any, a count of its own.
    void own_borrowed() noexcept;
    static constexpr uint32_t kNoBorrow = ~uint32_t(0);

    ObjectHeader* inline_[kInline];
    ObjectHeader** heap_ = nullptr;
    uint32_t begin_ = 0, end_ = 0, cap_ = kInline;
    uint32_t borrowed_ = kNoBorrow;  // index in data() of the value held without a count
};

// The keyword arguments of a call: insertion-ordered, keys distinct.
//
// An entry holds a counted reference to the keyword's name (a str, usually
// the interned name from the call's keyword tuple) and a view of its text, so
// building the map copies no text. Names are compared by object first (the
// interned names of compiled calls match there), then by text, so an equal
// name that is not interned still matches.
//
// The first kInline entries live inside the map, so the usual call (a few
// keywords) allocates nothing; more move to the heap. Small maps are searched
// by a linear scan; once a map grows past kLinearMax entries an index is
// built whose hash carries a per-map random seed, so crafted key sets cannot
// force collisions. An empty map owns no memory.
class KwargsMap {
public:
    // The text of an entry's name: a view that converts to an owned copy
    // where a caller keeps one.
    struct KeyText : std::string_view {
        KeyText() = default;
        KeyText(std::string_view s) noexcept : std::string_view(s) {}
        operator std::string() const { return std::string(data(), size()); }
    };
    struct Entry {
        ObjectHeader* name;   // owned: the keyword's str
        ObjectHeader* value;  // owned
        KeyText key;          // the name's text, kept alive by `name`
    };
    // The entries in map order (a view; invalidated by any change).
    struct Entries {
        const Entry* first;
        const Entry* last;
        const Entry* begin() const noexcept { return first; }
        const Entry* end() const noexcept { return last; }
        const Entry& front() const noexcept { return *first; }
        uint32_t size() const noexcept { return static_cast<uint32_t>(last - first); }
        bool empty() const noexcept { return first == last; }
    };
    static constexpr uint32_t kInline = 4;
    static constexpr uint32_t kLinearMax = 8;

    // User-provided, so that a value-initialised map does not clear the
    // inline room first.
    KwargsMap() noexcept {}
    KwargsMap(KwargsMap&& o) noexcept { move_from(o); }
    KwargsMap& operator=(KwargsMap&& o) noexcept {
        if (this != &o) {
            clear();
            move_from(o);
        }
        return *this;
    }
    KwargsMap(const KwargsMap&) = delete;
    KwargsMap& operator=(const KwargsMap&) = delete;
    ~KwargsMap() {
        if (size_ != 0 || heap_) clear();
    }

    bool empty() const noexcept { return size_ == 0; }
    uint32_t size() const noexcept { return size_; }
    Entries entries() const noexcept { return {data(), data() + size_}; }

    // Makes room for n more entries.
    void reserve(uint32_t n);
    // Inserts or replaces; `name` must be a str. Returns the previous value
    // for the name (the caller releases it), or null. A replaced entry keeps
    // its position and its first name.
    OwnedRef insert(OwnedRef name, OwnedRef value);
    // The same with a new str holding the text.
    OwnedRef insert(std::string_view key, OwnedRef value);
    // The value stored for the key (borrowed), or null.
    ObjectHeader* get(std::string_view key) const;
    ObjectHeader* get(ObjectHeader* name) const;
    // Removes the key and returns its value, or null. The last entry moves
    // into the removed one's place (order of the rest is not preserved).
    OwnedRef take(std::string_view key);
    OwnedRef take(ObjectHeader* name);
    // Releases every entry.
    void clear() noexcept;

private:
    Entry* data() noexcept { return heap_ ? heap_ : room_.e; }
    const Entry* data() const noexcept { return heap_ ? heap_ : room_.e; }
    // Position of the entry for the name (null: compare text only), or -1.
    int64_t find(ObjectHeader* name, std::string_view key) const;
    uint64_t hash(std::string_view key) const;
    void rebuild_index();
    void grow(uint32_t need);
    void move_from(KwargsMap& o) noexcept;
    OwnedRef take_at(int64_t i);

    // Room for the first kInline entries, left unconstructed: only the first
    // size_ entries are ever read.
    union Room {
        Room() noexcept {}
        Entry e[kInline];
    } room_;
    Entry* heap_ = nullptr;
    uint32_t size_ = 0, cap_ = kInline;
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
