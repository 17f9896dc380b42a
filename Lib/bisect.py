"""Bisection algorithms: keep a list sorted without re-sorting it after each insertion."""

from _bisect import bisect_left, bisect_right, insort_left, insort_right

__all__ = ['bisect_left', 'bisect_right', 'insort_left', 'insort_right', 'bisect', 'insort']

# The short names insert or search to the right of equal items.
bisect = bisect_right
insort = insort_right
