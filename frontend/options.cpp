#include "frontend/options.h"

#include <cstring>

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

// Turns a flag on; false when it was on already (the option came twice).
bool setOnce(bool& flag) {
    if (flag) return false;
    flag = true;
    return true;
}

// The desk machine's options seen so far, for those that may come only once.
struct DeskOptionsSeen {
    bool fix = false;
    bool round = false;
};

// The desk machine's options; false for any other argument.
bool readDeskOption(const char* argument, TallyOptions* options, DeskOptionsSeen* seen) {
    if (isWord(argument, "/adding")) return setOnce(options->adding);
    if (const char* value = afterPrefix(argument, "/fix=")) {
        return setOnce(seen->fix) && readFixedPlaces(value, options);
    }
    if (const char* value = afterPrefix(argument, "/round=")) {
        return setOnce(seen->round) && readRounding(value, &options->rounding);
    }
    return false;
}

bool readOption(const char* argument, TallyOptions* options, bool* placesSeen) {
    if (const char* name = afterPrefix(argument, "/log=")) {
        options->logName = name;
        return true;
    }
    if (isWord(argument, "/append")) return setOnce(options->append);
    if (isWord(argument, "/wide")) return setOnce(options->wide);
    if (isWord(argument, "/quiet")) return setOnce(options->quiet);
    if (const char* value = afterPrefix(argument, "/places=")) {
        return setOnce(*placesSeen) && readPlaces(value, &options->places);
    }
    if (const char* value = afterPrefix(argument, "/sep=")) {
        return options->separator == '\0' && readSeparator(value, &options->separator);
    }
    if (const char* name = afterPrefix(argument, "/check=")) {
        if (options->checkName != nullptr || *name == '\0') return false;
        options->checkName = name;
        return true;
    }
    return false;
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

CommandLine parseArguments(int argc, char** argv, TallyOptions* options) {
    for (int i = 1; i < argc; ++i) {
        if (isHelpRequest(argv[i])) return CommandLine::Help;
        if (isVersionRequest(argv[i])) return CommandLine::Version;
    }
    bool placesSeen = false;
    DeskOptionsSeen deskSeen;
    for (int i = 1; i < argc; ++i) {
        if (!readOption(argv[i], options, &placesSeen) &&
            !readDeskOption(argv[i], options, &deskSeen))
            return CommandLine::Rejected;
    }
    // Fixed places are the places of a quotient too: two counts of places
    // would contradict each other.
    if (deskSeen.fix && placesSeen) return CommandLine::Rejected;
    // Appending only makes sense for a log.
    if (options->append && options->logName == nullptr) return CommandLine::Rejected;
    // A check only reads: it writes no log and has no tape to keep quiet.
    if (options->checkName != nullptr &&
        (options->logName != nullptr || options->append || options->quiet || options->adding)) {
        return CommandLine::Rejected;
    }
    return CommandLine::Run;
}
