#pragma once

#include "wizards/add_table_options.h"

#include <QDialog>
#include <QPixmap>
#include <optional>

class QFrame;
class QStackedWidget;
class QVBoxLayout;

namespace kto {

// The icon of an action id at a size (tiles 48, panel buttons 20, the detection summary 40): drawn
// fallbacks for the sources with a logo, Material glyphs in fixed colours for the others, a grey file for
// an id that takes no file.
QPixmap addTableOptionIcon(const QString &actionId, int size);
QPixmap addTableKindIcon(AddTableImportFileKind kind, int size);

// The Korvel mode's Add Table dialog: the sources as tiles in titled sections on the left, and a drop
// pane on the right that detects a dropped or picked file's kind and suggests its wizard. Any tile or
// suggestion closes the dialog with its action and, where the action takes one, the file.
class KtoAddTableOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit KtoAddTableOptionsDialog(QWidget *parent = nullptr);

    const std::optional<AddTableDialogResult> &result() const { return result_; }
    const std::optional<AddTableImportFileDetection> &detection() const { return detection_; }
    bool detecting() const { return detecting_; }
    bool chooseTypeMode() const { return chooseTypeMode_; }

    // A dropped or chosen file: detection runs off the UI thread; only the latest request's outcome shows.
    void applyPath(const QString &path);
    void clearDetection();
    void selectAction(const QString &actionId);
    void setChooseTypeMode();
    // The open-file dialog; tests put a picker of their own in its place.
    void setFilePicker(std::function<QString(QWidget *)> picker) { picker_ = std::move(picker); }
    void browseForFile();

signals:
    void detectionFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildDropPane();
    void setDragging(bool dragging);

    std::optional<AddTableDialogResult> result_;
    std::optional<AddTableImportFileDetection> detection_;
    bool detecting_ = false;
    bool dragging_ = false;
    bool chooseTypeMode_ = false;
    int generation_ = 0;
    std::function<QString(QWidget *)> picker_;
    QFrame *dropPane_;
    QVBoxLayout *dropLayout_;
};

// The ACL mode's smaller grid of sources; a tile closes it with its id.
class AddTableOptionsGridDialog : public QDialog {
    Q_OBJECT
public:
    AddTableOptionsGridDialog(const QList<AddTableOptionSection> &sections, QWidget *parent = nullptr);
    const std::optional<QString> &chosen() const { return chosen_; }

private:
    std::optional<QString> chosen_;
};

// The sections as scrolling boxes with three tiles a row; a pressed tile calls `onSelect` with its id.
QWidget *buildAddTableSectionList(const QList<AddTableOptionSection> &sections,
                                  const std::function<void(const QString &)> &onSelect);

// Entry points of the chooser's handler: the dialog's choice, or none when it was cancelled.
std::optional<AddTableDialogResult> showKtoAddTableOptionsDialog(QWidget *view, const QString &initialPath = {});
std::optional<QString> showAddTableOptionsGrid(QWidget *view);

} // namespace kto
