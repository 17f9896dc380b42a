// The native modules math and _statistics.
#pragma once

namespace dz {

struct PyModuleDef;

// math: real-number and exact integer functions and the constants e, pi,
// tau, inf and nan.
extern const PyModuleDef kMathModuleDef;
// _statistics: _normal_dist_inv_cdf.
extern const PyModuleDef kStatisticsModuleDef;

}  // namespace dz
