// The seam of the Win32 backend, for tests: the console calls whose effects a
// test wants to provoke or watch go through this table, so that key events
// can be scripted and every mode the backend sets can be seen set back.
#ifndef TALLY_SYSTEM_WINDOWS_H
#define TALLY_SYSTEM_WINDOWS_H

#include <windows.h>

#include <cstdint>

struct WindowsConsoleSystem {
    BOOL(WINAPI* getConsoleMode)(HANDLE console, LPDWORD mode);
    BOOL(WINAPI* setConsoleMode)(HANDLE console, DWORD mode);
    BOOL(WINAPI* readConsoleInput)
    (HANDLE console, PINPUT_RECORD events, DWORD length, LPDWORD read);
    BOOL(WINAPI* readFile)
    (HANDLE file, LPVOID buffer, DWORD length, LPDWORD read, LPOVERLAPPED overlapped);
    BOOL(WINAPI* writeFile)
    (HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped);
    BOOL(WINAPI* writeConsole)
    (HANDLE console, const VOID* text, DWORD length, LPDWORD written,
     LPVOID reserved);  // WriteConsoleW: `length` counts UTF-16 units
    BOOL(WINAPI* setCursorPosition)(HANDLE console, COORD position);
    BOOL(WINAPI* getScreenInfo)(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO info);
    BOOL(WINAPI* fillCharacters)
    (HANDLE console, CHAR character, DWORD length, COORD first,
     LPDWORD written);  // FillConsoleOutputCharacterA
    BOOL(WINAPI* fillAttributes)
    (HANDLE console, WORD attribute, DWORD length, COORD first, LPDWORD written);
    BOOL(WINAPI* setCtrlHandler)(PHANDLER_ROUTINE handler, BOOL add);
    BOOL(WINAPI* flushFile)(HANDLE file);  // FlushFileBuffers
    BOOL(WINAPI* peekConsoleInput)
    (HANDLE console, PINPUT_RECORD events, DWORD length, LPDWORD read);  // PeekConsoleInputW
    BOOL(WINAPI* readConsole)
    (HANDLE console, LPVOID text, DWORD length, LPDWORD read,
     LPVOID control);  // ReadConsoleW, the console's line mode
    BOOL(WINAPI* writeConsoleInput)
    (HANDLE console, const INPUT_RECORD* events, DWORD length,
     LPDWORD written);  // WriteConsoleInputW
    BOOL(WINAPI* getFileInformation)
    (HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
     DWORD size);  // GetFileInformationByHandleEx
    // How the process ends when the reader of its output pipe has gone.
    void(WINAPI* exitProcess)(UINT status);
    // The correction view's screen buffer: made, shown instead of standard
    // output's, sized to the window, and closed after standard output's is
    // shown again.
    HANDLE(WINAPI* createScreenBuffer)
    (DWORD access, DWORD sharing, const SECURITY_ATTRIBUTES* security, DWORD flags,
     LPVOID data);  // CreateConsoleScreenBuffer
    BOOL(WINAPI* setActiveScreenBuffer)(HANDLE console);
    BOOL(WINAPI* setScreenBufferSize)(HANDLE console, COORD size);
    BOOL(WINAPI* closeHandle)(HANDLE handle);
    // CreateFileW, for CONOUT$: the buffer shown before the view, to show
    // again after it (a console may make standard output follow the buffer
    // shown).
    HANDLE(WINAPI* createFile)
    (LPCWSTR name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security, DWORD disposition,
     DWORD flags, HANDLE model);
};
// Null: the real system. A null member of the table given stands for the
// real call, so a fake names only the calls it watches.
void consoleUseWindowsSystem(const WindowsConsoleSystem* system);

// The key code of one key-down event, 0 for an event that is no key of its
// own (a modifier, a character with no single byte).
uint16_t consoleKeyOfEvent(const KEY_EVENT_RECORD& event);

// For tests: what the backend's console-event handler does with one event
// (shows standard output's screen buffer again in place of the correction
// view's, restores the saved modes, ends a row left open, writes the bytes
// held for the log, then lets the system's default action run; closing the window,
// logoff and shutdown first let a waiting tape end as at ESC).
BOOL consoleCtrlEvent(DWORD event);

// The status of a program whose output pipe lost its reader: what a POSIX
// shell shows for a program ended by SIGPIPE.
constexpr UINT ClosedPipeStatus = 128 + 13;

#endif
