/*
 * Lays out an operand as two padded fields that meet at the separator, so separators line up
 * between log lines while the integer part fits its width; also matches prefixes without regard to
 * ASCII case.
 */
#include "frontend/tapelog.h"

#include <cstring>

#include "frontend/logwriter.h"

namespace {

// The log writer gathers the pieces; blanks go in as runs.
void writeBlanks(int16_t handle, int32_t count) {
    static constexpr char Blanks[] = "                ";
    constexpr int32_t Run = sizeof Blanks - 1;
    // A count of zero or less writes nothing, so callers may subtract a length that exceeds the
    // width.
    for (; count > 0; count -= Run) {
        logWrite(handle, Blanks, static_cast<size_t>(count < Run ? count : Run));
    }
}

// Bytes of the sign and the integer digits: up to the separator or the end.
int32_t integerPartLength(const char* text, char separator) {
    int32_t k = 0;
    while (text[k] != '\0' && text[k] != separator) ++k;
    return k;
}

}  // namespace

char asciiLower(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 0x20);
    return c;
}

int16_t prefixMatch(const char* text, const char* prefix) {
    for (;; ++text, ++prefix) {
        // Tested before the end of text, so a text equal to the prefix still matches.
        if (*prefix == '\0') return 0;
        if (*text == '\0' || asciiLower(*text) != asciiLower(*prefix)) return -1;
    }
}

void logOperand(int16_t handle, const char* text, int16_t integerWidth, int16_t fractionWidth,
                char separator, uint16_t key) {
    const int32_t k = integerPartLength(text, separator);
    writeBlanks(handle, int32_t{integerWidth} - k);
    logWrite(handle, text, static_cast<size_t>(k));

    const size_t fraction = std::strlen(text + k);
    logWrite(handle, text + k, fraction);
    int32_t count = static_cast<int32_t>(fraction);
    if (key == '%') {
        logWrite(handle, "%", 1);
        ++count;
    }
    // The added one is the separator's cell: with fractionWidth 6, ".5" and "%" take 3 bytes,
    // leaving 4 blanks.
    writeBlanks(handle, int32_t{fractionWidth} + 1 - count);
}
