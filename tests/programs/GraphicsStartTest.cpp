// The libraries never start Qt themselves: drawing text with nothing started raises, and a
// program's starter is called once, at the first drawing that needs it. Its own test program,
// since every other one starts Qt at start.
#include "platform/base/Exceptions.h"
#include "platform/raster/Bitmap.h"
#include "platform/raster/Canvas.h"
#include "programs/GraphicsStart.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>

using namespace mirel;

TEST(GraphicsStart, TextWaitsForTheProgramsStarter) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    TBitmap B(40, 20, pf24bit);
    // Drawing without text needs nothing started.
    B.Canvas().Brush.Color = clWhite;
    B.Canvas().FillRect(Rect(0, 0, 40, 20));
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    // No starter: a clear error, and still no application object.
    EXPECT_THROW(B.Canvas().TextOut(2, 2, "8"), EInvalidOperation);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    // The program's starter, called at the first need only.
    int Calls = 0;
    SetGraphicsStarter([&] {
        ++Calls;
        StartGraphics();
    });
    const TBitmap Blank = B;
    B.Canvas().Font.Color = clBlack;
    B.Canvas().TextOut(2, 2, "8");
    B.Canvas().TextOut(20, 2, "8");
    EXPECT_EQ(Calls, 1);
    EXPECT_NE(QCoreApplication::instance(), nullptr);
    bool Drawn = false;
    for (int Y = 0; Y < B.Height(); ++Y)
        Drawn = Drawn || std::memcmp(B.ScanLine(Y), Blank.ScanLine(Y), 40 * 3) != 0;
    EXPECT_TRUE(Drawn);
    SetGraphicsStarter(nullptr);
}
