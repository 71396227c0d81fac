// Snapshots of library values and of the pool, for tests and fuzz checks
// that must show a failed operation left a value as it was, or that a run
// gave back every value it took.
#ifndef TESTS_SUPPORT_VALUE_SNAPSHOT_H
#define TESTS_SUPPORT_VALUE_SNAPSHOT_H

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "apm/apm.h"

// The `length` digits in use, least significant first; empty for a null
// value or one without digits.
std::vector<int16_t> digitsOf(APM v);

// Everything that makes up a value's number and layout (not its capacity).
struct ValueSnapshot {
    int16_t length;
    int16_t dp;
    int16_t sign;
    int16_t base;
    std::vector<int16_t> digits;
    bool operator==(const ValueSnapshot&) const = default;
};

ValueSnapshot snapshotOf(APM v);

// Readable failure messages for snapshots (found by GoogleTest's printer).
void PrintTo(const ValueSnapshot& s, std::ostream* os);

// Pool entries holding a value in use (not disposed).
int poolValuesInUse();

#endif
