// Values travelling between interpreters.
//
// An interpreter never hands its objects to another one: a value leaves as
// an XiData record, plain native memory made while the sender is current,
// and becomes a new object while the receiver is current. The queue,
// channel and interpreter modules keep and move these records; this header
// also holds the exception classes every cross-interpreter operation
// raises.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/lifecycle/xi_registries.h"
#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;
struct PyBuffer;

enum class XiKind : uint8_t {
    None,
    Bool,
    Int,
    Float,
    Bytes,
    Str,
    Tuple,
    ChannelId,
    Queue,
    Buffer,
    Code,
    Function,
    Pickled,
};

// One value in transit. Move-only; destroying a record that was never
// received drops it (frees its bytes, releases a queue binding or a
// buffer view).
class XiData {
public:
    XiData() = default;
    XiData(XiData&& o) noexcept;
    XiData& operator=(XiData&& o) noexcept;
    XiData(const XiData&) = delete;
    XiData& operator=(const XiData&) = delete;
    ~XiData();

    XiKind kind() const { return kind_; }
    // Drops what the record owns; it is a None record afterwards.
    void drop() noexcept;
    // A deep copy: one more queue binding or buffer export where the record
    // holds one.
    XiData clone() const;

    struct ViewDeleter {
        void operator()(PyBuffer* v) const noexcept;
    };

private:
    friend struct XiAccess;
    XiKind kind_ = XiKind::None;
    bool flag_ = false;       // Bool
    int32_t i32_ = 0;         // Int; ChannelId end
    double f64_ = 0.0;        // Float
    uint64_t id_ = 0;         // ChannelId cid; Queue qid
    bool bound_ = false;      // Queue: the record holds a binding
    std::string bytes_;       // Bytes, Str (WTF-8), Code, Function, Pickled
    std::vector<XiData> items_;  // Tuple
    std::unique_ptr<PyBuffer, ViewDeleter> view_;  // Buffer
};

// The sending side: `obj` is borrowed; with `fallback` a value that cannot
// travel directly may go as a marshalled stateless function or a pickle.
CallResult<XiData> object_to_xidata(VirtualMachine& vm, ObjectHeader* obj, bool fallback);
// The receiving side; consumes the record.
ObjResult xidata_to_object(VirtualMachine& vm, XiData&& data);
// Only the function path, then only the pickle path.
CallResult<XiData> function_to_xidata(VirtualMachine& vm, ObjectHeader* obj);
CallResult<XiData> pickle_to_xidata(VirtualMachine& vm, ObjectHeader* obj);
// A code object, marshalled.
CallResult<XiData> code_to_xidata(VirtualMachine& vm, ObjectHeader* code);
// Whether a value may travel without fallback; never raises.
bool xidata_shareable(VirtualMachine& vm, ObjectHeader* obj);

// An owned payload for the registries' items.
xi::XiOwnedData xidata_to_owned(XiData&& data);
// Takes the record back out of a payload made by xidata_to_owned.
XiData xidata_from_owned(xi::XiOwnedData& owned);

// The process-wide flag that lets memoryview objects travel as buffers;
// set when _interpreters is executed.
void set_memoryview_shareable();

// The class of the objects that hold a received buffer (built once for the
// process).
ObjectHeader* xi_buffer_view_class();

// The exception classes (built once for the process, the same objects in
// every interpreter).
ObjectHeader* interpreter_not_found_error_class(VirtualMachine& vm);
ObjectHeader* not_shareable_error_class(VirtualMachine& vm);
// Sets __module__ of the three cross-interpreter error classes to
// "concurrent.interpreters".
void set_xi_error_modules(VirtualMachine& vm);
// "<repr of obj> does not support cross-interpreter data", caused by
// `cause` when given.
PyErr not_shareable_error(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* cause = nullptr);
PyErr new_not_shareable_error(VirtualMachine& vm, std::string_view msg, ObjectHeader* cause = nullptr);
// The repr of an object, or its class's short name when repr raises.
std::string object_text(VirtualMachine& vm, ObjectHeader* obj);

// The __dict__ of the current interpreter's __main__ module, made if
// missing.
ObjResult main_module_dict(VirtualMachine& vm);

// The queue-class hooks the channel and queue modules fill in: how a queue
// object gives its ID, and the current interpreter's registered classes
// (importing concurrent.interpreters._queues when none are registered).
CallResult<int64_t> queue_id_from_object(VirtualMachine& vm, ObjectHeader* obj);
CallResult<xi::QueueTypes> get_queue_types(VirtualMachine& vm);

// The ID of the interpreter the thread runs in.
uint64_t current_interpreter_id(VirtualMachine& vm);

}  // namespace dz

namespace dz {
// The channel side of the records (the channel module provides them): a
// ChannelID object's channel number and end, and a new ChannelID object.
bool channel_id_fields(ObjectHeader* obj, uint64_t* cid, int32_t* end);
ObjResult new_channel_id(VirtualMachine& vm, uint64_t cid, int32_t end, bool force, bool resolve);
}  // namespace dz
