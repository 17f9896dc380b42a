# A SystemExit whose code is neither None nor an int writes the code to
# stderr and ends with status 1; output printed before it stays.
print("before")
exit("goodbye")
