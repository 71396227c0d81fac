// Operand entry: one operand typed on the current tape line, redrawn after
// every key so that its last integer digit stays in column 12.
#ifndef TALLY_EDITOR_H
#define TALLY_EDITOR_H

#include <cstdint>

#include "tape/logline.h"

// Tab: with notes, opens the line's note, or a title on an empty entry.
constexpr uint16_t KeyTab = 0x09;
// Where a note on an amount line is drawn while it is typed, and where it
// stands beside a short result.
constexpr int16_t NoteColumn = 40;

struct NoteEntry;

// What an entry takes beyond the operand's own keys.
struct EntryRules {
    // Add mode: an amount typed without a separator counts in cents and is
    // shown as it counts (1 as 0.01); it takes two digits more. A key that
    // would take it as typed ("%", "#", the separator) is refused while it
    // has more digits than an operand's integer part holds.
    bool cents = false;
    // The desk keys of an adding tape: T or t, G or g and "=" end an empty
    // entry, "#" one with characters typed; otherwise they are ignored.
    bool deskKeys = false;
    // Notes: Tab opens this note of the line (typed again when it holds
    // text), or ends an empty entry for a title; null: Tab is ignored.
    NoteEntry* note = nullptr;
    // Up on an empty entry ends it (KeyUp), for the correction of earlier
    // rows; otherwise the cursor keys are ignored.
    bool opensCorrections = false;
    // A key already read that the entry takes before any other (the digit
    // that started a new amount for a row being corrected); 0: none.
    uint16_t firstKey = 0;
};

// The digit and separator keys an entry refused (a digit beyond the limits,
// a second separator), in the order they came: the first `Kept` of them.
struct RefusedKeys {
    static constexpr int16_t Kept = 24;
    char keys[Kept] = {};
    int16_t count = 0;  // of those kept
    bool more = false;  // more were refused than are kept
};

// A note or a title as typed: printable ASCII only, at most MaxNoteLength
// characters.
struct NoteEntry {
    char text[MaxNoteLength] = {};
    int16_t length = 0;
    // Keys the note did not take (one past the limit, a byte that is no
    // printable ASCII), kept when given.
    RefusedKeys* refused = nullptr;
};

// Types into `note`, drawn from `column` where the row is shown while it is
// built, until Enter or Tab keeps it or ESC drops it (the note is then
// empty and its cells blank). Backspace takes one character back; special
// keys are ignored. True when kept.
bool editNote(NoteEntry& note, int16_t column);

// text: at least maxIntegerDigits + maxDecimals + 4 bytes. On return it holds
// the sign (" " or "-"), the characters as the row shows them (in add mode an
// amount in cents with its separator, unless "%" or "#" ended it), a zero
// byte and "$". Returns the ending key: "+", "-", "*", "/", "^", "%", " " for
// Enter, or ESC (1Bh); with the desk keys also "T", "G", "=" and "#"; with
// notes KeyTab for a title; KeyUp when the rules open the corrections. Keys
// refused are added to `refused` when it is given.
uint16_t editOperand(char* text, int16_t maxIntegerDigits, int16_t maxDecimals, char separator,
                     EntryRules rules = {}, RefusedKeys* refused = nullptr);

#endif
