/*
 * Tests the about window: its sayings list, its labels and layout, moving through sayings with the
 * arrow labels, modal Execute, and the failing and succeeding paths of the update button. The
 * fixture seeds the random generator and keeps one TAboutForm per test, and its helpers find which
 * saying is on screen and sum ShowCounters. The tests show that History records every drawn saying
 * index, with HistoryPointer marking the current one. The arrows replay History before a new
 * saying is drawn, and new sayings come from the least-shown ones. The update tests point the
 * updater at test mirrors with SetMirrorsForTesting, answer its dialogs through TNextModal, and
 * reset the mirrors afterwards.
 */
#include "Lib/ApplicationVersion.h"
#include "Lib/UpdateTransfer.h"
#include "Lib/uRandom.h"
#include "Lib/uUpdateApplication.h"
#include "Lib/uabout.h"
#include "Lib/uerrormessage.h"
#include "tests/peers/HttpsMirror.h"
#include "tests/support/NextModal.h"
#include "tests/support/TempAppDir.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class AboutWindow : public ::testing::Test {
protected:
    // A fixed seed makes the random choice of sayings the same on every run, so the histories and
    // counts checked below repeat.
    void SetUp() override { SetRandomSeed(20260309); }

    // The index of the saying on screen.
    [[nodiscard]] qint32 OnScreen() const
    {
        // Scans all WordsCount sayings for the memo's exact text; -1 means the memo shows none of
        // them.
        for (qint32 I = 0; I < WordsCount; ++I)
            if (Words(I) == Form.WordsMemo->toPlainText())
                return I;
        return -1;
    }
    [[nodiscard]] qint32 CountersSum() const
    {
        qint32 Sum = 0;
        // ShowCounters holds one count per saying, so the sum is the number of draws so far. For
        // example, the first saying plus 34 presses gives 35.
        for (const qint32 C : Form.ShowCounters)
            Sum += C;
        return Sum;
    }
    // The arrows are clickable labels, so they are driven by a real left mouse click.
    void ClickArrow(TClickLabel *Arrow) { QTest::mouseClick(Arrow, Qt::LeftButton); }

    TAboutForm Form;
};

} // namespace

// 34 distinct texts means no saying is duplicated. The two-space gaps after commas in saying 0
// must be kept exactly, so contains and endsWith match that spacing.
TEST(AboutSayings, ThirtyFourDistinctSayingsKeepTheirDoubleBlanks)
{
    QSet<QString> Distinct;
    for (qint32 I = 0; I < WordsCount; ++I)
        Distinct.insert(Words(I));
    EXPECT_EQ(Distinct.size(), 34);
    EXPECT_TRUE(Words(0).contains(QStringLiteral("твоей,  тогда"))) << Words(0).toStdString();
    EXPECT_TRUE(Words(0).endsWith(QStringLiteral("тебя,  дабы спасти тебя от пути злого")));
    EXPECT_EQ(Words(33), QStringLiteral("Мудрые наследуют славу, а глупые - бесславие."));
}

TEST_F(AboutWindow, ShowsNameVersionAndDates)
{
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("О программе"));
    EXPECT_EQ(Form.ProgramNameBox->text(), QStringLiteral("Эмулятор \"Tarnivo\" 2.2.0.114"));
    EXPECT_TRUE(Form.ProgramNameBox->isReadOnly());
    // The dates label is a fixed start year and a dash followed by a timestamp. Everything after
    // its seven-character prefix must equal CurrentVersionDate.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^2023 - \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(Form.DatesLabel->text())
                    .hasMatch())
        << Form.DatesLabel->text().toStdString();
    EXPECT_EQ(Form.DatesLabel->text().mid(7), QLatin1String(CurrentVersionDate));
    EXPECT_EQ(Form.Label4->text(), QStringLiteral("Мудрые мысли"));
    EXPECT_EQ(Form.CheckForUpdatesBtn->toolTip(), QStringLiteral("Проверить обновления"));
    EXPECT_EQ(Form.minimumSize(), QSize(460, 409));
    // ApplicationVersion must be non-null before AsString is read, so a failure here stops the
    // test.
    ASSERT_TRUE(ApplicationVersion);
    EXPECT_EQ(ApplicationVersion->AsString(), QStringLiteral("2.2.0.114"));
}

TEST_F(AboutWindow, EverySayingOnceBeforeAnyAgain)
{
    // show puts a first saying on screen, so Seen starts with one index. 33 more presses give 34
    // only if no saying repeats.
    Form.show();
    QSet<qint32> Seen{OnScreen()};
    for (int Press = 1; Press <= 33; ++Press) {
        ClickArrow(Form.RightArrowImage);
        Seen.insert(OnScreen());
    }
    EXPECT_EQ(Seen.size(), 34);
    EXPECT_FALSE(Seen.contains(-1));
    // After a full round every counter is exactly 1, which proves no saying was drawn twice.
    EXPECT_EQ(Form.ShowCounters, QList<qint32>(34, 1));

    // The 35th draw has to repeat a saying, so exactly one counter rises to 2 and History grows to
    // 35 entries.
    ClickArrow(Form.RightArrowImage);
    EXPECT_EQ(Form.ShowCounters[OnScreen()], 2);
    EXPECT_EQ(CountersSum(), 35);
    EXPECT_EQ(Form.History.size(), 35);
}

TEST_F(AboutWindow, GoingBackAndForwardRetracesTheHistory)
{
    Form.show();
    ClickArrow(Form.LeftArrowImage); // on the first saying: nothing happens
    EXPECT_EQ(Form.HistoryPointer, 0);
    EXPECT_EQ(OnScreen(), Form.History[0]);

    // Four NextBtnClick calls draw four new sayings, giving a History of five with the pointer on
    // index 4.
    for (int Press = 0; Press < 4; ++Press)
        Form.NextBtnClick();
    const QList<qint32> History = Form.History;
    const QList<qint32> Counters = Form.ShowCounters;
    ASSERT_EQ(History.size(), 5);

    QList<qint32> Shown;
    // Left, left, right, right moves the pointer 4→3→2→3→4. Moving inside History shows stored
    // indices and changes neither the counters nor History.
    for (auto *Arrow : {Form.LeftArrowImage, Form.LeftArrowImage, Form.RightArrowImage, Form.RightArrowImage}) {
        ClickArrow(Arrow);
        Shown.append(OnScreen());
    }
    EXPECT_EQ(Shown, (QList<qint32>{History[3], History[2], History[3], History[4]}));
    EXPECT_EQ(Form.ShowCounters, Counters);
    EXPECT_EQ(Form.History, History);

    // At the end of History the right arrow draws anew: History reaches 6 entries and the counter
    // sum reaches 6. The new saying is not one of the earlier five, because 29 sayings still have
    // a count of 0.
    ClickArrow(Form.RightArrowImage); // a new one
    EXPECT_EQ(Form.History.size(), 6);
    EXPECT_FALSE(History.contains(OnScreen()));
    EXPECT_EQ(CountersSum(), 6);
}

TEST_F(AboutWindow, ShowingAgainRestartsTheHistoryButKeepsTheCounters)
{
    Form.show();
    // The first saying plus nine presses makes ten draws; BitBtn1 then hides the form.
    for (int Press = 0; Press < 9; ++Press)
        Form.NextBtnClick();
    const QList<qint32> Before = Form.History;
    Form.BitBtn1->click();
    EXPECT_FALSE(Form.isVisible());

    // Showing the form again starts a new History of one entry with the pointer at 0, while the
    // counters keep counting: 10 earlier draws plus this one make 11.
    Form.show();
    EXPECT_EQ(Form.History.size(), 1);
    EXPECT_EQ(Form.HistoryPointer, 0);
    EXPECT_EQ(CountersSum(), 11);
    EXPECT_FALSE(Before.contains(OnScreen())) << "the first saying is one of the least shown";
    ClickArrow(Form.LeftArrowImage);
    EXPECT_EQ(Form.HistoryPointer, 0);
}

TEST_F(AboutWindow, ExecuteShowsModallyAndReturnsOk)
{
    // TNextModal runs this lambda on the modal window that Execute opens. Closing through BitBtn1
    // ends the modal loop, so Execute can return Ok.
    TNextModal Closer([&](QWidget *Modal) {
        EXPECT_EQ(Modal, &Form);
        EXPECT_FALSE(Form.WordsMemo->toPlainText().isEmpty());
        Form.BitBtn1->click();
    });
    EXPECT_EQ(Form.Execute(), QStringLiteral("Ok"));
    EXPECT_TRUE(Closer.Done);
    EXPECT_FALSE(Form.isVisible());
}

TEST_F(AboutWindow, ArrowsStayCentredOnTheSayingsBox)
{
    Form.show();
    // At each size the memo keeps a 40-pixel margin on both sides and its top at 200. Each 32x40
    // arrow is centred on the memo's height, so a memo 100 high puts the arrow top at 200 + 30 =
    // 230. The right arrow starts 47 pixels from the right edge, and the 70-pixel bottom panel
    // spans the full width.
    for (const QSize Size : {QSize(460, 409), QSize(700, 600), QSize(500, 451)}) {
        Form.resize(Size);
        const QRect Memo = Form.WordsMemo->geometry();
        EXPECT_EQ(Memo.left(), 40);
        EXPECT_EQ(Memo.top(), 200);
        EXPECT_EQ(Memo.width(), Size.width() - 80);
        EXPECT_EQ(Form.LeftArrowImage->geometry(), QRect(14, Memo.top() + (Memo.height() - 40) / 2, 32, 40));
        EXPECT_EQ(Form.RightArrowImage->geometry(), QRect(Size.width() - 47, Form.LeftArrowImage->y(), 32, 40));
        EXPECT_EQ(Form.BottomPanel->geometry(), QRect(0, Size.height() - 70, Size.width(), 70));
        EXPECT_EQ(Form.ProgramNameBox->width(), Size.width());
    }
}

TEST_F(AboutWindow, UpdateButtonShowsTheChecksFailure)
{
    TTempAppDir Dir;
    // Listening on port 0 gets a free port. Closing it at once leaves an address where connections
    // are refused, so the only mirror cannot be reached.
    QTcpServer Closed;
    ASSERT_TRUE(Closed.listen(QHostAddress::LocalHost, 0));
    const QString Base = QStringLiteral("https://127.0.0.1:%1/Programs/tarnivo").arg(Closed.serverPort());
    Closed.close();
    uUpdateApplication::SetMirrorsForTesting({Base});

    TErrorMessage ErrorWindow;
    QString Shown;
    // When the next modal window appears, its lambda copies the text of ErrorWindow's memo and
    // closes it, so the button click can return.
    TNextModal Reader([&](QWidget *Modal) {
        Shown = ErrorWindow.Memo1->toPlainText();
        Modal->close();
    });
    Form.show();
    Form.CheckForUpdatesBtn->click();
    // The mirror list is emptied straight after the click so this closed address does not stay
    // set.
    uUpdateApplication::SetMirrorsForTesting({});

    EXPECT_TRUE(Reader.Done);
    // Each level puts its name before its message: CheckForUpdates wraps the mirror list, and each
    // mirror line is Base followed by the CheckMirror failure.
    EXPECT_EQ(Shown, QStringLiteral("CheckForUpdates: Не удается обновить программу - ни одно из зеркал обновления "
                                    "недоступно:\n") +
                         Base + QStringLiteral(": CheckMirror: Не удалось проверить обновления: Connection refused\n"));
    // After the failed check the button is enabled again.
    EXPECT_TRUE(Form.CheckForUpdatesBtn->isEnabled());
}

TEST_F(AboutWindow, UpdateButtonAsksInWindowsAndKeepsAnUnsavedProgram)
{
    TTempAppDir Dir;
    // Trusting the test authority lets the HTTPS connection to THttpsMirror succeed.
    SetUpdateCaCertificatesForTesting({TrustedTestAuthority().Authority});
    THttpsMirror Mirror;
    // The mirror offers a newer version and a 64 KiB archive, so the check finds an update and
    // downloads it.
    Mirror.ServeVersion(QStringLiteral("2.3.0.0"));
    Mirror.Serve(QStringLiteral("/Programs/tarnivo/Tarnivo.zip"), QByteArray(64 * 1024, 'z'));
    uUpdateApplication::SetMirrorsForTesting({Mirror.Base()});
    int HandOverAsked = 0;
    // Counts how often the form asks before handing over to the updater.
    Form.BeforeHandOver = [&] {
        ++HandOverAsked;
        return false; // the pupil cancelled the unsaved-program question
    };

    QStringList Questions;
    // Yes to both questions; each is answered by the next modal window.
    auto Answer = [&](QWidget *Modal) {
        Questions.append(Modal->windowTitle());
        ClickButton(Modal, QStringLiteral("Да"));
    };
    // Second starts out marked done, so it ignores the first dialog. First re-arms it after
    // answering, so the second dialog goes to Second.
    auto Second = std::make_unique<TNextModal>(Answer);
    Second->Done = true; // armed after the first
    TNextModal First([&](QWidget *Modal) {
        Answer(Modal);
        Second->Done = false;
    });
    Form.show();
    Form.CheckForUpdatesBtn->click();
    uUpdateApplication::SetMirrorsForTesting({});
    SetUpdateCaCertificatesForTesting({});

    // The first dialog offers the update and the second asks a question. Even though the hand-over
    // was refused, the downloaded archive is in the application folder at full size.
    EXPECT_EQ(Questions, QStringList({QStringLiteral("Доступно обновление"), QStringLiteral("Вопрос")}));
    EXPECT_EQ(HandOverAsked, 1);
    EXPECT_EQ(Dir.ReadFile(QStringLiteral("Tarnivo.zip")).size(), 64 * 1024);
}
