# Dict-heavy code: membership tests, reads and stores with str and int keys.
def run(rounds):
    keys = ["k" + str(i) for i in range(500)]
    counts = {}
    squares = {}
    total = 0
    for r in range(rounds):
        for k in keys:
            if k in counts:
                counts[k] += r
            else:
                counts[k] = r
        for i in range(500):
            squares[i] = i * r % 1009
            total += squares[i]
    checksum = 0
    for k in keys:
        checksum = (checksum + counts[k]) % 1000003
    print(total, checksum)

run(4000)
