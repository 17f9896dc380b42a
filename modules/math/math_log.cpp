// Logarithms and powers of the math module: log, log2, log10, log1p and
// pow. The logarithms accept ints of any size: one beyond the double range
// is split into a mantissa and a power of two.
#include <cmath>
#include <limits>

#include "modules/math/math_internal.h"
#include "runtime/bootstrap/context.h"
#include "types/numbers/int.h"

namespace dz {
namespace mathmod {

namespace {

constexpr double kLn2 = 0.6931471805599453;
constexpr double kLog10_2 = 0.3010299956639812;

enum class LogKind : uint8_t { Natural, Base2, Base10 };

// The logarithm of a double with the special values handled here: zero
// gives -inf, negatives and -inf a NaN.
double log_special(double x, LogKind kind) {
    if (std::isfinite(x)) {
        if (x > 0.0) {
            switch (kind) {
            case LogKind::Natural: return std::log(x);
            case LogKind::Base2: return std::log2(x);
            case LogKind::Base10: return std::log10(x);
            }
        }
        if (x == 0.0) return -std::numeric_limits<double>::infinity();
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (std::isnan(x) || x > 0.0) return x;
    return std::numeric_limits<double>::quiet_NaN();
}

// A failure when x is not a NaN and r is, or x is finite and r infinite.
bool log_failed(double x, double r) {
    return (!std::isnan(x) && std::isnan(r)) || (std::isfinite(x) && std::isinf(r));
}

// n ~ m * 2^e with 0.5 <= m < 1, for a positive int of any size.
void bigint_frexp(const BigInt& n, double& m, int64_t& e) {
    uint64_t bits = n.bit_length();
    if (bits <= 53) {
        int ei = 0;
        m = std::frexp(n.to_double_rounded(), &ei);
        e = ei;
        return;
    }
    // Keep 55 bits with a sticky lowest bit, so that the one rounding to a
    // double sees the discarded part.
    uint64_t shift = bits - 55;
    BigInt top;
    NumStatus st = rshift(n, BigInt(static_cast<int64_t>(shift)), top);
    (void)st;
    int64_t t = top.small_value();
    BigInt back;
    st = lshift(top, BigInt(static_cast<int64_t>(shift)), back);
    if (st.ok() && compare(back, n) != 0) t |= 1;
    m = std::ldexp(static_cast<double>(t), -55);
    e = static_cast<int64_t>(bits);
    if (m == 1.0) {
        m = 0.5;
        e += 1;
    }
}

// The logarithm of any number: the int branch (exact for huge values) or
// the float branch.
ObjResult log_of(VirtualMachine& vm, ObjectHeader* x, LogKind kind, double& out) {
    if (has_payload<PyInt>(x)) {
        const BigInt& v = int_value(x);
        if (v.sign() <= 0) return new_value_error(vm, "expected a positive input");
        double dv;
        if (v.to_double(dv).ok()) {
            out = log_special(dv, kind);
            return nullptr;
        }
        double m;
        int64_t e;
        bigint_frexp(v, m, e);
        double de = static_cast<double>(e);
        switch (kind) {
        case LogKind::Natural: out = std::fma(de, kLn2, std::log(m)); break;
        case LogKind::Base2: out = std::log2(m) + de; break;
        case LogKind::Base10: out = std::fma(de, kLog10_2, std::log10(m)); break;
        }
        return nullptr;
    }
    DZ_TRY(double v, to_f64(vm, x));
    double r = log_special(v, kind);
    if (log_failed(v, r))
        return new_value_error_owned(vm, "expected a positive input, got " + math_value_text(v));
    out = r;
    return nullptr;
}

ObjResult one_log(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, LogKind kind) {
    ObjectHeader* x;
    OwnedRef held;
    if (args.npos() == 2 && args.kwargs.empty()) {
        x = args.args[1];
    } else {
        DZ_TRY(OwnedRef o, take_object_arg(vm, args, d));
        held = std::move(o);
        x = held.get();
    }
    double r = 0.0;
    DZ_CHECK(log_of(vm, x, kind, r));
    return new_float(r);
}

}  // namespace

ObjResult math_log(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    b.skip();
    OwnedRef x = b.required();
    OwnedRef base_obj = b.optional();
    double base = 0.0;
    if (base_obj && !b.failed()) {
        CallResult<double> r = to_f64(vm, base_obj.get());
        if (r.is_err())
            b.raise(r.take_err());
        else
            base = r.take();
    }
    DZ_CHECK(b.finish());
    if (base_obj) {
        if (base <= 0.0)
            return new_value_error_owned(vm, "expected a positive input, got " + math_value_text(base));
        if (base == 1.0) return new_value_error(vm, "math domain error");
    }
    double num = 0.0;
    DZ_CHECK(log_of(vm, x.get(), LogKind::Natural, num));
    if (!base_obj) return new_float(num);
    return new_float(num / log_special(base, LogKind::Natural));
}

ObjResult math_log2(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return one_log(vm, args, d, LogKind::Base2);
}

ObjResult math_log10(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return one_log(vm, args, d, LogKind::Base10);
}

ObjResult math_log1p(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(double x, take_float_arg(vm, args, d));
    double r = std::isnan(x) ? x : std::log1p(x);
    if (log_failed(x, r)) return math_error_to_exception(vm, kDomain);
    return new_float(r);
}

ObjResult math_pow(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(TwoDoubles v, take_two_float_args(vm, args, d));
    double x = v.a, y = v.b;
    const double inf = std::numeric_limits<double>::infinity();
    double r;
    if (std::isfinite(x) && std::isfinite(y)) {
        r = std::pow(x, y);
        if (std::isnan(r)) return math_error_to_exception(vm, kDomain);
        if (std::isinf(r)) return math_error_to_exception(vm, x == 0.0 ? kDomain : kRange);
        return new_float(r);
    }
    if (std::isnan(x)) {
        r = y == 0.0 ? 1.0 : x;
    } else if (std::isnan(y)) {
        r = x == 1.0 ? 1.0 : y;
    } else if (std::isfinite(x)) {
        // y is infinite.
        double ax = std::fabs(x);
        if (ax == 1.0)
            r = 1.0;
        else if ((y > 0.0) == (ax > 1.0))
            r = inf;
        else
            r = 0.0;
    } else if (std::isinf(y)) {
        r = y > 0.0 ? inf : 0.0;
    } else {
        // x infinite, y finite.
        bool odd = std::fmod(std::fabs(y), 2.0) == 1.0;
        if (y > 0.0)
            r = odd ? x : inf;
        else if (y == 0.0)
            r = 1.0;
        else
            r = odd ? std::copysign(0.0, x) : 0.0;
    }
    return new_float(r);
}

}  // namespace mathmod
}  // namespace dz
