# String-valued configuration values: confstr and its name table.
import os
import posix

print(os.confstr is posix.confstr, os.confstr_names is posix.confstr_names)
path = os.confstr("CS_PATH")
print(type(path).__name__, path == os.confstr(os.confstr_names["CS_PATH"]), "/bin" in path.split(":"))
print(os.confstr("CS_GNU_LIBC_VERSION").startswith("glibc "))
print([k for k in os.confstr_names if not k.startswith("CS_")], os.confstr.__text_signature__)
for arg in ["cs_path", "CS_NOPE", 3.0, 99999]:
    try:
        os.confstr(arg)
    except Exception as e:
        print(type(e).__name__, e.errno if isinstance(e, OSError) else e)
