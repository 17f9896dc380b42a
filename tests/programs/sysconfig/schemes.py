# sysconfig's install schemes and configuration variables: the templates of
# each scheme and their expansion with given variables, the user base taken
# from PYTHONUSERBASE, the variables computed from the running interpreter,
# the cached dict, and the errors.
import os
import sys

# Set before sysconfig computes its variables on first use.
os.environ["PYTHONUSERBASE"] = "/ub"
import sysconfig

names = sysconfig.get_path_names()
print(names)
for scheme in sysconfig.get_scheme_names():
    templates = sysconfig.get_paths(scheme, expand=False)
    print(scheme, [n for n in names if n not in templates], list(templates) == [n for n in names if n in templates])

given = {"base": "/b", "platbase": "/pb", "installed_base": "/ib", "installed_platbase": "/ipb",
         "platlibdir": "lib64", "implementation_lower": "python", "py_version_short": "3.14",
         "abi_thread": "t", "abiflags": "t", "userbase": "/u"}
for scheme in ("posix_prefix", "posix_home", "posix_user"):
    for name, path in sysconfig.get_paths(scheme, vars=given).items():
        print(scheme, name, path)
print(sysconfig.get_paths("venv", vars=given) == sysconfig.get_paths("posix_prefix", vars=given))

print(sysconfig.get_config_var("userbase"), sysconfig.get_path("scripts", "posix_user"),
      sysconfig.get_path("purelib", "posix_user"))

cv = sysconfig.get_config_vars()
print(cv is sysconfig.get_config_vars(), cv["py_version_short"], cv["py_version_nodot"], cv["VERSION"],
      cv["py_version"].startswith("3.14."), cv["abi_thread"], cv["implementation_lower"])
print(cv["prefix"] == sys.prefix, cv["installed_base"] == sys.base_prefix, cv["platbase"] == sys.exec_prefix,
      cv["LIBDEST"] == sys._stdlib_dir)
print(sysconfig.get_paths()["platstdlib"] == sys._stdlib_dir, sysconfig.get_default_scheme(),
      [sysconfig.get_preferred_scheme(k) for k in ("prefix", "home", "user")])
print(sysconfig.is_python_build())

for call in (lambda: sysconfig.get_paths("nt"), lambda: sysconfig.get_path("platinclude", "posix_user")):
    try:
        call()
    except KeyError as e:
        print("KeyError", e)
