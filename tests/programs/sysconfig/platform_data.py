# sysconfig's platform tag, and the build variables read from the module
# registered under the name _sysconfigdata gives, even when a program has
# changed sys.abiflags before sysconfig first loads its variables.
import os
import sys
import types
import _sysconfigdata

stand_in = types.ModuleType("stand_in")
stand_in.build_time_vars = dict(_sysconfigdata.build_time_vars, STAND_IN="read")
sys.modules[_sysconfigdata.platform_module_name()] = stand_in
sys.abiflags = "x"

import sysconfig
print(sysconfig.get_config_var("STAND_IN"))
print(sysconfig.get_platform() == "linux-" + os.uname().machine)
