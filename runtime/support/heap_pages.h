// Huge pages for the main heap.
//
// On some machines (virtual ones above all) the first touch of every 4 KiB
// page is a trap costing many microseconds; a program that builds a large
// structure spends most of its time in them. Where the kernel grants
// transparent huge pages on request, the heap asks for them: prepare_heap
// (run first thing in main) makes the heap grow in one 16 MiB step whose
// aligned part is advised, and every later growth of the heap is advised
// too, found by note_object_allocation's periodic look at the heap's end.
// Where huge pages are unavailable the requests are refused and nothing
// changes.
#pragma once
#include <cstdint>

namespace dz {

void prepare_heap();

// Called for every object allocation; once in a thousand calls per
// thread it compares the heap's end with the part already advised.
void advise_heap_growth();
inline void note_object_allocation() {
    thread_local uint32_t ticks = 0;
    if ((++ticks & 1023u) == 0) advise_heap_growth();
}

}  // namespace dz
