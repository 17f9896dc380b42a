# Dict equality walks the shorter dict (the right one when the lengths are
# equal) and asks the other through its class: a subclass's __missing__ or
# __getitem__ supplies the value (a subclass on the right is asked first, so
# both orders agree). Views compare their dicts the same way.
class Zeros(dict):
    def __missing__(self, key):
        return 0

class Doubled(dict):
    def __getitem__(self, key):
        return 2 * dict.__getitem__(self, key)

print(Zeros(a=0) == {"b": 0}, {"b": 0} == Zeros(a=0))
print(Zeros(a=0) != {"b": 1}, Zeros(a=1) == {"a": 1})
print(Doubled(a=1) == {"a": 2}, {"a": 2} == Doubled(a=1), Doubled(a=1) == {"a": 1})
print({"a": 1} == {"a": 1}, {"a": 1} == {"b": 1}, {"a": 1} == {"a": 1, "b": 2})
print(Zeros(a=0).items() == {"b": 0}.items(), Doubled(a=1).items() == {"a": 2}.items())
print(Zeros(a=0).keys() == {"b": 0}.keys())
