// Saved log lines run again through the engine, one at a time, and each
// result compared with the one the log holds, as the tape shows it. The
// caller owns the file and hands over its lines; nothing here reads one.
#ifndef TALLY_TAPE_REPLAY_H
#define TALLY_TAPE_REPLAY_H

#include <cstdint>
#include <string_view>

#include "tape/logline.h"
#include "tape/rows.h"
#include "tape/tape.h"

struct TapeReplay {
    TapeEngine tape;
    TapeSettings settings;  // the separator stands for the tape's until a line shows one
    char separator = '\0';  // the tape's, once a line of it has shown one
    bool tapeClosed = false;
    uint64_t lines = 0;  // calculation lines and desk rows replayed
    uint64_t differing = 0;
    char textBuffer[TextBufferSize] = {};
    char countText[DeskCountSize] = {};  // a desk row's count as computed
    // After each step: the line as read, and for a calculation or a desk
    // row what it computed (whole with settings.wholeResults) and its count.
    LogLine line = {};
    LineResult computed = {};
    uint64_t count = 0;
    // The current tape's rows, so that a correction can rewind to the line
    // it names. A caller that knows the log holds no correction may leave
    // them out before startReplay; a marker line is then no tape line.
    bool keepRows = true;
    TapeRows rows;
};

enum class ReplayOutcome : uint8_t {
    Agrees,
    Differs,
    Closing,      // the closing line of a tape; a line after it starts a new tape
    LeftOut,      // a last line that ends before its result: nothing to compare
    Reference,    // a reference number, which computes nothing
    Title,        // a title line: nothing computed, the tape unchanged
    Corrected,    // a marker: the lines after it are the tape's from the line it names
    Refused,      // the line is no tape line: `fault` says why
    OutOfMemory,  // the values of a new tape could not be made
};

struct ReplayStep {
    ReplayOutcome outcome;
    LogLineFault fault = LogLineFault::None;
    std::string_view logged = {};    // after Differs: the result the log holds
    std::string_view computed = {};  // after Differs: the line's result as the tape shows it
    // After a desk row Differs: its count and word as logged and as
    // computed ("3 items"); empty for any other line.
    std::string_view loggedCount = {};
    std::string_view computedCount = {};
    bool cut = false;  // a last line stops inside its result: it agrees as far as it goes
};

// A tape as the program starts it: 0, nothing pending. False when its values
// could not be made.
bool startReplay(TapeReplay& replay, const TapeSettings& settings);
// One whole line, without its line end. The texts of a step stay valid until
// the next line. A line's note is no part of what is compared. Each closing
// line ends a tape: the line after it starts a new one from 0, whose
// separator may differ (a log continued another day). A correction's marker
// line rewinds the tape to its state before the row it names, and the lines
// after it are that row and the ones below; a marker that names no row of the
// tape is no tape line.
ReplayStep replayLogLine(TapeReplay& replay, std::string_view line);
// The last line of a file that lacks its line end, compared as far as it
// goes: a line that lacks only its line end is replayed like any other; a
// result that stops short agrees when the tape's begins with it (`cut` says
// so); a line that ends before its result, or where the tape shows a result
// the line has none of yet, is left out.
ReplayStep replayCutLogLine(TapeReplay& replay, std::string_view line);
// Gives back the tape's values; garbage collection is the caller's.
void endReplay(TapeReplay& replay);

#endif
