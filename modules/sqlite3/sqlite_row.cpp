// _sqlite3.Row: a fetched tuple paired with its cursor's description, so
// that a value can be reached by position or by column name (compared
// after full Unicode upper-casing).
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
#include "types/containers/list.h"
#include "types/containers/seq_common.h"
#include "types/containers/slice.h"
#include "types/text/wtf8.h"

namespace dz {

namespace {

// A row is built once from a cursor and a tuple and afterwards holds two references: the values
// and the column description. Length, subscripts, iteration, hashing and keys() first pass through
// row_self, which rejects foreign objects and rows already cleared by the collector. Positions are
// looked up in the value tuple directly, while a name is first turned into a position by scanning
// the description. Equality and hashing take both tuples into account. The class object is created
// on the first call of row_class.
void row_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* r = payload_unchecked<PyRow>(obj);
    if (r->data) visit(r->data.get(), ctx);
    if (r->description) visit(r->description.get(), ctx);
}

// Both references are handed to the out list instead of being dropped here, so no destructor runs
// in the middle of clearing. Afterwards data is null, which is the state row_self and
// row_richcompare test for.
void row_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* r = payload_unchecked<PyRow>(obj);
    if (r->data) out.push_back(r->data.release());
    if (r->description) out.push_back(r->description.release());
}

}  // namespace

// The two hooks must name the same fields. A new reference in PyRow has to be added to both, or
// the collector will miss cycles that run through it.
DZ_DEFINE_PAYLOAD(PyRow, &row_traverse, &row_clear);

namespace {

// A cleared row gives the same type error as an object of another type. Callers that get a pointer
// back may therefore use r->data without testing it.
CallResult<PyRow*> row_self(VirtualMachine& vm, ObjectHeader* o) {
    auto* r = payload_of<PyRow>(o);
    if (r && r->data) return r;
    return new_downcast_type_error(vm, row_class(), o);
}

ObjResult row_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("Row"), 2, 2);
    OwnedRef cursor = b.required();
    OwnedRef data = b.required();
    DZ_CHECK(b.finish());
    auto* c = payload_of<PyCursor>(cursor.get());
    if (!c) return new_downcast_type_error(vm, cursor_class(), cursor.get());
    if (!is_tuple(data.get())) return new_downcast_type_error(vm, vm.ctx->tuple_type, data.get());
    OwnedRef description;
    {
        // The guard covers just the read of the description. The inner block ends it before the
        // class check and the allocation below, and a separate reference to the description is
        // what leaves the block.
        DZ_TRY(CursorGuard g, lock_cursor_inner(vm, c));
        description = g.inner().description.clone();
    }
    // With no description the row gets an empty tuple, so comparing and hashing never meet a null
    // here, keys() gives an empty list, and a lookup by name ends in IndexError.
    if (!description) description = OwnedRef::borrow(vm.ctx->empty_tuple);
    DZ_CHECK(check_instance_class(vm, cls, row_class()));
    OwnedRef dict;
    // An instance dictionary is created when the requested class has the flag for it, as a Python
    // subclass may; otherwise dict stays null.
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_emplace<PyRow>(OwnedRef::borrow(cls), std::move(dict));
    auto* r = payload_unchecked<PyRow>(obj.get());
    r->data = std::move(data);
    r->description = std::move(description);
    // Tracking comes last, when both fields are in place, so the collector does not meet a
    // half-built row.
    gc_track(obj.get());
    return obj;
}

CallResult<int64_t> row_length(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyRow * r, row_self(vm, self));
    return static_cast<int64_t>(tuple_len(r->data.get()));
}

// Negative positions count from the end. With three values, -1 becomes 2 and is valid, while -4
// becomes -1 and is an IndexError, as is 3.
ObjResult row_item_at(VirtualMachine& vm, PyRow* r, int64_t i) {
    int64_t n = static_cast<int64_t>(tuple_len(r->data.get()));
    if (i < 0) i += n;
    if (i < 0 || i >= n) return new_index_error(vm, "index out of range");
    return OwnedRef::borrow(tuple_item(r->data.get(), static_cast<size_t>(i)));
}

ObjResult row_sq_item(VirtualMachine& vm, ObjectHeader* self, int64_t i) {
    DZ_TRY(PyRow * r, row_self(vm, self));
    return row_item_at(vm, r, i);
}

// Both names are upper-cased before they are compared, and the first match wins: with columns "id"
// and "ID", the key "Id" gives the value at position 0.
ObjResult row_by_name(VirtualMachine& vm, PyRow* r, ObjectHeader* key) {
    std::string wanted = sq_upper(as_wtf8(key));
    ObjectHeader* desc = r->description.get();
    size_t n = is_tuple(desc) ? tuple_len(desc) : 0;
    for (size_t i = 0; i < n; ++i) {
        ObjectHeader* entry = tuple_item(desc, i);
        // A malformed description entry ends the scan instead of being stepped over, so names
        // after it are not found and the lookup reports a missing key.
        if (!is_tuple(entry) || tuple_len(entry) == 0) break;
        ObjectHeader* name = tuple_item(entry, 0);
        if (!is_str(name)) break;
        // The column position is used as the index into the values. The two tuples may differ in
        // length, since row_new does not compare them, so the range check in row_item_at is needed
        // here too.
        if (sq_upper(as_wtf8(name)) == wanted) return row_item_at(vm, r, static_cast<int64_t>(i));
    }
    return new_index_error(vm, "No item with key '" + std::string(as_wtf8(key)) + "'");
}

ObjResult row_subscript(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    DZ_TRY(PyRow * r, row_self(vm, self));
    if (is_str(key)) return row_by_name(vm, r, key);
    // A slice gives a plain tuple without column names, not another row.
    if (is_slice(key)) {
        DZ_TRY(SeqKey parts, slice_machine_parts(vm, key));
        ObjectHeader* data = r->data.get();
        SliceIndices s = slice_adjust_indices(parts.start, parts.stop, parts.step,
                                              static_cast<int64_t>(tuple_len(data)));
        std::vector<OwnedRef> items;
        items.reserve(static_cast<size_t>(s.count));
        // The loop is driven by the count and not by a comparison with the end, so it works for
        // negative steps: [::-1] on three values visits 2, 1, 0.
        for (int64_t k = 0, at = s.first(); k < s.count; ++k, at += s.step)
            items.push_back(OwnedRef::borrow(tuple_item(data, static_cast<size_t>(at))));
        return new_tuple_from_vec(std::move(items));
    }
    if (is_int(key)) {
        DZ_TRY(int64_t i, int_to_native_int(vm, key));
        return row_item_at(vm, r, i);
    }
    return new_index_error(vm, "Index must be int or string");
}

ObjResult row_iter(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyRow * r, row_self(vm, self));
    return get_iter(vm, r->data.get());
}

ObjResult row_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
    auto* x = payload_of<PyRow>(a);
    auto* y = payload_of<PyRow>(b);
    // Ordering operators and operands that are not rows give NotImplemented, which lets the
    // interpreter try the other operand. Cleared rows take the same way out.
    if ((op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual) || !x || !y || !x->data || !y->data)
        return OwnedRef::borrow(vm.ctx->not_implemented_value);
    // Descriptions are compared first, and the values are looked at when those agree. Rows with
    // the same values under different column names are therefore unequal.
    DZ_TRY(bool same, objects_equal(vm, x->description.get(), y->description.get()));
    if (same) {
        DZ_TRY(same, objects_equal(vm, x->data.get(), y->data.get()));
    }
    bool result = op == PyComparisonOp::Equal ? same : !same;
    return OwnedRef::borrow(result ? vm.ctx->true_value : vm.ctx->false_value);
}

// The hash draws on the same two tuples that equality compares, so a change to one function must
// be matched in the other. A value that cannot be hashed makes the row unhashable, and its error
// is passed on.
CallResult<int64_t> row_hash(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyRow * r, row_self(vm, self));
    DZ_TRY(int64_t h1, object_hash(vm, r->description.get()));
    DZ_TRY(int64_t h2, object_hash(vm, r->data.get()));
    int64_t h = h1 | h2;
    // By the convention of Python's hash slots -1 signals an error, so a real result of -1 is
    // moved to -2.
    return h == -1 ? -2 : h;
}

ObjResult row_keys(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyRow * r, row_self(vm, self.get()));
    ObjectHeader* desc = r->description.get();
    std::vector<ObjectHeader*> names;
    size_t n = is_tuple(desc) ? tuple_len(desc) : 0;
    for (size_t i = 0; i < n; ++i) {
        ObjectHeader* entry = tuple_item(desc, i);
        OwnedRef zero_key = new_int_i32(0);
        // The entry is read through the general item protocol, so an entry that cannot be
        // subscripted raises its own error, where row_by_name would just stop searching.
        DZ_TRY(OwnedRef name, get_item_obj(vm, entry, zero_key.get()));
        names.push_back(name.release());
    }
    return new_list_from_raw(std::move(names));
}

const PyMethodDef kRowMethods[] = {
    {"keys", &row_keys, methflags::METHOD | methflags::NOARGS,
     "keys($self, /)\n--\n\n"},
};

// BASETYPE lets scripts derive from the class, which is why row_new handles a cls other than
// row_class. IMMUTABLETYPE keeps attributes of the class itself from being reassigned.
ObjectHeader* make_row_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_sqlite3.Row";
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyRow);
    rec.tp_new = &row_new;
    rec.tp_iter = &row_iter;
    rec.tp_richcompare = &row_richcompare;
    rec.tp_hash = &row_hash;
    // Length is offered through both the mapping and the sequence slots. Names and slices are
    // understood by the mapping subscript; the sequence item slot takes a native integer.
    rec.as_mapping.mp_length = &row_length;
    rec.as_mapping.mp_subscript = &row_subscript;
    rec.as_sequence.sq_length = &row_length;
    rec.as_sequence.sq_item = &row_sq_item;
    rec.methods = kRowMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kRowMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_sqlite3");
    return cls;
}

}  // namespace

ObjectHeader* row_class() {
    // A function-local static is initialised once even when threads race for it, so callers share
    // one class object. The first call reads the global context, which must be set up by then.
    static ObjectHeader* const cls = make_row_class();
    return cls;
}

}  // namespace dz
