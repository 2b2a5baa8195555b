/*
 * Prepares and runs the program's Qt file dialogs. SizeFileDialog is called once after a dialog is
 * created: it sets the window size, the split between the places list and the files, and the
 * widths of the detail columns. ExecFileDialog runs the dialog modally, then hides every completer
 * popup found among its children before returning the dialog's result.
 */
#include "Tarnivo/uFileDialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QHeaderView>
#include <QSplitter>
#include <QTreeView>

namespace {

// The split below gives the places list 160 of these pixels and the files 860 - 160 = 700.
constexpr int DialogWidth = 860;  // design pixels
constexpr int DialogHeight = 520;
constexpr int SidebarWidth = 160;

} // namespace

void SizeFileDialog(QFileDialog &Dialog)
{
    Dialog.resize(DialogWidth, DialogHeight);
    // The places list beside the files shows its names whole.
    if (auto *Split = Dialog.findChild<QSplitter *>(QStringLiteral("splitter")); Split != nullptr && Split->count() == 2)
        Split->setSizes({SidebarWidth, DialogWidth - SidebarWidth});
    // The detail list: the name takes what the other columns leave.
    for (QTreeView *List : Dialog.findChildren<QTreeView *>()) {
        QHeaderView *Header = List->header();
        // A header with fewer than two sections has no columns besides the name to size, so it is
        // left as it is.
        if (Header->count() < 2)
            continue;
        Header->setStretchLastSection(false);
        Header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int Column = 1; Column < Header->count(); ++Column)
            Header->setSectionResizeMode(Column, QHeaderView::ResizeToContents);
    }
}

int ExecFileDialog(QFileDialog &Dialog)
{
    const int Result = Dialog.exec();
    for (QCompleter *Completer : Dialog.findChildren<QCompleter *>())
        if (Completer->popup() != nullptr)
            Completer->popup()->hide();
    return Result;
}
