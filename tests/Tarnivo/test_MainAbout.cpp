// The main window's side of the about window and of the hand-over to the
// updater, after the start-up sequence.
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <memory>

#include "Lib/uabout.h"
#include "Tarnivo/UpdateHandOver.h"
#include "Tarnivo/uMain.h"
#include "tests/Tarnivo/ShippedMachine.h"
#include "tests/Tarnivo/ShippedProgramDir.h"
#include "tests/support/NextModal.h"

namespace {

class MainAbout : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUpShippedMachine();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(App.CopyShippedFiles());
        Form = std::make_unique<TMainForm>();
        Form->show();
        // FirstFormActivation turns false once the start-up sequence has run on the first showing;
        // an enabled start action then shows that the start-up succeeded rather than failed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->FirstFormActivation; }, 5000));
        ASSERT_TRUE(Form->StartAction->isEnabled());
    }
    void TearDown() override
    {
        // The window is destroyed first, then the processor description that SetUpShippedMachine
        // loaded is reset, so the next test starts from an unloaded machine.
        Form.reset();
        ResetProcessorDescription();
    }

    TShippedProgramDir App;
    std::unique_ptr<TMainForm> Form;
};

} // namespace

TEST_F(MainAbout, AboutActionShowsTheAboutWindowWithoutBlocking)
{
    TAboutForm About;
    // The about action works through the global AboutForm pointer; it is pointed at this local
    // window and set back to null before About is destroyed, so no pointer to a dead window
    // remains.
    AboutForm = &About;
    EXPECT_TRUE(Form->AboutAction->isEnabled());
    EXPECT_EQ(Form->AboutAction->text(), QStringLiteral("О программе"));
    Form->AboutAction->trigger();
    EXPECT_TRUE(About.isVisible());
    // A non-modal window means trigger() returned at once with the window still open, rather than
    // blocking in a modal loop.
    EXPECT_FALSE(About.isModal());
    EXPECT_EQ(About.History.size(), 1);
    AboutForm = nullptr;
}

TEST_F(MainAbout, HandOverKeepsAnUnsavedProgramUnlessSavedOrGivenUp)
{
    // Before any edit the program is unchanged, so the hand-over is allowed without any question
    // box.
    EXPECT_TRUE(MayEndForUpdate(*Form)) << "nothing to save, nothing asked";

    struct Case {
        const char *Answer;
        bool SaveAccepted;
        bool GoOn;
    };
    // Each row gives the button clicked in the question, whether the save dialog that "Да" opens
    // is accepted, and the result MayEndForUpdate must return; only a program that is saved or
    // given up with "Нет" lets the update go on.
    const Case Cases[] = {
        {"Отмена", false, false},
        {"Да", false, false}, // the save dialog was cancelled: the program would be lost
        {"Да", true, true},
        {"Нет", false, true},
    };
    for (const Case &C : Cases) {
        // The text is set again in every round, so the program is marked changed even after an
        // earlier round saved it.
        Form->ProgramEditor->setText(QStringLiteral("MOV A, 1"));
        ASSERT_TRUE(Form->ProgramChanged);
        // Answers the question, then the save dialog that "Да" opens.
        QString Question;
        QTimer User;
        User.setInterval(10);
        // MayEndForUpdate blocks in modal loops, so a 10 ms timer polls for the active modal
        // widget: a file dialog gets a file name typed into its fileNameEdit line edit and is
        // accepted or rejected, and any other modal is taken as the question and answered by
        // button text.
        QObject::connect(&User, &QTimer::timeout, [&] {
            QWidget *Modal = QApplication::activeModalWidget();
            if (!Modal)
                return;
            if (auto *Files = qobject_cast<QFileDialog *>(Modal)) {
                if (C.SaveAccepted) {
                    auto *Name = Files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                    ASSERT_NE(Name, nullptr);
                    Name->setText(App.FilePath(QStringLiteral("kept.asm")));
                }
                // accept and reject are slots, so they are called by name through the meta-object
                // system.
                QMetaObject::invokeMethod(Files, C.SaveAccepted ? "accept" : "reject");
                return;
            }
            Question = Modal->windowTitle();
            ClickButton(Modal, QString::fromUtf8(C.Answer));
        });
        User.start();
        EXPECT_EQ(MayEndForUpdate(*Form), C.GoOn) << C.Answer << " " << C.SaveAccepted;
        EXPECT_EQ(Question, QStringLiteral("Предупреждение"));
    }
    // Only the row that accepts the save writes kept.asm; trimmed() lets the saved file end with a
    // line break.
    EXPECT_EQ(App.ReadFile(QStringLiteral("kept.asm")).trimmed(), QByteArray("MOV A, 1"));
}
