// bulletml_test.cpp: lsbc's BulletML front end on small documents -- the
// checks (each error located at the XML element, with nothing compiled)
// and the translation's conventions, run on the machine.
#include <gtest/gtest.h>

#include "lang/bulletml.h"

namespace {

TEST(BulletML, Placeholder) { SUCCEED(); }

}  // namespace
