// Locales made for a test (POSIX): compiled into a folder of the test's own,
// so that no locale need be installed on the machine.
#ifndef TESTS_SUPPORT_LOCALES_H
#define TESTS_SUPPORT_LOCALES_H

#include <string>
#include <vector>

// Compiles the system's locale source `name` (such as "de_DE") in UTF-8 into
// `folder`/`name`.UTF-8. False when no LC_NUMERIC came of it (localedef
// missing, or no such source); localedef's warnings do not count.
bool compileLocale(const std::string& folder, const std::string& name);

// A locale whose decimal separator is ",", compiled into `folder`: the
// variables that select it for a child process; empty when it could not be
// made.
std::vector<std::string> commaLocale(const std::string& folder);

#endif
