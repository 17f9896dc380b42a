# A complex compared with an int: the int is rounded to the nearest double
# first, and an int beyond the double range is simply unequal.
big = 2**53
print(complex(big) == big + 1, complex(big) != big + 1, big + 1 == complex(big))
print(complex(big + 2) == big + 2, complex(big, 1) == big)
print(1j == 10**400, 1j != 10**400, complex(1e308) == 10**400)
print((1 + 0j) == 1, (1 + 0j) == True, (0j) == 0)
