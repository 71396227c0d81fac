// Every block of the library comes from here and goes back through here, so
// the 16-bit block size is enforced in one place and tests can starve the
// heap on purpose.
#include <cstdint>
#include <cstdlib>

#include "apm/apm_internal.h"

namespace {

constexpr uint32_t MaxBlockBytes = 65535;

// Test seam: requests still to let through before refusing, and refusals
// still to come. Both 0 in the program.
int32_t allowLeft = 0;
int32_t refuseLeft = 0;
int64_t requestCount = 0;

// The heap decision: counts the request and says whether the seam refuses it.
bool refusesRequest() {
    ++requestCount;
    if (allowLeft > 0) {
        --allowLeft;
        return false;
    }
    if (refuseLeft > 0) {
        --refuseLeft;
        return true;
    }
    return false;
}

}  // namespace

void* apmAllocateBlock(void* old, uint16_t count, uint16_t size) {
    apmClearError();
    uint32_t elements = count == 0 ? 1u : count;
    uint32_t elementSize = size == 0 ? 1u : size;
    uint32_t bytes = elements * elementSize;  // at most 65535 * 65535, fits 32 bits
    if (bytes > MaxBlockBytes) {
        apmSetError(ApmErrBadParameter);
        return nullptr;
    }
    void* block = nullptr;
    if (!refusesRequest()) {
        // realloc leaves `old` valid and unchanged when it fails.
        block = old == nullptr ? std::malloc(bytes) : std::realloc(old, bytes);
    }
    if (block == nullptr) apmSetError(ApmErrNoMemory);
    return block;
}

int16_t apmGrowScratch(void** block, int32_t* slots, int32_t needed, int32_t minimum,
                       uint16_t slotSize) {
    if (needed <= *slots) return ApmSuccess;
    const int32_t grown = needed > minimum ? needed : minimum;
    // A buffer too large for a block is as good as no memory.
    if (grown > static_cast<int32_t>(MaxBlockBytes / (slotSize == 0 ? 1u : slotSize))) {
        return apmSetError(ApmErrNoMemory);
    }
    void* resized = apmAllocateBlock(*block, static_cast<uint16_t>(grown), slotSize);
    if (resized == nullptr) return apmSetError(ApmErrNoMemory);
    *block = resized;
    *slots = grown;
    return ApmSuccess;
}

int16_t apmFreeBlock(void* block) {
    if (block == nullptr) return apmSetError(ApmWarnNullArgument);
    std::free(block);
    return ApmSuccess;
}

void apmHeapRefuse(int32_t allowFirst, int32_t refuseCount) {
    allowLeft = allowFirst > 0 ? allowFirst : 0;
    refuseLeft = refuseCount > 0 ? refuseCount : 0;
}

int64_t apmHeapRequests() { return requestCount; }
