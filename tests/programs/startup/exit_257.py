# SystemExit with an int code: the status is its low 8 bits.
print("before")
raise SystemExit(257)
