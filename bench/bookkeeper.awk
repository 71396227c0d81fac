# The keys of a bookkeeper's tape for bench/log.sh and bench/csv.sh:
# 1,000,000 lines of an amount of up to 7 digits with cents, then its
# operator (mostly additions and subtractions; multiplications, divisions and
# percentages; now and then a square; Enter starts a new calculation), and
# ESC. After "^" the exponent is 2; an amount is never zero, so nothing
# divides by zero. Usage: awk -v keys=FILE -f bench/bookkeeper.awk
BEGIN {
    srand(11)
    squared = 0
    for (i = 0; i < 1000000; i++) {
        if (squared) {
            amount = "2"
        } else {
            digits = 1 + int(rand() * 7)
            whole = int(rand() * 10 ^ digits)
            amount = sprintf("%d.%02d", whole, 1 + int(rand() * 99))
        }
        r = rand()
        if (r < 0.35) op = "+"
        else if (r < 0.60) op = "-"
        else if (r < 0.70) op = "*"
        else if (r < 0.80) op = "/"
        else if (r < 0.88) op = "%"
        else if (r < 0.98) op = "\r"
        else op = "^"
        squared = (op == "^")
        printf "%s%s", amount, op > keys
    }
    printf "\033" > keys
}
