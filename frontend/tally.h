// The program: banner, command line, log, the tape loop driven by the
// keyboard, shutdown; or the check of a saved log (check.h).
//
// Map of the program:
//   tally.h    runTally, the driver (tally.cpp); main.cpp calls it
//   editor.h   operand entry on the tape line (editor.cpp)
//   editview.h the correction of earlier rows with /edit (editview.cpp)
//   options.h  the command line (options.cpp)
//   check.h    /check=: a saved log streamed from its file through the tape
//              engine's replay, and the report (check.cpp)
// Below it: the tape engine (tape/tape.h) and the console layer
// (console/console.h), which know nothing of each other.
#ifndef TALLY_TALLY_H
#define TALLY_TALLY_H

// The whole program; returns the exit status: 0, or 1 after a rejected
// command line, a log file that could not be created, written or closed,
// output that could not be written, or keys from a pipe or a file that the
// operand refused; a check's own statuses (check.h).
int runTally(int argc, char** argv);

#endif
