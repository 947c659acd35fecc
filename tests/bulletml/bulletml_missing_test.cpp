// bulletml_missing_test.cpp: stands for the comparison with libbulletml
// where the library is not installed, and says so.
#include <gtest/gtest.h>

TEST(BulletMLCompare, NeedsLibbulletml) {
    GTEST_SKIP() << "libbulletml-dev is not installed, so BulletML files cannot be compared with "
                    "the reference runner; tools/install-deps.sh installs it (with rrootage-data "
                    "and noiz2sa-data)";
}
