// Sums, products and norms of the math module: fsum (correctly rounded),
// sumprod (extended precision for floats), prod (native fast paths), hypot
// and dist (one carefully rounded Euclidean norm).
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "modules/math/math_internal.h"
#include "runtime/bootstrap/context.h"
#include "types/numbers/int.h"
#include "types/numbers/number_ops.h"

namespace dz {
namespace mathmod {

namespace {

// The items of an iterable, each converted to a double.
CallResult<std::vector<double>> point_to_doubles(VirtualMachine& vm, ObjectHeader* o) {
    // The iterable is read to its end before the caller computes anything, so an item that fails
    // to convert stops the whole call with no partial result.
    DZ_TRY(OwnedRef it, get_iter(vm, o));
    std::vector<double> out;
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        if (!item) break;
        DZ_TRY(double v, to_f64(vm, item.get()));
        out.push_back(v);
    }
    return out;
}

// The Euclidean norm of non-negative values; `max` is the largest non-NaN
// value. Scaling by a power of two is exact and the fused multiply-add gives
// the exact error of every square, so the sum of squares is carried to
// about twice the double precision, then one correction step rounds the
// square root.
double vector_norm(const double* values, size_t n, bool found_nan, double max) {
    // The order of these tests is a rule of the result: an infinite value wins over a NaN, so
    // hypot(inf, nan) is inf. One value alone, or all zeros, needs no arithmetic and returns max
    // unchanged.
    if (std::isinf(max)) return max;
    if (found_nan) return std::numeric_limits<double>::quiet_NaN();
    if (n < 2 || max == 0.0) return max;
    int e;
    (void)std::frexp(max, &e);
    // With e at -1024 or lower the factor 2^-e would overflow to infinity. After multiplying by
    // 2^1022 even the smallest subnormal is far above that limit, so the recursion goes one level
    // deep.
    if (e <= -1024) {  // max below 2^-1024: scale the values up first
        std::vector<double> scaled(values, values + n);
        for (double& v : scaled) v *= 0x1p1022;
        return vector_norm(scaled.data(), n, false, max * 0x1p1022) * 0x1p-1022;
    }
    // Every scaled value is below 1. For 3 and 4, frexp gives e = 3 and a scale of 1/8, so 0.375
    // and 0.5 are squared and summed to 0.390625; the root 0.625 divided by 1/8 is 5.
    double scale = std::ldexp(1.0, -e);
    // csum starts at 1.0 so that it is never smaller than the square being added. The short error
    // formula for frac2 is exact only in that order of magnitudes. The 1.0 is taken out again
    // before each use of the sum.
    double csum = 1.0, frac1 = 0.0, frac2 = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double x = values[i] * scale;
        double hi = x * x;
        double lo = std::fma(x, x, -hi);
        double s = csum + hi;
        frac2 += (csum - s) + hi;
        frac1 += lo;
        csum = s;
    }
    // This root is only a first estimate. The lines below subtract its exact square, in two parts,
    // from the carried sum, and the remainder x divided by 2h is one Newton step.
    double h = std::sqrt((csum - 1.0) + (frac2 + frac1));
    double p_hi = -(h * h);
    double p_lo = std::fma(-h, h, h * h);
    double s = csum + p_hi;
    double f1 = frac1 + p_lo;
    double f2 = frac2 + ((csum - s) + p_hi);
    double x = (s - 1.0) + (f1 + f2);
    h += x / (h + h);
    return h / scale;
}

// An unevaluated sum of three doubles.
struct TripleSum {
    double hi = 0.0, lo = 0.0, tiny = 0.0;
};

// Adds the two large parts first and recovers their exact rounding error, so the small parts are
// joined before the final rounding.
double triple_to_double(const TripleSum& t) {
    double s = t.lo + t.hi;
    double z = s - t.lo;
    double err = (t.hi - z) + (t.lo - (s - z));
    return s + (t.tiny + err);
}

// The sum of x*y over the pairs, carried in a TripleSum until an overflow.
double sum_of_products(const std::vector<std::pair<double, double>>& pairs) {
    TripleSum t;
    for (size_t i = 0; i < pairs.size(); ++i) {
        double x = pairs[i].first, y = pairs[i].second;
        double hi = x * y;
        // Once the leading sum is infinite or NaN, the error terms would become NaN through inf -
        // inf. The rest is therefore added with plain arithmetic, starting from the value
        // collected so far.
        double new_hi = hi + t.hi;
        if (!std::isfinite(new_hi)) {
            double acc = triple_to_double(t) + hi;
            for (size_t j = i + 1; j < pairs.size(); ++j) acc += pairs[j].first * pairs[j].second;
            return acc;
        }
        // Error-free steps: lo is the rounding error of the product, e that of the leading sum, r1
        // and r2 those of the two additions at the middle level. Only the additions into tiny lose
        // bits. Compiler options that reorder floating-point arithmetic would cancel these terms
        // to zero.
        double lo = std::fma(x, y, -hi);
        double s = t.lo + lo;
        double r1 = (t.lo - (s - (s - t.lo))) + (lo - (s - t.lo));
        double e = (hi - (new_hi - t.hi)) + (t.hi - (new_hi - (new_hi - t.hi)));
        double new_lo = e + s;
        double r2 = (e - (new_lo - s)) + (s - (new_lo - (new_lo - s)));
        t = TripleSum{new_hi, new_lo, (t.tiny + r1) + r2};
    }
    return triple_to_double(t);
}

// A false result raises nothing. An int that does not convert to a double merely ends the float
// phase of math_sumprod, and the generic operators take the pair.
bool fits_double(ObjectHeader* o, double& out) {
    if (is_exact_float(o)) {
        out = float_value(o);
        return true;
    }
    if (is_exact_int(o)) return int_value(o).to_double(out).ok();
    return false;
}

PyErr length_mismatch(VirtualMachine& vm) {
    return new_value_error(vm, "Inputs are not the same length");
}

}  // namespace

ObjResult math_fsum(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef seq, take_object_arg(vm, args, d));
    DZ_TRY(std::vector<double> values, point_to_doubles(vm, seq.get()));
    // The partials do not overlap and grow in magnitude, and together they hold the exact sum of
    // the finite values so far.
    std::vector<double> partials;
    partials.reserve(32);
    double special_sum = 0.0, inf_sum = 0.0;
    for (double x : values) {
        double xsave = x;
        size_t i = 0;
        // Writing into partials during the walk is sound because i never passes the element being
        // read, and y is a copy. Each nonzero rounding error stays as a partial while the rounded
        // sum moves on to the next.
        for (double y : partials) {
            if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
            double hi = x + y;
            double lo = y - (hi - x);
            if (lo != 0.0) partials[i++] = lo;
            x = hi;
        }
        partials.resize(i);
        if (x == 0.0) continue;
        if (std::isfinite(x)) {
            partials.push_back(x);
            continue;
        }
        // A non-finite sum from a finite input is an overflow on the way. A non-finite input is
        // set aside in special_sum instead, and the partials are dropped since they no longer
        // matter.
        if (std::isfinite(xsave)) return new_overflow_error(vm, "math range error");
        if (std::isinf(xsave)) inf_sum += xsave;
        special_sum += xsave;
        partials.clear();
    }
    // A NaN also passes this test, as it compares unequal to zero. inf_sum is NaN only when both
    // infinities occurred, which is an error; a NaN input alone is simply returned.
    if (special_sum != 0.0) {
        if (std::isnan(inf_sum)) return new_value_error(vm, "math domain error");
        return new_float(special_sum);
    }
    size_t n = partials.size();
    if (n == 0) return new_float(0.0);
    double hi = partials[--n];
    double lo = 0.0;
    // Adds from the largest partial down and stops at the first inexact step, since smaller
    // partials can then affect only the direction of a tie.
    while (n > 0) {
        double x = hi;
        double y = partials[--n];
        hi = x + y;
        lo = y - (hi - x);
        if (lo != 0.0) break;
    }
    // Round half to even across the partials: when the next partial below
    // has the sign of lo, the true sum lies beyond the halfway point.
    if (n > 0 && ((lo < 0.0 && partials[n - 1] < 0.0) || (lo > 0.0 && partials[n - 1] > 0.0))) {
        // Example: 1e16, 1 and 1e-16 leave hi = 1e16 and lo = 1, a tie rounded down to even. The
        // partial 1e-16 has the sign of lo, and hi + 2 is exact, so the result becomes 1e16 + 2.
        double y = lo * 2.0;
        double x = hi + y;
        if (x - hi == y) hi = x;
    }
    return new_float(hi);
}

ObjResult math_sumprod(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef p_obj = b.required();
    OwnedRef q_obj = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef p, get_iter(vm, p_obj.get()));
    DZ_TRY(OwnedRef q, get_iter(vm, q_obj.get()));
    OwnedRef total;  // absent until something is added
    OwnedRef pi, qi;
    // Fetches the next pair; false when both are exhausted.
    auto next_pair = [&]() -> CallResult<bool> {
        // Both iterators advance before either is tested, so a length mismatch is noticed
        // whichever side ends first.
        DZ_TRY(OwnedRef a, iter_next(vm, p.get()));
        DZ_TRY(OwnedRef c, iter_next(vm, q.get()));
        if (!a && !c) return false;
        if (!a || !c) return length_mismatch(vm);
        pi = std::move(a);
        qi = std::move(c);
        return true;
    };
    auto add_to_total = [&](OwnedRef v) -> VoidResult {
        if (!total) {
            total = std::move(v);
            return {};
        }
        DZ_TRY(OwnedRef s, number_add(vm, total.get(), v.get()));
        total = std::move(s);
        return {};
    };
    auto result = [&]() -> ObjResult { return total ? std::move(total) : int_from_i64(0); };

    // Integer phase: exact ints whose products and running sum fit 64 bits.
    int64_t int_total = 0;
    bool int_used = false;
    bool more;
    // The phases run forward only. A pair that a phase refuses stays in pi and qi, and the next
    // phase starts with it rather than fetching another.
    for (;;) {
        DZ_TRY(bool got, next_pair());
        more = got;
        if (!more) break;
        int64_t x, y, prod, sum;
        if (is_exact_int(pi.get()) && is_exact_int(qi.get()) && int_value(pi.get()).get_i64(x) &&
            int_value(qi.get()).get_i64(y) && !__builtin_mul_overflow(x, y, &prod) &&
            !__builtin_add_overflow(int_total, prod, &sum)) {
            int_total = sum;
            int_used = true;
            continue;
        }
        break;
    }
    // For [1, 2.5] and [2, 4] the integer phase leaves 2 here, the float phase adds 10.0, and the
    // result is 12.0.
    if (int_used) DZ_CHECK(add_to_total(int_from_i64(int_total)));
    if (!more) return result();

    // Float phase: pairs of exact floats, or a float and an exact int that
    // converts to a double.
    std::vector<std::pair<double, double>> pairs;
    for (;;) {
        double x, y;
        // At least one side must be a float: a pair of ints too large for the first phase needs
        // exact arithmetic and goes to the generic phase.
        bool qualifies = (is_exact_float(pi.get()) || is_exact_float(qi.get())) &&
                         fits_double(pi.get(), x) && fits_double(qi.get(), y);
        if (!qualifies) break;
        pairs.emplace_back(x, y);
        DZ_TRY(bool got, next_pair());
        more = got;
        if (!more) break;
    }
    if (!pairs.empty()) DZ_CHECK(add_to_total(new_float(sum_of_products(pairs))));
    if (!more) return result();

    // Generic phase: the number operators for everything that remains.
    if (!total) total = int_from_i64(0);
    for (;;) {
        DZ_TRY(OwnedRef term, number_multiply(vm, pi.get(), qi.get()));
        DZ_TRY(OwnedRef s, number_add(vm, total.get(), term.get()));
        total = std::move(s);
        DZ_TRY(bool got, next_pair());
        if (!got) return total;
    }
}

ObjResult math_prod(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef iterable = b.required();
    OwnedRef start = b.keyword_only("start");
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef it, get_iter(vm, iterable.get()));
    OwnedRef result;
    OwnedRef item;
    bool generic = false;
    if (!start) {
        // Native 64-bit products of exact ints.
        int64_t r = 1;
        for (;;) {
            DZ_TRY(OwnedRef v, iter_next(vm, it.get()));
            if (!v) return int_from_i64(r);
            int64_t x, p;
            if (is_exact_int(v.get()) && int_value(v.get()).get_i64(x) &&
                !__builtin_mul_overflow(r, x, &p)) {
                r = p;
                continue;
            }
            // The item that ended the native loop has already left the iterator, so it is
            // multiplied in here before moving on. For 2, 3, 0.5, 4 the int loop reaches 6, this
            // product is 3.0, and the float loop finishes with 12.0.
            DZ_TRY(OwnedRef m, number_multiply(vm, int_from_i64(r).get(), v.get()));
            result = std::move(m);
            break;
        }
    } else {
        result = std::move(start);
        generic = is_exact_int(result.get());
    }
    if (!generic && has_payload<PyFloat>(result.get())) {
        // Double products of exact floats and 64-bit ints.
        double f = float_value(result.get());
        for (;;) {
            DZ_TRY(OwnedRef v, iter_next(vm, it.get()));
            if (!v) return new_float(f);
            int64_t x;
            if (is_exact_float(v.get())) {
                f *= float_value(v.get());
                continue;
            }
            if (is_exact_int(v.get()) && int_value(v.get()).get_i64(x)) {
                f *= static_cast<double>(x);
                continue;
            }
            DZ_TRY(OwnedRef m, number_multiply(vm, new_float(f).get(), v.get()));
            result = std::move(m);
            break;
        }
    }
    // Nothing returns to a native loop from here, even if the running product becomes an int or a
    // float again.
    for (;;) {
        DZ_TRY(OwnedRef v, iter_next(vm, it.get()));
        if (!v) return result;
        DZ_TRY(OwnedRef m, number_multiply(vm, result.get(), v.get()));
        result = std::move(m);
    }
}

ObjResult math_hypot(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(unexpected_keyword_error(vm, args.kwargs, d));
    args.args.drop_front();  // the module
    uint32_t n = args.npos();
    if (n == 0) return new_float(0.0);
    double inline_room[8];
    std::vector<double> heap;
    double* values = inline_room;
    if (n > 8) {
        heap.resize(n);
        values = heap.data();
    }
    bool found_nan = false;
    double max = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        DZ_TRY(double v, to_f64(vm, args.args[i]));
        // Signs are dropped here because vector_norm expects non-negative values. NaN is recorded
        // separately, as max must stay a real maximum for the scaling.
        v = std::fabs(v);
        values[i] = v;
        if (std::isnan(v))
            found_nan = true;
        else if (v > max)
            max = v;
    }
    return new_float(vector_norm(values, n, found_nan, max));
}

ObjResult math_dist(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef p_obj = b.required();
    OwnedRef q_obj = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(std::vector<double> p, point_to_doubles(vm, p_obj.get()));
    DZ_TRY(std::vector<double> q, point_to_doubles(vm, q_obj.get()));
    if (p.size() != q.size())
        return new_value_error(vm, "both points must have the same number of dimensions");
    if (p.empty()) return new_float(0.0);
    bool found_nan = false;
    double max = 0.0;
    for (size_t i = 0; i < p.size(); ++i) {
        // The differences overwrite p, which then serves as the input of vector_norm. Two equal
        // infinities subtract to NaN, so they count as a NaN coordinate.
        double v = std::fabs(p[i] - q[i]);
        p[i] = v;
        if (std::isnan(v))
            found_nan = true;
        else if (v > max)
            max = v;
    }
    return new_float(vector_norm(p.data(), p.size(), found_nan, max));
}

}  // namespace mathmod
}  // namespace dz
