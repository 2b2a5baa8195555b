// The main window's about action after the start-up sequence.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include "Lib/uabout.h"
#include "Tarnivo/uMain.h"
#include "tests/Tarnivo/ShippedMachine.h"
#include "tests/Tarnivo/ShippedProgramDir.h"

TEST(MainAbout, AboutActionShowsTheAboutWindowWithoutBlocking)
{
    SetUpShippedMachine();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    TShippedProgramDir App;
    ASSERT_TRUE(App.CopyShippedFiles());
    TAboutForm About;
    AboutForm = &About;
    {
        TMainForm Form;
        Form.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.FirstFormActivation; }, 5000));
        ASSERT_TRUE(Form.StartAction->isEnabled());
        EXPECT_TRUE(Form.AboutAction->isEnabled());
        EXPECT_EQ(Form.AboutAction->text(), QStringLiteral("О программе"));
        Form.AboutAction->trigger();
        EXPECT_TRUE(About.isVisible());
        EXPECT_FALSE(About.isModal());
        EXPECT_EQ(About.History.size(), 1);
    }
    AboutForm = nullptr;
    ResetProcessorDescription();
}
