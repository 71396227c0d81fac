/*
 * Copies a value's fields and digits into a struct that can be compared after the value has
 * changed, and counts the pool's entries in use.
 */
#include "support/value_snapshot.h"

#include <ostream>

#include "apm/apm_internal.h"

std::vector<int16_t> digitsOf(APM v) {
    if (v == nullptr || v->digits == nullptr || v->length <= 0) return {};
    return std::vector<int16_t>(v->digits, v->digits + v->length);
}

// Reads the fields directly, so v must not be null here, unlike in digitsOf.
ValueSnapshot snapshotOf(APM v) { return {v->length, v->dp, v->sign, v->base, digitsOf(v)}; }

void PrintTo(const ValueSnapshot& s, std::ostream* os) {
    *os << "{length " << s.length << ", dp " << s.dp << ", sign " << s.sign << ", base " << s.base
        << ", digits low first:";
    for (int16_t d : s.digits) *os << ' ' << d;
    *os << '}';
}

int poolValuesInUse() {
    int inUse = 0;
    for (int16_t i = 0; i < apmPoolLength; ++i) {
        if (apmPool[i].value != nullptr && (apmPool[i].flags & 1) == 0) ++inUse;
    }
    return inUse;
}
