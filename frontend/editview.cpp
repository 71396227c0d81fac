#include "frontend/editview.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "console/keys.h"
#include "console/logwriter.h"
#include "frontend/editor.h"
#include "tape/logline.h"

namespace {

constexpr int16_t EqualsColumn = 21;
constexpr int16_t LastIntegerColumn = 12;  // where an operand's integer part ends
// Rows a page key moves over where no screen shows them: a 24-line
// terminal's, less the view's top and bottom lines.
constexpr size_t UnseenPageRows = 22;

// The visit: where the cursor is and the topmost row changed.
struct Visit {
    TapeRows& rows;
    TapeEngine& tape;
    size_t cursor;
    bool changed = false;
    size_t topmostChange = 0;
};

void noteChange(Visit& visit, size_t index) {
    visit.topmostChange = visit.changed ? std::min(visit.topmostChange, index) : index;
    visit.changed = true;
}

size_t lastRow(const Visit& visit) { return visit.rows.rows.size() - 1; }

// ---- A row drawn and logged as the tape first showed it

// The operand's characters typed before its separator, or all of them.
int16_t charactersBeforeSeparator(const char* operandText, char separator) {
    const char* typed = operandText + 1;
    const char* found = std::strchr(typed, separator);
    const size_t before =
        found != nullptr ? static_cast<size_t>(found - typed) : std::strlen(typed);
    return static_cast<int16_t>(before);
}

// A blank, the sign and the typed characters, so that the last integer
// digit stands in column 12, as the editor leaves them.
void drawOperand(const char* operandText, char separator) {
    char shown[RowTextSize + 2];
    shown[0] = ' ';
    const size_t length = std::strlen(operandText);
    std::memcpy(shown + 1, operandText, length);
    shown[length + 1] = '$';
    setCursorColumn(static_cast<int16_t>(LastIntegerColumn - 1 -
                                         charactersBeforeSeparator(operandText, separator)));
    printDollar(shown);
}

void logBytes(const CorrectionLog& log, const void* bytes, size_t length) {
    if (log.logging) logWrite(log.handle, bytes, length);
}

// "= " and the result, or the reason there is none; the log gets the
// result only, as the tape writes it.
void showResult(const TapeSettings& settings, const CorrectionLog& log, const LineResult& line) {
    setCursorColumn(EqualsColumn);
    printDollar("= $");
    if (line.outcome == LineOutcome::Failed) {
        printDollar(failureMessage(line.code));
        return;
    }
    if (line.outcome == LineOutcome::InternalError) {
        printDollar(InternalErrorMessage);
        return;
    }
    if (settings.wide) {
        printLong(line.text, line.length);
    } else {
        printDollar(line.text);
    }
    logBytes(log, line.text, line.length);
}

DeskKey deskKeyOf(RowKind kind) {
    if (kind == RowKind::Subtotal) return DeskKey::Subtotal;
    if (kind == RowKind::GrandTotal) return DeskKey::GrandTotal;
    return DeskKey::Total;
}

void showAmountRow(const TapeSettings& settings, const CorrectionLog& log, const TapeRow& row,
                   const LineResult& result) {
    setCursorColumn(0);
    printChar(row.lineOperator);
    drawOperand(row.operandText, settings.separator);
    if (row.percent) printChar('%');
    if (log.logging) {
        char start[LogLineStartSize];
        logBytes(log, start,
                 formatLogLineStart(start, row.lineOperator, row.operandText, settings.separator,
                                    row.percent));
    }
    showResult(settings, log, result);
}

// The key in column 0, the count with its last digit where an operand's
// integer part ends, and the register's value.
void showDeskRow(const TapeSettings& settings, const CorrectionLog& log, const TapeRow& row,
                 const DeskRow& shown) {
    const DeskKey key = deskKeyOf(row.kind);
    char count[DeskCountSize + 1];
    const size_t length = formatDeskCount(count, key, shown.count);
    count[length] = '$';
    const auto digits = static_cast<int16_t>(std::strspn(count, "0123456789"));
    setCursorColumn(0);
    printChar(static_cast<char>(key));
    setCursorColumn(static_cast<int16_t>(LastIntegerColumn + 1 - digits));
    printDollar(count);
    if (log.logging) {
        char start[DeskLineStartSize];
        logBytes(log, start, formatDeskLineStart(start, key, shown.count));
    }
    showResult(settings, log, shown.result);
}

void showReference(const TapeSettings& settings, const CorrectionLog& log, const TapeRow& row) {
    drawOperand(row.operandText, settings.separator);
    setCursorColumn(0);
    printChar('#');
    if (log.logging) {
        char line[LogLineStartSize];
        logBytes(log, line, formatReferenceLine(line, row.operandText, settings.separator));
    }
}

struct Reprint {
    const TapeSettings& settings;
    const CorrectionLog& log;
};

void reprintRow(void* context, const RowShown& shown) {
    const Reprint& reprint = *static_cast<const Reprint*>(context);
    const TapeRow& row = *shown.row;
    if (row.kind == RowKind::Amount) {
        showAmountRow(reprint.settings, reprint.log, row, shown.shown.result);
    } else if (row.kind == RowKind::Reference) {
        showReference(reprint.settings, reprint.log, row);
    } else {
        showDeskRow(reprint.settings, reprint.log, row, shown.shown);
    }
    printDollar("\r\n$");
    logBytes(reprint.log, LogLineEnd.data(), LogLineEnd.size());
}

void showMarker(const CorrectionLog& log, size_t topmost) {
    char marker[CorrectionMarkerSize + 1];
    const size_t length = formatCorrectionMarker(marker, uint64_t{topmost} + 1);
    logBytes(log, marker, length);
    logBytes(log, LogLineEnd.data(), LogLineEnd.size());
    marker[length] = '$';
    setCursorColumn(0);
    printDollar(marker);
    printDollar("\r\n$");
}

// ---- The keys of the visit

// Blank cells are not written out, so a row of blanks leaves nothing behind.
void eraseRow() {
    setCursorColumn(0);
    for (int16_t column = 0; column < ConsoleColumns; ++column) printChar(' ');
    setCursorColumn(0);
}

bool startsAmount(uint16_t key) {
    return (key >= '0' && key <= '9') || key == '.' || key == ',' || key == 'S' || key == 's';
}

// A new amount for the cursor's row, typed as on the tape: its limits, and
// in add mode cents where the row's operator takes them. ESC drops it.
void typeAmount(Visit& visit, uint16_t firstKey) {
    const TapeRow& row = visit.rows.rows[visit.cursor];
    if (row.kind != RowKind::Amount && row.kind != RowKind::Reference) return;
    const TapeSettings& settings = visit.tape.settings;
    const char op = row.lineOperator;
    EntryRules rules;
    rules.cents =
        row.kind == RowKind::Amount && settings.addMode && (op == ' ' || op == '+' || op == '-');
    rules.firstKey = firstKey;
    char text[TextBufferSize];
    const uint16_t ending =
        editOperand(text, MaxIntegerDigits, MaxDecimals, settings.separator, rules);
    eraseRow();
    if (ending == KeyEscape) return;
    if (changeAmount(visit.rows, visit.cursor, text)) noteChange(visit, visit.cursor);
}

void removeCursorRow(Visit& visit) {
    if (!removeRow(visit.rows, visit.cursor)) return;
    noteChange(visit, visit.cursor);
    if (!visit.rows.rows.empty()) visit.cursor = std::min(visit.cursor, lastRow(visit));
}

// One key of the visit; false when it leaves.
bool takeKey(Visit& visit, uint16_t key) {
    switch (key) {
        case KeyEscape:
            return false;
        case KeyUp:
            if (visit.cursor > 0) --visit.cursor;
            return true;
        case KeyDown:
            if (visit.cursor == lastRow(visit)) return false;
            ++visit.cursor;
            return true;
        case KeyPageUp:
            visit.cursor -= std::min(visit.cursor, UnseenPageRows);
            return true;
        case KeyPageDown:
            visit.cursor = std::min(visit.cursor + UnseenPageRows, lastRow(visit));
            return true;
        case KeyHome:
            visit.cursor = 0;
            return true;
        case KeyEnd:
            visit.cursor = lastRow(visit);
            return true;
        case KeyDelete:
            removeCursorRow(visit);
            return !visit.rows.rows.empty();
        case '%':
            if (togglePercent(visit.rows, visit.cursor)) noteChange(visit, visit.cursor);
            return true;
        case '+':
        case '-':
        case '*':
        case '/':
        case '^':
            if (changeOperator(visit.rows, visit.cursor, static_cast<char>(key)))
                noteChange(visit, visit.cursor);
            return true;
        default:
            if (startsAmount(key)) typeAmount(visit, key);
            return true;
    }
}

}  // namespace

bool startCorrections(TapeCorrections& corrections) {
    corrections.keeping = startTapeRows(corrections.rows);
    return corrections.keeping;
}

void keepRow(TapeCorrections& corrections, TapeRow row, const TapeEngine& after) {
    if (corrections.keeping) appendRow(corrections.rows, std::move(row), after);
}

void keepAmountRow(TapeCorrections& corrections, char lineOperator, const char* operandText,
                   bool percent, const TapeEngine& after) {
    appendAmountRow(corrections.rows, lineOperator, operandText, percent, after);
}

bool canCorrect(const TapeCorrections& corrections) {
    return corrections.keeping && !corrections.rows.rows.empty();
}

void correctRows(TapeCorrections& corrections, TapeEngine& tape, const CorrectionLog& log) {
    if (!canCorrect(corrections)) return;
    Visit visit{corrections.rows, tape, corrections.rows.rows.size() - 1};
    while (takeKey(visit, readKey())) {
    }
    if (!visit.changed) return;
    const char pending = tape.pendingOperator;
    showMarker(log, visit.topmostChange);
    Reprint reprint{tape.settings, log};
    recomputeRows(corrections.rows, tape, visit.topmostChange, reprintRow, &reprint);
    tape.pendingOperator = pending;
}

uint64_t keptRowCount(const TapeCorrections& corrections) { return corrections.rows.rows.size(); }

void endCorrections(TapeCorrections& corrections) {
    disposeTapeRows(corrections.rows);
    corrections.keeping = false;
}
