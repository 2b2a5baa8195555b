#pragma once
// The print dialog: prints the picture of the virtual screen on a local
// printer or on the classroom server's printer. The pupil chooses the
// printer, the region (the drawn image or the whole screen), the scale, the
// number of copies and the authors' names; the preview shows the page.
// Sizes are pixels of a 120 dots-per-inch design.

#include <QDialog>
#include <QImage>

#include <memory>

#include "Tarnivo/PrintLayout.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

// The list entry of the classroom server's printer.
inline const QString FendrakePrinterName = QStringLiteral("Принтер на сервере");
// Resolution at which the page pictures for the server are drawn (fonts).
inline constexpr int ServerPageDpi = 96;

class TPrintSettingsForm : public QDialog {
    Q_OBJECT
public:
    explicit TPrintSettingsForm(QWidget *Parent = nullptr);
    ~TPrintSettingsForm() override;

    // Controls -------------------------------------------------------------------
    QLabel *Label3 = nullptr;
    QComboBox *PrintersBox = nullptr;
    QGroupBox *RegionGroup = nullptr;
    QButtonGroup *RegionButtons = nullptr; // 0 the image, 1 the whole screen
    QGroupBox *ScaleGroup = nullptr;
    QButtonGroup *ScaleButtons = nullptr;  // 0 percent, 1 to the page width
    QSpinBox *ScaleEdit = nullptr;
    QLabel *Label1 = nullptr;
    QSpinBox *CopyesEdit = nullptr;
    QSpinBox *CopyesDistanceEdit = nullptr; // hidden
    QCheckBox *AuthorsBox = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *AuthorsEdit = nullptr;
    QLabel *PreviewImage = nullptr;
    QPushButton *PrintBtn = nullptr;
    QAction *PrintAction = nullptr;
    QTimer *Timer1 = nullptr;

    // State ----------------------------------------------------------------------
    const QImage *PrintingBitmap = nullptr; // valid only while Execute runs
    bool NeedUpdatePreview = false;
    std::unique_ptr<QPrinter> SelectedPrinter; // the chosen local printer, or none
    bool ServerPrinterSelected = false;        // the server's printer is the chosen one
    qint32 PageWidth = 0;
    qint32 PageHeight = 0;

    // The modal dialog for one picture: "Ok", "Отменено", "Принтеры не
    // найдены" (the dialog is not shown) or "Неизвестное состояние " + code.
    [[nodiscard]] QString Execute(const QImage &Bitmap);
    // Selects the server's printer (FendrakePrinterName) or a local printer
    // and takes its page size: "Ok" or why not.
    [[nodiscard]] QString SelectPrinter(const QString &PrinterName);
    // Prints one page on the chosen printer: "Ok" or why not.
    [[nodiscard]] QString PrintBitmap(const QImage &Bitmap);
    // Redraws the preview (nothing without a picture).
    void UpdatePreview();
    // The print button: checks the signature, prints, closes on success.
    void PrintActionExecute();
    // The settings of the controls and the chosen page.
    [[nodiscard]] TPrintSettings CurrentSettings() const;

    // Event handlers.
    void Timer1Timer();
    void PrintersBoxSelect();
    void ScaleGroupSelectionChanged();

protected:
    void showEvent(QShowEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    [[nodiscard]] int PageDpi() const;
};

// The one print dialog, nullptr until it is created.
extern TPrintSettingsForm *PrintSettingsForm;
