# _random.Random against a plain transcription of the reference MT19937
# code (init_genrand, init_by_array and genrand_int32 with its three
# regeneration loops), across several regenerations of the state vector.
import _random

N, M = 624, 397
MASK = 0xFFFFFFFF

class Reference:
    def __init__(self):
        self.mt = [0] * N
        self.mti = N + 1

    def init_genrand(self, s):
        mt = self.mt
        mt[0] = s & MASK
        for i in range(1, N):
            mt[i] = (1812433253 * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i) & MASK
        self.mti = N

    def init_by_array(self, key):
        self.init_genrand(19650218)
        mt = self.mt
        i, j = 1, 0
        for _ in range(max(N, len(key))):
            mt[i] = ((mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525)) + key[j] + j) & MASK
            i += 1
            j += 1
            if i >= N:
                mt[0] = mt[N - 1]
                i = 1
            if j >= len(key):
                j = 0
        for _ in range(N - 1):
            mt[i] = ((mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941)) - i) & MASK
            i += 1
            if i >= N:
                mt[0] = mt[N - 1]
                i = 1
        mt[0] = 0x80000000
        self.mti = N

    def genrand_int32(self):
        mt = self.mt
        if self.mti >= N:
            if self.mti == N + 1:
                self.init_genrand(5489)
            for kk in range(N - M):
                y = (mt[kk] & 0x80000000) | (mt[kk + 1] & 0x7FFFFFFF)
                mt[kk] = mt[kk + M] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            for kk in range(N - M, N - 1):
                y = (mt[kk] & 0x80000000) | (mt[kk + 1] & 0x7FFFFFFF)
                mt[kk] = mt[kk + (M - N)] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            y = (mt[N - 1] & 0x80000000) | (mt[0] & 0x7FFFFFFF)
            mt[N - 1] = mt[M - 1] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            self.mti = 0
        y = mt[self.mti]
        self.mti += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        return y

    def res53(self):
        a = self.genrand_int32() >> 5
        b = self.genrand_int32() >> 6
        return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0)

def key_of(n):
    # The seed's words, least significant first, without zero words on top.
    n = abs(n)
    key = []
    while n:
        key.append(n & MASK)
        n >>= 32
    return key or [0]

def agree(seed, draws=1400):
    ref = Reference()
    if seed is None:
        ours = _random.Random.__new__(_random.Random)
    else:
        ref.init_by_array(key_of(seed))
        ours = _random.Random(seed)
        if list(ours.getstate()) != ref.mt + [N]:
            return False
    if [ours.getrandbits(32) for _ in range(draws)] != [ref.genrand_int32() for _ in range(draws)]:
        return False
    return [ours.random() for _ in range(300)] == [ref.res53() for _ in range(300)]

print(agree(None))
print(agree(5489))
print(agree(0x456_00000345_00000234_00000123))
print(agree(0), agree(2**32), agree(-7))
# A key longer than the state vector: the first mixing loop runs past 624.
print(agree(3**(32 * 700 // 2)))
