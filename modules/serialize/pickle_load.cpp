// The unpickler's load loop: one opcode at a time through the input layer
// (pickle_reader.cpp), against a value stack, a mark stack and the memo.
// The loop is iterative, so deep structures cost stack entries, not native
// frames. Objects it builds stay private to it until STOP hands the result
// out; everything reachable by other threads (the memo, find_class, the
// extension cache) goes through those objects' own locking operations.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "modules/serialize/pickle_module.h"
#include "modules/serialize/pickle_reader.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/bytes/bytearray.h"
#include "types/bytes/bytes.h"
#include "types/containers/dict.h"
#include "types/containers/list.h"
#include "types/containers/set.h"
#include "types/containers/set_table.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/bigint.h"
#include "types/numbers/kernel/float_text.h"
#include "types/text/codecs/codecs_internal.h"
#include "types/text/decode.h"
#include "types/text/unicode/ucd.h"
#include "types/text/wtf8.h"

namespace dz {

namespace {

namespace op = pickle_op;

// The message built in read_size spells this number out as text, so the two have to change
// together. A length equal to the limit still passes, since the test there is a strict
// greater-than.
constexpr uint64_t kMaxPickleSize = 2147483647;  // lengths above this are refused

// ---- text helpers ------------------------------------------------------------------------

// Decodes the character starting at s[i] (valid UTF-8); sets its length.
uint32_t utf8_at(std::string_view s, size_t i, size_t& n) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        n = 1;
        return b;
    }
    // The lead byte gives the length, and shifting 0x7F right by that length leaves its payload
    // bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4. For E2 82 AC the length is 3, the lead gives
    // 2, and the two 6-bit steps yield 0x20AC.
    int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    uint32_t cp = b & (0x7F >> len);
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    n = static_cast<size_t>(len);
    return cp;
}

// Trims Unicode white space at both ends of valid UTF-8 text.
std::string_view trim_space(std::string_view s) {
    size_t n = 0;
    while (!s.empty()) {
        uint32_t cp = utf8_at(s, 0, n);
        if (!ucd::is_space_char(cp)) break;
        s.remove_prefix(n);
    }
    // The end is trimmed by whole characters: start steps back over continuation bytes (10xxxxxx)
    // to the lead byte first. A trailing U+00A0 is C2 A0, so start moves from A0 to C2 and both
    // bytes go together; cutting one byte would leave broken UTF-8 behind.
    while (!s.empty()) {
        size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        uint32_t cp = utf8_at(s, start, n);
        if (!ucd::is_space_char(cp)) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

// Gatekeeper for utf8_at, trim_space and quoted_literal, which assume well-formed text. The opcode
// helpers call it on raw stream bytes before handing them on.
bool valid_utf8(std::string_view s) { return utf8_valid_prefix(s) == s.size(); }

// The decimal syntax of the text opcodes: an optional sign, a digit, then
// digits and underscores (which are dropped). `digits` receives the sign
// and the digits.
bool parse_decimal(std::string_view s, std::string& digits) {
    digits.clear();
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') digits.push_back('-');
        ++i;
    }
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9')
            digits.push_back(c);
        else if (c != '_')
            return false;
    }
    return true;
}

// The text of a bad INT or LONG line in the message, in double quotes.
std::string quoted_literal(std::string_view s) {
    std::string out = "\"";
    size_t n = 0;
    for (size_t i = 0; i < s.size(); i += n) {
        uint32_t cp = utf8_at(s, i, n);
        // The continue statements belong to the for loop, not the switch, so its i += n still runs
        // and the scan moves past the escaped character.
        switch (cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case 0: out += "\\0"; continue;
            default: break;
        }
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && !ucd::is_printable_char(cp))) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
            out += buf;
        } else {
            out.append(s.data() + i, n);
        }
    }
    out += '"';
    return out;
}

// The byte of an invalid load key as Python shows a character of a bytes
// literal: '\xff', '\x00', '\n', '\''.
std::string load_key_text(uint8_t b) {
    switch (b) {
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\'': return "\\'";
        case '"': return "\\\"";
        case '\\': return "\\\\";
        default: break;
    }
    // Printable ASCII is shown as itself; the rest becomes two hexadecimal digits, so 0x80 reads
    // \x80. That is 4 characters and a terminator in the 8-byte buffer.
    if (b >= 0x20 && b <= 0x7E) return std::string(1, static_cast<char>(b));
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", b);
    return buf;
}

// The view must hold at least 4 bytes, which callers ensure by reading exactly that many. Going
// through unsigned char avoids sign extension, and assembling by shifts makes the result
// independent of the host's byte order: 01 02 00 00 is 513.
inline uint32_t le32(std::string_view v) {
    auto p = reinterpret_cast<const unsigned char*>(v.data());
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Needs 8 bytes. The low half comes first, and the high half is widened to 64 bits before the
// shift so that its bits are not lost.
inline uint64_t le64(std::string_view v) {
    return uint64_t(le32(v)) | uint64_t(le32(v.substr(4))) << 32;
}

// ---- the loop --------------------------------------------------------------------------------

struct Loader {
    VirtualMachine& vm;
    ObjectHeader* self;
    PyUnpickler& u;
    // An alias of the unpickler's own input, so the read position and frame state changed here
    // remain in that object after this loader is gone.
    UnpicklerInput& in;
    bool pl_hook = false;  // persistent_load is the instance's attribute
    bool fc_hook = false;  // find_class is the instance's attribute
    std::vector<OwnedRef> stack;
    std::vector<size_t> marks;
    // Shared output buffer for parse_decimal, reused to save allocations. Each use overwrites the
    // last, so a caller must finish with its digits before parsing another number.
    std::string scratch;

    Loader(VirtualMachine& v, ObjectHeader* s, PyUnpickler& up) : vm(v), self(s), u(up), in(up.input) {
        stack.reserve(32);
    }

    PyErr error(std::string_view msg) { return new_unpickling_error(vm, msg); }
    PyErr underflow() { return error("unpickling stack underflow"); }
    PyErr no_mark() { return error("could not find MARK"); }
    PyErr truncated() { return error("pickle data was truncated"); }

    // The stack height below which the current opcode may not reach. With two values on the stack,
    // MARK records 2; after one more push a pop succeeds, but the next one reports underflow
    // although two values remain. With no mark open the limit is 0.
    size_t fence() const { return marks.empty() ? 0 : marks.back(); }

    void push(OwnedRef v) { stack.push_back(std::move(v)); }

    // Moves the reference out, so the caller becomes the owner and the value lives on only through
    // the returned OwnedRef.
    CallResult<OwnedRef> pop() {
        if (stack.size() <= fence()) return underflow();
        OwnedRef v = std::move(stack.back());
        stack.pop_back();
        return v;
    }

    // The top value, left in place.
    CallResult<ObjectHeader*> top() {
        if (stack.size() <= fence()) return underflow();
        return stack.back().get();
    }

    // The items since the innermost mark, deepest first.
    CallResult<std::vector<OwnedRef>> pop_mark() {
        if (marks.empty()) return no_mark();
        size_t k = marks.back();
        marks.pop_back();
        std::vector<OwnedRef> items;
        items.reserve(stack.size() - k);
        for (size_t i = k; i < stack.size(); ++i) items.push_back(std::move(stack[i]));
        // The slots from k up hold moved-from references by now, so the resize only discards empty
        // entries.
        stack.resize(k);
        return items;
    }

    CallResult<std::string_view> read(size_t n) { return unpickler_read(vm, in, n); }

    // A text line without its line feed; shorter than `least` bytes with it
    // counts as truncated data.
    CallResult<std::string_view> line(size_t least) {
        DZ_TRY(std::string_view l, unpickler_readline(vm, in));
        if (l.size() < least) return truncated();
        return l.substr(0, l.size() - 1);
    }

    // width is 4 or 8; anything other than 4 is decoded as 8 bytes. Checking the limit here stops
    // a huge length before the caller tries to read that much, and the name only labels the error.
    CallResult<uint64_t> read_size(size_t width, const char* name) {
        DZ_TRY(std::string_view v, read(width));
        uint64_t n = width == 4 ? le32(v) : le64(v);
        if (n > kMaxPickleSize)
            return error(std::string(name) + " exceeds system's maximum size of 2147483647 bytes");
        return n;
    }

    // Well-formed text takes the short way without a codec. Otherwise the errors argument decides:
    // string values pass "surrogatepass", so encoded lone surrogates can be restored, while module
    // and class names pass "strict" and fail.
    ObjResult utf8_str(std::string_view bytes, const char* errors) {
        if (valid_utf8(bytes)) return new_str(bytes);
        OwnedRef b = new_bytes(std::string(bytes));
        return decode_to_str(vm, b.get(), bytes, "utf-8", errors);
    }

    // An 8-bit string of an old stream under the encoding and errors setting.
    ObjResult eight_bit(std::string_view bytes) {
        std::string encoding, errors;
        {
            // Both settings are copied inside the guard so that they belong together and the lock
            // is released before decoding, which may run a codec or error handler of arbitrary
            // length.
            ReadGuard g(u.config_lock);
            encoding = u.config.encoding;
            errors = u.config.errors;
        }
        OwnedRef b = new_bytes(std::string(bytes));
        // The encoding name "bytes" is a setting, not a codec: the payload is handed back
        // undecoded as a bytes object.
        if (encoding == "bytes") return b;
        return decode_to_str(vm, b.get(), bytes, encoding, errors);
    }

    // digits must come from a successful parse_decimal: an optional '-' and at least one digit,
    // since digits[0] is read unchecked.
    ObjResult int_from_digits(const std::string& digits) {
        // At most 18 characters means a value of at most 999999999999999999, which fits int64_t,
        // so the loop needs no overflow test and the negation cannot overflow. Longer text, even
        // with leading zeros, goes through BigInt.
        if (digits.size() <= 18) {
            int64_t v = 0;
            bool neg = digits[0] == '-';
            for (size_t i = neg ? 1 : 0; i < digits.size(); ++i) v = v * 10 + (digits[i] - '0');
            return int_from_i64(neg ? -v : v);
        }
        BigInt big;
        IntParse p = int_from_text(digits, 10, 0, big);
        if (p.kind == IntParse::TooLarge) return new_memory_error(vm);
        if (p.kind != IntParse::Ok) return new_value_error(vm, "invalid literal for int()");
        return int_from_bigint(std::move(big));
    }

    // Shared by INT and LONG. The order matters: the UTF-8 check must pass before trimming and
    // before the error message quotes the text, as both decode characters. Invalid bytes therefore
    // get the shorter message without a quotation.
    ObjResult decimal_int(std::string_view text) {
        if (!valid_utf8(text)) return new_value_error(vm, "invalid literal for int()");
        std::string_view t = trim_space(text);
        if (!parse_decimal(t, scratch))
            return new_value_error_owned(vm, "invalid literal for int() with base 10: " + quoted_literal(t));
        return int_from_digits(scratch);
    }

    // The memo index of GET and PUT.
    CallResult<uint64_t> text_memo_index(std::string_view text) {
        if (!valid_utf8(text)) return error("bad memo index");
        std::string_view t = trim_space(text);
        if (!parse_decimal(t, scratch)) return error("bad memo index");
        bool neg = scratch[0] == '-';
        std::string_view d(scratch);
        if (neg) d.remove_prefix(1);
        // Leading zeros are dropped so that the length test counts significant digits only:
        // "00000000000007" becomes "7" and passes. Text of zeros alone is reduced to a single "0".
        size_t first = d.find_first_not_of('0');
        d = first == std::string_view::npos ? std::string_view("0") : d.substr(first);
        uint64_t v = 0;
        // Ten digits reach at most 9999999999, so the 64-bit sum below cannot wrap before it is
        // compared with the real limit.
        if (d.size() > 10) return error("bad memo index");
        for (char c : d) v = v * 10 + uint64_t(c - '0');
        // A negative number may have a magnitude one greater than a positive one, as in a signed
        // 32-bit integer. Values within that range go on to the "negative argument" error, and
        // those outside it are reported as a bad index.
        if (v > (neg ? uint64_t(2147483648u) : uint64_t(2147483647u))) return error("bad memo index");
        if (neg && v != 0) return new_value_error(vm, "negative argument");
        return v;
    }

    // A null result from the memo means the index was not stored, which is an error in the stream
    // rather than a None value.
    ObjResult memo_fetch(uint64_t index) {
        OwnedRef v = unpickler_memo_get(u, index);
        if (!v) return error("Memo value not found at index " + std::to_string(index));
        return v;
    }

    // PUT and its binary forms leave the value on the stack; only a reference to the top is passed
    // to the memo. An empty stack, or one with nothing above the innermost mark, fails with
    // underflow before the memo is touched.
    VoidResult memo_store(uint64_t index) {
        DZ_TRY(ObjectHeader * v, top());
        return unpickler_memo_put(vm, u, index, v);
    }

    // The single path by which GLOBAL, STACK_GLOBAL, INST and the extension opcodes resolve a
    // class, so an override of find_class on the instance or its subclass applies to them alike.
    // Without the hook the attribute lookup and Python call are skipped.
    ObjResult find_class(ObjectHeader* module, ObjectHeader* name) {
        if (fc_hook) {
            DZ_TRY(OwnedRef fn, get_attr_str(vm, self, "find_class"));
            ObjectHeader* a[2] = {module, name};
            return call_object(vm, fn.get(), a, 2);
        }
        return unpickler_find_class(vm, u, module, name);
    }

    // Used by PERSID with a string and by BINPERSID with whatever object was on the stack. The
    // method is looked up afresh for each ID, so a change made while loading takes effect.
    ObjResult persistent(ObjectHeader* pid) {
        if (!pl_hook) return error(kNoPersistentLoad);
        DZ_TRY(OwnedRef fn, get_attr_str(vm, self, "persistent_load"));
        return call_one_arg(vm, fn.get(), pid);
    }

    // Lays the arguments out as first, tuple items, keyword values, the last matched by kwnames.
    // For cls, (1, 2) and x=3 the array is [cls, 1, 2, 3] with npos 3 and names ("x",). The array
    // holds plain pointers, so the caller must keep the tuple and the keyword values alive until
    // the call returns.
    ObjResult call_with(ObjectHeader* callable, ObjectHeader* first, ObjectHeader* tuple,
                        ObjectHeader* kwnames = nullptr, const std::vector<ObjectHeader*>* kwvalues = nullptr) {
        std::vector<ObjectHeader*> a;
        size_t n = tuple ? tuple_len(tuple) : 0;
        a.reserve(n + 1 + (kwvalues ? kwvalues->size() : 0));
        if (first) a.push_back(first);
        for (size_t i = 0; i < n; ++i) a.push_back(tuple_item(tuple, i));
        // Taken before the keyword values are appended, as the callee is told how many leading
        // entries are positional.
        size_t npos = a.size();
        if (kwvalues) a.insert(a.end(), kwvalues->begin(), kwvalues->end());
        return call_object(vm, callable, a.data(), npos, kwnames);
    }

    // Shared by INST, whose arguments start at index 0, and OBJ, where index 0 is the class itself
    // and from is 1.
    ObjResult instantiate(ObjectHeader* cls, std::vector<OwnedRef>& args, size_t from) {
        // With no arguments, a class whose type is exactly `type` and which has no __getinitargs__
        // is created through __new__ alone, so __init__ does not run. Arguments, a custom
        // metaclass or a __getinitargs__ attribute lead to an ordinary call of the class instead.
        if (args.size() == from && cls->type_obj() == vm.ctx->type_type) {
            DZ_TRY(OwnedRef gia, get_attribute_opt(vm, cls, intern_str("__getinitargs__")));
            if (!gia) {
                DZ_TRY(OwnedRef new_fn, get_attr_str(vm, cls, "__new__"));
                return call_one_arg(vm, new_fn.get(), cls);
            }
        }
        std::vector<ObjectHeader*> a;
        for (size_t i = from; i < args.size(); ++i) a.push_back(args[i].get());
        return call_object(vm, cls, a.data(), a.size());
    }

    // A lookup in a copyreg table: null when absent.
    ObjResult table_lookup(ObjectHeader* table, ObjectHeader* key) {
        if (is_dict(table)) return dict_get_item(vm, table, key);
        ObjResult r = get_item_obj(vm, table, key);
        if (r.is_err() && exception_matches(r.err(), vm.ctx->exc_KeyError)) return OwnedRef();
        return r;
    }

    // Asks the cache first, so a code resolved earlier skips both the registry and find_class. On
    // a miss the registry supplies a (module, name) pair, and the object found is cached only
    // after find_class succeeds.
    ObjResult extension(int64_t code) {
        DZ_TRY(OwnedRef copyreg, import_module_str(vm, "copyreg"));
        DZ_TRY(OwnedRef cache, get_attr_str(vm, copyreg.get(), "_extension_cache"));
        OwnedRef key = int_from_i64(code);
        DZ_TRY(OwnedRef cached, table_lookup(cache.get(), key.get()));
        if (cached) return cached;
        DZ_TRY(OwnedRef inverted, get_attr_str(vm, copyreg.get(), "_inverted_registry"));
        DZ_TRY(OwnedRef entry, table_lookup(inverted.get(), key.get()));
        bool present = false;
        // A missing entry and a falsy one are treated alike, as unregistered. The shape of the
        // entry is checked only after that, so an empty tuple is reported as an unregistered code
        // rather than as a malformed pair.
        if (entry) {
            DZ_TRY(bool t, object_is_true(vm, entry.get()));
            present = t;
        }
        if (!present) {
            // Codes below 1 get their own error, but only after the tables have been asked. EXT4
            // can bring in a negative code because its argument is read as signed.
            if (code < 1) return error("EXT specifies code <= 0");
            return new_value_error(vm, "unregistered extension code " + std::to_string(code));
        }
        if (!is_tuple(entry.get()) || tuple_len(entry.get()) != 2)
            return new_value_error(vm, "_inverted_registry values must be 2-tuples");
        DZ_TRY(OwnedRef obj, find_class(tuple_item(entry.get(), 0), tuple_item(entry.get(), 1)));
        DZ_CHECK(set_item(vm, cache.get(), key.get(), obj.get()));
        return obj;
    }

    // The items of a state dict, as a snapshot (the stores may run code).
    static std::vector<OwnedRef> state_items(ObjectHeader* d) { return dict_items_vec(d); }

    // The truth of a state: None is false; True and False without a call.
    CallResult<bool> state_truth(ObjectHeader* s) {
        if (s == vm.ctx->none_value || s == vm.ctx->false_value) return false;
        if (s == vm.ctx->true_value) return true;
        return object_is_true(vm, s);
    }

    // Pops the state but leaves the instance on the stack as the opcode's result. The instance's
    // __setstate__ takes over completely if there is one; otherwise a dict state goes into
    // __dict__ and slot state is set attribute by attribute.
    VoidResult build() {
        DZ_TRY(OwnedRef state, pop());
        DZ_TRY(ObjectHeader * inst, top());
        DZ_TRY(OwnedRef setstate, get_attribute_opt(vm, inst, intern_str("__setstate__")));
        if (setstate) {
            DZ_TRY(OwnedRef ignored, call_one_arg(vm, setstate.get(), state.get()));
            return {};
        }
        OwnedRef slotstate;
        // A 2-tuple means (dict state, slot state). The slot half must be taken first, because
        // assigning to state replaces the tuple both halves come from. For ({"a": 1}, {"b": 2}), a
        // is written to __dict__ and b is set with set_attr.
        if (is_tuple(state.get()) && tuple_len(state.get()) == 2) {
            slotstate = OwnedRef::borrow(tuple_item(state.get(), 1));
            state = OwnedRef::borrow(tuple_item(state.get(), 0));
        }
        DZ_TRY(bool has_state, state_truth(state.get()));
        if (has_state) {
            if (!is_dict(state.get())) return error("state is not a dictionary");
            DZ_TRY(OwnedRef dict, get_attr_str(vm, inst, "__dict__"));
            for (OwnedRef& item : state_items(state.get())) {
                ObjectHeader* k = tuple_item(item.get(), 0);
                // Attribute names that are exactly str are interned, so instances loaded from many
                // pickles share one key object. Keys of other types, including str subclasses, are
                // stored as they are.
                OwnedRef key = is_exact_str(k) ? OwnedRef::borrow(intern_str_object(k)) : OwnedRef::borrow(k);
                DZ_CHECK(set_item(vm, dict.get(), key.get(), tuple_item(item.get(), 1)));
            }
        }
        if (slotstate) {
            DZ_TRY(bool has_slots, state_truth(slotstate.get()));
            if (has_slots) {
                if (!is_dict(slotstate.get())) return error("slot state is not a dictionary");
                for (OwnedRef& item : state_items(slotstate.get())) {
                    ObjectHeader* k = tuple_item(item.get(), 0);
                    // Slot values go through attribute assignment, which needs a string name; the
                    // __dict__ branch above makes no such demand on its keys.
                    if (!is_str(k)) return new_type_error(vm, "attribute name must be string");
                    DZ_CHECK(set_attr(vm, inst, k, tuple_item(item.get(), 1)));
                }
            }
        }
        return {};
    }

    // items is consumed on some paths, so callers must not use it afterwards. With single set it
    // must hold exactly one value, as only items[0] is looked at.
    VoidResult append_items(ObjectHeader* target, std::vector<OwnedRef>& items, bool single) {
        if (PyList* l = list_payload(target)) {
            if (single) return list_append_checked(vm, *l, std::move(items[0]));
            // The lock is taken once for the whole batch. Space is reserved before the first item
            // is added, so running out of memory leaves the list unchanged, and the lock is
            // dropped before the exception is created.
            list_write_lock(*l);
            if (!list_reserve_more(l->items, items.size())) {
                l->lock.unlock();
                return new_memory_error(vm);
            }
            // release() hands each reference over to the list, which is the owner from then on;
            // the vector is left with empty entries.
            for (OwnedRef& v : items) l->items.push_back(v.release());
            l->lock.unlock();
            return {};
        }
        if (single) {
            ObjectHeader* a[1] = {items[0].get()};
            DZ_TRY(OwnedRef ignored, call_method_by_name(vm, target, "append", a, 1));
            return {};
        }
        // For objects that are not lists, one extend call with a temporary list is preferred. Only
        // when there is no extend is append called once per item, and then an error midway leaves
        // the earlier items in place.
        DZ_TRY(OwnedRef extend, get_attribute_opt(vm, target, intern_str("extend")));
        if (extend) {
            OwnedRef list = new_list_object(std::move(items));
            DZ_TRY(OwnedRef ignored, call_one_arg(vm, extend.get(), list.get()));
            return {};
        }
        DZ_TRY(OwnedRef append, get_attr_str(vm, target, "append"));
        for (OwnedRef& v : items) {
            DZ_TRY(OwnedRef ignored, call_one_arg(vm, append.get(), v.get()));
        }
        return {};
    }

    // Sets take the values directly through their table; other targets need an add method, looked
    // up once and called per item. Adding can hash and compare objects, so it may fail partway,
    // with the earlier values already in.
    VoidResult add_items(ObjectHeader* target, std::vector<OwnedRef>& items) {
        if (has_payload<PySet>(target)) {
            SetTable* t = set_of(target);
            for (OwnedRef& v : items) DZ_CHECK(set_add(t, v.get(), vm));
            return {};
        }
        DZ_TRY(OwnedRef add, get_attr_str(vm, target, "add"));
        for (OwnedRef& v : items) {
            DZ_TRY(OwnedRef ignored, call_one_arg(vm, add.get(), v.get()));
        }
        return {};
    }

    // Pairs are stored in stream order, so for a repeated key in a dict the later value wins.
    // SETITEMS has already refused an odd count.
    VoidResult set_items(ObjectHeader* target, std::vector<OwnedRef>& items) {
        for (size_t i = 0; i + 1 < items.size(); i += 2)
            DZ_CHECK(set_item(vm, target, items[i].get(), items[i + 1].get()));
        return {};
    }

    // An empty payload stands for 0 and is answered without BigInt. Otherwise the bytes are a
    // little-endian two's complement number, so FF is -1 and FF 00 is 255.
    ObjResult long_from_bytes(std::string_view v) {
        if (v.empty()) return int_from_i64(0);
        BigInt out;
        NumStatus st = BigInt::from_bytes(reinterpret_cast<const unsigned char*>(v.data()), v.size(), true, true, out);
        if (!st.ok()) return num_status_error(vm, st);
        return int_from_bigint(std::move(out));
    }

    // Makes the whole frame available in one read and then steps back over it, so the opcodes
    // inside are taken from bytes already at hand and a frame cut short is noticed here instead of
    // halfway through.
    VoidResult frame() {
        DZ_TRY(uint64_t n, read_size(8, "FRAME"));
        if (in.in_frame && in.pos < in.frame_end) return error("beginning of a new frame before end of current frame");
        // The old frame is closed before the read, since the new frame's bytes lie beyond its end.
        in.in_frame = false;
        size_t len = static_cast<size_t>(n);
        DZ_TRY(std::string_view v, read(len));
        (void)v;
        // Undoes the advance made by the read, so the next opcode is the first byte of the frame.
        // With pos at 100 after a 40-byte read, it returns to 60 and frame_end becomes 100.
        in.pos -= len;
        in.in_frame = true;
        in.frame_end = in.pos + len;
        return {};
    }

    ObjResult run();
    VoidResult step(uint8_t code, bool& stop, OwnedRef& result);
};

// Runs one opcode and its arguments. Success leaves the stack ready for the next opcode; an error
// ends the load, so operands that were already popped are not put back. Only STOP writes to result
// and sets stop.
VoidResult Loader::step(uint8_t code, bool& stop, OwnedRef& result) {
    CoreContext& ctx = *vm.ctx;
    switch (code) {
        case op::MARK: marks.push_back(stack.size()); return {};
        case op::STOP: {
            // The result is popped before the input is synchronised, so a STOP with nothing to
            // return fails with underflow first. Values left beneath it are simply released with
            // the loader.
            DZ_TRY(result, pop());
            DZ_CHECK(unpickler_sync(vm, in));
            stop = true;
            return {};
        }
        case op::POP:
            // If nothing lies above the innermost mark, POP removes the mark itself. After MARK,
            // NONE, a first POP drops the None and a second drops the mark; with neither value nor
            // mark left it is an error.
            if (stack.size() > fence()) {
                stack.pop_back();
            } else if (!marks.empty()) {
                marks.pop_back();
            } else {
                return no_mark();
            }
            return {};
        case op::POP_MARK: {
            DZ_TRY(std::vector<OwnedRef> items, pop_mark());
            return {};
        }
        case op::DUP: {
            DZ_TRY(ObjectHeader * v, top());
            push(OwnedRef::borrow(v));
            return {};
        }
        case op::NONE: push(OwnedRef::borrow(ctx.none_value)); return {};
        case op::NEWTRUE: push(OwnedRef::borrow(ctx.true_value)); return {};
        case op::NEWFALSE: push(OwnedRef::borrow(ctx.false_value)); return {};
        case op::INT: {
            DZ_TRY(std::string_view l, line(2));
            // In this text opcode "00" and "01" mean False and True. The comparison is made on the
            // raw line before trimming, so "1" and " 01" are both the integer 1.
            if (l == "00" || l == "01") {
                push(OwnedRef::borrow(l[1] == '1' ? ctx.true_value : ctx.false_value));
                return {};
            }
            DZ_TRY(OwnedRef v, decimal_int(l));
            push(std::move(v));
            return {};
        }
        case op::LONG: {
            DZ_TRY(std::string_view l, line(2));
            // One trailing L, the suffix of old long literals, is removed before trimming. "5L"
            // gives 5, but "5L " keeps its L and is refused as a bad literal.
            if (!l.empty() && l.back() == 'L') l.remove_suffix(1);
            DZ_TRY(OwnedRef v, decimal_int(l));
            push(std::move(v));
            return {};
        }
        case op::BININT: {
            DZ_TRY(std::string_view v, read(4));
            // The cast makes the value signed: FF FF FF FF is -1, not 4294967295. BININT1 and
            // BININT2 are unsigned instead.
            push(int_from_i64(static_cast<int32_t>(le32(v))));
            return {};
        }
        case op::BININT1: {
            DZ_TRY(std::string_view v, read(1));
            push(int_from_i64(static_cast<unsigned char>(v[0])));
            return {};
        }
        case op::BININT2: {
            DZ_TRY(std::string_view v, read(2));
            auto p = reinterpret_cast<const unsigned char*>(v.data());
            push(int_from_i64(p[0] | p[1] << 8));
            return {};
        }
        case op::LONG1: {
            DZ_TRY(std::string_view n, read(1));
            DZ_TRY(std::string_view v, read(static_cast<unsigned char>(n[0])));
            DZ_TRY(OwnedRef x, long_from_bytes(v));
            push(std::move(x));
            return {};
        }
        case op::LONG4: {
            DZ_TRY(std::string_view n, read(4));
            // This length is signed in the stream, so a set top bit is refused here; cast straight
            // to size_t it would become an enormous read.
            int32_t len = static_cast<int32_t>(le32(n));
            if (len < 0) return error("LONG pickle has negative byte count");
            DZ_TRY(std::string_view v, read(static_cast<size_t>(len)));
            DZ_TRY(OwnedRef x, long_from_bytes(v));
            push(std::move(x));
            return {};
        }
        case op::FLOAT: {
            DZ_TRY(std::string_view l, line(2));
            double d = 0;
            // Text that is not valid UTF-8 is replaced by an empty view, which leads to the same
            // error as a blank line. Underscores are refused before parsing, unlike in the integer
            // opcodes, which drop them.
            std::string_view t = valid_utf8(l) ? trim_space(l) : std::string_view();
            if (t.empty() || t.find('_') != std::string_view::npos || !parse_float_text(t, d))
                return error("could not convert string to float");
            push(new_float(d));
            return {};
        }
        case op::BINFLOAT: {
            DZ_TRY(std::string_view v, read(8));
            uint64_t bits = 0;
            // The float is stored with its most significant byte first, in contrast to the
            // little-endian integers. 3F F0 followed by six zero bytes becomes 0x3FF0000000000000,
            // which is 1.0, and memcpy moves the bits without breaking aliasing rules.
            for (int i = 0; i < 8; ++i) bits = bits << 8 | static_cast<unsigned char>(v[i]);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            push(new_float(d));
            return {};
        }
        case op::STRING: {
            DZ_TRY(std::string_view l, line(3));
            // The size test keeps a lone quote from serving as both opening and closing mark. The
            // quotes must be of the same kind; for 'ab' the text passed on is ab, with its escapes
            // resolved before the encoding setting is applied.
            if (l.size() < 2 || (l[0] != '\'' && l[0] != '"') || l.back() != l[0])
                return error("the STRING opcode argument must be quoted");
            DZ_TRY(std::string raw, escape_decode_bytes(vm, l.substr(1, l.size() - 2), "strict"));
            DZ_TRY(OwnedRef v, eight_bit(raw));
            push(std::move(v));
            return {};
        }
        case op::BINSTRING: {
            DZ_TRY(std::string_view n, read(4));
            int32_t len = static_cast<int32_t>(le32(n));
            if (len < 0) return error("BINSTRING pickle has negative byte count");
            DZ_TRY(std::string_view v, read(static_cast<size_t>(len)));
            DZ_TRY(OwnedRef s, eight_bit(v));
            push(std::move(s));
            return {};
        }
        case op::SHORT_BINSTRING: {
            DZ_TRY(std::string_view n, read(1));
            DZ_TRY(std::string_view v, read(static_cast<unsigned char>(n[0])));
            DZ_TRY(OwnedRef s, eight_bit(v));
            push(std::move(s));
            return {};
        }
        case op::SHORT_BINBYTES: {
            DZ_TRY(std::string_view n, read(1));
            DZ_TRY(std::string_view v, read(static_cast<unsigned char>(n[0])));
            push(new_bytes(std::string(v)));
            return {};
        }
        case op::BINBYTES:
        case op::BINBYTES8:
        case op::BYTEARRAY8: {
            const char* name = code == op::BINBYTES ? "BINBYTES" : code == op::BINBYTES8 ? "BINBYTES8" : "BYTEARRAY8";
            DZ_TRY(uint64_t n, read_size(code == op::BINBYTES ? 4 : 8, name));
            DZ_TRY(std::string_view v, read(static_cast<size_t>(n)));
            push(code == op::BYTEARRAY8 ? new_bytearray(std::string(v)) : new_bytes(std::string(v)));
            return {};
        }
        case op::UNICODE: {
            DZ_TRY(std::string_view l, line(1));
            // The decoder is given a view of the new bytes object rather than of the input, so it
            // does not depend on the reader's buffer while it works.
            OwnedRef b = new_bytes(std::string(l));
            DZ_TRY(OwnedRef s, decode_to_str(vm, b.get(), bytes_view(b.get()), "raw-unicode-escape", "strict"));
            push(std::move(s));
            return {};
        }
        case op::SHORT_BINUNICODE: {
            DZ_TRY(std::string_view n, read(1));
            DZ_TRY(std::string_view v, read(static_cast<unsigned char>(n[0])));
            DZ_TRY(OwnedRef s, utf8_str(v, "surrogatepass"));
            push(std::move(s));
            return {};
        }
        case op::BINUNICODE:
        case op::BINUNICODE8: {
            bool wide = code == op::BINUNICODE8;
            DZ_TRY(uint64_t n, read_size(wide ? 8 : 4, wide ? "BINUNICODE8" : "BINUNICODE"));
            DZ_TRY(std::string_view v, read(static_cast<size_t>(n)));
            DZ_TRY(OwnedRef s, utf8_str(v, "surrogatepass"));
            push(std::move(s));
            return {};
        }
        case op::EMPTY_TUPLE: push(OwnedRef::borrow(ctx.empty_tuple)); return {};
        case op::TUPLE: {
            DZ_TRY(std::vector<OwnedRef> items, pop_mark());
            push(new_tuple_from_vec(std::move(items)));
            return {};
        }
        case op::TUPLE1:
        case op::TUPLE2:
        case op::TUPLE3: {
            // Depends on the three opcodes having consecutive values: TUPLE3 is TUPLE1 + 2, which
            // gives n = 3.
            size_t n = code - op::TUPLE1 + 1;
            // Checked against the fence before anything is moved, so the opcode cannot take items
            // from below the innermost mark.
            if (stack.size() < fence() + n) return underflow();
            std::vector<OwnedRef> items;
            for (size_t i = stack.size() - n; i < stack.size(); ++i) items.push_back(std::move(stack[i]));
            stack.resize(stack.size() - n);
            push(new_tuple_from_vec(std::move(items)));
            return {};
        }
        case op::EMPTY_LIST: push(new_list_object({})); return {};
        case op::LIST: {
            DZ_TRY(std::vector<OwnedRef> items, pop_mark());
            push(new_list_object(std::move(items)));
            return {};
        }
        case op::EMPTY_DICT: push(new_dict_object()); return {};
        case op::DICT: {
            DZ_TRY(std::vector<OwnedRef> items, pop_mark());
            // With an odd count the last key would have no value, and the loop below would read
            // past the end of items.
            if (items.size() % 2) return error("odd number of items for DICT");
            OwnedRef d = new_dict_object();
            for (size_t i = 0; i < items.size(); i += 2)
                DZ_CHECK(dict_set_item(vm, d.get(), items[i].get(), items[i + 1].get()));
            push(std::move(d));
            return {};
        }
        case op::EMPTY_SET: push(new_set(TableRef::adopt(new_shared_dict_table()), ctx)); return {};
        case op::FROZENSET: {
            DZ_TRY(std::vector<OwnedRef> items, pop_mark());
            // The table is filled before the frozenset is made from it, so the object is complete
            // from the moment it exists.
            TableRef t = TableRef::adopt(new_shared_dict_table());
            for (OwnedRef& v : items) DZ_CHECK(set_add(t.get(), v.get(), vm));
            push(new_frozenset(std::move(t), ctx));
            return {};
        }
        case op::APPEND: {
            // The value is popped first, which exposes the container beneath it. The container
            // stays on the stack, so the next APPEND finds it again.
            DZ_TRY(OwnedRef v, pop());
            DZ_TRY(ObjectHeader * target, top());
            std::vector<OwnedRef> one;
            one.push_back(std::move(v));
            return append_items(target, one, true);
        }
        case op::APPENDS: {
            DZ_TRY(std::vector<OwnedRef> items, pop_mark());
            DZ_TRY(ObjectHeader * target, top());
            return append_items(target, items, false);
        }
        case op::SETITEM: {
            DZ_TRY(OwnedRef value, pop());
            DZ_TRY(OwnedRef key, pop());
            DZ_TRY(ObjectHeader * target, top());
            return set_item(vm, target, key.get(), value.get());
        }
        case op::SETITEMS: {
            DZ_TRY(std::vector<OwnedRef> items, pop_mark());
            if (items.size() % 2) return error("odd number of items for SETITEMS");
            DZ_TRY(ObjectHeader * target, top());
            return set_items(target, items);
        }
        case op::ADDITEMS: {
            DZ_TRY(std::vector<OwnedRef> items, pop_mark());
            DZ_TRY(ObjectHeader * target, top());
            return add_items(target, items);
        }
        case op::BUILD: return build();
        case op::REDUCE: {
            DZ_TRY(OwnedRef args, pop());
            DZ_TRY(ObjectHeader * callable, top());
            if (!is_tuple(args.get())) return new_type_error(vm, "argument list must be a tuple");
            DZ_TRY(OwnedRef r, call_with(callable, nullptr, args.get()));
            // The callable keeps its stack slot during the call, which keeps the plain pointer to
            // it valid; only afterwards does the result take its place.
            stack.back() = std::move(r);
            return {};
        }
        case op::NEWOBJ: {
            DZ_TRY(OwnedRef args, pop());
            DZ_TRY(OwnedRef cls, pop());
            if (!is_tuple(args.get())) return new_type_error(vm, "NEWOBJ expected an arg tuple.");
            // Calls __new__ with the class as first argument, so __init__ is not run by this
            // opcode. Both operands are held in local references, as they have already left the
            // stack.
            DZ_TRY(OwnedRef new_fn, get_attr_str(vm, cls.get(), "__new__"));
            DZ_TRY(OwnedRef r, call_with(new_fn.get(), cls.get(), args.get()));
            push(std::move(r));
            return {};
        }
        case op::NEWOBJ_EX: {
            DZ_TRY(OwnedRef kwargs, pop());
            DZ_TRY(OwnedRef args, pop());
            DZ_TRY(OwnedRef cls, pop());
            if (!is_tuple(args.get())) return new_type_error(vm, "NEWOBJ_EX expected an arg tuple.");
            if (!is_dict(kwargs.get()))
                return new_type_error(vm, "NEWOBJ_EX expected a dict of keyword arguments.");
            std::vector<OwnedRef> names;
            std::vector<ObjectHeader*> values;
            // items must outlive the call below: values holds plain pointers into its pairs. names
            // holds references of its own, which move into the kwnames tuple.
            std::vector<OwnedRef> items = dict_items_vec(kwargs.get());
            for (OwnedRef& item : items) {
                if (!is_str(tuple_item(item.get(), 0))) return new_type_error(vm, "keywords must be strings");
                names.push_back(OwnedRef::borrow(tuple_item(item.get(), 0)));
                values.push_back(tuple_item(item.get(), 1));
            }
            // Without keywords a null kwnames is passed, which makes the call a purely positional
            // one.
            OwnedRef kwnames = names.empty() ? OwnedRef() : new_tuple_from_vec(std::move(names));
            DZ_TRY(OwnedRef new_fn, get_attr_str(vm, cls.get(), "__new__"));
            DZ_TRY(OwnedRef r, call_with(new_fn.get(), cls.get(), args.get(), kwnames.get(), &values));
            push(std::move(r));
            return {};
        }
        case op::GLOBAL: {
            DZ_TRY(std::string_view ml, line(2));
            // The module name is turned into an object before the second line is read, so no view
            // is kept across a read.
            DZ_TRY(OwnedRef module, utf8_str(ml, "strict"));
            DZ_TRY(std::string_view nl, line(2));
            DZ_TRY(OwnedRef name, utf8_str(nl, "strict"));
            DZ_TRY(OwnedRef cls, find_class(module.get(), name.get()));
            push(std::move(cls));
            return {};
        }
        case op::STACK_GLOBAL: {
            // The name was pushed last and so comes off first. Both must be exactly str; a str
            // subclass is refused.
            DZ_TRY(OwnedRef name, pop());
            DZ_TRY(OwnedRef module, pop());
            if (!is_exact_str(name.get()) || !is_exact_str(module.get())) return error("STACK_GLOBAL requires str");
            DZ_TRY(OwnedRef cls, find_class(module.get(), name.get()));
            push(std::move(cls));
            return {};
        }
        case op::INST: {
            DZ_TRY(std::string_view ml, line(2));
            DZ_TRY(OwnedRef module, utf8_str(ml, "strict"));
            DZ_TRY(std::string_view nl, line(2));
            DZ_TRY(OwnedRef name, utf8_str(nl, "strict"));
            DZ_TRY(OwnedRef cls, find_class(module.get(), name.get()));
            // The class is resolved before the mark is taken, so a failing lookup is reported
            // ahead of a missing mark.
            DZ_TRY(std::vector<OwnedRef> items, pop_mark());
            DZ_TRY(OwnedRef obj, instantiate(cls.get(), items, 0));
            push(std::move(obj));
            return {};
        }
        case op::OBJ: {
            DZ_TRY(std::vector<OwnedRef> items, pop_mark());
            // The class is the first item above the mark, so an empty group has nothing to
            // instantiate and counts as underflow.
            if (items.empty()) return underflow();
            OwnedRef cls = items[0].clone();
            DZ_TRY(OwnedRef obj, instantiate(cls.get(), items, 1));
            push(std::move(obj));
            return {};
        }
        case op::EXT1:
        case op::EXT2:
        case op::EXT4: {
            int64_t c = 0;
            if (code == op::EXT1) {
                DZ_TRY(std::string_view v, read(1));
                c = static_cast<unsigned char>(v[0]);
            } else if (code == op::EXT2) {
                DZ_TRY(std::string_view v, read(2));
                c = static_cast<unsigned char>(v[0]) | static_cast<unsigned char>(v[1]) << 8;
            } else {
                DZ_TRY(std::string_view v, read(4));
                // The 4-byte form is signed and the shorter ones are not, so a zero or negative
                // code can reach extension(), which reports it.
                c = static_cast<int32_t>(le32(v));
            }
            DZ_TRY(OwnedRef obj, extension(c));
            push(std::move(obj));
            return {};
        }
        case op::PERSID: {
            DZ_TRY(std::string_view l, line(1));
            // The ID is restricted to bytes below 0x80; an empty line passes and gives an empty
            // string as the ID.
            if (!valid_utf8(l) || !std::all_of(l.begin(), l.end(), [](char c) { return uint8_t(c) < 0x80; }))
                return error("persistent IDs in protocol 0 must be ASCII strings");
            OwnedRef pid = new_str(l);
            DZ_TRY(OwnedRef obj, persistent(pid.get()));
            push(std::move(obj));
            return {};
        }
        case op::BINPERSID: {
            DZ_TRY(OwnedRef pid, pop());
            DZ_TRY(OwnedRef obj, persistent(pid.get()));
            push(std::move(obj));
            return {};
        }
        case op::GET: {
            DZ_TRY(std::string_view l, line(2));
            DZ_TRY(uint64_t i, text_memo_index(l));
            DZ_TRY(OwnedRef v, memo_fetch(i));
            push(std::move(v));
            return {};
        }
        case op::BINGET: {
            DZ_TRY(std::string_view v, read(1));
            DZ_TRY(OwnedRef x, memo_fetch(static_cast<unsigned char>(v[0])));
            push(std::move(x));
            return {};
        }
        case op::LONG_BINGET: {
            DZ_TRY(std::string_view v, read(4));
            DZ_TRY(OwnedRef x, memo_fetch(le32(v)));
            push(std::move(x));
            return {};
        }
        case op::PUT: {
            DZ_TRY(std::string_view l, line(2));
            DZ_TRY(uint64_t i, text_memo_index(l));
            return memo_store(i);
        }
        case op::BINPUT: {
            DZ_TRY(std::string_view v, read(1));
            return memo_store(static_cast<unsigned char>(v[0]));
        }
        case op::LONG_BINPUT: {
            DZ_TRY(std::string_view v, read(4));
            return memo_store(le32(v));
        }
        case op::MEMOIZE: {
            DZ_TRY(ObjectHeader * v, top());
            // The stream carries no index for this opcode; choosing one is left to
            // unpickler_memoize. The value stays on the stack.
            return unpickler_memoize(vm, u, v);
        }
        case op::PROTO: {
            DZ_TRY(std::string_view v, read(1));
            unsigned p = static_cast<unsigned char>(v[0]);
            // The version is checked before the setting is written, so a refused protocol leaves
            // the stored value as it was.
            if (p > static_cast<unsigned>(kPickleHighestProtocol))
                return new_value_error(vm, "unsupported pickle protocol: " + std::to_string(p));
            WriteGuard g(u.config_lock);
            u.config.proto = static_cast<uint8_t>(p);
            return {};
        }
        case op::FRAME: return frame();
        case op::NEXT_BUFFER: {
            OwnedRef it;
            {
                // Only the reference is taken under the lock. Advancing the iterator may run
                // Python code, and doing that with config_lock held could block or deadlock if the
                // code came back to this unpickler.
                ReadGuard g(u.config_lock);
                it = u.config.buffers.clone();
            }
            if (!it) return error("pickle stream refers to out-of-band data but no *buffers* argument was given");
            DZ_TRY(OwnedRef buf, iter_next(vm, it.get()));
            // An exhausted iterator gives null without an exception, which here means that the
            // stream wants more buffers than the caller supplied.
            if (!buf) return error("not enough out-of-band buffers");
            push(std::move(buf));
            return {};
        }
        case op::READONLY_BUFFER: {
            DZ_TRY(ObjectHeader * v, top());
            DZ_TRY(OwnedRef view, call_one_arg(vm, ctx.memoryview_type, v));
            DZ_TRY(OwnedRef ro, get_attr_str(vm, view.get(), "readonly"));
            DZ_TRY(bool readonly, state_truth(ro.get()));
            // The memoryview is made to learn whether the buffer is writable. If it is already
            // read-only the original object stays on the stack; otherwise a read-only view
            // replaces it.
            if (!readonly) {
                DZ_TRY(OwnedRef r, call_method0(vm, view.get(), "toreadonly"));
                stack.back() = std::move(r);
            }
            return {};
        }
        default: break;
    }
    return error("invalid load key, '" + load_key_text(code) + "'.");
}

ObjResult Loader::run() {
    OwnedRef result;
    for (;;) {
        // Only the read of an opcode byte is treated this way: an unpickling error here becomes
        // EOFError, and other exceptions pass through unchanged. Data that ends inside an opcode's
        // arguments fails within step and keeps its own error.
        CallResult<std::string_view> b = read(1);
        if (b.is_err()) {
            if (exception_matches(b.err(), unpickling_error_class(vm)))
                return new_exception_msg(vm, vm.ctx->exc_EOFError, "Ran out of input");
            return b.take_err();
        }
        bool stop = false;
        DZ_CHECK(step(static_cast<uint8_t>(b.value()[0]), stop, result));
        if (stop) return result;
    }
}

// Whether the instance's own dict holds `name`.
CallResult<bool> instance_has(VirtualMachine& vm, ObjectHeader* self, const char* name) {
    OwnedRef dict = object_instance_dict_opt(self);
    if (!dict) return false;
    DZ_TRY(OwnedRef v, dict_get_item(vm, dict.get(), intern_str(name)));
    return static_cast<bool>(v);
}

}  // namespace

// Prepares a fresh Loader for each call, so stack and marks start empty, while the memo and the
// input belong to the unpickler and carry over. With hooks_from_instance false, persistent IDs are
// refused and classes are resolved by unpickler_find_class.
ObjResult unpickler_load_locked(VirtualMachine& vm, ObjectHeader* self, PyUnpickler& u, bool hooks_from_instance) {
    {
        ReadGuard g(u.config_lock);
        if (!u.config.initialized)
            return new_unpickling_error(vm, "Unpickler.__init__() was not called by " +
                                                type_short_name(self->type_obj()) + ".__init__()");
    }
    {
        WriteGuard g(u.config_lock);
        // A stream need not contain PROTO, so the value is reset here; otherwise the protocol of
        // an earlier load on the same object would still apply. The guard's block ends before
        // run(), because PROTO takes the same lock for writing.
        u.config.proto = 0;
    }
    Loader l(vm, self, u);
    if (hooks_from_instance) {
        // A subclass may override either method, so both hooks are switched on and resolved by
        // attribute lookup. For the exact class only an attribute set on the instance itself can
        // differ, which lets the common case skip the Python-level calls.
        if (self->type_obj() != unpickler_class()) {
            l.pl_hook = l.fc_hook = true;
        } else {
            DZ_TRY(l.pl_hook, instance_has(vm, self, "persistent_load"));
            DZ_TRY(l.fc_hook, instance_has(vm, self, "find_class"));
        }
    }
    return l.run();
}

}  // namespace dz
