    // An empty row is the line terminator alone in every mode, so that it
    // reads back as an empty row.
// _csv.writer: rows of values turned into lines of CSV text handed to a
// write callable. Every line the writer produces reads back, under the same
// dialect, as the fields it was given: a field holding a special character
// (the delimiter, the quote character, a line break or a character of the
// line terminator) is quoted, or escaped under QUOTE_NONE; the escape
// character is always escaped; and a character that would need an escape
// the dialect lacks is an error rather than a line that reads back wrong.
//
// A writer writes one row at a time under its own lock, taken by a try
// first: the thread that already holds it (re-entering from a field's
// __str__ or from the write callable) gets a RuntimeError instead of
// waiting on itself; any other thread waits for the row in progress.
#include <atomic>
#include <mutex>
#include <vector>

#include "modules/serialize/csv_module.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/sync/locks.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "types/text/str.h"

namespace dz {

struct PyWriter {
    static const ObjectVTable vtable;
    PyDialect dialect;
    RawMutex mu;                               // held for one whole row
    std::atomic<VirtualMachine*> owner{nullptr};  // the thread holding `mu`
    // The characters below U+0100 that make a field need quoting (escaping
    // under QUOTE_NONE), one bit each, and those of the line terminator
    // above U+00FF.
    uint64_t special[4] = {0, 0, 0, 0};
    std::vector<uint32_t> special_high;
    OwnedRef write;
    PyWriter() = default;
    PyWriter(PyWriter&& o) noexcept
        : dialect(std::move(o.dialect)), special_high(std::move(o.special_high)), write(std::move(o.write)) {
        for (int i = 0; i < 4; ++i) special[i] = o.special[i];
    }

    bool is_special(uint32_t c) const {
        if (c < 256) return (special[c >> 6] >> (c & 63)) & 1;
        for (uint32_t h : special_high)
            if (h == c) return true;
        return false;
    }
    void mark(uint32_t c) {
        if (c == kNoChar) return;
        if (c < 256)
            special[c >> 6] |= uint64_t(1) << (c & 63);
        else
            special_high.push_back(c);
    }
};

namespace {

void writer_traverse(ObjectHeader* obj, VisitFn visit, void* c) {
    auto* w = payload_unchecked<PyWriter>(obj);
    if (!w->mu.try_lock()) return;
    if (w->write) visit(w->write.get(), c);
    w->mu.unlock();
}

void writer_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* w = payload_unchecked<PyWriter>(obj);
    std::lock_guard<RawMutex> g(w->mu);
    if (w->write) out.push_back(w->write.release());
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyWriter, &writer_traverse, &writer_clear);

namespace {

ObjectHeader* writer_class();

// Text that float() reads: an optional sign, then digits with an optional
// "." and fraction (at least one digit) and an optional exponent, or one of
// "inf", "infinity", "nan" in any case.
bool is_number_text(std::string_view t) {
    size_t i = 0, n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    std::string_view rest = t.substr(i);
    auto word = [&](std::string_view w) {
        if (rest.size() != w.size()) return false;
        for (size_t k = 0; k < w.size(); ++k)
            if ((rest[k] | 0x20) != w[k]) return false;
        return true;
    };
    if (word("inf") || word("infinity") || word("nan")) return true;
    auto digit = [&](size_t k) { return k < n && t[k] >= '0' && t[k] <= '9'; };
    size_t digits = 0;
    while (digit(i)) ++i, ++digits;
    if (i < n && t[i] == '.') {
        ++i;
        while (digit(i)) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    return i == n;
}

// A field written unquoted under QUOTE_NONNUMERIC and QUOTE_STRINGS: an int
// (not a bool) or a float whose text reads back as a number.
bool is_number(VirtualMachine& vm, ObjectHeader* v, std::string_view text) {
    if (!is_float(v) && !(is_int(v) && v->type_obj() != vm.ctx->bool_type)) return false;
    return is_number_text(text);
}

// One field of a row: its value and its text.
struct Field {
    OwnedRef value;
    OwnedRef text_owner;  // keeps `text` alive
    std::string_view text;
    bool none = false;
};

struct RowFormatter {
    VirtualMachine& vm;
    const PyWriter& w;
    std::string out;

    bool needs_quoting(std::string_view text) const {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        while (p < end) {
            uint32_t len = 0;
            uint32_t c = csv_next_char(p, end, len);
            if (w.is_special(c)) return true;
            p += len;
        }
        return false;
    }

    // The text as it is, with every escape character doubled.
    void plain(std::string_view text) {
        const PyDialect& d = w.dialect;
        if (d.escapechar == kNoChar) {
            out += text;
            return;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        while (p < end) {
            uint32_t len = 0;
            uint32_t c = csv_next_char(p, end, len);
            if (c == d.escapechar) csv_append_char(out, c);
            out.append(reinterpret_cast<const char*>(p), len);
            p += len;
        }
    }

    VoidResult quoted(std::string_view text) {
        const PyDialect& d = w.dialect;
        if (d.quotechar == kNoChar) return new_type_error(vm, "quotechar must be set if quoting enabled");
        csv_append_char(out, d.quotechar);
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        while (p < end) {
            uint32_t len = 0;
            uint32_t c = csv_next_char(p, end, len);
            if (c == d.quotechar) {
                if (d.doublequote)
                    csv_append_char(out, d.quotechar);
                else if (d.escapechar != kNoChar)
                    csv_append_char(out, d.escapechar);
                else
                    return new_csv_error(vm, "need to escape, but no escapechar set");
            } else if (c == d.escapechar) {
                csv_append_char(out, d.escapechar);
            }
            out.append(reinterpret_cast<const char*>(p), len);
            p += len;
        }
        csv_append_char(out, d.quotechar);
        return {};
    }

    VoidResult escaped(std::string_view text) {
        const PyDialect& d = w.dialect;
        // A leading space the reader would skip reads back only escaped.
        if (d.skipinitialspace && !text.empty() && text[0] == ' ') {
            if (d.escapechar == kNoChar) return new_csv_error(vm, "need to escape, but no escapechar set");
            csv_append_char(out, d.escapechar);
        }
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        while (p < end) {
            uint32_t len = 0;
            uint32_t c = csv_next_char(p, end, len);
            if (w.is_special(c) || c == d.escapechar) {
                if (d.escapechar == kNoChar) return new_csv_error(vm, "need to escape, but no escapechar set");
                csv_append_char(out, d.escapechar);
            }
            out.append(reinterpret_cast<const char*>(p), len);
            p += len;
        }
        return {};
    }

    VoidResult field(const Field& f, bool single) {
        const PyDialect& d = w.dialect;
        std::string_view text = f.text;
        bool quote;
        switch (d.quoting) {
            case QuoteStyle::None:
                if (single && text.empty()) return new_csv_error(vm, "single empty field record must be quoted");
                return escaped(text);
            case QuoteStyle::All:
                quote = true;
                break;
            case QuoteStyle::Notnull:
                if (f.none && single) return new_csv_error(vm, "single empty field record must be quoted");
                quote = !f.none;
                break;
            case QuoteStyle::Nonnumeric:
                quote = !is_number(vm, f.value.get(), text);
                break;
            case QuoteStyle::Strings:
                if (!f.none && !is_number(vm, f.value.get(), text)) {
                    quote = true;
                    break;
                }
                if (single && (f.none || text.empty()))
                    return new_csv_error(vm, "single empty field record must be quoted");
                quote = false;
                break;
            default:  // Minimal
                quote = single && text.empty();
                break;
        }
        if (!quote) {
            // A special character, or a leading space the reader would
            // skip, reads back only inside quotes.
            if (!text.empty()) {
                quote = needs_quoting(text) || (d.skipinitialspace && text[0] == ' ');
            } else {
                quote = d.skipinitialspace && d.delimiter == ' ';
            }
        }
        if (quote) return quoted(text);
        plain(text);
        return {};
    }
};

// The row's items with their texts.
CallResult<std::vector<Field>> collect_fields(VirtualMachine& vm, ObjectHeader* row) {
    ObjResult it_r = get_iter(vm, row);
    if (it_r.is_err()) {
        ObjectHeader* cls = row->type_obj();
        if (!type_lookup(cls, intern_str("__iter__")) && !type_lookup(cls, intern_str("__getitem__")))
            return new_csv_error(vm, "'" + type_short_name(cls) + "' object is not iterable");
        return it_r.take_err();
    }
    OwnedRef it = it_r.take();
    std::vector<Field> fields;
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        if (!item) break;
        Field f;
        if (item.get() == vm.ctx->none_value) {
            f.none = true;
        } else if (is_str(item.get())) {
            f.text = as_wtf8(item.get());
            f.text_owner = item.clone();
        } else {
            DZ_TRY(f.text_owner, object_str(vm, item.get()));
            f.text = as_wtf8(f.text_owner.get());
        }
        f.value = std::move(item);
        fields.push_back(std::move(f));
    }
    return fields;
}

ObjResult write_row_locked(VirtualMachine& vm, PyWriter& w, ObjectHeader* row) {
    DZ_TRY(std::vector<Field> fields, collect_fields(vm, row));
    const PyDialect& d = w.dialect;
    RowFormatter fmt{vm, w, {}};
    bool single = fields.size() == 1;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) csv_append_char(fmt.out, d.delimiter);
        DZ_CHECK(fmt.field(fields[i], single));
    }
    // An empty row is the line terminator alone in every mode, so that it
    // reads back as an empty row.
    fmt.out += d.lineterminator;
    DZ_CHECK(csv_check_utf8(vm, fmt.out));
    OwnedRef line = str_object_from_string(std::move(fmt.out));
    if (!w.write) return new_csv_error(vm, "the writer's output has been cleared");
    return call_one_arg(vm, w.write.get(), line.get());
}

ObjResult write_row(VirtualMachine& vm, PyWriter& w, ObjectHeader* row) {
    std::unique_lock<RawMutex> hold(w.mu, std::try_to_lock);
    if (!hold.owns_lock()) {
        if (w.owner.load(std::memory_order_relaxed) == &vm)
            return new_runtime_error(vm, "writerow() called recursively");
        hold.lock();
    }
    // Cleared on every way out, a bad_alloc from the row's formatting included.
    struct Owner {
        std::atomic<VirtualMachine*>& slot;
        ~Owner() { slot.store(nullptr, std::memory_order_relaxed); }
    } owner{w.owner};
    w.owner.store(&vm, std::memory_order_relaxed);
    return write_row_locked(vm, w, row);
}

PyWriter* writer_receiver(ObjectHeader* self) { return payload_of<PyWriter>(self); }

ObjResult writer_writerow(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef row = b.required();
    DZ_CHECK(b.finish());
    PyWriter* w = writer_receiver(self.get());
    if (!w) return new_downcast_type_error(vm, writer_class(), self.get());
    return write_row(vm, *w, row.get());
}

ObjResult writer_writerows(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef rows = b.required();
    DZ_CHECK(b.finish());
    PyWriter* w = writer_receiver(self.get());
    if (!w) return new_downcast_type_error(vm, writer_class(), self.get());
    DZ_TRY(OwnedRef it, get_iter(vm, rows.get()));
    for (;;) {
        DZ_TRY(OwnedRef row, iter_next(vm, it.get()));
        if (!row) break;
        DZ_TRY(OwnedRef r, write_row(vm, *w, row.get()));
    }
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult writer_new(VirtualMachine& vm, ObjectHeader*, FuncArgs& args) {
    args.clear();
    return new_type_error(vm, "cannot create '_csv.writer' instances");
}

ObjResult writer_get_dialect(VirtualMachine& vm, ObjectHeader* self) {
    PyWriter* w = writer_receiver(self);
    if (!w) return new_downcast_type_error(vm, writer_class(), self);
    return new_dialect_object(w->dialect);
}

constexpr uint32_t kMethFast = methflags::METHOD | methflags::FASTCALL;

const PyMethodDef kWriterMethods[] = {
    {"writerow", &writer_writerow, kMethFast,
     "writerow($self, row, /)\n--\n\n"
     "Construct and write a CSV record from an iterable of fields.\n\n"
     "Non-string elements will be converted to string."},
    {"writerows", &writer_writerows, kMethFast,
     "writerows($self, rows, /)\n--\n\n"
     "Construct and write a series of iterables to a csv file.\n\n"
     "Non-string elements will be converted to string."},
};

ObjectHeader* writer_class() {
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "_csv.writer";
        rec.doc = kCsvWriterDoc;
        rec.flags = tpflags::IMMUTABLETYPE;
        rec.basic_size = sizeof(PyWriter);
        rec.tp_new = &writer_new;
        rec.methods = kWriterMethods;
        rec.method_count = static_cast<uint32_t>(std::size(kWriterMethods));
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        add_property(c, "dialect", &writer_get_dialect);
        finish_type_init(c, "_csv");
        return c;
    }();
    return cls;
}

}  // namespace

ObjectHeader* csv_writer_class() { return writer_class(); }

ObjResult csv_fn_writer(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, UINT32_MAX);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef file = b.required();
    OwnedRef first = b.optional();
    (void)b.rest();
    KwargsMap kw = b.rest_keywords();
    DZ_CHECK(b.finish());
    DZ_TRY(DialectOptions opts, parse_dialect_options(vm, first.get(), kw, d));
    OwnedRef write;
    ObjResult attr = get_attr_str(vm, file.get(), "write");
    if (attr.ok()) {
        write = attr.take();
    } else {
        PyErr e = attr.take_err();
        if (!exception_matches(e.get(), vm.ctx->exc_AttributeError)) return e;
        if (!is_callable(file.get())) return new_type_error(vm, "argument 1 must have a \"write\" method");
        write = file.clone();
    }
    PyWriter w;
    DZ_TRY(w.dialect, resolve_dialect(vm, opts));
    const PyDialect& dl = w.dialect;
    w.mark(dl.delimiter);
    w.mark(dl.quotechar);
    w.mark('\n');
    w.mark('\r');
    const auto* p = reinterpret_cast<const unsigned char*>(dl.lineterminator.data());
    const auto* end = p + dl.lineterminator.size();
    while (p < end) {
        uint32_t len = 0;
        w.mark(csv_next_char(p, end, len));
        p += len;
    }
    w.write = std::move(write);
    OwnedRef obj = alloc_instance(std::move(w), OwnedRef::borrow(writer_class()));
    gc_track(obj.get());
    return obj;
}

}  // namespace dz
