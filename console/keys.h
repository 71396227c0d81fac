// Key decoding: the bytes a terminal sends for one key, turned into the
// console's key codes. Ordinary bytes give their own code; the escape
// sequences of cursor, function and editing keys give codes of 100h and more,
// so that none of them can be taken for a digit, an operator or ESC.
#ifndef TALLY_KEYS_H
#define TALLY_KEYS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/console.h"

// Codes of the special keys: 100h plus the second code a PC keyboard gives
// for the same key, so they keep the values the calculator was built around.
constexpr uint16_t KeyCtrlSpace = 0x103;  // a NUL byte
constexpr uint16_t KeyShiftTab = 0x10F;
constexpr uint16_t KeyF1 = 0x13B;  // F1 to F10 follow one another
constexpr uint16_t KeyHome = 0x147;
constexpr uint16_t KeyUp = 0x148;
constexpr uint16_t KeyPageUp = 0x149;
constexpr uint16_t KeyLeft = 0x14B;
constexpr uint16_t KeyRight = 0x14D;
constexpr uint16_t KeyEnd = 0x14F;
constexpr uint16_t KeyDown = 0x150;
constexpr uint16_t KeyPageDown = 0x151;
constexpr uint16_t KeyInsert = 0x152;
constexpr uint16_t KeyDelete = 0x153;
constexpr uint16_t KeyF11 = 0x185;
constexpr uint16_t KeyF12 = 0x186;
// No key: the terminal's size changed while a view was shown.
constexpr uint16_t KeyResize = 0x1FE;
// A sequence that is well formed but names no key we know, or one cut short.
constexpr uint16_t KeyUnknownSequence = 0x1FF;
// ESC followed at once by a printable byte: what terminals send for Alt+key.
constexpr uint16_t KeyAltBase = 0x200;

// The longest escape sequence accepted; a longer one is cut off there.
constexpr size_t KeyMaxSequence = 32;

// One decoded key: its code and the number of bytes it took. A length of 0
// means the bytes so far begin a key (or there are none) and more are needed.
struct KeyScan {
    uint16_t code;
    uint16_t length;
};

// Decodes the key at the start of bytes[0..count). With `settled` set no more
// bytes are coming soon (the ESC timeout passed, or input ended): a lone ESC is
// then the ESC key and a sequence cut short is KeyUnknownSequence.
KeyScan scanKey(const unsigned char* bytes, size_t count, bool settled);

// The code of a byte that is a key by itself (any byte but ESC): its own
// value, but for the few bytes that terminals send for other keys. Inline, so
// that taking an ordinary key from the input block costs a table look-up.
inline constexpr std::array<uint16_t, 256> PlainKeyCodes = [] {
    std::array<uint16_t, 256> codes{};
    for (uint16_t value = 0; value < 256; ++value) codes[value] = value;
    codes[0x00] = KeyCtrlSpace;
    codes[0x7F] = KeyBackspace;  // what most terminals send for Backspace
    codes['\n'] = KeyEnter;
    codes['\r'] = KeyEnter;
    return codes;
}();
constexpr unsigned char KeyEscapeByte = 0x1B;

#endif
