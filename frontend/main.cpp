#include "frontend/tally.h"

#ifdef _WIN32

#include <windows.h>

#include <string>
#include <vector>

namespace {

// One argument as UTF-8, the encoding every text of the program is in.
std::string utf8Of(const wchar_t* wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return std::string();
    std::string text(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    text.pop_back();  // the terminating zero
    return text;
}

}  // namespace

// The command line as the user typed it, in UTF-16, so that a file name in
// any script reaches the program whole; turned into UTF-8 once, here.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> texts;
    for (int i = 0; i < argc; ++i) texts.push_back(utf8Of(argv[i]));
    std::vector<char*> arguments;
    for (std::string& text : texts) arguments.push_back(text.data());
    arguments.push_back(nullptr);
    return runTally(argc, arguments.data());
}

#else

int main(int argc, char** argv) { return runTally(argc, argv); }

#endif
