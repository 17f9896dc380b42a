# exit(None) ends with status 0 and writes nothing to stderr.
print("done")
exit(None)
