// memoryview methods over the whole view: cast, tolist, tobytes, hex,
// count and index, and the row-major byte collection that hashing uses too.
#include <fmt/format.h>

#include <cstring>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "types/bytes/bytes.h"
#include "types/bytes/bytes_ops.h"
#include "types/bytes/memoryview.h"
#include "types/numbers/int.h"
#include "types/text/str.h"

namespace dz {

// Turns whole memoryviews into other forms: recast views, nested lists, byte strings, hex text and
// search results. Each method binds its arguments, obtains the view through mv_self and checks
// that it is not released before reading any storage. Positions are byte offsets worked out from
// the descriptor's offset, strides and suboffsets, and StorageRead::at turns them into pointers,
// with null for a range it cannot give. C-contiguous views take a path that reads one block, while
// others are walked item by item. cast copies no data but builds a second view over the same
// buffer, and count and index fetch items through memoryview_index_item.
std::string memoryview_collect_bytes(const PyMemoryView& m) {
    std::string out;
    StorageRead r(m.buffer);
    const BufferDescriptor& d = m.desc;
    // A C-contiguous view is a single run of len bytes from offset, so one copy replaces the walk.
    if (is_c_contiguous(d)) {
        if (const char* p = r.at(d.offset, d.len)) out.assign(p, d.len);
        return out;
    }
    out.reserve(d.len);
    size_t item = d.itemsize;
    // RowMajorWalk yields the byte position of each item with the last dimension moving fastest,
    // so strided or reversed views come out in logical order rather than storage order.
    for (RowMajorWalk w(d); !w.done(); w.next())
        if (const char* p = r.at(w.pos(), item)) out.append(p, item);
    return out;
}

namespace {

// Method functions get self as an ordinary bound argument, so its type has to be established here
// before any field of PyMemoryView is touched.
CallResult<PyMemoryView*> mv_self(VirtualMachine& vm, ObjectHeader* self) {
    return downcast<PyMemoryView>(vm, self, vm.ctx->memoryview_type);
}

// Raised when StorageRead::at returns null, meaning that the descriptor points at bytes the
// exporter does not hold.
PyErr outside_storage(VirtualMachine& vm) {
    return new_system_error(vm, "memoryview outside its exporter's storage");
}

// An optional leading '@' is dropped before comparing, so "@B" and "B" count alike. An empty
// format is not a byte format.
bool is_byte_format(std::string_view f) {
    if (!f.empty() && f[0] == '@') f.remove_prefix(1);
    return f == "B" || f == "b" || f == "c";
}

// ---- cast --------------------------------------------------------------------------------------

VoidResult cast_1d(VirtualMachine& vm, const PyMemoryView& m, std::string_view fmt, PyMemoryView& out) {
    if (!is_native_single_format(fmt))
        return new_value_error(vm,
                               "memoryview: destination format must be a native single character "
                               "format prefixed with an optional '@'");
    // One side must be a byte format, so going from one wider format to another takes two casts
    // with bytes in between.
    if (!is_byte_format(m.desc.format) && !is_byte_format(fmt))
        return new_type_error(vm, "memoryview: cannot cast between two non-byte formats");
    DZ_TRY(FormatSpec spec, parse_buffer_format(vm, fmt));
    size_t itemsize = spec.size;
    if (m.desc.len % itemsize != 0)
        return new_type_error(vm, "memoryview: length is not a multiple of itemsize");
    // The new view works on the same exporter's buffer. Offset and length are carried over
    // unchanged, so it covers the same bytes as the source.
    buffer_clone(m.buffer, out.buffer);
    out.format_spec = std::move(spec);
    out.desc.len = m.desc.len;
    out.desc.offset = m.desc.offset;
    out.desc.readonly = m.desc.readonly;
    out.desc.format = std::string(fmt);
    out.desc.itemsize = itemsize;
    // The fields are shape, stride and suboffset. Items lie back to back, which holds because
    // m_cast has already refused sources that are not C-contiguous.
    out.desc.dim_desc.assign(1, BufferDim{m.desc.len / itemsize, ptrdiff_t(itemsize), 0});
    return {};
}

// Replaces the single dimension left by cast_1d with the given shape, leaving offset, length and
// format alone. For 24 bytes, an itemsize of 4 and shape (2, 3), product runs 4, 8, 24 and matches
// the length. An empty shape gives a zero-dimensional view and passes only if the view holds
// exactly one item.
VoidResult reshape(VirtualMachine& vm, PyMemoryView& v, const std::vector<OwnedRef>& shape) {
    constexpr uint64_t kMax = 2147483647;
    std::vector<BufferDim> dims;
    // Starting from itemsize makes product a count of bytes, which is what it is compared with
    // below.
    uint64_t product = v.desc.itemsize;
    for (const OwnedRef& e : shape) {
        if (!is_int(e.get()))
            return new_type_error(vm, "memoryview.cast(): elements of shape must be integers");
        uint32_t n;
        const BigInt& b = int_value(e.get());
        if (b.is_negative() || !b.get_u32(n) || n == 0)
            return new_value_error(vm, "memoryview.cast(): elements of shape must be integers > 0");
        product *= n;
        // Tested after every factor. The earlier product is at most 2147483647 and n fits in 32
        // bits, so the 64-bit multiplication cannot wrap before this test.
        if (product > kMax)
            return new_value_error(vm, "memoryview.cast(): product(shape) > SSIZE_MAX");
        dims.push_back(BufferDim{n, 0, 0});
    }
    if (product != v.desc.len)
        return new_type_error(vm, "memoryview: product(shape) * itemsize != buffer size");
    ptrdiff_t stride = ptrdiff_t(v.desc.itemsize);
    // Strides are built from the innermost dimension outwards. For shape (2, 3) with itemsize 4
    // the last dimension gets 4 and the first gets 12. The test k-- > 0 lets the unsigned counter
    // stop cleanly at zero.
    for (size_t k = dims.size(); k-- > 0;) {
        dims[k].stride = stride;
        stride *= ptrdiff_t(dims[k].shape);
    }
    v.desc.dim_desc = std::move(dims);
    return {};
}

// Checks the arguments and the source view, lets cast_1d make a flat view and then reshapes it if
// a shape was given. The source view is not altered, and v becomes an object only after both steps
// have succeeded.
ObjResult m_cast(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef format = b.pos_or_kw("format", true, 1);
    OwnedRef shape = b.pos_or_kw("shape");
    DZ_CHECK(b.finish());
    DZ_TRY(PyMemoryView * m, mv_self(vm, self.get()));
    if (!is_str(format.get()))
        return new_type_error(vm, fmt::format("cast() argument 'format' must be str, not {}",
                                              type_short_name(format->type_obj())));
    if (shape && !is_tuple(shape.get()) && !is_list(shape.get()))
        return new_type_error(vm, fmt::format("unexpected type {}", type_short_name(shape->type_obj())));
    DZ_CHECK(memoryview_check_released(vm, *m));
    // A restricted view, such as the one lent to a Python-level __release_buffer__, may not give
    // rise to further views.
    DZ_CHECK(memoryview_check_restricted(vm, *m));
    if (!is_c_contiguous(m->desc))
        return new_type_error(vm, "memoryview: casts are restricted to C-contiguous views");
    std::vector<OwnedRef> dims;
    if (shape) {
        DZ_TRY(dims, iterable_into_vector(vm, shape.get()));
        // Applies only when a shape is passed. A plain format cast of an empty view is still
        // allowed and gives a dimension of shape 0.
        for (const BufferDim& dim : m->desc.dim_desc)
            if (dim.shape == 0)
                return new_type_error(vm, "memoryview: cannot cast view with zeros in shape or strides");
        if (dims.size() > 64)
            return new_value_error(vm, "memoryview: number of dimensions must not exceed 64");
        // One side must be one-dimensional, so a 2x3 view cannot become 3x2 in one call. It has to
        // be flattened first.
        if (dims.size() != 1 && m->desc.dim_desc.size() != 1)
            return new_type_error(vm, "memoryview: cast must be 1D -> ND or ND -> 1D");
    }
    PyMemoryView v;
    DZ_CHECK(cast_1d(vm, *m, as_wtf8(format.get()), v));
    if (shape) DZ_CHECK(reshape(vm, v, dims));
    return new_memoryview_object(vm, std::move(v));
}

// ---- tolist ------------------------------------------------------------------------------------

CallResult<OwnedRef> list_level(VirtualMachine& vm, const PyMemoryView& m, const StorageRead& r,
                                size_t dim, size_t pos) {
    const BufferDim& dd = m.desc.dim_desc[dim];
    std::vector<OwnedRef> items;
    items.reserve(dd.shape);
    bool last = dim + 1 == m.desc.dim_desc.size();
    for (size_t i = 0; i < dd.shape; ++i) {
        // The sum is done in signed arithmetic because a stride may be negative. From pos 4 with
        // stride -2, the items lie at 4, 2 and 0.
        size_t p = size_t(ptrdiff_t(pos) + dd.suboffset + ptrdiff_t(i) * dd.stride);
        if (last) {
            const char* src = r.at(p, m.format_spec.size);
            if (!src) return outside_storage(vm);
            items.push_back(format_spec_unpack_item(m.format_spec, src));
        } else {
            DZ_TRY(OwnedRef sub, list_level(vm, m, r, dim + 1, p));
            items.push_back(std::move(sub));
        }
    }
    return new_list_object(std::move(items));
}

ObjResult m_tolist(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyMemoryView * m, mv_self(vm, self.get()));
    DZ_CHECK(memoryview_check_released(vm, *m));
    // A zero-dimensional view gives its bare item and not a list. It must leave here because
    // list_level reads dim_desc[0].
    if (m->desc.dim_desc.empty()) return memoryview_item_at(vm, *m, m->desc.offset);
    StorageRead r(m->buffer);
    DZ_TRY(OwnedRef out, list_level(vm, *m, r, 0, m->desc.offset));
    return out;
}

// ---- tobytes ------------------------------------------------------------------------------------

std::string column_major_bytes(const PyMemoryView& m) {
    const BufferDescriptor& d = m.desc;
    std::string out;
    out.reserve(d.len);
    StorageRead r(m.buffer);
    size_t n = d.dim_desc.size();
    std::vector<size_t> idx(n, 0);
    // The loop below emits an item before it tests for the end, so a view without items has to
    // return first.
    for (const BufferDim& dim : d.dim_desc)
        if (dim.shape == 0) return out;
    for (;;) {
        ptrdiff_t pos = ptrdiff_t(d.offset);
        for (size_t k = 0; k < n; ++k)
            pos += d.dim_desc[k].suboffset + ptrdiff_t(idx[k]) * d.dim_desc[k].stride;
        if (const char* p = r.at(size_t(pos), d.itemsize)) out.append(p, d.itemsize);
        // Advances the odometer: a digit that reaches its shape goes back to 0 and carries into
        // the next. A carry out of the last digit leaves k equal to n, and every item has then
        // been visited.
        size_t k = 0;
        while (k < n && ++idx[k] == d.dim_desc[k].shape) idx[k++] = 0;
        if (k == n) return out;
    }
}

ObjResult m_tobytes(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef order = b.pos_or_kw("order");
    DZ_CHECK(b.finish());
    DZ_TRY(PyMemoryView * m, mv_self(vm, self.get()));
    char o = 'C';
    if (order && order.get() != vm.ctx->none_value) {
        if (!is_str(order.get()))
            return new_type_error(vm, fmt::format("tobytes() argument 'order' must be str or None, not {}",
                                                  type_short_name(order->type_obj())));
        std::string_view t = as_wtf8(order.get());
        if (t != "C" && t != "F" && t != "A") return new_value_error(vm, "order must be 'C', 'F' or 'A'");
        o = t[0];
    }
    // Checked once the arguments are dealt with and just before the storage is read.
    DZ_CHECK(memoryview_check_released(vm, *m));
    // With fewer than two dimensions both orders visit the items alike, so the row-major collector
    // serves there too.
    if (o == 'F' && m->desc.dim_desc.size() >= 2) return new_bytes_direct(column_major_bytes(*m));
    return new_bytes_direct(memoryview_collect_bytes(*m));
}

// ---- hex ----------------------------------------------------------------------------------------

// The separator argument of hex(), as bytes.hex takes it: a str or bytes
// of one ASCII character.
CallResult<char> hex_separator(VirtualMachine& vm, ObjectHeader* sep) {
    std::string_view t;
    if (is_str(sep)) {
        t = as_wtf8(sep);
    } else if (!bytes_data(sep, t)) {
        return new_type_error(vm, fmt::format("unexpected type {}", type_short_name(sep->type_obj())));
    }
    // A str of one non-ASCII character is several bytes long: its length
    // counts in characters.
    size_t chars = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are not counted. "é" is C3 A9 and
    // counts as one character, so it passes the length test and is then refused as non-ASCII.
    for (unsigned char c : t) chars += (c & 0xC0) != 0x80;
    if (chars != 1) return new_value_error(vm, "sep must be length 1.");
    // A count of 1 proves that t is not empty, so t[0] can be read from here on.
    if (uint8_t(t[0]) >= 0x80) return new_value_error(vm, "sep must be ASCII.");
    return t[0];
}

// Converts the separator and grouping first, then formats either from the storage or from a
// collected copy. Without sep, sepc stays 0, and without bytes_per_sep the group size is 1.
ObjResult m_hex(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 3);
    OwnedRef self = b.required();
    OwnedRef sep = b.pos_or_kw("sep");
    OwnedRef per = b.pos_or_kw("bytes_per_sep");
    DZ_CHECK(b.finish());
    DZ_TRY(PyMemoryView * m, mv_self(vm, self.get()));
    DZ_CHECK(memoryview_check_released(vm, *m));
    char sepc = 0;
    int64_t per_sep = 1;
    {
        // The view counts as exported while its arguments are converted. Hold lowers the count on
        // each way out of the block, including the early returns inside DZ_TRY, so a bad argument
        // cannot leave it raised.
        m->exports.fetch_add(1, std::memory_order_acq_rel);
        struct Hold {
            PyMemoryView* m;
            ~Hold() { m->exports.fetch_sub(1, std::memory_order_acq_rel); }
        } hold{m};
        if (sep) {
            DZ_TRY(char c, hex_separator(vm, sep.get()));
            sepc = c;
        }
        if (per) {
            DZ_TRY(per_sep, int_to_native_int(vm, per.get()));
        }
    }
    // Checked again because the hold has ended and the storage is about to be read.
    DZ_CHECK(memoryview_check_released(vm, *m));
    if (is_c_contiguous(m->desc)) {
        // Formatted straight from the storage: no copy of the bytes.
        std::string text;
        {
            // The inner scope ends the storage borrow before the result string is created.
            StorageRead r(m->buffer);
            const char* p = r.at(m->desc.offset, m->desc.len);
            if (!p) return outside_storage(vm);
            text = byteops::hex(std::string_view(p, m->desc.len), sepc, per_sep);
        }
        return str_from_wtf8_kind(text, StrKind::Ascii);
    }
    return str_from_wtf8_kind(byteops::hex(memoryview_collect_bytes(*m), sepc, per_sep),
                              StrKind::Ascii);
}

// ---- count and index ------------------------------------------------------------------------------

VoidResult require_one_dim(VirtualMachine& vm, const PyMemoryView& m) {
    if (m.desc.dim_desc.size() != 1)
        return new_not_implemented_error(vm, "multi-dimensional sub-views are not implemented");
    return {};
}

// Compares each item with the value by ==, the item being the left operand. An error from a
// comparison ends the count.
ObjResult m_count(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, args, d));
    DZ_TRY(PyMemoryView * m, mv_self(vm, p.first.get()));
    DZ_CHECK(memoryview_check_released(vm, *m));
    DZ_CHECK(require_one_dim(vm, *m));
    int64_t n = 0;
    for (int64_t i = 0; i < int64_t(m->desc.dim_desc[0].shape); ++i) {
        // memoryview_index_item checks for release on each pass, so a comparison that releases the
        // view leads to an error on the next step and not to a read of released storage.
        DZ_TRY(OwnedRef item, memoryview_index_item(vm, *m, i));
        DZ_TRY(bool eq, compare_truth(vm, item.get(), p.second.get(), PyComparisonOp::Equal));
        n += eq;
    }
    return int_from_i64(n);
}

// Returns the first position in [start, stop) whose item equals the value. The position counts
// from the start of the view, not from start. An empty range runs no comparison and ends in the
// ValueError.
ObjResult m_index(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 4);
    OwnedRef self = b.required();
    OwnedRef value = b.required();
    OwnedRef start = b.optional();
    OwnedRef stop = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyMemoryView * m, mv_self(vm, self.get()));
    int64_t lo = 0, hi = kSeqIndexMax;
    if (start) {
        DZ_TRY(int32_t v, to_isize_index(vm, start.get()));
        lo = v;
    }
    if (stop) {
        DZ_TRY(int32_t v, to_isize_index(vm, stop.get()));
        hi = v;
    }
    DZ_CHECK(memoryview_check_released(vm, *m));
    DZ_CHECK(require_one_dim(vm, *m));
    int64_t n = int64_t(m->desc.dim_desc[0].shape);
    // Negative bounds count from the end, and the result is then held within 0 to n. With n = 5,
    // -2 becomes 3, -10 becomes 0 and the default stop becomes 5. The bounds come from 32-bit
    // values or kSeqIndexMax, and the sum is done in 64 bits.
    auto clamp = [n](int64_t x) {
        if (x < 0) x += n;
        return x < 0 ? 0 : x > n ? n : x;
    };
    lo = clamp(lo);
    hi = clamp(hi);
    for (int64_t i = lo; i < hi; ++i) {
        DZ_TRY(OwnedRef item, memoryview_index_item(vm, *m, i));
        DZ_TRY(bool eq, compare_truth(vm, item.get(), value.get(), PyComparisonOp::Equal));
        if (eq) return int_from_i64(i);
    }
    return new_value_error(vm, "memoryview.index(x): x not in memoryview");
}

}  // namespace

using namespace methflags;
// Follows CPython's docstring layout, where a line of two dashes closes the signature and the
// description comes after it.
#define DZ_SIG(text) text "\n--\n\n"
// The flags must agree with how each function binds its arguments. tolist takes self alone, count
// takes one argument, and index has no KEYWORDS because its parameters are positional only.
const PyMethodDef kMemoryViewConvertMethods[] = {
    {"cast", &m_cast, FASTCALL | KEYWORDS | METHOD,
     DZ_SIG("cast($self, /, format, shape=<unrepresentable>)") "Cast a memoryview to a new format or shape."},
    {"tolist", &m_tolist, NOARGS | METHOD,
     DZ_SIG("tolist($self, /)") "Return the data in the buffer as a list of elements."},
    {"tobytes", &m_tobytes, FASTCALL | KEYWORDS | METHOD,
     DZ_SIG("tobytes($self, /, order='C')") "Return the data in the buffer as a byte string."},
    {"hex", &m_hex, FASTCALL | KEYWORDS | METHOD,
     DZ_SIG("hex($self, /, sep=<unrepresentable>, bytes_per_sep=1)")
         "Return the data in the buffer as a str of hexadecimal numbers."},
    {"count", &m_count, O | METHOD, DZ_SIG("count($self, value, /)") "Count the number of occurrences of a value."},
    {"index", &m_index, FASTCALL | METHOD,
     DZ_SIG("index($self, value, start=0, stop=sys.maxsize, /)") "Return the index of the first occurrence of a value."},
};
#undef DZ_SIG
const uint32_t kMemoryViewConvertMethodCount = std::size(kMemoryViewConvertMethods);

}  // namespace dz
