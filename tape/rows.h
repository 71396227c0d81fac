// The rows of a tape kept for correcting: what each row was typed as, so that
// the tape can be run again from any row through the engine's own functions
// and give exactly what the keyboard would have. The state before every
// CheckpointInterval-th row is kept too, so that running from a row far
// down, or drawing a window of rows, starts near it instead of at the top.
#ifndef TALLY_TAPE_ROWS_H
#define TALLY_TAPE_ROWS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "tape/tape.h"

enum class RowKind : uint8_t {
    Amount,  // a calculation line
    Total,
    Subtotal,
    GrandTotal,
    Reference,  // computes nothing
    Title,      // a line of text alone: computes nothing, leaves the engine as it was
};

// The sign byte, the typed characters (at most the integer digits, the
// separator and the decimals) and the zero byte, as the editor leaves them.
constexpr size_t RowTextSize = 1 + MaxIntegerDigits + 1 + MaxDecimals + 1;

struct TapeRow {
    RowKind kind = RowKind::Amount;
    // The operator pending when the row began: what a calculation performs,
    // and what a desk row or a reference number found.
    char lineOperator = ' ';
    bool percent = false;  // a calculation ended by "%"
    char operandText[RowTextSize] = {};
    // The note (a title's text) in the rows' note store: 0 for none, else
    // one more than where it starts. Most rows have none, so a row keeps
    // only this.
    uint32_t note = 0;
};

// Rows between two kept states. A window of rows is computed from the state
// before it, so this bounds the work of drawing one.
constexpr size_t CheckpointInterval = 4096;

// The engine's registers before a row; the pending operator is the row's own.
struct RowCheckpoint {
    APM runningResult = nullptr;
    APM grandTotal = nullptr;
    uint64_t items = 0;
    uint64_t totals = 0;
};

// Notes are kept in blocks of this many bytes, each note its length byte
// and its text, whole within one block. A block is never moved, so a note
// kept stays where it is.
constexpr size_t NoteBlockSize = 65536;
// The store's offsets are 32-bit: so many blocks at most.
constexpr size_t MaxNoteBlocks = 65535;

struct NoteStore {
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t used = 0;  // bytes taken in the last block
};

struct TapeRows {
    std::deque<TapeRow> rows;
    NoteStore notes;
    // [k] holds the state before row k * CheckpointInterval; those kept are
    // always a prefix that is right for the rows as they stand.
    std::vector<RowCheckpoint> checkpoints;
    char textBuffer[TextBufferSize] = {};
};

// What a row showed when it was run again.
struct RowShown {
    size_t index;  // from 0
    const TapeRow* row;
    DeskRow shown;  // a calculation's or a desk row's result and count; nothing for a reference
};
using RowVisitor = void (*)(void* context, const RowShown& shown);

// No rows and the state of a new tape; false when it could not be made.
bool startTapeRows(TapeRows& rows);
// Gives back the kept states; garbage collection is the caller's.
void disposeTapeRows(TapeRows& rows);

// A calculation line as typed: the pending operator, the operand text (sign
// byte, typed characters, zero byte) and whether "%" ended it.
TapeRow amountRow(char lineOperator, const char* operandText, bool percent);
// A desk row or a reference number (its number as typed, or null).
TapeRow deskRow(RowKind kind, char lineOperator, const char* operandText = nullptr);
// A title; its text is the note it is appended with.
TapeRow titleRow();

// A row the tape has just run, with its note (empty: none; at most
// MaxNoteLength characters are kept); `after` is the engine once it ran,
// from which the state before the next row is kept when one is due. False
// when that state or the note could not be kept (the row is kept all the
// same).
bool appendRow(TapeRows& rows, TapeRow row, const TapeEngine& after, std::string_view note = {});
// The same for a calculation line, made in place.
bool appendAmountRow(TapeRows& rows, char lineOperator, const char* operandText, bool percent,
                     const TapeEngine& after, std::string_view note = {});
// The same in two steps, for a caller whose operand text the line's result
// then replaces: the row as typed, before the tape runs it; then, once it
// has, the state after it when one is due. False when the note, or the
// state, could not be kept.
bool appendTypedAmountRow(TapeRows& rows, char lineOperator, const char* operandText, bool percent,
                          std::string_view note = {});
bool keepDueState(TapeRows& rows, const TapeEngine& after);

// A row's note, or a title's text; empty when it has none. Valid while the
// rows are.
std::string_view rowNote(const TapeRows& rows, const TapeRow& row);
// Gives a row a new note (empty: none), which computes nothing. A title
// keeps its text: an empty one is refused. False, and nothing changed,
// when there is no such row or the store is full.
bool changeNote(TapeRows& rows, size_t index, std::string_view note);

// The changes a row can take; each false, and nothing changed, when the row
// cannot take it: desk rows and titles take none of them, a reference number
// only a new number, and an operator only one of "+", "-", "*", "/", "^".
bool changeAmount(TapeRows& rows, size_t index, const char* operandText);
bool changeOperator(TapeRows& rows, size_t index, char lineOperator);
bool togglePercent(TapeRows& rows, size_t index);
// Any row can go. The first row taking its operator with it would give the
// new first one an operator that nothing before it fed, so the next
// calculation takes the first row's instead; a calculation after a removed
// total or subtotal takes the operator that was pending before it, when its
// own is the one the desk row left. Titles between count for neither.
bool removeRow(TapeRows& rows, size_t index);
// The rows from `count` on are dropped.
void truncateRows(TapeRows& rows, size_t count);

// The engine as it stood before row `index` (or after the last row, for the
// row count), from the nearest state kept. False after a shortage of memory.
bool rewindTape(TapeRows& rows, TapeEngine& tape, size_t index);
// Rewinds to row `from` and runs every row from there to the end, each
// handed to `visit` when one is given. The engine is left as the last row
// left it; the operator pending after it is the caller's to set.
bool recomputeRows(TapeRows& rows, TapeEngine& tape, size_t from, RowVisitor visit = nullptr,
                   void* context = nullptr);

// Rewinds to row `from` and runs `count` rows from there (fewer at the
// end), each handed to `visit`: a window of rows as the tape shows them.
bool runRowWindow(TapeRows& rows, TapeEngine& tape, size_t from, size_t count, RowVisitor visit,
                  void* context);

#endif
