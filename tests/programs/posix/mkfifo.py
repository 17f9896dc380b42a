# Named pipes from os.mkfifo: the default mode under a zero umask, dir_fd,
# an existing name, and data passing through the pipe between two opens.
import os, stat

d = "/tmp/dz_mkfifo_%d" % os.getpid()
os.mkdir(d)
old = os.umask(0)
try:
    path = os.path.join(d, "p")
    print(os.mkfifo(path))
    st = os.stat(path)
    print(stat.S_ISFIFO(st.st_mode), oct(stat.S_IMODE(st.st_mode)))

    dfd = os.open(d, os.O_RDONLY)
    os.mkfifo("q", 0o620, dir_fd=dfd)
    st = os.stat("q", dir_fd=dfd)
    print(stat.S_ISFIFO(st.st_mode), oct(stat.S_IMODE(st.st_mode)))
    os.close(dfd)
    print(os.mkfifo in os.supports_dir_fd)

    try:
        os.mkfifo(path)
    except FileExistsError as e:
        print("FileExistsError", e.errno == 17)

    # Opening both ends without blocking: the reader first, non-blocking.
    r = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    w = os.open(path, os.O_WRONLY)
    os.write(w, b"through the pipe")
    print(os.read(r, 100))
    os.close(w)
    os.close(r)
finally:
    os.umask(old)
    for name in os.listdir(d):
        os.unlink(os.path.join(d, name))
    os.rmdir(d)
