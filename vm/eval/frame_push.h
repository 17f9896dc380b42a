// The data-stack frame push and pop written out for inlining: the flat call
// (vm/eval/trampoline.cpp) builds and ends its frames with these, and
// push_thread_frame / pop_thread_frame (frame.cpp) are their general forms.
#pragma once
#include <cstdint>

#include "runtime/object/core_api.h"
#include "vm/code/code_object.h"
#include "vm/eval/frame.h"

namespace dz {

// Bytes of a frame record at the head of its area (the slots follow).
inline constexpr uint32_t kFrameRecordBytes = (uint32_t(sizeof(InterpreterFrame)) + 15) & ~uint32_t(15);

// Where a data-stack chunk's areas begin.
inline char* datastack_chunk_data(DataStackChunk* c) { return reinterpret_cast<char*>(c) + 16; }

// Gives back every chunk above the one holding `addr` and sets the top there.
void datastack_pop_to(DataStack& ds, char* addr);

// Gives back the area at `addr` (the last one taken).
[[gnu::always_inline]] inline void datastack_give_back(DataStack& ds, char* addr) {
    if (__builtin_expect(addr < datastack_chunk_data(ds.chunk) || addr > ds.limit, 0))
        datastack_pop_to(ds, addr);
    else
        ds.top = addr;
}

// Releases every value-stack entry, then every local (each slot zeroed
// before its reference is dropped).
[[gnu::always_inline]] inline void clear_frame_slots(LocalsPlus& lp) {
    PyStackRef* base = lp.stack_base();
    while (lp.sp > base) {
        PyStackRef& s = *--lp.sp;
        PyStackRef r = s;
        s = kEmptyRef;
        drop_stackref(r);
    }
    for (uint32_t k = 0; k < lp.nlocalsplus; ++k) {
        PyStackRef r = lp.slots[k];
        lp.slots[k] = kEmptyRef;
        drop_stackref(r);
    }
}

// Fills the free-variable slots of a new frame from the closure's cells.
void fill_free_slots(PyStackRef* slots, uint32_t nlocalsplus, uint32_t nfree, ObjectHeader* closure);

// The frame of a plain function call (code with CO_NEWLOCALS, no generator
// flags) in the current chunk: the caller has checked that the area of
// `bytes` (record and `capacity` slots, before rounding) fits between top
// and limit. Slots from `first_zeroed` up are cleared unless the area was
// released clean at this address with this size; the ones below are the
// arguments the caller writes at once.
[[gnu::always_inline]] inline InterpreterFrame* push_call_frame_in_chunk(
    DataStack& ds, ObjectHeader* code_obj, uint32_t nlocalsplus, uint32_t capacity, uint32_t bytes,
    uint32_t first_zeroed, ObjectHeader* function, ObjectHeader* globals, ObjectHeader* builtins,
    ObjectHeader* builtins_dict) {
    char* area = ds.top;
    ds.top = area + ((bytes + 15) & ~uint32_t(15));
    const bool clean = ds.marker_flag && ds.marker_addr == area && ds.marker_size == bytes;
    ds.marker_flag = false;
    auto* slots = reinterpret_cast<PyStackRef*>(area + kFrameRecordBytes);
    if (!clean) {
        // A short loop: the areas are a few slots (the empty asm keeps the
        // compiler from making it a library call).
        for (PyStackRef* p = slots + first_zeroed; p < slots + capacity; ++p) {
            asm("" : "+r"(p));
            *p = kEmptyRef;
        }
    }
    // Every field written once (the record's own initialisers would store
    // most of them twice).
    auto* f = new (area) InterpreterFrame{
        .code = code_obj,
        .function = function,
        .globals = globals,
        .builtins = builtins,
        .builtins_dict = builtins_dict,
        .lp = LocalsPlus(LocalsStorage::DataStackArea, slots, capacity, nlocalsplus),
        .locals = nullptr,
        .locals_set = false,
        .code_counted = false,
        .lasti = 0,
        .last_traced_line = 0,
        .generator = nullptr,
        .previous = nullptr,
        .state{uint8_t(FrameState::Executing)},
        .home = area,
        .frame_object = nullptr,
        .extras = nullptr,
    };
    return f;
}

// Ends a thread-owned frame that has neither a frame object nor a locals
// mapping the cheap way (the general pop otherwise): its slots released,
// its area given back and marked clean. Nothing reads the record of a
// released area (the next push writes all of it), so it is not reset.
[[gnu::always_inline]] inline void pop_call_frame(VirtualMachine& vm, InterpreterFrame* f) {
    if (__builtin_expect(f->frame_object != nullptr || f->locals_set || f->home == nullptr, 0)) {
        pop_thread_frame(vm, f);
        return;
    }
    char* area = static_cast<char*>(f->home);
    f->home = nullptr;
    const uint32_t bytes = kFrameRecordBytes + f->lp.capacity * uint32_t(sizeof(PyStackRef));
    clear_frame_slots(f->lp);
    // Read after the slots are cleared: a destructor run there may have made
    // the frame count its code.
    ObjectHeader* counted_code = f->code_counted ? f->code : nullptr;
    DataStack& ds = vm.datastack;
    datastack_give_back(ds, area);
    ds.marker_flag = true;
    ds.marker_addr = area;
    ds.marker_size = bytes;
    if (__builtin_expect(counted_code != nullptr, 0)) decref(counted_code);
}

}  // namespace dz
