/*
 * Runs vepraMain with default options and returns its exit code.
 */
#include "entry.h"

int main(int argc, char** argv) { return vepra::vepraMain(argc, argv); }
