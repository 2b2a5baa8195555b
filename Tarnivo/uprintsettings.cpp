/*
 * Builds the print dialog's controls at fixed design positions, wires them to the preview and to
 * printing, and runs it modally for one picture. Execute fills the printer list, picks one with
 * SelectPrinter, stores the picture's address in PrintingBitmap for exactly the span of exec, and
 * then clears it, so the preview and printing do nothing outside that span. The radio groups and
 * the printer list redraw the preview at once. The spin boxes and the authors' text only set
 * NeedUpdatePreview, which the one-second timer turns into a single redraw. The print action
 * checks the signature, then PrintBitmap either sends a rendered page to the server's printer or
 * paints on the chosen QPrinter.
 */
#include "Tarnivo/uprintsettings.h"

#include "Fendrake/Client/uFendrakeClient.h"
#include "Fendrake/Client/uFendrakePictures.h"
#include "Lib/uLogFiles.h"
#include "Lib/uTypes.h"
#include "Lib/uerrormessage.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

// Only the first form created is stored here (the constructor checks for nullptr), and the
// destructor clears the pointer only if it still points to that form.
TPrintSettingsForm *PrintSettingsForm = nullptr;

namespace {

// Design size of the window and the print button's distance from its edges.
constexpr int DesignWidth = 618;
constexpr int DesignHeight = 400;
constexpr QRect PrintBtnBounds(506, 340, 94, 38);

QSpinBox *NewSpinEdit(QWidget *Parent, const char *Name, QRect Bounds, int Min, int Max, int Value)
{
    auto *Edit = new QSpinBox(Parent);
    Edit->setObjectName(QLatin1String(Name));
    Edit->setGeometry(Bounds);
    Edit->setRange(Min, Max);
    Edit->setValue(Value);
    return Edit;
}

QLabel *NewLabel(QWidget *Parent, const char *Name, QPoint At, const QString &Caption)
{
    auto *Label = new QLabel(Caption, Parent);
    Label->setObjectName(QLatin1String(Name));
    Label->move(At);
    Label->adjustSize();
    return Label;
}

// A radio group of one column: the buttons below the caption, one per option.
QGroupBox *NewRadioGroup(QWidget *Parent, const char *Name, QRect Bounds, const QString &Caption,
                         const QStringList &Options, QButtonGroup *&Buttons)
{
    auto *Group = new QGroupBox(Caption, Parent);
    Group->setObjectName(QLatin1String(Name));
    Group->setGeometry(Bounds);
    Buttons = new QButtonGroup(Group);
    // The buttons share the height left under the caption evenly: the region group has (69 - 24) /
    // 2 = 22, so its buttons sit at y 20 and 42 with height 22; the qMax keeps an empty option
    // list from dividing by zero.
    const int Step = (Bounds.height() - 24) / qMax<qsizetype>(1, Options.size());
    for (int i = 0; i < Options.size(); ++i) {
        auto *Button = new QRadioButton(Options[i], Group);
        Button->setGeometry(10, 20 + i * Step, Bounds.width() - 16, Step);
        Buttons->addButton(Button, i);
    }
    // The first option starts checked, so the region is the image and the scale is the percentage;
    // this happens before the idToggled connections exist, so no preview is drawn for it.
    Buttons->button(0)->setChecked(true);
    return Group;
}

} // namespace

TPrintSettingsForm::TPrintSettingsForm(QWidget *Parent) : QDialog(Parent)
{
    if (PrintSettingsForm == nullptr)
        PrintSettingsForm = this;
    setObjectName(QStringLiteral("PrintSettingsForm"));
    setWindowTitle(QStringLiteral("Настройка печати"));
    resize(DesignWidth, DesignHeight);

    Label3 = NewLabel(this, "Label3", QPoint(24, 18), QStringLiteral("Принтер:"));
    PrintersBox = new QComboBox(this);
    PrintersBox->setObjectName(QStringLiteral("PrintersBox"));
    PrintersBox->setGeometry(24, 38, 310, 28);
    PrintersBox->setEditable(false);

    RegionGroup = NewRadioGroup(this, "RegionGroup", QRect(20, 79, 314, 69), QStringLiteral("Область печати"),
                                {QStringLiteral("Изображение на виртуальном экране"),
                                 QStringLiteral("Весь виртуальный экран")},
                                RegionButtons);
    ScaleGroup = NewRadioGroup(this, "ScaleGroup", QRect(24, 158, 231, 80), QStringLiteral("Масштаб"),
                               {QString(20, QLatin1Char(' ')) + QLatin1Char('%'),
                                QStringLiteral("На всю ширину страницы")},
                               ScaleButtons);
    // Placed over the blanks of the first option, so that it reads as a percentage.
    ScaleEdit = NewSpinEdit(this, "ScaleEdit", QRect(54, 181, 62, 28), 0, 10000, 100);
    // The first scale button covers 34..249 by 178..206 in window coordinates, so the spin box at
    // 54,181 lies over it; raise keeps the spin box on top so it gets the mouse.
    ScaleEdit->raise();

    Label1 = NewLabel(this, "Label1", QPoint(24, 254), QStringLiteral("Количество копий:"));
    CopyesEdit = NewSpinEdit(this, "CopyesEdit", QRect(162, 250, 62, 28), 0, 10, 1);
    // Although hidden, it still supplies CopiesDistance (20 unless changed) to CurrentSettings.
    CopyesDistanceEdit = NewSpinEdit(this, "CopyesDistanceEdit", QRect(272, 280, 62, 28), 0, 100, 20);
    CopyesDistanceEdit->hide();

    AuthorsBox = new QCheckBox(QStringLiteral("Подпись обязательна"), this);
    AuthorsBox->setObjectName(QStringLiteral("AuthorsBox"));
    AuthorsBox->move(24, 301);
    AuthorsBox->adjustSize();
    // Checked by default, so PrintActionExecute refuses to print until some author text is
    // entered.
    AuthorsBox->setChecked(true);
    Label2 = NewLabel(this, "Label2", QPoint(24, 329), QStringLiteral("Авторы работы:"));
    AuthorsEdit = new QLineEdit(this);
    AuthorsEdit->setObjectName(QStringLiteral("AuthorsEdit"));
    AuthorsEdit->setGeometry(24, 351, 310, 28);

    PreviewImage = new QLabel(this);
    PreviewImage->setObjectName(QStringLiteral("PreviewImage"));
    PreviewImage->setGeometry(395, 28, 205, 292);
    PreviewImage->setScaledContents(true);
    PreviewImage->setFrameShape(QFrame::Box);

    PrintAction = new QAction(QStringLiteral("Печать"), this);
    PrintAction->setObjectName(QStringLiteral("PrintAction"));
    PrintBtn = new QPushButton(PrintAction->text(), this);
    PrintBtn->setObjectName(QStringLiteral("PrintBtn"));
    PrintBtn->setGeometry(PrintBtnBounds);
    PrintBtn->setDefault(true);
    PrintBtn->setAutoDefault(true);
    connect(PrintBtn, &QPushButton::clicked, PrintAction, &QAction::trigger);
    // The button follows the action's enabled state, so SelectPrinter disabling the action also
    // greys out the button.
    connect(PrintAction, &QAction::changed, this, [this] { PrintBtn->setEnabled(PrintAction->isEnabled()); });
    connect(PrintAction, &QAction::triggered, this, &TPrintSettingsForm::PrintActionExecute);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TPrintSettingsForm::Timer1Timer);
    // The timer runs for the whole life of the form; each tick only redraws if something marked
    // the preview stale.
    Timer1->start();

    // Typing in the spin boxes or the authors' field fires on every change, so these only mark the
    // preview stale and the next tick redraws it once, up to a second later.
    const auto MarkStale = [this] { NeedUpdatePreview = true; };
    connect(ScaleEdit, &QSpinBox::valueChanged, this, MarkStale);
    connect(CopyesEdit, &QSpinBox::valueChanged, this, MarkStale);
    connect(CopyesDistanceEdit, &QSpinBox::valueChanged, this, MarkStale);
    connect(AuthorsEdit, &QLineEdit::textChanged, this, MarkStale);
    // In an exclusive group idToggled fires for the button switched off as well as the one
    // switched on; reacting to Checked only gives one redraw per choice.
    connect(RegionButtons, &QButtonGroup::idToggled, this, [this](int, bool Checked) {
        if (Checked)
            UpdatePreview();
    });
    connect(ScaleButtons, &QButtonGroup::idToggled, this, [this](int, bool Checked) {
        if (Checked)
            ScaleGroupSelectionChanged();
    });
    // activated fires only on the user's choice, not on setCurrentIndex, which is why Execute
    // calls SelectPrinter itself.
    connect(PrintersBox, &QComboBox::activated, this, &TPrintSettingsForm::PrintersBoxSelect);

    // The window sees keys before its controls.
    for (QWidget *Child : findChildren<QWidget *>())
        Child->installEventFilter(this);
}

TPrintSettingsForm::~TPrintSettingsForm()
{
    if (PrintSettingsForm == this)
        PrintSettingsForm = nullptr;
}

QString TPrintSettingsForm::Execute(const QImage &Bitmap)
{
    // The caller's image must outlive exec, since the preview and printing read it through this
    // pointer.
    PrintingBitmap = &Bitmap;
    PreviewImage->clear(); // the last print's page is not this one's
    PrintersBox->clear();
    int Chosen = -1;
    // When a server address is configured, the server's printer is listed first and is the initial
    // choice.
    if (!FendrakeServerAddress.isEmpty()) {
        PrintersBox->addItem(FendrakePrinterName);
        Chosen = 0;
    }
    const QStringList Names = QPrinterInfo::availablePrinterNames();
    PrintersBox->addItems(Names);
    if (Chosen < 0 && !Names.isEmpty())
        Chosen = qMax(0, Names.indexOf(QPrinterInfo::defaultPrinterName()));
    // This is reached only with no server and no local printers; the dialog is then not shown.
    if (PrintersBox->count() == 0) {
        PrintingBitmap = nullptr;
        return QStringLiteral("Принтеры не найдены");
    }
    PrintersBox->setCurrentIndex(Chosen);
    const QString Selected = SelectPrinter(PrintersBox->currentText());
    // A printer that cannot be selected is reported, but the dialog still opens so another can be
    // chosen.
    if (!IsOk(Selected))
        ShowError(Selected, emModal);

    const int Code = exec();
    // Resetting the flag keeps a pending redraw from this run out of the next one; showEvent sets
    // it again anyway.
    NeedUpdatePreview = false;
    PrintingBitmap = nullptr;
    switch (Code) {
    case QDialog::Accepted: return Ok;
    case QDialog::Rejected: return QStringLiteral("Отменено");
    default: return QStringLiteral("Неизвестное состояние ") + QString::number(Code);
    }
}

QString TPrintSettingsForm::SelectPrinter(const QString &PrinterName)
{
    if (PrinterName == FendrakePrinterName) {
        // Choosing the server's printer releases any local QPrinter; the page size comes from the
        // server, and if it cannot be had, printing stays disabled until another choice.
        SelectedPrinter.reset();
        ServerPrinterSelected = true;
        qint32 Width = 0, Height = 0;
        const QString Result = GetPrinterPaperSizeFromFendrake(Width, Height);
        if (!IsOk(Result)) {
            PrintAction->setEnabled(false);
            return QStringLiteral("Не удается выбрать принтер ") + PrinterName + QStringLiteral(" - ") + Result;
        }
        PageWidth = Width;
        PageHeight = Height;
        PrintAction->setEnabled(true);
        return Ok;
    }
    // For a local printer, failure is shown here and Ok is still returned with the action enabled.
    // SelectedPrinter is then empty, so PrintBitmap reports that instead of printing, and
    // PageWidth and PageHeight keep the previous printer's values.
    ServerPrinterSelected = false;
    auto Printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    Printer->setPrinterName(PrinterName);
    if (!Printer->isValid() || Printer->printerName() != PrinterName) {
        SelectedPrinter.reset();
        ShowError(QStringLiteral("Не удается выбрать принтер ") + PrinterName +
                      QStringLiteral(" - принтер недоступен"),
                  emModal);
    } else {
        Printer->setDocName(QStringLiteral("Tarnivo"));
        // These are device pixels at the high resolution; PageDpi pairs them with the same
        // printer's resolution.
        PageWidth = Printer->width();
        PageHeight = Printer->height();
        SelectedPrinter = std::move(Printer);
    }
    PrintAction->setEnabled(true);
    return Ok;
}

TPrintSettings TPrintSettingsForm::CurrentSettings() const
{
    TPrintSettings Settings;
    Settings.Region = RegionButtons->checkedId();
    Settings.ScaleMode = ScaleButtons->checkedId();
    Settings.ScalePercent = ScaleEdit->value();
    Settings.Copies = CopyesEdit->value();
    Settings.CopiesDistance = CopyesDistanceEdit->value();
    Settings.Authors = AuthorsEdit->text();
    Settings.PageWidth = PageWidth;
    Settings.PageHeight = PageHeight;
    return Settings;
}

int TPrintSettingsForm::PageDpi() const
{
    // Without a local QPrinter (the server's printer, or a failed selection) the page is measured
    // at ServerPageDpi.
    return SelectedPrinter ? SelectedPrinter->resolution() : ServerPageDpi;
}

QString TPrintSettingsForm::PrintBitmap(const QImage &Bitmap)
{
    const TPrintSettings Settings = CurrentSettings();
    if (ServerPrinterSelected) {
        // The format is checked before the page is rendered, so an unknown format costs no
        // rendering.
        if (NetworkPrinterFormat != tPNG && NetworkPrinterFormat != tBMP)
            return QStringLiteral("Неизвестный формат отправки данных на сетевой принтер");
        QString Result;
        const QImage Page = RenderPrintPage(Bitmap, Settings, Result);
        if (!IsOk(Result))
            return Result;
        return NetworkPrinterFormat == tPNG ? SendPNGToFendrakePrinter(Page) : SendBMPToFendrakePrinter(Page);
    }
    if (!SelectedPrinter) {
        const QString Text = QStringLiteral("Internal Error! Не назначена переменная SelectedPrinter");
        WriteErrorToLog(QStringLiteral("TPrintSettingsForm.PrintBitmap"), Text);
        return Text;
    }
    // Nothing to print is known before a sheet is taken.
    TPrintLayout Layout;
    // The layout is computed before the painter starts, so a picture with nothing to print fails
    // without taking a sheet.
    const QString Laid = LayOutPage(Bitmap, Settings, Layout);
    if (!IsOk(Laid))
        return Laid;
    QPainter Painter;
    if (!Painter.begin(SelectedPrinter.get()))
        return QStringLiteral("Не удается начать печать на принтере ") + SelectedPrinter->printerName();
    const QString Result = DrawOnCanvas(Bitmap, Painter, Settings);
    // The document goes to the printer when it ends; that can fail too.
    if (!Painter.end() && IsOk(Result))
        return QStringLiteral("Не удается напечатать на принтере ") + SelectedPrinter->printerName();
    return Result;
}

void TPrintSettingsForm::UpdatePreview()
{
    if (PrintingBitmap == nullptr)
        return;
    // The page is rendered at the label's current size; the label's scaled contents stretch it if
    // the size changes later.
    PreviewImage->setPixmap(
        QPixmap::fromImage(RenderPrintPreview(*PrintingBitmap, CurrentSettings(), PreviewImage->size(), PageDpi())));
}

void TPrintSettingsForm::PrintActionExecute()
{
    // A text of blanks counts as filled in.
    if (AuthorsBox->isChecked() && AuthorsEdit->text().isEmpty()) {
        ShowError(QStringLiteral("Необходимо заполнить информацию об авторах работы!"), emModal);
        return;
    }
    if (PrintingBitmap == nullptr)
        return;
    const QString Result = PrintBitmap(*PrintingBitmap);
    if (IsOk(Result))
        accept();
    else
        ShowError(QStringLiteral("Не удается распечатать изображение - ") + Result, emModal);
}

void TPrintSettingsForm::Timer1Timer()
{
    // The flag is cleared only after drawing, and each tick redraws at most once however many
    // changes came in.
    if (!NeedUpdatePreview)
        return;
    UpdatePreview();
    NeedUpdatePreview = false;
}

void TPrintSettingsForm::PrintersBoxSelect()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString Result = SelectPrinter(PrintersBox->currentText());
    if (!IsOk(Result)) {
        // The wait cursor is dropped while the modal error is up and set again for the preview
        // redraw that follows.
        QApplication::restoreOverrideCursor();
        ShowError(Result, emModal);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    UpdatePreview();
    QApplication::restoreOverrideCursor();
}

void TPrintSettingsForm::ScaleGroupSelectionChanged()
{
    // The percentage can only be edited when the percent option (id 0) is chosen.
    ScaleEdit->setEnabled(ScaleButtons->checkedId() == 0);
    UpdatePreview();
}

void TPrintSettingsForm::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    // The first preview of a run appears on the next timer tick, within a second of showing.
    NeedUpdatePreview = true;
}

void TPrintSettingsForm::resizeEvent(QResizeEvent *Event)
{
    QDialog::resizeEvent(Event);
    // Anchored to the right and bottom edges.
    PrintBtn->move(width() - (DesignWidth - PrintBtnBounds.left()), height() - (DesignHeight - PrintBtnBounds.top()));
}

bool TPrintSettingsForm::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::KeyPress) {
        const auto *Key = static_cast<QKeyEvent *>(Event);
        if (Key->key() == Qt::Key_Escape) {
            // Escape in any filtered control closes the dialog as Rejected, so Execute returns
            // "Отменено".
            reject();
            return true;
        }
        // Keys typed in the spin box arrive at its inner line edit, whose parent is ScaleEdit.
        const bool InScaleEdit = Watched == ScaleEdit || (Watched->parent() == ScaleEdit);
        if (InScaleEdit && (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter)) {
            // Updates the preview; it does not print.
            ScaleEdit->interpretText();
            UpdatePreview();
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}
