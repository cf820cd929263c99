/*
 * Registers QtEnvironment, so the QApplication exists before the first test.
 */
#include "select_fakes.h"

namespace {
[[maybe_unused]] ::testing::Environment *const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new sorvex::test::QtEnvironment);
}
