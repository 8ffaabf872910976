// Before any widget test runs: the source tree's data, language files and issue descriptions for
// the whole process, since the program reads them once and a test may run alone or after any other.
#include <gtest/gtest.h>

#include "support/test_paths.h"

namespace {

class TUiTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override { kes::test::UseSourceDataPaths(); }
};

[[maybe_unused]] ::testing::Environment* const kUiTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new TUiTestEnvironment);

}  // namespace
