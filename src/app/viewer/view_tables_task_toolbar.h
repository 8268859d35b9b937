#pragma once

#include <QStringList>
#include <QWidget>

namespace kto {

// The ribbon of task tiles laid over the workspace table view ("View Tables"): one tile per task type
// that can run on the open table. Running a task from here has not landed yet, so a tile says so.
class ViewTablesTaskToolbar : public QWidget {
    Q_OBJECT
public:
    explicit ViewTablesTaskToolbar(QWidget *parent = nullptr);

    // The tile names in ribbon order, as the Korvel mode offers them.
    static QStringList taskNames();
    static QString notAvailableText(const QString &taskName);

signals:
    // A tile was chosen; the text is what the page tells the user.
    void taskRequested(const QString &taskName, const QString &notice);
};

} // namespace kto
