// The _statistics module: the inverse of the normal cumulative
// distribution function by Wichura's algorithm AS 241 (PPND16), accurate to
// about 1 part in 10^16.
#include <cmath>

#include "modules/math/math_internal.h"
#include "modules/math/math_module.h"
#include "runtime/core_types/core_types.h"

namespace dz {

namespace {

using namespace mathmod;

// x for P(X <= x) = p under the standard normal distribution; false when
// p is outside (0, 1) or a denominator vanishes. A NaN p gives NaN.
// A polynomial of degree 7 by Horner's rule, coefficients from the highest
// power down.
double poly7(const double (&c)[8], double r) {
    double v = c[0];
    for (int i = 1; i < 8; ++i) v = v * r + c[i];
    return v;
}

// Central region (|q| <= 0.425), then the intermediate and tail regions of
// r = sqrt(-log(min(p, 1 - p))).
constexpr double kCentralNum[8] = {2.5090809287301226727e+3, 3.3430575583588128105e+4,
                                   6.7265770927008700853e+4, 4.5921953931549871457e+4,
                                   1.3731693765509461125e+4, 1.9715909503065514427e+3,
                                   1.3314166789178437745e+2, 3.3871328727963666080e+0};
constexpr double kCentralDen[8] = {5.2264952788528545610e+3, 2.8729085735721942674e+4,
                                   3.9307895800092710610e+4, 2.1213794301586595867e+4,
                                   5.3941960214247511077e+3, 6.8718700749205790830e+2,
                                   4.2313330701600911252e+1, 1.0};
constexpr double kMiddleNum[8] = {7.74545014278341407640e-4, 2.27238449892691845833e-2,
                                  2.41780725177450611770e-1, 1.27045825245236838258e+0,
                                  3.64784832476320460504e+0, 5.76949722146069140550e+0,
                                  4.63033784615654529590e+0, 1.42343711074968357734e+0};
constexpr double kMiddleDen[8] = {1.05075007164441684324e-9, 5.47593808499534494600e-4,
                                  1.51986665636164571966e-2, 1.48103976427480074590e-1,
                                  6.89767334985100004550e-1, 1.67638483018380384940e+0,
                                  2.05319162663775882187e+0, 1.0};
constexpr double kTailNum[8] = {2.01033439929228813265e-7, 2.71155556874348757815e-5,
                                1.24266094738807843860e-3, 2.65321895265761230930e-2,
                                2.96560571828504891230e-1, 1.78482653991729133580e+0,
                                5.46378491116411436990e+0, 6.65790464350110377720e+0};
constexpr double kTailDen[8] = {2.04426310338993978564e-15, 1.42151175831644588870e-7,
                                1.84631831751005468180e-5, 7.86869131145613259100e-4,
                                1.48753612908506148525e-2, 1.36929880922735805310e-1,
                                5.99832206555887937690e-1, 1.0};

// x for P(X <= x) = p under the standard normal distribution; false when
// p is outside (0, 1) or a denominator vanishes. A NaN p gives NaN.
bool normal_inv_cdf(double p, double& x) {
    if (p <= 0.0 || p >= 1.0) return false;
    double q = p - 0.5;
    double num, den;
    if (std::fabs(q) <= 0.425) {
        double r = 0.180625 - q * q;
        num = poly7(kCentralNum, r) * q;
        den = poly7(kCentralDen, r);
        if (den == 0.0) return false;
        x = num / den;
        return true;
    }
    double r = q <= 0.0 ? p : 1.0 - p;
    r = std::sqrt(-std::log(r));
    if (r <= 5.0) {
        r -= 1.6;
        num = poly7(kMiddleNum, r);
        den = poly7(kMiddleDen, r);
    } else {
        r -= 5.0;
        num = poly7(kTailNum, r);
        den = poly7(kTailDen, r);
    }
    if (den == 0.0) return false;
    x = num / den;
    if (q < 0.0) x = -x;
    return true;
}

ObjResult normal_dist_inv_cdf(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 4, 4);
    b.skip();
    double v[3] = {0.0, 0.0, 0.0};
    take_doubles(vm, b, v, 3);
    DZ_CHECK(b.finish());
    double x;
    if (!normal_inv_cdf(v[0], x)) return new_value_error(vm, "inv_cdf undefined for these parameters");
    return new_float(v[1] + v[2] * x);
}

const PyMethodDef kStatisticsMethods[] = {
    {"_normal_dist_inv_cdf", &normal_dist_inv_cdf, methflags::FASTCALL,
     "_normal_dist_inv_cdf(p, mu, sigma, /)\n--\n\n"},
};

VoidResult statistics_module_exec(VirtualMachine&, ObjectHeader*) { return {}; }

}  // namespace

const PyModuleDef kStatisticsModuleDef = {"_statistics", kStatisticsMethods, 1,
                                          "Accelerators for the statistics module.", nullptr,
                                          &statistics_module_exec};

}  // namespace dz
