# A program that does not compile runs nothing and ends with status 1.
print("never")
x = (
