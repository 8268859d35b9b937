#pragma once

#include "acl/acl_log_entries.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace kto {

// ACL Zivavador's project log in the workspace: commands grouped by date and opened table, collapsible,
// with boxes to tick commands and save them as a new script of the project.
class AclLogViewer : public QWidget {
    Q_OBJECT
public:
    AclLogViewer(QString projectPath, QString logName, std::function<void()> onClose,
                 std::function<void()> onScriptSaved, QWidget *parent = nullptr);

    // The log file is read off the UI thread; until it has been, the view says "Loading log file...".
    bool isLoading() const { return loading_; }
    const QSet<QString> &selectedIds() const { return selected_; }
    const QSet<QString> &collapsedKeys() const { return collapsed_; }
    void toggleCollapse(const QString &key);
    void toggleRow(int rowIndex);
    void saveSelectedAsScript();
    // Tests answer the name and overwrite questions.
    std::function<std::optional<QString>()> askName;
    std::function<bool(const QString &)> askOverwrite;

private:
    void loadLogEntries();
    void showEntries(const QList<AclLogEntry> &entries);
    void rebuildRows();

    QString projectPath_, logName_;
    std::function<void()> onClose_, onScriptSaved_;
    QList<AclLogEntry> entries_;
    QSet<QString> selected_, collapsed_;
    QStackedLayout *pages_;
    QWidget *rowsHost_;
    QVBoxLayout *rowsLayout_;
    QScrollArea *scroll_;
    QWidget *footer_;
    QLabel *selectedCount_;
    bool loading_ = true;
};

} // namespace kto
