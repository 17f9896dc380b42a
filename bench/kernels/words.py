# Text-heavy code: many short strs made and dropped (str(), concatenation,
# join, split, slicing) and counted in a dict by a key built from each word.
def run(rounds):
    base = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
    counts = {}
    total = 0
    for r in range(rounds):
        parts = []
        for j in range(16):
            parts.append(base[(r + j) % 8] + str(r % 100 + j))
        line = " ".join(parts)
        for w in line.split(" "):
            key = w[:3] + w[-2:]
            counts[key] = counts.get(key, 0) + 1
            total += len(w)
    check = 0
    for k in sorted(counts):
        check = (check * 31 + counts[k]) % 1000003
    print(str(total) + " " + str(len(counts)) + " " + str(check))


run(60000)
