#pragma once

#include "acl/acl_data_parser.h"

#include <QWidget>
#include <memory>

class QLabel;
class QStackedWidget;

namespace kto {

class AclImportCancelToken;
class TableViewerLane;

// The view of one ACL table's data: its first records are loaded off the UI thread, then a file of up
// to 10 records shows in the small table and a larger one in the paged grid. Values that could not be
// read show empty; how many the whole table holds is said once above it (the pages count only their own).
class AclDirectDataViewer : public QWidget {
    Q_OBJECT
public:
    AclDirectDataViewer(const QString &tableName, const QString &aclProjectPath, QWidget *parent = nullptr);
    ~AclDirectDataViewer() override;
    // The view shown once the load is in: the small table, the paged grid or a message.
    QWidget *content() const { return content_; }

signals:
    void contentReady();

private:
    void present(QWidget *content);
    void showUnreadable(const AclDataParser::UnreadableCount &count);

    QWidget *content_ = nullptr;
    QLabel *unreadableNote_ = nullptr;
    std::shared_ptr<AclImportCancelToken> cancel_;
    std::unique_ptr<TableViewerLane> lane_;
};

} // namespace kto
