/*
 * Runs localedef through the shell to build a locale in a folder, then gives the variables that
 * point a child process at it.
 */
#include <unistd.h>

#include <cstdlib>

#include "support/locales.h"
#include "support/program.h"

bool compileLocale(const std::string& folder, const std::string& name) {
    const std::string target = folder + "/" + name + ".UTF-8";
    const std::string command = "localedef -i " + shellQuoted(name) + " -f UTF-8 " +
                                shellQuoted(target) + " >/dev/null 2>&1";
    // Warnings give a non-zero status; whether the files are there is what counts.
    [[maybe_unused]] const int status = std::system(command.c_str());
    return access((target + "/LC_NUMERIC").c_str(), R_OK) == 0;
}

std::vector<std::string> commaLocale(const std::string& folder) {
    if (!compileLocale(folder, "de_DE")) return {};
    // glibc looks under LOCPATH for a directory with the name in LC_ALL, so the two must match
    // compileLocale's target.
    return {"LOCPATH=" + folder, "LC_ALL=de_DE.UTF-8"};
}
