#include "tape/text.h"

void localizeResult(char* text, char separator) {
    for (; *text != '\0'; ++text) {
        if (*text == '.') *text = separator;
    }
    *text = '$';
}

uint16_t dollarLength(const char* text) {
    uint16_t length = 0;
    while (text[length] != '$' && length < UINT16_MAX) ++length;
    return length;
}
