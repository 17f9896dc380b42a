# A sliding window through collections.deque: every value is appended on
# the right and, once the window holds 1000 values, the oldest leaves on
# the left.
from collections import deque


def main():
    N = 3000000
    window = deque()
    total = 0
    for i in range(N):
        window.append(i)
        if len(window) > 1000:
            total += window.popleft()
    print(total, len(window), window[0], window[-1])


main()
