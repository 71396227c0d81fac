#include "frontend/editor.h"

#include "console/console.h"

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
    RefusedKeys* refused;  // null: refusals are not kept
};

bool hasSeparator(const OperandEntry& entry) { return entry.separatorIndex >= 0; }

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
    printDollar(" $");
    printDollar(entry.text);
    moveCursorColumn(-1);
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
    if (!hasSeparator(entry)) return entry.typedLength < entry.maxIntegerDigits;
    const int32_t decimals = int32_t{entry.typedLength} - 1 - entry.separatorIndex;
    return decimals < entry.maxDecimals;
}

// Out of line: a key is seldom refused, and a taken one keeps a short path.
[[gnu::noinline]] void refuseKey(OperandEntry& entry, char key) {
    RefusedKeys* refused = entry.refused;
    if (refused == nullptr) return;
    if (refused->count < RefusedKeys::Kept) {
        refused->keys[refused->count] = key;
        refused->count = static_cast<int16_t>(refused->count + 1);
    } else {
        refused->more = true;
    }
}

void typeDigit(OperandEntry& entry, char digit) {
    if (digitFits(entry)) {
        appendCharacter(entry, digit);
    } else {
        refuseKey(entry, digit);
    }
}

// How many more digits the operand takes.
int16_t digitRoom(const OperandEntry& entry) {
    if (!hasSeparator(entry))
        return static_cast<int16_t>(entry.maxIntegerDigits - entry.typedLength);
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
    if (hasSeparator(entry)) {
        refuseKey(entry, key);
        return;
    }
    entry.separatorIndex = entry.typedLength;
    appendCharacter(entry, entry.separator);
}

void flipSign(OperandEntry& entry) {
    entry.text[0] = entry.text[0] == NegativeSign ? PositiveSign : NegativeSign;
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
        case KeyEnter:
        case KeyEscape:
        case '%':
        case '*':
        case '+':
        case '-':
        case '/':
        case '^':
            break;
        default:
            return false;
    }
    if (!drawn) {
        endText(entry);
        redraw(entry);
    }
    if (key == '%') printChar('%');
    *result = key == KeyEnter ? uint16_t{' '} : key;
    return true;
}

}  // namespace

// Where no screen shows the row while it is built, it is drawn once, when the
// entry ends; buffered digits are taken in runs. Each redraw covers the cells
// the one before it wrote, so the last one leaves the row as a redraw after
// every key would.
uint16_t editOperand(char* text, int16_t maxIntegerDigits, int16_t maxDecimals, char separator,
                     RefusedKeys* refused) {
    OperandEntry entry{text, 0, -1, maxIntegerDigits, maxDecimals, separator, refused};
    text[0] = PositiveSign;
    const bool drawEveryKey = consoleDrawsRows();
    for (;;) {
        typeBufferedDigits(entry);
        if (drawEveryKey) {
            endText(entry);
            redraw(entry);
        }
        const uint16_t key = readKey();
        if (isIgnoredCode(key)) continue;
        uint16_t result = 0;
        if (actOnKey(entry, key, &result, drawEveryKey)) {
            endText(entry);
            return result;
        }
    }
}
