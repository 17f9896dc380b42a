# Method calls and attribute loads and stores on instances of a small class.
class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def dot(self, other):
        return self.x * other.x + self.y * other.y

    def move(self, dx, dy):
        self.x += dx
        self.y += dy

def run(n):
    p = Point(1, 2)
    q = Point(3, 4)
    total = 0
    for i in range(n):
        p.move(1, -1)
        total += p.dot(q) % 1000
        if i % 1000 == 0:
            p = Point(i % 7, i % 11)
    return total

print(run(3_000_000))
