// The check of a saved tape log: every line is re-run through the tape engine
// and its result compared with the one the log holds, as the tape shows it.
#ifndef TALLY_CHECK_H
#define TALLY_CHECK_H

#include "frontend/options.h"

// Exit statuses of a check.
constexpr int CheckAgrees = 0;
constexpr int CheckDiffers = 1;
constexpr int CheckRefused = 2;  // the file could not be read or is no tape log

// Checks the log named by options.checkName under the options that change
// results (/places=, /wide, /fix=, /round=). The separator is the file's own; `separator`
// stands for it until a line shows one. One line on standard output for each line that
// differs, "NAME:N: logged R1, computes R2", then a summary line; a file that
// cannot be checked gets one line on standard error instead. The file is only
// read. Returns one of the statuses above.
int checkTapeLog(const TallyOptions& options, char separator);

#endif
