// libFuzzer target: any bytes read as a number text in a base the first byte picks: read, write,
// read again.
#include <cstdio>
#include <cstdlib>

#include "fuzz/checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string failure = fuzzcheck::checkTextRoundTrip(data, size);
    if (failure.empty()) return 0;
    std::fprintf(stderr, "fuzz_text: %s\n", failure.c_str());
    std::abort();
}
