"""Topological ordering of a graph of hashable nodes.

`TopologicalSorter` takes nodes with their predecessors, then hands them
out in an order where every node comes after all of its predecessors,
either all at once (`static_order`) or in groups that may be processed in
parallel (`prepare`, `get_ready`, `done`, `is_active`).
"""

from types import GenericAlias

# State. The graph is two dicts with the same keys, in the order nodes were
# first named: _succs maps a node to the list of its successors (one entry
# per edge added, so repeated edges stay balanced) and _blocked maps it to
# how many of its incoming edges are still unresolved. prepare() creates
# _queue, the nodes whose count reached zero and that get_ready() has not
# returned yet; it stays None until then, which is how the methods tell
# whether the graph is still open. A node returned by get_ready() moves to
# the set _busy and, once passed to done(), to the set _done; done() then
# resolves its outgoing edges. Work remains while _queue or _busy is
# non-empty.
#
# Cycle search (prepare): peel off, on a copy of the counts, every node that
# can ever become ready. Each node left over has an incoming edge from
# another leftover node, so following such edges backwards from any of them
# must come round to a node already seen; that loop is the cycle.

__all__ = ["TopologicalSorter", "CycleError"]


class CycleError(ValueError):
    """Raised by prepare() when the graph has a cycle.

    args[1] is the cycle as a list of nodes, each an immediate predecessor
    of the next, with the first node repeated at the end.
    """


class TopologicalSorter:
    """Orders the nodes of a graph so that predecessors come first."""

    def __init__(self, graph=None):
        self._succs = {}
        self._blocked = {}
        self._queue = None
        self._busy = set()
        self._done = set()
        self._sorting = False     # get_ready() has been called
        if graph is not None:
            for node, predecessors in graph.items():
                self.add(node, *predecessors)

    def add(self, node, *predecessors):
        """Add node with the given predecessors (each also added as a node)."""
        if self._queue is not None:
            raise ValueError("Nodes cannot be added after a call to prepare()")
        succs = self._succs
        blocked = self._blocked
        if node in blocked:
            blocked[node] += len(predecessors)
        else:
            succs[node] = []
            blocked[node] = len(predecessors)
        for pred in predecessors:
            out = succs.get(pred)
            if out is None:
                out = succs[pred] = []
                blocked[pred] = 0
            out.append(node)

    def prepare(self):
        """Freeze the graph and check it for cycles.

        Calling it again is harmless until get_ready() has been called.
        """
        if self._sorting:
            raise ValueError("cannot prepare() after starting sort")
        if self._queue is None:
            self._queue = [n for n, k in self._blocked.items() if not k]
        cycle = self._cycle()
        if cycle is not None:
            raise CycleError("nodes are in a cycle", cycle)

    def _opened(self):
        if self._queue is None:
            raise ValueError("prepare() must be called first")

    def get_ready(self):
        """Return a tuple of the nodes whose predecessors are all done."""
        self._opened()
        self._sorting = True
        batch = tuple(self._queue)
        if batch:
            self._busy.update(batch)
            self._queue = []
        return batch

    def is_active(self):
        """True while nodes remain to be handed out or marked done."""
        self._opened()
        return bool(self._queue or self._busy)

    def __bool__(self):
        return self.is_active()

    def done(self, *nodes):
        """Mark nodes returned by get_ready() as processed."""
        self._opened()
        busy = self._busy
        blocked = self._blocked
        succs = self._succs
        queue = self._queue
        for node in nodes:
            if node not in busy:
                raise ValueError(self._refusal(node))
            busy.remove(node)
            self._done.add(node)
            for succ in succs[node]:
                left = blocked[succ] - 1
                blocked[succ] = left
                if not left:
                    queue.append(succ)

    def _refusal(self, node):
        # Why done() cannot take a node that get_ready() has not got out.
        if node in self._done:
            return f"node {node!r} was already marked done"
        if node in self._blocked:
            return f"node {node!r} was not passed out (still not ready)"
        return f"node {node!r} was not added using add()"

    def _cycle(self):
        succs = self._succs
        left = dict(self._blocked)
        free = [n for n, k in left.items() if not k]
        while free:
            for succ in succs[free.pop()]:
                left[succ] -= 1
                if not left[succ]:
                    free.append(succ)
        stuck = [n for n, k in left.items() if k]
        if not stuck:
            return None
        # One stuck predecessor for every stuck node.
        back = {}
        for n in stuck:
            for succ in succs[n]:
                if left[succ]:
                    back[succ] = n
        seen = {}                 # node -> its place on the walk
        walk = []
        node = stuck[0]
        while node not in seen:
            seen[node] = len(walk)
            walk.append(node)
            node = back[node]
        loop = walk[seen[node]:]
        loop.reverse()            # the walk went against the edges
        loop.append(loop[0])
        return loop

    def static_order(self):
        """Iterate over the nodes in a topological order (calls prepare())."""
        self.prepare()
        while self.is_active():
            group = self.get_ready()
            yield from group
            self.done(*group)

    __class_getitem__ = classmethod(GenericAlias)
