#include "frontend/check.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "apm/apm.h"
#include "console/console.h"
#include "console/logwriter.h"
#include "frontend/csvfile.h"
#include "tape/calls.h"
#include "tape/csv.h"
#include "tape/logline.h"
#include "tape/replay.h"

namespace {

// ---- The file, a line at a time ----

constexpr size_t LongestLine = LongestLogLine;
constexpr uint16_t ReadPiece = 32768;

// One block that holds the line being read and the bytes after it, so that
// memory stays the same however long the file is.
struct LogReader {
    int16_t handle;
    size_t start;  // the next line begins here
    size_t end;    // bytes read so far end here
    bool atEnd;
    char bytes[LongestLine + ReadPiece];
};
LogReader reader;

enum class ReadStatus {
    Line,     // a whole line, without its CR LF or LF
    CutLine,  // the file ends inside a line: the bytes up to its end
    End,
    TooLong,  // no line end within LongestLine bytes
    Failed,   // the system could not read on
};

bool readMore(LogReader& r) {
    const size_t pending = r.end - r.start;
    if (r.start > 0) std::memmove(r.bytes, r.bytes + r.start, pending);
    r.start = 0;
    r.end = pending;
    uint16_t got = 0;
    if (readFileBytes(r.handle, r.bytes + r.end, ReadPiece, &got) != 0) return false;
    r.end += got;
    r.atEnd = got == 0;
    return true;
}

ReadStatus nextLine(LogReader& r, std::string_view* line) {
    for (;;) {
        const char* from = r.bytes + r.start;
        const size_t pending = r.end - r.start;
        if (const void* found = std::memchr(from, '\n', pending)) {
            size_t length = static_cast<size_t>(static_cast<const char*>(found) - from);
            r.start += length + 1;
            if (length > 0 && from[length - 1] == '\r') --length;
            *line = {from, length};
            return ReadStatus::Line;
        }
        *line = {from, pending};
        if (r.atEnd) {
            r.start = r.end;
            return pending > 0 ? ReadStatus::CutLine : ReadStatus::End;
        }
        if (pending >= LongestLine) return ReadStatus::TooLong;
        if (!readMore(r)) return ReadStatus::Failed;
    }
}

// A byte-order mark before the first line is passed over; false when the
// system could not read the file's start.
bool skipByteOrderMark(LogReader& r) {
    while (r.end < LogByteOrderMark.size() && !r.atEnd)
        if (!readMore(r)) return false;
    if (std::string_view(r.bytes, r.end).starts_with(LogByteOrderMark))
        r.start = LogByteOrderMark.size();
    return true;
}

// The last line, that the file ends inside: a CR there is the start of its
// line end.
std::string_view withoutCarriageReturn(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// ---- The separator of the CSV file ----

// The separator of the log's first tape, read ahead: the first one a line
// of it shows, before its closing line; `fallback` when none shows one. The
// CSV's delimiter depends on it, and its header comes first.
char firstTapeSeparator(const char* name, char fallback) {
    static LogReader ahead;
    if (openFileForReading(name, &ahead.handle) != 0) return fallback;
    ahead.start = ahead.end = 0;
    ahead.atEnd = false;
    if (!skipByteOrderMark(ahead)) {
        closeReadFile(ahead.handle);
        return fallback;
    }
    char found = fallback;
    for (;;) {
        std::string_view view;
        const ReadStatus status = nextLine(ahead, &view);
        if (status != ReadStatus::Line && status != ReadStatus::CutLine) break;
        if (status == ReadStatus::CutLine) view = withoutCarriageReturn(view);
        if (holdsBinary(view)) break;
        LogLine line{};
        LineCut cut = LineCut::None;
        const LogLineFault fault = status == ReadStatus::Line ? parseLogLine(view, &line)
                                                              : parseCutLogLine(view, &line, &cut);
        if (fault != LogLineFault::None) break;
        if (line.separator != '\0') {
            found = line.separator;
            break;
        }
        if (line.closing) break;
    }
    closeReadFile(ahead.handle);
    return found;
}

// ---- The check ----

// The CSV rows of the tape being checked, held as text when the log holds a
// correction: a marker takes back the rows it replaces, so the file gets a
// tape's rows only at its closing line or at the end of the log.
struct HeldCsvRows {
    bool holding = false;
    std::string text;
    std::vector<size_t> starts;  // where each row of the tape begins in `text`
};

struct Check {
    const char* name;
    TapeReplay replay;
    uint64_t lineNumber;
    bool cut;
    CsvFile csv;
    HeldCsvRows held;
};

// Rows go to the CSV file's writer, whose buffer keeps it from falling
// behind; held ones leave in one piece.
void writeHeldRows(Check& check) {
    HeldCsvRows& held = check.held;
    if (!held.text.empty()) logWrite(check.csv.handle, held.text.data(), held.text.size());
    held.text.clear();
    held.starts.clear();
}

// A marker names the row that its lines replace: the rows from there on go.
void dropHeldRows(Check& check, size_t kept) {
    HeldCsvRows& held = check.held;
    if (kept >= held.starts.size()) return;
    held.text.resize(held.starts[kept]);
    held.starts.resize(kept);
}

void putCsvRow(Check& check, const CsvRow& row) {
    HeldCsvRows& held = check.held;
    if (!held.holding) {
        writeCsvRow(check.csv, row);
        return;
    }
    held.starts.push_back(held.text.size());
    appendCsvRow(held.text, row, check.csv.separator);
}

// A row for each line that computes, holds a reference number or is a title, with what
// the replay computed; none for a closing line or one left out.
void writeCsvStep(Check& check, const ReplayStep& step) {
    if (step.outcome != ReplayOutcome::Agrees && step.outcome != ReplayOutcome::Differs &&
        step.outcome != ReplayOutcome::Reference && step.outcome != ReplayOutcome::Title)
        return;
    const LogLine& line = check.replay.line;
    CsvRow row;
    row.line = check.lineNumber;
    row.note = line.note;
    if (line.kind == LogLineKind::Title) {
        row.kind = CsvRowKind::Title;
    } else if (line.kind == LogLineKind::Reference) {
        row.kind = CsvRowKind::Reference;
        row.key = line.pendingOperator;
        row.amount = line.operandText;
        row.numberSeparator = line.separator;
    } else if (line.kind == LogLineKind::Desk) {
        row.kind = CsvRowKind::Desk;
        row.key = static_cast<char>(line.deskKey);
        row.items = check.replay.count;
        setCsvResult(row, check.replay.computed);
        row.numberSeparator = check.replay.tape.settings.separator;
    } else {
        row.key = line.pendingOperator;
        row.amount = line.operandText;
        row.percent = line.percent;
        setCsvResult(row, check.replay.computed);
        // A line's operand shows its tape's separator or none, and the
        // replay computes with the same one.
        row.numberSeparator = check.replay.tape.settings.separator;
    }
    putCsvRow(check, row);
}

// A report line on standard output. Through the console, which keeps a long
// text on the row when output is a pipe.
void printReportLine(const std::string& text) {
    printLong(text.data(), text.size());
    printDollar("\r\n$");
}

int refuse(const Check& check, bool withLine, const char* reason) {
    std::string line = std::string("tally: ") + check.name;
    if (withLine) line.append(":").append(std::to_string(check.lineNumber));
    line.append(": ").append(reason);
    printErrorLine(line.c_str());
    return CheckRefused;
}

std::string asReported(std::string_view text) {
    return text.empty() ? std::string("nothing") : std::string(text);
}

// A desk row's count comes before its value: "3 items = 19.75".
std::string asReported(std::string_view count, std::string_view text) {
    return count.empty() ? asReported(text) : std::string(count) + " = " + asReported(text);
}

void reportDifference(const Check& check, const ReplayStep& step) {
    printReportLine(std::string(check.name) + ":" + std::to_string(check.lineNumber) + ": logged " +
                    asReported(step.loggedCount, step.logged) + ", computes " +
                    asReported(step.computedCount, step.computed));
}

std::string counted(uint64_t count, const char* one, const char* more) {
    return std::to_string(count) + " " + (count == 1 ? one : more);
}

void reportSummary(const Check& check) {
    std::string summary =
        std::string(check.name) + ": " + counted(check.replay.lines, "line", "lines");
    summary += check.replay.differing == 0
                   ? ", all agree"
                   : ", " + counted(check.replay.differing, "differs", "differ");
    if (check.cut) summary += "; the last line is cut";
    printReportLine(summary);
}

// Why bytes that no line feed ends cannot be checked, or null. A file with
// no line feed whose first line holds a CR has lines ended by CR alone: no
// tape log, whatever its lines say.
const char* unendedFault(const Check& check, std::string_view bytes) {
    if (holdsBinary(bytes)) return logLineFaultReason(LogLineFault::Binary);
    if (check.lineNumber == 1 && bytes.find('\r') != std::string_view::npos)
        return "lines end in CR alone, not a tape log";
    return nullptr;
}

// Reports one replayed line; false, after the refusal, when the check
// cannot go on.
bool takeStep(Check& check, const ReplayStep& step) {
    if (step.outcome == ReplayOutcome::Refused) {
        refuse(check, true, logLineFaultReason(step.fault));
        return false;
    }
    if (step.outcome == ReplayOutcome::OutOfMemory) {
        refuse(check, false, "out of memory");
        return false;
    }
    if (csvWanted(check.csv)) {
        writeCsvStep(check, step);
        if (step.outcome == ReplayOutcome::Corrected)
            dropHeldRows(check, check.replay.rows.rows.size());
        if (step.outcome == ReplayOutcome::Closing) writeHeldRows(check);
    }
    if (step.outcome == ReplayOutcome::Differs) reportDifference(check, step);
    if (step.cut || step.outcome == ReplayOutcome::LeftOut) check.cut = true;
    return true;
}

// Runs every line; CheckRefused after a line or a read that cannot be taken.
int checkLines(Check& check) {
    if (!skipByteOrderMark(reader)) return refuse(check, false, fileErrorReason());
    for (;;) {
        std::string_view view;
        const ReadStatus status = nextLine(reader, &view);
        if (status == ReadStatus::End)
            return check.replay.differing == 0 ? CheckAgrees : CheckDiffers;
        if (status == ReadStatus::Failed) return refuse(check, false, fileErrorReason());
        ++check.lineNumber;
        if (status == ReadStatus::TooLong) {
            const char* reason = unendedFault(check, view);
            return refuse(
                check, true,
                reason != nullptr ? reason : logLineFaultReason(LogLineFault::NotTapeLine));
        }
        if (status == ReadStatus::CutLine) {
            view = withoutCarriageReturn(view);
            if (const char* reason = unendedFault(check, view)) return refuse(check, true, reason);
        }
        const ReplayStep step = status == ReadStatus::CutLine ? replayCutLogLine(check.replay, view)
                                                              : replayLogLine(check.replay, view);
        if (!takeStep(check, step)) return CheckRefused;
    }
}

// Every number in the file takes the first tape's separator, which a log
// continued under another locale may not share.
bool openCheckCsv(Check& check, const char* name, char separator) {
    if (openCsvFile(check.csv, name, firstTapeSeparator(check.name, separator))) return true;
    printDollar("ERROR: failed to create CSV file.\r\n$");
    printErrorLine(csvRefusalLine(name).c_str());
    return false;
}

// A CSV file that could not be written is a report that could not be.
bool closeCheckCsv(Check& check) {
    bool failedWrite = false;
    if (closeCsvFile(check.csv, &failedWrite)) return true;
    printDollar(failedWrite ? "ERROR: failed to write CSV file.\r\n$"
                            : "ERROR: failed to close CSV file.\r\n$");
    return false;
}

bool openLog(const char* name) {
    if (openFileForReading(name, &reader.handle) != 0) return false;
    reader.start = reader.end = 0;
    reader.atEnd = false;
    return true;
}

// Whether the log holds a correction, whose rewind needs the rows of its
// tape kept; a log without one is checked in the same memory at any length.
// A file that cannot be read through is taken to hold one: the check then
// finds its fault.
bool holdsCorrection(const char* name) {
    if (!openLog(name)) return true;
    bool found = false;
    for (;;) {
        std::string_view line;
        const ReadStatus status = nextLine(reader, &line);
        if (status == ReadStatus::End) break;
        if (status != ReadStatus::Line && status != ReadStatus::CutLine) {
            found = true;
            break;
        }
        if (line.starts_with(CorrectionMarkerStart)) {
            found = true;
            break;
        }
    }
    closeReadFile(reader.handle);
    return found;
}

}  // namespace

int checkTapeLog(const TallyOptions& options, char separator) {
    Check check{};
    check.name = options.checkName;
    check.replay.keepRows = holdsCorrection(check.name);
    check.held.holding = check.replay.keepRows;
    if (!openLog(check.name)) return refuse(check, false, fileErrorReason());
    if (options.csvName != nullptr && !openCheckCsv(check, options.csvName, separator)) {
        closeReadFile(reader.handle);
        return CheckRefused;
    }

    TapeSettings settings{options.places, options.wide, separator};
    settings.fixedPlaces = options.fixedPlaces;
    settings.rounding = options.rounding;
    settings.wholeResults = csvWanted(check.csv);
    int status = startReplay(check.replay, settings) ? checkLines(check)
                                                     : refuse(check, false, "out of memory");
    closeReadFile(reader.handle);
    if (csvWanted(check.csv)) writeHeldRows(check);
    endReplay(check.replay);
    APM_CALL(apmGarbageCollect)();
    if (status != CheckRefused) reportSummary(check);
    if (!closeCheckCsv(check)) status = CheckRefused;
    return status;
}
