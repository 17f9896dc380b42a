# Arguments whose conversion runs Python code that changes the receiver:
# the bytearray holds no lock while __buffer__, __index__ or iteration runs,
# so these complete (and see the change) instead of waiting forever.
ba = bytearray(b"abc")

class Grows:
    def __init__(self, data):
        self.data = data
    def __buffer__(self, flags):
        ba.append(33)
        return memoryview(self.data)

class Index:
    def __index__(self):
        ba.extend(b"?")
        return 97

print(ba == Grows(b"abc!"), ba)
print(ba < Grows(b"zzz"), ba)
print(ba + Grows(b"+"), ba)
print(ba.startswith(Grows(b"abc")), ba.endswith((b"x", Grows(b"!!!!"))), ba)
print(ba.find(Index()), Index() in ba, ba.count(Grows(b"!")), ba)
ba.extend(Grows(b"."))
print(ba)
ba[0:1] = Grows(b"A")
print(ba)
ba += Grows(b"#")
print(ba)
print(bytearray(b"-").join([Grows(b"x"), b"y"]), ba)
