"""TaskGroup: tasks that are waited for together and fail together."""

__all__ = ('TaskGroup',)

# A group is entered by one parent task.  The first child that fails puts
# the group in "aborting": every other child is cancelled and, if the parent
# is still inside the block, the parent too (a cancellation the group takes
# back with uncancel() when the block ends).  __aexit__ waits until no child
# is left, then decides what leaves the block: KeyboardInterrupt or
# SystemExit first, then the children's errors (with a non-cancellation
# error of the block itself) as a BaseExceptionGroup, then a CancelledError
# that did not come from the group.

from _asyncio import current_task

from . import events, exceptions


def _is_fatal(exc):
    return isinstance(exc, (SystemExit, KeyboardInterrupt))


class TaskGroup:
    """Asynchronous context manager holding a group of tasks:

        async with asyncio.TaskGroup() as tg:
            tg.create_task(work())

    The block ends once every task of the group has finished."""

    def __init__(self):
        self._in_use = False
        self._leaving = False       # __aexit__ has started
        self._winding_down = False
        self._loop = None
        self._parent = None
        self._cancelled_parent = False
        self._children = set()
        self._failures = []
        self._fatal = None
        self._all_done = None       # future __aexit__ sleeps on

    def __repr__(self):
        words = ['']
        if self._children:
            words.append(f'tasks={len(self._children)}')
        if self._failures:
            words.append(f'errors={len(self._failures)}')
        if self._winding_down:
            words.append('cancelling')
        elif self._in_use:
            words.append('entered')
        return f"<TaskGroup{' '.join(words)}>"

    async def __aenter__(self):
        if self._in_use:
            raise RuntimeError(f'TaskGroup {self!r} has already been entered')
        self._loop = events.get_running_loop()
        self._parent = current_task(self._loop)
        if self._parent is None:
            raise RuntimeError(f'TaskGroup {self!r} cannot determine the parent task')
        self._in_use = True
        return self

    async def __aexit__(self, exc_type, exc, tb):
        try:
            return await self._finish(exc)
        finally:
            # Exceptions hold frames: do not keep them reachable from here.
            self._parent = self._failures = self._fatal = None
            exc = None

    async def _finish(self, exc):
        self._leaving = True
        if exc is not None and _is_fatal(exc) and self._fatal is None:
            self._fatal = exc
        passing_cancel = exc if isinstance(exc, exceptions.CancelledError) else None
        if exc is not None and not self._winding_down:
            self._cancel_children()

        while self._children:
            self._all_done = self._loop.create_future()
            try:
                await self._all_done
            except exceptions.CancelledError as outside:
                # The parent was cancelled from outside while waiting.
                if not self._winding_down:
                    passing_cancel = outside
                    self._cancel_children()
            self._all_done = None

        if self._fatal is not None:
            raise self._fatal
        if self._cancelled_parent and self._parent.uncancel() == 0:
            passing_cancel = None       # the only cancellation was the group's own
        errors = self._failures
        if passing_cancel is not None and not errors:
            raise passing_cancel
        if exc is not None and not isinstance(exc, exceptions.CancelledError):
            errors.append(exc)
        if errors:
            if self._parent.cancelling():
                # Keep an outside cancellation pending (and its count as it was).
                self._parent.uncancel()
                self._parent.cancel()
            raise BaseExceptionGroup('unhandled errors in a TaskGroup', errors) from None
        return None

    def create_task(self, coro, **kwargs):
        """Start coro as a task of the group and return the task."""
        refusal = None
        if not self._in_use:
            refusal = f'TaskGroup {self!r} has not been entered'
        elif self._leaving and not self._children:
            refusal = f'TaskGroup {self!r} is finished'
        elif self._winding_down:
            refusal = f'TaskGroup {self!r} is shutting down'
        if refusal is not None:
            close = getattr(coro, 'close', None)
            if close is not None:
                close()
            raise RuntimeError(refusal)
        task = self._loop.create_task(coro, **kwargs)
        if task.done():
            # An eager task may finish inside create_task().
            self._child_done(task)
        else:
            self._children.add(task)
            task.add_done_callback(self._child_done)
        return task

    def _cancel_children(self):
        self._winding_down = True
        for child in self._children:
            if not child.done():
                child.cancel()

    def _child_done(self, task):
        self._children.discard(task)
        if self._all_done is not None and not self._children and not self._all_done.done():
            self._all_done.set_result(True)
        if task.cancelled():
            return
        exc = task.exception()
        if exc is None:
            return
        self._failures.append(exc)
        if _is_fatal(exc) and self._fatal is None:
            self._fatal = exc
        if self._parent.done():
            self._loop.call_exception_handler({
                'message': f'Task {task!r} has errored out but its parent '
                           f'task {self._parent} is already completed',
                'exception': exc,
                'task': task,
            })
            return
        if not self._winding_down and not self._cancelled_parent:
            self._cancel_children()
            self._cancelled_parent = True
            self._parent.cancel()
