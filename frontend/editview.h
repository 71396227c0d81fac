// Correcting earlier rows (/edit): the tape's rows kept as typed, a cursor
// moved over them, a row's amount, operator or percent mark changed or the
// row removed, and every row from the topmost change on shown again, on the
// screen and in the log, after a marker line that names it. Nothing the log
// holds is rewritten: the correction is appended, as on a paper roll.
#ifndef TALLY_EDITVIEW_H
#define TALLY_EDITVIEW_H

#include <cstdint>

#include "tape/rows.h"
#include "tape/tape.h"

struct TapeCorrections {
    bool keeping = false;  // rows are kept (/edit)
    TapeRows rows;
};

// Where the corrected rows go besides the screen.
struct CorrectionLog {
    bool logging = false;
    int16_t handle = -1;
};

// Starts keeping rows; false when the first kept state could not be made.
bool startCorrections(TapeCorrections& corrections);
// A row the tape has just shown; nothing unless rows are kept.
void keepRow(TapeCorrections& corrections, TapeRow row, const TapeEngine& after);
// A calculation line as typed (kept before its result takes the text's
// place), once the tape has run it.
void keepAmountRow(TapeCorrections& corrections, char lineOperator, const char* operandText,
                   bool percent, const TapeEngine& after);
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
void endCorrections(TapeCorrections& corrections);

#endif
