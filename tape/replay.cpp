#include "tape/replay.h"

#include "tape/text.h"

namespace {

std::string_view shownText(const LineResult& computed) {
    if (computed.outcome == LineOutcome::Result) return {computed.text, computed.length};
    const char* message = computed.outcome == LineOutcome::Failed ? failureMessage(computed.code)
                                                                  : InternalErrorMessage;
    return {message, dollarLength(message)};
}

// A failure the log shows as nothing after " = " agrees with any failure.
bool agrees(std::string_view logged, const LineResult& computed) {
    if (computed.outcome != LineOutcome::Result && logged.empty()) return true;
    return logged == shownText(computed);
}

// Learns the tape's separator from a line that shows one.
bool keepSeparator(TapeReplay& replay, char separator) {
    if (separator == '\0') return true;
    if (replay.separator != '\0' && replay.separator != separator) return false;
    replay.separator = separator;
    return true;
}

bool startTape(TapeReplay& replay) {
    disposeTapeValues(replay.tape);
    replay.tape.settings = replay.settings;
    replay.separator = '\0';
    replay.tapeClosed = false;
    if (!createTapeValues(replay.tape)) return false;
    return !replay.keepRows || startTapeRows(replay.rows);
}

// With the line's note, so that the rows stand as the tape kept them.
void keepRow(TapeReplay& replay, TapeRow row) {
    if (replay.keepRows) appendRow(replay.rows, row, replay.tape, replay.line.note);
}

// The tape as it stood before the row named, whose line and those below
// follow the marker.
ReplayStep rewindToCorrection(TapeReplay& replay, uint64_t line) {
    const size_t rows = replay.rows.rows.size();
    if (!replay.keepRows || replay.tapeClosed || line > rows)
        return {ReplayOutcome::Refused, LogLineFault::NotTapeLine};
    const auto index = static_cast<size_t>(line - 1);
    if (!rewindTape(replay.rows, replay.tape, index)) return {ReplayOutcome::OutOfMemory};
    truncateRows(replay.rows, index);
    return {ReplayOutcome::Corrected};
}

// The line's pending operator is what the keys before it left: the key that
// ended the line before, or an operator key pressed on an empty operand
// after it. The key that ended this line matters to it only as "%" or not;
// what it leaves pending the next line shows. A line that the file ends
// inside (`endsInside`) agrees as far as its result goes.
ReplayStep replayCalculation(TapeReplay& replay, const LogLine& line, bool endsInside) {
    replay.tape.settings.separator =
        replay.separator != '\0' ? replay.separator : replay.settings.separator;
    takeOperatorKey(replay.tape, static_cast<unsigned char>(line.pendingOperator));
    const int16_t readCode = readTapeOperand(replay.tape, line.operandText);
    const uint16_t key = line.percent ? '%' : ' ';
    const LineResult computed = completeTapeLine(replay.tape, readCode, key, replay.textBuffer);
    replay.computed = computed;
    if (replay.keepRows)
        appendAmountRow(replay.rows, line.pendingOperator, line.operandText, line.percent,
                        replay.tape, line.note);
    const std::string_view shown = shownText(computed);
    if (agrees(line.result, computed)) {
        ++replay.lines;
        return {ReplayOutcome::Agrees};
    }
    if (endsInside && line.result.empty()) return {ReplayOutcome::LeftOut};
    ++replay.lines;
    if (endsInside && shown.starts_with(line.result)) {
        ReplayStep step{ReplayOutcome::Agrees};
        step.cut = true;
        return step;
    }
    ++replay.differing;
    return {ReplayOutcome::Differs, LogLineFault::None, line.result, shown};
}

RowKind rowKindOf(DeskKey key) {
    if (key == DeskKey::Subtotal) return RowKind::Subtotal;
    if (key == DeskKey::GrandTotal) return RowKind::GrandTotal;
    return RowKind::Total;
}

// A desk row agrees when its count and its value do; the count follows from
// the lines replayed since the last total.
ReplayStep replayDeskRow(TapeReplay& replay, const LogLine& line, bool endsInside) {
    ++replay.lines;
    replay.tape.settings.separator =
        replay.separator != '\0' ? replay.separator : replay.settings.separator;
    const char pending = replay.tape.pendingOperator;
    const DeskRow row = takeDeskKey(replay.tape, line.deskKey, replay.textBuffer);
    replay.computed = row.result;
    replay.count = row.count;
    keepRow(replay, deskRow(rowKindOf(line.deskKey), pending));
    const std::string_view count(replay.countText,
                                 formatDeskCount(replay.countText, line.deskKey, row.count));
    if (count == line.countText && agrees(line.result, row.result)) return {ReplayOutcome::Agrees};
    // The last line of a file that ends inside its value agrees as far as it goes.
    if (endsInside && count == line.countText && !line.result.empty() &&
        shownText(row.result).starts_with(line.result)) {
        ReplayStep step{ReplayOutcome::Agrees};
        step.cut = true;
        return step;
    }
    ++replay.differing;
    return {ReplayOutcome::Differs, LogLineFault::None, line.result,
            shownText(row.result),  line.countText,     count};
}

ReplayStep replayLine(TapeReplay& replay, std::string_view bytes, bool endsInside) {
    if (holdsBinary(bytes)) return {ReplayOutcome::Refused, LogLineFault::Binary};
    if (uint64_t corrected = 0; parseCorrectionMarker(bytes, &corrected))
        return rewindToCorrection(replay, corrected);
    LogLine& line = replay.line;
    line = LogLine{};
    LineCut cut = LineCut::None;
    const LogLineFault fault =
        endsInside ? parseCutLogLine(bytes, &line, &cut) : parseLogLine(bytes, &line);
    if (fault != LogLineFault::None) {
        // A marker the file's end cut short changes nothing: the rows it
        // would have begun never reached the file.
        if (endsInside && isCutCorrectionMarker(bytes)) return {ReplayOutcome::LeftOut};
        return {ReplayOutcome::Refused, fault};
    }
    // A log continued with /append goes on after its closing line with a
    // tape of its own.
    if (replay.tapeClosed && !startTape(replay)) return {ReplayOutcome::OutOfMemory};
    if (cut == LineCut::BeforeResult) return {ReplayOutcome::LeftOut};
    if (!keepSeparator(replay, line.separator))
        return {ReplayOutcome::Refused, LogLineFault::MixedSeparators};
    replay.tapeClosed = line.closing;
    if (line.closing) {
        ReplayStep step{ReplayOutcome::Closing};
        step.cut = line.result != LogClosingWord;
        return step;
    }
    if (line.kind == LogLineKind::Reference) {
        keepRow(replay, deskRow(RowKind::Reference, replay.tape.pendingOperator, line.operandText));
        return {ReplayOutcome::Reference};
    }
    // A title is a row of its own, so that a marker counts it as the tape did.
    if (line.kind == LogLineKind::Title) {
        keepRow(replay, titleRow());
        return {ReplayOutcome::Title};
    }
    // A file that ends inside a note has the whole result before it.
    const bool resultEndsInside = endsInside && bytes.find(LogNoteMark) == std::string_view::npos;
    if (line.kind == LogLineKind::Desk) return replayDeskRow(replay, line, resultEndsInside);
    return replayCalculation(replay, line, resultEndsInside);
}

}  // namespace

bool startReplay(TapeReplay& replay, const TapeSettings& settings) {
    replay.settings = settings;
    replay.lines = replay.differing = 0;
    return startTape(replay);
}

ReplayStep replayLogLine(TapeReplay& replay, std::string_view line) {
    return replayLine(replay, line, false);
}

ReplayStep replayCutLogLine(TapeReplay& replay, std::string_view line) {
    return replayLine(replay, line, true);
}

void endReplay(TapeReplay& replay) {
    disposeTapeRows(replay.rows);
    disposeTapeValues(replay.tape);
}
