# collections.Counter over a list of 1,000,000 words (a 2000-word
# vocabulary, skewed so that some words are far more common), then the
# ten most common words.
from collections import Counter


def main():
    vocab = ["w%d" % k for k in range(2000)]
    base = []
    x = 1
    for i in range(10000):
        x = (x * 1103515245 + 12345) % 2147483648
        r = x % 2000
        base.append(vocab[r * r % 2000 if i % 3 else r // 7])
    words = base * 100
    counts = Counter(words)
    print(len(counts), sum(counts.values()))
    for word, n in counts.most_common(10):
        print(word, n)


main()
