// _csv.reader: lines from any iterator, parsed into rows by a state machine
// over the characters of each line. ASCII characters are taken byte by
// byte; a non-ASCII character is decoded whole, so a dialect character
// between U+0080 and U+00FF matches that character only. Each __next__
// builds its row in a fresh parse state: a row abandoned by an exception
// is dropped, and the next call starts a new record.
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

namespace dz {

struct PyReader {
    static const ObjectVTable vtable;
    PyDialect dialect;
    RawMutex mu;  // guards the two counters and the iterator reference
    uint64_t line_num = 0;
    uint64_t fetched = 0;
    OwnedRef iter;
    PyReader() = default;
    PyReader(PyReader&& o) noexcept
        : dialect(std::move(o.dialect)), line_num(o.line_num), fetched(o.fetched), iter(std::move(o.iter)) {}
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
        OwnedRef value;
        if (unquoted && field.empty() && (q == QuoteStyle::Strings || q == QuoteStyle::Notnull)) {
            value = OwnedRef::borrow(vm.ctx->none_value);
        } else {
            if (high & 0x80) DZ_CHECK(csv_check_utf8(vm, field));
            value = new_str(field);
            if (unquoted && !field.empty() && (q == QuoteStyle::Nonnumeric || q == QuoteStyle::Strings)) {
                DZ_TRY(value, call_one_arg(vm, vm.ctx->float_type, value.get()));
            }
        }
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

ObjectHeader* reader_class();

PyReader* reader_receiver(ObjectHeader* self) { return payload_of<PyReader>(self); }

ObjResult reader_next(VirtualMachine& vm, ObjectHeader* self) {
    PyReader* r = reader_receiver(self);
    if (!r) return new_downcast_type_error(vm, reader_class(), self);
    const PyDialect& d = r->dialect;
    ReadState st{vm, d, d.quoting == QuoteStyle::None ? kNoChar : d.quotechar, {}, {},
                 csv_field_size_limit(vm)};
    for (;;) {
        uint64_t seen;
        OwnedRef it;
        {
            std::lock_guard<RawMutex> g(r->mu);
            seen = r->fetched;
            it = r->iter.clone();
        }
        if (!it) return new_csv_error(vm, "the reader's iterator has been cleared");
        DZ_TRY(OwnedRef line, iter_next(vm, it.get()));
        bool raced = false;
        {
            std::lock_guard<RawMutex> g(r->mu);
            if (r->fetched != seen)
                raced = true;
            else if (line)
                ++r->fetched;
        }
        if (raced) return new_csv_error(vm, "iterator has already advanced the reader");
        if (!line) {
            if (!st.field.empty() || st.state == ParserState::InQuotedField) {
                if (d.strict) return new_csv_error(vm, "unexpected end of data");
                DZ_CHECK(st.save());
                return st.row();
            }
            return OwnedRef();
        }
        if (!is_str(line.get()))
            return new_csv_error(vm, "iterator should return strings, not " +
                                         type_short_name(line->type_obj()) +
                                         " (the file should be opened in text mode)");
        {
            std::lock_guard<RawMutex> g(r->mu);
            ++r->line_num;
        }
        st.field_limit = csv_field_size_limit(vm);
        DZ_CHECK(st.feed(as_wtf8(line.get())));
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
    for (uint8_t k = 0; k < d.bound; ++k) (void)b.required();
    OwnedRef source = b.required();
    OwnedRef first = b.optional();
    (void)b.rest();
    KwargsMap kw = b.rest_keywords();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef it, get_iter(vm, source.get()));
    DZ_TRY(DialectOptions opts, parse_dialect_options(vm, first.get(), kw, d));
    PyReader r;
    DZ_TRY(r.dialect, resolve_dialect(vm, opts));
    r.iter = std::move(it);
    OwnedRef obj = alloc_instance(std::move(r), OwnedRef::borrow(reader_class()));
    gc_track(obj.get());
    return obj;
}

}  // namespace dz
