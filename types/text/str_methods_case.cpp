// str methods that map the case of a text or classify its characters:
// upper, lower, casefold, capitalize, swapcase, title and the is...
// predicates, with the word-level case loops they run. Texts holding lone
// surrogates are processed run by run: a surrogate is copied unchanged,
// is never cased and satisfies no character property.
#include <cstdlib>
#include <new>
#include <string>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "types/text/str_methods.h"
#include "types/text/unicode/ucd.h"
#include "types/text/wtf8.h"
#include "runtime/support/memory_reserve.h"

namespace dz {
namespace strm {

namespace {

// Builds the results of the str case methods and answers the character-class predicates. Each
// method binds its receiver through bind_self. case_method then maps an Ascii text byte by byte
// into the new str's storage, and any other text by code point into a std::string whose kind is
// settled at the end. by_runs feeds the word-level loops one surrogate-free run at a time, and
// both append to the same output, which keeps the text in order. The predicates only read the text
// and hand back the shared True or False.
inline void push_mapping(const ucd::CaseMappingResult& m, std::string& out) {
    // One character can map to several code points, as U+00DF does to "SS" in uppercase, so an
    // output may outgrow its input.
    for (uint8_t k = 0; k < m.length; ++k) push_code_point(out, uint32_t(m.cps[k]));
}

// The full lowercase mapping of the character at `pos` of `run`.
void push_lower_in_context(uint32_t cp, std::string_view run, size_t pos, std::string& out) {
    if (cp < 0xC0) {
        out.push_back(char(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
        return;
    }
    // Capital sigma is the one letter here whose lowercase depends on its neighbours, which is why
    // the run and position are passed in. The last letter of "ΟΔΟΣ" becomes U+03C2, while a sigma
    // inside a word becomes U+03C3.
    if (cp == 0x03A3) {
        push_code_point(out, wtf8_final_sigma_at(run, pos) ? 0x03C2 : 0x03C3);
        return;
    }
    push_mapping(ucd::lower_mapping(cp), out);
}

// The loops below take well-formed runs (no lone surrogate).
void title_case_text(std::string_view run, std::string& out) {
    // Starts false for each run, so a letter that follows a lone surrogate begins a new word.
    bool prev_cased = false;
    for (size_t i = 0; i < run.size();) {
        uint32_t cp = decode_wtf8_char(run.data() + i);
        if (prev_cased) push_lower_in_context(cp, run, i, out);
        else push_mapping(ucd::title_mapping(cp), out);
        // Decided by the source character, not by what was written. An apostrophe is uncased, so
        // "they're" becomes "They'Re".
        prev_cased = ucd::is_cased(cp);
        i += utf8_char_len(uint8_t(run[i]));
    }
}

void capitalize_text(std::string_view run, bool title_first, std::string& out) {
    for (size_t i = 0; i < run.size();) {
        uint32_t cp = decode_wtf8_char(run.data() + i);
        // Uses the title mapping, which differs from uppercase for digraphs: U+01C6 becomes
        // U+01C5, not U+01C4. title_first is set only for the run that opens the text, so the
        // start of a later run is treated as mid-text.
        if (i == 0 && title_first) push_mapping(ucd::title_mapping(cp), out);
        else push_lower_in_context(cp, run, i, out);
        i += utf8_char_len(uint8_t(run[i]));
    }
}

void swap_case_text(std::string_view run, std::string& out) {
    for (size_t i = 0; i < run.size();) {
        uint32_t cp = decode_wtf8_char(run.data() + i);
        // Length of the character in the input. The mapped text may be longer or shorter, so the
        // walk must advance by this and not by what was appended.
        size_t len = utf8_char_len(uint8_t(run[i]));
        // Plain range tests come first, so ASCII is settled without a table lookup. A character
        // that is neither upper nor lower case, such as a digit or the titlecase U+01C5, is copied
        // as it stands.
        if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && ucd::is_uppercase_char(cp)))
            push_lower_in_context(cp, run, i, out);
        else if (cp < 0xAA && !(cp >= 'a' && cp <= 'z'))
            out.append(run.substr(i, len));
        else if ((cp >= 'a' && cp <= 'z') || ucd::is_lowercase_char(cp))
            push_mapping(ucd::upper_mapping(cp), out);
        else
            out.append(run.substr(i, len));
        i += len;
    }
}

void casefold_text(std::string_view run, std::string& out) {
    for (size_t i = 0; i < run.size();) {
        uint32_t cp = decode_wtf8_char(run.data() + i);
        // Folding looks at no neighbours: both forms of small sigma fold to U+03C3, so no position
        // is needed.
        push_mapping(ucd::casefold_mapping(cp), out);
        i += utf8_char_len(uint8_t(run[i]));
    }
}

// Runs `fn(run, index_of_run, starts_text)` on each well-formed run and
// copies the lone surrogates between them.
template <class F>
void by_runs(std::string_view text, std::string& out, F fn) {
    Wtf8Chunks chunks(text);
    Wtf8Chunks::Item it;
    bool first = true;
    while (chunks.next(it)) {
        fn(it.chunk, first);
        // Cleared after the first item whatever its length, so at most one call sees starts_text
        // as true.
        first = false;
        if (it.surrogate) push_code_point(out, *it.surrogate);
    }
}

// The caller supplies the reference slot because the returned pointer is only good while `self` is
// held. Every method here keeps that slot as a local until it returns.
CallResult<PyStr*> bind_self(VirtualMachine& vm, FuncArgs& a, const CallDescription& d,
                             OwnedRef& self) {
    DZ_TRY(self, bind_one_argument(vm, a, d));
    return take_str(vm, self.get());
}

// Selects the mapping in case_method. Casefold equals Lower on the ASCII path and differs only
// beyond it, while Swap and Title also build their result object differently.
enum class CaseOp : uint8_t { Upper, Lower, Casefold, Capitalize, Swap, Title };

ObjResult case_method(VirtualMachine& vm, FuncArgs& a, const CallDescription& d, CaseOp op) {
    OwnedRef self;
    DZ_TRY(PyStr * t, bind_self(vm, a, d, self));
    const std::string_view s = t->text.view();
    if (t->text.kind == StrKind::Ascii) {
        // Byte for byte into the new str's own storage.
        if (s.empty()) return new_str_object(PyStr());
        // swapcase and title give the shared one-character str for a
        // one-character result; the other case methods always a new one.
        if (s.size() == 1 && (op == CaseOp::Swap || op == CaseOp::Title)) {
            char c = s[0];
            bool up = c >= 'A' && c <= 'Z', low = c >= 'a' && c <= 'z';
            // The two cases of an ASCII letter differ only in bit 0x20 ('A' is 0x41, 'a' is 0x61).
            // The flip must stay behind the letter tests, since it would turn '@' into a
            // backquote.
            if (op == CaseOp::Swap ? up || low : low) c ^= 0x20;
            return OwnedRef::borrow(latin1_char(uint8_t(c)));
        }
        PyStr out;
        // ASCII case mapping never changes the length, so the storage is sized exactly and the
        // loop fills every byte.
        if (!start_str_payload(out, s.size())) return new_memory_error(vm);
        char* buf = out.text.mutable_data();
        bool word = false;  // title: inside a run of letters
        for (size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            bool up = c >= 'A' && c <= 'Z', low = c >= 'a' && c <= 'z';
            switch (op) {
                case CaseOp::Upper: if (low) c ^= 0x20; break;
                case CaseOp::Lower:
                case CaseOp::Casefold: if (up) c ^= 0x20; break;
                case CaseOp::Capitalize:
                    if (i == 0 ? low : up) c ^= 0x20;
                    break;
                case CaseOp::Swap: if (up || low) c ^= 0x20; break;
                case CaseOp::Title:
                    // The first letter of a run of letters is raised and the later ones are
                    // lowered; any non-letter ends the run. "ab1CD" becomes "Ab1Cd": the digit
                    // clears `word`, so C stays and D is lowered.
                    if (word ? up : low) c ^= 0x20;
                    word = up || low;
                    break;
            }
            buf[i] = c;
        }
        // Called once the bytes are in place. The kind needs no scan, because flipping the case of
        // ASCII letters gives ASCII letters.
        finish_str_payload(out, StrKind::Ascii);
        return new_str_object(std::move(out));
    }
    std::string out;
    try {
        // Only a first guess at the size. Mappings that grow the text can allocate again, and the
        // catch below turns that failure into a MemoryError too.
        out.reserve(s.size());
        switch (op) {
            // Upper and Lower hand over the whole text and replace `out`, while the other
            // operations append to it run by run.
            case CaseOp::Upper: out = wtf8_to_upper(s); break;
            case CaseOp::Lower: out = wtf8_to_lower(s); break;
            case CaseOp::Casefold:
                by_runs(s, out, [&](std::string_view r, bool) { casefold_text(r, out); });
                break;
            case CaseOp::Capitalize:
                by_runs(s, out, [&](std::string_view r, bool first) { capitalize_text(r, first, out); });
                break;
            case CaseOp::Swap:
                by_runs(s, out, [&](std::string_view r, bool) { swap_case_text(r, out); });
                break;
            case CaseOp::Title:
                by_runs(s, out, [&](std::string_view r, bool) { title_case_text(r, out); });
                break;
        }
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    // Checked after mapping, because a receiver within the limit can grow past it.
    if (out.size() > kMaxStrBytes) return new_memory_error(vm);
    // The receiver's kind may be reused only when the bytes are equal. Swapping U+017F gives a
    // plain "S", which turns a Utf8 text into an Ascii one, so changed text is examined again.
    if (op == CaseOp::Swap || op == CaseOp::Title)
        return str_from_wtf8_kind(out, out.size() == s.size() && out == s ? t->text.kind : detect_str_kind(out));
    if (out.size() == s.size() && out == s)  // nothing changed: the kind is known
        return new_str_object(make_str_payload(out, t->text.kind));
    return new_str_object(make_str_payload(out, detect_str_kind(out)));
}

// True when the text is not empty and every code point passes `test`;
// a lone surrogate passes none.
template <class F>
bool all_chars(const StrText& t, F test) {
    std::string_view s = t.view();
    // Without this an empty text would pass every test. m_isprintable, which wants True there,
    // handles the empty text before calling.
    if (s.empty()) return false;
    if (t.kind == StrKind::Ascii) {
        for (char c : s)
            if (!test(uint32_t(uint8_t(c)))) return false;
        return true;
    }
    for (size_t i = 0; i < s.size(); i += utf8_char_len(uint8_t(s[i]))) {
        uint32_t cp = decode_wtf8_char(s.data() + i);
        // The surrogate check comes first, so `test` never sees a surrogate and the character
        // tables need not handle one.
        if (is_surrogate(cp) || !test(cp)) return false;
    }
    return true;
}

template <class F>
ObjResult predicate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d, F test) {
    OwnedRef self;
    DZ_TRY(PyStr * t, bind_self(vm, a, d, self));
    return OwnedRef::borrow(bool_value(vm, all_chars(t->text, test)));
}

// isupper (upper = true) or islower.
ObjResult cased_predicate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d, bool upper) {
    OwnedRef self;
    DZ_TRY(PyStr * t, bind_self(vm, a, d, self));
    const std::string_view s = t->text.view();
    // Records that a letter of the wanted case turned up. Text without any, such as "123", is
    // False for both predicates, while "A1" is upper.
    bool seen = false;
    if (t->text.kind == StrKind::Ascii) {
        for (char c : s) {
            bool up = c >= 'A' && c <= 'Z', low = c >= 'a' && c <= 'z';
            if (upper ? low : up) return OwnedRef::borrow(vm.ctx->false_value);
            seen |= up || low;
        }
        return OwnedRef::borrow(bool_value(vm, seen));
    }
    for (size_t i = 0; i < s.size(); i += utf8_char_len(uint8_t(s[i]))) {
        uint32_t cp = decode_wtf8_char(s.data() + i);
        // Skipped and not refused: unlike in all_chars, a surrogate here neither fails the text
        // nor counts as a letter.
        if (is_surrogate(cp)) continue;
        bool up = ucd::is_uppercase_char(cp), low = ucd::is_lowercase_char(cp);
        // A titlecase character such as U+01C5 is neither fully upper nor fully lower, so it fails
        // both predicates.
        if ((upper ? low : up) || ucd::is_titlecase_char(cp))
            return OwnedRef::borrow(vm.ctx->false_value);
        seen |= upper ? up : low;
    }
    return OwnedRef::borrow(bool_value(vm, seen));
}

}  // namespace

ObjResult m_upper(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return case_method(vm, a, d, CaseOp::Upper);
}
ObjResult m_lower(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return case_method(vm, a, d, CaseOp::Lower);
}
ObjResult m_casefold(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return case_method(vm, a, d, CaseOp::Casefold);
}
ObjResult m_capitalize(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return case_method(vm, a, d, CaseOp::Capitalize);
}
ObjResult m_swapcase(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return case_method(vm, a, d, CaseOp::Swap);
}
ObjResult m_title(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return case_method(vm, a, d, CaseOp::Title);
}

ObjResult m_isupper(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return cased_predicate(vm, a, d, true);
}
ObjResult m_islower(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return cased_predicate(vm, a, d, false);
}

ObjResult m_istitle(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    OwnedRef self;
    DZ_TRY(PyStr * t, bind_self(vm, a, d, self));
    const std::string_view s = t->text.view();
    // prev_cased tells whether the previous character belongs to a word, and `seen` that there was
    // a cased letter at all. "12" therefore ends as False.
    bool prev_cased = false, seen = false;
    for (size_t i = 0; i < s.size(); i += utf8_char_len(uint8_t(s[i]))) {
        uint32_t cp = decode_wtf8_char(s.data() + i);
        // ASCII is decided without a table lookup; a lone surrogate is uncased.
        const bool table = cp >= 0x80 && !is_surrogate(cp);
        // Titlecase characters count as upper because they may open a word. The bounds 0xC0 and
        // 0xAA skip lookups where no such letter exists: U+00C0 is the first uppercase letter
        // above ASCII and U+00AA the first lowercase one.
        bool upper = (cp >= 'A' && cp <= 'Z') ||
                     (table && ((cp >= 0xC0 && ucd::is_uppercase_char(cp)) || ucd::is_titlecase_char(cp)));
        bool lower = (cp >= 'a' && cp <= 'z') || (table && cp >= 0xAA && ucd::is_lowercase_char(cp));
        // Upper may only follow an uncased character and lower only a cased one. "Ab C1d" fails at
        // d, because the digit 1 has just reset prev_cased.
        if (upper) {
            if (prev_cased) return OwnedRef::borrow(vm.ctx->false_value);
            prev_cased = seen = true;
        } else if (lower) {
            if (!prev_cased) return OwnedRef::borrow(vm.ctx->false_value);
            seen = true;
        } else {
            prev_cased = false;
        }
    }
    return OwnedRef::borrow(bool_value(vm, seen));
}

ObjResult m_isidentifier(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    OwnedRef self;
    DZ_TRY(PyStr * t, bind_self(vm, a, d, self));
    const std::string_view s = t->text.view();
    // The Wtf8 kind marks a text with lone surrogates, which no identifier may hold, so the loop
    // below needs no surrogate test.
    if (t->text.kind == StrKind::Wtf8 || s.empty()) return OwnedRef::borrow(vm.ctx->false_value);
    for (size_t i = 0; i < s.size(); i += utf8_char_len(uint8_t(s[i]))) {
        uint32_t cp = decode_wtf8_char(s.data() + i);
        // The underscore is named for the first place because XID_Start leaves it out, while
        // XID_Continue includes it. "a1" passes and "1a" fails. Keywords are not looked up, so
        // "class" is True.
        bool ok = i == 0 ? (cp == '_' || ucd::is_xid_start(cp)) : ucd::is_xid_continue(cp);
        if (!ok) return OwnedRef::borrow(vm.ctx->false_value);
    }
    return OwnedRef::borrow(vm.ctx->true_value);
}

// An empty text gives False here and in the predicates below that go through predicate(), since
// all_chars refuses it.
ObjResult m_isspace(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return predicate(vm, a, d, [](uint32_t cp) { return is_space_cp(cp); });
}
ObjResult m_isalpha(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return predicate(vm, a, d, [](uint32_t cp) { return ucd::is_alpha_char(cp); });
}
ObjResult m_isdecimal(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return predicate(vm, a, d, [](uint32_t cp) { return ucd::is_decimal_char(cp); });
}
ObjResult m_isdigit(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return predicate(vm, a, d, [](uint32_t cp) { return ucd::is_digit_char(cp); });
}
ObjResult m_isnumeric(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return predicate(vm, a, d, [](uint32_t cp) { return ucd::is_numeric_char(cp); });
}
ObjResult m_isalnum(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return predicate(vm, a, d, [](uint32_t cp) { return ucd::is_alnum_char(cp); });
}

ObjResult m_isprintable(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    OwnedRef self;
    DZ_TRY(PyStr * t, bind_self(vm, a, d, self));
    // Nothing unprintable is in an empty text, so the answer is True, where all_chars would say
    // False.
    if (t->text.len == 0) return OwnedRef::borrow(vm.ctx->true_value);
    return OwnedRef::borrow(
        bool_value(vm, all_chars(t->text, [](uint32_t cp) { return ucd::is_printable_char(cp); })));
}

ObjResult m_isascii(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    OwnedRef self;
    DZ_TRY(PyStr * t, bind_self(vm, a, d, self));
    // Reads the kind and no bytes, so the answer depends on each pure ASCII text being marked
    // Ascii when it is built. A builder that kept a wider kind would make this False.
    return OwnedRef::borrow(bool_value(vm, t->text.kind == StrKind::Ascii));
}

ObjResult m_sizeof(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    OwnedRef self;
    DZ_TRY(PyStr * t, bind_self(vm, a, d, self));
    // A fixed 48 plus the stored length, so "abc" reports 51.
    return int_from_i64(48 + int64_t(t->text.len));
}

}  // namespace strm
}  // namespace dz
