// The native module _csv: dialects and their registry (csv_dialect.cpp), the
// reader (csv_reader.cpp) and the writer (csv_writer.cpp). The csv module
// of the library builds DictReader, DictWriter and Sniffer on top of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/call/func_args.h"
#include "runtime/object/object.h"
#include "runtime/object/result.h"

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kCsvModuleDef;

enum class QuoteStyle : uint32_t { Minimal = 0, All = 1, Nonnumeric = 2, None = 3, Strings = 4, Notnull = 5 };

// A dialect character is one code point from U+0000 to U+00FF; kNoChar marks
// an absent quotechar or escapechar. The reader and the writer compare
// dialect characters with whole code points of the text, so U+0080..U+00FF
// match that character and never a byte of another one.
inline constexpr uint32_t kNoChar = 0xFFFFFFFFu;

// A validated dialect: the record inside every Dialect object, reader and
// writer, and the value of every registry entry.
struct PyDialect {
    static const ObjectVTable vtable;
    uint32_t delimiter = ',';
    uint32_t quotechar = '"';
    uint32_t escapechar = kNoChar;
    bool doublequote = true;
    bool skipinitialspace = false;
    std::string lineterminator = "\r\n";
    QuoteStyle quoting = QuoteStyle::Minimal;
    bool strict = false;
};

// What the arguments of reader, writer and register_dialect say about the
// dialect: a source (nothing, a registered name or a record read from an
// object) and the keyword overrides.
struct DialectOptions {
    enum class Source : uint8_t { Nothing, Name, Record } source = Source::Nothing;
    std::string name;
    PyDialect record;     // Source::Record
    uint32_t present = 0;  // one bit per overridden field (kOver*)
    PyDialect over;       // the override values
};
inline constexpr uint32_t kOverDelimiter = 1, kOverQuotechar = 2, kOverEscapechar = 4, kOverDoublequote = 8,
                          kOverSkipinitialspace = 16, kOverLineterminator = 32, kOverQuoting = 64,
                          kOverStrict = 128;

struct VirtualMachine;
struct ObjectHeader;

// Takes the `dialect` keyword (or else the first of `positional`) and the
// override keywords out of a call; leftover keywords are an error. `d`
// names the function in the messages of rejected values.
CallResult<DialectOptions> parse_dialect_options(VirtualMachine& vm, ObjectHeader* first_positional,
                                                 KwargsMap& kwargs, const CallDescription& d);
// The validated dialect the options describe.
CallResult<PyDialect> resolve_dialect(VirtualMachine& vm, const DialectOptions& options);
// A new object of exactly _csv.Dialect holding a copy of the record.
OwnedRef new_dialect_object(const PyDialect& record);
// _csv.Error, made once per process.
ObjectHeader* csv_error_class(VirtualMachine& vm);
PyErr new_csv_error(VirtualMachine& vm, std::string_view msg);
// The field size limit of the calling interpreter.
int32_t csv_field_size_limit(VirtualMachine& vm);

// The next code point of WTF-8 text at `p` (before `end`) and its length in
// bytes; ASCII is the inline fast path.
uint32_t csv_decode_slow(const unsigned char* p, const unsigned char* end, uint32_t& len);
inline uint32_t csv_next_char(const unsigned char* p, const unsigned char* end, uint32_t& len) {
    if (*p < 0x80) {
        len = 1;
        return *p;
    }
    return csv_decode_slow(p, end, len);
}
// Appends the UTF-8 form of a code point below U+0100.
inline void csv_append_char(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}
// The UnicodeDecodeError "csv not utf8" when `bytes` is not valid UTF-8
// (lone surrogates included); none otherwise.
VoidResult csv_check_utf8(VirtualMachine& vm, std::string_view bytes);

// The reader and writer classes and module functions.
extern const char* const kCsvReaderDoc;
extern const char* const kCsvWriterDoc;
ObjectHeader* csv_reader_class();
ObjectHeader* csv_writer_class();
ObjResult csv_fn_reader(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult csv_fn_writer(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

}  // namespace dz
