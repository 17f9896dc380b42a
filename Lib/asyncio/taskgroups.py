"""TaskGroup: tasks that are waited for together and fail together."""

__all__ = ('TaskGroup',)

# A group is entered by one parent task.  The first child that fails makes
# the group abort: every other child is cancelled and, if the parent is
# still inside the block, the parent too (a cancellation the group takes
# back with uncancel() when the block ends).  __aexit__ waits until no child
# is left, then _verdict() decides what leaves the block: KeyboardInterrupt
# or SystemExit first, then a CancelledError that did not come from the
# group if no child failed, then the children's errors (with a
# non-cancellation error of the block itself) as a BaseExceptionGroup.

from _asyncio import current_task

from . import events, exceptions

# Where a group is in its life; `async with` moves it forward only.
_UNUSED, _INSIDE, _EXITING = range(3)


def _stops_the_program(exc):
    return isinstance(exc, (SystemExit, KeyboardInterrupt))


class TaskGroup:
    """Asynchronous context manager holding a group of tasks:

        async with asyncio.TaskGroup() as tg:
            tg.create_task(work())

    The block ends once every task of the group has finished."""

    def __init__(self):
        self._stage = _UNUSED
        self._aborting = False
        self._live = set()          # children not finished yet
        self._errors = []           # what failed children raised
        self._program_stop = None   # the first KeyboardInterrupt/SystemExit seen
        self._loop = self._parent = None
        self._parent_cancelled = False   # the group has cancelled the parent
        self._emptied = None        # future __aexit__ sleeps on until _live is empty

    def __repr__(self):
        words = []
        if self._live:
            words.append(f' tasks={len(self._live)}')
        if self._errors:
            words.append(f' errors={len(self._errors)}')
        if self._aborting:
            words.append(' cancelling')
        elif self._stage != _UNUSED:
            words.append(' entered')
        return '<TaskGroup' + ''.join(words) + '>'

    async def __aenter__(self):
        if self._stage != _UNUSED:
            raise RuntimeError(f'TaskGroup {self!r} has already been entered')
        loop = events.get_running_loop()
        parent = current_task(loop)
        if parent is None:
            raise RuntimeError(f'TaskGroup {self!r} cannot determine the parent task')
        self._loop, self._parent, self._stage = loop, parent, _INSIDE
        return self

    async def __aexit__(self, exc_type, exc, tb):
        self._stage = _EXITING
        cancel = None
        if exc is not None:
            self._note_stop(exc)
            if isinstance(exc, exceptions.CancelledError):
                cancel = exc
            self._abort()
        outside = await self._outlive_children()
        verdict = self._verdict(exc, outside or cancel)
        # The group is done with; it keeps no exceptions (and their frames).
        self._parent = self._errors = self._program_stop = None
        exc = tb = None
        if verdict is not None:
            raise verdict

    async def _outlive_children(self):
        """Sleep until every child has finished; return the CancelledError
        of a cancellation from outside that came meanwhile, if any."""
        outside = None
        while self._live:
            self._emptied = self._loop.create_future()
            try:
                await self._emptied
            except exceptions.CancelledError as exc:
                if not self._aborting:
                    outside = exc
                    self._abort()
            finally:
                self._emptied = None
        return outside

    def _verdict(self, block_exc, cancel):
        if self._program_stop is not None:
            return self._program_stop
        if self._parent_cancelled and self._parent.uncancel() == 0:
            cancel = None           # the only cancellation was the group's own
        if cancel is not None and not self._errors:
            return cancel
        errors = list(self._errors)
        if block_exc is not None and not isinstance(block_exc, exceptions.CancelledError):
            errors.append(block_exc)
        if not errors:
            return None
        if self._parent.cancelling():
            # Keep an outside cancellation pending (and its count as it was).
            self._parent.uncancel()
            self._parent.cancel()
        group = BaseExceptionGroup('unhandled errors in a TaskGroup', errors)
        group.__suppress_context__ = True
        return group

    def _note_stop(self, exc):
        if self._program_stop is None and _stops_the_program(exc):
            self._program_stop = exc

    def _refusal(self):
        if self._stage == _UNUSED:
            return 'has not been entered'
        if self._stage == _EXITING and not self._live:
            return 'is finished'
        if self._aborting:
            return 'is shutting down'
        return None

    def create_task(self, coro, **kwargs):
        """Start coro as a task of the group and return the task."""
        refusal = self._refusal()
        if refusal is not None:
            if hasattr(coro, 'close'):
                coro.close()
            raise RuntimeError(f'TaskGroup {self!r} {refusal}')
        task = self._loop.create_task(coro, **kwargs)
        # Even a task that finished inside create_task() (an eager one) is
        # counted until its done-callback has run.
        self._live.add(task)
        task.add_done_callback(self._child_finished)
        return task

    def _abort(self):
        if self._aborting:
            return
        self._aborting = True
        for child in self._live:
            if not child.done():
                child.cancel()

    def _child_finished(self, task):
        self._live.discard(task)
        if not self._live and self._emptied is not None and not self._emptied.done():
            self._emptied.set_result(None)
        exc = None if task.cancelled() else task.exception()
        if exc is None:
            return
        self._errors.append(exc)
        self._note_stop(exc)
        if self._parent.done():
            self._loop.call_exception_handler({
                'message': f'Task {task!r} has errored out but its parent '
                           f'task {self._parent} is already completed',
                'exception': exc,
                'task': task,
            })
        elif not self._aborting and not self._parent_cancelled:
            self._abort()
            self._parent_cancelled = True
            self._parent.cancel()
