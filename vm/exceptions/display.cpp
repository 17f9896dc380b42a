// Reporting an uncaught exception: sys.excepthook, the fallback writers and
// the report text.
//
// The report of an exception is its cause/context chain, oldest first, each
// with its traceback and last line. The chain is walked with an explicit
// list and a set of the exceptions already shown, so a long or cyclic chain
// costs no native recursion. Exception groups print as a tree of their
// members; members are nested at most 10 levels deep and at most 15 are
// shown per group, which bounds the recursion of the tree walk.
#include "vm/exceptions/display.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <unordered_set>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/func_args.h"
#include "runtime/call/method_def.h"
#include "runtime/call/native_function.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"
#include "vm/code/code_object.h"
#include "vm/eval/traceback.h"
#include "vm/exceptions/exception.h"

namespace dz {

namespace {

// This limit counts characters of shown text, while the next one counts bytes kept from a source
// file, so a line can fit one and exceed the other.
constexpr size_t kMaxDisplayChars = 200;
constexpr size_t kMaxSourceLineBytes = 4096;
constexpr int kMaxGroupDepth = 10;
constexpr size_t kMaxGroupWidth = 15;
// Identical traceback entries printed in full before the rest of the run is folded into one
// summary line.
constexpr size_t kRecursiveCutoff = 3;
constexpr size_t kMaxCandidates = 750;

// UTF-8 continuation bytes have the bit pattern 10xxxxxx, and the mask keeps just those top two
// bits.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Counts the bytes that start a character, so "é" (C3 A9) counts once. The text is not validated
// here.
size_t utf8_chars(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) n += !is_continuation(c);
    return n;
}

// Byte offset of character `k` (the length when the text is shorter).
size_t utf8_offset_of_char(std::string_view s, size_t k) {
    // For "aéb" (61 C3 A9 62) and k = 2, the bytes at 0 and 1 raise the count to 2, the
    // continuation byte is skipped, and 3 is returned. The result is a character boundary in
    // well-formed text, so cutting there splits nothing.
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(s[i]))) continue;
        if (chars == k) return i;
        ++chars;
    }
    return s.size();
}

// Lone surrogates (WTF-8 sequences ED A0..BF xx) become U+FFFD.
std::string replace_surrogates(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // ED 80..9F encodes ordinary characters up to U+D7FF, so the second byte has to be tested
        // as well. The size test makes sure that all three bytes are present.
        if (c == 0xED && i + 2 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0) {
            out += "\xEF\xBF\xBD";
            // The loop's own increment consumes the third byte of the sequence.
            i += 2;
            continue;
        }
        out += s[i];
    }
    return out;
}

// Strict check: besides malformed or cut-off sequences it refuses overlong forms, encoded
// surrogates and values above U+10FFFF. Empty text is valid.
bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        // `n` is the number of continuation bytes still to come and `cp` starts with the payload
        // bits of the lead byte.
        if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
        else return false;
        // The last continuation byte sits at i + n, which must still be inside the text.
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if (!is_continuation(d)) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // A value that would have fitted a shorter form is overlong: C0 80 decodes to 0, which is
        // below 0x80, and is refused.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// `s` must already be known to be a str; callers test with is_str or pass the result of str() or
// repr().
std::string text_of(ObjectHeader* s) { return replace_surrogates(as_wtf8(s)); }

// str() of an object, or `failed` when it raises.
std::string str_or(VirtualMachine& vm, ObjectHeader* o, std::string_view failed) {
    // The error is dropped here, because a broken __str__ must not stop the report that is being
    // written.
    ObjResult s = object_str(vm, o);
    if (s.is_err()) return std::string(failed);
    return text_of(s.value());
}

// Attribute by name, null when absent or when reading raises.
OwnedRef get_attr_opt(VirtualMachine& vm, ObjectHeader* o, std::string_view name) {
    ObjResult r = get_attr_str(vm, o, name);
    if (r.is_err()) return OwnedRef();
    return r.take();
}

// A native integer of an optional attribute value.
bool attr_int(VirtualMachine& vm, ObjectHeader* o, std::string_view name, int64_t& out) {
    OwnedRef v = get_attr_opt(vm, o, name);
    return v && is_int(v.get()) && int_to_i64(v.get(), out);
}

// The class name as the report shows it: the qualified name, prefixed by
// the module unless that is __main__ or builtins.
std::string class_display_name(VirtualMachine& vm, ObjectHeader* cls) {
    std::string name = type_short_name(cls);
    // Both attributes are read through normal lookup and may be missing or hold anything, so a
    // value that is not a string leaves the short name, or the missing prefix, as it was. A class
    // `A.B` of module `m` shows as `m.A.B`, while ValueError shows without a prefix.
    OwnedRef q = get_attr_opt(vm, cls, "__qualname__");
    if (q && is_str(q.get())) name = text_of(q.get());
    OwnedRef m = get_attr_opt(vm, cls, "__module__");
    if (m && is_str(m.get())) {
        std::string mod = text_of(m.get());
        if (mod != "__main__" && mod != "builtins") name = mod + "." + name;
    }
    return name;
}

// ---- Sorted dir() and the suggestion search -----------------------------------------------------

CallResult<std::vector<OwnedRef>> sorted_dir(VirtualMachine& vm, ObjectHeader* obj) {
    DZ_TRY(OwnedRef dir_method, lookup_special_method(vm, obj, intern_str("__dir__")));
    // An object without __dir__ yields an empty list rather than an error, which simply leads to
    // no suggestion.
    if (!dir_method) return std::vector<OwnedRef>();
    DZ_TRY(OwnedRef listing, call_no_args(vm, dir_method.get()));
    DZ_TRY(std::vector<OwnedRef> names, iterable_into_vector(vm, listing.get()));
    // The comparison below reads each element as a string, so a listing that holds anything else
    // must leave before the sort.
    for (auto& n : names)
        if (!is_str(n.get())) return names;  // calculate_suggestions refuses it
    // The order matters for the outcome: calculate_suggestions keeps the first of equally close
    // names, so sorting makes that choice independent of the order __dir__ returned.
    std::stable_sort(names.begin(), names.end(),
                     [](const OwnedRef& a, const OwnedRef& b) { return as_wtf8(a.get()) < as_wtf8(b.get()); });
    return names;
}

// Follows the traceback to its last entry, the frame where the exception was raised. Returns null
// without a traceback. The pointer carries no reference of its own, so the exception must keep its
// traceback while the frame is used.
ObjectHeader* last_traceback_frame(ObjectHeader* exc) {
    OwnedRef tb = exception_get_traceback(exc);
    ObjectHeader* frame = nullptr;
    while (tb) {
        auto* p = payload_of<PyTraceback>(tb.get());
        if (!p) break;
        frame = p->frame.get();
        tb = p->next.get();
    }
    return frame;
}

// Iterating a dict yields its keys. Null, a non-dict and a failing iteration all give an empty
// list, so callers can pass a namespace without checking it first.
std::vector<OwnedRef> mapping_keys(VirtualMachine& vm, ObjectHeader* m) {
    if (!m || !is_dict(m)) return {};
    CallResult<std::vector<OwnedRef>> keys = iterable_into_vector(vm, m);
    if (keys.is_err()) return {};
    return keys.take();
}

// ---- The report writer ---------------------------------------------------------------------------

const char kCauseMessage[] = "\nThe above exception was the direct cause of the following exception:\n\n";
// The newline in front leaves a blank line after the older exception's block, which itself ends in
// a newline.
const char kContextMessage[] = "\nDuring handling of the above exception, another exception occurred:\n\n";

// Builds one report in `out_`. chain() orders linked exceptions and passes each to one(), which
// prints a plain exception or opens a group and calls chain() again for its members. `depth_` and
// `need_close_` carry the drawing state through that recursion, so a Report serves a single
// report.
class Report {
public:
    explicit Report(VirtualMachine& vm) : vm_(vm) {}

    // Moves the text out, so this is the last call on a Report.
    std::string take() { return std::move(out_); }

    // The exception with its cause/context chain, oldest first.
    void chain(ObjectHeader* exc) {
        struct Link {
            OwnedRef exc;
            const char* message;  // printed before exc: how exc follows the older one
        };
        // Collected newest first and printed backwards. For C raised from B, with A as B's
        // context, the list is C (cause message), B (context message), A (none), and the output
        // reads A, context message, B, cause message, C.
        std::vector<Link> links;
        seen_.insert(exc);
        OwnedRef cur = OwnedRef::borrow(exc);
        for (;;) {
            const char* message = nullptr;
            // An explicit cause wins over the context, which is consulted only when there is no
            // cause and it is not suppressed.
            OwnedRef linked = exception_get_cause(cur.get());
            if (linked) {
                message = kCauseMessage;
            } else if (!exception_get_suppress_context(cur.get())) {
                linked = exception_get_context(cur.get());
                if (linked) message = kContextMessage;
            }
            // An exception already seen anywhere in this report ends the walk. Its message is
            // dropped too, since no older block would stand above it.
            bool go_on = linked && !seen_.count(linked.get());
            // `cur` is moved into the list here and is refilled from `linked` only after the stop
            // test.
            links.push_back({std::move(cur), go_on ? message : nullptr});
            if (!go_on) break;
            seen_.insert(linked.get());
            cur = std::move(linked);
        }
        // Testing before decrementing lets the unsigned index run down to 0 without wrapping.
        for (size_t k = links.size(); k-- > 0;) {
            if (links[k].message) emit(links[k].message);
            one(links[k].exc.get());
        }
    }

private:
    std::string indent() const { return std::string(size_t(2 * depth_), ' '); }

    // Appends text with every line prefixed by the group margin.
    void emit(std::string_view text, char margin = '|') {
        // Outside a group no margin is drawn and the text goes in as it is.
        if (depth_ == 0) {
            out_ += text;
            return;
        }
        std::string prefix = indent();
        prefix += margin;
        prefix += ' ';
        size_t start = 0;
        // Each piece keeps its newline, and the loop ends when the text does, so a final newline
        // does not produce an empty prefixed line. A blank line inside the text still gets the
        // margin.
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            end = end == std::string_view::npos ? text.size() : end + 1;
            out_ += prefix;
            out_ += text.substr(start, end - start);
            start = end;
        }
    }

    void one(ObjectHeader* exc) {
        OwnedRef members;
        if (auto* e = payload_of<PyBaseException>(exc)) {
            // The lock covers only the reading of the member tuple. The reference taken under it
            // keeps the tuple alive, so the lock is free again before the code below runs __str__
            // and other Python code.
            ReadGuard g(e->lock);
            members = OwnedRef::borrow(e->eg_exceptions);
        }
        OwnedRef tb = exception_get_traceback(exc);
        // Without a member tuple this is a plain exception. It is printed before the depth test,
        // so plain members at the deepest level still appear.
        if (!members || !is_tuple(members.get())) {
            if (tb) {
                emit("Traceback (most recent call last):\n");
                emit(stack_text(tb.get()));
            }
            emit(last_line(exc));
            return;
        }
        // The outermost group runs at depth 1 and each nested one a level deeper, so groups at
        // depths 1 to 10 are printed and one at depth 11 is replaced by this line.
        if (depth_ > kMaxGroupDepth) {
            emit(fmt::format("... (max_group_depth is {})\n", kMaxGroupDepth));
            return;
        }
        bool toplevel = depth_ == 0;
        // Raising the depth from 0 makes emit() draw the margin for the outermost group; it is put
        // back at the end so that chain messages between top-level exceptions stay unindented.
        if (toplevel) depth_ = 1;
        if (tb) {
            emit("Exception Group Traceback (most recent call last):\n", toplevel ? '+' : '|');
            emit(stack_text(tb.get()));
        }
        emit(last_line(exc));
        size_t count = tuple_len(members.get());
        // With 20 members, 16 boxes are drawn: 15 members and a last one titled "..." that says
        // "and 5 more exceptions".
        size_t shown = count <= kMaxGroupWidth ? count : kMaxGroupWidth + 1;
        need_close_ = false;
        for (size_t i = 0; i < shown; ++i) {
            bool last = i + 1 == shown;
            // Set before the last member is printed, because a group nested in that member clears
            // the flag once it has drawn its own closing line. This group then adds none, and
            // nested groups that end together share one closing line.
            if (last) need_close_ = true;
            bool truncated = i >= kMaxGroupWidth;
            std::string title = truncated ? std::string("...") : std::to_string(i + 1);
            // The heading is drawn at the group's own depth and only then is the depth raised for
            // the member's text. The first heading has "+-" in front to join the box to the
            // group's margin.
            out_ += indent() + (i == 0 ? "+-" : "  ") + "+---------------- " + title + " ----------------\n";
            ++depth_;
            if (!truncated) {
                chain(tuple_item(members.get(), i));
            } else {
                size_t more = count - kMaxGroupWidth;
                emit(fmt::format("and {} more exception{}\n", more, more > 1 ? "s" : ""));
            }
            if (last && need_close_) {
                out_ += indent() + "+------------------------------------\n";
                need_close_ = false;
            }
            --depth_;
        }
        if (toplevel) depth_ = 0;
    }

    // The traceback entries, outermost call first; runs of more than three
    // identical entries are summarised.
    std::string stack_text(ObjectHeader* tb_obj) {
        std::string text;
        std::string last_file, last_name;
        int64_t last_line = -2;
        size_t count = 0;
        // Ten identical entries give three printed ones and "repeated 7 more times". It must run
        // before `count` is reset, and once more after the loop, because the last run has no
        // following entry to trigger it.
        auto flush_repeats = [&] {
            if (count > kRecursiveCutoff) {
                size_t more = count - kRecursiveCutoff;
                text += fmt::format("  [Previous line repeated {} more time{}]\n", more, more > 1 ? "s" : "");
            }
        };
        OwnedRef tb = OwnedRef::borrow(tb_obj);
        while (tb) {
            auto* p = payload_of<PyTraceback>(tb.get());
            if (!p) break;
            std::string file = "<unknown>", name = "<unknown>", path;
            if (auto* fo = p->frame ? payload_of<PyFrameObject>(p->frame.get()) : nullptr) {
                if (CodeObject* code = fo->code ? code_payload(fo->code.get()) : nullptr) {
                    if (code->source_path && is_str(code->source_path.get())) {
                        // `path` keeps the original bytes for opening the file, while `file` is
                        // cleaned up for display.
                        path = as_wtf8(code->source_path.get());
                        file = replace_surrogates(path);
                        while (file.compare(0, 4, "\\\\?\\") == 0) file.erase(0, 4);
                    }
                    if (code->co_name && is_str(code->co_name.get())) name = text_of(code->co_name.get());
                }
            }
            int64_t line = p->lineno;
            // An entry belongs to the current run only if file, line and function name all match
            // the previous one.
            if (file != last_file || line != last_line || name != last_name) {
                flush_repeats();
                last_file = file;
                last_line = line;
                last_name = name;
                count = 0;
            }
            ++count;
            if (count <= kRecursiveCutoff) {
                text += fmt::format("  File \"{}\", line {}, in {}\n", file,
                                    line < 0 ? std::string("None") : std::to_string(line), name);
                if (line > 0 && !path.empty()) {
                    std::string src = read_source_line(path, uint32_t(line));
                    // A source line that is unreadable, empty or only whitespace adds nothing
                    // below the entry. The indentation is dropped so that the line is shown at a
                    // fixed one.
                    size_t lead = src.find_first_not_of(" \t\f");
                    if (lead != std::string::npos)
                        text += "    " + truncate_display_line(std::string_view(src).substr(lead)) + "\n";
                }
            }
            tb = p->next.get();
        }
        flush_repeats();
        return text;
    }

    // The last line of an exception's block and its notes.
    std::string last_line(ObjectHeader* exc) {
        std::string stype = class_display_name(vm_, exc->type_obj());
        std::string text;
        std::string suffix;
        // The location lines of a syntax error come before the class name, so they are placed in
        // `text` first; `suffix` is saved for the end of the message.
        if (object_is_instance_of_type(exc, vm_.ctx->exc_SyntaxError)) {
            text = syntax_error_lines(exc, suffix);
        }
        std::string value;
        if (object_is_instance_of_type(exc, vm_.ctx->exc_SyntaxError)) {
            // A syntax error shows its `msg` instead of str(), since the location is already given
            // by the lines above or by the suffix.
            OwnedRef msg = get_attr_opt(vm_, exc, "msg");
            value = msg && msg.get() != vm_.ctx->none_value ? str_or(vm_, msg.get(), "<exception str() failed>")
                                                             : std::string();
            if (value.empty()) value = "<no detail available>";
        } else {
            value = str_or(vm_, exc, "<exception str() failed>");
        }
        std::string suggestion = offer_suggestions(vm_, exc);
        // An exception with an empty message prints the bare class name, without a colon.
        if (value.empty() && suffix.empty()) text += stype;
        else text += stype + ": " + value + suffix;
        if (!suggestion.empty()) text += ". Did you mean: '" + suggestion + "'?";
        text += '\n';
        text += notes_text(exc);
        return text;
    }

    // A list or tuple gives one entry per note, using str() for items that are not strings. Any
    // other value is shown as its repr, and a sequence that fails to iterate gives no notes.
    std::string notes_text(ObjectHeader* exc) {
        OwnedRef notes = get_attr_opt(vm_, exc, "__notes__");
        if (!notes || notes.get() == vm_.ctx->none_value) return std::string();
        std::string text;
        if (is_list(notes.get()) || is_tuple(notes.get())) {
            CallResult<std::vector<OwnedRef>> items = iterable_into_vector(vm_, notes.get());
            if (items.is_err()) return text;
            for (auto& n : items.value()) {
                text += is_str(n.get()) ? text_of(n.get()) : str_or(vm_, n.get(), "<note str() failed>");
                text += '\n';
            }
            return text;
        }
        ObjResult r = object_repr(vm_, notes.get());
        text += r.ok() ? text_of(r.value()) : std::string("<__notes__ repr() failed>");
        text += '\n';
        return text;
    }

    // The location lines of a syntax error; `suffix` receives the " (file)"
    // shown after the message when there is a file but no line.
    std::string syntax_error_lines(ObjectHeader* exc, std::string& suffix) {
        std::string text;
        ObjectHeader* none = vm_.ctx->none_value;
        OwnedRef lineno = get_attr_opt(vm_, exc, "lineno");
        OwnedRef filename = get_attr_opt(vm_, exc, "filename");
        OwnedRef src = get_attr_opt(vm_, exc, "text");
        // None counts as absent from here on, so one null test covers both cases.
        if (lineno.get() == none) lineno = OwnedRef();
        if (filename.get() == none) filename = OwnedRef();
        if (src.get() == none) src = OwnedRef();
        std::string file;
        bool has_file = false;
        if (filename) {
            ObjResult s = object_str(vm_, filename.get());
            if (s.ok()) {
                file = text_of(s.value());
                has_file = true;
            }
        }
        // Without a line number there is no location line to carry the file name, so it moves
        // behind the message.
        if (!lineno) {
            if (has_file) suffix = " (" + file + ")";
        } else {
            text += fmt::format("  File \"{}\", line {}\n", has_file ? file : std::string("<string>"),
                                str_or(vm_, lineno.get(), "<lineno str() failed>"));
        }
        if (!src) return text;
        std::string full = str_or(vm_, src.get(), "<text str() failed>");
        size_t rend = full.find_last_not_of("\r\n");
        std::string rtext = rend == std::string::npos ? std::string() : full.substr(0, rend + 1);
        // Strips leading spaces, newlines and form feeds but leaves tabs, which the caret line
        // reproduces further down.
        size_t lstart = rtext.find_first_not_of(" \n\f");
        std::string stripped = lstart == std::string::npos ? std::string() : rtext.substr(lstart);
        int64_t indent = int64_t(rtext.size() - stripped.size());
        std::string shown = truncate_display_line(stripped);
        text += "    " + shown + "\n";
        int64_t offset = 0, end_offset = 0, end_lineno = 0, line = 0;
        if (!attr_int(vm_, exc, "offset", offset)) return text;
        bool has_end_offset = attr_int(vm_, exc, "end_offset", end_offset);
        bool has_end_line = attr_int(vm_, exc, "end_lineno", end_lineno);
        bool has_line = attr_int(vm_, exc, "lineno", line);
        // Carets are drawn only when the error starts and ends on the same line; a missing line
        // number at either end counts as the same line.
        bool one_line = !(has_line && has_end_line && line != end_lineno);
        if (has_end_offset && end_offset == -1 && stripped == "\\") return text;
        if (!one_line) return text;
        // Columns count characters of the shown text; the indent counts bytes
        // of plain spaces, so it is also a character count.
        int64_t n = int64_t(utf8_chars(shown));
        // `offset` is 1-based and counts the removed indentation. For "    x = = 1" with offset 9
        // the column is 9 - 1 - 4 = 4, the second "=" of the shown "x = = 1". The cap keeps it
        // within truncated text.
        int64_t col = std::min(offset - 1 - indent, n);
        // An offset of 0, or one inside the stripped indentation, has no place in the shown text,
        // so no carets are drawn.
        if (col < 0) return text;
        // An end that is missing, 0, -1 or equal to the start becomes a range of one character.
        int64_t end = has_end_offset && end_offset != 0 ? end_offset : offset;
        if (end == -1 || end == offset) end = offset + 1;
        int64_t end_col = std::min(end - 1 - indent, n);
        int64_t width = end_col - col;
        // Cuts the range at the end of the shown text. The next line then restores at least one
        // caret, which covers an end before the start and an error just past the last character.
        if (std::max<int64_t>(width, 1) > n - col) width = n - col;
        if (width < 1) width = 1;
        std::string caret_prefix;
        size_t upto = utf8_offset_of_char(shown, size_t(col));
        // Builds one prefix character per character of text. Whitespace is copied as it is, so a
        // tab moves the caret exactly as it moves the text above it.
        for (size_t i = 0; i < upto; ++i) {
            unsigned char c = static_cast<unsigned char>(shown[i]);
            if (is_continuation(c)) continue;
            caret_prefix += (c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n') ? char(c) : ' ';
        }
        text += "    " + caret_prefix + std::string(size_t(width), '^') + "\n";
        return text;
    }

    VirtualMachine& vm_;
    std::string out_;
    // Holds identities only and never dereferences them. It is shared by all chains of the report,
    // those of group members included.
    std::unordered_set<ObjectHeader*> seen_;
    // 0 outside any group, 1 in the outermost group, and one more for each level of members; the
    // indent is two spaces per level.
    int depth_ = 0;
    bool need_close_ = false;
};

// Writes text to a Python stream through one write() call.
VoidResult write_to_stream(VirtualMachine& vm, ObjectHeader* stream, std::string_view text) {
    OwnedRef s = str_object_from_wtf8(std::string(text));
    ObjectHeader* argv[1] = {s.get()};
    // The value write() returns is dropped, but an exception from it is passed to the caller. The
    // stream is not flushed here.
    DZ_TRY(OwnedRef ignored, call_method_by_name(vm, stream, "write", argv, 1));
    return {};
}

// Last resort that bypasses Python streams. It continues after partial writes and interrupted
// calls and gives up silently on any other error, as there is nowhere left to report it.
void write_to_fd2(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    while (n > 0) {
        ssize_t w = ::write(2, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

ObjResult sys_excepthook_body(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 4, 4);
    OwnedRef self = b.required();
    OwnedRef type = b.required();
    OwnedRef value = b.required();
    OwnedRef tb = b.required();
    DZ_CHECK(b.finish());
    // Raising here, instead of returning quietly, makes run_excepthook enter its fallback, which
    // can still write to file descriptor 2.
    if (!vm.sys_module) return new_runtime_error(vm, "lost sys.stderr");
    ObjResult err = get_attr_str(vm, vm.sys_module, "stderr");
    if (err.is_err() || err.value() == vm.ctx->none_value) return new_runtime_error(vm, "lost sys.stderr");
    // A value that is not an exception has no report. The complaint is written to the stream as
    // text and the hook still returns None.
    if (!has_payload<PyBaseException>(value.get())) {
        std::string line = "TypeError: print_exception(): Exception expected for value, " +
                           type_short_name(value->type_obj()) + " found\n";
        DZ_CHECK(write_to_stream(vm, err.value(), line));
        return OwnedRef::borrow(vm.ctx->none_value);
    }
    DZ_CHECK(write_exception(vm, err.value(), value.get()));
    return OwnedRef::borrow(vm.ctx->none_value);
}

// The docstring follows CPython's convention for built-ins: a signature, a "--" line, then the
// description.
const PyMethodDef kSysExcepthook = {"excepthook", &sys_excepthook_body, methflags::FASTCALL,
                                    "excepthook($module, exctype, value, traceback, /)\n--\n\n"
                                    "Handle an exception by displaying it with a traceback on sys.stderr."};

}  // namespace

// Text of up to 200 characters comes back unchanged; a longer one keeps its first 200 and gets an
// ellipsis (U+2026) as character 201.
std::string truncate_display_line(std::string_view text) {
    size_t cut = utf8_offset_of_char(text, kMaxDisplayChars);
    if (cut >= text.size()) return std::string(text);
    std::string out(text.substr(0, cut));
    out += "\xE2\x80\xA6";
    return out;
}

// Returns line `lineno`, counted from 1, without its line ending. A missing file, a line past the
// end and a blank line all give an empty string, so callers cannot tell them apart.
std::string read_source_line(const std::string& path, uint32_t lineno) {
    // c_str() would end at an embedded NUL and open a different path from the one given.
    if (lineno == 0 || path.empty() || path.find('\0') != std::string::npos) return std::string();
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::string();
    struct stat st;
    // The type is checked on the open descriptor, not on the path, so the result holds for the
    // file that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::string();
    }
    std::string line;
    bool overlong = false;
    uint32_t current = 1;
    char buf[8192];
    bool found = false;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // At the end of the file, a last line without a newline still counts if it has
            // content. A read error leaves through the same exit.
            found = current == lineno && (!line.empty() || overlong);
            break;
        }
        for (ssize_t i = 0; i < n && !found; ++i) {
            char c = buf[i];
            if (c == '\n') {
                if (current == lineno) {
                    found = true;
                    break;
                }
                ++current;
                continue;
            }
            if (current != lineno) continue;
            // Past the cap the bytes are dropped but the scan goes on to the newline, so memory
            // stays bounded whatever the length of the line.
            if (line.size() < kMaxSourceLineBytes) line += c;
            else overlong = true;
        }
        if (found) break;
    }
    ::close(fd);
    if (!found) return std::string();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (overlong) {
        // Cut at a character boundary: the cap fell inside the line.
        size_t end = line.size();
        while (end > 0 && is_continuation(static_cast<unsigned char>(line[end - 1]))) --end;
        // The loop above stops just behind the lead byte of the last character, and this drops
        // that byte as well. A kept text ending in E2 82 loses both bytes; a complete last
        // character is dropped too.
        if (end > 0) line.resize(end - 1);
    }
    // A source file in another encoding shows no line rather than bytes that would break the
    // report's text.
    if (!valid_utf8(line)) return std::string();
    return line;
}

// Edit distance with weighted steps: 2 for an insertion, deletion or replacement, 1 for a change
// of ASCII case. It works on bytes, so a non-ASCII character may cost several steps. A result
// above `max_cost` only means "too far" and need not be the exact distance.
size_t levenshtein_distance(std::string_view a, std::string_view b, size_t max_cost) {
    constexpr size_t kMove = 2, kCase = 1, kMaxCompared = 40;
    if (a == b) return 0;
    // Shared beginnings and endings cost nothing, so removing them leaves a smaller grid with the
    // same result.
    while (!a.empty() && !b.empty() && a.front() == b.front()) {
        a.remove_prefix(1);
        b.remove_prefix(1);
    }
    while (!a.empty() && !b.empty() && a.back() == b.back()) {
        a.remove_suffix(1);
        b.remove_suffix(1);
    }
    // What remains is pure insertion or deletion. This may exceed `max_cost`, which the caller has
    // to compare anyway.
    if (a.empty() || b.empty()) return (a.size() + b.size()) * kMove;
    // Long texts are not compared: suggestions are for near-misses of names.
    if (a.size() > kMaxCompared || b.size() > kMaxCompared) return max_cost + 1;
    // Every surplus character needs at least one insertion, so the length difference is a lower
    // bound for the cost.
    size_t diff = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (diff * kMove > max_cost) return max_cost + 1;
    // The costs are the same in both directions, so swapping is harmless and keeps the row as
    // short as the shorter text.
    if (a.size() > b.size()) std::swap(a, b);
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    // One row of the edit-cost grid at a time: after the characters of `b`
    // up to i have been taken, cost[j] is the cheapest way to turn the first
    // j characters of `a` into them. Once every entry past column 0 of a row
    // is over the budget the answer can only be too, so the work stops there.
    std::vector<size_t> cost(a.size() + 1);
    for (size_t j = 0; j <= a.size(); ++j) cost[j] = j * kMove;
    for (size_t i = 0; i < b.size(); ++i) {
        const char bc = b[i];
        size_t diagonal = cost[0];  // the previous row's entry left of column j
        cost[0] = (i + 1) * kMove;
        size_t row_low = SIZE_MAX;
        for (size_t j = 1; j <= a.size(); ++j) {
            const char ac = a[j - 1];
            // For "Ca" against "co" the case change costs 1 and the replaced letter 2, giving 3 in
            // the last cell.
            size_t replace = diagonal + (ac == bc ? 0 : lower(ac) == lower(bc) ? kCase : kMove);
            size_t skip = std::min(cost[j], cost[j - 1]) + kMove;
            // cost[j] still holds the previous row's value here; it has to be saved before being
            // overwritten, as it is the diagonal for the next column.
            diagonal = cost[j];
            cost[j] = std::min(replace, skip);
            row_low = std::min(row_low, cost[j]);
        }
        if (row_low > max_cost) return max_cost + 1;
    }
    return cost[a.size()];
}

// Returns the closest candidate or null. The pointer is borrowed from `candidates`, which must
// outlive its use. Too many candidates, or a single one that is not a string, yields no suggestion
// at all.
ObjectHeader* calculate_suggestions(const std::vector<OwnedRef>& candidates, ObjectHeader* wrong) {
    if (candidates.size() > kMaxCandidates || !wrong || !is_str(wrong)) return nullptr;
    std::string_view w = as_wtf8(wrong);
    size_t wchars = utf8_chars(w);
    ObjectHeader* best = nullptr;
    size_t best_distance = UINT32_MAX;
    for (const OwnedRef& c : candidates) {
        if (!is_str(c.get())) return nullptr;
        std::string_view t = as_wtf8(c.get());
        // An identical name is no help as a suggestion. Skipping it also keeps every distance at 1
        // or more, so `best_distance - 1` below cannot wrap.
        if (t == w) continue;
        // The budget grows with the length of both names. "lenght" and "length" give (12 * 2 + 6)
        // / 6 = 5, and their distance of 4 fits.
        size_t limit = ((wchars + utf8_chars(t)) * 2 + 6) / 6;
        // A later candidate has to be strictly better than the best so far, so the earlier one
        // wins a tie and the distance search can stop sooner.
        if (best_distance - 1 < limit) limit = best_distance - 1;
        size_t d = levenshtein_distance(w, t, limit);
        if (d > limit) continue;
        if (!best || d < best_distance) {
            best = c.get();
            best_distance = d;
        }
    }
    return best;
}

// Picks candidates by exception type and returns the suggested name, or an empty string. Errors
// raised while collecting candidates are dropped, so the report goes on without a suggestion.
std::string offer_suggestions(VirtualMachine& vm, ObjectHeader* exc) {
    CoreContext& c = *vm.ctx;
    ObjectHeader* none = c.none_value;
    auto pick = [&](const std::vector<OwnedRef>& candidates, ObjectHeader* wrong) -> std::string {
        ObjectHeader* s = calculate_suggestions(candidates, wrong);
        return s ? text_of(s) : std::string();
    };
    if (object_is_instance_of_type(exc, c.exc_AttributeError)) {
        OwnedRef name = get_attr_opt(vm, exc, "name");
        OwnedRef obj = get_attr_opt(vm, exc, "obj");
        if (!name || name.get() == none || !obj || obj.get() == none) return std::string();
        // This may run a user-defined __dir__, so arbitrary Python code can execute while the
        // report is being built.
        CallResult<std::vector<OwnedRef>> d = sorted_dir(vm, obj.get());
        if (d.is_err()) return std::string();
        return pick(d.value(), name.get());
    }
    if (object_is_instance_of_type(exc, c.exc_NameError)) {
        OwnedRef name = get_attr_opt(vm, exc, "name");
        if (!name || name.get() == none || !is_str(name.get())) return std::string();
        // The names are those visible where the exception was raised. Local variable names,
        // globals and builtins are tried in that order, and the first scope with a match wins even
        // if a later one holds a closer name.
        ObjectHeader* frame = last_traceback_frame(exc);
        auto* fo = frame ? payload_of<PyFrameObject>(frame) : nullptr;
        if (!fo) return std::string();
        if (CodeObject* code = fo->code ? code_payload(fo->code.get()) : nullptr) {
            std::string s = pick(code->co_varnames, name.get());
            if (!s.empty()) return s;
        }
        std::string s = pick(mapping_keys(vm, fo->globals.get()), name.get());
        if (!s.empty()) return s;
        ObjectHeader* builtins = fo->builtins.get();
        OwnedRef bdict;
        // A builtins object that is not a dict is searched through its instance dictionary, which
        // `bdict` keeps alive during the search.
        if (builtins && !is_dict(builtins)) bdict = object_instance_dict_opt(builtins);
        return pick(mapping_keys(vm, bdict ? bdict.get() : builtins), name.get());
    }
    if (object_is_instance_of_type(exc, c.exc_ImportError)) {
        OwnedRef mod_name = get_attr_opt(vm, exc, "name");
        OwnedRef wrong = get_attr_opt(vm, exc, "name_from");
        if (!mod_name || !is_str(mod_name.get()) || !wrong || wrong.get() == none || !vm.sys_module)
            return std::string();
        // The module is looked up among those already loaded, so building the report does not
        // start an import.
        OwnedRef modules = get_attr_opt(vm, vm.sys_module, "modules");
        if (!modules) return std::string();
        ObjResult m = get_item_obj(vm, modules.get(), mod_name.get());
        if (m.is_err()) return std::string();
        CallResult<std::vector<OwnedRef>> d = sorted_dir(vm, m.value());
        if (d.is_err()) return std::string();
        return pick(d.value(), wrong.get());
    }
    return std::string();
}

std::string format_exception_report(VirtualMachine& vm, ObjectHeader* exc) {
    Report r(vm);
    r.chain(exc);
    return r.take();
}

// The report is complete before the stream is touched, so it goes out in one write() call.
VoidResult write_exception(VirtualMachine& vm, ObjectHeader* stream, ObjectHeader* exc) {
    return write_to_stream(vm, stream, format_exception_report(vm, exc));
}

// Used when the hook is missing or has failed. Errors from the stream are dropped, and the report
// is skipped if even the header cannot be written. File descriptor 2 is used only when there is no
// sys.stderr or it is None.
void write_exception_fallback(VirtualMachine& vm, ObjectHeader* exc, std::string_view header) {
    OwnedRef err;
    if (vm.sys_module) {
        ObjResult r = get_attr_str(vm, vm.sys_module, "stderr");
        if (r.ok() && r.value() != vm.ctx->none_value) err = r.take();
    }
    std::string head = std::string(header) + "\n";
    if (err) {
        if (write_to_stream(vm, err.get(), head).ok()) (void)write_exception(vm, err.get(), exc);
        return;
    }
    write_to_fd2(head + "lost sys.stderr\n");
    write_to_fd2(format_exception_report(vm, exc));
}

// Calls sys.excepthook with type, value and traceback, passing None when there is no traceback. It
// returns nothing, because failures of the hook are reported here as well.
void run_excepthook(VirtualMachine& vm, ObjectHeader* exc) {
    OwnedRef hook = vm.sys_module ? get_attr_opt(vm, vm.sys_module, "excepthook") : OwnedRef();
    if (!hook) {
        write_exception_fallback(vm, exc, "missing sys.excepthook");
        return;
    }
    OwnedRef tb = exception_get_traceback(exc);
    ObjectHeader* argv[3] = {exc->type_obj(), exc, tb ? tb.get() : vm.ctx->none_value};
    ObjResult r = call_object(vm, hook.get(), argv, 3);
    if (r.is_err()) {
        // The hook's own exception is reported first and the original after it, so neither is
        // lost.
        OwnedRef hook_exc = r.take_err().take();
        write_exception_fallback(vm, hook_exc.get(), "Error in sys.excepthook:");
        write_exception_fallback(vm, exc, "Original exception was:");
    }
}

// Makes the built-in with the sys module as its bound object and "sys" as its module name.
OwnedRef new_sys_excepthook(VirtualMachine& vm, ObjectHeader* sys_module) {
    return new_builtin_function(vm, &kSysExcepthook, OwnedRef::borrow(sys_module), intern_str("sys"));
}

}  // namespace dz
