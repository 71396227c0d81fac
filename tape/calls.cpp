/*
 * Overwrites three library globals on each call, so only the latest site survives.
 */
#include "tape/calls.h"

void recordApmSite(uint16_t line, const char* function) {
    apmSiteFile = "TALLY";
    apmSiteLine = line;
    apmSiteFunction = function;
}
