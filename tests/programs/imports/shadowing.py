# Modules whose files lie in the program's directory (the working directory
# for a program read from standard input) may shadow other modules: the
# errors of missing attributes and names say so.
import posix
import sys

root = f"/tmp/dz_imports_shadow_{posix.getpid()}"
files = {
    "random.py": "VALUE = 1\n",
    "string/__init__.py": "",
    "mylib.py": "import mylib_user\n",
    "mylib_user.py": "import mylib\ntry:\n    mylib.missing\nexcept AttributeError as e:\n    print('user:', str(e).replace(__file__.rpartition('/')[0], 'ROOT'))\n",
    "plain.py": "",
}
old_cwd = posix.getcwd()
posix.mkdir(root)
posix.mkdir(root + "/string")
for rel, text in files.items():
    with open(f"{root}/{rel}", "w") as f:
        f.write(text)
posix.chdir(root)
sys.path.insert(0, root)
saved = {name: sys.modules.pop(name) for name in ("random", "string") if name in sys.modules}

def show(e):
    print(type(e).__name__, "|", str(e).replace(root, "ROOT"))

try:
    import random
    try:
        random.randint
    except AttributeError as e:
        show(e)
    try:
        from random import randint
    except ImportError as e:
        show(e)
    import string
    try:
        string.ascii_letters
    except AttributeError as e:
        show(e)
    import mylib
    import plain
    for attempt in ("plain.nothing", "from plain import nothing"):
        try:
            if attempt.startswith("from"):
                from plain import nothing
            else:
                plain.nothing
        except (AttributeError, ImportError) as e:
            show(e)
    # A spec without a location names no file.
    plain.__spec__.has_location = False
    try:
        plain.nothing
    except AttributeError as e:
        show(e)
    try:
        from plain import nothing
    except ImportError as e:
        show(e)
finally:
    posix.chdir(old_cwd)
    sys.path.remove(root)
    for name in ("random", "string", "mylib", "mylib_user", "plain"):
        sys.modules.pop(name, None)
    sys.modules.update(saved)
    for rel in files:
        posix.unlink(f"{root}/{rel}")
    for d in (root + "/string", root):
        for name in posix.listdir(d):
            if name == "__pycache__":
                for f in posix.listdir(f"{d}/{name}"):
                    posix.unlink(f"{d}/{name}/{f}")
                posix.rmdir(f"{d}/{name}")
    posix.rmdir(root + "/string")
    posix.rmdir(root)
