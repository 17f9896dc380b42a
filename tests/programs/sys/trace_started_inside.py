# A trace or profile function installed while frames are already running
# still sees those frames return: their local trace function (f_trace)
# gets the "return" event, and the profile function gets it for every
# frame that returns after it was installed.
import sys

def global_trace(frame, event, arg):
    return None

def local(frame, event, arg):
    if event == "return":
        print("local:", event, frame.f_code.co_name, arg)
    return local

def inner():
    sys._getframe().f_trace = local
    sys.settrace(global_trace)
    return 42

def outer():
    inner()
    return "done"

outer()
sys.settrace(None)

seen = []
def prof(frame, event, arg):
    if event == "return":
        seen.append((frame.f_code.co_name, arg))

def start_profiling():
    sys.setprofile(prof)
    return 1

def caller():
    start_profiling()
    return 2

caller()
sys.setprofile(None)
print(seen)
