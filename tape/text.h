// Texts as the tape and the console take them: ended by "$", never shown.
#ifndef TALLY_TAPE_TEXT_H
#define TALLY_TAPE_TEXT_H

#include <cstdint>

// Replaces every "." of a zero-terminated text by the separator and the
// terminating zero byte by "$"; gives the bytes before that "$" (at most
// 65535), as dollarLength would count them.
uint16_t localizeResult(char* text, char separator);
// Bytes before the first "$".
uint16_t dollarLength(const char* text);

#endif
