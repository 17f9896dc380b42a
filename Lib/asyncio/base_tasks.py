"""What every task class shares: the words of its repr and its stack views.

The native Task calls _task_repr_info(), _task_get_stack() and
_task_print_stack() by name."""

__all__ = ()

import traceback

from . import base_futures


def _coroutine_text(coro):
    """'name() running at file:line' while coro is suspended, 'name() done,
    defined at file:line' once it has finished; repr(coro) for objects
    without code."""
    name = getattr(coro, '__qualname__', None) or getattr(coro, '__name__', None)
    code = frame = None
    for prefix in ('cr', 'gi', 'ag'):
        if hasattr(coro, prefix + '_code'):
            code = getattr(coro, prefix + '_code')
            frame = getattr(coro, prefix + '_frame', None)
            break
    if code is None or not name:
        return repr(coro)
    if frame is not None:
        return f'{name}() running at {code.co_filename}:{frame.f_lineno}'
    return f'{name}() done, defined at {code.co_filename}:{code.co_firstlineno}'


def _task_repr_info(task):
    """Return the words describing task, as its repr shows them."""
    words = base_futures._future_repr_info(task)
    if task.cancelling() and not task.done():
        words[0] = 'cancelling'
    about = [f'name={task.get_name()!r}']
    coro = task._coro
    if coro:
        about.append(f'coro=<{_coroutine_text(coro)}>')
    if task._fut_waiter is not None:
        about.append(f'wait_for={task._fut_waiter!r}')
    words[1:1] = about
    return words


def _suspended_frame(coro):
    for attr in ('cr_frame', 'gi_frame', 'ag_frame'):
        if hasattr(coro, attr):
            return getattr(coro, attr)
    return None


def _task_get_stack(task, limit):
    """Frames of task, oldest first: where a pending coroutine is suspended
    (the newest `limit` of them), or the traceback of the exception that
    ended it (the oldest `limit`); [] otherwise."""
    frame = _suspended_frame(task._coro)
    if frame is not None:
        newest_first = []
        while frame is not None and (limit is None or len(newest_first) < limit):
            newest_first.append(frame)
            frame = frame.f_back
        return newest_first[::-1]
    exc = task._exception
    frames = []
    tb = exc.__traceback__ if exc is not None else None
    while tb is not None and (limit is None or len(frames) < limit):
        frames.append(tb.tb_frame)
        tb = tb.tb_next
    return frames


def _task_print_stack(task, limit, file):
    """Print to file the frames _task_get_stack() gives, under a heading that
    says whether they are a stack or a traceback, and then the exception."""
    frames = task.get_stack(limit=limit)
    summary = traceback.StackSummary.extract(((f, f.f_lineno) for f in frames))
    exc = task._exception
    if not frames:
        heading = f'No stack for {task!r}'
    elif exc is not None:
        heading = f'Traceback for {task!r} (most recent call last):'
    else:
        heading = f'Stack for {task!r} (most recent call last):'
    print(heading, file=file)
    print(''.join(summary.format()), file=file, end='')
    if exc is not None:
        print(''.join(traceback.format_exception_only(exc)), file=file, end='')
