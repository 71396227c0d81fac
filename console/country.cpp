// The country service: only the decimal separator of the record is filled,
// from what the system says of the user's locale.
#include <cstring>

#include "console/console.h"
#include "console/system.h"

namespace {

constexpr size_t CountryRecordSize = 34;
constexpr size_t CountrySeparatorByte = 9;

}  // namespace

int16_t getCountryInfo(char* record) {
    if (record == nullptr) return 1;
    char separator = '.';
    if (!systemDecimalSeparator(&separator)) return 1;
    std::memset(record, 0, CountryRecordSize);
    record[CountrySeparatorByte] = separator;
    return 0;
}
