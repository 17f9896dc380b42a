"""Packages for running work concurrently: executors and interpreters."""
