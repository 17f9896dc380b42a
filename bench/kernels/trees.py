# Allocation-heavy code: complete binary trees of small plain objects built
# and walked recursively, most of them dropped at once, one kept alive while
# the others come and go.
class Node:
    def __init__(self, left, right):
        self.left = left
        self.right = right


def build(depth):
    if depth == 0:
        return Node(None, None)
    depth -= 1
    return Node(build(depth), build(depth))


def count(node):
    if node.left is None:
        return 1
    return 1 + count(node.left) + count(node.right)


def run(top):
    print("stretch " + str(top + 1) + " " + str(count(build(top + 1))))
    kept = build(top)
    depth = 4
    while depth <= top:
        rounds = 1 << (top - depth + 4)
        nodes = 0
        for _ in range(rounds):
            nodes += count(build(depth))
        print(str(rounds) + " of depth " + str(depth) + " " + str(nodes))
        depth += 2
    print("kept " + str(top) + " " + str(count(kept)))


run(16)
