// The process-wide pool of values. Disposed values are recycled, record and
// digit array included, before a new record is made; only garbage collection
// gives their memory back.
#include <cassert>
#include <cstdint>

#include "apm/apm.h"
#include "apm/apm_internal.h"

ApmPoolEntry* apmPool = nullptr;
int16_t apmPoolLength = 0;

namespace {

constexpr uint16_t DisposedFlag = 1;
constexpr int16_t PoolGrowth = 8;

bool isDisposed(const ApmPoolEntry& entry) {
    return entry.value != nullptr && (entry.flags & DisposedFlag) != 0;
}

bool isInUse(const ApmPoolEntry& entry) {
    return entry.value != nullptr && (entry.flags & DisposedFlag) == 0;
}

bool isFreeSlot(const ApmPoolEntry& entry) { return entry.value == nullptr; }

// A recycled value comes back as fresh as a new one, but keeps its array.
void resetRecycled(APM v) {
    v->magic = ApmMagic;
    v->magic2 = ApmMagic2;
    v->sign = 1;
    v->base = 0;
    v->length = 0;
    v->dp = 0;
    apmZeroDigits(v->digits, v->allocated);
}

int16_t findEntry(bool (*matches)(const ApmPoolEntry&)) {
    for (int16_t i = 0; i < apmPoolLength; ++i) {
        if (matches(apmPool[i])) return i;
    }
    return -1;
}

// Adds 8 free slots; returns the index of the first one, or -1 with the
// table as it was.
int16_t growPool() {
    int32_t wideLength = int32_t{apmPoolLength} + PoolGrowth;
    void* block = nullptr;
    if (wideLength <= ApmMaxCount) {
        block = apmAllocateBlock(apmPool, static_cast<uint16_t>(wideLength), sizeof(ApmPoolEntry));
    }
    if (block == nullptr) {
        apmSetError(ApmErrNoMemory);  // a table too large for a block is as good as no memory
        return -1;
    }
    int16_t first = apmPoolLength;
    apmPool = static_cast<ApmPoolEntry*>(block);
    apmPoolLength = static_cast<int16_t>(wideLength);
    for (int16_t i = first; i < apmPoolLength; ++i) apmPool[i] = ApmPoolEntry{nullptr, 0};
    return first;
}

}  // namespace

APM apmCreateRecord() {
    apmClearError();
    void* block = apmAllocateBlock(nullptr, 1, sizeof(ApmValue));
    if (block == nullptr) {
        apmSetError(ApmErrNoMemory);
        return nullptr;
    }
    APM v = static_cast<APM>(block);
    *v = ApmValue{ApmMagic, ApmMagic2, 0, 0, 0, 1, 0, nullptr};
    return v;
}

APM apmTakeFromPool() {
    int16_t slot = findEntry(isDisposed);
    if (slot >= 0) {
        apmPool[slot].flags = 0;
        resetRecycled(apmPool[slot].value);
        return apmPool[slot].value;
    }
    slot = findEntry(isFreeSlot);
    if (slot < 0) slot = growPool();
    if (slot < 0) return nullptr;
    APM v = apmCreateRecord();
    if (v == nullptr) return nullptr;
    apmPool[slot] = ApmPoolEntry{v, 0};
    return v;
}

int16_t apmDestroyValue(APM v) {
    apmClearError();
    if (v == nullptr) return apmSetError(ApmErrNullValue);
    v->magic = 0;
    v->magic2 = 0;
    if (v->digits != nullptr && v->allocated > 0) apmFreeBlock(v->digits);
    apmFreeBlock(v);
    return ApmSuccess;
}

int16_t apmDispose(APM value) {
    apmClearError();
    if (value == nullptr) return apmReportError(ApmWarnNullArgument);
    for (int16_t i = 0; i < apmPoolLength; ++i) {
        if (isInUse(apmPool[i]) && apmPool[i].value == value) {
            apmPool[i].flags |= DisposedFlag;
            return apmClearError();
        }
    }
    // Disposed already, or never handed out by the pool.
    return apmReportError(ApmWarnNotAllocated);
}

int16_t apmGarbageCollect() {
    apmClearError();
    int16_t code = ApmSuccess;
    for (int16_t i = 0; i < apmPoolLength; ++i) {
        if (!isDisposed(apmPool[i])) continue;
        int16_t destroyed = apmDestroyValue(apmPool[i].value);
        apmPool[i] = ApmPoolEntry{nullptr, 0};
        if (destroyed != ApmSuccess) code = destroyed;
    }
    assert(findEntry(isDisposed) < 0);
    return apmReportError(code);
}

int16_t apmTakeScratchValue(APM* slot) {
    if (*slot == nullptr) *slot = apmTakeFromPool();
    return *slot == nullptr ? apmSetError(ApmErrNoMemory) : ApmSuccess;
}
