# heapq push and pop: 300,000 pseudo-random values pushed, then a phase of
# push-then-pop pairs, then every value popped in order; the checksum
# depends on the order of the pops.
import heapq


def main():
    N = 300000
    heap = []
    x = 12345
    for i in range(N):
        x = (x * 1103515245 + 12345) % 2147483648
        heapq.heappush(heap, x)
    check = 0
    for i in range(N):
        x = (x * 1103515245 + 12345) % 2147483648
        heapq.heappush(heap, x)
        check = (check * 31 + heapq.heappop(heap)) % 1000000007
    last = -1
    while heap:
        v = heapq.heappop(heap)
        if v < last:
            print("out of order")
        last = v
        check = (check * 31 + v) % 1000000007
    print(check, last)


main()
