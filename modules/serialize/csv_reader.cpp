// _csv.reader: lines from any iterator, parsed into rows by a state machine
// over the characters of each line. ASCII characters are taken byte by
// byte; a non-ASCII character is decoded whole, so a dialect character
// between U+0080 and U+00FF matches that character only. Each __next__
// builds its row in a fresh parse state: a row abandoned by an exception
// is dropped, and the next call starts a new record.
#include <bit>
#include <cstring>
#include <mutex>
#include <vector>

#include "modules/serialize/csv_module.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/sync/locks.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/containers/list.h"
#include "types/io/textio.h"
#include "types/text/str.h"

namespace dz {

// Two bytes, each repeated through a machine word, for the word scans of
// a line (see unquoted_end).
struct StopWords {
    using Word = uintptr_t;
    Word w[2] = {};
    void set(uint32_t a, uint32_t b) {
        constexpr Word kOnes = ~Word(0) / 0xFF;
        w[0] = kOnes * a;
        w[1] = kOnes * b;
    }
};

struct PyReader {
    static const ObjectVTable vtable;
    PyDialect dialect;
    RawMutex mu;  // guards the two counters and the iterator reference
    uint64_t line_num = 0;
    uint64_t fetched = 0;
    OwnedRef iter;
    // The iterator is an exact TextIOWrapper (its lines are read as text
    // without str objects); set when the reader is made, as the iterator
    // is never replaced.
    bool iter_textio = false;
    // Bytes that end a field's run on a line split in one pass, as a
    // table and as words (set when the reader is made; the dialect does not
    // change). An unquoted field: the delimiter, the escape character and
    // the line breaks. A quoted one: the quote and the escape character.
    uint8_t field_stop[256] = {};
    uint8_t quoted_stop[256] = {};
    StopWords field_stops, quoted_stops;
    PyReader() = default;
    PyReader(PyReader&& o) noexcept
        : dialect(std::move(o.dialect)),
          line_num(o.line_num),
          fetched(o.fetched),
          iter(std::move(o.iter)),
          iter_textio(o.iter_textio),
          field_stops(o.field_stops),
          quoted_stops(o.quoted_stops) {
        std::memcpy(field_stop, o.field_stop, sizeof field_stop);
        std::memcpy(quoted_stop, o.quoted_stop, sizeof quoted_stop);
    }
};

namespace {

void reader_traverse(ObjectHeader* obj, VisitFn visit, void* c) {
    auto* r = payload_unchecked<PyReader>(obj);
    if (!r->mu.try_lock()) return;
    if (r->iter) visit(r->iter.get(), c);
    r->mu.unlock();
}

void reader_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* r = payload_unchecked<PyReader>(obj);
    std::lock_guard<RawMutex> g(r->mu);
    if (r->iter) out.push_back(r->iter.release());
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyReader, &reader_traverse, &reader_clear);

namespace {

enum class ParserState : uint8_t {
    StartRecord,
    StartField,
    EscapedChar,
    InField,
    InQuotedField,
    EscapeInQuotedField,
    QuoteInQuotedField,
    EatNewline,
    AfterEscapedNewline,
};

constexpr uint32_t kEol = 0xFFFFFFFEu;  // the end-of-line event

// The value of one field of valid UTF-8 text of a known kind: None for an
// unquoted empty field under QUOTE_STRINGS and QUOTE_NOTNULL, a float for
// an unquoted non-empty one under QUOTE_NONNUMERIC and QUOTE_STRINGS, else
// the str.
ObjResult make_field(VirtualMachine& vm, QuoteStyle q, std::string_view text, bool unquoted, StrKind kind) {
    if (unquoted && q != QuoteStyle::Minimal && q != QuoteStyle::All && q != QuoteStyle::None) {
        if (text.empty()) {
            if (q != QuoteStyle::Nonnumeric) return OwnedRef::borrow(vm.ctx->none_value);
        } else if (q != QuoteStyle::Notnull) {
            OwnedRef s = str_from_wtf8_kind(text, kind);
            return call_one_arg(vm, vm.ctx->float_type, s.get());
        }
    }
    if (text.empty()) return empty_str();
    return str_from_wtf8_kind(text, kind);
}

// The parse of one row.
struct ReadState {
    VirtualMachine& vm;
    const PyDialect& d;
    uint32_t quotechar;  // kNoChar under QUOTE_NONE: quotes are ordinary characters
    std::vector<OwnedRef> fields;
    std::string field;
    int32_t field_limit;
    bool unquoted = false;
    unsigned char high = 0;  // OR of the field's bytes: non-zero top bit means non-ASCII
    ParserState state = ParserState::StartRecord;

    VoidResult add(const unsigned char* bytes, uint32_t len) {
        if (field_limit < 0 || field.size() + len > static_cast<uint32_t>(field_limit))
            return new_csv_error(vm, "field larger than field limit (" + std::to_string(field_limit) + ")");
        for (uint32_t i = 0; i < len; ++i) high |= bytes[i];
        field.append(reinterpret_cast<const char*>(bytes), len);
        return {};
    }
    VoidResult add_byte(unsigned char b) { return add(&b, 1); }

    VoidResult save() {
        QuoteStyle q = d.quoting;
        if (!(unquoted && field.empty() && (q == QuoteStyle::Strings || q == QuoteStyle::Notnull)) && (high & 0x80))
            DZ_CHECK(csv_check_utf8(vm, field));
        DZ_TRY(OwnedRef value, make_field(vm, q, field, unquoted, (high & 0x80) ? StrKind::Utf8 : StrKind::Ascii));
        fields.push_back(std::move(value));
        field.clear();
        high = 0;
        return {};
    }

    static bool line_break(uint32_t c) { return c == '\n' || c == '\r'; }

    // One event: a character `c` whose bytes are `bytes[0..len)`, or kEol.
    VoidResult process(uint32_t c, const unsigned char* bytes, uint32_t len) {
        for (;;) {
            switch (state) {
                case ParserState::StartRecord:
                    if (c == kEol) return {};
                    if (line_break(c)) {
                        state = ParserState::EatNewline;
                        return {};
                    }
                    state = ParserState::StartField;
                    continue;
                case ParserState::StartField:
                    unquoted = true;
                    if (c == kEol) {
                        DZ_CHECK(save());
                        state = ParserState::StartRecord;
                    } else if (line_break(c)) {
                        DZ_CHECK(save());
                        state = ParserState::EatNewline;
                    } else if (c == quotechar) {
                        unquoted = false;
                        state = ParserState::InQuotedField;
                    } else if (c == d.escapechar) {
                        state = ParserState::EscapedChar;
                    } else if (c == ' ' && d.skipinitialspace) {
                    } else if (c == d.delimiter) {
                        DZ_CHECK(save());
                    } else {
                        DZ_CHECK(add(bytes, len));
                        state = ParserState::InField;
                    }
                    return {};
                case ParserState::EscapedChar:
                    if (c == kEol) {
                        DZ_CHECK(add_byte('\n'));
                        state = ParserState::InField;
                    } else if (line_break(c)) {
                        DZ_CHECK(add(bytes, len));
                        state = ParserState::AfterEscapedNewline;
                    } else {
                        DZ_CHECK(add(bytes, len));
                        state = ParserState::InField;
                    }
                    return {};
                case ParserState::InField:
                    if (c == kEol) {
                        DZ_CHECK(save());
                        state = ParserState::StartRecord;
                    } else if (line_break(c)) {
                        DZ_CHECK(save());
                        state = ParserState::EatNewline;
                    } else if (c == d.escapechar) {
                        state = ParserState::EscapedChar;
                    } else if (c == d.delimiter) {
                        DZ_CHECK(save());
                        state = ParserState::StartField;
                    } else {
                        DZ_CHECK(add(bytes, len));
                    }
                    return {};
                case ParserState::InQuotedField:
                    if (c == kEol) {
                    } else if (c == d.escapechar) {
                        state = ParserState::EscapeInQuotedField;
                    } else if (c == quotechar) {
                        state = d.doublequote ? ParserState::QuoteInQuotedField : ParserState::InField;
                    } else {
                        DZ_CHECK(add(bytes, len));
                    }
                    return {};
                case ParserState::EscapeInQuotedField:
                    if (c == kEol)
                        DZ_CHECK(add_byte('\n'));
                    else
                        DZ_CHECK(add(bytes, len));
                    state = ParserState::InQuotedField;
                    return {};
                case ParserState::QuoteInQuotedField:
                    if (c == kEol) {
                        DZ_CHECK(save());
                        state = ParserState::StartRecord;
                    } else if (c == quotechar) {
                        DZ_CHECK(add(bytes, len));
                        state = ParserState::InQuotedField;
                    } else if (c == d.delimiter) {
                        DZ_CHECK(save());
                        state = ParserState::StartField;
                    } else if (line_break(c)) {
                        DZ_CHECK(save());
                        state = ParserState::EatNewline;
                    } else if (d.strict) {
                        std::string msg = "'";
                        csv_append_char(msg, d.delimiter);
                        msg += "' expected after '";
                        csv_append_char(msg, quotechar);
                        msg += "'";
                        return new_csv_error(vm, msg);
                    } else {
                        DZ_CHECK(add(bytes, len));
                        state = ParserState::InField;
                    }
                    return {};
                case ParserState::EatNewline:
                    if (c == kEol) {
                        state = ParserState::StartRecord;
                    } else if (!line_break(c)) {
                        return new_csv_error(vm,
                                             "new-line character seen in unquoted field - do you need to open the "
                                             "file with newline=''?");
                    }
                    return {};
                case ParserState::AfterEscapedNewline:
                    if (c == kEol) return {};
                    state = ParserState::InField;
                    continue;
            }
            return {};
        }
    }

    VoidResult feed(std::string_view line) {
        const auto* p = reinterpret_cast<const unsigned char*>(line.data());
        const auto* end = p + line.size();
        // Inside a field a run of ordinary bytes goes in with one add: only
        // the delimiter, the quote and escape characters and line breaks
        // can change the state. Bytes of non-ASCII characters join a run
        // only when all of those are ASCII (no byte of a multi-byte
        // character can then be one of them).
        const bool wide_ordinary = d.delimiter < 0x80 && (quotechar == kNoChar || quotechar < 0x80) &&
                                   (d.escapechar == kNoChar || d.escapechar < 0x80);
        auto ordinary = [&](unsigned char b) {
            if (b >= 0x80) return wide_ordinary;
            return b != d.delimiter && b != quotechar && b != d.escapechar && b != '\n' && b != '\r';
        };
        while (p < end) {
            if (state == ParserState::InField || state == ParserState::InQuotedField) {
                const auto* q = p;
                while (q < end && ordinary(*q)) ++q;
                if (q > p) {
                    DZ_CHECK(add(p, static_cast<uint32_t>(q - p)));
                    p = q;
                    continue;
                }
            }
            uint32_t len = 0;
            uint32_t c = csv_next_char(p, end, len);
            DZ_CHECK(process(c, p, len));
            p += len;
        }
        return process(kEol, nullptr, 0);
    }

    OwnedRef row() { return new_list_object(std::move(fields)); }
};

// ---- one record on one line, without the state machine ----------------------------------
//
// Most lines of a file are a whole record: fields split by the delimiter,
// some quoted (with doubled quotes inside), no escape character and no
// line break before the line's end. Such a line is split in one pass, each
// field's value made as soon as its end is found, of the line's kind when
// the line is ASCII. Anything else (an escape character, a quote left open,
// a character after a closing quote, a break inside the line, an empty
// line, a field over the size limit) gives up, drops the values made so far
// and sends the line through the state machine, which gives the same rows
// and raises the same errors (a value that fails to convert fails there
// first as well: both take the fields in order).

// True when the dialect lets lines take the split above: every dialect
// character is ASCII, so no byte of a multi-byte character can be one.
bool fast_dialect(const PyDialect& d, uint32_t quotechar) {
    return d.delimiter < 0x80 && (quotechar == kNoChar || quotechar < 0x80) &&
           (d.escapechar == kNoChar || d.escapechar < 0x80) && !(d.skipinitialspace && d.delimiter == ' ');
}

// Scanning a line a machine word at a time (little-endian hosts): a byte of
// w equal to c is a zero byte of w ^ (c repeated), and a byte below n sets
// its flag in below(w, n); in both tests the lowest flag is exact (a borrow
// only sets flags above a true hit), so the lowest flag of several tests
// marks the first byte any of them finds. Elsewhere, and for the last bytes
// of a line, byte by byte with the tables.
using ScanWord = StopWords::Word;
constexpr ScanWord kScanOnes = ~ScanWord(0) / 0xFF;
constexpr ScanWord kScanHighs = kScanOnes << 7;
constexpr bool kScanWords = std::endian::native == std::endian::little;
[[gnu::always_inline]] inline ScanWord zero_bytes(ScanWord v) { return (v - kScanOnes) & ~v & kScanHighs; }
[[gnu::always_inline]] inline ScanWord bytes_below(ScanWord v, ScanWord n) {
    return (v - kScanOnes * n) & ~v & kScanHighs;
}
[[gnu::always_inline]] inline size_t first_flag(ScanWord m) {
    return static_cast<size_t>(std::countr_zero(m)) >> 3;
}

// The end of an unquoted field starting at i: the index of the first
// delimiter, escape character or line break in s[i..end), or end. Bytes
// below 0x0E are flagged together with the line breaks and looked up.
[[gnu::always_inline]] inline size_t unquoted_end(const char* s, size_t i, size_t end, const PyReader& r) {
    if constexpr (kScanWords) {
        while (end - i >= sizeof(ScanWord)) {
            ScanWord w;
            std::memcpy(&w, s + i, sizeof w);
            const ScanWord m = (zero_bytes(w ^ r.field_stops.w[0]) | zero_bytes(w ^ r.field_stops.w[1]) |
                                bytes_below(w, 0x0E)) &
                               kScanHighs;
            if (m) {
                const size_t k = i + first_flag(m);
                if (r.field_stop[static_cast<unsigned char>(s[k])]) return k;
                i = k + 1;  // a control character inside the field
                continue;
            }
            i += sizeof(ScanWord);
        }
    }
    while (i < end && !r.field_stop[static_cast<unsigned char>(s[i])]) ++i;
    return i;
}

// The first quote or escape character of s[i..end), or end.
[[gnu::always_inline]] inline size_t quoted_end(const char* s, size_t i, size_t end, const PyReader& r) {
    if constexpr (kScanWords) {
        while (end - i >= sizeof(ScanWord)) {
            ScanWord w;
            std::memcpy(&w, s + i, sizeof w);
            const ScanWord m = zero_bytes(w ^ r.quoted_stops.w[0]) | zero_bytes(w ^ r.quoted_stops.w[1]);
            if (m) return i + first_flag(m);
            i += sizeof(ScanWord);
        }
    }
    while (i < end && !r.quoted_stop[static_cast<unsigned char>(s[i])]) ++i;
    return i;
}

// The values of one line's fields as they are made: the first ones in
// place, then a vector; dropped unless taken into the row.
struct RowValues {
    static constexpr size_t kInline = 32;
    ObjectHeader* first[kInline];
    std::vector<ObjectHeader*> more;
    size_t n = 0;
    RowValues() = default;
    RowValues(const RowValues&) = delete;
    RowValues& operator=(const RowValues&) = delete;
    ~RowValues() {
        for (size_t k = 0; k < n && k < kInline; ++k) OwnedRef::adopt(first[k]);
        for (ObjectHeader* o : more) OwnedRef::adopt(o);
    }
    // Takes over the reference `v`.
    [[gnu::always_inline]] void push(ObjectHeader* v) {
        if (n < kInline) [[likely]]
            first[n] = v;
        else
            more.push_back(v);
        ++n;
    }
    // The row: a list of exactly these values (one block of its final size).
    OwnedRef take_row() {
        std::vector<ObjectHeader*> items(first, first + (n < kInline ? n : kInline));
        if (!more.empty()) items.insert(items.end(), more.begin(), more.end());
        more.clear();
        n = 0;
        return new_list_from_raw(std::move(items));
    }
};

// The row of a line on the quick path: the list, null when the line needs
// the state machine, or the error of a field that fails to convert.
ObjResult fast_row(VirtualMachine& vm, const PyDialect& d, const PyReader& r, uint32_t quotechar,
                   std::string_view line, StrKind line_kind, int32_t limit) {
    const char* s = line.data();
    const size_t end = line.size();
    size_t body = end;
    while (body > 0 && (s[body - 1] == '\n' || s[body - 1] == '\r')) --body;
    if (body == 0 || limit < 0) return OwnedRef();  // (a str is shorter than 2**31 bytes)
    const auto lim = static_cast<size_t>(limit);
    const int delim = static_cast<int>(d.delimiter);
    const int quote = quotechar == kNoChar ? 0x100 : static_cast<int>(quotechar);
    // Under these quoting modes every field is a str (see make_field).
    const bool plain_str = d.quoting == QuoteStyle::Minimal || d.quoting == QuoteStyle::All || d.quoting == QuoteStyle::None;
    const bool ascii_line = line_kind == StrKind::Ascii;
    auto at = [s](size_t k) { return static_cast<int>(static_cast<unsigned char>(s[k])); };
    RowValues values;
    std::string scratch;  // a quoted field with doubled quotes, undoubled
    auto emit = [&](std::string_view text, bool quoted) __attribute__((always_inline)) -> VoidResult {
        // The fields of an ASCII line are ASCII; others are looked at.
        const StrKind kind = ascii_line || bytes_are_ascii(text) ? StrKind::Ascii : StrKind::Utf8;
        if (plain_str) {
            values.push((text.empty() ? empty_str() : str_from_wtf8_kind_in(*vm.ctx, text, kind)).release());
            return {};
        }
        DZ_TRY(OwnedRef v, make_field(vm, d.quoting, text, !quoted, kind));
        values.push(v.release());
        return {};
    };
    size_t i = 0;
    for (;;) {
        // At the start of a field.
        if (d.skipinitialspace)
            while (i < body && s[i] == ' ') ++i;
        if (i < body && at(i) == quote) {
            ++i;
            const size_t start = i;
            bool copied = false;
            for (;;) {
                // The closing quote (or a doubled one), or the escape character.
                const size_t k = quoted_end(s, i, end, r);
                if (k >= body || at(k) != quote) return OwnedRef();  // left open, or escaped
                if (d.doublequote && k + 1 < body && at(k + 1) == quote) {
                    if (!copied) scratch.clear();
                    copied = true;
                    scratch.append(s + i, k + 1 - i);
                    i = k + 2;
                    continue;
                }
                std::string_view text;
                if (copied) {
                    scratch.append(s + i, k - i);
                    text = scratch;
                } else {
                    text = std::string_view(s + start, k - start);
                }
                if (text.size() > lim) return OwnedRef();
                DZ_CHECK(emit(text, true));
                i = k + 1;
                break;
            }
            if (i == body) return values.take_row();
            if (at(i) != delim) return OwnedRef();
            ++i;
            continue;
        }
        const size_t start = i;
        // The bytes after the body are line breaks, which stop the scan.
        i = unquoted_end(s, i, end, r);
        if (i > body) i = body;
        if (i < body && at(i) != delim) return OwnedRef();  // a line break or the escape character
        if (i - start > lim) return OwnedRef();
        DZ_CHECK(emit(std::string_view(s + start, i - start), false));
        if (i == body) return values.take_row();
        ++i;  // the delimiter: another field follows, perhaps an empty one at the end
    }
}

ObjectHeader* reader_class();

PyReader* reader_receiver(ObjectHeader* self) { return payload_of<PyReader>(self); }

ObjResult reader_next(VirtualMachine& vm, ObjectHeader* self) {
    PyReader* r = reader_receiver(self);
    if (!r) return new_downcast_type_error(vm, reader_class(), self);
    const PyDialect& d = r->dialect;
    ReadState st{vm, d, d.quoting == QuoteStyle::None ? kNoChar : d.quotechar, {}, {}, 0};
    const bool fast = fast_dialect(d, st.quotechar);
    // The text of a line read from a TextIOWrapper without a str object
    // (no Python code runs while a line is parsed, so one buffer per thread
    // serves every reader).
    static thread_local std::string line_text;
    // A long line's room is not kept past the next call.
    if (line_text.capacity() > (size_t(1) << 16)) std::string().swap(line_text);
    for (;;) {
        uint64_t seen;
        OwnedRef it;
        {
            std::lock_guard<RawMutex> g(r->mu);
            seen = r->fetched;
            it = r->iter.clone();
        }
        if (!it) return new_csv_error(vm, "the reader's iterator has been cleared");
        OwnedRef line;
        bool got;
        std::string_view view;
        StrKind kind;
        if (r->iter_textio) {
            DZ_TRY(got, io::textio_next_line_text(vm, it.get(), line_text, kind));
            view = line_text;
        } else {
            DZ_TRY(line, iter_next(vm, it.get()));
            got = bool(line);
        }
        const bool not_str = line && !is_str(line.get());
        bool raced = false;
        {
            std::lock_guard<RawMutex> g(r->mu);
            if (r->fetched != seen) {
                raced = true;
            } else if (got) {
                ++r->fetched;
                if (!not_str) ++r->line_num;
            }
        }
        if (raced) return new_csv_error(vm, "iterator has already advanced the reader");
        if (not_str)
            return new_csv_error(vm, "iterator should return strings, not " + type_short_name(line->type_obj()) +
                                         " (the file should be opened in text mode)");
        if (!got) {
            if (!st.field.empty() || st.state == ParserState::InQuotedField) {
                if (d.strict) return new_csv_error(vm, "unexpected end of data");
                DZ_CHECK(st.save());
                return st.row();
            }
            return OwnedRef();
        }
        if (line) {
            const PyStr* text = str_payload(line.get());
            view = text->text.view();
            kind = text->text.kind;
        }
        st.field_limit = csv_field_size_limit(vm);
        if (fast && st.state == ParserState::StartRecord && st.fields.empty() && kind != StrKind::Wtf8) {
            DZ_TRY(OwnedRef row, fast_row(vm, d, *r, st.quotechar, view, kind, st.field_limit));
            if (row) return row;
        }
        DZ_CHECK(st.feed(view));
        if (st.state == ParserState::StartRecord) return st.row();
    }
}

ObjResult reader_iter(VirtualMachine&, ObjectHeader* self) { return OwnedRef::borrow(self); }

ObjResult reader_new(VirtualMachine& vm, ObjectHeader*, FuncArgs& args) {
    args.clear();
    return new_type_error(vm, "cannot create '_csv.reader' instances");
}

ObjResult reader_get_dialect(VirtualMachine& vm, ObjectHeader* self) {
    PyReader* r = reader_receiver(self);
    if (!r) return new_downcast_type_error(vm, reader_class(), self);
    return new_dialect_object(r->dialect);
}

ObjResult reader_get_line_num(VirtualMachine& vm, ObjectHeader* self) {
    PyReader* r = reader_receiver(self);
    if (!r) return new_downcast_type_error(vm, reader_class(), self);
    uint64_t n;
    {
        std::lock_guard<RawMutex> g(r->mu);
        n = r->line_num;
    }
    return int_from_i64(static_cast<int64_t>(n));
}

ObjectHeader* reader_class() {
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "_csv.reader";
        rec.doc = kCsvReaderDoc;
        rec.flags = tpflags::IMMUTABLETYPE;
        rec.basic_size = sizeof(PyReader);
        rec.tp_new = &reader_new;
        rec.tp_iter = &reader_iter;
        rec.tp_iternext = &reader_next;
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        add_property(c, "dialect", &reader_get_dialect);
        add_property(c, "line_num", &reader_get_line_num);
        finish_type_init(c, "_csv");
        return c;
    }();
    return cls;
}

}  // namespace

ObjectHeader* csv_reader_class() { return reader_class(); }

ObjResult csv_fn_reader(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, UINT32_MAX);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef source = b.required();
    OwnedRef first = b.optional();
    (void)b.rest();
    KwargsMap kw = b.rest_keywords();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef it, get_iter(vm, source.get()));
    DZ_TRY(DialectOptions opts, parse_dialect_options(vm, first.get(), kw, d));
    PyReader r;
    DZ_TRY(r.dialect, resolve_dialect(vm, opts));
    r.iter_textio = io::is_exact_textiowrapper(it.get());
    r.iter = std::move(it);
    // (The words serve only dialects of ASCII characters, see fast_dialect;
    // an absent escape character repeats another stop.)
    const PyDialect& dl = r.dialect;
    const uint32_t quote = dl.quoting == QuoteStyle::None ? kNoChar : dl.quotechar;
    for (uint32_t c : {dl.delimiter, dl.escapechar, uint32_t('\n'), uint32_t('\r')})
        if (c < 0x100) r.field_stop[c] = 1;
    for (uint32_t c : {quote, dl.escapechar})
        if (c < 0x100) r.quoted_stop[c] = 1;
    if (fast_dialect(dl, quote)) {
        const uint32_t esc = dl.escapechar == kNoChar ? dl.delimiter : dl.escapechar;
        r.field_stops.set(dl.delimiter, esc);
        // (Under QUOTE_NONE no field is quoted: these are never used.)
        const uint32_t q = quote == kNoChar ? dl.delimiter : quote;
        r.quoted_stops.set(q, dl.escapechar == kNoChar ? q : esc);
    }
    OwnedRef obj = alloc_instance(std::move(r), OwnedRef::borrow(reader_class()));
    gc_track(obj.get());
    return obj;
}

}  // namespace dz
