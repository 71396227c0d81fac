#!/usr/bin/env python3
"""Times the long-number shapes of bench_apm with Python's decimal module.

A second reference beside GMP: the long divisions to 20 places (32000 digits
by 700, 16000 by 8000, 32000 by 16000) and the product of two 32000-digit
numbers, on random digits of the same lengths (the first digit not zero),
median of the runs, in milliseconds.

Usage: bench/decimal_shapes.py [RUNS]    (default 51)
"""
import decimal
import random
import statistics
import sys
import time

PLACES = 20


def random_digits(count, rng):
    return str(rng.randint(1, 9)) + "".join(rng.choice("0123456789") for _ in range(count - 1))


def median_ms(runs, call):
    call()  # warm-up
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1e3


def context(precision):
    return decimal.Context(prec=precision, rounding=decimal.ROUND_HALF_UP,
                           Emax=decimal.MAX_EMAX, Emin=decimal.MIN_EMIN)


def division(dividend_digits, divisor_digits, rng, runs):
    a = decimal.Decimal(random_digits(dividend_digits, rng))
    b = decimal.Decimal(random_digits(divisor_digits, rng))
    # The quotient's integer digits and the 20 places, rounded half away
    # from zero as the library rounds.
    integer_digits = context(dividend_digits).divide_int(a, b).adjusted() + 1
    ctx = context(integer_digits + PLACES)
    quotient = ctx.divide(a, b)
    if quotient.as_tuple().exponent != -PLACES:
        raise SystemExit("the quotient does not have %d places" % PLACES)
    return median_ms(runs, lambda: ctx.divide(a, b))


def multiplication(digits, rng, runs):
    a = decimal.Decimal(random_digits(digits, rng))
    b = decimal.Decimal(random_digits(digits, rng))
    ctx = context(2 * digits)  # exact
    return median_ms(runs, lambda: ctx.multiply(a, b))


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 51
    rng = random.Random(13)
    print("Python %s, decimal (libmpdec %s); median of %d runs, milliseconds"
          % (sys.version.split()[0], decimal.__libmpdec_version__, runs))
    print()
    print("| %-34s | %9s |" % ("work", "decimal"))
    print("|%s|%s|" % ("-" * 36, "-" * 11))
    for dividend_digits, divisor_digits in ((32000, 700), (16000, 8000), (32000, 16000)):
        name = "%d / %d digits, %d places" % (dividend_digits, divisor_digits, PLACES)
        print("| %-34s | %9.3f |" % (name, division(dividend_digits, divisor_digits, rng, runs)))
    print("| %-34s | %9.3f |" % ("32000 x 32000 digits", multiplication(32000, rng, runs)))


if __name__ == "__main__":
    main()
