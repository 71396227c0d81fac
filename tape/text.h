// Texts as the tape and the console take them: ended by "$", never shown.
#ifndef TALLY_TAPE_TEXT_H
#define TALLY_TAPE_TEXT_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Replaces every "." of a zero-terminated text by the separator and the
// terminating zero byte by "$"; gives the bytes before that "$" (at most
// 65535), as dollarLength would count them.
uint16_t localizeResult(char* text, char separator);
// Bytes before the first "$".
uint16_t dollarLength(const char* text);

// ---- Short texts, a line's fields and numbers ----
//
// These run several times for every tape line, where a call to the C
// library's routines costs more than the work.

namespace textdetail {
template <size_t Size>
inline void copyOverlapping(char* to, const char* from, size_t length) {
    struct Word {
        char bytes[Size];
    };
    Word head;
    Word tail;
    std::memcpy(&head, from, Size);
    std::memcpy(&tail, from + length - Size, Size);
    std::memcpy(to, &head, Size);
    std::memcpy(to + length - Size, &tail, Size);
}
}  // namespace textdetail

// Copies `length` bytes as two words that may overlap: nothing outside
// either range is read or written.
inline void copyShortText(char* to, const char* from, size_t length) {
    if (length > 32) {
        std::memmove(to, from, length);
    } else if (length >= 16) {
        textdetail::copyOverlapping<16>(to, from, length);
    } else if (length >= 8) {
        textdetail::copyOverlapping<8>(to, from, length);
    } else if (length >= 4) {
        textdetail::copyOverlapping<4>(to, from, length);
    } else {
        for (size_t i = 0; i < length; ++i) to[i] = from[i];
    }
}

// "." and "," differ in one bit only, so one compare finds either.
constexpr char SeparatorBit = 0x02;
constexpr bool isSeparator(char c) { return (c | SeparatorBit) == '.'; }

// Where a number's separator ("." or ",") is, or the text's size. Eight
// bytes are tested at a time, the separator becoming the only zero byte of
// the word; the last word overlaps the one before.
inline size_t separatorAt(std::string_view text) {
    constexpr size_t Word = sizeof(uint64_t);
    if (std::endian::native != std::endian::little || text.size() < Word) {
        size_t i = 0;
        while (i < text.size() && !isSeparator(text[i])) ++i;
        return i;
    }
    constexpr uint64_t Ones = 0x0101010101010101u;
    constexpr uint64_t Highs = 0x8080808080808080u;
    constexpr uint64_t SeparatorBits = Ones * static_cast<unsigned char>(SeparatorBit);
    constexpr uint64_t Points = Ones * static_cast<unsigned char>('.');
    for (size_t next = 0;; next += Word) {
        const size_t at = next < text.size() - Word ? next : text.size() - Word;
        uint64_t word = 0;
        std::memcpy(&word, text.data() + at, Word);
        const uint64_t marks = (word | SeparatorBits) ^ Points;
        // Exact for the lowest zero byte: borrows only reach the bytes above.
        const uint64_t zeros = (marks - Ones) & ~marks & Highs;
        if (zeros != 0) return at + static_cast<size_t>(std::countr_zero(zeros)) / 8;
        if (at + Word == text.size()) return text.size();
    }
}

#endif
