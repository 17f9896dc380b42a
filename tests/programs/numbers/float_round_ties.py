# round() of a float without ndigits: a value within 2**-52 of a half is a
# tie and goes to the even neighbour; other values round to nearest.
for x in [0.5, 1.5, 2.5, -2.5, 3.5, 0.5000000000000001, -0.5000000000000001,
          0.49999999999999994, 1.5000000000000002, 2.4999999999999996, -3.7, 1e15 + 0.5]:
    print(repr(x), round(x), type(round(x)).__name__)
print((0.5000000000000001).__round__(), (0.5000000000000001).__round__(None))
