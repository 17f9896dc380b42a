"""Helpers shared by every task class: reprs and stack views."""

import linecache
import reprlib
import traceback

from . import base_futures, coroutines


def _coro_text(coro):
    """'name() running at file:line' style description of a coroutine."""
    name = getattr(coro, '__qualname__', None) or getattr(coro, '__name__', None) \
        or type(coro).__name__
    frame = getattr(coro, 'cr_frame', None) or getattr(coro, 'gi_frame', None) \
        or getattr(coro, 'ag_frame', None)
    code = getattr(coro, 'cr_code', None) or getattr(coro, 'gi_code', None) \
        or getattr(coro, 'ag_code', None)
    if frame is not None:
        return f'{name}() running at {frame.f_code.co_filename}:{frame.f_lineno}'
    if code is not None:
        return f'{name}() done, defined at {code.co_filename}:{code.co_firstlineno}'
    return repr(coro)


def _task_repr_info(task):
    """Return the words that describe task in its repr."""
    words = base_futures._future_repr_info(task)
    if task.cancelling() and not task.done():
        words[0] = 'cancelling'
    words.insert(1, f'name={task.get_name()!r}')
    coro = task._coro
    if coro is not None:
        words.insert(2, f'coro=<{_coro_text(coro)}>')
    waiter = task._fut_waiter
    if waiter is not None:
        words.insert(3, f'wait_for={waiter!r}')
    return words


def _task_get_stack(task, limit):
    """Frames of the task's coroutine: the suspended stack while it runs,
    the traceback frames once it failed."""
    frames = []
    coro = task._coro
    if coro is not None and hasattr(coro, 'cr_frame'):
        frame = coro.cr_frame
    elif coro is not None and hasattr(coro, 'gi_frame'):
        frame = coro.gi_frame
    else:
        frame = None
    if frame is not None:
        # A suspended coroutine shows its own frame only.
        return [frame] if limit != 0 else []
    exc = task._exception
    tb = exc.__traceback__ if exc is not None else None
    while tb is not None:
        frames.append(tb.tb_frame)
        tb = tb.tb_next
    if limit is not None:
        if limit > 0:
            frames = frames[:limit]
        else:
            frames = frames[limit:] if limit else []
    return frames


def _task_print_stack(task, limit, file):
    """Print the task's stack (or its failure traceback) to file."""
    import sys
    if file is None:
        file = sys.stderr
    entries = []
    seen = set()
    for f in task.get_stack(limit=limit):
        lineno = f.f_lineno
        code = f.f_code
        filename = code.co_filename
        if filename not in seen:
            seen.add(filename)
            linecache.checkcache(filename)
        entries.append((filename, lineno, code.co_name, linecache.getline(filename, lineno)))
    exc = task._exception
    if not entries:
        print(f'No stack for {task!r}', file=file)
    elif exc is not None:
        print(f'Traceback for {task!r} (most recent call last):', file=file)
    else:
        print(f'Stack for {task!r} (most recent call last):', file=file)
    for filename, lineno, name, line in entries:
        print(f'  File "{filename}", line {lineno}, in {name}', file=file)
        if line:
            print(f'    {line.strip()}', file=file)
    if exc is not None:
        for text in traceback.format_exception_only(exc):
            print(text, file=file, end='')
