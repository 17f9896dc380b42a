# profile's command line, run in-process through profile.main(): the
# target runs as __main__ with the words after it as its sys.argv, -o
# saves the statistics for pstats, -s orders the printed table, and -m
# takes a module name in place of a script.
import contextlib
import io
import os
import sys
import tempfile
import profile
import pstats

tmp = tempfile.mkdtemp()
script = os.path.join(tmp, "job.py")
with open(script, "w") as f:
    f.write("import sys\n"
            "def work(n):\n"
            "    return sum(range(n))\n"
            "print('script', __name__, __file__ == sys.argv[0], __spec__)\n"
            "print('argv', sys.argv[1:])\n"
            "print('own directory first', sys.path[0] == %r)\n"
            "print('work', work(4))\n" % tmp)
os.mkdir(os.path.join(tmp, "kit"))
with open(os.path.join(tmp, "kit", "__init__.py"), "w") as f:
    f.write("")
with open(os.path.join(tmp, "kit", "parts.py"), "w") as f:
    f.write("def size():\n    return 3\n")
with open(os.path.join(tmp, "kit", "tool.py"), "w") as f:
    f.write("import sys\n"
            "from .parts import size\n"
            "print('module', __name__, __spec__.name, __package__,\n"
            "      __file__ == __spec__.origin)\n"
            "print('argv', sys.argv[1:], 'size', size())\n")


def command(*words):
    saved_argv, saved_path = sys.argv[:], sys.path[:]
    sys.argv[:] = ["profile.py", *words]
    try:
        profile.main()
    except SystemExit as e:
        print("exit", repr(e.code))
    finally:
        sys.argv[:] = saved_argv
        sys.path[:] = saved_path


def names(path):
    return sorted(key[2] for key in pstats.Stats(path).stats)


print("-- a script, saved with -o; options after the script are its own")
out = os.path.join(tmp, "job.prof")
command("-o", out, script, "one", "-s", "--two")
found = names(out)
print("work" in found, "<module>" in found)

print("-- printed to stdout, ordered by -s")
printed = io.StringIO()
with contextlib.redirect_stdout(printed):
    command("-s", "cumulative", script)
lines = printed.getvalue().split("\n")
print([line for line in lines if line.startswith(("script", "Ordered", "   Ordered"))])
print(any(line.endswith("(work)") for line in lines))

print("-- -m runs a module of a package as __main__")
sys.path.insert(0, tmp)
out = os.path.join(tmp, "tool.prof")
command("-o", out, "-m", "kit.tool", "x")
found = names(out)
print("size" in found, "<module>" in found)
command("-m", "kit.absent")

print("-- no target")
command()
command("-o", out)
