/*
 * Builds the about window by hand: three stacked panels holding labels, two link labels, a sayings
 * box with arrow labels on each side, an OK button and an update button, all placed at fixed
 * design offsets by PlaceControls on construction and on every resize. Sayings come from a fixed
 * table. ShowNext draws one at random among the least-shown ones and appends it to History, so the
 * arrows can step back and forward through what was seen. Each non-spontaneous show refreshes the
 * greetings panel and restarts the history. The update button runs the updater through
 * TWindowDialogs, which turns its questions and download progress into program dialogs and
 * consults BeforeHandOver before handing over.
 */
#include "Lib/uabout.h"

#include "Lib/ApplicationVersion.h"
#include "Lib/uRandom.h"
#include "Lib/uUpdateApplication.h"
#include "Lib/uerrormessage.h"
#include "Tarnivo/uProgramVersion.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

#include <array>
#include <exception>
#include <limits>
#include <memory>

// The destructor resets this to null only while it still points at the window being destroyed, so
// no dangling pointer is left behind.
TAboutForm *AboutForm = nullptr;

// Returns a reference into a table that lives for the whole program, so callers may keep it.
const QString &Words(qint32 Index)
{
    // A function-local static is built on the first call only, and its initialisation is
    // thread-safe in C++11.
    static const std::array<QString, WordsCount> Texts = {
        QStringLiteral("Когда мудрость войдет в сердце твое, и знание будет приятно душе твоей,  тогда рассудительность будет оберегать тебя, разум будет охранять тебя,  дабы спасти тебя от пути злого"),
        QStringLiteral("Мудр ли и разумен кто из вас, докажи это на самом деле добрым поведением с мудрою кротостью. Но если в вашем сердце вы имеете горькую зависть и сварливость, то не хвалитесь и не лгите на истину."),
        QStringLiteral("Мудрость, сходящая свыше, во-первых, чиста, потом мирна, скромна, послушлива, полна милосердия и добрых плодов, беспристрастна и нелицемерна."),
        QStringLiteral("Мудрость разумного – знание пути своего, глупость же безрассудных – заблуждение."),
        QStringLiteral("И увидел я, что преимущество мудрости перед глупостью такое же, как преимущество света перед тьмою"),
        QStringLiteral("Мудрый сердцем принимает заповеди, а глупый устами преткнётся."),
        QStringLiteral("Если кто желает большой опытности, мудрость знает давнопрошедшее и угадывает будущее, знает тонкости слов и разрешение загадок, предузнает знамения и чудеса и последствия лет и времен."),
        QStringLiteral("Презирающий мудрость и наставление несчастен, и надежда их суетна, и труды бесплодны, и дела их непотребны."),
        QStringLiteral("Приобретай мудрость, приобретай разум; не забывай этого, и не уклоняйся от слов уст моих. Не оставляй её, и она будет охранять тебя; люби её, и она будет оберегать тебя. Главное – мудрость: приобретай мудрость, и всем имением твоим приобретай разум."),
        QStringLiteral("Мудрость лучше жемчуга, и ничто из желаемого не сравнится с нею."),
        QStringLiteral("Придёт гордость, придёт и посрамление; но со смиренными – мудрость."),
        QStringLiteral("Человек, любящий мудрость, радует отца своего; а кто знается с блудницами, тот расточает имение."),
        QStringLiteral("Мудрость человека просветляет лице его, и суровость лица его изменяется."),
        QStringLiteral("Когда мудрость войдет в сердце твоё, и знание будет приятно душе твоей, тогда рассудительность будет оберегать тебя, разум будет охранять тебя"),
        QStringLiteral("Послушает мудрый – и умножит познания, и разумный найдет мудрые советы; чтобы разуметь притчу и замысловатую речь, слова мудрецов и загадки их."),
        QStringLiteral("Внимай мудрости, и приклони ухо твоё к разуму, чтобы соблюсти рассудительность и чтобы уста твои сохранили знание."),
        QStringLiteral("Лучше знание, нежели отборное золото; потому что мудрость лучше жемчуга, и ничто из желаемого не сравнится с нею."),
        QStringLiteral("Дай наставление мудрому, и он будет ещё мудрее; научи правдивого, и он приумножит знание."),
        QStringLiteral("Мудрые сберегают знание, но уста глупого – близкая погибель."),
        QStringLiteral("Уста мудрых распространяют знание"),
        QStringLiteral("Сердце мудрого делает язык его мудрым и умножает знание в устах его."),
        QStringLiteral("Сердце разумного приобретает знание, и ухо мудрых ищет знания."),
        QStringLiteral("И не есть мудрость знание худого."),
        QStringLiteral("Знание мудрого увеличивается подобно наводнению, и совет его,- как источник жизни."),
        QStringLiteral("Познал я, что нет для них ничего лучшего, как веселиться и делать доброе в жизни своей."),
        QStringLiteral("Ищите добра, а не зла, чтобы вам остаться в живых"),
        QStringLiteral("Всякое дерево доброе приносит и плоды добрые, а худое дерево приносит и плоды худые: не может дерево доброе приносить плоды худые, ни дерево худое приносить плоды добрые Всякое дерево, не приносящее плода доброго, срубают и бросают в огонь. Итак по плодам их узнаете их."),
        QStringLiteral("Добрый человек из доброго сокровища выносит доброе, а злой человек из злого сокровища выносит злое."),
        QStringLiteral("И как хотите, чтобы с вами поступали люди, так и вы поступайте с ними."),
        QStringLiteral("Делай добро благочестивому, и получишь воздаяние, и если не от него, то от Всевышнего."),
        QStringLiteral("Кто за добро воздает злом, от дома того не отойдет зло."),
        QStringLiteral("Коварное сердце не найдет добра, и лукавый язык попадет в беду"),
        QStringLiteral("Кто стремится к добру, тот ищет благоволения; а кто ищет зла, к тому оно и приходит."),
        QStringLiteral("Мудрые наследуют славу, а глупые - бесславие."),
    };
    // at() throws std::out_of_range for any Index outside 0..WordsCount-1; a negative Index
    // becomes a huge size_t and is rejected the same way.
    return Texts.at(size_t(Index));
}

// The base handler runs first so QLabel keeps its own release handling.
void TClickLabel::mouseReleaseEvent(QMouseEvent *Event)
{
    QLabel::mouseReleaseEvent(Event);
    // A release outside the label, after the press was dragged away, is not a click; nor is any
    // button other than the left.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
        emit clicked();
}

namespace {

// Design sizes (pixels at 120 dots per inch).
constexpr int ClientWidth = 460;
// At the design size the bottom panel starts at 409 - 70 = 339.
constexpr int ClientHeight = 409;
// With greetings shown, Panel1 is 339 - 63 = 276 high; without them, 339.
constexpr int GreetingsHeight = 63;
constexpr int BottomHeight = 70;
// The sayings box is 276 - 9 - 200 = 67 high with greetings and 339 - 9 - 200 = 130 without.
constexpr int WordsMemoTop = 200;
constexpr int WordsMemoBottomGap = 9;   // below the sayings box, inside Panel1
constexpr int SideGap = 40;             // left and right of the sayings box
// With a 32-pixel arrow this leaves 15 pixels between the arrow's right edge and the window's
// edge.
constexpr int RightArrowRightGap = 47;  // from the arrow's left edge to the window's right edge
constexpr int ArrowWidth = 32;
constexpr int ArrowHeight = 40;

// Modal result of the update button when the window is shown modally.
constexpr int mrRetry = 4;

// The picture of an arrow pointing left or right.
QPixmap ArrowPicture(bool Left)
{
    // The transparent fill lets only the chevron show over the label's background.
    QPixmap Picture(ArrowWidth, ArrowHeight);
    Picture.fill(Qt::transparent);
    QPainter P(&Picture);
    P.setRenderHint(QPainter::Antialiasing);
    QPainterPath Path;
    // A chevron-shaped arrow pointing right, mirrored for the left one.
    const QPointF Points[] = {{6, 4}, {16, 4}, {28, 20}, {16, 36}, {6, 36}, {18, 20}};
    Path.moveTo(Points[0]);
    // The loop starts again from Points[0], so the first segment has zero length; closeSubpath
    // then joins the last point back to the start.
    for (const QPointF &Point : Points)
        Path.lineTo(Point);
    Path.closeSubpath();
    if (Left)
        Path = QTransform(-1, 0, 0, 1, ArrowWidth, 0).map(Path);
    P.setPen(QPen(QColor(0x1F, 0x4E, 0x8C), 1.5));
    P.setBrush(QColor(0x3A, 0x7B, 0xD5));
    P.drawPath(Path);
    return Picture;
}

// QLabel paints its text in the WindowText role, so copying the Link colour there gives the link
// colour without rich text.
void MakeLink(TClickLabel *Label)
{
    QFont Font = Label->font();
    Font.setUnderline(true);
    Label->setFont(Font);
    QPalette Palette = Label->palette();
    Palette.setColor(QPalette::WindowText, Palette.color(QPalette::Link));
    Label->setPalette(Palette);
    Label->setCursor(Qt::PointingHandCursor);
}

// Plain text keeps strings containing '<' from being read as rich text; the parent owns and
// deletes the label.
QLabel *CentredLabel(QWidget *Parent, const char *Name)
{
    auto *Label = new QLabel(Parent);
    Label->setObjectName(QLatin1String(Name));
    Label->setTextFormat(Qt::PlainText);
    Label->setAlignment(Qt::AlignCenter);
    return Label;
}

// The update check's questions and progress as windows of the program.
class TWindowDialogs : public uUpdateApplication::TUpdateDialogs {
public:
    // Form must outlive this object; here it is a local of CheckForUpdatesBtnClick, which owns the
    // form's lifetime for the call.
    explicit TWindowDialogs(TAboutForm *Form) : FForm(Form) {}

    void ShowAlert(const QString &Caption, const QString &Text) override { ::ShowAlert(Caption, Text); }

    bool AskYesNo(const QString &Caption, const QString &Text, TQuestionKind Kind) override
    {
        // A warning kind becomes a warning box and every other kind a confirmation; true only for
        // Yes, and closing the box without a button gives mrCancel, hence false.
        return ::AskYesNo(Caption, Text, Kind == qkWarning ? mtWarning : mtConfirmation, btnYes) == mrYes;
    }

    // The dialog is created on the first progress report and kept until DownloadEnded. With no
    // cancel button the user cannot stop the download here; a zero minimum duration shows it at
    // once; with auto-close and auto-reset off, reaching the maximum neither hides nor resets it.
    void DownloadProgress(qint64 Received, qint64 Total) override
    {
        if (!FProgress) {
            FProgress = std::make_unique<QProgressDialog>(FForm);
            FProgress->setWindowTitle(QStringLiteral("Обновление"));
            FProgress->setMinimumWidth(320);
            FProgress->setLabelText(QStringLiteral("Загрузка обновления..."));
            FProgress->setCancelButton(nullptr);
            FProgress->setMinimumDuration(0);
            FProgress->setAutoClose(false);
            FProgress->setAutoReset(false);
            FProgress->show();
        }
        // The bar counts kibibytes, so that large archives fit its range.
        if (Total > 0) {
            // For Total 5,000,000 bytes the range is 0..4883 and Received 2,500,000 shows as 2441;
            // the +1 keeps the maximum above zero when Total is under 1024 bytes.
            FProgress->setRange(0, int(std::min<qint64>(Total / 1024 + 1, std::numeric_limits<int>::max())));
            // Clamping to the maximum keeps a Received past Total inside the range.
            FProgress->setValue(int(std::min<qint64>(Received / 1024, FProgress->maximum())));
        } else {
            FProgress->setRange(0, 0); // size unknown: a busy bar
        }
    }

    // Destroys the dialog; a later progress report would create a fresh one.
    void DownloadEnded() override { FProgress.reset(); }

    // With no BeforeHandOver set, the hand-over always goes ahead.
    bool MayHandOver() override { return !FForm->BeforeHandOver || FForm->BeforeHandOver(); }

private:
    TAboutForm *FForm;
    std::unique_ptr<QProgressDialog> FProgress;
};

} // namespace

// Every control is a child of the window, so Qt deletes them with it; positions are left to
// PlaceControls at the end.
TAboutForm::TAboutForm(QWidget *Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("О программе"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(ClientWidth, ClientHeight);
    // The fixed offsets of PlaceControls assume at least the design size.
    setMinimumSize(ClientWidth, ClientHeight);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    GreetingsPanel = new QWidget(this);
    GreetingsPanel->setObjectName(QStringLiteral("GreetingsPanel"));
    BottomPanel = new QWidget(this);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));

    ProgramNameBox = new QLineEdit(Panel1);
    ProgramNameBox->setObjectName(QStringLiteral("ProgramNameBox"));
    // A read-only line edit lets the name and version be selected and copied. No frame, no focus,
    // the window colour as its base and a bold font make it look like a heading.
    ProgramNameBox->setReadOnly(true);
    ProgramNameBox->setFrame(false);
    ProgramNameBox->setFocusPolicy(Qt::NoFocus);
    ProgramNameBox->setAlignment(Qt::AlignCenter);
    {
        QPalette Palette = ProgramNameBox->palette();
        Palette.setColor(QPalette::Base, Palette.color(QPalette::Window));
        ProgramNameBox->setPalette(Palette);
        QFont Font = ProgramNameBox->font();
        Font.setBold(true);
        ProgramNameBox->setFont(Font);
    }

    Label2 = CentredLabel(Panel1, "Label2");
    Label2->setText(QStringLiteral("Учебный эмулятор процессора для уроков информатики"));
    DatesLabel = CentredLabel(Panel1, "DatesLabel");

    SiteLabel1 = new TClickLabel(QStringLiteral("https://tarnivo.example.org"), Panel1);
    SiteLabel1->setObjectName(QStringLiteral("SiteLabel1"));
    SiteLabel2 = new TClickLabel(QStringLiteral("https://tarnivo.example.net"), Panel1);
    SiteLabel2->setObjectName(QStringLiteral("SiteLabel2"));
    for (TClickLabel *Label : {SiteLabel1, SiteLabel2}) {
        Label->setTextFormat(Qt::PlainText);
        MakeLink(Label);
        // Capturing the label lets one slot serve both links; the clicked label's own text is what
        // gets opened.
        connect(Label, &TClickLabel::clicked, this, [this, Label] { SiteLabel1Click(Label); });
    }

    Label4 = new QLabel(QStringLiteral("Мудрые мысли"), Panel1);
    Label4->setObjectName(QStringLiteral("Label4"));

    WordsMemo = new QPlainTextEdit(Panel1);
    WordsMemo->setObjectName(QStringLiteral("WordsMemo"));
    WordsMemo->setReadOnly(true);
    // A permanent scroll bar keeps the text width the same whether a saying fits or not.
    WordsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    {
        QPalette Palette = WordsMemo->palette();
        Palette.setColor(QPalette::Base, Palette.color(QPalette::Button));
        WordsMemo->setPalette(Palette);
    }
    // The filter re-centres the arrows whenever the sayings box changes size.
    WordsMemo->installEventFilter(this);

    LeftArrowImage = new TClickLabel(Panel1);
    LeftArrowImage->setObjectName(QStringLiteral("LeftArrowImage"));
    LeftArrowImage->setPixmap(ArrowPicture(true));
    RightArrowImage = new TClickLabel(Panel1);
    RightArrowImage->setObjectName(QStringLiteral("RightArrowImage"));
    RightArrowImage->setPixmap(ArrowPicture(false));
    for (TClickLabel *Arrow : {LeftArrowImage, RightArrowImage}) {
        Arrow->setCursor(Qt::PointingHandCursor);
        // The labels get the pixmap's size; PlaceControls sets their x and WordsMemoResize their
        // y.
        Arrow->resize(ArrowWidth, ArrowHeight);
    }
    connect(LeftArrowImage, &TClickLabel::clicked, this, &TAboutForm::PrevBtnClick);
    connect(RightArrowImage, &TClickLabel::clicked, this, &TAboutForm::NextBtnClick);

    GreetingsMemo = new QPlainTextEdit(GreetingsPanel);
    GreetingsMemo->setObjectName(QStringLiteral("GreetingsMemo"));
    GreetingsMemo->setReadOnly(true);
    GreetingsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    {
        QPalette Palette = GreetingsMemo->palette();
        Palette.setColor(QPalette::Base, Palette.color(QPalette::Window));
        GreetingsMemo->setPalette(Palette);
    }

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), BottomPanel);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Fixed inside the bottom panel; PlaceControls moves only the panel, not the button.
    BitBtn1->setGeometry(136, 10, 185, 38);
    // As the default button, OK is pressed by Enter.
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TAboutForm::BitBtn1Click);

    CheckForUpdatesBtn = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), QString(), BottomPanel);
    CheckForUpdatesBtn->setObjectName(QStringLiteral("CheckForUpdatesBtn"));
    CheckForUpdatesBtn->setGeometry(384, 10, 36, 38);
    CheckForUpdatesBtn->setToolTip(QStringLiteral("Проверить обновления"));
    // Without this, focusing the update button would make Enter start a check instead of pressing
    // OK.
    CheckForUpdatesBtn->setAutoDefault(false);
    connect(CheckForUpdatesBtn, &QPushButton::clicked, this, &TAboutForm::CheckForUpdatesBtnClick);

    // The running program's version; a missing version block passes to the caller.
    if (!ApplicationVersion)
        ApplicationVersion = std::make_unique<TApplicationVersion>();
    ProgramNameBox->setText(ProgramName + QStringLiteral(" ") + ApplicationVersion->AsString());
    DatesLabel->setText(DevelopmentStart + QStringLiteral(" - ") + QLatin1String(CurrentVersionDate));
    // One zero per saying, so at first every saying counts as least shown. FormShow leaves these
    // counters alone, so they carry over between showings.
    ShowCounters = QList<qint32>(WordsCount, 0);
    Randomize();

    // Lays the window out once now; resizeEvent repeats this on every later size change.
    PlaceControls();
}

TAboutForm::~TAboutForm()
{
    if (AboutForm == this)
        AboutForm = nullptr;
}

// The bottom panel sits at the bottom, the greetings panel above it unless hidden, and Panel1
// takes the rest. isHidden is used rather than isVisible because, before the window is first
// shown, every child reports not visible, whereas isHidden is true only after an explicit hide. So
// the greetings space is reserved until FormShow decides.
void TAboutForm::PlaceControls()
{
    const int W = width();
    const int BottomTop = height() - BottomHeight;
    BottomPanel->setGeometry(0, BottomTop, W, BottomHeight);
    int Panel1Height = BottomTop;
    if (!GreetingsPanel->isHidden()) {
        Panel1Height -= GreetingsHeight;
        GreetingsPanel->setGeometry(0, Panel1Height, W, GreetingsHeight);
        GreetingsMemo->setGeometry(SideGap, 8, W - 2 * SideGap, 48);
    }
    Panel1->setGeometry(0, 0, W, Panel1Height);

    ProgramNameBox->setGeometry(0, 20, W, 20);
    Label2->setGeometry(0, 50, W, 20);
    DatesLabel->setGeometry(0, 80, W, 20);
    SiteLabel1->move(40, 110);
    // adjustSize fits each label to its text, whose width the fixed x does not account for.
    SiteLabel1->adjustSize();
    SiteLabel2->move(265, 110);
    SiteLabel2->adjustSize();
    Label4->move(40, 170);
    Label4->adjustSize();
    // At the design width the box is 460 - 80 = 380 wide; the height is clamped at zero for
    // windows smaller than the design.
    WordsMemo->setGeometry(SideGap, WordsMemoTop, W - 2 * SideGap,
                           std::max(0, Panel1Height - WordsMemoBottomGap - WordsMemoTop));
    LeftArrowImage->move(14, LeftArrowImage->y());
    // At width 460 the right arrow sits at x 413; both arrows keep their current y until
    // WordsMemoResize.
    RightArrowImage->move(W - RightArrowRightGap, RightArrowImage->y());
    // Called directly because the filter's Resize event may come later, for a window not yet
    // shown, or not at all when the box keeps its size.
    WordsMemoResize();
}

void TAboutForm::resizeEvent(QResizeEvent *Event)
{
    QDialog::resizeEvent(Event);
    PlaceControls();
}

// Only watches the box's Resize events and never consumes an event; the base result is passed on.
bool TAboutForm::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == WordsMemo && Event->type() == QEvent::Resize)
        WordsMemoResize();
    return QDialog::eventFilter(Watched, Event);
}

void TAboutForm::WordsMemoResize()
{
    // Centres the arrows on the box: without greetings y = 200 + (130 - 40) / 2 = 245; with them,
    // 200 + (67 - 40) / 2 = 213 after integer division.
    LeftArrowImage->move(LeftArrowImage->x(), WordsMemo->y() + (WordsMemo->height() - LeftArrowImage->height()) / 2);
    RightArrowImage->move(RightArrowImage->x(), LeftArrowImage->y());
}

void TAboutForm::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    // Spontaneous shows come from the window system, such as restoring from minimised, and must
    // not restart the history.
    if (!Event->spontaneous())
        FormShow();
}

void TAboutForm::FormShow()
{
    GreetingsMemo->setPlainText(GreetingsFromDevelopers);
    // An empty greeting hides its panel, and the following PlaceControls gives that space to
    // Panel1.
    GreetingsPanel->setVisible(!GreetingsFromDevelopers.isEmpty());
    PlaceControls();
    History.clear();
    // With an empty History and pointer -1, the ShowNext below draws a new saying.
    HistoryPointer = -1;
    ShowNext();
}

void TAboutForm::ShowWord(qint32 Index) { WordsMemo->setPlainText(Words(Index)); }

void TAboutForm::ShowNext()
{
    // After going back, the pointer is behind the end, so the next saying is replayed from
    // History; with an empty History the size minus one is -1 and a new one is drawn.
    if (HistoryPointer < History.size() - 1) {
        ++HistoryPointer;
        ShowWord(History[HistoryPointer]);
        return;
    }
    qint32 Least = std::numeric_limits<qint32>::max();
    for (const qint32 Count : ShowCounters)
        Least = std::min(Least, Count);
    qint32 Index = 0;
    // Ends because at least one counter equals Least. With all counters at 0 any saying may come;
    // after 34 draws each is at 1, so no saying repeats before all have appeared.
    do
        Index = Random(WordsCount);
    while (ShowCounters[Index] != Least);
    ++ShowCounters[Index];
    History.append(Index);
    // Points at the saying just added.
    HistoryPointer = qint32(History.size()) - 1;
    ShowWord(Index);
}

void TAboutForm::NextBtnClick() { ShowNext(); }

void TAboutForm::PrevBtnClick()
{
    // Stops at the first saying; going back never wraps around.
    if (HistoryPointer > 0) {
        --HistoryPointer;
        ShowWord(History[HistoryPointer]);
    }
}

// fromUserInput turns the label's text into a URL for the system's default handler.
void TAboutForm::SiteLabel1Click(TClickLabel *Label)
{
    (void)QDesktopServices::openUrl(QUrl::fromUserInput(Label->text())); // a failure is ignored
}

void TAboutForm::BitBtn1Click()
{
    // exec() is ended by done(); a modeless window only closes, which hides it.
    if (isModal())
        done(mrOk);
    else
        close();
}

void TAboutForm::CheckForUpdatesBtnClick()
{
    // Disabled so a second check cannot start while the updater's dialogs process events.
    CheckForUpdatesBtn->setEnabled(false);
    QString Result;
    try {
        TWindowDialogs Dialogs(this);
        Result = uUpdateApplication::CheckForUpdates(Dialogs);
    } catch (const std::exception &E) {
        // An exception's text is reported the same way as a failure text returned by the updater.
        Result = QString::fromLocal8Bit(E.what());
    }
    CheckForUpdatesBtn->setEnabled(true);
    // "Ok" means there is nothing to report; any other text is shown as a modal error.
    if (Result != QLatin1String("Ok"))
        ::ShowError(Result, emModal);
    // A modal window is closed after any check, whether or not it succeeded.
    if (isModal() && isVisible())
        done(mrRetry);
}

QString TAboutForm::Execute()
{
    (void)exec();
    return QStringLiteral("Ok");
}
