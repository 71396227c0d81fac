#include "frontend/csvfile.h"

#include "console/console.h"
#include "console/logwriter.h"

bool csvWanted(const CsvFile& csv) { return csv.name != nullptr; }

bool openCsvFile(CsvFile& csv, const char* name, char separator) {
    csv.name = name;
    csv.separator = separator;
    if (createNewFile(name, &csv.handle) != 0) return false;
    logNameFile(csv.handle, name);
    csv.text.reserve(256);
    csv.text.clear();
    appendCsvHeader(csv.text, separator);
    logWrite(csv.handle, csv.text.data(), csv.text.size());
    return true;
}

// A row of short numbers is built on the stack; only a long one takes the
// string's room.
void writeCsvRow(CsvFile& csv, const CsvRow& row) {
    char shortRow[512];
    if (csvRowRoom(row) <= sizeof shortRow) {
        const char* end = writeCsvRow(shortRow, row, csv.separator);
        logWrite(csv.handle, shortRow, static_cast<size_t>(end - shortRow));
        return;
    }
    csv.text.clear();
    appendCsvRow(csv.text, row, csv.separator);
    logWrite(csv.handle, csv.text.data(), csv.text.size());
}

bool closeCsvFile(CsvFile& csv, bool* failedWrite) {
    if (failedWrite != nullptr) *failedWrite = false;
    if (csv.handle < 0) return true;
    const bool closed = closeFile(csv.handle) == 0;
    csv.handle = -1;
    const bool failed = logWriteFailed(csv.name);
    if (failedWrite != nullptr) *failedWrite = failed;
    return closed && !failed;
}

std::string csvRefusalLine(const char* name) {
    if (name == nullptr || name[0] == '\0') return "tally: /csv= needs a file name";
    return std::string("tally: ") + name + ": " + fileErrorReason();
}
