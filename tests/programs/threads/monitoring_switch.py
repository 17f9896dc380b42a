# Threads run one function while another thread switches sys.monitoring
# events for it on and off (line and instruction markers placed and taken
# away under them, calls and branches instrumented and restored): every
# run computes the same result, and the events that arrive are whole.
import sys
import threading
import time
mon = sys.monitoring
E = mon.events
mon.use_tool_id(3, "switch")

def work(n):
    total = 0
    for i in range(n):
        if i % 3:
            total += len([i])
        else:
            total += abs(-i)
    x = 0x101
    return total + x

expected = work(40)
lock = threading.Lock()
seen = {"line": 0, "bad": 0}

def on_line(code, line):
    with lock:
        seen["line"] += 1
        if not isinstance(line, int):
            seen["bad"] += 1
def on_instruction(code, off):
    if off % 2:
        with lock:
            seen["bad"] += 1
def on_call(code, off, callee, arg0):
    if code is work.__code__ and callee not in (len, abs, range):
        with lock:
            seen["bad"] += 1

mon.register_callback(3, E.LINE, on_line)
mon.register_callback(3, E.INSTRUCTION, on_instruction)
mon.register_callback(3, E.CALL, on_call)
mon.register_callback(3, E.BRANCH, lambda code, a, b: None)

results = []
stop = threading.Event()
def runner():
    wrong = 0
    runs = 0
    while not stop.is_set() or runs < 20:
        if work(40) != expected:
            wrong += 1
        runs += 1
    with lock:
        results.append(wrong)

threads = [threading.Thread(target=runner) for _ in range(4)]
for t in threads:
    t.start()
sets = [E.LINE, E.INSTRUCTION | E.LINE, E.CALL | E.BRANCH, 0, E.LINE | E.CALL | E.JUMP, E.INSTRUCTION, 0]
for k in range(200):
    time.sleep(0.001)
    mon.set_local_events(3, work.__code__, sets[k % len(sets)])
    if k % 10 == 5:
        mon.set_events(3, E.CALL)
    elif k % 10 == 9:
        mon.set_events(3, 0)
stop.set()
for t in threads:
    t.join()
mon.set_events(3, 0)
mon.set_local_events(3, work.__code__, 0)
print(results, seen["bad"], work(40) == expected)
mon.free_tool_id(3)
