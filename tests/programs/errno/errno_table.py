import errno

# Values shared by two names: the later row of the table names the code.
print(errno.errorcode[11], errno.errorcode[35], errno.errorcode[95])
print(errno.EWOULDBLOCK == errno.EAGAIN, errno.EDEADLK == errno.EDEADLOCK, errno.EOPNOTSUPP == errno.ENOTSUP)
print(len(errno.errorcode))
print(errno.ENOENT, errno.errorcode[2])
print(errno.EPERM, errno.EINTR, errno.EPIPE, errno.ERANGE, errno.ETIMEDOUT, errno.EHWPOISON)
# Every name maps back to a code that maps to a name of the same value.
names = [n for n in dir(errno) if n.startswith("E")]
print(len(names))
print(all(getattr(errno, errno.errorcode[getattr(errno, n)]) == getattr(errno, n) for n in names))
print(sorted(errno.errorcode) == sorted(set(getattr(errno, n) for n in names)))
print(errno.__doc__.splitlines()[0])
print(hasattr(errno, "ENOTSUPP"), hasattr(errno, "EIEIO"))
