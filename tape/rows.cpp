#include "tape/rows.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "tape/calls.h"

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

bool appendRow(TapeRows& rows, TapeRow row, const TapeEngine& after) {
    rows.rows.push_back(std::move(row));
    if (!stateDue(rows, rows.rows.size())) return true;
    return keepState(rows, after);
}

// Made in place: this runs for every line of a tape kept for correcting.
bool appendAmountRow(TapeRows& rows, char lineOperator, const char* operandText, bool percent,
                     const TapeEngine& after) {
    TapeRow& row = rows.rows.emplace_back();
    row.lineOperator = lineOperator;
    row.percent = percent;
    copyOperandText(row.operandText, operandText);
    if (!stateDue(rows, rows.rows.size())) return true;
    return keepState(rows, after);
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

// What a total or a subtotal leaves pending: the operator the next row
// found because of it.
char leftPending(const TapeRow& row) {
    if (row.kind == RowKind::Total) return ' ';
    return row.lineOperator == ' ' ? '+' : row.lineOperator;
}

bool removeRow(TapeRows& rows, size_t index) {
    if (index >= rows.rows.size()) return false;
    const TapeRow removed = rows.rows[index];
    rows.rows.erase(rows.rows.begin() + static_cast<std::ptrdiff_t>(index));
    if (isAmount(rows, index)) {
        char& nextOperator = rows.rows[index].lineOperator;
        const bool deskRow = removed.kind == RowKind::Total || removed.kind == RowKind::Subtotal;
        // The next amount goes on as if the removed total had not been
        // taken: with what was pending before it.
        if (index == 0 || (deskRow && nextOperator == leftPending(removed)))
            nextOperator = removed.lineOperator;
    }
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
