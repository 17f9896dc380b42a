# Build configuration: the build variables and their agreement with
# _sysconfig, the platform-specific module name, and sysconfig's functions.
import sys
import sysconfig
import _sysconfig
import _sysconfigdata

b = _sysconfigdata.build_time_vars
print(b["EXT_SUFFIX"], b["SOABI"], b["MULTIARCH"])
cv = _sysconfig.config_vars()
print(cv["EXT_SUFFIX"] == b["EXT_SUFFIX"], cv["SOABI"] == b["SOABI"], cv["Py_GIL_DISABLED"], cv["Py_DEBUG"])
print(list(b)[:4], b["TARGET"], b["BINDIR"] == sys.exec_prefix + "/bin")
print(sys.modules["_sysconfigdata_t_linux_"] is _sysconfigdata)
print(sysconfig.get_config_var("SOABI") == b["SOABI"], sysconfig.get_config_var("no such name"))
print(sysconfig.get_config_vars("EXT_SUFFIX", "Py_GIL_DISABLED"))
print(sysconfig.get_python_version(), sysconfig.get_platform().startswith("linux-"))
paths = sysconfig.get_paths()
print(sorted(paths) == sorted(sysconfig.get_path_names()))
print(paths["stdlib"] == sys._stdlib_dir, paths["scripts"] == sys.prefix + "/bin")
print(sysconfig.get_paths("posix_home", vars={"base": "/b", "installed_base": "/b"})["purelib"])
print(sysconfig.get_scheme_names(), sysconfig.get_path("data", "posix_user", {"userbase": "/u"}))
try:
    sysconfig.get_preferred_scheme("other")
except ValueError as e:
    print("ValueError:", e)
