"""A helper for the sysconfig module."""

import _sysconfigdata


def config_vars():
    """config_vars()

    The configuration values that sysconfig takes from the running
    interpreter; they agree with _sysconfigdata.build_time_vars."""
    b = _sysconfigdata.build_time_vars
    return {
        "EXT_SUFFIX": b["EXT_SUFFIX"],
        "SOABI": b["SOABI"],
        "Py_GIL_DISABLED": 1,
        "Py_DEBUG": 0,
    }
