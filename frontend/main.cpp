#include "frontend/tally.h"

int main(int argc, char** argv) { return runTally(argc, argv); }
