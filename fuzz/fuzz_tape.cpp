// libFuzzer target: any byte stream as the keys of a whole tape, run in this process on a fake
// console.
#include <cstdio>
#include <cstdlib>

#include "fuzz/checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzcheck::tapeIsAffordable(data, size)) return -1;  // kept out of the corpus
    const std::string failure = fuzzcheck::checkTape(data, size);
    if (failure.empty()) return 0;
    std::fprintf(stderr, "fuzz_tape: %s\n", failure.c_str());
    std::abort();
}
