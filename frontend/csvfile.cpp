/*
 * Creates one CSV file, writes its header and rows through the log writer, and closes it.
 * openCsvFile must succeed before writeCsvRow, which carries the line-number text in CsvFile from
 * row to row. Row writes return nothing, so a failed one shows only in closeCsvFile.
 */
#include "frontend/csvfile.h"

#include "console/console.h"
#include "console/logwriter.h"

bool csvWanted(const CsvFile& csv) { return csv.name != nullptr; }

bool openCsvFile(CsvFile& csv, const char* name, char separator) {
    // Only the pointer is kept, and closeCsvFile uses it again, so the name must outlive the open
    // file.
    csv.name = name;
    csv.separator = separator;
    if (createNewFile(name, &csv.handle) != 0) return false;
    logNameFile(csv.handle, name);
    csv.line = CsvLineText{};
    csv.text.reserve(256);
    csv.text.clear();
    appendCsvHeader(csv.text, separator);
    logWrite(csv.handle, csv.text.data(), csv.text.size());
    return true;
}

// A row is written straight into the log writer's buffer; only one too long
// for it is built in the string.
void writeCsvRow(CsvFile& csv, const CsvRow& row) {
    const size_t room = csvRowRoom(row);
    if (char* at = logReserve(csv.handle, room)) {
        logCommit(csv.handle, writeCsvRow(at, row, csv.separator, csv.line));
        return;
    }
    // Sized to the row's upper bound; only the part up to `end` is written.
    csv.text.resize(room);
    const char* end = writeCsvRow(csv.text.data(), row, csv.separator, csv.line);
    logWrite(csv.handle, csv.text.data(), static_cast<size_t>(end - csv.text.data()));
}

bool closeCsvFile(CsvFile& csv, bool* failedWrite) {
    if (failedWrite != nullptr) *failedWrite = false;
    if (csv.handle < 0) return true;
    const bool closed = closeFile(csv.handle) == 0;
    // A second close then stops at the check above instead of closing the handle twice.
    csv.handle = -1;
    const bool failed = logWriteFailed(csv.name);
    if (failedWrite != nullptr) *failedWrite = failed;
    return closed && !failed;
}

std::string csvRefusalLine(const char* name) {
    if (name == nullptr || name[0] == '\0') return "tally: /csv= needs a file name";
    return std::string("tally: ") + name + ": " + fileErrorReason();
}
