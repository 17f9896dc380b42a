// The byte-string methods that bytes and bytearray share (one body each,
// over the receiver's bytes; bytearray reads under its shared lock and
// returns new bytearray objects).
#pragma once
#include <cstdint>
#include <span>

namespace dz {

struct PyMethodDef;

// A class's method table: its own entries followed by the shared byte-string
// methods of bytes (bytearray false) or bytearray. Built once, kept for the
// life of the process.
const PyMethodDef* byte_string_method_table(std::span<const PyMethodDef> own, bool bytearray,
                                            uint32_t& count);

}  // namespace dz
