# Two threads feed one multibyte incremental decoder and one encoder. Each
# call copies the state out and stores it back, so concurrent use gives no
# defined combined text, but every call returns text or bytes and the
# objects stay usable.
import _thread
import codecs

dec = codecs.getincrementaldecoder("gbk")("replace")
enc = codecs.getincrementalencoder("iso2022_jp")()
DATA = "中文".encode("gbk") * 4
problems = []
done = _thread.allocate_lock()
left = [2]
count_lock = _thread.allocate_lock()

def worker(n):
    try:
        for i in range(2000):
            s = dec.decode(DATA[i % 3:i % 3 + 5])
            if not isinstance(s, str):
                problems.append("decode")
            b = enc.encode("\u3042a" if n else "b\u4e00")
            if not isinstance(b, bytes):
                problems.append("encode")
            if i % 100 == 0:
                dec.getstate()
                enc.getstate()
    except Exception as e:
        problems.append(repr(e))
    with count_lock:
        left[0] -= 1
        if left[0] == 0:
            done.release()

done.acquire()
_thread.start_new_thread(worker, (0,))
_thread.start_new_thread(worker, (1,))
done.acquire()
dec.reset()
enc.reset()
print(problems)
print(dec.decode(DATA, True) == "中文" * 4, enc.encode("\u3042", True))
