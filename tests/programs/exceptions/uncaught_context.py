print("before")
def compute():
    total = 1
    return totl
try:
    {}["a"]
except KeyError:
    compute()
