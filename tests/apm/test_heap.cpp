// Heap blocks: the 16-bit size limit, resizing, and the seam that refuses
// requests as an exhausted heap would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/apm_support.h"

namespace {

// Checks that blocks are allocated, resized and freed under a limit of 65535 bytes, and that heap
// failure can be staged. Size is judged first: a larger request gives null and ApmErrBadParameter
// without being counted, while one within the limit is counted and may then be refused with
// ApmErrNoMemory. Passing an existing block resizes it, and after either failure the caller still
// owns that block with its contents. The request count and last code are shared, so tests take a
// reading first or plant a code before the call they examine.
struct BlockCase {
    const char* name;
    uint16_t count;
    uint16_t size;
    bool served;
};

class AllocateBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(AllocateBlock, ServesBlocksUpTo65535BytesAndRefusesLargerOnesUnasked) {
    const BlockCase& c = GetParam();
    int64_t requestsBefore = apmHeapRequests();
    apmSetError(ApmErrBadFormat);  // must be cleared on entry
    void* block = apmAllocateBlock(nullptr, c.count, c.size);
    if (c.served) {
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(apmLastError, ApmSuccess);
        EXPECT_EQ(apmHeapRequests(), requestsBefore + 1);
        // The whole block is usable (the sanitizers catch a short one).
        uint32_t bytes = uint32_t{c.count == 0 ? 1u : c.count} * (c.size == 0 ? 1u : c.size);
        // The byte count follows the rule that zero counts as one: 0 by 0 fills one byte and 65535
        // by 0 fills 65535. It is therefore at least 1, and the index bytes - 1 cannot wrap.
        std::memset(block, 0xA5, bytes);
        EXPECT_EQ(static_cast<unsigned char*>(block)[bytes - 1], 0xA5);
        EXPECT_EQ(apmFreeBlock(block), ApmSuccess);
    } else {
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(apmLastError, ApmErrBadParameter);
        EXPECT_EQ(apmHeapRequests(), requestsBefore) << "a block too large never reaches the heap";
    }
}

// The rows sit on both sides of the limit: 32767 * 2 = 65534 is served, 32768 * 2 = 65536 is not.
// Cut to 16 bits, 256 * 256 would become 0 and 65535 * 65535 would become 1, so the product has to
// be judged in a wider type.
INSTANTIATE_TEST_SUITE_P(
    Sizes, AllocateBlock,
    ::testing::Values(BlockCase{"zero_count_and_size_give_one_byte", 0, 0, true},
                      BlockCase{"zero_size_counts_as_one", 65535, 0, true},
                      BlockCase{"largest_digit_array", 32767, 2, true},
                      BlockCase{"one_digit_too_many", 32768, 2, false},
                      BlockCase{"exactly_65535_bytes", 65535, 1, true},
                      BlockCase{"one_byte_too_many", 256, 256, false},
                      BlockCase{"largest_count_times_largest_size", 65535, 65535, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ResizeBlock, KeepsContentsWhenGrowingAndShrinking) {
    auto* block = static_cast<unsigned char*>(apmAllocateBlock(nullptr, 16, 1));
    ASSERT_NE(block, nullptr);
    // Values start at 1, so a block that came back zeroed cannot pass for a preserved one.
    for (int i = 0; i < 16; ++i) block[i] = static_cast<unsigned char>(i + 1);

    // A resize may move the block, so the result replaces the old pointer, which must not be used
    // after success.
    block = static_cast<unsigned char*>(apmAllocateBlock(block, 4096, 1));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(block[i], i + 1);

    block = static_cast<unsigned char*>(apmAllocateBlock(block, 4, 1));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(block[i], i + 1);
    apmFreeBlock(block);
}

TEST(ResizeBlock, TooLargeLeavesTheOldBlockAsItWas) {
    auto* block = static_cast<unsigned char*>(apmAllocateBlock(nullptr, 8, 1));
    ASSERT_NE(block, nullptr);
    // Eight bytes are seven characters and the terminator, which EXPECT_STREQ needs later.
    std::memcpy(block, "digits!", 8);
    int64_t requestsBefore = apmHeapRequests();
    // The result is not assigned to block: it is null here, and the only pointer to the old block
    // would be lost.
    EXPECT_EQ(apmAllocateBlock(block, 32768, 2), nullptr);
    EXPECT_EQ(apmLastError, ApmErrBadParameter);
    EXPECT_EQ(apmHeapRequests(), requestsBefore);
    EXPECT_STREQ(reinterpret_cast<char*>(block), "digits!");
    apmFreeBlock(block);
}

TEST(HeapSeam, RefusedResizeReportsNoMemoryAndKeepsTheOldBlock) {
    auto* block = static_cast<unsigned char*>(apmAllocateBlock(nullptr, 8, 1));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "keep me", 8);
    {
        HeapRefusal refusal(0, 1);
        // 60000 bytes is within the limit, so this request gets as far as the staged refusal.
        EXPECT_EQ(apmAllocateBlock(block, 60000, 1), nullptr);
        EXPECT_EQ(apmLastError, ApmErrNoMemory);
    }
    EXPECT_STREQ(reinterpret_cast<char*>(block), "keep me");
    apmFreeBlock(block);  // still owned, still freeable
}

// allowFirst requests pass, the next refuseCount fail, then the heap serves
// again; every one of them is counted.
TEST(HeapSeam, LetsThroughThenRefusesThenServesAgain) {
    HeapRefusal refusal(2, 3);
    int64_t requestsBefore = apmHeapRequests();
    const bool expectServed[] = {true, true, false, false, false, true, true};
    for (size_t i = 0; i < std::size(expectServed); ++i) {
        void* block = apmAllocateBlock(nullptr, 4, 4);
        EXPECT_EQ(block != nullptr, expectServed[i]) << "request " << i;
        EXPECT_EQ(apmLastError, expectServed[i] ? ApmSuccess : ApmErrNoMemory) << "request " << i;
        // Freeing is not a heap request: the total below must rise by exactly 7, one for each pass
        // of the loop.
        if (block != nullptr) apmFreeBlock(block);
    }
    EXPECT_EQ(apmHeapRequests(), requestsBefore + int64_t{std::size(expectServed)});
}

// The size check comes before the seam: 65535 * 2 bytes fails without touching the pending
// refusal, the next small request uses it up, and the third is served.
TEST(HeapSeam, RequestRefusedForSizeDoesNotUseUpARefusal) {
    HeapRefusal refusal(0, 1);
    EXPECT_EQ(apmAllocateBlock(nullptr, 65535, 2), nullptr);
    EXPECT_EQ(apmLastError, ApmErrBadParameter);
    EXPECT_EQ(apmAllocateBlock(nullptr, 1, 1), nullptr) << "the one refusal is still pending";
    EXPECT_EQ(apmLastError, ApmErrNoMemory);
    void* block = apmAllocateBlock(nullptr, 1, 1);
    EXPECT_NE(block, nullptr);
    apmFreeBlock(block);
}

TEST(HeapSeam, ClearingItServesEveryRequest) {
    apmHeapRefuse(0, 100);
    // A new setting replaces the old one instead of adding to it, so none of the 100 refusals
    // remains.
    apmHeapRefuse(0, 0);
    void* block = apmAllocateBlock(nullptr, 1, 1);
    EXPECT_NE(block, nullptr);
    apmFreeBlock(block);
}

TEST(FreeBlock, NullIsAWarningAndSuccessLeavesTheLastCodeAlone) {
    EXPECT_EQ(apmFreeBlock(nullptr), ApmWarnNullArgument);
    EXPECT_EQ(apmLastError, ApmWarnNullArgument);

    void* block = apmAllocateBlock(nullptr, 1, 1);
    ASSERT_NE(block, nullptr);
    // Unlike allocation, which clears the last code on entry, a successful free keeps it. Cleanup
    // after a failure therefore does not hide the code that caused it.
    apmSetError(ApmErrBadFormat);
    EXPECT_EQ(apmFreeBlock(block), ApmSuccess);
    EXPECT_EQ(apmLastError, ApmErrBadFormat);
}

}  // namespace
