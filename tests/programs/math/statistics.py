# _statistics._normal_dist_inv_cdf: the three regions of AS 241, and its
# errors.
from _statistics import _normal_dist_inv_cdf as inv_cdf

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

show(lambda: inv_cdf(0.5, 3.5, 2.0))
show(lambda: inv_cdf(0.975, 0, 1))
show(lambda: abs(inv_cdf(0.025, 0, 1) + inv_cdf(0.975, 0, 1)) < 1e-14)
show(lambda: inv_cdf(0.975, 10, 2) == 10 + 2 * inv_cdf(0.975, 0, 1))
show(lambda: abs(inv_cdf(0.8413447460685429, 0, 1) - 1.0) < 1e-12)
show(lambda: abs(inv_cdf(1e-300, 0, 1) + 37.047096) < 1e-5)
show(lambda: abs(inv_cdf(1 - 1e-10, 0, 1) - 6.3613409) < 1e-6)
show(lambda: inv_cdf(float("nan"), 0, 1))
show(lambda: inv_cdf(0.5, 1, -1))
show(lambda: inv_cdf(0, 0, 1))
show(lambda: inv_cdf(1, 0, 1))
show(lambda: inv_cdf(-0.5, 0, 1))
show(lambda: inv_cdf("0.5", 0, 1))
show(lambda: inv_cdf(0.5, 0))
