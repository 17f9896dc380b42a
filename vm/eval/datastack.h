// The per-thread data stack: chunked memory from which plain Python calls
// take their frame record and slots, so an ordinary call allocates nothing
// on the heap. Light on purpose: the VirtualMachine embeds it.
#pragma once
#include <cstdint>

namespace dz {

// Header at the start of every chunk; the data area begins 16 bytes in.
struct alignas(16) DataStackChunk {
    DataStackChunk* previous = nullptr;  // null for the first chunk
    uint32_t size = 0;                   // bytes, header included
    uint32_t saved_top = 0;              // top - chunk start, when a newer chunk began
};

struct DataStack {
    // The clean-area marker: the last frame area released with every slot
    // zero, so a frame of the same size at the same address skips zeroing.
    bool marker_flag = false;
    char* marker_addr = nullptr;
    uint32_t marker_size = 0;
    DataStackChunk* chunk = nullptr;  // current chunk (null until first use)
    char* top = nullptr;              // first free byte
    char* limit = nullptr;            // end of the current chunk
};

// Frees every chunk (the VirtualMachine's end).
void datastack_free_all(DataStack& ds);

}  // namespace dz
