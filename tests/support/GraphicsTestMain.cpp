// The main of the test programs without windows: Qt's graphics started once at start, on the
// offscreen platform unless another is asked for, as the programs do.
#include "programs/GraphicsStart.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    mirel::StartGraphics();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
