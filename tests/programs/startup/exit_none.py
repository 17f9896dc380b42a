# A bare SystemExit (code None) ends with status 0; output is flushed.
print("partial", end="")
raise SystemExit
