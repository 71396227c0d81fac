/*
 * Turns a zero-terminated text into a "$"-ended one in place and counts such texts; both counts
 * stop at 65535.
 */
#include "tape/text.h"

#include <cstring>

uint16_t localizeResult(char* text, char separator) {
    const size_t length = std::strlen(text);
    if (separator != '.') {
        char* end = text + length;
        for (char* dot = text; (dot = static_cast<char*>(std::memchr(
                                    dot, '.', static_cast<size_t>(end - dot)))) != nullptr;)
            *dot++ = separator;
    }
    // Overwrites the terminating zero, so the length is taken first; afterwards strlen no longer
    // finds the end.
    text[length] = '$';
    return length < UINT16_MAX ? static_cast<uint16_t>(length) : uint16_t{UINT16_MAX};
}

uint16_t dollarLength(const char* text) {
    uint16_t length = 0;
    while (text[length] != '$' && length < UINT16_MAX) ++length;
    return length;
}
