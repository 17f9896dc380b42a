# A dataclass-heavy program: particles as mutable dataclasses holding
# vector dataclasses, frozen ordered dataclasses as dictionary keys for
# grid cells, generated __init__, __eq__, __hash__ and ordering.
from dataclasses import dataclass, field


@dataclass
class Vec:
    x: float
    y: float

    def add(self, other):
        return Vec(self.x + other.x, self.y + other.y)

    def scale(self, k):
        return Vec(self.x * k, self.y * k)


@dataclass(frozen=True, order=True)
class Cell:
    row: int
    col: int


@dataclass
class Particle:
    pos: Vec
    vel: Vec
    mass: float = 1.0
    visits: list = field(default_factory=list)


def main():
    N = 2000
    STEPS = 60
    particles = []
    x = 3
    for i in range(N):
        x = (x * 1103515245 + 12345) % 2147483648
        px = (x % 10000) / 100.0
        x = (x * 1103515245 + 12345) % 2147483648
        py = (x % 10000) / 100.0
        particles.append(Particle(Vec(px, py), Vec((i % 7 - 3) * 0.5, (i % 5 - 2) * 0.25), 1.0 + i % 3))

    for step in range(STEPS):
        cells = {}
        for p in particles:
            p.pos = p.pos.add(p.vel.scale(0.1))
            if p.pos.x < 0.0 or p.pos.x > 100.0:
                p.vel = Vec(-p.vel.x, p.vel.y)
            if p.pos.y < 0.0 or p.pos.y > 100.0:
                p.vel = Vec(p.vel.x, -p.vel.y)
            cell = Cell(int(p.pos.y) // 10, int(p.pos.x) // 10)
            cells[cell] = cells.get(cell, 0) + p.mass
            if not p.visits or p.visits[-1] != cell:
                p.visits.append(cell)

    busiest = max(sorted(cells), key=lambda c: cells[c])
    moves = sum(len(p.visits) for p in particles)
    energy = 0.0
    for p in particles:
        energy += 0.5 * p.mass * (p.vel.x * p.vel.x + p.vel.y * p.vel.y)
    same = sum(1 for i in range(N - 1) if particles[i].vel == particles[i + 1].vel)
    print(len(cells), busiest.row, busiest.col, "%.3f" % cells[busiest])
    print(moves, "%.6f" % energy, same)
    print("%.6f %.6f" % (particles[0].pos.x, particles[N - 1].pos.y))


main()
