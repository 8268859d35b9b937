#pragma once

#include "theme/app_theme.h"

#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QTimer;
class QToolButton;

namespace kto {

class DuckDbManager;
class ProgressRing;

// The background of every import wizard page: the secondary container colour at 30 % (22 % in a dark
// theme) over the surface colour, opaque.
QColor csvImportWizardCanvasColor(const ColorScheme &scheme);

// One field a saved import expects of its file.
struct ImportExpectedField {
    QString name;
    QString type;
};

// What the missing-file panel shows.
struct ImportLocalFileMissingInfo {
    QString title;
    QString missingPath;
    QString chooseButtonLabel = QStringLiteral("Choose another file");
    QList<std::pair<QString, QString>> details; // in order; rows with an empty value are left out
    QList<ImportExpectedField> expectedFields;
    QString note;
};

// Shown in place of a wizard's panes when the file it was asked to load is missing or unreadable: which
// file, what the import expected of it, and one button to choose a replacement. The wizard decides what
// to do with the new file.
class ImportLocalFileMissingPanel : public QWidget {
    Q_OBJECT
public:
    explicit ImportLocalFileMissingPanel(QWidget *parent = nullptr);
    void setInfo(const ImportLocalFileMissingInfo &info);
    // The rows as shown (label, value), for the wizards' tests.
    const QList<std::pair<QString, QString>> &shownRows() const { return rows_; }

signals:
    void chooseAnotherRequested();

private:
    QWidget *card_;
    QList<std::pair<QString, QString>> rows_;
    std::optional<ImportLocalFileMissingInfo> shown_; // drawn again in a new theme
};

// The import screens' file card: "File", the file's name (bold in the error colour while none is chosen),
// the path or a hint under it, and the folder button that picks a file; the button turns to the error
// colour to call for a file.
class ImportFileCard : public QFrame {
    Q_OBJECT
public:
    explicit ImportFileCard(const QString &folderTooltip, QWidget *parent = nullptr);
    QToolButton *folderButton() const { return folder_; }
    QLabel *nameLabel() const { return name_; }
    QLabel *detailLabel() const { return detail_; }
    void setFile(const QString &name, const QString &detail);
    void setNoFile(const QString &hint, bool callForFile = true);

private:
    QLabel *name_, *detail_;
    QToolButton *folder_;
};

// The options pane and the preview pane with the draggable 8-pixel divider between them.
class ImportSplitPanes : public QWidget {
    Q_OBJECT
public:
    ImportSplitPanes(QWidget *left, QWidget *right, QWidget *parent = nullptr);
    double splitRatio() const { return ratio_; }
    void dragBy(int dx);
    bool splitterVisible() const;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void relayout();
    QWidget *left_, *right_, *handle_;
    double ratio_ = 0.5;
};

// A data grid whose column headings are widgets (an import's per-column settings), over rows of text.
// Rebuilt whole on every change; previews hold at most a few hundred rows.
class ImportPreviewGrid : public QWidget {
    Q_OBJECT
public:
    struct Column {
        QWidget *heading = nullptr; // owned by the grid once set
        int width = 124;
        bool faded = false; // an ignored column: struck through and dimmed
    };
    ImportPreviewGrid(int headingHeight, QWidget *parent = nullptr);
    void setData(const QList<Column> &columns, const QList<QStringList> &rows);
    QTableWidget *table() const { return table_; }

private:
    int headingHeight_;
    QScrollArea *headingArea_;
    QWidget *headingStrip_ = nullptr;
    QTableWidget *table_;
};

// The bottom bar: "Close" and the primary button ("Import"/"Save", busy "Importing..."/"Saving..."); while
// an import runs, a progress ring, what it does, how much of its statement the engine has read ("42% read",
// from the progress source, asked four times a second) and "Cancel import".
class ImportWizardFooter : public QFrame {
    Q_OBJECT
public:
    explicit ImportWizardFooter(bool saveMode, QWidget *parent = nullptr);
    void setState(bool enabled, bool busy, const QString &busyText = {});
    // A page whose primary button says more than "Import"/"Save" ("Import all rows", "Importing…").
    void setPrimaryLabels(const QString &idle, const QString &busy);
    QPushButton *primaryButton() const { return primary_; }
    QPushButton *closeButton() const { return close_; }
    QPushButton *cancelButton() const { return cancel_; }
    QLabel *busyLabel() const { return busyLabel_; }
    // How far the statement of the running import is, 0 to 100 (none while the engine has no estimate).
    void setProgressSource(std::function<std::optional<double>()> progress);
    // For an import of several steps: the step running and the whole import's percent done, shown instead of the
    // statement's own percent while it gives one.
    void setStepProgressSource(std::function<std::optional<std::pair<QString, int>>()> progress);

signals:
    void primaryClicked();
    void closeClicked();
    void cancelClicked();

private:
    bool saveMode_;
    void showProgress();

    QString idleText_, busyText_; // empty: the mode's own words
    QPushButton *close_, *primary_, *cancel_;
    QLabel *busyLabel_;
    ProgressRing *ring_;
    QString busyDetail_; // what the page says the import does
    std::function<std::optional<double>()> progress_;
    std::function<std::optional<std::pair<QString, int>>()> stepProgress_;
    QTimer *progressTimer_;
};

// The wizards' title bar: the way back, the title (elided to its width) and room for the page's buttons.
struct ImportTitleBar {
    QFrame *bar;
    QLabel *title;
    QHBoxLayout *layout;
};
ImportTitleBar importTitleBar(QWidget *page);
// A one-line label that shows as much of its whole text (kept as its tooltip) as its width allows, cut
// with an ellipsis, again whenever the width changes; the title bar's title is one.
QLabel *importElidingLabel(QWidget *parent = nullptr);
void setImportElidedText(QLabel *label, const QString &text);
// A file name label's "No file selected": bold, in the error colour.
void styleNoFileName(QLabel *label);

// Small building blocks the wizards share.
QFrame *importCard(QWidget *parent = nullptr);
QLabel *importHeading(const QString &text, QWidget *parent = nullptr);
QLabel *importSmallLabel(const QString &text, QWidget *parent = nullptr);
// A preview column's name over its settings: bold, in at most two lines of `width` pixels, the rest cut
// with an ellipsis (the whole name is the tooltip); struck through and faded for an ignored column.
QLabel *importColumnNameLabel(const QString &name, bool ignored, int width);
// The text cut to at most `lines` lines of `width` pixels, broken where word wrapping breaks it.
QString importElidedLines(const QString &text, const QFont &font, int width, int lines);
QToolButton *importFolderButton(const QString &tooltip, QWidget *parent = nullptr);
// The folder button's glyph: the error colour while no file is chosen.
void setImportFolderButtonAlert(QToolButton *button, bool noFile);
// The title bar's way back, also when the page shows no bottom bar (the missing-file panel).
QToolButton *importBackButton(QWidget *page, QWidget *parent);
QFont importMonospaceFont(int pixelSize = 13);
QColor importMutedTextColor();
// The most columns a wizard's preview grids show: a source may be as wide as 16,384 columns, and a heading and
// its type controls for each would hold the window for minutes. The import takes every column all the same.
inline constexpr qsizetype kImportPreviewShownColumns = 200;
// " (the first 200 shown)" when a preview of `columns` columns shows only its first ones, else nothing.
QString importPreviewShownColumnsNote(qsizetype columns);
// The decimals choices: "0 decimals", "1 decimal", "2 decimals", ...
QString importDecimalsLabel(int decimals);
// Sizes a wizard page to its parent's window and gives it the wizard background.
void prepareImportWizardWindow(QWidget *page, QWidget *parent);
// A short notice at the bottom of a wizard page: red for a failure, else neutral.
void showImportNotice(QWidget *page, const QString &text, bool error);
// What a cancelled import leaves: "Import cancelled. No table was created.", or, where it would have replaced the
// project's table `keptTable`, that the table is as it was before.
QString importCancelledText(const QString &keptTable = {});
// The notice of an import that ended without a new table: the cancel (importCancelledText), or the failure's
// `error` in red.
void showImportFailure(QWidget *page, bool cancelled, const QString &error, const QString &keptTable = {});
// Whether the open project holds the table `name`, matched as the engine matches names, without regard to case.
// Runs a query: call it off the window's thread.
bool projectHoldsTable(DuckDbManager &manager, const QString &name);

// "Table Already Exists" over `page`: true for "Replace", false for "Cancel" (the default).
bool askReplaceProjectTable(QWidget *page, const QString &name);
// Looks up, off the window's thread, whether the project (`projectPath` when it is not blank, else the one open)
// holds the table `name`; then calls `then(true)` when it does not or the user agreed to replace it, else
// `then(false)`. `lookedUp`, when given, is called as soon as the look-up ends, before any question, with whether
// the table is there, so the page stops saying it is importing while it only asks.
void whenProjectTableMayBeReplaced(QWidget *page, DuckDbManager &manager, const QString &projectPath,
                                   const QString &name, const std::function<void(bool agreed)> &then,
                                   const std::function<void(bool exists)> &lookedUp = {});

// Ends a wizard's import run: a result is kept, announced by `finished` and the page accepted; without one
// the page is refreshed, the cancel (which kept `keptTable` when the import would have replaced it) or the failure
// shown, and `finished` told.
template <typename Result>
void finishImportRun(QDialog *page, std::optional<Result> &kept, const std::optional<Result> &result, bool cancelled,
                     const QString &error, const std::function<void()> &refresh, const std::function<void()> &finished,
                     const QString &keptTable = {}) {
    if (result) {
        kept = result;
        finished();
        page->accept();
        return;
    }
    refresh();
    showImportFailure(page, cancelled, error, keptTable);
    finished();
}

// Opens a wizard page over `parent`, waits until it closes and returns what `outcome` reads of it (its
// import's or its save's result, none when the page was left without one).
template <typename Screen, typename Options, typename Outcome>
auto execImportWizardPage(QWidget *parent, DuckDbManager &manager, Options options, Outcome outcome) {
    Screen screen(manager, std::move(options), parent);
    screen.exec();
    return outcome(screen);
}

} // namespace kto
