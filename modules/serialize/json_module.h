// The native module _json: JSON string scanning and escaping for the json
// package.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kJsonModuleDef;

// A malformed JSON string literal: the message and the character index it
// reports.
struct JsonScanError {
    const char* message;  // static text, or empty when `text` holds it
    std::string text;
    int64_t pos;
};

// Decodes the body of a JSON string literal: `in` starts just after the
// opening quote, whose following character has index `base` in the
// document. On success `out` holds the decoded WTF-8 text, `end` the
// character index after the closing quote and `consumed` the bytes read
// (closing quote included).
bool json_scan_string(std::string_view in, int64_t base, bool strict, std::string& out, int64_t& end,
                      size_t& consumed, JsonScanError& err);

// The JSON string literal of a WTF-8 text, quotes included; with `ascii`
// every character outside printable ASCII is escaped.
std::string json_escape_string(std::string_view text, bool ascii);
// The same, appended to `out`.
void json_escape_append(std::string_view text, bool ascii, std::string& out);

struct VirtualMachine;
struct ObjectHeader;
class PyErr;
// json.JSONDecodeError(message, doc, position), looked up afresh each time.
PyErr json_decode_error(VirtualMachine& vm, const JsonScanError& err, ObjectHeader* doc);
// The class _json.Scanner (make_scanner).
ObjectHeader* json_scanner_class();
// The class _json.Encoder (make_encoder).
ObjectHeader* json_encoder_class();

}  // namespace dz
