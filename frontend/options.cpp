#include "frontend/options.h"

#include <cstring>
#include <string>

namespace {

// The option's letters without regard to case; what follows them is returned
// (the value of an option ending in "="), or null when the text does not
// begin with them.
const char* afterPrefix(const char* text, const char* prefix) {
    if (prefixMatch(text, prefix) != 0) return nullptr;
    return text + std::strlen(prefix);
}

bool isWord(const char* text, const char* word) {
    const char* rest = afterPrefix(text, word);
    return rest != nullptr && *rest == '\0';
}

// Decimal digits only, at least one, at most MaxPlaces (leading zeros allowed).
bool readPlaces(const char* text, int16_t* places) {
    if (*text == '\0') return false;
    int32_t value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
        value = value * 10 + (*text - '0');
        if (value > MaxPlaces) return false;
    }
    *places = static_cast<int16_t>(value);
    return true;
}

// /fix=: "a" for add mode, or 0 to MaxFixedPlaces places as digits.
bool readFixedPlaces(const char* text, TallyOptions* options) {
    if (asciiLower(text[0]) == 'a' && text[1] == '\0') {
        options->addMode = true;
        options->fixedPlaces = AddModePlaces;
        return true;
    }
    int16_t places = 0;
    if (!readPlaces(text, &places) || places > MaxFixedPlaces) return false;
    options->fixedPlaces = places;
    return true;
}

// /round=: 5/4, up or down.
bool readRounding(const char* text, Rounding* rounding) {
    if (std::strcmp(text, "5/4") == 0) {
        *rounding = Rounding::HalfAway;
    } else if (isWord(text, "up")) {
        *rounding = Rounding::Up;
    } else if (isWord(text, "down")) {
        *rounding = Rounding::Down;
    } else {
        return false;
    }
    return true;
}

bool readSeparator(const char* text, char* separator) {
    if ((text[0] != '.' && text[0] != ',') || text[1] != '\0') return false;
    *separator = text[0];
    return true;
}

// Says what is wrong, when the caller asked; always false.
bool reject(std::string* fault, const std::string& text) {
    if (fault != nullptr) *fault = text;
    return false;
}

std::string quoted(const char* argument) { return std::string("'") + argument + "'"; }

bool rejectTwice(const char* argument, std::string* fault) {
    return reject(fault, "option " + quoted(argument) + " given twice");
}

bool rejectValue(const char* argument, const std::string& allowed, std::string* fault) {
    return reject(fault, "bad value in " + quoted(argument) + ": " + allowed);
}

// Turns a flag on; false when it was on already (the option came twice).
bool setOnce(bool& flag, const char* argument, std::string* fault) {
    if (flag) return rejectTwice(argument, fault);
    flag = true;
    return true;
}

// The desk machine's options seen so far, for those that may come only once.
struct DeskOptionsSeen {
    bool fix = false;
    bool round = false;
};

// The desk machine's options: *taken is false for any other argument.
bool readDeskOption(const char* argument, TallyOptions* options, DeskOptionsSeen* seen,
                    std::string* fault, bool* taken) {
    *taken = true;
    if (isWord(argument, "/adding")) return setOnce(options->adding, argument, fault);
    if (const char* value = afterPrefix(argument, "/fix=")) {
        if (!setOnce(seen->fix, argument, fault)) return false;
        return readFixedPlaces(value, options) ||
               rejectValue(argument,
                           "0 to " + std::to_string(MaxFixedPlaces) + " places, or a for add mode",
                           fault);
    }
    if (const char* value = afterPrefix(argument, "/round=")) {
        if (!setOnce(seen->round, argument, fault)) return false;
        return readRounding(value, &options->rounding) ||
               rejectValue(argument, "5/4, up or down", fault);
    }
    *taken = false;
    return false;
}

bool readOption(const char* argument, TallyOptions* options, bool* placesSeen,
                DeskOptionsSeen* deskSeen, std::string* fault) {
    if (const char* name = afterPrefix(argument, "/log=")) {
        options->logName = name;
        return true;
    }
    if (const char* name = afterPrefix(argument, "/csv=")) {
        if (options->csvName != nullptr) return rejectTwice(argument, fault);
        options->csvName = name;
        return true;
    }
    if (isWord(argument, "/append")) return setOnce(options->append, argument, fault);
    if (isWord(argument, "/wide")) return setOnce(options->wide, argument, fault);
    if (isWord(argument, "/quiet")) return setOnce(options->quiet, argument, fault);
    if (isWord(argument, "/notes")) return setOnce(options->notes, argument, fault);
    if (isWord(argument, "/edit")) return setOnce(options->edit, argument, fault);
    if (const char* value = afterPrefix(argument, "/places=")) {
        if (!setOnce(*placesSeen, argument, fault)) return false;
        return readPlaces(value, &options->places) ||
               rejectValue(argument, "0 to " + std::to_string(MaxPlaces) + " places", fault);
    }
    if (const char* value = afterPrefix(argument, "/sep=")) {
        if (options->separator != '\0') return rejectTwice(argument, fault);
        return readSeparator(value, &options->separator) ||
               rejectValue(argument, "the separator is . or ,", fault);
    }
    if (const char* name = afterPrefix(argument, "/check=")) {
        if (options->checkName != nullptr) return rejectTwice(argument, fault);
        if (*name == '\0') return reject(fault, "/check= needs a file name");
        options->checkName = name;
        return true;
    }
    bool desk = false;
    const bool read = readDeskOption(argument, options, deskSeen, fault, &desk);
    if (desk) return read;
    return reject(fault, "unknown option " + quoted(argument));
}

// A check only reads: it writes no log, has no tape to keep quiet, and takes
// the separator the log shows. The first option it cannot take, or null.
const char* refusedByCheck(const TallyOptions& options) {
    if (options.logName != nullptr) return "/log=";
    if (options.append) return "/append";
    if (options.quiet) return "/quiet";
    if (options.separator != '\0') return "/sep=";
    if (options.adding) return "/adding";
    if (options.notes) return "/notes";
    if (options.edit) return "/edit";
    return nullptr;
}

bool isHelpRequest(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "/?") == 0;
}

bool isVersionRequest(const char* argument) { return std::strcmp(argument, "--version") == 0; }

}  // namespace

char asciiLower(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 0x20);
    return c;
}

int16_t prefixMatch(const char* text, const char* prefix) {
    for (;; ++text, ++prefix) {
        if (*prefix == '\0') return 0;
        if (*text == '\0' || asciiLower(*text) != asciiLower(*prefix)) return -1;
    }
}

CommandLine parseArguments(int argc, char** argv, TallyOptions* options, std::string* fault) {
    for (int i = 1; i < argc; ++i) {
        if (isHelpRequest(argv[i])) return CommandLine::Help;
        if (isVersionRequest(argv[i])) return CommandLine::Version;
    }
    bool placesSeen = false;
    DeskOptionsSeen deskSeen;
    for (int i = 1; i < argc; ++i) {
        if (!readOption(argv[i], options, &placesSeen, &deskSeen, fault))
            return CommandLine::Rejected;
    }
    // Fixed places are the places of a quotient too: two counts of places
    // would contradict each other.
    if (deskSeen.fix && placesSeen) {
        reject(fault, "/fix= cannot be given with /places=");
        return CommandLine::Rejected;
    }
    // Appending only makes sense for a log.
    if (options->append && options->logName == nullptr) {
        reject(fault, "/append needs /log=");
        return CommandLine::Rejected;
    }
    if (options->checkName != nullptr) {
        if (const char* refused = refusedByCheck(*options)) {
            reject(fault, std::string("/check= cannot be given with ") + refused);
            return CommandLine::Rejected;
        }
    }
    // A correction reprints rows that a live CSV has written already: the
    // corrected tape is had by converting its log afterwards.
    if (options->edit && options->csvName != nullptr) {
        reject(fault, "/edit cannot be given with /csv= (convert the log with /check= /csv=)");
        return CommandLine::Rejected;
    }
    return CommandLine::Run;
}
