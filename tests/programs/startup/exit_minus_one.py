# SystemExit with -1 ends with status 255.
raise SystemExit(-1)
