#pragma once

#include "acl/acl_data_file.h"

#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QSlider;
class QStackedWidget;
class QTableWidget;
class QToolButton;

namespace kto {

class TableViewerLane;

// The paged grid of an ACL table of more than 10 records: one screen of records decoded at a time off
// the UI thread, with page buttons, one-record buttons and an upright slider over the whole file.
class VirtualDataTable : public QWidget {
    Q_OBJECT
public:
    VirtualDataTable(QString dataFilePath, QString aclProjectPath, QString tableName, qint64 totalRecords,
                     QWidget *parent = nullptr);
    ~VirtualDataTable() override;

    qint64 currentStartRecord() const { return start_; }
    int recordsPerScreen() const { return perScreen_; }
    double sliderValue() const { return sliderValue_; }
    bool isLoading() const { return loading_; }
    QString footerText() const;
    QTableWidget *pageTable() const { return table_; }

    // What the buttons and the slider do; a request while a page loads is dropped.
    void nextPage();
    void previousPage();
    void oneRecordDown();
    void oneRecordUp();
    void releaseSlider(double value);

signals:
    void pageLoaded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    bool loadRange(qint64 start, qint64 end, std::function<void()> after = {});
    void render();
    void renderChrome();
    void setSliderValue(double value);
    void placeBubble();
    void openComputedField(int fieldIndex);

    QString dataFilePath_, aclProjectPath_, tableName_;
    qint64 totalRecords_ = 0;
    std::shared_ptr<const AclDataFile> page_;
    bool loading_ = false;
    QString error_;
    bool initialised_ = false;
    qint64 start_ = 0;
    int perScreen_ = 50;
    double sliderValue_ = 1.0;
    bool dragging_ = false;

    QStackedWidget *area_ = nullptr;
    QLabel *errorText_ = nullptr;
    QTableWidget *table_ = nullptr;
    QWidget *sliderColumn_ = nullptr;
    QToolButton *moveUp_ = nullptr;
    QToolButton *moveDown_ = nullptr;
    QSlider *slider_ = nullptr;
    QLabel *bubble_ = nullptr;
    QLabel *footer_ = nullptr;
    QLabel *moreBelow_ = nullptr;
    QToolButton *previous_ = nullptr;
    QToolButton *next_ = nullptr;
    std::unique_ptr<TableViewerLane> lane_; // last: stopped before the fields its jobs report to
};

} // namespace kto
