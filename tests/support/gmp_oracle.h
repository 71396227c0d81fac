// Exact oracle for tests of the number library, built on GMP's rationals.
//
// Texts here follow the library's own syntax: optional blanks (space, tab),
// at most one "-" or "+", digits of the base in lower case with at most one
// ".", at least one digit, optional blanks. The oracle reads them with GMP
// and writes exact rationals back the way apmConvert writes them, so a test
// compares texts and a mismatch shows both numbers in full.
#ifndef TESTS_SUPPORT_GMP_ORACLE_H
#define TESTS_SUPPORT_GMP_ORACLE_H

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace gmp_oracle {

// Shape of the random texts of a generator.
struct TextShape {
    int base = 10;               // 2..36
    int maxIntegerDigits = 40;   // digits before the point: 0..max
    int maxFractionDigits = 30;  // digits after the point: 0..max
    bool blanksAround = true;    // up to three spaces or tabs at each end
    bool signs = true;           // "-" or "+" in front now and then
};

// Seeded, reproducible source of well-formed number texts. Besides uniform
// digits it favours the cases that break digit loops: runs of the top digit
// (carries), runs of zeros (borrows, trimming), leading and trailing zeros,
// a point at either end and zeros of either sign.
class TextGenerator {
  public:
    explicit TextGenerator(uint64_t seed, TextShape shape = {});
    std::string next();
    // The generator's engine, for tests that draw other random choices.
    std::mt19937_64& engine() { return engine_; }

  private:
    int below(int n);  // uniform in 0..n-1
    std::string digits(int count, int style);
    std::mt19937_64 engine_;
    TextShape shape_;
};

// The parts of a text in the library's syntax: its sign and the digit
// characters on either side of the point, as written (zeros kept). Empty
// when the text is not in that syntax.
struct NumberParts {
    bool negative = false;
    std::string integer;
    std::string fraction;
};
std::optional<NumberParts> partsOfText(const std::string& text, int base = 10);

// The exact number of a text in the library's syntax, read with GMP; empty
// when the text is not in that syntax (so it doubles as an independent
// checker of what apmAssignString must accept).
std::optional<mpq_class> exactFromText(const std::string& text, int base = 10);

// The text apmConvert writes with places -1 for a value whose fraction ends
// in the given base: "-" for negatives, "0" before a leading ".", no
// trailing fraction zeros, no point for integers, zero as "0".
std::string canonicalText(const mpq_class& value, int base = 10);

// The value in decimal with exactly `places` places (no point for 0 places),
// its magnitude rounded half away from zero or cut toward zero. The sign is
// the value's, so -0.004 gives "-0.00", except that a text without places
// or nonzero digits is plain "0": the way apmConvert writes a rounded or cut
// negative value.
std::string roundHalfAwayFromZero(const mpq_class& value, int places);
std::string truncateTowardZero(const mpq_class& value, int places);

// The number the rounded text stands for: a multiple of 10^-places.
mpq_class roundedHalfAwayFromZero(const mpq_class& value, int places);

}  // namespace gmp_oracle

#endif
