// sqlite3.Blob: file-like and index access to one BLOB value through
// SQLite's incremental blob I/O. Every operation holds the blob's own lock
// from its checks to its return, so the position stays consistent when
// threads share a blob; reads and writes of an index or a slice touch only
// the bytes they name.
#include <sqlite3.h>

#include <climits>
#include <string>

#include "modules/sqlite3/sqlite_internal.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/containers/seq_common.h"
#include "types/containers/slice.h"
#include "types/numbers/int.h"

namespace dz {

// A blob already closed through close_blob has `open` at 0 and is skipped, so the handle is closed
// once at most.
PyBlob::~PyBlob() {
    // The handle goes before the connection reference (a member, released
    // after this body), so the database is never closed under an open blob.
    if (open && handle) sqlite3_blob_close(handle);
}

namespace {

// Reports the connection to the cycle collector. The null test covers an object whose connection
// has not been filled in yet.
void blob_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* b = payload_unchecked<PyBlob>(obj);
    if (b->connection) visit(b->connection.get(), ctx);
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyBlob, &blob_traverse, nullptr);

// Takes over both the connection reference and the open SQLite handle; from here on the blob
// object is what closes the handle.
OwnedRef new_blob_object(OwnedRef connection, sqlite3_blob* handle) {
    OwnedRef obj = alloc_emplace<PyBlob>(OwnedRef::borrow(blob_class()));
    auto* b = payload_unchecked<PyBlob>(obj.get());
    b->connection = std::move(connection);
    b->handle = handle;
    b->open = 1;
    // Tracking comes last, so the collector does not see the object before its fields are set.
    gc_track(obj.get());
    return obj;
}

namespace {

OwnedRef none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// The returned pointer is borrowed and valid only while the caller keeps `o` alive.
CallResult<PyBlob*> blob_self(VirtualMachine& vm, ObjectHeader* o) {
    if (auto* b = payload_of<PyBlob>(o)) return b;
    return new_downcast_type_error(vm, blob_class(), o);
}

// Unchecked: it relies on new_blob_object having been given a connection object, and would misread
// any other type.
PyConnection* blob_connection(PyBlob* b) { return payload_unchecked<PyConnection>(b->connection.get()); }

// The blob's lock, held while the record lives.
class BlobHold {
public:
    explicit BlobHold(PyBlob* b) : b_(b) { b_->lock.lock(); }
    ~BlobHold() { b_->lock.unlock(); }
    // Copying is disabled because a copy would unlock the same lock a second time.
    BlobHold(const BlobHold&) = delete;
    BlobHold& operator=(const BlobHold&) = delete;

private:
    PyBlob* b_;
};

VoidResult check_blob_connection(VirtualMachine& vm, PyBlob* b) {
    if (connection_is_closed(blob_connection(b)))
        return sq_error(vm, SqErr::Programming, "Cannot operate on a closed database.");
    return {};
}

// For a result that stays true, call it with the lock held, since close_blob clears `open` and the
// handle under that lock.
VoidResult check_blob_open(VirtualMachine& vm, PyBlob* b) {
    if (!b->open) return sq_error(vm, SqErr::Programming, "Cannot operate on a closed blob.");
    return {};
}

// The exception for a failed blob call, from the connection's error state.
PyErr blob_call_error(VirtualMachine& vm, PyBlob* b) {
    // If the connection is closed by now, that error is reported in place of the SQLite one. The
    // guard stays alive while the error state is read.
    CallResult<HandleGuard> g = check_connection(vm, blob_connection(b));
    if (!g.ok()) return g.take_err();
    return sqlite_error_from_handle(vm, g.value().db());
}

// A read of `n` bytes at `at` (the caller holds the lock).
CallResult<std::string> read_at(VirtualMachine& vm, PyBlob* b, int32_t at, int32_t n) {
    // `n` must not be negative, because the cast would turn it into a huge size. Callers clip the
    // range to the blob first.
    std::string out(static_cast<size_t>(n), '\0');
    // SQLite takes the count before the offset, the reverse of this function's own parameters.
    if (sqlite3_blob_read(b->handle, out.data(), n, at) != SQLITE_OK) return blob_call_error(vm, b);
    return out;
}

// Incremental writes cannot lengthen a blob, so callers must keep at + n within its size. Like
// read_at, this leaves the blob's position alone; blob_read and blob_write advance it themselves.
VoidResult write_at(VirtualMachine& vm, PyBlob* b, int32_t at, const void* data, int32_t n) {
    if (sqlite3_blob_write(b->handle, data, n, at) != SQLITE_OK) return blob_call_error(vm, b);
    return {};
}

ObjResult blob_read(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder ab(vm, args, d, 1, 2);
    OwnedRef self = ab.required();
    OwnedRef len_o = ab.optional();
    DZ_CHECK(ab.finish());
    DZ_TRY(PyBlob * b, blob_self(vm, self.get()));
    // A missing length and any negative one both mean "to the end".
    int64_t length = -1;
    if (len_o) {
        DZ_TRY(length, int_to_native_int(vm, len_o.get()));
    }
    DZ_CHECK(check_blob_connection(vm, b));
    BlobHold h(b);
    DZ_CHECK(check_blob_open(vm, b));
    int32_t remaining = sqlite3_blob_bytes(b->handle) - b->offset;
    // Clipped to what is left: in a 10-byte blob at position 7, read(5) returns 3 bytes and
    // read(2) returns 2. The cast is reached only when the length is below `remaining`, so it
    // cannot truncate.
    int32_t count = length < 0 || length >= remaining ? remaining : static_cast<int32_t>(length);
    // At the end of the blob the result is empty bytes and SQLite is not called.
    if (count <= 0) return OwnedRef::borrow(vm.ctx->empty_bytes);
    DZ_TRY(std::string data, read_at(vm, b, b->offset, count));
    // Moved only after a successful read, so a failed one can be repeated from the same position.
    b->offset += count;
    return new_bytes(std::move(data));
}

ObjResult blob_write(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder ab(vm, args, d, 2, 2);
    OwnedRef self = ab.required();
    OwnedRef data_o = ab.required();
    DZ_CHECK(ab.finish());
    DZ_TRY(PyBlob * b, blob_self(vm, self.get()));
    PyBuffer view;
    DZ_CHECK(get_buffer(vm, data_o.get(), pybuf::FULL_RO, view));
    std::string gathered;
    std::string_view bytes;
    bool borrowed = view.contiguous_bytes(bytes);
    // A buffer with gaps is copied into `gathered`, which has to live until the write because
    // `bytes` then points into it.
    if (!borrowed) {
        append_buffer_bytes(view, gathered);
        bytes = gathered;
    }
    // Ends the borrow on every return path below. It is declared after `view`, so it is destroyed
    // first, while the buffer it refers to still exists.
    struct EndBorrow {
        PyBuffer& v;
        bool on;
        ~EndBorrow() {
            if (on) v.end_borrow();
        }
    } end{view, borrowed};
    DZ_CHECK(check_blob_connection(vm, b));
    BlobHold h(b);
    DZ_CHECK(check_blob_open(vm, b));
    int64_t room = sqlite3_blob_bytes(b->handle) - b->offset;
    // All or nothing: with 3 bytes left, writing 4 raises ValueError and changes neither the data
    // nor the position. Passing this test also shows that the size fits the 32-bit cast below.
    if (static_cast<int64_t>(bytes.size()) > room) return new_value_error(vm, "data longer than blob length");
    int32_t n = static_cast<int32_t>(bytes.size());
    DZ_CHECK(write_at(vm, b, b->offset, bytes.data(), n));
    b->offset += n;
    return none(vm);
}

ObjResult blob_seek(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder ab(vm, args, d, 2, 3);
    OwnedRef self = ab.required();
    OwnedRef off_o = ab.required();
    OwnedRef origin_o = ab.optional();
    DZ_CHECK(ab.finish());
    DZ_TRY(PyBlob * b, blob_self(vm, self.get()));
    DZ_TRY(int64_t offset, int_to_native_int(vm, off_o.get()));
    int64_t origin = 0;
    if (origin_o) {
        DZ_TRY(origin, int_to_native_int(vm, origin_o.get()));
    }
    DZ_CHECK(check_blob_connection(vm, b));
    BlobHold h(b);
    DZ_CHECK(check_blob_open(vm, b));
    int32_t length = sqlite3_blob_bytes(b->handle);
    // The sum is formed in 64 bits so that a result beyond the 32-bit range can be detected. For a
    // 10-byte blob, offset -3 from origin 2 gives 10 - 3 = 7.
    int64_t base;
    switch (origin) {
        case 0:
            base = 0;
            break;
        case 1:
            base = b->offset;
            break;
        case 2:
            base = length;
            break;
        default:
            return new_value_error(vm, "'origin' should be os.SEEK_SET, os.SEEK_CUR, or os.SEEK_END");
    }
    int64_t pos = base + offset;
    // Tested before the blob's range, so a position of 2147483648 is an OverflowError while 11 in
    // a 10-byte blob is a ValueError.
    if (pos > INT32_MAX || pos < INT32_MIN) return new_overflow_error(vm, "seek offset results in overflow");
    // A position equal to the length is allowed; reads there return empty bytes. A refused seek
    // leaves the old position in place.
    if (pos < 0 || pos > length) return new_value_error(vm, "offset out of blob range");
    b->offset = static_cast<int32_t>(pos);
    return none(vm);
}

ObjResult blob_tell(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder ab(vm, args, d, 1, 1);
    OwnedRef self = ab.required();
    DZ_CHECK(ab.finish());
    DZ_TRY(PyBlob * b, blob_self(vm, self.get()));
    DZ_CHECK(check_blob_connection(vm, b));
    BlobHold h(b);
    DZ_CHECK(check_blob_open(vm, b));
    return new_int_i32(b->offset);
}

// Takes the lock itself, so callers must not already hold it. Calling it again does nothing,
// because `open` is cleared the first time.
void close_blob(PyBlob* b) {
    BlobHold h(b);
    if (b->open) {
        b->open = 0;
        sqlite3_blob_close(b->handle);
        b->handle = nullptr;
    }
}

ObjResult blob_close(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder ab(vm, args, d, 1, 1);
    OwnedRef self = ab.required();
    DZ_CHECK(ab.finish());
    DZ_TRY(PyBlob * b, blob_self(vm, self.get()));
    // No check comes before this, so closing a blob twice, or after its connection was closed,
    // raises nothing.
    close_blob(b);
    return none(vm);
}

// The lock is released on return, so the answer describes only that moment. Operations that go on
// to use the handle check again under their own hold.
VoidResult check_usable(VirtualMachine& vm, PyBlob* b) {
    DZ_CHECK(check_blob_connection(vm, b));
    BlobHold h(b);
    return check_blob_open(vm, b);
}

ObjResult blob_enter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder ab(vm, args, d, 1, 1);
    OwnedRef self = ab.required();
    DZ_CHECK(ab.finish());
    DZ_TRY(PyBlob * b, blob_self(vm, self.get()));
    DZ_CHECK(check_usable(vm, b));
    return self;
}

ObjResult blob_exit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder ab(vm, args, d, 1, 1);
    OwnedRef self = ab.required();
    // The exception details passed by the `with` statement are accepted and ignored. The method
    // returns None, so an exception from the body is not suppressed.
    std::vector<OwnedRef> rest = ab.rest();
    KwargsMap kw = ab.rest_keywords();
    DZ_CHECK(ab.finish());
    DZ_TRY(PyBlob * b, blob_self(vm, self.get()));
    // A body that has already closed the blob makes this raise, unlike a repeated close(). The
    // hold taken inside has ended by the time close_blob locks again.
    DZ_CHECK(check_usable(vm, b));
    close_blob(b);
    return none(vm);
}

CallResult<int64_t> blob_length(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyBlob * b, blob_self(vm, self));
    BlobHold h(b);
    DZ_CHECK(check_blob_open(vm, b));
    // The size of the whole blob, whatever the current position.
    return static_cast<int64_t>(sqlite3_blob_bytes(b->handle));
}

// Accepts ints and objects offering __index__; both subscript functions ask this before they
// consider a slice.
bool has_index(ObjectHeader* key) { return is_int(key) || slot_get(type_of(key)->slots.as_number.nb_index); }

CallResult<int32_t> blob_index(VirtualMachine& vm, ObjectHeader* key, int32_t length) {
    DZ_TRY(int32_t i, to_isize_index(vm, key));
    // Negative indexes count from the end: with length 10, -1 becomes 9, while -11 becomes -1 and
    // is refused. An empty blob refuses every index.
    int64_t at = i < 0 ? static_cast<int64_t>(i) + length : i;
    if (at < 0 || at >= length) return new_index_error(vm, "Blob index out of range");
    return static_cast<int32_t>(at);
}

// An index yields an int and a slice yields bytes. Neither uses or moves the position that read
// and seek work with.
ObjResult blob_subscript(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    DZ_TRY(PyBlob * b, blob_self(vm, self));
    DZ_CHECK(check_blob_connection(vm, b));
    BlobHold h(b);
    DZ_CHECK(check_blob_open(vm, b));
    int32_t length = sqlite3_blob_bytes(b->handle);
    if (has_index(key)) {
        DZ_TRY(int32_t at, blob_index(vm, key, length));
        unsigned char byte = 0;
        if (sqlite3_blob_read(b->handle, &byte, 1, at) != SQLITE_OK) return blob_call_error(vm, b);
        return new_int_i32(byte);
    }
    if (!is_slice(key)) return new_type_error(vm, "Blob indices must be integers");
    DZ_TRY(SeqKey parts, slice_machine_parts(vm, key));
    // Fits the slice to the blob, so out-of-range bounds shrink the result instead of raising:
    // [8:20] on 10 bytes covers positions 8 and 9.
    SliceIndices s = slice_adjust_indices(parts.start, parts.stop, parts.step, length);
    // Adjacent bytes are fetched with one SQLite call; other steps need one call per byte.
    if (s.step == 1) {
        if (s.count == 0) return OwnedRef::borrow(vm.ctx->empty_bytes);
        DZ_TRY(std::string data, read_at(vm, b, static_cast<int32_t>(s.lo), static_cast<int32_t>(s.count)));
        return new_bytes(std::move(data));
    }
    if (s.count == 0) return OwnedRef::borrow(vm.ctx->empty_bytes);
    std::string out(static_cast<size_t>(s.count), '\0');
    int64_t at = s.first();
    // Walks the slice in its own order, so negative steps work too: [8:2:-2] on 10 bytes has count
    // 3 and reads positions 8, 6 and 4.
    for (int64_t k = 0; k < s.count; ++k, at += s.step) {
        if (sqlite3_blob_read(b->handle, &out[static_cast<size_t>(k)], 1, static_cast<int>(at)) != SQLITE_OK)
            return blob_call_error(vm, b);
    }
    return new_bytes(std::move(out));
}

// Serves both assignment and deletion; a null `value` means `del`, which is refused because a
// blob's size is fixed.
VoidResult blob_ass_subscript(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key, ObjectHeader* value) {
    DZ_TRY(PyBlob * b, blob_self(vm, self));
    DZ_CHECK(check_blob_connection(vm, b));
    BlobHold h(b);
    DZ_CHECK(check_blob_open(vm, b));
    if (has_index(key)) {
        if (!value) return new_type_error(vm, "Blob doesn't support item deletion");
        if (!is_int(value))
            return new_type_error(vm, "'" + type_short_name(value->type_obj()) +
                                          "' object cannot be interpreted as an integer");
        int32_t length = sqlite3_blob_bytes(b->handle);
        DZ_TRY(int32_t at, blob_index(vm, key, length));
        int64_t v;
        // An int too large for 64 bits gets the same ValueError as 256 or -1.
        if (!int_to_i64(value, v) || v < 0 || v > 255) return new_value_error(vm, "byte must be in range(0, 256)");
        unsigned char byte = static_cast<unsigned char>(v);
        return write_at(vm, b, at, &byte, 1);
    }
    if (!is_slice(key)) return new_type_error(vm, "Blob indices must be integers");
    if (!value) return new_type_error(vm, "Blob doesn't support slice deletion");
    SqBytesView view;
    DZ_CHECK(sq_view_bytes(vm, value, view));
    int32_t length = sqlite3_blob_bytes(b->handle);
    DZ_TRY(SeqKey parts, slice_machine_parts(vm, key));
    SliceIndices s = slice_adjust_indices(parts.start, parts.stop, parts.step, length);
    // The sizes must agree exactly, as the blob can neither grow nor shrink: assigning two bytes
    // to [0:3] raises IndexError before anything is written.
    if (static_cast<int64_t>(view.bytes.size()) != s.count)
        return new_index_error(vm, "Blob slice assignment is wrong size");
    if (s.count == 0) return {};
    if (s.step == 1)
        return write_at(vm, b, static_cast<int32_t>(s.lo), view.bytes.data(), static_cast<int32_t>(s.count));
    // A stepped slice: each byte goes to its own position, so nothing
    // outside the slice is read or written.
    int64_t at = s.first();
    // Byte k of the value goes to the k-th slice position: [::3] on 10 bytes writes to 0, 3, 6 and
    // 9. A failure stops the loop with the earlier bytes already written.
    for (int64_t k = 0; k < s.count; ++k, at += s.step)
        DZ_CHECK(write_at(vm, b, static_cast<int32_t>(at), view.bytes.data() + k, 1));
    return {};
}

// Fails for all operands; the message names the types in the order they were passed.
ObjResult blob_no_add(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return new_type_error(vm, "unsupported operand type(s) for +: '" + type_short_name(a->type_obj()) + "' and '" +
                                  type_short_name(b->type_obj()) + "'");
}

ObjResult blob_no_multiply(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return new_type_error(vm, "unsupported operand type(s) for *: '" + type_short_name(a->type_obj()) + "' and '" +
                                  type_short_name(b->type_obj()) + "'");
}

// A blob is indexable but not a container: `in` is refused outright rather
// than falling back to iteration.
CallResult<bool> blob_no_contains(VirtualMachine& vm, ObjectHeader* self, ObjectHeader*) {
    return new_type_error(vm, "argument of type '" + type_short_name(self->type_obj()) + "' is not iterable");
}

// These flags describe the Python-level arguments, while the ArgBinder limits in the methods also
// count self: a NOARGS method therefore binds exactly 1.
constexpr uint32_t kM0 = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kMF = methflags::METHOD | methflags::FASTCALL;

// Each entry's flags have to agree with what its function binds. __exit__ needs KEYWORDS because
// it collects keyword arguments, and write takes exactly one argument besides self.
const PyMethodDef kBlobMethods[] = {
    {"read", &blob_read, kMF, "read($self, length, /)\n--\n\n"},
    {"write", &blob_write, methflags::METHOD | methflags::O,
     "write($self, data, /)\n--\n\n"},
    {"seek", &blob_seek, kMF, "seek($self, offset, origin, /)\n--\n\n"},
    {"tell", &blob_tell, kM0, "tell($self, /)\n--\n\n"},
    {"close", &blob_close, kM0, "close($self, /)\n--\n\n"},
    {"__enter__", &blob_enter, kM0, "__enter__($self, /)\n--\n\n"},
    {"__exit__", &blob_exit, methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS,
     "__exit__($self, *args, **kwargs)\n--\n\n"},
};

ObjectHeader* make_blob_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "sqlite3.Blob";
    // Python code cannot construct a Blob directly; instances come from new_blob_object, which
    // supplies the connection and the handle.
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    rec.basic_size = sizeof(PyBlob);
    rec.as_mapping.mp_length = &blob_length;
    rec.as_mapping.mp_subscript = &blob_subscript;
    // This one slot handles item assignment and deletion alike, which is why blob_ass_subscript
    // tests for a null value.
    rec.as_mapping.mp_ass_subscript = &blob_ass_subscript;
    rec.as_number.nb_add = &blob_no_add;
    rec.as_number.nb_multiply = &blob_no_multiply;
    rec.as_sequence.sq_contains = &blob_no_contains;
    rec.methods = kBlobMethods;
    // Taken from the array itself, so adding a method to the table needs no change here.
    rec.method_count = static_cast<uint32_t>(std::size(kBlobMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "sqlite3");
    return cls;
}

}  // namespace

ObjectHeader* blob_class() {
    // Built once, on first use. Later calls return the same class, which new_blob_object needs for
    // creating instances and blob_self for its error message.
    static ObjectHeader* const cls = make_blob_class();
    return cls;
}

}  // namespace dz
