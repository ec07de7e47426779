/*
 * Hands the build's path macros to the tests as plain functions.
 */
#include "TestPaths.h"

const char* TestDataDir() { return CHROMAXIS_TEST_DATA_DIR; }
const char* SharedDir() { return CHROMAXIS_SHARED_DIR; }
const char* MapProgramPath() { return CHROMAXIS_MAP_PROGRAM; }
