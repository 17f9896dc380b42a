# A thread waiting for a connection that another thread is using from
# inside a user function must not hold up a stop of the world: the
# function's thread runs Python code there, and stops for it, while it
# holds the database. Here thread A spins inside slow() until released,
# thread B resets a cursor with rows still pending (its new execute) and
# drops the statement, and the main thread stops the world again and again
# (sys._current_frames) meanwhile.
import sqlite3
import sys
import threading

conn = sqlite3.connect(":memory:", check_same_thread=False)
inside = threading.Event()
state = {"release": False}


def slow(x):
    inside.set()
    while not state["release"]:
        pass
    return x * 10


conn.create_function("slow", 1, slow)
pending = conn.cursor()
pending.execute("select 1 union all select 2 union all select 3")
print("first row", pending.fetchone())

results = {}


def run_a():
    results["a"] = conn.execute("select slow(4)").fetchall()


def run_b():
    pending.execute("select 5")
    results["b"] = pending.fetchall()


a = threading.Thread(target=run_a)
a.start()
inside.wait()
b = threading.Thread(target=run_b)
b.start()
stops = 0
for _ in range(300):
    frames = sys._current_frames()
    stops += len(frames) >= 2
state["release"] = True
a.join()
b.join()
print("stops", stops == 300)
print("a", results["a"])
print("b", results["b"])
