// libFuzzer target: two number texts and an operation, checked against GMP's exact arithmetic.
#include <cstdio>
#include <cstdlib>

#include "fuzz/checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string failure = fuzzcheck::checkArithmetic(data, size);
    if (failure.empty()) return 0;
    std::fprintf(stderr, "fuzz_arith: %s\n", failure.c_str());
    std::abort();
}
