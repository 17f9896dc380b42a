# sorted() with a key function over 300,000 distinct pseudo-random values:
# by last three digits, then by value; the checksum depends on the order.


def main():
    N = 300000
    values = []
    x = 7
    for i in range(N):
        x = (x * 1103515245 + 12345) % 2147483648
        values.append(x)
    result = sorted(values, key=lambda v: (v % 1000, v))
    check = 0
    for v in result:
        check = (check * 31 + v) % 1000000007
    print(check, result[0], result[-1])


main()
