// Direct access of the object core to dict storage: lookups and stores by
// text key (attribute dicts, module globals, keyword maps), the membership
// test by str key, and the __missing__ hook of dict subclasses.
#pragma once
#include <cstdint>
#include <string_view>

#include "types/containers/dict_storage.h"

namespace dz {

// The value stored under the text, or null; an error from a comparison
// with a stored key that is not an exact str.
ObjResult dict_get_str_key(VirtualMachine& vm, DictStorage& s, std::string_view text);
// Like dict_get_str_key, for a caller that already has the text's hash.
ObjResult dict_lookup_str_hashed(VirtualMachine& vm, DictStorage& s, std::string_view text,
                                 int64_t hash);
// Like dict_lookup_str_hashed for the str object `key` itself (text and
// hash its own): a stored key that is the same object matches at once.
ObjResult dict_lookup_str_object(VirtualMachine& vm, DictStorage& s, ObjectHeader* key, std::string_view text,
                                 int64_t hash);
// Found: the entry's position and slot; else the slot for a new entry.
CallResult<bool> dict_find_str_slot(VirtualMachine& vm, DictStorage& s, std::string_view text,
                                    int64_t hash, DictProbe& out);
// text == obj: bytes for an exact str, else rich == with a new str.
CallResult<bool> text_key_equals(VirtualMachine& vm, std::string_view text, ObjectHeader* obj);
// d[text] = value with a str key made from the text.
VoidResult dict_set_str_item(VirtualMachine& vm, ObjectHeader* d, std::string_view text,
                             ObjectHeader* value);
// The result of the class's __missing__(key); null when the class defines
// none.
ObjResult dict_call_missing(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key);
ObjResult dict_call_missing_str(VirtualMachine& vm, ObjectHeader* d, std::string_view text);
// key (a str) in d. A comparison error is returned, never taken as absent.
CallResult<bool> dict_contains(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key);

}  // namespace dz
