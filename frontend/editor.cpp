#include "frontend/editor.h"

#include "frontend/console.h"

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

void typeDigit(OperandEntry& entry, char digit) {
    if (digitFits(entry)) appendCharacter(entry, digit);
}

// Either separator key stores the caller's separator; there is no limit on
// where it may stand.
void typeSeparator(OperandEntry& entry) {
    if (hasSeparator(entry)) return;
    entry.separatorIndex = entry.typedLength;
    appendCharacter(entry, entry.separator);
}

void flipSign(OperandEntry& entry) {
    entry.text[0] = entry.text[0] == NegativeSign ? PositiveSign : NegativeSign;
}

bool isEndingOperator(uint16_t key) {
    return key == '*' || key == '+' || key == '-' || key == '/' || key == '^';
}

// Applies one key; true when the key ends the entry, with *result set. An
// ending key draws the operand first unless every key has drawn it.
bool actOnKey(OperandEntry& entry, uint16_t key, uint16_t* result, bool drawn) {
    const bool ends = key == KeyEnter || key == KeyEscape || key == '%' || isEndingOperator(key);
    if (ends) {
        if (!drawn) redraw(entry);
        if (key == '%') printChar('%');
        *result = key == KeyEnter ? uint16_t{' '} : key;
        return true;
    }
    if (key == KeyBackspace) {
        removeLastCharacter(entry);
    } else if (key == '.' || key == ',') {
        typeSeparator(entry);
    } else if (key >= '0' && key <= '9') {
        typeDigit(entry, static_cast<char>(key));
    } else if (key == 'S' || key == 's') {
        flipSign(entry);
    }
    return false;
}

}  // namespace

// Where no screen shows the row while it is built, it is drawn once, when the
// entry ends: each redraw covers the cells the one before it wrote, so the
// last one leaves the row as a redraw after every key would.
uint16_t editOperand(char* text, int16_t maxIntegerDigits, int16_t maxDecimals, char separator) {
    OperandEntry entry{text, 0, -1, maxIntegerDigits, maxDecimals, separator};
    text[0] = PositiveSign;
    const bool drawEveryKey = consoleDrawsRows();
    for (;;) {
        endText(entry);
        if (drawEveryKey) redraw(entry);
        const uint16_t key = readKey();
        if (isIgnoredCode(key)) continue;
        uint16_t result = 0;
        if (actOnKey(entry, key, &result, drawEveryKey)) return result;
    }
}
