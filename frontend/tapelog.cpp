#include "frontend/tapelog.h"

#include "frontend/console.h"

namespace {

void writeBlank(int16_t handle) { writeAll(handle, " ", 1); }

// writeAll takes a 16-bit length; a longer run goes out in pieces.
void writeBytes(int16_t handle, const char* bytes, int32_t count) {
    constexpr int32_t MaxPiece = 0xFFFF;
    while (count > 0) {
        const int32_t piece = count < MaxPiece ? count : MaxPiece;
        writeAll(handle, bytes, static_cast<uint16_t>(piece));
        bytes += piece;
        count -= piece;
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
        if (*prefix == '\0') return 0;
        if (*text == '\0' || asciiLower(*text) != asciiLower(*prefix)) return -1;
    }
}

void logOperand(int16_t handle, const char* text, int16_t integerWidth, int16_t fractionWidth,
                char separator, uint16_t key) {
    const int32_t k = integerPartLength(text, separator);
    for (int32_t blanks = int32_t{integerWidth} - k; blanks > 0; --blanks) writeBlank(handle);
    writeBytes(handle, text, k);

    int32_t count = 0;
    for (const char* p = text + k; *p != '\0'; ++p, ++count) writeAll(handle, p, 1);
    if (key == '%') {
        writeAll(handle, "%", 1);
        ++count;
    }
    for (; count <= fractionWidth; ++count) writeBlank(handle);
}
