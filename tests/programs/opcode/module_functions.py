# stack_effect's accepted opcodes, jump selection and errors; the name lists;
# the constants; get_executor's binding.
import _opcode

def show(*args, message=True, **kw):
    try:
        print(_opcode.stack_effect(*args, **kw))
    except (TypeError, ValueError, OverflowError) as e:
        print(type(e).__name__, e) if message else print(type(e).__name__)

show(264, jump=True)      # SETUP_FINALLY: the handler path pushes one
show(264, jump=False)
show(264)
show(263)                 # SETUP_CLEANUP: two on the handler path
show(265, jump=1)         # a non-bool jump is tested for truth
show(265, jump=0)
show(82, 0)               # LOAD_CONST pushes one
show(31)                  # POP_TOP
show(46, 3)               # BUILD_LIST 3
show(4)                   # CALL_FUNCTION_EX
show(250, 1)              # instrumented forms are accepted: INSTRUMENTED_CALL 1
show(130)                 # specialised forms are refused
show(3)
show(121)
show(-1)
show(65536)
show(46, -1)
show(46, "x")
# The binder words these.
show(46, 2**32, message=False)
show("46", message=False)
show(46, 1, 2, message=False)
show(46, 1, bogus=1, message=False)
show(message=False)

class Bad:
    def __bool__(self):
        raise RuntimeError("no")
show(264, jump=Bad())

ops = _opcode.get_nb_ops()
print(len(ops), ops[0], ops[13], ops[26])
print(len(_opcode.get_intrinsic1_descs()), _opcode.get_intrinsic1_descs()[6])
print(_opcode.get_intrinsic2_descs()[-1])
print(_opcode.get_special_method_names())
print(_opcode.get_executor("code", 0), _opcode.get_specialization_stats())
try:
    _opcode.get_executor("code", "0")
except TypeError:
    print("TypeError")
print(_opcode.ENABLE_SPECIALIZATION == True, _opcode.ENABLE_SPECIALIZATION is True,
      type(_opcode.ENABLE_SPECIALIZATION_FT).__name__)
print(_opcode.__doc__)
# The one-argument functions and get_executor take their arguments by
# position only, and their signatures say so.
import inspect
print(inspect.signature(_opcode.is_valid), inspect.signature(_opcode.has_free),
      inspect.signature(_opcode.get_executor))
try:
    _opcode.is_valid(opcode=1)
except TypeError:
    print("is_valid refuses a keyword")
