// The floor for bench/varied.sh: the same keys as tally reads, the same sums
// done with GMP, a line of text out for each tape line. Amounts are decimal
// fractions held as an integer and a count of places; a quotient has 20
// places rounded half away from zero, "%" takes a hundredth of the amount
// (after "+" or "-" that share of the running result), Enter starts a new
// calculation, ESC ends. Not a calculator: only what the benchmark's keys use.
#include <gmp.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Decimal {
    mpz_t digits;
    unsigned long places = 0;
};

void init(Decimal& d) { mpz_init(d.digits); }

mpz_t power;  // scratch: a power of ten
mpz_t scratch;

void scaleUp(Decimal& d, unsigned long places) {
    if (places <= d.places) return;
    mpz_ui_pow_ui(power, 10, places - d.places);
    mpz_mul(d.digits, d.digits, power);
    d.places = places;
}

void trimZeros(Decimal& d) {
    while (d.places > 0 && mpz_divisible_ui_p(d.digits, 10)) {
        mpz_divexact_ui(d.digits, d.digits, 10);
        --d.places;
    }
}

// An amount as typed: digits with at most one ".".
void read(Decimal& d, const char* text, size_t length) {
    static char digits[64];
    size_t n = 0;
    unsigned long places = 0;
    bool point = false;
    for (size_t i = 0; i < length && n + 1 < sizeof digits; ++i) {
        if (text[i] == '.') {
            point = true;
            continue;
        }
        digits[n++] = text[i];
        if (point) ++places;
    }
    if (n == 0) digits[n++] = '0';
    digits[n] = '\0';
    mpz_set_str(d.digits, digits, 10);
    d.places = places;
}

void addTo(Decimal& result, Decimal& operand, bool subtract) {
    const unsigned long places = result.places > operand.places ? result.places : operand.places;
    scaleUp(result, places);
    scaleUp(operand, places);
    if (subtract) {
        mpz_sub(result.digits, result.digits, operand.digits);
    } else {
        mpz_add(result.digits, result.digits, operand.digits);
    }
    trimZeros(result);
}

void multiplyBy(Decimal& result, const Decimal& operand) {
    mpz_mul(result.digits, result.digits, operand.digits);
    result.places += operand.places;
    trimZeros(result);
}

// result / operand to 20 places, halves away from zero.
void divideBy(Decimal& result, const Decimal& operand) {
    if (mpz_sgn(operand.digits) == 0) return;
    const unsigned long shift = 21 + operand.places;
    mpz_ui_pow_ui(power, 10, shift);
    mpz_mul(scratch, result.digits, power);
    mpz_ui_pow_ui(power, 10, result.places);
    mpz_mul(power, power, operand.digits);
    mpz_tdiv_q(result.digits, scratch, power);  // 21 places, towards zero
    const bool negative = mpz_sgn(result.digits) < 0;
    const unsigned long last = mpz_tdiv_q_ui(result.digits, result.digits, 10);
    if (last >= 5 && negative) mpz_sub_ui(result.digits, result.digits, 1);
    if (last >= 5 && !negative) mpz_add_ui(result.digits, result.digits, 1);
    result.places = 20;
    trimZeros(result);
}

// The result as text, "." before its places, onto the end of `out`.
void write(const Decimal& d, std::string& out) {
    static std::string text;
    text.resize(mpz_sizeinbase(d.digits, 10) + 2);
    mpz_get_str(text.data(), 10, d.digits);
    const char* digits = text.c_str();
    const bool negative = *digits == '-';
    if (negative) ++digits;
    const size_t n = std::strlen(digits);
    if (negative) out += '-';
    if (d.places == 0) {
        out.append(digits, n);
    } else if (n <= d.places) {
        out += "0.";
        out.append(d.places - n, '0');
        out.append(digits, n);
    } else {
        out.append(digits, n - d.places);
        out += '.';
        out.append(digits + n - d.places, d.places);
    }
}

}  // namespace

int main() {
    mpz_init(power);
    mpz_init(scratch);
    Decimal result, operand, share;
    init(result);
    init(operand);
    init(share);
    char pending = ' ';
    char amount[64];
    size_t amountLength = 0;
    std::string out;
    int c;
    while ((c = std::getchar()) != EOF && c != 0x1B) {
        if ((c >= '0' && c <= '9') || c == '.') {
            if (amountLength < sizeof amount) amount[amountLength++] = static_cast<char>(c);
            continue;
        }
        const char key = c == '\r' || c == '\n' ? ' ' : static_cast<char>(c);
        if (amountLength == 0) {
            pending = key;
            continue;
        }
        read(operand, amount, amountLength);
        if (key == '%') {
            operand.places += 2;
            if (pending == '+' || pending == '-') multiplyBy(operand, result);
        }
        switch (pending) {
            case '+':
            case '-':
                addTo(result, operand, pending == '-');
                break;
            case '*':
                multiplyBy(result, operand);
                break;
            case '/':
                divideBy(result, operand);
                break;
            default:
                mpz_set(result.digits, operand.digits);
                result.places = operand.places;
                trimZeros(result);
        }
        out += pending;
        out += ' ';
        out.append(amount, amountLength);
        out += " = ";
        write(result, out);
        out += '\n';
        if (out.size() > 60000) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
        amountLength = 0;
        pending = key == '%' ? ' ' : key;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
