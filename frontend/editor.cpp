#include "frontend/editor.h"

#include <algorithm>

#include "console/console.h"
#include "console/keys.h"
#include "tape/tape.h"

namespace {

// The operand is drawn so that its last integer digit lands one column right
// of this one; the separator then stands in the column after that.
constexpr int16_t AnchorBase = 11;

constexpr char PositiveSign = ' ';
constexpr char NegativeSign = '-';

// The editor reacts to codes 08h..73h only; everything else (special keys
// included) is ignored before the key table is consulted.
constexpr uint16_t FirstHandledKey = 0x08;
constexpr uint16_t HandledKeySpan = 0x6B;

struct OperandEntry {
    char* text;
    int16_t typedLength;
    int16_t separatorIndex;  // among the typed characters; -1 while there is none
    int16_t maxIntegerDigits;
    int16_t maxDecimals;
    char separator;
    EntryRules rules;
    // In add mode, the cells the last redraw covered (from the anchor up to
    // the cleared cell); -1 before the first.
    int16_t drawnFrom;
    int16_t drawnTo;
    RefusedKeys* refused;  // null: refusals are not kept
};

bool hasSeparator(const OperandEntry& entry) { return entry.separatorIndex >= 0; }

// Add mode shows an amount typed without a separator as it counts.
bool shownInCents(const OperandEntry& entry) {
    return entry.rules.cents && !hasSeparator(entry) && entry.typedLength > 0;
}

// Digits that fit an operand's integer part: more are an add-mode amount's
// alone, which a key that takes the amount as typed must not end.
bool exceedsIntegerPart(const OperandEntry& entry) {
    return !hasSeparator(entry) && entry.typedLength > entry.maxIntegerDigits;
}

// The digits an amount in cents has before its separator ("0" for less
// than a unit).
int16_t wholeDigitsInCents(const OperandEntry& entry) {
    return static_cast<int16_t>(
        entry.typedLength > AddModePlaces ? entry.typedLength - AddModePlaces : 1);
}

// The most characters while there is no separator.
int16_t integerRoom(const OperandEntry& entry) {
    return entry.rules.cents ? static_cast<int16_t>(entry.maxIntegerDigits + AddModePlaces)
                             : entry.maxIntegerDigits;
}

void endText(OperandEntry& entry) {
    entry.text[entry.typedLength + 1] = '\0';
    entry.text[entry.typedLength + 2] = '$';
}

int16_t anchorColumn(const OperandEntry& entry) {
    const int16_t typedBeforeSeparator =
        hasSeparator(entry) ? entry.separatorIndex : entry.typedLength;
    return static_cast<int16_t>(AnchorBase - typedBeforeSeparator);
}

// A blank, the sign, the typed characters and the zero byte (which clears the
// cell after the operand); the cursor then rests on that cleared cell.
void redraw(const OperandEntry& entry) {
    setCursorColumn(anchorColumn(entry));
    printChar(' ');
    printCells(entry.text, static_cast<size_t>(entry.typedLength) + 2);
    moveCursorColumn(-1);
}

void blankCells(int16_t from, int16_t to) {
    if (from >= to) return;
    setCursorColumn(from);
    for (int16_t column = from; column < to; ++column) printChar(' ');
}

// Add mode: the amount as it counts, or as typed, drawn like an operand.
// The text may shrink on either side and its separator come and go, so the
// cells the last redraw covered and this one does not are blanked first.
void redrawInAddMode(OperandEntry& entry, bool asTyped) {
    char counted[TextBufferSize];
    const char* shown = entry.text;
    int16_t anchor = anchorColumn(entry);
    if (!asTyped && shownInCents(entry)) {
        for (int16_t i = 0; i <= entry.typedLength; ++i) counted[i] = entry.text[i];
        placeCentsSeparator(counted, entry.typedLength, entry.separator);
        shown = counted;
        anchor = static_cast<int16_t>(AnchorBase - wholeDigitsInCents(entry));
    }
    int16_t shownLength = 0;
    while (shown[shownLength + 1] != '\0') ++shownLength;
    const int16_t end = static_cast<int16_t>(anchor + shownLength + 3);
    if (entry.drawnFrom >= 0) {
        blankCells(entry.drawnFrom, anchor < entry.drawnTo ? anchor : entry.drawnTo);
        blankCells(end > entry.drawnFrom ? end : entry.drawnFrom, entry.drawnTo);
    }
    entry.drawnFrom = anchor;
    entry.drawnTo = end;
    setCursorColumn(anchor);
    printDollar(" $");
    printDollar(shown);
    moveCursorColumn(-1);
}

// The operand as the entry shows it; `ending` with the key that ends it.
void drawEntry(OperandEntry& entry, uint16_t endingKey = 0) {
    if (entry.rules.cents) {
        redrawInAddMode(entry, endingKey == '%' || endingKey == '#');
    } else {
        redraw(entry);
    }
}

bool isIgnoredCode(uint16_t key) {
    return static_cast<uint16_t>(key - FirstHandledKey) > HandledKeySpan;
}

void appendCharacter(OperandEntry& entry, char ch) {
    entry.text[entry.typedLength + 1] = ch;
    entry.typedLength = static_cast<int16_t>(entry.typedLength + 1);
}

void removeLastCharacter(OperandEntry& entry) {
    if (entry.typedLength > 0) entry.typedLength = static_cast<int16_t>(entry.typedLength - 1);
    if (entry.separatorIndex >= entry.typedLength) entry.separatorIndex = -1;
}

bool digitFits(const OperandEntry& entry) {
    if (!hasSeparator(entry)) return entry.typedLength < integerRoom(entry);
    const int32_t decimals = int32_t{entry.typedLength} - 1 - entry.separatorIndex;
    return decimals < entry.maxDecimals;
}

// Out of line: a key is seldom refused, and a taken one keeps a short path.
[[gnu::noinline]] void keepRefusal(RefusedKeys* refused, char key) {
    if (refused == nullptr) return;
    if (refused->count < RefusedKeys::Kept) {
        refused->keys[refused->count] = key;
        refused->count = static_cast<int16_t>(refused->count + 1);
    } else {
        refused->more = true;
    }
}

void refuseKey(OperandEntry& entry, char key) { keepRefusal(entry.refused, key); }

void typeDigit(OperandEntry& entry, char digit) {
    if (digitFits(entry)) {
        appendCharacter(entry, digit);
    } else {
        refuseKey(entry, digit);
    }
}

// How many more digits the operand takes.
int16_t digitRoom(const OperandEntry& entry) {
    if (!hasSeparator(entry)) return static_cast<int16_t>(integerRoom(entry) - entry.typedLength);
    const int32_t decimals = int32_t{entry.typedLength} - 1 - entry.separatorIndex;
    return static_cast<int16_t>(entry.maxDecimals - decimals);
}

// The digits already buffered, as many as fit, taken at once: no screen shows
// the row until the console waits for a key, and by then it is drawn. Digits
// that do not fit are left for readKey, which refuses them one by one.
void typeBufferedDigits(OperandEntry& entry) {
    const int16_t room = digitRoom(entry);
    if (room <= 0) return;
    const size_t taken =
        consoleTakeBufferedDigits(entry.text + entry.typedLength + 1, static_cast<size_t>(room));
    entry.typedLength = static_cast<int16_t>(entry.typedLength + static_cast<int16_t>(taken));
}

// Either separator key stores the caller's separator; there is no limit on
// where it may stand.
void typeSeparator(OperandEntry& entry, char key) {
    if (hasSeparator(entry) || exceedsIntegerPart(entry)) {
        refuseKey(entry, key);
        return;
    }
    entry.separatorIndex = entry.typedLength;
    appendCharacter(entry, entry.separator);
}

void flipSign(OperandEntry& entry) {
    entry.text[0] = entry.text[0] == NegativeSign ? PositiveSign : NegativeSign;
}

// The desk keys: T, G and "=" on an empty entry, "#" after characters typed;
// the letters in either case. 0 for any other key, and for one that does
// not act on the entry as it stands.
uint16_t deskKeyEnding(const OperandEntry& entry, uint16_t key) {
    const bool empty = entry.typedLength == 0;
    switch (key) {
        case 'T':
        case 't':
            return empty ? uint16_t{'T'} : uint16_t{0};
        case 'G':
        case 'g':
            return empty ? uint16_t{'G'} : uint16_t{0};
        case '=':
            return empty ? uint16_t{'='} : uint16_t{0};
        case '#':
            return !empty && !exceedsIntegerPart(entry) ? uint16_t{'#'} : uint16_t{0};
        default:
            return 0;
    }
}

// Add mode: the amount becomes what it counts, an operand with its
// separator, as the row has shown it.
void takeInCents(OperandEntry& entry) {
    entry.separatorIndex = wholeDigitsInCents(entry);
    entry.typedLength = placeCentsSeparator(entry.text, entry.typedLength, entry.separator);
}

// Draws the operand as it ends, unless every key has drawn it as it will
// stay; then ends the text. An amount in cents is taken as it counts, unless
// "%" or "#" takes it as typed.
void finishEntry(OperandEntry& entry, uint16_t key, bool drawn) {
    const bool asTyped = key == '%' || key == '#';
    const bool shownOtherwise = shownInCents(entry) && asTyped;
    if (shownInCents(entry) && !asTyped) takeInCents(entry);
    // Drawn once, the operand has nothing of an earlier drawing to blank.
    if (!drawn) {
        endText(entry);
        redraw(entry);
    } else if (shownOtherwise) {
        endText(entry);
        drawEntry(entry, key);
    }
}

// Applies one key; true when the key ends the entry, with *result set. An
// ending key draws the operand first unless every key has drawn it. One
// switch, digits first: this runs for every key of a tape.
bool actOnKey(OperandEntry& entry, uint16_t key, uint16_t* result, bool drawn) {
    switch (key) {
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            typeDigit(entry, static_cast<char>(key));
            return false;
        case '.':
        case ',':
            typeSeparator(entry, static_cast<char>(key));
            return false;
        case KeyBackspace:
            removeLastCharacter(entry);
            return false;
        case 'S':
        case 's':
            flipSign(entry);
            return false;
        case '%':
            if (entry.rules.cents && exceedsIntegerPart(entry)) return false;
            break;
        case KeyTab:
            if (entry.rules.note == nullptr) return false;
            if (entry.typedLength == 0 && entry.rules.note->length == 0) {
                *result = KeyTab;
                return true;
            }
            editNote(*entry.rules.note, NoteColumn);
            return false;
        case KeyEnter:
        case KeyEscape:
        case '*':
        case '+':
        case '-':
        case '/':
        case '^':
            break;
        default:
            if (!entry.rules.deskKeys) return false;
            key = deskKeyEnding(entry, key);
            if (key == 0) return false;
    }
    finishEntry(entry, key, drawn);
    if (key == '%') printChar('%');
    *result = key == KeyEnter ? uint16_t{' '} : key;
    return true;
}

// ---- Notes ----

// The note's text from `column`, over the cells the drawing before covered
// (`drawn` of them, which becomes the count this one covers).
void drawNote(const NoteEntry& note, int16_t column, int16_t* drawn) {
    blankCells(column, static_cast<int16_t>(std::min(column + *drawn, int{ConsoleColumns})));
    setCursorColumn(column);
    printAside(column, 0, note.text, static_cast<size_t>(note.length));
    *drawn = note.length;
}

// A key that does not close the note.
void typeIntoNote(NoteEntry& note, uint16_t key) {
    if (key == KeyBackspace) {
        if (note.length > 0) note.length = static_cast<int16_t>(note.length - 1);
    } else if (key >= KeyExtended) {
        // Cursor and function keys are no text, as they are no operand's.
    } else if (isNoteCharacter(static_cast<unsigned char>(key)) && note.length < MaxNoteLength) {
        note.text[note.length] = static_cast<char>(key);
        note.length = static_cast<int16_t>(note.length + 1);
    } else {
        keepRefusal(note.refused, static_cast<char>(key));
    }
}

}  // namespace

bool editNote(NoteEntry& note, int16_t column) {
    const bool drawEveryKey = consoleDrawsRows();
    int16_t drawn = 0;
    for (;;) {
        if (drawEveryKey) drawNote(note, column, &drawn);
        const uint16_t key = readKey();
        if (key == KeyEnter || key == KeyTab) return true;
        if (key == KeyEscape) {
            note.length = 0;
            if (note.refused != nullptr) *note.refused = RefusedKeys{};
            if (drawEveryKey) drawNote(note, column, &drawn);
            return false;
        }
        typeIntoNote(note, key);
    }
}

// Where no screen shows the row while it is built, it is drawn once, when the
// entry ends; buffered digits are taken in runs. Each redraw covers the cells
// the one before it wrote, so the last one leaves the row as a redraw after
// every key would.
uint16_t editOperand(char* text, int16_t maxIntegerDigits, int16_t maxDecimals, char separator,
                     EntryRules rules, RefusedKeys* refused) {
    OperandEntry entry{text,  0,  -1, maxIntegerDigits, maxDecimals, separator,
                       rules, -1, -1, refused};
    text[0] = PositiveSign;
    const bool drawEveryKey = consoleDrawsRows();
    uint16_t firstKey = rules.firstKey;
    for (;;) {
        if (firstKey == 0) typeBufferedDigits(entry);
        if (drawEveryKey) {
            endText(entry);
            drawEntry(entry);
        }
        const uint16_t key = firstKey != 0 ? firstKey : readKey();
        firstKey = 0;
        if (key == KeyUp && rules.opensCorrections && entry.typedLength == 0) return KeyUp;
        // "t" lies beyond the codes the operand's own keys use.
        if (isIgnoredCode(key) && !(key == 't' && rules.deskKeys)) continue;
        uint16_t result = 0;
        if (actOnKey(entry, key, &result, drawEveryKey)) {
            endText(entry);
            return result;
        }
    }
}
