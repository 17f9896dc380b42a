"""Topological ordering of a graph of hashable nodes.

`TopologicalSorter` takes nodes with their predecessors, then hands them
out in an order where every node comes after all of its predecessors,
either all at once (`static_order`) or in groups that may be processed in
parallel (`prepare`, `get_ready`, `done`, `is_active`).
"""

from types import GenericAlias

__all__ = ["TopologicalSorter", "CycleError"]

# Progress marks for nodes once prepare() has run.
_WAITING = 0      # some predecessor not done yet
_HANDED_OUT = -1  # returned by get_ready(), not yet done
_FINISHED = -2    # passed to done()


class CycleError(ValueError):
    """Raised by prepare() when the graph has a cycle.

    args[1] is the cycle as a list of nodes, each an immediate predecessor
    of the next, with the first node repeated at the end.
    """


class _Node:
    __slots__ = ("node", "pending", "successors", "mark")

    def __init__(self, node):
        self.node = node
        self.pending = 0          # predecessors not yet done
        self.successors = []
        self.mark = _WAITING


class TopologicalSorter:
    """Orders the nodes of a graph so that predecessors come first."""

    def __init__(self, graph=None):
        self._nodes = {}
        self._ready = None        # None until prepare()
        self._handed_out = 0
        self._finished = 0
        self._started = False   # get_ready() has been called
        if graph is not None:
            for node, predecessors in graph.items():
                self.add(node, *predecessors)

    def _info(self, node):
        info = self._nodes.get(node)
        if info is None:
            info = self._nodes[node] = _Node(node)
        return info

    def add(self, node, *predecessors):
        """Add node with the given predecessors (each also added as a node)."""
        if self._ready is not None:
            raise ValueError("Nodes cannot be added after a call to prepare()")
        info = self._info(node)
        info.pending += len(predecessors)
        for pred in predecessors:
            self._info(pred).successors.append(node)

    def prepare(self):
        """Freeze the graph and check it for cycles.

        Calling it again is harmless until get_ready() has been called.
        """
        if self._ready is None:
            self._ready = [i.node for i in self._nodes.values() if i.pending == 0]
        elif self._started:
            raise ValueError("cannot prepare() after starting sort")
        cycle = self._find_cycle()
        if cycle:
            raise CycleError("nodes are in a cycle", cycle)

    def get_ready(self):
        """Return a tuple of the nodes whose predecessors are all done."""
        if self._ready is None:
            raise ValueError("prepare() must be called first")
        self._started = True
        result = tuple(self._ready)
        nodes = self._nodes
        for node in result:
            nodes[node].mark = _HANDED_OUT
        self._handed_out += len(result)
        self._ready = []
        return result

    def is_active(self):
        """True while nodes remain to be handed out or marked done."""
        if self._ready is None:
            raise ValueError("prepare() must be called first")
        return self._finished < self._handed_out or bool(self._ready)

    def __bool__(self):
        return self.is_active()

    def done(self, *nodes):
        """Mark nodes returned by get_ready() as processed."""
        if self._ready is None:
            raise ValueError("prepare() must be called first")
        table = self._nodes
        for node in nodes:
            info = table.get(node)
            if info is None:
                raise ValueError(f"node {node!r} was not added using add()")
            if info.mark != _HANDED_OUT:
                if info.mark == _FINISHED:
                    raise ValueError(f"node {node!r} was already marked done")
                raise ValueError(f"node {node!r} was not passed out (still not ready)")
            info.mark = _FINISHED
            self._finished += 1
            for succ in info.successors:
                sinfo = table[succ]
                sinfo.pending -= 1
                if sinfo.pending == 0:
                    self._ready.append(succ)

    def _find_cycle(self):
        # Depth-first walk along successor edges with an explicit stack, so
        # long chains cannot exhaust the interpreter's recursion limit.
        # A node met again while still on the current path closes a cycle.
        table = self._nodes
        state = {}                # 1 = on the path, 2 = fully explored
        for start in table:
            if start in state:
                continue
            path = [start]
            iters = [iter(table[start].successors)]
            state[start] = 1
            while iters:
                for succ in iters[-1]:
                    s = state.get(succ)
                    if s == 1:
                        k = path.index(succ)
                        return path[k:] + [succ]
                    if s is None:
                        state[succ] = 1
                        path.append(succ)
                        iters.append(iter(table[succ].successors))
                        break
                else:
                    state[path.pop()] = 2
                    iters.pop()
        return None

    def static_order(self):
        """Iterate over the nodes in a topological order (calls prepare())."""
        self.prepare()
        while self.is_active():
            group = self.get_ready()
            yield from group
            self.done(*group)

    __class_getitem__ = classmethod(GenericAlias)
