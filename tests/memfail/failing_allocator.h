// The failing allocator of this test binary: it replaces the global
// operator new (plain and aligned) so that a test can make allocations fail.
// A failed attempt calls the installed new-handler and tries again, as the
// library's own operator new does, so the memory reserve takes part.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dz::memfail {

// Allocations larger than this many bytes fail while it is non-zero.
extern size_t g_fail_above;
// Allocation attempts since arm_failure; the attempt numbered `at` and the
// `count - 1` attempts after it fail.
void arm_failure(uint64_t at, uint32_t count);
void disarm_failure();
uint64_t attempts_since_armed();

}  // namespace dz::memfail

namespace dz {

struct FailingAllocations {
    explicit FailingAllocations(size_t above) { memfail::g_fail_above = above; }
    ~FailingAllocations() { memfail::g_fail_above = 0; }
};

}  // namespace dz
