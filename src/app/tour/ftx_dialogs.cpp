/*
 * Builds and runs the tour's two modal dialogs, the welcome offer and the closing congratulations.
 * Both take the same path: a list of Line values is filled, tourDialog() turns it into a heading
 * over a scrollable column, the caller appends its buttons, and execOnce() shows the dialog and
 * frees it. The welcome dialog only returns the answer and leaves the tour to its caller, while
 * the completion dialog tells FtxController itself.
 */
#include "tour/ftx_dialogs.h"

#include "theme/app_theme.h"
#include "tour/ftx_controller.h"
#include "widgets/modal_scrim.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kto {

namespace {

// One paragraph of a dialog. Zero in spaceBefore adds no gap and zero in pixelSize keeps the
// label's own font size. The dialogs fill it by position, as in {text, 16, true}, so the order of
// the fields matters.
struct Line {
    QString text;
    int spaceBefore = 0;
    bool semiBold = false;
    int pixelSize = 0;
};

// Returns a dialog without buttons: the caller adds its row to the layout and passes the dialog to
// execOnce(), which deletes it.
QDialog *tourDialog(QWidget *context, const QString &name, const QString &title, const QList<Line> &lines) {
    auto *dialog = new QDialog(context);
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_StyledBackground);
    // The object name doubles as the selector, which keeps these rules to this dialog. Colours are
    // read once, as the dialog lives for a single run.
    dialog->setStyleSheet(
        QStringLiteral("#%1{background:%2;border:1px solid %3;border-radius:4px;} #%1 QScrollArea, "
                       "#%1 QScrollArea > QWidget > QWidget{background:transparent;}")
            .arg(name, cssColor(AppTheme::current().dialog), cssColor(AppTheme::current().scheme.outline)));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    auto *heading = new QLabel(title);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(22);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);
    layout->addSpacing(12);
    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(2);
    for (const Line &line : lines) {
        if (line.spaceBefore)
            columnLayout->addSpacing(line.spaceBefore);
        auto *label = new QLabel(line.text);
        label->setWordWrap(true);
        QFont font = label->font();
        // Qt refuses a pixel size of zero with a warning, so the default must not be passed on.
        if (line.pixelSize)
            font.setPixelSize(line.pixelSize);
        if (line.semiBold)
            font.setWeight(QFont::DemiBold);
        label->setFont(font);
        columnLayout->addWidget(label);
    }
    // Takes up the spare height when the dialog is enlarged, so the lines stay together at the
    // top.
    columnLayout->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidget(column);
    // Lets the column follow the width of the view, so its labels wrap again instead of scrolling
    // sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Sized for the width the lines will wrap at: a wrapping label's own hint assumes a narrower line, more
    // lines and so a taller column, which left an empty band above the buttons.
    const int width = qMax(380, heading->sizeHint().width());
    // A column that needs 300 pixels gets 300; one that needs 600 gets 420 and scrolls.
    scroll->setMinimumSize(width, qMin(column->heightForWidth(width), 420));
    layout->addWidget(scroll, 1);
    return dialog;
}

// Runs the dialog once and frees it. The page it belongs to may be closed while it is open, which frees
// the dialog with it: it is held by a guard, never by an owner of its own.
bool execOnce(QDialog *dialog) {
    const QPointer<QDialog> guard(dialog);
    dialog->resize(dialog->minimumSizeHint()); // opens tight around its lines; it may still be made larger
    bool accepted = false;
    {
        // The inner block ends the scrim before the dialog is deleted. exec() runs its own event
        // loop, in which the page and this dialog may go.
        const ModalScrim scrim(dialog->parentWidget());
        accepted = dialog->exec() == QDialog::Accepted;
    }
    // The guard is null if the page has already freed the dialog, and deleting null does nothing.
    delete guard.data();
    return accepted;
}

// Leaves the gap of every item at zero; the callers widen the one before the first item
// afterwards.
QList<Line> checkLines(const QStringList &items) {
    QList<Line> lines;
    for (const QString &item : items)
        lines.append({QStringLiteral("\u2713  ") + item});
    return lines;
}

} // namespace

bool showFtxWelcomeDialog(QWidget *context) {
    QList<Line> lines{{QStringLiteral("Let's build your first analysis in under 5 minutes."), 0, false, 15},
                      {QStringLiteral("This guided walkthrough will show you how to:"), 16, true}};
    lines.append(
        checkLines({QStringLiteral("Import data"), QStringLiteral("Create a flow"), QStringLiteral("Add tasks"),
                    QStringLiteral("Run analysis"), QStringLiteral("Export results")}));
    // Index 2 is the first checked item, after the two opening lines; adding an opening line
    // shifts it.
    lines[2].spaceBefore = 8;
    QDialog *dialog =
        tourDialog(context, QStringLiteral("ftxWelcomeDialog"), QStringLiteral("Welcome to Korvel Zivavador"), lines);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *skip = new QPushButton(QStringLiteral("Skip"));
    skip->setObjectName(QStringLiteral("ftxSkip"));
    skip->setFlat(true);
    auto *start = new QPushButton(QStringLiteral("Start walkthrough"));
    start->setObjectName(QStringLiteral("ftxStart"));
    start->setDefault(true);
    row->addWidget(skip);
    row->addWidget(start);
    // The cast relies on tourDialog() giving each dialog a QVBoxLayout as its top layout.
    static_cast<QVBoxLayout *>(dialog->layout())->addLayout(row);
    QObject::connect(skip, &QPushButton::clicked, dialog, &QDialog::reject);
    // Only this button accepts. Skip and Escape both reject, so both return false.
    QObject::connect(start, &QPushButton::clicked, dialog, &QDialog::accept);
    return execOnce(dialog);
}

void showFtxCompletionDialog(QWidget *context) {
    QList<Line> lines{{QStringLiteral("You have learned how to:")}};
    lines.append(
        checkLines({QStringLiteral("Import data"), QStringLiteral("Create flows"), QStringLiteral("Add tables"),
                    QStringLiteral("Add tasks"), QStringLiteral("Run tasks"), QStringLiteral("View logs"),
                    QStringLiteral("Create scripts"), QStringLiteral("Export Data")}));
    // Here a single line precedes the checked items, so the first of them is at index 1.
    lines[1].spaceBefore = 8;
    lines.append({QStringLiteral("Suggested next tutorials:"), 16, true});
    bool first = true;
    for (const char *tutorial : {"Importing Excel Files", "Importing JSON Files", "Join Tables", "Duplicate Testing",
                                 "Cross Tab Analysis", "Working with SQL", "Scheduling Zivavador"}) {
        // Only the first tutorial is set off from its heading, by 8 pixels.
        lines.append({QStringLiteral("\u2022 ") + QString::fromUtf8(tutorial), first ? 8 : 0});
        first = false;
    }
    QDialog *dialog =
        tourDialog(context, QStringLiteral("ftxCompletionDialog"), QStringLiteral("Congratulations"), lines);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Continue using Korvel"));
    close->setObjectName(QStringLiteral("ftxContinue"));
    close->setDefault(true);
    row->addWidget(close);
    static_cast<QVBoxLayout *>(dialog->layout())->addLayout(row);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    // Blocks until the dialog has closed. The context is not used afterwards, so the page may be
    // gone by then.
    execOnce(dialog);
    FtxController::instance().completeWalkthrough();
}

} // namespace kto
