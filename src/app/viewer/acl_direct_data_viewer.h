#pragma once

#include <QWidget>
#include <memory>

class QStackedWidget;

namespace kto {

class TableViewerLane;

// The view of one ACL table's data: its first records are loaded off the UI thread, then a file of up
// to 10 records shows in the small table and a larger one in the paged grid.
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

    QWidget *content_ = nullptr;
    std::unique_ptr<TableViewerLane> lane_;
};

} // namespace kto
