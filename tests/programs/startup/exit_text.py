# SystemExit with a text: the text and a line end on stderr, status 1.
raise SystemExit("leaving now")
