// A growable circular array of owned object references: the storage of
// collections.deque and of _queue.SimpleQueue. Element i (0 the left end)
// lives in slot (start + i) mod capacity; the capacity is a power of two and
// never shrinks. The owner locks it; nothing here runs Python code, and
// references leave only through the take/pop routines so that the owner can
// release them after unlocking.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "runtime/object/object.h"
#include "runtime/support/fault.h"
#include "runtime/support/memory_reserve.h"

namespace dz {

class RingBuffer {
public:
    RingBuffer() = default;
    RingBuffer(RingBuffer&& o) noexcept
        : slots_(std::exchange(o.slots_, nullptr)),
          capacity_(std::exchange(o.capacity_, 0)),
          start_(std::exchange(o.start_, 0)),
          length_(std::exchange(o.length_, 0)) {}
    RingBuffer& operator=(RingBuffer&& o) noexcept {
        std::swap(slots_, o.slots_);
        std::swap(capacity_, o.capacity_);
        std::swap(start_, o.start_);
        std::swap(length_, o.length_);
        return *this;
    }
    RingBuffer(const RingBuffer&) = delete;
    ~RingBuffer() {
        for (uint32_t i = 0; i < length_; ++i) decref(at(i));
        std::free(slots_);
    }

    uint32_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    ObjectHeader*& at(uint32_t i) { return slots_[(start_ + i) & (capacity_ - 1)]; }
    ObjectHeader* at(uint32_t i) const { return slots_[(start_ + i) & (capacity_ - 1)]; }

    // Adding takes over the reference.
    void push_back(ObjectHeader* o) {
        reserve_one();
        slots_[(start_ + length_) & (capacity_ - 1)] = o;
        ++length_;
    }
    void push_front(ObjectHeader* o) {
        reserve_one();
        start_ = (start_ + capacity_ - 1) & (capacity_ - 1);
        slots_[start_] = o;
        ++length_;
    }
    // Removing hands the reference to the caller (non-empty buffer).
    ObjectHeader* pop_back() {
        --length_;
        return slots_[(start_ + length_) & (capacity_ - 1)];
    }
    ObjectHeader* pop_front() {
        ObjectHeader* o = slots_[start_];
        start_ = (start_ + 1) & (capacity_ - 1);
        --length_;
        return o;
    }
    // Inserts before element i (i <= size), moving the shorter side.
    void insert_at(uint32_t i, ObjectHeader* o) {
        if (i < length_ / 2) {
            push_front(o);
            for (uint32_t j = 0; j < i; ++j) at(j) = at(j + 1);
        } else {
            push_back(o);
            for (uint32_t j = length_ - 1; j > i; --j) at(j) = at(j - 1);
        }
        at(i) = o;
    }
    // Removes element i (i < size), moving the shorter side.
    ObjectHeader* erase_at(uint32_t i) {
        ObjectHeader* o = at(i);
        if (i < length_ / 2) {
            for (uint32_t j = i; j > 0; --j) at(j) = at(j - 1);
            (void)pop_front();
        } else {
            for (uint32_t j = i; j + 1 < length_; ++j) at(j) = at(j + 1);
            --length_;
        }
        return o;
    }
    // Moves the last k elements to the front (k <= size).
    void rotate_right(uint32_t k) {
        for (uint32_t n = 0; n < k; ++n) push_front(pop_back());
    }
    // Moves the first k elements to the back (k <= size).
    void rotate_left(uint32_t k) {
        for (uint32_t n = 0; n < k; ++n) push_back(pop_front());
    }
    void reverse() {
        for (uint32_t a = 0, b = length_; a + 1 < b; ++a, --b) std::swap(at(a), at(b - 1));
    }
    // Every reference, in order; the buffer is left empty (capacity kept).
    std::vector<ObjectHeader*> take_all() {
        std::vector<ObjectHeader*> out;
        out.reserve(length_);
        for (uint32_t i = 0; i < length_; ++i) out.push_back(at(i));
        start_ = length_ = 0;
        return out;
    }
    // Storage for at least n elements before any is added (n a power of two).
    void reserve(uint32_t n) {
        if (n > capacity_) reallocate(n);
    }
    // Halves the storage while fewer than a quarter of its slots are used, so
    // a queue that emptied gives its memory back step by step.
    void shrink_if_sparse() {
        if (capacity_ > 8 && length_ < capacity_ / 4) reallocate(capacity_ / 2);
    }
    uint32_t capacity() const { return capacity_; }
    // New references to every element, in order.
    std::vector<OwnedRef> snapshot() const {
        std::vector<OwnedRef> out;
        out.reserve(length_);
        for (uint32_t i = 0; i < length_; ++i) out.push_back(OwnedRef::borrow(at(i)));
        return out;
    }

private:
    void reserve_one() {
        if (length_ < capacity_) return;
        if (capacity_ >= (1u << 30)) fatal_fault("deque storage: capacity overflow");
        reallocate(capacity_ ? capacity_ * 2 : 8);
    }

    // Moves the elements, in order, to a new array of fresh_cap slots
    // (a power of two, at least the length).
    void reallocate(uint32_t fresh_cap) {
        auto* fresh = static_cast<ObjectHeader**>(reserve_malloc(sizeof(ObjectHeader*) * fresh_cap));
        if (!fresh) throw_out_of_memory();
        for (uint32_t i = 0; i < length_; ++i) fresh[i] = at(i);
        std::free(slots_);
        slots_ = fresh;
        capacity_ = fresh_cap;
        start_ = 0;
    }

    ObjectHeader** slots_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t start_ = 0;
    uint32_t length_ = 0;
};

}  // namespace dz
