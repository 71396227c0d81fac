// Timings of the power operator and of the library's loops on long numbers:
// products of n x n and n x 10 digits in both bases, a long division, and
// writing and reading 32000 digits.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <gmpxx.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "apm/apm.h"
#include "tape/power.h"

namespace {

// A value of the pool for the length of one benchmark.
struct Value {
    APM v = apmNew(0, 0, 10);
    Value() = default;
    Value(const std::string& text, int16_t base) {
        if (apmAssignString(v, text.c_str(), base) != 0) v = nullptr;
    }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() {
        if (v != nullptr) apmDispose(v);
    }
};

// n random decimal digits, the first not zero; the same ones on every run.
std::string randomDigits(int n, uint64_t seed) {
    std::mt19937_64 engine(seed);
    std::string text(1, static_cast<char>('1' + engine() % 9));
    while (static_cast<int>(text.size()) < n) text += static_cast<char>('0' + engine() % 10);
    return text;
}

void powerOf(benchmark::State& state, const char* baseText, const char* exponentText) {
    Value base(baseText, 10), exponent(exponentText, 10), result;
    if (base.v == nullptr || exponent.v == nullptr) {
        state.SkipWithError("operands not read");
        return;
    }
    for (auto _ : state) {
        const int16_t code = computePower(result.v, base.v, exponent.v);
        if (code != 0) {
            state.SkipWithError("power failed");
            break;
        }
        benchmark::DoNotOptimize(result.v->digits);
    }
    state.counters["digits"] = result.v->length;
}

void BM_Power_2_108000(benchmark::State& state) { powerOf(state, "2", "108000"); }
void BM_Power_9999999999_3276(benchmark::State& state) { powerOf(state, "9999999999", "3276"); }
void BM_Power_1_000001_5000(benchmark::State& state) { powerOf(state, "1.000001", "5000"); }
void BM_Power_123456789_123456_2000(benchmark::State& state) {
    powerOf(state, "123456789.123456", "2000");
}
BENCHMARK(BM_Power_2_108000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Power_9999999999_3276)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Power_1_000001_5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Power_123456789_123456_2000)->Unit(benchmark::kMillisecond);

// Arguments: decimal digits of the first factor, of the second, and the base
// (10, or 0 for 10000).
void BM_Multiply(benchmark::State& state) {
    const int16_t base = static_cast<int16_t>(state.range(2));
    Value a(randomDigits(static_cast<int>(state.range(0)), 1), base);
    Value b(randomDigits(static_cast<int>(state.range(1)), 2), base);
    Value product;
    for (auto _ : state) {
        if (apmMultiply(product.v, a.v, b.v) != 0) {
            state.SkipWithError("product failed");
            break;
        }
        benchmark::DoNotOptimize(product.v->digits);
    }
}
BENCHMARK(BM_Multiply)
    ->ArgNames({"digits", "by", "base"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        // n x n and n x 10 for each n and base.
        for (int64_t n : {100, 1000, 16000}) {
            for (int64_t base : {10, 0}) {
                b->Args({n, n, base});
                b->Args({n, 10, base});
            }
        }
    });

// A 32000-digit dividend to 20 places, by a short and by a longer divisor.
void BM_Divide(benchmark::State& state) {
    const int16_t base = static_cast<int16_t>(state.range(1));
    Value dividend(randomDigits(32000, 3), base);
    Value divisor(randomDigits(static_cast<int>(state.range(0)), 4) + ".5", base);
    Value quotient;
    for (auto _ : state) {
        if (apmDivide(quotient.v, 20, nullptr, dividend.v, divisor.v) != 0) {
            state.SkipWithError("division failed");
            break;
        }
        benchmark::DoNotOptimize(quotient.v->digits);
    }
}
BENCHMARK(BM_Divide)->ArgNames({"divisor", "base"})->ArgsProduct({{7, 700}, {10, 0}});

// Writing and reading 32000 digits with a point among them.
std::string longText() {
    const std::string digits = randomDigits(32000, 5);
    return digits.substr(0, 20000) + "." + digits.substr(20000, 11999) + "7";
}

void BM_Convert(benchmark::State& state) {
    Value v(longText(), static_cast<int16_t>(state.range(0)));
    std::vector<char> text(32767);
    for (auto _ : state) {
        if (apmConvert(text.data(), static_cast<int16_t>(text.size()), -1, 0, 1, v.v) != 0) {
            state.SkipWithError("convert failed");
            break;
        }
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_Convert)->ArgNames({"base"})->Arg(10)->Arg(0);

void BM_AssignString(benchmark::State& state) {
    const std::string text = longText();
    const int16_t base = static_cast<int16_t>(state.range(0));
    Value v;
    for (auto _ : state) {
        if (apmAssignString(v.v, text.c_str(), base) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(v.v->digits);
    }
}
BENCHMARK(BM_AssignString)->ArgNames({"base"})->Arg(10)->Arg(0);

// ---- Long division beside GMP -------------------------------------------
// The shapes of the long division that a library user meets: a long dividend
// by a short divisor, by one half its length, in both bases, to 20 places.
// GMP divides the same integers in the same run: the dividend's digits
// shifted up by the places the library develops (one beyond the 20, in
// whole positions of the base), by the divisor's digits; the library's
// rounding of the quotient is counted on its side only. Counters: the median
// of each, in milliseconds, and their ratio.

// The median of the times of `runs` calls, in seconds.
template <typename Call>
double medianSeconds(int runs, Call call) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        call();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Arguments: decimal digits of the dividend, of the divisor, and the base
// (10, or 0 for 10000).
void BM_DivideBesideGmp(benchmark::State& state) {
    constexpr int16_t places = 20;
    const std::string a = randomDigits(static_cast<int>(state.range(0)), 11);
    const std::string b = randomDigits(static_cast<int>(state.range(1)), 12);
    const int16_t base = static_cast<int16_t>(state.range(2));
    Value dividend(a, base), divisor(b, base), quotient;
    if (dividend.v == nullptr || divisor.v == nullptr) {
        state.SkipWithError("operands not read");
        return;
    }

    const unsigned long developed = base == 10 ? places + 1 : 4 * ((places + 3) / 4 + 1);
    mpz_class shift, gmpDividend, gmpQuotient;
    mpz_ui_pow_ui(shift.get_mpz_t(), 10, developed);
    gmpDividend = mpz_class(a) * shift;
    const mpz_class gmpDivisor(b);
    const auto gmpDivide = [&] {
        mpz_tdiv_q(gmpQuotient.get_mpz_t(), gmpDividend.get_mpz_t(), gmpDivisor.get_mpz_t());
        benchmark::DoNotOptimize(gmpQuotient.get_mpz_t());
    };
    gmpDivide();
    const double gmp = medianSeconds(301, gmpDivide);

    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int16_t code = apmDivide(quotient.v, places, nullptr, dividend.v, divisor.v);
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (code != 0) {
            state.SkipWithError("division failed");
            return;
        }
        benchmark::DoNotOptimize(quotient.v->digits);
    }
    std::sort(times.begin(), times.end());
    const double apm = times[times.size() / 2];
    state.counters["apm_ms"] = apm * 1e3;
    state.counters["gmp_ms"] = gmp * 1e3;
    state.counters["x_gmp"] = apm / gmp;
}
BENCHMARK(BM_DivideBesideGmp)
    ->ArgNames({"digits", "by", "base"})
    ->Args({32000, 700, 10})
    ->Args({32000, 700, 0})
    ->Args({16000, 8000, 10})
    ->Args({16000, 8000, 0})
    ->Args({32000, 16000, 0})
    ->Unit(benchmark::kMillisecond);
// ---- end of the long division beside GMP ----------------------------------

// ---- Long products and powers, each beside GMP in the same run ----
//
// The pairs share their operands: BM_LongMultiply/x/y and BM_GmpMultiply/x/y
// multiply the same two numbers of x and y decimal digits, the apm ones in
// base 10000 (0) or 10.

struct GmpInteger {
    mpz_t z;
    explicit GmpInteger(const std::string& decimal) { mpz_init_set_str(z, decimal.c_str(), 10); }
    GmpInteger() { mpz_init(z); }
    GmpInteger(const GmpInteger&) = delete;
    GmpInteger& operator=(const GmpInteger&) = delete;
    ~GmpInteger() { mpz_clear(z); }
};

void longProductShapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"digits", "by", "base"});
    for (int64_t n : {1000, 4000, 16000, 32000}) b->Args({n, n, 0});
    b->Args({16000, 16000, 10});
    b->Args({32000, 3000, 0});
}

void BM_LongMultiply(benchmark::State& state) {
    const int16_t base = static_cast<int16_t>(state.range(2));
    Value a(randomDigits(static_cast<int>(state.range(0)), 11), base);
    Value b(randomDigits(static_cast<int>(state.range(1)), 12), base);
    Value product;
    if (a.v == nullptr || b.v == nullptr) {
        state.SkipWithError("operands not read");
        return;
    }
    for (auto _ : state) {
        if (apmMultiply(product.v, a.v, b.v) != 0) {
            state.SkipWithError("product failed");
            break;
        }
        benchmark::DoNotOptimize(product.v->digits);
    }
}
BENCHMARK(BM_LongMultiply)->Apply(longProductShapes)->Unit(benchmark::kMicrosecond);

void BM_GmpMultiply(benchmark::State& state) {
    GmpInteger a(randomDigits(static_cast<int>(state.range(0)), 11));
    GmpInteger b(randomDigits(static_cast<int>(state.range(1)), 12));
    GmpInteger product;
    for (auto _ : state) {
        mpz_mul(product.z, a.z, b.z);
        benchmark::DoNotOptimize(product.z);
    }
}
BENCHMARK(BM_GmpMultiply)->Apply(longProductShapes)->Unit(benchmark::kMicrosecond);

// The tape's four powers, by apmPower on base-10 values and by mpz_pow_ui on
// the same digits without the point (GMP's power stays in binary; apmPower's
// is in base 10, regrouping included).
struct PowerShape {
    const char* base;
    const char* digits;  // the base without its point, for GMP
    uint32_t factors;
};
const PowerShape powerShapes[] = {
    {"2", "2", 108000},
    {"9999999999", "9999999999", 3276},
    {"1.000001", "1000001", 5000},
    {"123456789.123456", "123456789123456", 2000},
};

void BM_ApmPower(benchmark::State& state) {
    const PowerShape& shape = powerShapes[state.range(0)];
    Value base(shape.base, 10), result;
    for (auto _ : state) {
        if (apmPower(result.v, base.v, static_cast<int32_t>(shape.factors)) != 0) {
            state.SkipWithError("power failed");
            break;
        }
        benchmark::DoNotOptimize(result.v->digits);
    }
    state.SetLabel(std::string(shape.base) + "^" + std::to_string(shape.factors));
}
BENCHMARK(BM_ApmPower)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_GmpPower(benchmark::State& state) {
    const PowerShape& shape = powerShapes[state.range(0)];
    GmpInteger base(shape.digits), result;
    for (auto _ : state) {
        mpz_pow_ui(result.z, base.z, shape.factors);
        benchmark::DoNotOptimize(result.z);
    }
    state.SetLabel(std::string(shape.base) + "^" + std::to_string(shape.factors));
}
BENCHMARK(BM_GmpPower)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
// ---- end of the long products and powers beside GMP ----

// ---- Around the edges of the long operations, beside GMP ----
//
// Three shapes whose time once jumped at one size: a base-10000 division
// whose working span passes 16383 positions (the most 32-bit digits one heap
// block holds), a division refused for the length of its quotient, and a
// power that stops at the digit limit. Each row is one size of a series;
// neighbouring sizes should differ by their work alone. Counters as above:
// medians in milliseconds and their ratio.

// A base-10000 value of any number of decimal digits up to the limit of
// 32767 positions: read in pieces shorter than the text limit and joined,
// each piece shifted up by the digits after it. False when the library
// refuses a step.
bool assignLongPacked(APM v, const std::string& decimal) {
    constexpr size_t Piece = 32000;
    Value piece, shifted;
    if (apmAssignString(v, "0", 0) != 0) return false;
    for (size_t at = 0; at < decimal.size(); at += Piece) {
        const std::string text = decimal.substr(at, Piece);
        if (apmAssignString(piece.v, text.c_str(), 0) != 0) return false;
        if (apmScale(shifted.v, v, static_cast<int16_t>(text.size())) != 0) return false;
        if (apmAdd(v, shifted.v, piece.v) != 0) return false;
    }
    return true;
}

template <typename Call>
void reportBesideGmp(benchmark::State& state, double gmp, Call apmCall) {
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!apmCall()) {
            state.SkipWithError("unexpected result");
            return;
        }
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    const double apm = times[times.size() / 2];
    state.counters["apm_ms"] = apm * 1e3;
    state.counters["gmp_ms"] = gmp * 1e3;
    state.counters["x_gmp"] = apm / gmp;
}

// Argument: positions of the dividend, divided in base 10000 to 20 places by
// one of 8070 positions fewer, so that every quotient has about 8076
// positions (a base-10000 quotient is rounded in decimal, 32767 digits at
// most, and dividend and divisor together hold at most 32765 positions).
// The span the long division works in is the dividend and the developed
// places: from 16378 positions on it passes 16383. 16370 positions are
// divided by 8300.
void BM_DivideAcrossTheWideEdge(benchmark::State& state) {
    constexpr int16_t places = 20;
    const int positions = static_cast<int>(state.range(0));
    const std::string a = randomDigits(4 * positions, 21);
    const std::string b = randomDigits(4 * (positions - 8070), 22);
    Value dividend, divisor, quotient;
    if (!assignLongPacked(dividend.v, a) || !assignLongPacked(divisor.v, b)) {
        state.SkipWithError("operands not built");
        return;
    }
    mpz_class shift, gmpQuotient;
    mpz_ui_pow_ui(shift.get_mpz_t(), 10, 4 * ((places + 3) / 4 + 1));
    const mpz_class gmpDividend = mpz_class(a) * shift, gmpDivisor(b);
    const double gmp = medianSeconds(51, [&] {
        mpz_tdiv_q(gmpQuotient.get_mpz_t(), gmpDividend.get_mpz_t(), gmpDivisor.get_mpz_t());
        benchmark::DoNotOptimize(gmpQuotient.get_mpz_t());
    });
    reportBesideGmp(state, gmp, [&] {
        return apmDivide(quotient.v, places, nullptr, dividend.v, divisor.v) == 0;
    });
}
BENCHMARK(BM_DivideAcrossTheWideEdge)
    ->ArgName("positions")
    ->Arg(13000)
    ->Arg(16000)
    ->Arg(16370)
    ->Arg(16378)
    ->Arg(16400)
    ->Arg(18000)
    ->Arg(20000)
    ->Arg(20400)
    ->Unit(benchmark::kMillisecond);

// Argument: positions of a base-10000 divisor far below one, the top half of
// them zeros: 1 divided by it to 10 places has an integer part of more than
// 8192 positions, which no decimal rounding can hold, so the division is
// refused (-2). GMP develops the same quotient: 10^(4 (n + 4)) by the
// divisor's digits.
void BM_DivideRefusedForLength(benchmark::State& state) {
    constexpr int16_t places = 10;
    const int positions = static_cast<int>(state.range(0));
    const std::string m = randomDigits(4 * (positions / 2), 23);
    Value one("1", 0), divisor, digits;
    bool built = assignLongPacked(divisor.v, m);
    // The point moves at most 32767 decimal places a call.
    for (int left = 4 * positions; built && left > 0; left -= 32000) {
        built = apmAssign(digits.v, divisor.v) == 0 &&
                apmScale(divisor.v, digits.v, static_cast<int16_t>(-std::min(left, 32000))) == 0;
    }
    if (!built) {
        state.SkipWithError("operands not built");
        return;
    }
    mpz_class power, gmpQuotient;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(4 * (positions + 4)));
    const mpz_class gmpDivisor(m);
    const double gmp = medianSeconds(21, [&] {
        mpz_tdiv_q(gmpQuotient.get_mpz_t(), power.get_mpz_t(), gmpDivisor.get_mpz_t());
        benchmark::DoNotOptimize(gmpQuotient.get_mpz_t());
    });
    Value quotient;
    reportBesideGmp(state, gmp, [&] {
        return apmDivide(quotient.v, places, nullptr, one.v, divisor.v) == ApmErrBadParameter;
    });
}
BENCHMARK(BM_DivideRefusedForLength)
    ->ArgName("positions")
    ->Arg(16400)
    ->Arg(20000)
    ->Arg(24000)
    ->Arg(28000)
    ->Arg(32751)
    ->Unit(benchmark::kMillisecond);

// Argument: factors of 9700000000000001 (16 digits) by apmPower in base 10.
// Its 2049th power is the last that fits 32767 digits; from 2050 factors on
// the power stops at the limit (-2) with the 2049th. GMP forms the power
// that apmPower delivers.
constexpr const char* LimitBase = "9700000000000001";
constexpr int32_t LimitFactors = 2049;

void BM_PowerAtTheLimit(benchmark::State& state) {
    const int32_t factors = static_cast<int32_t>(state.range(0));
    const int16_t expected = factors <= LimitFactors ? 0 : ApmErrBadParameter;
    Value base(LimitBase, 10), result;
    GmpInteger gmpBase(LimitBase), gmpPower;
    const unsigned long delivered = static_cast<unsigned long>(std::min(factors, LimitFactors));
    const double gmp = medianSeconds(51, [&] {
        mpz_pow_ui(gmpPower.z, gmpBase.z, delivered);
        benchmark::DoNotOptimize(gmpPower.z);
    });
    reportBesideGmp(state, gmp, [&] { return apmPower(result.v, base.v, factors) == expected; });
}
BENCHMARK(BM_PowerAtTheLimit)
    ->ArgName("factors")
    ->Arg(1024)
    ->Arg(1536)
    ->Arg(2000)
    ->Arg(2048)
    ->Arg(2049)
    ->Arg(2050)
    ->Arg(2052)
    ->Arg(2100)
    ->Arg(3000)
    ->Arg(4096)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
// ---- end of the edges of the long operations ----

}  // namespace

BENCHMARK_MAIN();
