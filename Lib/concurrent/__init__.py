"""Concurrent execution: thread pools, executors and interpreters."""
