#pragma once

// Small pieces the task editors' forms share, so that every editor reads and themes alike.

#include <QString>

class QCheckBox;
class QFrame;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace kto {

// A box with a thin border and its own column.
QFrame *editorSection(QVBoxLayout **column);
QLabel *editorBoldLabel(const QString &text);
// A small grey explanation that wraps.
QLabel *editorNote(const QString &text);
// A red line for what is wrong, hidden while empty.
QLabel *editorErrorLine();
// A switch with its subtitle below it.
struct EditorSwitch {
    QCheckBox *box = nullptr;
    QLabel *subtitle = nullptr;
};
EditorSwitch editorSwitch(const QString &text, QVBoxLayout *into);

} // namespace kto

#include <QStringList>
#include <functional>

namespace kto {

// The platform's folder and file pickers, replaceable (tests answer them without a window).
struct EditorPickers {
    using FolderPicker = std::function<QString(QWidget *parent, const QString &title)>;
    // `nameFilters` are the picker's choices, such as "Shell scripts (*.sh)", the first one shown first.
    using FilePicker = std::function<QString(QWidget *parent, const QString &title, const QStringList &nameFilters)>;
    // An empty result means the user cancelled.
    static QString pickFolder(QWidget *parent, const QString &title);
    static QString pickFile(QWidget *parent, const QString &title, const QStringList &nameFilters);
    static void setFolderPicker(FolderPicker picker);
    static void setFilePicker(FilePicker picker);
};

} // namespace kto

#include <QWidget>

class QListWidget;
class QPushButton;

namespace kto {

// "Available" and "chosen" field lists side by side: a click on an available row adds it, a double-click
// on a chosen row removes it, chosen rows are dragged into order.
class FieldPairLists : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString label;
        QString name;
    };
    FieldPairLists(const QString &availableTitle, const QString &chosenTitle, const QString &emptyAvailable,
                   const QString &emptyChosen, int listHeight, QWidget *parent = nullptr);
    void setRows(const QList<Row> &available, const QList<Row> &chosen);
    QListWidget *availableList() const { return available_; }
    QPushButton *selectAllButton() const { return selectAll_; }
    QPushButton *deselectAllButton() const { return deselectAll_; }
    // The tooltips of the two lists' rows.
    void setTooltips(const QString &add, const QString &remove) { addTip_ = add, removeTip_ = remove; }
    QListWidget *chosenList() const { return chosen_; }

signals:
    void addRequested(const QString &name);
    void removeRequested(int position);
    void selectAllRequested();
    void deselectAllRequested();
    // The old position and the insertion point before the move (below the old place: one past it).
    void moveRequested(int from, int to);

private:
    QListWidget *available_;
    QListWidget *chosen_;
    QPushButton *selectAll_;
    QPushButton *deselectAll_;
    QString addTip_ = QStringLiteral("Add to export");
    QString removeTip_ = QStringLiteral("Double-click to remove; drag to reorder");
    QString emptyAvailable_;
    QString emptyChosen_;
};

} // namespace kto
