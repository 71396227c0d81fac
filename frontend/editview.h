// Correcting earlier rows (/edit): the tape's rows kept as typed, a cursor
// moved over them, a row's amount, operator, percent mark or note changed or
// the row removed, and every row from the topmost change on shown again, on the
// screen and in the log, after a marker line that names it. Nothing the log
// holds is rewritten: the correction is appended, as on a paper roll.
#ifndef TALLY_EDITVIEW_H
#define TALLY_EDITVIEW_H

#include <cstdint>
#include <string_view>

#include "frontend/editor.h"
#include "tape/rows.h"
#include "tape/tape.h"

struct TapeCorrections {
    bool keeping = false;  // rows are kept (/edit)
    bool notes = false;    // Tab edits the note of the cursor's row (/notes)
    TapeRows rows;
};

// Where the corrected rows go besides the screen.
struct CorrectionLog {
    bool logging = false;
    int16_t handle = -1;
};

// Starts keeping rows; false when the first kept state could not be made.
bool startCorrections(TapeCorrections& corrections);
// A row the tape has just shown, with its note or a title's text; nothing
// unless rows are kept.
void keepRow(TapeCorrections& corrections, TapeRow row, const TapeEngine& after,
             std::string_view note = {});
// A calculation line as typed, kept before the tape runs it (its result then
// takes the text's place); then, once it has, the state after it.
void keepTypedAmountRow(TapeCorrections& corrections, char lineOperator, const char* operandText,
                        bool percent, std::string_view note = {});
void keepAmountRowState(TapeCorrections& corrections, const TapeEngine& after);
// Whether there is a row to correct.
bool canCorrect(const TapeCorrections& corrections);
// Up on an empty entry: the cursor starts on the last row and the keys
// move it and change rows until ESC, or Down past the last row. When rows
// changed, "-- corrected from line N --" and the rows from N on follow on
// the screen and in the log, and the tape goes on from their result with
// the operator that was pending. The screen's row must be empty.
void correctRows(TapeCorrections& corrections, TapeEngine& tape, const CorrectionLog& log);
// The rows after a correction; the row the tape types next is one more.
uint64_t keptRowCount(const TapeCorrections& corrections);
// A row's note beside what the row shows (`drawn`; a title from its own
// column, with no gap), and after the line in the log, as one TAB and the
// text. The tape and the rows shown again after a correction both use it.
void showRowNote(std::string_view note, const CorrectionLog& log, bool drawn,
                 int16_t column = NoteColumn, int16_t gap = NoteGap);
void endCorrections(TapeCorrections& corrections);
// A desk row's key in column 0 and its count and word with the count's last
// digit where an operand's integer part ends ("T        2 items"); the tape
// and the rows shown again both draw it.
void drawDeskCount(DeskKey key, uint64_t count);

#endif
