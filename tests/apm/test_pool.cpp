// The value pool: slots, recycling, disposal and garbage collection.
//
// The first three tests need what only a fresh process has (an empty pool, a
// scratch array that has never grown, a scratch value not yet taken): they
// come first in this executable, which runs nothing else before them, and
// ctest runs each test alone. The last test fills the table to its largest
// for good, so the tests that grow it come before it and check that they can.
// The others assume nothing about the pool's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/apm_support.h"

namespace {

int slotOf(APM v) {
    for (int16_t i = 0; i < apmPoolLength; ++i) {
        if (apmPool[i].value == v) return i;
    }
    return -1;
}

bool isFreeSlot(int i) { return apmPool[i].value == nullptr && apmPool[i].flags == 0; }

int lowestFreeSlot() {
    for (int16_t i = 0; i < apmPoolLength; ++i) {
        if (isFreeSlot(i)) return i;
    }
    return -1;
}

void expectFresh(APM v) {
    EXPECT_EQ(v->magic, ApmMagic);
    EXPECT_EQ(v->magic2, ApmMagic2);
    EXPECT_EQ(v->sign, 1);
    EXPECT_EQ(v->base, 0);
    EXPECT_EQ(v->length, 0);
    EXPECT_EQ(v->dp, 0);
}

// Entries are 16 bytes here, so a 65535-byte table holds 4095 of them: the
// table stops growing there (in steps of 8) long before 32767 entries.
const int16_t largestPoolLength =
    static_cast<int16_t>(std::min<size_t>(65535 / sizeof(ApmPoolEntry), ApmMaxCount) / 8 * 8);

// Takes values until every slot is in use, so that the next one must grow the
// table; gives them all back at the end of the test.
class FullPool : public ::testing::Test {
  protected:
    void fillGrowable() {
        fill();
        ASSERT_LT(apmPoolLength, largestPoolLength)
            << "must run before the table is at its largest";
    }
    void fill() {
        while (lowestFreeSlot() >= 0 || hasDisposed()) {
            APM v = apmTakeFromPool();
            ASSERT_NE(v, nullptr);
            taken.push_back(v);
        }
    }
    static bool hasDisposed() {
        for (int16_t i = 0; i < apmPoolLength; ++i) {
            if (apmPool[i].value != nullptr && (apmPool[i].flags & 1) != 0) return true;
        }
        return false;
    }
    void TearDown() override {
        apmHeapRefuse(0, 0);
        for (APM v : taken) apmDispose(v);
        apmGarbageCollect();
    }
    std::vector<APM> taken;
};

TEST(FreshPool, FirstValueMakesEightSlotsAndTheNinthSixteen) {
    ASSERT_EQ(apmPoolLength, 0) << "needs a process whose pool is still empty";
    ASSERT_EQ(apmPool, nullptr);

    APM first = apmTakeFromPool();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(apmPoolLength, 8);
    EXPECT_EQ(apmPool[0].value, first);
    EXPECT_EQ(apmPool[0].flags, 0);
    for (int i = 1; i < 8; ++i) EXPECT_TRUE(isFreeSlot(i)) << "slot " << i;
    expectFresh(first);
    EXPECT_EQ(first->allocated, 0);
    EXPECT_EQ(first->digits, nullptr);

    std::vector<APM> values{first};
    for (int i = 1; i < 9; ++i) values.push_back(apmTakeFromPool());
    EXPECT_EQ(apmPoolLength, 16);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(apmPool[i].value, values[i]) << "slot " << i;
    for (int i = 9; i < 16; ++i) EXPECT_TRUE(isFreeSlot(i)) << "slot " << i;

    for (APM v : values) EXPECT_EQ(apmDispose(v), 0);
    EXPECT_EQ(apmGarbageCollect(), 0);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(isFreeSlot(i)) << "slot " << i;
    EXPECT_EQ(apmPoolLength, 16) << "the table never shrinks";
}

// The pad's scratch array only grows, so a refusal of its growth can only be
// provoked while it is still small.
TEST(FreshScratch, RefusedGrowthOfThePadsScratchLeavesValueAndScratchAsTheyWere) {
    ASSERT_EQ(apmScratchDigits.size, 0) << "needs a process in which nothing has padded yet";
    APM v = apmNew(3, 0, 10);
    ASSERT_NE(v, nullptr);
    v->dp = 5;  // 0.00003, its fraction not yet stored
    ValueSnapshot before = snapshotOf(v);
    {
        HeapRefusal refusal(0, 1);
        EXPECT_EQ(apmPadDigits(v), ApmErrNoMemory);
        EXPECT_EQ(apmLastError, ApmErrNoMemory);
    }
    EXPECT_EQ(snapshotOf(v), before);
    EXPECT_EQ(apmScratchDigits.data, nullptr);
    EXPECT_EQ(apmScratchDigits.size, 0);

    EXPECT_EQ(apmPadDigits(v), 0);
    EXPECT_EQ(apmScratchDigits.size, 8) << "grows to at least 8 slots";
    EXPECT_EQ(digitsOf(v), (std::vector<int16_t>{3, 0, 0, 0, 0}));
    apmDispose(v);
}

// The scratch value of apmAssignScaledInteger is taken on its first call; when
// the pool cannot give one, the call fails and the next one tries again.
TEST(FreshScratch, ScaledIntegerWithoutItsScratchValueFailsAndTriesAgainLater) {
    APM dst = apmNew(77, 0, 10);
    ASSERT_NE(dst, nullptr);
    ValueSnapshot before = snapshotOf(dst);
    apmGarbageCollect();  // nothing to recycle: the scratch value needs a new record
    int inUse = poolValuesInUse();
    {
        HeapRefusal refusal(0, 1000);
        EXPECT_EQ(apmAssignScaledInteger(dst, -1, 5, 10), ApmErrNoMemory);
    }
    EXPECT_EQ(snapshotOf(dst), before);
    EXPECT_EQ(poolValuesInUse(), inUse);

    EXPECT_EQ(apmAssignScaledInteger(dst, -1, 5, 10), 0);
    EXPECT_EQ(digitsOf(dst), std::vector<int16_t>{5});
    EXPECT_EQ(dst->dp, 1);
    EXPECT_EQ(poolValuesInUse(), inUse + 1) << "the scratch value stays in use";
    apmDispose(dst);
}

TEST(Pool, DisposedValueComesBackZeroWithoutBaseAndWithItsArrayCleared) {
    APM v = apmNew(-123456789, 0, 10);
    ASSERT_NE(v, nullptr);
    int slot = slotOf(v);
    int16_t* digits = v->digits;
    int16_t allocated = v->allocated;
    ASSERT_GE(allocated, 9);

    ASSERT_EQ(apmDispose(v), 0);
    EXPECT_EQ(apmPool[slot].flags & 1, 1);
    EXPECT_EQ(apmCheckValue(v), 0) << "a disposed value keeps its contents until reused";
    EXPECT_EQ(v->length, 9);

    APM again = apmTakeFromPool();
    ASSERT_EQ(again, v);
    EXPECT_EQ(slotOf(again), slot);
    EXPECT_EQ(apmPool[slot].flags, 0);
    expectFresh(again);
    EXPECT_EQ(again->digits, digits);
    EXPECT_EQ(again->allocated, allocated);
    for (int16_t i = 0; i < allocated; ++i) EXPECT_EQ(again->digits[i], 0) << "slot " << i;
    apmDispose(again);
}

TEST(Pool, LowestDisposedValueIsTakenBeforeAnyFreeSlot) {
    std::vector<APM> values;
    for (int i = 0; i < 4; ++i) values.push_back(apmNew(i, 0, 10));
    apmDispose(values[1]);
    apmGarbageCollect();  // leaves a free slot where values[1] was
    int freed = lowestFreeSlot();
    ASSERT_GE(freed, 0);
    apmDispose(values[3]);
    apmDispose(values[2]);

    APM taken = apmTakeFromPool();
    EXPECT_EQ(taken, values[2]) << "disposed values win, the lowest first";
    EXPECT_TRUE(isFreeSlot(freed));
    apmDispose(taken);
    apmDispose(values[0]);
    apmGarbageCollect();
}

TEST(Pool, DisposeWarnsAboutNullAndAboutValuesNotInUse) {
    APM v = apmNew(7, 0, 10);
    ASSERT_NE(v, nullptr);
    int16_t length = apmPoolLength;
    EXPECT_EQ(apmDispose(nullptr), ApmWarnNullArgument);
    EXPECT_EQ(apmLastError, ApmWarnNullArgument);
    EXPECT_EQ(apmPoolLength, length);
    EXPECT_EQ(apmPool[slotOf(v)].flags, 0);

    EXPECT_EQ(apmDispose(v), 0);
    EXPECT_EQ(apmDispose(v), ApmWarnNotAllocated);
    EXPECT_EQ(apmLastError, ApmWarnNotAllocated);

    ApmValue stranger{ApmMagic, ApmMagic2, 0, 0, 0, 1, 10, nullptr};
    EXPECT_EQ(apmDispose(&stranger), ApmWarnNotAllocated);
    apmGarbageCollect();
}

TEST(Pool, GarbageCollectionFreesDisposedSlotsAndKeepsValuesInUse) {
    APM kept = apmNew(42, 0, 10);
    APM gone1 = apmNew(1, 0, 10);
    APM gone2 = apmNew(2, 0, 10);
    ASSERT_TRUE(kept && gone1 && gone2);
    int keptSlot = slotOf(kept);
    int slot1 = slotOf(gone1);
    int slot2 = slotOf(gone2);
    ValueSnapshot keptBefore = snapshotOf(kept);
    int16_t length = apmPoolLength;

    apmDispose(gone1);
    apmDispose(gone2);
    apmSetError(ApmErrBadFormat);
    EXPECT_EQ(apmGarbageCollect(), 0);
    EXPECT_EQ(apmLastError, 0);
    EXPECT_TRUE(isFreeSlot(slot1));
    EXPECT_TRUE(isFreeSlot(slot2));
    EXPECT_EQ(slotOf(kept), keptSlot);
    EXPECT_EQ(snapshotOf(kept), keptBefore);
    EXPECT_EQ(apmPoolLength, length);

    int lowest = lowestFreeSlot();
    EXPECT_LE(lowest, std::min(slot1, slot2));
    APM next = apmTakeFromPool();
    EXPECT_EQ(slotOf(next), lowest);
    apmDispose(next);
    apmDispose(kept);
    apmGarbageCollect();
}

TEST(Pool, GarbageCollectionWithNothingDisposedDoesNothing) {
    APM v = apmNew(5, 0, 10);
    int16_t length = apmPoolLength;
    ValueSnapshot before = snapshotOf(v);
    apmGarbageCollect();  // whatever earlier tests left disposed
    EXPECT_EQ(apmGarbageCollect(), 0);
    EXPECT_EQ(apmPoolLength, length);
    EXPECT_EQ(snapshotOf(v), before);
    apmDispose(v);
    apmGarbageCollect();
}

TEST_F(FullPool, RefusedGrowthOfTheTableLeavesItAsItWas) {
    ASSERT_NO_FATAL_FAILURE(fillGrowable());
    ApmPoolEntry* table = apmPool;
    int16_t length = apmPoolLength;
    {
        HeapRefusal refusal(0, 1);
        EXPECT_EQ(apmTakeFromPool(), nullptr);
        EXPECT_EQ(apmLastError, ApmErrNoMemory);
    }
    EXPECT_EQ(apmPool, table);
    EXPECT_EQ(apmPoolLength, length);
    for (size_t i = 0; i < taken.size(); ++i) EXPECT_NE(slotOf(taken[i]), -1);
}

TEST_F(FullPool, RefusedRecordLeavesTheGrownTableWithItsNewSlotsFree) {
    ASSERT_NO_FATAL_FAILURE(fillGrowable());
    int16_t length = apmPoolLength;
    {
        HeapRefusal refusal(1, 1);  // the table grows, the record is refused
        EXPECT_EQ(apmTakeFromPool(), nullptr);
        EXPECT_EQ(apmLastError, ApmErrNoMemory);
    }
    ASSERT_EQ(apmPoolLength, length + 8);
    for (int i = length; i < length + 8; ++i) EXPECT_TRUE(isFreeSlot(i)) << "slot " << i;

    APM v = apmTakeFromPool();  // the next try uses the first new slot
    ASSERT_NE(v, nullptr);
    taken.push_back(v);
    EXPECT_EQ(slotOf(v), length);
}

// Leaves the table at its largest: the last test of this executable.
TEST_F(FullPool, TableThatCannotGrowAnyMoreFailsAsAnExhaustedHeap) {
    const int16_t largest = largestPoolLength;
    while (true) {
        APM v = apmTakeFromPool();
        if (v == nullptr) break;
        taken.push_back(v);
        ASSERT_LE(apmPoolLength, largest);
    }
    EXPECT_EQ(apmLastError, ApmErrNoMemory);
    EXPECT_EQ(apmPoolLength, largest);
    EXPECT_EQ(poolValuesInUse(), largest);
}

}  // namespace
