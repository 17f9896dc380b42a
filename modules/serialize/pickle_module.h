// The native module _pickle: the pickle stream format shared by the pickler
// (pickle_writer.cpp) and the unpickler (pickle_reader.cpp).
#pragma once

// Doc paragraphs shared by the module functions and the classes: the reading
// side's keyword arguments, and the writing side's fix_imports and
// buffer_callback.
#define DZ_PICKLE_DOC_READ_ARGS                                              \
    "The keyword arguments matter only for streams written by Python 2.\n"   \
    "fix_imports (true by default) turns the module and class names that\n" \
    "Python 2 used into the names they have now.  encoding and errors,\n"    \
    "'ASCII' and 'strict' by default, say how the 8-bit strings of such a\n" \
    "stream become str objects; the encoding 'bytes' keeps them as bytes\n"  \
    "objects, left undecoded.  buffers, when given, is an iterable that\n"   \
    "supplies, in order, the buffers that the writer handed out of band to\n" \
    "its buffer_callback."
#define DZ_PICKLE_DOC_WRITE_ARGS                                               \
    "fix_imports matters only for protocols 0, 1 and 2, which Python 2 can\n"  \
    "read: when it is true (the default), modules and classes that Python 2\n" \
    "knew under other names are written under those old names.\n\n"           \
    "buffer_callback, when not None, is called once with each PickleBuffer\n"  \
    "that the pickle refers to; a false result sends the buffer out of band\n" \
    "and the stream only notes its place, otherwise its bytes go in the\n"     \
    "stream.  It needs protocol 5."

#include <cstdint>
#include <string_view>

#include "runtime/object/result.h"

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kPickleModuleDef;

// The opcodes of pickle protocols 0 to 5, by their byte values.
namespace pickle_op {
// Protocols 0 and 1.
inline constexpr uint8_t MARK = '(';
inline constexpr uint8_t STOP = '.';
inline constexpr uint8_t POP = '0';
inline constexpr uint8_t POP_MARK = '1';
inline constexpr uint8_t DUP = '2';
inline constexpr uint8_t FLOAT = 'F';
inline constexpr uint8_t INT = 'I';
inline constexpr uint8_t BININT = 'J';
inline constexpr uint8_t BININT1 = 'K';
inline constexpr uint8_t LONG = 'L';
inline constexpr uint8_t BININT2 = 'M';
inline constexpr uint8_t NONE = 'N';
inline constexpr uint8_t PERSID = 'P';
inline constexpr uint8_t BINPERSID = 'Q';
inline constexpr uint8_t REDUCE = 'R';
inline constexpr uint8_t STRING = 'S';
inline constexpr uint8_t BINSTRING = 'T';
inline constexpr uint8_t SHORT_BINSTRING = 'U';
inline constexpr uint8_t UNICODE = 'V';
inline constexpr uint8_t BINUNICODE = 'X';
inline constexpr uint8_t APPEND = 'a';
inline constexpr uint8_t BUILD = 'b';
inline constexpr uint8_t GLOBAL = 'c';
inline constexpr uint8_t DICT = 'd';
inline constexpr uint8_t EMPTY_DICT = '}';
inline constexpr uint8_t APPENDS = 'e';
inline constexpr uint8_t GET = 'g';
inline constexpr uint8_t BINGET = 'h';
inline constexpr uint8_t INST = 'i';
inline constexpr uint8_t LONG_BINGET = 'j';
inline constexpr uint8_t LIST = 'l';
inline constexpr uint8_t EMPTY_LIST = ']';
inline constexpr uint8_t OBJ = 'o';
inline constexpr uint8_t PUT = 'p';
inline constexpr uint8_t BINPUT = 'q';
inline constexpr uint8_t LONG_BINPUT = 'r';
inline constexpr uint8_t SETITEM = 's';
inline constexpr uint8_t TUPLE = 't';
inline constexpr uint8_t EMPTY_TUPLE = ')';
inline constexpr uint8_t SETITEMS = 'u';
inline constexpr uint8_t BINFLOAT = 'G';
// Protocol 2.
inline constexpr uint8_t PROTO = 0x80;
inline constexpr uint8_t NEWOBJ = 0x81;
inline constexpr uint8_t EXT1 = 0x82;
inline constexpr uint8_t EXT2 = 0x83;
inline constexpr uint8_t EXT4 = 0x84;
inline constexpr uint8_t TUPLE1 = 0x85;
inline constexpr uint8_t TUPLE2 = 0x86;
inline constexpr uint8_t TUPLE3 = 0x87;
inline constexpr uint8_t NEWTRUE = 0x88;
inline constexpr uint8_t NEWFALSE = 0x89;
inline constexpr uint8_t LONG1 = 0x8a;
inline constexpr uint8_t LONG4 = 0x8b;
// Protocol 3.
inline constexpr uint8_t BINBYTES = 'B';
inline constexpr uint8_t SHORT_BINBYTES = 'C';
// Protocol 4.
inline constexpr uint8_t SHORT_BINUNICODE = 0x8c;
inline constexpr uint8_t BINUNICODE8 = 0x8d;
inline constexpr uint8_t BINBYTES8 = 0x8e;
inline constexpr uint8_t EMPTY_SET = 0x8f;
inline constexpr uint8_t ADDITEMS = 0x90;
inline constexpr uint8_t FROZENSET = 0x91;
inline constexpr uint8_t NEWOBJ_EX = 0x92;
inline constexpr uint8_t STACK_GLOBAL = 0x93;
inline constexpr uint8_t MEMOIZE = 0x94;
inline constexpr uint8_t FRAME = 0x95;
// Protocol 5.
inline constexpr uint8_t BYTEARRAY8 = 0x96;
inline constexpr uint8_t NEXT_BUFFER = 0x97;
inline constexpr uint8_t READONLY_BUFFER = 0x98;
}  // namespace pickle_op

inline constexpr int kPickleHighestProtocol = 5;
inline constexpr int kPickleDefaultProtocol = 5;

struct VirtualMachine;
struct ObjectHeader;
struct FuncArgs;
struct CallDescription;

// The module's exception classes, each made once per process on first use
// (PicklingError and UnpicklingError derive from PickleError).
ObjectHeader* pickle_error_class(VirtualMachine& vm);
ObjectHeader* pickling_error_class(VirtualMachine& vm);
ObjectHeader* unpickling_error_class(VirtualMachine& vm);
PyErr new_pickling_error(VirtualMachine& vm, std::string_view msg);
PyErr new_unpickling_error(VirtualMachine& vm, std::string_view msg);

// The __reduce__ value of a memo proxy, given a dict copy of its memo:
// (dict, (), None, None, iter(copy.items())), so copy.copy and pickling both
// rebuild a plain dict of the memo.
ObjResult memo_proxy_reduce_value(VirtualMachine& vm, ObjectHeader* memo_copy);

// The classes and module functions each side adds to the module.
// Writer side (pickle_writer.cpp): Pickler, PicklerMemoProxy, PickleBuffer,
// dump, dumps. Reader side (pickle_reader.cpp): Unpickler,
// UnpicklerMemoProxy, load, loads.
ObjectHeader* pickle_buffer_class();
ObjectHeader* pickler_class();
ObjectHeader* pickler_memo_proxy_class();
ObjectHeader* unpickler_class();
ObjectHeader* unpickler_memo_proxy_class();

// The module functions: dump and dumps (writer side), load and loads (reader
// side). Each binds its own arguments.
ObjResult pickle_fn_dump(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult pickle_fn_dumps(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult pickle_fn_load(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult pickle_fn_loads(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

}  // namespace dz
