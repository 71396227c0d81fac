// libFuzzer target: any bytes as a saved tape log that /check reads, run in
// this process on a fake console.
#include <cstdio>
#include <cstdlib>

#include "fuzz/checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzcheck::logIsAffordable(data, size)) return -1;  // kept out of the corpus
    const std::string failure = fuzzcheck::checkLogFile(data, size);
    if (failure.empty()) return 0;
    std::fprintf(stderr, "fuzz_check: %s\n", failure.c_str());
    std::abort();
}
