"""TaskGroup: tasks that are waited for together and fail together."""

__all__ = ('TaskGroup',)

# A group is entered by one parent task and moves through the phases below.
# It halts when a child fails or the block raises: the children still
# running are cancelled, no new child is taken, and if the parent is still
# running the block, the parent is cancelled too (a request the group takes
# back when the block ends).  On leaving the block the group waits until no
# child is left, then _close_books() settles what leaves the block: a
# KeyboardInterrupt or SystemExit first, then a cancellation some other
# party asked for if nothing failed, then the failures (with a
# non-cancellation error of the block itself) as a BaseExceptionGroup.

from _asyncio import current_task

from . import events, exceptions

# Phases.  "Halted" ones refuse new children; leaving the block moves a
# running group to exiting and a halted one to exiting-halted.
_NEW = 'new'
_RUNNING = 'running'
_HALTED = 'halted'
_EXITING = 'exiting'
_EXITING_HALTED = 'exiting-halted'

_ON_HALT = {_RUNNING: _HALTED, _EXITING: _EXITING_HALTED}
_ON_EXIT = {_RUNNING: _EXITING, _HALTED: _EXITING_HALTED}


class _Ledger:
    """What the children and the block of one group have raised."""

    __slots__ = ('failures', 'fatal')

    def __init__(self):
        self.failures = []      # children's exceptions, in finishing order
        self.fatal = None       # the first KeyboardInterrupt or SystemExit

    def note(self, exc):
        if self.fatal is None and isinstance(exc, (KeyboardInterrupt, SystemExit)):
            self.fatal = exc


class TaskGroup:
    """Asynchronous context manager holding a group of tasks:

        async with asyncio.TaskGroup() as tg:
            tg.create_task(work())

    The block ends once every task of the group has finished."""

    def __init__(self):
        self._phase = _NEW
        self._parent = None
        self._children = set()      # not finished yet
        self._ledger = _Ledger()    # dropped once the group has been left
        self._parent_cancels = 0    # cancel requests the group made of the parent
        self._quiet = None          # future the parent sleeps on until no child is left

    def __repr__(self):
        words = ['<TaskGroup']
        if self._children:
            words.append(f'tasks={len(self._children)}')
        if self._ledger is not None and self._ledger.failures:
            words.append(f'errors={len(self._ledger.failures)}')
        if self._phase in (_HALTED, _EXITING_HALTED):
            words.append('cancelling')
        elif self._phase != _NEW:
            words.append('entered')
        return ' '.join(words) + '>'

    async def __aenter__(self):
        if self._phase != _NEW:
            raise RuntimeError(f'TaskGroup {self!r} has already been entered')
        parent = current_task(events.get_running_loop())
        if parent is None:
            raise RuntimeError(f'TaskGroup {self!r} cannot determine the parent task')
        self._parent = parent
        self._phase = _RUNNING
        return self

    async def __aexit__(self, exc_type, exc, tb):
        self._phase = _ON_EXIT[self._phase]
        if exc is not None:
            self._ledger.note(exc)
            self._halt()
        interrupted = await self._wait_for_children()
        if interrupted is None and isinstance(exc, exceptions.CancelledError):
            interrupted = exc
        verdict = self._close_books(exc, interrupted)
        if verdict is not None:
            # Raised from here, verdict's traceback holds this frame: keep
            # no other exception in it.
            del exc, tb, interrupted
            raise verdict

    async def _wait_for_children(self):
        """Sleep until no child is left.  A cancellation from outside that
        comes meanwhile halts the group; the first is returned."""
        interrupted = None
        while self._children:
            self._quiet = self._parent.get_loop().create_future()
            try:
                await self._quiet
            except exceptions.CancelledError as exc:
                if interrupted is None:
                    interrupted = exc
                self._halt()
        self._quiet = None
        return interrupted

    def _close_books(self, block_exc, interrupted):
        """What leaves the block, or None.  The group lets go of its
        parent and of every recorded exception here, once and for all."""
        parent, ledger = self._parent, self._ledger
        self._parent = self._ledger = None
        # Take back the group's own cancel requests; what is left was asked
        # for by some other party.
        asked_elsewhere = True
        if self._parent_cancels:
            for _ in range(self._parent_cancels):
                parent.uncancel()
            asked_elsewhere = parent.cancelling() > 0
        if ledger.fatal is not None:
            return ledger.fatal
        if interrupted is not None and asked_elsewhere and not ledger.failures:
            return interrupted
        errors = list(ledger.failures)
        if block_exc is not None and not isinstance(block_exc, exceptions.CancelledError):
            errors.append(block_exc)
        if not errors:
            return None
        if parent.cancelling():
            _rearm(parent)
        group = BaseExceptionGroup('unhandled errors in a TaskGroup', errors)
        group.__suppress_context__ = True
        return group

    def create_task(self, coro, **kwargs):
        """Start coro as a task of the group and return the task."""
        refusal = self._refusal()
        if refusal is not None:
            close = getattr(coro, 'close', None)
            if close is not None:
                close()
            raise RuntimeError(f'TaskGroup {self!r} {refusal}')
        task = self._parent.get_loop().create_task(coro, **kwargs)
        # The group hears of each child from its done-callback alone, which
        # the loop runs on a later turn -- also for a task that finished
        # inside create_task() (eager): until then it is a child like any.
        self._children.add(task)
        task.add_done_callback(self._child_done)
        return task

    def _refusal(self):
        phase = self._phase
        if phase == _NEW:
            return 'has not been entered'
        if phase in (_EXITING, _EXITING_HALTED) and not self._children:
            return 'is finished'
        if phase == _HALTED or phase == _EXITING_HALTED:
            return 'is shutting down'
        return None

    def _halt(self):
        if self._phase not in _ON_HALT:
            return
        self._phase = _ON_HALT[self._phase]
        for child in self._children:
            child.cancel()

    def _child_done(self, task):
        failure = None if task.cancelled() else task.exception()
        if failure is not None:
            self._child_failed(task, failure)
        self._children.discard(task)
        if not self._children and self._quiet is not None and not self._quiet.done():
            self._quiet.set_result(None)

    def _child_failed(self, task, failure):
        self._ledger.failures.append(failure)
        self._ledger.note(failure)
        parent = self._parent
        if parent.done():
            # Nobody is left to raise it to.
            parent.get_loop().call_exception_handler({
                'message': f'Task {task!r} has errored out but its parent '
                           f'task {parent} is already completed',
                'exception': failure,
                'task': task,
            })
            return
        body_running = self._phase == _RUNNING
        self._halt()
        if body_running:
            # The block stops at its next await; _close_books() withdraws
            # each request counted here.
            self._parent_cancels += 1
            parent.cancel()


def _rearm(task):
    """Make task's pending cancellation land again at its next await,
    without changing task.cancelling(): the request just taken back is
    made anew.  Used when an exception group replaces the CancelledError
    that would have carried it."""
    task.cancel()
    task.uncancel()
