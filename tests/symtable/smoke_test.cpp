/*
 * Passes once symtable.h compiles and the test program links and runs.
 */
#include <gtest/gtest.h>
#include "compiler/symtable/symtable.h"
TEST(SymtableSmoke, Builds) { SUCCEED(); }
