// The monitoring fields of a code object: the instrumentation version it
// was last instrumented for, the lock of the instrumentation pass and the
// two side tables that keep the opcodes displaced by INSTRUMENTED_LINE and
// INSTRUMENTED_INSTRUCTION (vm/eval/monitoring.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/sync/locks.h"

namespace dz {

struct MonitoringState;

// One byte per code unit each: 0 nothing displaced there, else the opcode
// the marker replaced.
struct CodeSideTables {
    std::vector<uint8_t> line;
    std::vector<uint8_t> instruction;
};

struct CodeMonitoring {
    // The global instrumentation version this code was instrumented for.
    std::atomic<uint64_t> version{0};
    // Held exclusively by the instrumentation pass for its whole run, and
    // shared by the instrumented opcodes around their side-table reads.
    RwLock lock;
    // Both tables or neither; present while LINE or INSTRUCTION is on.
    std::unique_ptr<CodeSideTables> tables;
    // The monitoring state that holds local events for this code, so that
    // they go with the code object (set under that state's lock).
    std::atomic<MonitoringState*> local_owner{nullptr};

    CodeMonitoring() = default;
    CodeMonitoring(const CodeMonitoring&) = delete;
    CodeMonitoring& operator=(const CodeMonitoring&) = delete;
    ~CodeMonitoring();
};

}  // namespace dz
