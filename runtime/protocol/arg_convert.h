// Argument conversions shared by native modules: int to a machine integer,
// str to owned text, str/bytes to a NUL-terminated text, an object to a file
// descriptor, str or bytes-like to an ASCII buffer, a number to a complex
// value, a sequence's length, and a class taken from a module.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/numbers/complex.h"

namespace dz {

// An int instance as a signed 64-bit value: TypeError "Expected type 'int'
// but '<class>' found." for another class, RuntimeError "Expected payload
// ..." for an int subclass instance without an int payload, OverflowError
// beyond 64 bits.
CallResult<int64_t> int_arg_convert(VirtualMachine& vm, ObjectHeader* obj);

// An owned UTF-8 copy of a str: TypeError "Expected type 'str' ..." for
// another class; RuntimeError "Expected payload 'str' ..." for a str without
// a str payload or one holding lone surrogates (no UTF-8 form).
CallResult<std::string> string_from_str_arg(VirtualMachine& vm, ObjectHeader* obj);

// A str (its WTF-8 bytes) or bytes as a text for a C interface (c_str() of
// the result is NUL-terminated): ValueError "embedded null character" when a
// byte is 0, TypeError "expected str or bytes, not <class>" otherwise.
CallResult<std::string> text_or_bytes_to_cstring(VirtualMachine& vm, ObjectHeader* obj);

// The bytes of a str (its WTF-8 text) or of a contiguous bytes-like object,
// held for as long as this record lives.
class TextOrBufferArg {
public:
    TextOrBufferArg() = default;
    TextOrBufferArg(const TextOrBufferArg&) = delete;
    TextOrBufferArg& operator=(const TextOrBufferArg&) = delete;
    ~TextOrBufferArg() { reset(); }
    std::string_view bytes() const { return bytes_; }
    // The str itself when the argument was one, else null.
    ObjectHeader* str() const { return str_.get(); }

    // Fills the record from a str or from a buffer export of obj.
    VoidResult fill(VirtualMachine& vm, ObjectHeader* obj);
    void reset();

private:
    OwnedRef str_;
    PyBuffer view_;
    std::string_view bytes_;
    bool borrowed_ = false;
};

// As TextOrBufferArg::fill, for the arguments of the ASCII codecs: a str
// must hold only ASCII characters (ValueError "string argument should
// contain only ASCII characters"); anything else must export a contiguous
// buffer (TypeError "a bytes-like object is required, not '<class>'").
VoidResult ascii_buffer_arg(VirtualMachine& vm, ObjectHeader* obj, TextOrBufferArg& out);

// A file descriptor: an int, or the int that obj.fileno() returns.
// TypeError "argument must be an int, or have a fileno() method." /
// "fileno() returned a non-integer"; OverflowError beyond 32 bits; ValueError
// "file descriptor cannot be a negative integer (<n>)".
CallResult<int32_t> fd_from_object(VirtualMachine& vm, ObjectHeader* obj);

// complex, __complex__, __float__ or __index__; TypeError "must be real
// number, not <class>" for anything else.
CallResult<ComplexParts> complex_arg_convert(VirtualMachine& vm, ObjectHeader* obj);

// len() through the sequence slot only: TypeError "<class> is not a
// sequence" for a mapping, "object of type '<class>' has no len()" otherwise.
CallResult<int64_t> sequence_length(VirtualMachine& vm, ObjectHeader* obj);

// The class `cls_name` of module `module_name` (imported when needed):
// the import's or the attribute lookup's error, or TypeError
// "<module>.<name> is not a class".
ObjResult import_class_from_module(VirtualMachine& vm, std::string_view module_name,
                                   std::string_view cls_name);

// Absent (null) for None, else the object.
OwnedRef none_as_absent_ref(VirtualMachine& vm, OwnedRef obj);

// The call slots of an object's class, read once for a caller that calls
// the same object repeatedly: TypeError "'<class>' object is not callable"
// when the class has no call slot.
struct CallSlots {
    ObjectHeader* callable;  // borrowed
    CallFunc call;
    VectorcallFunc vectorcall;  // may be null
};
CallResult<CallSlots> get_call_slot(VirtualMachine& vm, ObjectHeader* obj);

// A text with its str hash computed once, for looking a name up in a
// name-keyed map without making a str object.
struct TextKey {
    std::string_view text;
    int64_t hash;
};
TextKey make_text_key(std::string_view text);

}  // namespace dz
