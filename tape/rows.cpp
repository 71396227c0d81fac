#include "tape/rows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "tape/calls.h"
#include "tape/logline.h"

namespace {

// Copies an operand text up to its zero byte, cut to the row's room; an
// empty one becomes the sign byte alone.
void copyOperandText(char* out, const char* operandText) {
    const size_t length =
        operandText != nullptr ? strnlen(operandText, RowTextSize - 1) : size_t{0};
    if (length == 0) {
        out[0] = ' ';
        std::memset(out + 1, 0, RowTextSize - 1);
        return;
    }
    std::memcpy(out, operandText, length);
    std::memset(out + length, 0, RowTextSize - length);
}

// The note's length byte and text at the end of the store, in a new block
// when the last has no room for it whole; one more than where it starts, or
// 0 when it is empty or the store is full.
uint32_t keepNote(NoteStore& store, std::string_view note) {
    if (note.empty()) return 0;
    note = note.substr(0, static_cast<size_t>(MaxNoteLength));
    const size_t needed = 1 + note.size();
    if (store.blocks.empty() || store.used + needed > NoteBlockSize) {
        if (store.blocks.size() >= MaxNoteBlocks) return 0;
        store.blocks.emplace_back(new char[NoteBlockSize]);
        store.used = 0;
    }
    char* at = store.blocks.back().get() + store.used;
    at[0] = static_cast<char>(note.size());
    std::memcpy(at + 1, note.data(), note.size());
    const size_t start = (store.blocks.size() - 1) * NoteBlockSize + store.used;
    store.used += needed;
    static_assert(MaxNoteBlocks * NoteBlockSize <= UINT32_MAX);
    return static_cast<uint32_t>(start + 1);
}

void disposeCheckpoint(RowCheckpoint& checkpoint) {
    if (checkpoint.runningResult != nullptr) APM_CALL(apmDispose)(checkpoint.runningResult);
    if (checkpoint.grandTotal != nullptr) APM_CALL(apmDispose)(checkpoint.grandTotal);
    checkpoint = RowCheckpoint{};
}

// Keeps the engine's registers as the state before the next row.
bool keepState(TapeRows& rows, const TapeEngine& tape) {
    RowCheckpoint checkpoint;
    checkpoint.runningResult = APM_CALL(apmNew)(0, 0, DecimalBase);
    checkpoint.grandTotal = APM_CALL(apmNew)(0, 0, DecimalBase);
    checkpoint.items = tape.items;
    checkpoint.totals = tape.totals;
    const bool made = checkpoint.runningResult != nullptr && checkpoint.grandTotal != nullptr &&
                      APM_CALL(apmAssign)(checkpoint.runningResult, tape.runningResult) == 0 &&
                      APM_CALL(apmAssign)(checkpoint.grandTotal, tape.grandTotal) == 0;
    if (!made) {
        disposeCheckpoint(checkpoint);
        return false;
    }
    rows.checkpoints.push_back(checkpoint);
    return true;
}

bool restoreState(TapeEngine& tape, const RowCheckpoint& checkpoint) {
    tape.items = checkpoint.items;
    tape.totals = checkpoint.totals;
    return APM_CALL(apmAssign)(tape.runningResult, checkpoint.runningResult) == 0 &&
           APM_CALL(apmAssign)(tape.grandTotal, checkpoint.grandTotal) == 0;
}

// The states kept from row `index` on depend on it; those before it stay.
void forgetStatesAfter(TapeRows& rows, size_t index) {
    const size_t kept = index / CheckpointInterval + 1;
    while (rows.checkpoints.size() > kept) {
        disposeCheckpoint(rows.checkpoints.back());
        rows.checkpoints.pop_back();
    }
}

// The state before row `index` is due to be kept when it starts an
// interval that has no state yet.
bool stateDue(const TapeRows& rows, size_t index) {
    return index % CheckpointInterval == 0 && index / CheckpointInterval == rows.checkpoints.size();
}

DeskKey deskKeyOf(RowKind kind) {
    if (kind == RowKind::Subtotal) return DeskKey::Subtotal;
    if (kind == RowKind::GrandTotal) return DeskKey::GrandTotal;
    return DeskKey::Total;
}

// One row as the keyboard ran it: its pending operator first, then its
// operand and the key that ended it ("%" or not; what it leaves pending the
// next row sets).
DeskRow runRow(TapeEngine& tape, const TapeRow& row, char* textBuffer) {
    if (row.kind == RowKind::Title) return {{LineOutcome::Result, 0, nullptr, 0}, 0};
    takeOperatorKey(tape, static_cast<unsigned char>(row.lineOperator));
    switch (row.kind) {
        case RowKind::Amount: {
            const int16_t readCode = readTapeOperand(tape, row.operandText);
            const uint16_t key = row.percent ? '%' : ' ';
            return {completeTapeLine(tape, readCode, key, textBuffer), 0};
        }
        case RowKind::Reference:
            return {{LineOutcome::Result, 0, nullptr, 0}, 0};
        default:
            return takeDeskKey(tape, deskKeyOf(row.kind), textBuffer);
    }
}

// Runs rows [from, to) on the engine as it stands, keeping the states due.
bool runRows(TapeRows& rows, TapeEngine& tape, size_t from, size_t to, RowVisitor visit,
             void* context) {
    for (size_t index = from; index < to; ++index) {
        if (stateDue(rows, index) && !keepState(rows, tape)) return false;
        const DeskRow shown = runRow(tape, rows.rows[index], rows.textBuffer);
        if (visit != nullptr) visit(context, {index, &rows.rows[index], shown});
    }
    return true;
}

bool takesOperator(char lineOperator) {
    return std::strchr("+-*/^", lineOperator) != nullptr && lineOperator != '\0';
}

bool isAmount(const TapeRows& rows, size_t index) {
    return index < rows.rows.size() && rows.rows[index].kind == RowKind::Amount;
}

bool isTitle(const TapeRow& row) { return row.kind == RowKind::Title; }

// The first row from `index` on that is no title; the row count when none is.
size_t nextComputingRow(const TapeRows& rows, size_t index) {
    while (index < rows.rows.size() && isTitle(rows.rows[index])) ++index;
    return index;
}

// Whether only titles stand before row `index`.
bool firstComputingRow(const TapeRows& rows, size_t index) {
    while (index > 0 && isTitle(rows.rows[index - 1])) --index;
    return index == 0;
}

// What a total or a subtotal leaves pending: the operator the next row
// found because of it.
char leftPending(const TapeRow& row) {
    if (row.kind == RowKind::Total) return ' ';
    return row.lineOperator == ' ' ? '+' : row.lineOperator;
}

// The operator of a removed row at `index`, given to the calculation that
// now follows in its place when it would otherwise find the wrong one.
void passOperatorOn(TapeRows& rows, size_t index, const TapeRow& removed) {
    const size_t next = nextComputingRow(rows, index);
    if (!isAmount(rows, next)) return;
    char& nextOperator = rows.rows[next].lineOperator;
    const bool deskRow = removed.kind == RowKind::Total || removed.kind == RowKind::Subtotal;
    // The next amount goes on as if the removed total had not been
    // taken: with what was pending before it.
    if (firstComputingRow(rows, index) || (deskRow && nextOperator == leftPending(removed)))
        nextOperator = removed.lineOperator;
}

}  // namespace

bool startTapeRows(TapeRows& rows) {
    disposeTapeRows(rows);
    TapeEngine fresh;
    if (!createTapeValues(fresh)) {
        disposeTapeValues(fresh);
        return false;
    }
    const bool kept = keepState(rows, fresh);
    disposeTapeValues(fresh);
    return kept;
}

void disposeTapeRows(TapeRows& rows) {
    for (RowCheckpoint& checkpoint : rows.checkpoints) disposeCheckpoint(checkpoint);
    rows.checkpoints.clear();
    rows.rows.clear();
    rows.notes = NoteStore{};
}

TapeRow amountRow(char lineOperator, const char* operandText, bool percent) {
    TapeRow row;
    row.lineOperator = lineOperator;
    row.percent = percent;
    copyOperandText(row.operandText, operandText);
    return row;
}

TapeRow deskRow(RowKind kind, char lineOperator, const char* operandText) {
    TapeRow row;
    row.kind = kind;
    row.lineOperator = lineOperator;
    copyOperandText(row.operandText, operandText);
    return row;
}

TapeRow titleRow() { return deskRow(RowKind::Title, ' '); }

bool appendRow(TapeRows& rows, TapeRow row, const TapeEngine& after, std::string_view note) {
    row.note = keepNote(rows.notes, note);
    rows.rows.push_back(row);
    const bool noteKept = note.empty() || row.note != 0;
    if (!stateDue(rows, rows.rows.size())) return noteKept;
    return keepState(rows, after) && noteKept;
}

// Made in place: this runs for every line of a tape kept for correcting.
bool appendTypedAmountRow(TapeRows& rows, char lineOperator, const char* operandText, bool percent,
                          std::string_view note) {
    TapeRow& row = rows.rows.emplace_back();
    row.lineOperator = lineOperator;
    row.percent = percent;
    // A new row's text is zeros already: only the typed bytes go in.
    size_t length = 0;
    for (; length < RowTextSize - 1 && operandText[length] != '\0'; ++length)
        row.operandText[length] = operandText[length];
    if (length == 0) row.operandText[0] = ' ';
    if (note.empty()) return true;
    row.note = keepNote(rows.notes, note);
    return row.note != 0;
}

bool keepDueState(TapeRows& rows, const TapeEngine& after) {
    return !stateDue(rows, rows.rows.size()) || keepState(rows, after);
}

bool appendAmountRow(TapeRows& rows, char lineOperator, const char* operandText, bool percent,
                     const TapeEngine& after, std::string_view note) {
    const bool noteKept = appendTypedAmountRow(rows, lineOperator, operandText, percent, note);
    return keepDueState(rows, after) && noteKept;
}

std::string_view rowNote(const TapeRows& rows, const TapeRow& row) {
    if (row.note == 0) return {};
    const size_t start = row.note - size_t{1};
    const char* at = rows.notes.blocks[start / NoteBlockSize].get() + start % NoteBlockSize;
    return {at + 1, static_cast<unsigned char>(at[0])};
}

// The old text stays in the store unused: a change is made by hand, so the
// store grows by little.
bool changeNote(TapeRows& rows, size_t index, std::string_view note) {
    if (index >= rows.rows.size()) return false;
    TapeRow& row = rows.rows[index];
    if (note.empty()) {
        if (isTitle(row)) return false;
        row.note = 0;
        return true;
    }
    const uint32_t kept = keepNote(rows.notes, note);
    if (kept == 0) return false;
    row.note = kept;
    return true;
}

bool changeAmount(TapeRows& rows, size_t index, const char* operandText) {
    if (index >= rows.rows.size()) return false;
    TapeRow& row = rows.rows[index];
    if (row.kind != RowKind::Amount && row.kind != RowKind::Reference) return false;
    copyOperandText(row.operandText, operandText);
    forgetStatesAfter(rows, index);
    return true;
}

bool changeOperator(TapeRows& rows, size_t index, char lineOperator) {
    if (!isAmount(rows, index) || !takesOperator(lineOperator)) return false;
    rows.rows[index].lineOperator = lineOperator;
    forgetStatesAfter(rows, index);
    return true;
}

bool togglePercent(TapeRows& rows, size_t index) {
    if (!isAmount(rows, index)) return false;
    rows.rows[index].percent = !rows.rows[index].percent;
    forgetStatesAfter(rows, index);
    return true;
}

bool removeRow(TapeRows& rows, size_t index) {
    if (index >= rows.rows.size()) return false;
    const TapeRow removed = rows.rows[index];
    rows.rows.erase(rows.rows.begin() + static_cast<std::ptrdiff_t>(index));
    if (!isTitle(removed)) passOperatorOn(rows, index, removed);
    forgetStatesAfter(rows, index);
    return true;
}

void truncateRows(TapeRows& rows, size_t count) {
    if (count >= rows.rows.size()) return;
    rows.rows.resize(count);
    forgetStatesAfter(rows, count);
}

bool rewindTape(TapeRows& rows, TapeEngine& tape, size_t index) {
    index = std::min(index, rows.rows.size());
    if (rows.checkpoints.empty()) return false;
    const size_t nearest = std::min(index / CheckpointInterval, rows.checkpoints.size() - 1);
    if (!restoreState(tape, rows.checkpoints[nearest])) return false;
    tape.pendingOperator = ' ';
    return runRows(rows, tape, nearest * CheckpointInterval, index, nullptr, nullptr);
}

bool recomputeRows(TapeRows& rows, TapeEngine& tape, size_t from, RowVisitor visit, void* context) {
    return rewindTape(rows, tape, from) &&
           runRows(rows, tape, std::min(from, rows.rows.size()), rows.rows.size(), visit, context);
}

bool runRowWindow(TapeRows& rows, TapeEngine& tape, size_t from, size_t count, RowVisitor visit,
                  void* context) {
    from = std::min(from, rows.rows.size());
    const size_t to = from + std::min(count, rows.rows.size() - from);
    return rewindTape(rows, tape, from) && runRows(rows, tape, from, to, visit, context);
}
