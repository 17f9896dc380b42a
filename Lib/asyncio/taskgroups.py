"""TaskGroup: tasks that live and fail together."""

__all__ = ('TaskGroup',)

from . import events, exceptions, tasks


def _fatal(exc):
    return isinstance(exc, (SystemExit, KeyboardInterrupt))


class TaskGroup:
    """Async context manager holding a group of tasks.

    Leaving the block waits for every task.  The first task that fails
    cancels the others and the block's task; the failures are then raised
    together as an ExceptionGroup.
    """

    def __init__(self):
        self._entered = False
        self._exiting = False
        self._aborting = False
        self._loop = None
        self._parent = None
        self._parent_cancelled_by_us = False
        self._tasks = set()
        self._errors = []
        self._fatal_error = None
        self._all_done = None

    def __repr__(self):
        words = ['']
        if self._tasks:
            words.append(f'tasks={len(self._tasks)}')
        if self._errors:
            words.append(f'errors={len(self._errors)}')
        if self._aborting:
            words.append('cancelling')
        elif self._entered:
            words.append('entered')
        return f"<TaskGroup{' '.join(words)}>"

    async def __aenter__(self):
        if self._entered:
            raise RuntimeError(f'TaskGroup {self!r} has already been entered')
        if self._loop is None:
            self._loop = events.get_running_loop()
        self._parent = tasks.current_task(self._loop)
        if self._parent is None:
            raise RuntimeError(f'TaskGroup {self!r} cannot determine the parent task')
        self._entered = True
        return self

    async def __aexit__(self, et, exc, tb):
        tb = None
        try:
            return await self._leave(et, exc)
        finally:
            self._parent = None
            self._errors = None
            self._fatal_error = None
            exc = None

    async def _leave(self, et, exc):
        self._exiting = True
        if exc is not None and _fatal(exc) and self._fatal_error is None:
            self._fatal_error = exc
        cancel_to_raise = exc if et is not None and issubclass(et, exceptions.CancelledError) else None
        if et is not None and not self._aborting:
            self._abort()

        while self._tasks:
            if self._all_done is None:
                self._all_done = self._loop.create_future()
            try:
                await self._all_done
            except exceptions.CancelledError as err:
                if not self._aborting:
                    cancel_to_raise = err
                    self._abort()
            self._all_done = None

        if self._fatal_error is not None:
            try:
                raise self._fatal_error
            finally:
                exc = None

        if self._parent_cancelled_by_us:
            # Our own cancel() of the parent is withdrawn; only a
            # cancellation from outside is passed on.
            if self._parent.uncancel() == 0:
                cancel_to_raise = None

        if cancel_to_raise is not None and not self._errors:
            try:
                raise cancel_to_raise
            finally:
                exc = None

        if et is not None and not issubclass(et, exceptions.CancelledError):
            self._errors.append(exc)

        if self._errors:
            try:
                raise BaseExceptionGroup('unhandled errors in a TaskGroup', self._errors) from None
            finally:
                exc = None
        return None

    def create_task(self, coro, **kwargs):
        """Start coro as a task of the group; returns the task."""
        if not self._entered:
            coro.close()
            raise RuntimeError(f'TaskGroup {self!r} has not been entered')
        if self._exiting and not self._tasks:
            coro.close()
            raise RuntimeError(f'TaskGroup {self!r} is finished')
        if self._aborting:
            coro.close()
            raise RuntimeError(f'TaskGroup {self!r} is shutting down')
        task = self._loop.create_task(coro, **kwargs)
        if task.done():
            self._child_done(task)
        else:
            self._tasks.add(task)
            task.add_done_callback(self._child_done)
        return task

    def _abort(self):
        self._aborting = True
        for t in self._tasks:
            if not t.done():
                t.cancel()

    def _child_done(self, task):
        self._tasks.discard(task)
        if self._all_done is not None and not self._tasks and not self._all_done.done():
            self._all_done.set_result(True)
        if task.cancelled():
            return
        exc = task.exception()
        if exc is None:
            return
        self._errors.append(exc)
        if _fatal(exc) and self._fatal_error is None:
            self._fatal_error = exc
        if self._parent.done():
            self._loop.call_exception_handler({
                'message': f'Task {task!r} has errored out but its parent '
                           f'task {self._parent} is already completed',
                'exception': exc,
                'task': task,
            })
            return
        if not self._aborting and not self._parent_cancelled_by_us:
            self._abort()
            self._parent_cancelled_by_us = True
            self._parent.cancel()
