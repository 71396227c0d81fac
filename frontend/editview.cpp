#include "frontend/editview.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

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
// What a note cut at the last column ends with.
constexpr std::string_view CutMark = "...";

// On a terminal that shows a screen of its own: the rows between the top
// line and the bottom line, from `top`, with a tape of its own to compute
// them, and what the last change did.
struct Screen {
    bool shown = false;
    int16_t height = 24;
    int16_t width = ConsoleColumns;
    size_t top = 0;
    TapeEngine tape;
    std::string said;
};

// The visit: where the cursor is and the topmost row changed.
struct Visit {
    TapeRows& rows;
    TapeEngine& tape;
    size_t cursor;
    bool notes = false;  // Tab edits the cursor's note
    bool changed = false;
    size_t topmostChange = 0;
    Screen screen;
};

// A change the rows are shown again from on leaving.
void markChange(Visit& visit, size_t index) {
    visit.topmostChange = visit.changed ? std::min(visit.topmostChange, index) : index;
    visit.changed = true;
}

// On a screen every row below a change is computed at once, so that the
// view shows them; unseen, once on leaving is enough.
void noteChange(Visit& visit, size_t index) {
    markChange(visit, index);
    if (!visit.screen.shown) return;
    recomputeRows(visit.rows, visit.screen.tape, index);
    const size_t again = visit.rows.rows.size() - std::min(index, visit.rows.rows.size());
    visit.screen.said = std::to_string(again) + (again == 1 ? " row" : " rows") + " computed again";
}

// Why a key changed nothing, for the top line.
void sayRefused(Visit& visit, const char* why) {
    if (visit.screen.shown) visit.screen.said = why;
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

// The register's value after the count.
void showDeskRow(const TapeSettings& settings, const CorrectionLog& log, const TapeRow& row,
                 const DeskRow& shown) {
    const DeskKey key = deskKeyOf(row.kind);
    drawDeskCount(key, shown.count);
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
    const TapeRows& rows;
};

void reprintRow(void* context, const RowShown& shown) {
    const Reprint& reprint = *static_cast<const Reprint*>(context);
    const TapeRow& row = *shown.row;
    const std::string_view note = rowNote(reprint.rows, row);
    if (row.kind == RowKind::Title) {
        setCursorColumn(0);
        showRowNote(note, reprint.log, true, TitleColumn, 0);
    } else {
        if (row.kind == RowKind::Amount) {
            showAmountRow(reprint.settings, reprint.log, row, shown.shown.result);
        } else if (row.kind == RowKind::Reference) {
            showReference(reprint.settings, reprint.log, row);
        } else {
            showDeskRow(reprint.settings, reprint.log, row, shown.shown);
        }
        showRowNote(note, reprint.log, true);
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

// ---- The view on a screen of its own

constexpr char KeysLine[] =
    "Up Dn PgUp PgDn Home End move  0-9 amount  +-*/^ op  % mark  Del remove ESC back";
// With notes Tab is one more key; the line keeps to 80 columns.
constexpr char NoteKeysLine[] =
    "Up Dn PgUp PgDn Home End 0-9 amount +-*/^ op % mark Del remove Tab note ESC back";
static_assert(sizeof NoteKeysLine - 1 <= ConsoleColumns);

// Text put in a line of blanks from `column`, the line grown as needed.
void place(std::string& line, size_t column, std::string_view text) {
    if (line.size() < column + text.size()) line.resize(column + text.size(), ' ');
    line.replace(column, text.size(), text);
}

std::string_view shownResult(const LineResult& result) {
    if (result.outcome == LineOutcome::Result) return {result.text, result.length};
    const char* message =
        result.outcome == LineOutcome::Failed ? failureMessage(result.code) : InternalErrorMessage;
    return {message, std::strlen(message) - 1};  // without its "$"
}

void placeOperand(std::string& line, const char* operandText, char separator) {
    const auto anchor = static_cast<size_t>(LastIntegerColumn - 1 -
                                            charactersBeforeSeparator(operandText, separator));
    place(line, anchor + 1, operandText);
}

// The note after what the row shows, from `column` or `gap` blanks past its
// end, as the console puts it; where it starts.
size_t placeNote(std::string& line, std::string_view note, size_t column, size_t gap) {
    const size_t start = std::max(column, line.size() + gap);
    if (!note.empty()) place(line, start, note);
    return start;
}

// A row as the tape draws it, in the same columns, its note included;
// `noteStart` is where the note starts (the line's end when it has none).
std::string rowText(const TapeSettings& settings, const TapeRows& rows, const RowShown& shown,
                    size_t* noteStart) {
    const TapeRow& row = *shown.row;
    const std::string_view note = rowNote(rows, row);
    std::string line;
    *noteStart = std::string::npos;
    if (row.kind == RowKind::Title) {
        if (!note.empty()) *noteStart = placeNote(line, note, TitleColumn, 0);
        return line;
    }
    if (row.kind == RowKind::Reference) {
        placeOperand(line, row.operandText, settings.separator);
        place(line, 0, "#");
        if (!note.empty()) *noteStart = placeNote(line, note, NoteColumn, NoteGap);
        return line;
    }
    if (row.kind == RowKind::Amount) {
        place(line, 0, std::string_view(&row.lineOperator, 1));
        placeOperand(line, row.operandText, settings.separator);
        if (row.percent) line += '%';
    } else {
        const DeskKey key = deskKeyOf(row.kind);
        char count[DeskCountSize];
        const size_t length = formatDeskCount(count, key, shown.shown.count);
        const size_t digits = std::strspn(count, "0123456789");
        place(line, 0, std::string(1, static_cast<char>(key)));
        place(line, static_cast<size_t>(LastIntegerColumn) + 1 - digits,
              std::string_view(count, length));
    }
    place(line, EqualsColumn, "= ");
    line += shownResult(shown.shown.result);
    if (!note.empty()) *noteStart = placeNote(line, note, NoteColumn, NoteGap);
    return line;
}

// A note that passes the last column is cut with "...", as on the tape.
void cutNote(std::string& line, size_t noteStart, size_t width) {
    if (noteStart == std::string::npos || line.size() <= width || noteStart >= width) return;
    line.resize(width);
    const size_t dots = std::min(width - noteStart, CutMark.size());
    line.replace(width - dots, dots, CutMark.substr(0, dots));
}

struct Window {
    const Visit& visit;
    std::string& image;
};

// A line of the view, cut to the width and cleared after its text. A line
// as wide as the screen is not cleared: the cursor stays on its last cell.
void addLine(std::string& image, std::string_view text, int16_t width, bool last = false) {
    const auto columns = static_cast<size_t>(width);
    text = text.substr(0, columns);
    image += text;
    if (text.size() < columns) image += "\x1b[K";
    if (!last) image += "\r\n";
}

void addRowLine(void* context, const RowShown& shown) {
    Window& window = *static_cast<Window*>(context);
    const char mark = shown.index == window.visit.cursor ? '>' : ' ';
    size_t noteStart = 0;
    std::string line =
        mark + rowText(window.visit.tape.settings, window.visit.rows, shown, &noteStart);
    const auto width = static_cast<size_t>(window.visit.screen.width);
    if (noteStart != std::string::npos) cutNote(line, noteStart + 1, width);
    addLine(window.image, line, window.visit.screen.width);
}

size_t windowRows(const Screen& screen) { return static_cast<size_t>(screen.height - 2); }

// The window follows the cursor, moving as little as it can.
void followCursor(Visit& visit) {
    Screen& screen = visit.screen;
    const size_t rows = windowRows(screen);
    if (visit.cursor < screen.top) screen.top = visit.cursor;
    if (visit.cursor >= screen.top + rows) screen.top = visit.cursor + 1 - rows;
}

std::string topLine(const Visit& visit) {
    std::string line = "line " + std::to_string(visit.cursor + 1) + " of " +
                       std::to_string(visit.rows.rows.size());
    if (!visit.screen.said.empty()) line += " - " + visit.screen.said;
    return line;
}

// The terminal's size; a view of fewer than three lines keeps its top line,
// one row and its bottom line, which the terminal scrolls.
void takeScreenSize(Screen& screen) {
    consoleScreenSize(&screen.height, &screen.width);
    screen.height = std::max<int16_t>(screen.height, 3);
}

// The whole view, in one write; the cursor ends on the bottom line, where
// an amount being typed is drawn. A terminal resized since the last one is
// drawn at its new size.
void drawView(Visit& visit, const char* bottom, bool drawsRow) {
    Screen& screen = visit.screen;
    if (consoleScreenResized()) takeScreenSize(screen);
    followCursor(visit);
    std::string image = "\x1b[H";
    addLine(image, topLine(visit), screen.width);
    const size_t rows = windowRows(screen);
    Window window{visit, image};
    runRowWindow(visit.rows, screen.tape, screen.top, rows, addRowLine, &window);
    const size_t shown = std::min(rows, visit.rows.rows.size() - screen.top);
    for (size_t line = shown; line < rows; ++line) addLine(image, "", screen.width);
    addLine(image, bottom, screen.width, true);
    image += "\r";
    consoleShowScreen(image.data(), image.size(), drawsRow);
}

void showEntry(Visit& visit, const TapeRow& row) {
    visit.screen.said = "a new amount: Enter puts it in, ESC drops it";
    drawView(visit, "", true);
    setCursorColumn(0);
    printChar(row.kind == RowKind::Reference ? '#' : row.lineOperator);
}

bool openScreen(Visit& visit) {
    if (!consoleShowsScreens()) return false;
    Screen& screen = visit.screen;
    screen.tape.settings = visit.tape.settings;
    if (!createTapeValues(screen.tape)) {
        disposeTapeValues(screen.tape);
        return false;
    }
    consoleScreenResized();  // the size is taken now
    consoleScreenSize(&screen.height, &screen.width);
    screen.shown = screen.height > 2;
    return screen.shown;
}

void closeScreen(Visit& visit) {
    if (!visit.screen.shown) return;
    consoleLeaveScreen();
    disposeTapeValues(visit.screen.tape);
    visit.screen.shown = false;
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
void showEntry(Visit& visit, const TapeRow& row);

void typeAmount(Visit& visit, uint16_t firstKey) {
    const TapeRow& row = visit.rows.rows[visit.cursor];
    if (row.kind == RowKind::Title) {
        sayRefused(visit, "a title takes a new text with Tab");
        return;
    }
    if (row.kind != RowKind::Amount && row.kind != RowKind::Reference) {
        sayRefused(visit, "a total can be removed, not changed");
        return;
    }
    if (visit.screen.shown) showEntry(visit, row);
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

// The cursor's note typed again from its text; Enter or Tab keeps it, ESC
// leaves it as it was. A new note computes nothing, but is a change that
// the rows are shown again from.
void editCursorNote(Visit& visit) {
    const std::string_view old = rowNote(visit.rows, visit.rows.rows[visit.cursor]);
    NoteEntry entry;
    if (!old.empty()) std::memcpy(entry.text, old.data(), old.size());
    entry.length = static_cast<int16_t>(old.size());
    if (visit.screen.shown) {
        visit.screen.said = "the note: Enter keeps it, ESC drops the change";
        drawView(visit, "", true);
    }
    const bool kept = editNote(entry, TitleColumn);
    eraseRow();
    const std::string_view typed(entry.text, static_cast<size_t>(entry.length));
    if (!kept || typed == old) return;
    if (!changeNote(visit.rows, visit.cursor, typed)) {
        sayRefused(visit, typed.empty() ? "a title keeps its text: Del removes it"
                                        : "no room for another note");
        return;
    }
    markChange(visit, visit.cursor);
    if (visit.screen.shown) visit.screen.said = "the note changed";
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
            if (togglePercent(visit.rows, visit.cursor)) {
                noteChange(visit, visit.cursor);
            } else {
                sayRefused(visit, "this row takes no percent mark");
            }
            return true;
        case '+':
        case '-':
        case '*':
        case '/':
        case '^':
            if (changeOperator(visit.rows, visit.cursor, static_cast<char>(key))) {
                noteChange(visit, visit.cursor);
            } else {
                sayRefused(visit, "this row takes no operator");
            }
            return true;
        case KeyTab:
            if (visit.notes) editCursorNote(visit);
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

void keepRow(TapeCorrections& corrections, TapeRow row, const TapeEngine& after,
             std::string_view note) {
    if (corrections.keeping) appendRow(corrections.rows, row, after, note);
}

void keepTypedAmountRow(TapeCorrections& corrections, char lineOperator, const char* operandText,
                        bool percent, std::string_view note) {
    appendTypedAmountRow(corrections.rows, lineOperator, operandText, percent, note);
}

void keepAmountRowState(TapeCorrections& corrections, const TapeEngine& after) {
    keepDueState(corrections.rows, after);
}

bool canCorrect(const TapeCorrections& corrections) {
    return corrections.keeping && !corrections.rows.rows.empty();
}

void correctRows(TapeCorrections& corrections, TapeEngine& tape, const CorrectionLog& log) {
    if (!canCorrect(corrections)) return;
    Visit visit{
        corrections.rows, tape, corrections.rows.rows.size() - 1, corrections.notes, false, 0, {}};
    openScreen(visit);
    const char* keys = corrections.notes ? NoteKeysLine : KeysLine;
    for (;;) {
        if (visit.screen.shown) drawView(visit, keys, false);
        if (!takeKey(visit, readKey())) break;
    }
    closeScreen(visit);
    if (!visit.changed) return;
    const char pending = tape.pendingOperator;
    showMarker(log, visit.topmostChange);
    Reprint reprint{tape.settings, log, corrections.rows};
    recomputeRows(corrections.rows, tape, visit.topmostChange, reprintRow, &reprint);
    tape.pendingOperator = pending;
}

uint64_t keptRowCount(const TapeCorrections& corrections) { return corrections.rows.rows.size(); }

void showRowNote(std::string_view note, const CorrectionLog& log, bool drawn, int16_t column,
                 int16_t gap) {
    if (note.empty()) return;
    if (drawn) printAside(column, gap, note.data(), note.size());
    if (log.logging) {
        char bytes[LogNoteSize];
        logWrite(log.handle, bytes, formatLogNote(bytes, note));
    }
}

void endCorrections(TapeCorrections& corrections) {
    disposeTapeRows(corrections.rows);
    corrections.keeping = false;
}

void drawDeskCount(DeskKey key, uint64_t count) {
    char text[DeskCountSize + 1];
    const size_t length = formatDeskCount(text, key, count);
    text[length] = '$';
    const auto digits = static_cast<int16_t>(std::strspn(text, "0123456789"));
    setCursorColumn(0);
    printChar(static_cast<char>(key));
    setCursorColumn(static_cast<int16_t>(LastIntegerColumn + 1 - digits));
    printDollar(text);
}
