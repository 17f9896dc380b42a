# A thread blocked in os.system does not hold up the other threads: a
# collection (which stops the world) completes while the shell waits for
# input that only the main thread sends afterwards.
import gc, os, threading

r, w = os.pipe()
os.set_inheritable(r, True)
started = threading.Event()
result = []

def waiter():
    started.set()
    result.append(os.system("read line <&%d; test \"$line\" = go" % r))

t = threading.Thread(target=waiter)
t.start()
started.wait()
for _ in range(3):
    gc.collect()
print("collected while the shell waits")
os.write(w, b"go\n")
t.join()
print(result)
os.close(r)
os.close(w)
