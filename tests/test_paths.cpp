/*
 * Takes both paths from macros that the build must define.
 */
#include "tests/test_paths.h"

const char* const SourceDir = TOLVERN_SOURCE_DIR;
const char* const BinDir = TOLVERN_BIN_DIR;
