// The _bz2 module: BZ2Compressor and BZ2Decompressor over libbz2, the
// incremental classes under the library's bz2 module.
#include "modules/compression/bz2_module.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <string>

#include "modules/compression/stream_support.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/protocol/protocol.h"
#include "runtime/sync/locks.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"

namespace dz {

// Wraps libbz2's streaming calls in two Python classes that keep codec state between calls. Each
// object holds a `bz_stream` and a lock that is kept for the whole codec run, so concurrent calls
// on one object take turns. Compression feeds input in with BZ_RUN until a single flush finishes
// the stream with BZ_FINISH. Decompression may stop at an output limit; it then saves unread input
// for the next call, and after the end of the stream it keeps the surplus as unused data. The
// constructors initialize the codec in place, and the destructors end it only if that succeeded.
struct PyBz2Compressor {
    static const ObjectVTable vtable;
    RawMutex lock;
    // Zeroed so that the allocator hooks are null, which makes libbz2 use malloc and free.
    bz_stream bzs{};
    bool ready = false;  // the codec state exists
    // Set as a flush begins and never reset; compress and flush both refuse to run afterwards.
    bool flushed = false;
    ~PyBz2Compressor() {
        if (ready) BZ2_bzCompressEnd(&bzs);
    }
};
// No traverse or clear hook: the payload holds no object references.
DZ_DEFINE_PAYLOAD(PyBz2Compressor, nullptr, nullptr);

// State of one incremental decompression. `eof` and `unusable` are final: once either is set, each
// further decompress call raises. `saved` and `unused` never describe the same bytes, since the
// first is still to be decoded and the second lies beyond the end of the stream.
struct PyBz2Decompressor {
    static const ObjectVTable vtable;
    RawMutex lock;
    bz_stream bzs{};
    bool ready = false;
    std::string saved;        // input given earlier and not consumed yet
    std::string unused;       // input after the end of the stream
    OwnedRef unused_data;     // its bytes object (null: the shared empty bytes)
    bool eof = false;
    // False after the end of the stream, after an error, and when the last call stopped at its
    // output limit.
    bool needs_input = true;
    bool unusable = false;
    ~PyBz2Decompressor() {
        if (ready) BZ2_bzDecompressEnd(&bzs);
    }
};
// The one reference held is to a bytes object, which cannot be part of a cycle, so no hooks are
// needed.
DZ_DEFINE_PAYLOAD(PyBz2Decompressor, nullptr, nullptr);

namespace {

using compression::CodecDetach;
using compression::kDetachMinSize;
using compression::reserve_output;

// Output areas start at this size and double up to `kLargestStep`: 8192, 16384 and so on to
// 524288, which then repeats. Small results stay cheap and large ones need few rounds.
constexpr size_t kFirstArea = 8192;
constexpr size_t kLargestStep = 524288;

ObjectHeader* compressor_class();
ObjectHeader* decompressor_class();

// Turns a libbz2 failure code into a Python exception. Callers sort out the success codes first,
// as BZ_STREAM_END and the like would end up in the default branch as a SystemError.
PyErr bz2_error(VirtualMachine& vm, int code) {
    switch (code) {
        case BZ_DATA_ERROR:
        case BZ_DATA_ERROR_MAGIC:
            return new_exception_msg(vm, vm.ctx->exc_OSError, "Invalid data stream");
        case BZ_SEQUENCE_ERROR:
            return new_runtime_error(
                vm, "Internal error - Invalid sequence of commands sent to libbzip2");
        case BZ_MEM_ERROR:
            return new_memory_error(vm);
        case BZ_PARAM_ERROR:
            return new_value_error(vm, "Internal error - invalid parameters passed to libbzip2");
        default:
            return new_system_error(vm, "Unrecognized error from libbzip2: " + std::to_string(code));
    }
}

// A new reference to one of the two shared bool objects.
OwnedRef bool_ref(VirtualMachine& vm, bool b) {
    return OwnedRef::borrow(b ? vm.ctx->true_value : vm.ctx->false_value);
}


// ---- BZ2Compressor ----------------------------------------------------------------

CallResult<PyBz2Compressor*> compressor_of(VirtualMachine& vm, ObjectHeader* self) {
    // Tests the payload rather than the exact class, so instances of Python subclasses pass too.
    if (auto* p = payload_of<PyBz2Compressor>(self)) return p;
    return new_downcast_type_error(vm, compressor_class(), self);
}

ObjResult compressor_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("BZ2Compressor"), 0, 1);
    OwnedRef level_obj = b.optional();
    DZ_CHECK(b.finish());
    // Level used when the argument is left out.
    int32_t level = 9;
    if (level_obj) {
        DZ_TRY(level, compression::int_arg_i32(vm, level_obj.get()));
        // Checked ahead of libbz2, so that 0 or 10 gives a message naming the argument instead of
        // the generic parameter error.
        if (level < 1 || level > 9) return new_value_error(vm, "compresslevel must be between 1 and 9");
    }
    OwnedRef dict;
    PyType* t = type_payload(cls);
    if (t->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    // The payload has nothing for the collector to follow, so an instance needs tracking only for
    // its attribute dict or for a class that is itself a heap object.
    bool track = dict || t->is_heap();
    // The object is allocated before the codec is initialized because libbz2 remembers the address
    // of the `bz_stream` and rejects calls made with it at another address.
    OwnedRef obj = alloc_emplace<PyBz2Compressor>(OwnedRef::borrow(cls), std::move(dict));
    auto* p = payload_unchecked<PyBz2Compressor>(obj.get());
    // The level is the block size in units of 100 kB; 0 turns off libbz2's diagnostics and 30 is
    // the work factor.
    int r = BZ2_bzCompressInit(&p->bzs, level, 0, 30);
    // `ready` is still false here, so dropping `obj` does not end a codec that never started.
    if (r != BZ_OK) return bz2_error(vm, r);
    p->ready = true;
    if (track) gc_track(obj.get());
    return obj;
}

// Runs the compressor over `in` with `action` (BZ_RUN or BZ_FINISH);
// areas of 8 KiB doubling up to 512 KiB.
ObjResult bz2_compress_run(VirtualMachine& vm, PyBz2Compressor* p, std::string_view in,
                           int action) {
    // libbz2 answers BZ_RUN without input with a parameter error, so an empty chunk returns before
    // reaching it.
    if (action == BZ_RUN && in.empty()) return new_bytes(std::string());
    std::string out;
    // `used` counts the bytes written to `out`, `area` is the size of the latest extension, and
    // `room` below is what remains free after `used`.
    size_t used = 0, area = kFirstArea;
    DZ_CHECK(reserve_output(vm, out, used, area));
    size_t room = area;
    bool detach = in.size() >= kDetachMinSize;
    for (;;) {
        // `avail_in` is an unsigned int, so longer input goes in by pieces of at most UINT_MAX
        // bytes.
        unsigned chunk = static_cast<unsigned>(std::min<size_t>(in.size(), UINT_MAX));
        p->bzs.next_in = const_cast<char*>(in.data());
        p->bzs.avail_in = chunk;
        // Worked out anew each round, since extending `out` may move its storage.
        p->bzs.next_out = out.data() + used;
        p->bzs.avail_out = static_cast<unsigned>(room);
        int r;
        {
            CodecDetach d(detach);
            r = BZ2_bzCompress(&p->bzs, action);
        }
        // What the codec left in `avail_in` and `avail_out` tells how much it took and wrote: with
        // room 8192 and 2000 left over, `used` grows by 6192 and `room` becomes 2000.
        in.remove_prefix(chunk - p->bzs.avail_in);
        used += room - p->bzs.avail_out;
        room = p->bzs.avail_out;
        // Progress codes such as BZ_RUN_OK and BZ_FINISH_OK are positive, so only negative values
        // are failures.
        if (r < 0) return bz2_error(vm, r);
        // Finishing may take several rounds; any code before BZ_STREAM_END means output is still
        // pending.
        if (action == BZ_FINISH && r == BZ_STREAM_END) break;
        // A run is over once its input is taken. Output the codec still holds comes out in a later
        // compress or flush.
        if (action == BZ_RUN && in.empty()) break;
        if (room == 0) {
            if (area < kLargestStep) area *= 2;
            DZ_CHECK(reserve_output(vm, out, used, area));
            room = area;
        }
    }
    // Cuts off the part of the last area that was not written.
    out.resize(used);
    return new_bytes(std::move(out));
}

ObjResult compressor_compress(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef data = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyBz2Compressor * p, compressor_of(vm, self.get()));
    ByteArg in;
    // The bytes are obtained before the lock is taken, and `in` outlives the guard, so the view
    // stays valid through the whole run.
    DZ_CHECK(in.fill(vm, data.get()));
    std::lock_guard<RawMutex> g(p->lock);
    if (p->flushed) return new_value_error(vm, "Compressor has been flushed");
    return bz2_compress_run(vm, p, in.bytes(), BZ_RUN);
}

ObjResult compressor_flush(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyBz2Compressor * p, compressor_of(vm, self.get()));
    std::lock_guard<RawMutex> g(p->lock);
    if (p->flushed) return new_value_error(vm, "Repeated call to flush()");
    // Set before the codec runs, so a flush that fails also closes the compressor: a second
    // attempt raises ValueError.
    p->flushed = true;
    return bz2_compress_run(vm, p, {}, BZ_FINISH);
}

// Refuses pickling, as the codec's state lives in memory private to libbz2.
ObjResult compressor_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    return compression::cannot_pickle(vm, "_bz2.BZ2Compressor");
}

// The flags count arguments without self while the binders count it: O goes with a binder of 2,
// NOARGS with a binder of 1.
const PyMethodDef kCompressorMethods[] = {
    {"compress", &compressor_compress, methflags::METHOD | methflags::O,
     "compress($self, data, /)\n--\n\n"
     "Provide data to the compressor object.\n\n"
     "Returns a chunk of compressed data if possible, or b'' otherwise.\n\n"
     "When you have finished providing data to the compressor, call the\n"
     "flush() method to finish the compression process."},
    {"flush", &compressor_flush, methflags::METHOD | methflags::NOARGS,
     "flush($self, /)\n--\n\n"
     "Finish the compression process.\n\n"
     "Returns the compressed data left in internal buffers.\n\n"
     "The compressor object may not be used after this method is called."},
    {"__reduce__", &compressor_reduce, methflags::METHOD | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\n"},
};

// ---- BZ2Decompressor --------------------------------------------------------------

CallResult<PyBz2Decompressor*> decompressor_of(VirtualMachine& vm, ObjectHeader* self) {
    if (auto* p = payload_of<PyBz2Decompressor>(self)) return p;
    return new_downcast_type_error(vm, decompressor_class(), self);
}

// Takes no arguments and follows the same order as `compressor_new`: allocate, initialize the
// codec in place, mark it ready, then track.
ObjResult decompressor_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("BZ2Decompressor"), 0, 0);
    DZ_CHECK(b.finish());
    OwnedRef dict;
    PyType* t = type_payload(cls);
    if (t->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    bool track = dict || t->is_heap();
    OwnedRef obj = alloc_emplace<PyBz2Decompressor>(OwnedRef::borrow(cls), std::move(dict));
    auto* p = payload_unchecked<PyBz2Decompressor>(obj.get());
    // The last 0 selects libbz2's normal decoder instead of the slower one that uses less memory.
    int r = BZ2_bzDecompressInit(&p->bzs, 0, 0);
    if (r != BZ_OK) return bz2_error(vm, r);
    p->ready = true;
    if (track) gc_track(obj.get());
    return obj;
}

// Decodes as much as `max_length` allows, then sorts the outcome into four cases: end of stream,
// codec error, input used up, or input left over because the limit was reached.
ObjResult decompressor_decompress(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(compression::DecompressArgs a, compression::decompress_args(vm, args, d));
    DZ_TRY(PyBz2Decompressor * p, decompressor_of(vm, a.self.get()));
    ByteArg data;
    DZ_CHECK(data.fill(vm, a.data.get()));
    std::lock_guard<RawMutex> g(p->lock);
    // One object decodes a single stream. Another stream that follows in the data ends up in
    // `unused_data`, and calls after the end raise even with empty input.
    if (p->eof) return new_exception_msg(vm, vm.ctx->exc_EOFError, "End of stream already reached");
    if (p->unusable) return new_value_error(vm, "Decompressor is unusable after a previous error");

    // The input: what was saved, then the new data, consumed one after the
    // other without joining them.
    std::string_view parts[2] = {data.bytes(), {}};
    int last = 0;
    if (!p->saved.empty()) {
        // This view points into `p->saved`, so that string must not change until the remainder has
        // been copied out below.
        parts[0] = p->saved;
        parts[1] = data.bytes();
        last = 1;
    }
    int cur = 0;
    // Drops n consumed bytes and moves to the second part when the first runs out. With 3 saved
    // and 10 new bytes, consuming 3 makes the new data current.
    auto advance = [&](size_t n) {
        parts[cur].remove_prefix(n);
        if (parts[cur].empty() && cur < last) ++cur;
    };
    // A negative `max_length` means no limit.
    const size_t limit = a.max_length < 0 ? SIZE_MAX : static_cast<size_t>(a.max_length);
    bool detach = parts[0].size() + parts[1].size() >= kDetachMinSize;

    std::string out;
    size_t used = 0;
    size_t area = std::min(limit, kFirstArea);
    int code = BZ_OK;
    // With a limit of 0 the codec is not run; `code` stays BZ_OK and any input is saved for the
    // next call.
    if (limit > 0) {
        DZ_CHECK(reserve_output(vm, out, used, area));
        size_t room = area;
        for (;;) {
            unsigned chunk = static_cast<unsigned>(std::min<size_t>(parts[cur].size(), UINT_MAX));
            p->bzs.next_in = const_cast<char*>(parts[cur].data());
            p->bzs.avail_in = chunk;
            p->bzs.next_out = out.data() + used;
            p->bzs.avail_out = static_cast<unsigned>(room);
            {
                CodecDetach dt(detach);
                code = BZ2_bzDecompress(&p->bzs);
            }
            advance(chunk - p->bzs.avail_in);
            used += room - p->bzs.avail_out;
            room = p->bzs.avail_out;
            if (code == BZ_STREAM_END || code != BZ_OK) break;
            bool input_done = parts[cur].empty();
            if (room == 0) {
                // The area is full: the codec may hold more output even
                // when the input is used up.
                if (used == limit) break;
                size_t next = area < kLargestStep ? area * 2 : area;
                // Never asks for more than the limit leaves. With a limit of 20000 the areas are
                // 8192 and then 11808, not 16384.
                area = std::min(limit - used, next);
                DZ_CHECK(reserve_output(vm, out, used, area));
                room = area;
                continue;
            }
            // Room is left and no input remains, so the codec has nothing more to give. Otherwise
            // the loop goes on with the next part or piece.
            if (input_done) break;
        }
    }
    out.resize(used);
    bool input_left = !parts[cur].empty();
    if (code == BZ_STREAM_END) {
        p->eof = true;
        p->needs_input = false;
        // Everything after the end of the stream: the rest of the current part plus, if that was
        // the saved one, all of the new data. It is copied before `saved` is cleared because the
        // view may point there.
        std::string rest(parts[cur]);
        if (cur < last) rest.append(parts[last]);
        p->saved.clear();
        if (!rest.empty()) p->unused = std::move(rest);
    } else if (code != BZ_OK) {
        // Output decoded earlier in this call is dropped along with the error.
        p->unusable = true;
        p->needs_input = false;
        p->saved.clear();
        return bz2_error(vm, code);
    } else if (!input_left) {
        // Input used up; when the output filled the limit exactly the codec
        // may still hold output for the next call.
        p->needs_input = used != limit;
        p->saved.clear();
    } else {
        p->needs_input = false;
        // Reached only when the limit stopped the loop. The remainder is built as a separate
        // string because `parts[cur]` may view the very string it replaces.
        std::string rest(parts[cur]);
        if (cur < last) rest.append(parts[last]);
        p->saved = std::move(rest);
    }
    // `unused` is filled only at the end of the stream, after which calls are refused, so the
    // bytes object is built at most once.
    if (!p->unused.empty()) compression::refresh_mirror(p->unused_data, p->unused);
    return new_bytes(std::move(out));
}

ObjResult decompressor_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    return compression::cannot_pickle(vm, "_bz2.BZ2Decompressor");
}

// Like the other getters it takes the lock, so it waits for a running decompress and sees its
// finished state. Before any surplus exists it returns empty bytes.
ObjResult get_unused_data(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyBz2Decompressor * p, decompressor_of(vm, self));
    std::lock_guard<RawMutex> g(p->lock);
    if (p->unused_data) return OwnedRef::borrow(p->unused_data.get());
    return new_bytes(std::string());
}

ObjResult get_eof(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyBz2Decompressor * p, decompressor_of(vm, self));
    std::lock_guard<RawMutex> g(p->lock);
    return bool_ref(vm, p->eof);
}

ObjResult get_needs_input(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyBz2Decompressor * p, decompressor_of(vm, self));
    std::lock_guard<RawMutex> g(p->lock);
    return bool_ref(vm, p->needs_input);
}

// `decompress` takes keywords because `max_length` may be passed by name; `decompress_args` does
// the parsing.
const PyMethodDef kDecompressorMethods[] = {
    {"decompress", &decompressor_decompress,
     methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS,
     "decompress($self, data, /, max_length=-1)\n--\n\n"
     "Decompress *data*, returning uncompressed data as bytes.\n\n"
     "If *max_length* is nonnegative, returns at most *max_length* bytes of\n"
     "decompressed data. If this limit is reached and further output can be\n"
     "produced, *self.needs_input* will be set to ``False``. In this case, the next\n"
     "call to *decompress()* may provide *data* as b'' to obtain more of the output.\n\n"
     "If all of the input data was decompressed and returned (either because this\n"
     "was less than *max_length* bytes, or because *max_length* was negative),\n"
     "*self.needs_input* will be set to True.\n\n"
     "Attempting to decompress data after the end of stream is reached raises an\n"
     "EOFError.  Any data found after the end of the stream is ignored and saved in\n"
     "the unused_data attribute."},
    {"__reduce__", &decompressor_reduce, methflags::METHOD | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\n"},
};

ObjectHeader* make_compressor_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_bz2.BZ2Compressor";
    rec.doc =
        "BZ2Compressor(compresslevel=9, /)\n--\n\n"
        "Create a compressor object for compressing data incrementally.\n\n"
        "  compresslevel\n"
        "    Compression level, as a number between 1 and 9.\n\n"
        "For one-shot compression, use the compress() function instead.";
    // BASETYPE permits subclasses, which is why the constructor handles an attribute dict and heap
    // classes.
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyBz2Compressor);
    rec.tp_new = &compressor_new;
    rec.methods = kCompressorMethods;
    // Derived from the table, so a method added there is counted without a change here.
    rec.method_count = static_cast<uint32_t>(std::size(kCompressorMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_bz2");
    return cls;
}

ObjectHeader* make_decompressor_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_bz2.BZ2Decompressor";
    rec.doc =
        "BZ2Decompressor()\n--\n\n"
        "Create a decompressor object for decompressing data incrementally.\n\n"
        "For one-shot decompression, use the decompress() function instead.";
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyBz2Decompressor);
    rec.tp_new = &decompressor_new;
    rec.methods = kDecompressorMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kDecompressorMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    // The null after each getter leaves the property without a setter, so Python code can read
    // these values but not assign them.
    add_property(cls, "unused_data", &get_unused_data, nullptr,
                 "Data found after the end of the compressed stream.");
    add_property(cls, "eof", &get_eof, nullptr, "True if the end-of-stream marker has been reached.");
    add_property(cls, "needs_input", &get_needs_input, nullptr,
                 "True if more input is needed before more decompressed data can be produced.");
    finish_type_init(cls, "_bz2");
    return cls;
}

// Created on first use and kept for the life of the process; the error path of `compressor_of` and
// the module setup get the same object.
ObjectHeader* compressor_class() {
    static ObjectHeader* const cls = make_compressor_class();
    return cls;
}

ObjectHeader* decompressor_class() {
    static ObjectHeader* const cls = make_decompressor_class();
    return cls;
}

// Publishes both classes on the module; a failure to set the first one returns before the second
// is tried.
VoidResult bz2_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    DZ_CHECK(set_attr(vm, module, intern_str("BZ2Decompressor"), decompressor_class()));
    return set_attr(vm, module, intern_str("BZ2Compressor"), compressor_class());
}

}  // namespace

const PyModuleDef kBz2ModuleDef = {"_bz2", nullptr, 0, nullptr, nullptr, &bz2_module_exec};

}  // namespace dz
