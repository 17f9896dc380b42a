// The module _gzipcore: the native step of the gzip module's bulk reads.
// gzip parses member headers and checks trailers itself; when a reader is
// asked for all the rest of a file, each member's deflate body is fed to an
// Inflater in pieces of the source. The Inflater writes the whole body's
// output into one block (reserved from the caller's size guess, else
// doubled as needed, and advised onto huge pages) and computes its CRC-32
// area by area while the output is still in the cache; take() hands the
// block over as a bytes object without a copy. Each object has a mutex of
// its own, held for the whole call; the codec runs with the thread detached
// for large pieces, touching no interpreter object.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "modules/compression/checksums.h"
#include "modules/compression/deflate_stream.h"
#include "modules/compression/zlib_module.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/support/fault.h"
#include "runtime/sync/locks.h"
#include "runtime/types/class_create.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/byte_arg.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

using zstream::CodecStream;
using zstream::StreamError;

// Output area per codec call: small enough that the CRC pass over it reads
// from the cache, large enough that the call overhead does not show.
constexpr size_t kArea = size_t(256) << 10;

}  // namespace

// ---- Inflater: one member's body fed in pieces ------------------------------------------------


struct PyGzipInflater {
    static const ObjectVTable vtable;
    RawMutex mu;
    CodecStream stream;  // released once the body has ended
    std::string out;
    uint32_t crc = 0;
    bool ended = false;
};

DZ_DEFINE_PAYLOAD(PyGzipInflater, nullptr, nullptr);

namespace {

ObjectHeader* inflater_class();

CallResult<PyGzipInflater*> inflater_self(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyGzipInflater>(self);
    if (!p) return new_downcast_type_error(vm, inflater_class(), self);
    return p;
}

// Makes sure the block has room left, at least doubling it when it has to
// move, so that a body with no size guess is copied only a few times. Room
// already there is used to the last byte: a block reserved from a right
// guess never moves.
bool make_room(std::string& out) {
    if (out.capacity() > out.size()) return true;
    size_t want = std::max(out.capacity() * 2, out.size() + kArea);
    if (want > zstream::kMaxOutput) want = zstream::kMaxOutput;
    if (want < out.size() + kArea) return false;
    try {
        out.reserve(want);
    } catch (const std::bad_alloc&) {
        return false;
    }
    zstream::advise_output_block(out);
    return true;
}

// Inflates `in` into p->out until it is used up or the body ends; `used` is
// the input taken.
std::optional<StreamError> inflater_feed(PyGzipInflater* p, std::string_view in, size_t& used) {
    used = 0;
    while (!p->ended) {
        if (!make_room(p->out)) return StreamError{StreamError::NoMemory, {}};
        size_t at = p->out.size();
        size_t area = std::min(kArea, p->out.capacity() - at);
        size_t consumed = 0;
        bool nomem = false;
        int rc = zstream::inflate_step(p->stream, in.substr(used), area, Z_NO_FLUSH, p->out, consumed, nomem);
        if (nomem) return StreamError{StreamError::NoMemory, {}};
        used += consumed;
        std::string_view fresh = std::string_view(p->out).substr(at);
        p->crc = crc32_update(p->crc, fresh);
        if (rc == Z_STREAM_END) {
            p->ended = true;
            p->stream.free();
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return StreamError::message(zstream::inflate_error_text(p->stream, rc));
        bool full = p->stream.get()->avail_out == 0;
        if (!full && (used == in.size() || (consumed == 0 && fresh.empty()))) break;
    }
    return std::nullopt;
}

// Inflater(guess): guess is the expected output size, 0 when unknown.
ObjResult inflater_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("Inflater"), 1, 1);
    OwnedRef guess_obj = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int64_t guess, arg_to_index(vm, guess_obj.get()));
    CodecStream s;
    if (auto err = zstream::inflate_stream_new(-MAX_WBITS, s)) return zlib_stream_error(vm, *err);
    OwnedRef obj = alloc_emplace<PyGzipInflater>(OwnedRef::borrow(cls));
    auto* p = payload_unchecked<PyGzipInflater>(obj.get());
    p->stream = std::move(s);
    if (guess > 0) {
        try {
            p->out.reserve(size_t(std::min<int64_t>(guess, int64_t(zstream::kMaxOutput))) + 1024);
            zstream::advise_output_block(p->out);
        } catch (const std::bad_alloc&) {
            // Only a guess: the output then grows as it goes.
        }
    }
    return obj;
}

// feed(data) -> the number of bytes of data used: all of it unless the body
// ended inside it.
ObjResult inflater_feed_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef data = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyGzipInflater * p, inflater_self(vm, self.get()));
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    size_t used = 0;
    std::optional<StreamError> err;
    {
        LockGuard<RawMutex> g(p->mu);
        if (p->ended) return int_from_i64(0);
        zstream::DetachGuard dg(in.bytes().size() > zstream::kDetachMinSize);
        err = inflater_feed(p, in.bytes(), used);
    }
    if (err) return zlib_stream_error(vm, *err);
    return int_from_i64(int64_t(used));
}

// take() -> (output, crc): the output so far, which the object gives up.
ObjResult inflater_take(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyGzipInflater * p, inflater_self(vm, self.get()));
    std::string out;
    uint32_t crc;
    {
        LockGuard<RawMutex> g(p->mu);
        out = std::move(p->out);
        p->out = std::string();
        crc = p->crc;
    }
    // A block with more unused room than half its size is cut to size (the
    // guess was far too large); otherwise it becomes the bytes object as is.
    if (out.capacity() - out.size() > out.size() / 2 + 4096) out.shrink_to_fit();
    std::vector<OwnedRef> items;
    items.push_back(new_bytes(std::move(out)));
    items.push_back(int_from_i64(int64_t(crc)));
    return new_tuple_from_vec(std::move(items));
}

ObjResult inflater_get_ended(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyGzipInflater * p, inflater_self(vm, self));
    LockGuard<RawMutex> g(p->mu);
    return OwnedRef::borrow(p->ended ? vm.ctx->true_value : vm.ctx->false_value);
}

constexpr uint32_t kMeth = methflags::METHOD | methflags::FASTCALL;

const PyMethodDef kInflaterMethods[] = {
    {"feed", &inflater_feed_method, kMeth,
     "feed($self, data, /)\n--\n\nInflate data into the output; return how many bytes\n"
     "of it were used (all unless the body ended inside it)."},
    {"take", &inflater_take, kMeth,
     "take($self, /)\n--\n\nReturn (output, crc) and give up the output."},
};

ObjectHeader* inflater_class() {
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "_gzipcore.Inflater";
        rec.doc = "Inflater(guess)\n--\n\nInflates one raw deflate body fed in pieces into one block.";
        rec.flags = tpflags::IMMUTABLETYPE;
        rec.basic_size = sizeof(PyGzipInflater);
        rec.tp_new = &inflater_new;
        rec.methods = kInflaterMethods;
        rec.method_count = static_cast<uint32_t>(std::size(kInflaterMethods));
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        add_property(c, "ended", &inflater_get_ended, nullptr, "True once the body's end has been met.");
        finish_type_init(c, "_gzipcore");
        return c;
    }();
    return cls;
}

VoidResult gzip_core_exec(VirtualMachine& vm, ObjectHeader* module) {
    if (set_attr(vm, module, intern_str("Inflater"), inflater_class()).is_err())
        fatal_fault("_gzipcore: the module could not be set up");
    return {};
}

}  // namespace

const PyModuleDef kGzipCoreModuleDef = {
    "_gzipcore", nullptr, 0,
    "Native help for the gzip module: whole-member inflation for bulk reads.", nullptr, &gzip_core_exec};

}  // namespace dz
