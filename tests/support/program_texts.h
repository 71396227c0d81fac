// The calculator's own words as the tests expect them, with LF line ends
// (pipe output on either system once CR LF is folded), and counts over its
// output and its log.
#ifndef TESTS_SUPPORT_PROGRAM_TEXTS_H
#define TESTS_SUPPORT_PROGRAM_TEXTS_H

#include <cstddef>
#include <string>

// The banner and the blank line after it.
inline const std::string ExpectedBanner =
    "tally v1.0 - a 'rolling' calculator. (c) 2026 the tally developers, MIT licence\n"
    "\n";

// Banner, instructions and the blank line before the tape.
inline const std::string ExpectedHeader =
    ExpectedBanner +
    "Enter an operand, followed by an operator, followed by an operand. ESC to quit.\n"
    "Operators: + add  - sub  / div  * mul  % perc  ^ exp.  Press S to change sign.\n"
    "\n";

// The help, for a build that needs `requirement` ("a POSIX terminal").
inline std::string expectedHelp(const std::string& requirement) {
    return ExpectedBanner +
           "tally is an interactive calculator that loosely mimics the behavior of \"rolling\n"
           "paper\" calculators. It supports floating point operations and handles huge\n"
           "numbers. Requires only " +
           requirement +
           " (no FPU needed).\n"
           "\n"
           "usage: tally [/log=file.log [/append]] [/wide] [/quiet] [/places=n] [/sep=c]\n"
           "             [/adding] [/fix=n|a] [/round=5/4|up|down]\n"
           "             [/notes] [/edit] [/csv=file.csv]\n"
           "       tally /check=file.log [/wide] [/places=n] [/csv=file.csv]\n"
           "             [/fix=n|a] [/round=5/4|up|down]\n"
           "\n"
           "Copyright (c) 2026 the tally developers. Free software under the MIT licence;\n"
           "see the file LICENSE.\n"
           "\n"
           "See TALLY.TXT for details.\n";
}

// One log line for an integer operand: operator, blank, the operand in a
// field of 10 (sign in front), 7 blanks for the empty fraction field, " = ",
// the result, CR LF.
inline std::string logLine(char pendingOperator, const std::string& operand,
                           const std::string& result) {
    return std::string(1, pendingOperator) + " " + std::string(9 - operand.size(), ' ') + " " +
           operand + std::string(7, ' ') + " = " + result + "\r\n";
}

// Whole rows of pipe output that are tape lines: "= " in column 21.
inline size_t tapeRows(const std::string& screen) {
    size_t rows = 0;
    size_t start = 0;
    for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
        if (end - start > 22 && screen.compare(start + 21, 2, "= ") == 0) ++rows;
    }
    return rows;
}

// Lines ending in CR LF, as the log's lines do.
inline size_t logLineCount(const std::string& log) {
    size_t lines = 0;
    for (size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    return lines;
}

#endif
