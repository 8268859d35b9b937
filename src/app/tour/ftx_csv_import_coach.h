#pragma once

// The card over the CSV import page while the tour's first step runs: what to do on that page. It can be
// dragged by its header and keeps its place while the page is open.

#include <QFrame>
#include <optional>

namespace kto {

class FtxCsvImportCoachPanel : public QFrame {
    Q_OBJECT
public:
    // Lies over the page; shows itself only while the tour waits at its import step.
    explicit FtxCsvImportCoachPanel(QWidget *page);
    static QString bodyText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void place();

    std::optional<QPointF> stored_;
};

} // namespace kto
