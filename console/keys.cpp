#include "console/keys.h"

#include <array>

#include "console/console.h"

namespace {

constexpr unsigned char Escape = 0x1B;
constexpr uint32_t ParameterCap = 10000;  // beyond any key number; keeps the sum small

constexpr KeyScan needMore() { return KeyScan{0, 0}; }

constexpr KeyScan keyOf(uint16_t code, size_t length) {
    return KeyScan{code, static_cast<uint16_t>(length)};
}

bool isFinalByte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }
bool isParameterByte(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediateByte(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool isPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// Keys of the form ESC "[" number "~" (VT220 editing and function keys).
uint16_t tildeKey(uint32_t number) {
    switch (number) {
        case 1:
        case 7:
            return KeyHome;
        case 2:
            return KeyInsert;
        case 3:
            return KeyDelete;
        case 4:
        case 8:
            return KeyEnd;
        case 5:
            return KeyPageUp;
        case 6:
            return KeyPageDown;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return static_cast<uint16_t>(KeyF1 + (number - 11));
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return static_cast<uint16_t>(KeyF1 + 5 + (number - 17));
        case 23:
            return KeyF11;
        case 24:
            return KeyF12;
        default:
            return KeyUnknownSequence;
    }
}

// Final bytes shared by ESC "[" and ESC "O" (cursor keys, Home, End, F1-F4).
uint16_t cursorKey(unsigned char final) {
    switch (final) {
        case 'A':
            return KeyUp;
        case 'B':
            return KeyDown;
        case 'C':
            return KeyRight;
        case 'D':
            return KeyLeft;
        case 'H':
            return KeyHome;
        case 'F':
            return KeyEnd;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return static_cast<uint16_t>(KeyF1 + (final - 'P'));
        default:
            return KeyUnknownSequence;
    }
}

uint16_t csiKey(unsigned char final, uint32_t firstNumber) {
    if (final == '~') return tildeKey(firstNumber);
    if (final == 'Z') return KeyShiftTab;
    return cursorKey(final);
}

// The numeric keypad in application mode sends ESC "O" and a letter; it
// types the same characters as the main keys.
uint16_t ss3Key(unsigned char final) {
    if (final >= 'p' && final <= 'y') return static_cast<uint16_t>('0' + (final - 'p'));
    switch (final) {
        case 'j':
            return '*';
        case 'k':
            return '+';
        case 'l':
            return ',';
        case 'm':
            return '-';
        case 'n':
            return '.';
        case 'o':
            return '/';
        case 'X':
            return '=';
        case 'M':
            return KeyEnter;
        default:
            return cursorKey(final);
    }
}

// ESC, an introducer ("[" or "O"), parameter and intermediate bytes, a final
// byte. Only the first number matters; modifiers (";5") are read and dropped.
KeyScan scanSequence(const unsigned char* bytes, size_t count, bool settled, bool isCsi) {
    uint32_t firstNumber = 0;
    bool inFirstNumber = true;
    bool plain = true;  // no private marker or intermediate byte
    for (size_t i = 2; i < count && i < KeyMaxSequence; ++i) {
        const unsigned char c = bytes[i];
        if (isFinalByte(c)) {
            if (!plain) return keyOf(KeyUnknownSequence, i + 1);
            const uint32_t number = firstNumber == 0 ? 1 : firstNumber;
            return keyOf(isCsi ? csiKey(c, number) : ss3Key(c), i + 1);
        }
        if (c >= '0' && c <= '9') {
            if (inFirstNumber && firstNumber < ParameterCap)
                firstNumber = firstNumber * 10 + static_cast<uint32_t>(c - '0');
        } else if (c == ';') {
            inFirstNumber = false;
        } else if (isParameterByte(c) || isIntermediateByte(c)) {
            plain = false;
        } else {
            // A control byte cuts the sequence short; it is a key of its own.
            return keyOf(KeyUnknownSequence, i);
        }
    }
    if (count >= KeyMaxSequence) return keyOf(KeyUnknownSequence, KeyMaxSequence);
    return settled ? keyOf(KeyUnknownSequence, count) : needMore();
}

// The Linux console sends F1 to F5 as ESC "[" "[" and a letter A to E.
KeyScan scanConsoleFunctionKey(const unsigned char* bytes, size_t count, bool settled) {
    if (count < 4) return settled ? keyOf(KeyUnknownSequence, count) : needMore();
    const unsigned char letter = bytes[3];
    if (letter >= 'A' && letter <= 'E')
        return keyOf(static_cast<uint16_t>(KeyF1 + (letter - 'A')), 4);
    return keyOf(KeyUnknownSequence, isPrintable(letter) ? 4 : 3);
}

KeyScan scanEscape(const unsigned char* bytes, size_t count, bool settled) {
    if (count < 2) return settled ? keyOf(KeyEscape, 1) : needMore();
    const unsigned char next = bytes[1];
    if (next == '[') {
        if (count >= 3 && bytes[2] == '[') return scanConsoleFunctionKey(bytes, count, settled);
        return scanSequence(bytes, count, settled, true);
    }
    if (next == 'O') return scanSequence(bytes, count, settled, false);
    if (isPrintable(next)) return keyOf(static_cast<uint16_t>(KeyAltBase + next), 2);
    return keyOf(KeyEscape, 1);  // ESC ESC, ESC and a control byte: the first is ESC
}

uint16_t plainKey(unsigned char byte) { return PlainKeyCodes[byte]; }

}  // namespace

KeyScan scanKey(const unsigned char* bytes, size_t count, bool settled) {
    if (bytes == nullptr || count == 0) return needMore();
    if (bytes[0] == Escape) return scanEscape(bytes, count, settled);
    return keyOf(plainKey(bytes[0]), 1);
}
