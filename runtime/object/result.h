// The one error channel of native code.
//
// Every native operation that can fail returns a CallResult: its value, or
// the raised exception object. C++ exceptions never carry Python errors.
// Exception constructors (new_type_error and friends) return a PyErr, which
// converts to any CallResult, so "raise and return" is one statement:
//
//     if (n < 0) return new_value_error(vm, "negative count");
//
// DZ_TRY and DZ_CHECK pass a failure up to the caller.
#pragma once
#include <new>
#include <type_traits>
#include <utility>

#include "runtime/object/object.h"

namespace dz {

// A raised exception on its way to the caller (owns the exception object).
class [[nodiscard]] PyErr {
public:
    explicit PyErr(OwnedRef exc) noexcept : exc_(std::move(exc)) { DZ_ASSERT(exc_); }
    PyErr(PyErr&&) noexcept = default;
    PyErr& operator=(PyErr&&) noexcept = default;
    ObjectHeader* get() const noexcept { return exc_.get(); }
    OwnedRef take() && noexcept { return std::move(exc_); }

private:
    OwnedRef exc_;
};

template <class T>
class [[nodiscard]] CallResult {
public:
    CallResult(T v) noexcept(std::is_nothrow_move_constructible_v<T>) : exc_(nullptr) {
        new (&value_) T(std::move(v));
    }
    CallResult(PyErr e) noexcept : exc_(std::move(e).take().release()) {}
    // The source is left holding a default value, whatever it held: its
    // destructor then destroys a value that exists.
    CallResult(CallResult&& o) noexcept : exc_(o.exc_) {
        if (!exc_) {
            new (&value_) T(std::move(o.value_));
            o.value_.~T();
        }
        o.exc_ = nullptr;
        new (&o.value_) T();
    }
    CallResult& operator=(CallResult&&) = delete;
    CallResult(const CallResult&) = delete;
    ~CallResult() {
        if (exc_)
            decref(exc_);
        else
            value_.~T();
    }

    bool ok() const noexcept { return exc_ == nullptr; }
    bool is_err() const noexcept { return exc_ != nullptr; }
    T& value() noexcept { return value_; }
    T take() noexcept { return std::move(value_); }
    ObjectHeader* err() const noexcept { return exc_; }
    PyErr take_err() noexcept {
        ObjectHeader* e = exc_;
        exc_ = nullptr;
        new (&value_) T();
        return PyErr(OwnedRef::adopt(e));
    }

private:
    union {
        T value_;
    };
    ObjectHeader* exc_;
};

// An object or an exception in one word: the low bit tags the exception.
template <>
class [[nodiscard]] CallResult<OwnedRef> {
public:
    CallResult(OwnedRef v) noexcept : w_(reinterpret_cast<uintptr_t>(v.release())) {}
    CallResult(std::nullptr_t) noexcept : w_(0) {}
    CallResult(PyErr e) noexcept
        : w_(reinterpret_cast<uintptr_t>(std::move(e).take().release()) | 1) {}
    CallResult(CallResult&& o) noexcept : w_(o.w_) { o.w_ = 0; }
    CallResult& operator=(CallResult&&) = delete;
    CallResult(const CallResult&) = delete;
    ~CallResult() {
        if (auto* p = ptr()) decref(p);
    }

    bool ok() const noexcept { return !(w_ & 1); }
    bool is_err() const noexcept { return w_ & 1; }
    // The value (may be null for "absent"); borrowed.
    ObjectHeader* value() const noexcept { return ok() ? ptr() : nullptr; }
    OwnedRef take() noexcept {
        ObjectHeader* p = ptr();
        w_ = 0;
        return OwnedRef::adopt(p);
    }
    ObjectHeader* err() const noexcept { return is_err() ? ptr() : nullptr; }
    PyErr take_err() noexcept {
        ObjectHeader* p = ptr();
        w_ = 0;
        return PyErr(OwnedRef::adopt(p));
    }

private:
    ObjectHeader* ptr() const noexcept { return reinterpret_cast<ObjectHeader*>(w_ & ~uintptr_t(1)); }
    uintptr_t w_;
};

// Success with no value, or an exception: one word.
template <>
class [[nodiscard]] CallResult<void> {
public:
    CallResult() noexcept : exc_(nullptr) {}
    CallResult(PyErr e) noexcept : exc_(std::move(e).take().release()) {}
    CallResult(CallResult&& o) noexcept : exc_(o.exc_) { o.exc_ = nullptr; }
    CallResult& operator=(CallResult&&) = delete;
    CallResult(const CallResult&) = delete;
    ~CallResult() {
        if (exc_) decref(exc_);
    }
    bool ok() const noexcept { return exc_ == nullptr; }
    bool is_err() const noexcept { return exc_ != nullptr; }
    void take() noexcept {}
    ObjectHeader* err() const noexcept { return exc_; }
    PyErr take_err() noexcept {
        ObjectHeader* e = exc_;
        exc_ = nullptr;
        return PyErr(OwnedRef::adopt(e));
    }

private:
    ObjectHeader* exc_;
};

using ObjResult = CallResult<OwnedRef>;
using VoidResult = CallResult<void>;

#define DZ_CONCAT_INNER(a, b) a##b
#define DZ_CONCAT(a, b) DZ_CONCAT_INNER(a, b)

// DZ_TRY(auto x, expr): evaluates expr (a CallResult); on failure returns the
// exception from the enclosing function, else declares x with the value.
#define DZ_TRY(decl, expr)                                        \
    auto DZ_CONCAT(dz_try_, __LINE__) = (expr);                   \
    if (DZ_CONCAT(dz_try_, __LINE__).is_err())                    \
        return DZ_CONCAT(dz_try_, __LINE__).take_err();           \
    decl = DZ_CONCAT(dz_try_, __LINE__).take()

// DZ_CHECK(expr): evaluates expr (a CallResult) and passes a failure up.
#define DZ_CHECK(expr)                                  \
    do {                                                \
        auto dz_check_ = (expr);                        \
        if (dz_check_.is_err()) return dz_check_.take_err(); \
    } while (0)

}  // namespace dz
