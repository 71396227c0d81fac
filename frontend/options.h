// The command line: the log option and the opt-in options that change how
// the tape is shown, plus the requests for help and for the version.
#ifndef TALLY_OPTIONS_H
#define TALLY_OPTIONS_H

#include <cstdint>
#include <string>

#include "tape/tape.h"

constexpr int16_t MaxPlaces = MaxTapePlaces;

struct TallyOptions {
    const char* logName = nullptr;  // null: no log
    bool append = false;            // continue an existing log instead of refusing it
    bool wide = false;              // results are never cut
    bool quiet = false;             // no banner, no instructions, no closing row
    int16_t places = DefaultPlaces;
    char separator = '\0';            // 0: the locale's
    const char* checkName = nullptr;  // a saved log to re-run instead of a tape
    const char* csvName = nullptr;    // the tape as CSV, live or from the check; null: none
    // The desk machine's ways: results to fixed places (/fix=n, or /fix=a,
    // add mode, whose places are AddModePlaces), how they and quotients
    // round (/round=), and the desk keys (/adding).
    int16_t fixedPlaces = NoFixedPlaces;
    bool addMode = false;
    Rounding rounding = Rounding::HalfAway;
    bool adding = false;
    bool notes = false;  // Tab types a note beside a line, or a title above one
    bool edit = false;   // earlier rows can be corrected (/edit)
};

enum class CommandLine {
    Run,       // accepted: run the tape
    Help,      // --help or /?: the help, status 0
    Version,   // --version: the version line, status 0
    Rejected,  // the help, status 1
};

// Reads the arguments after the program's name. Options are matched without
// regard to case and may come in any order; /log= may be repeated (the last
// name counts), every other option only once. /csv= goes with a live tape
// (not one with /edit)
// or with /check=. /check= needs a name and takes
// neither /log=, /append, /quiet, /adding, /notes, /edit nor /sep= (a log shows its own
// separator); /fix= takes no /places=. A request for help or for the version
// anywhere on the line decides, the first of them if there are more.
// `options` is filled while the arguments are read; after Rejected it may
// hold the options read before the fault, and `fault` (when given) says what
// was wrong, naming the argument, as standard error shows it after "tally: "
// ("unknown option '/plases=2'").
CommandLine parseArguments(int argc, char** argv, TallyOptions* options,
                           std::string* fault = nullptr);

// 0 when text begins with prefix, letters compared without case; else -1.
int16_t prefixMatch(const char* text, const char* prefix);
char asciiLower(char c);

#endif
