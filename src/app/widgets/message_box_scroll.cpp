#include "widgets/message_box_scroll.h"

#include "widgets/dialog_placement.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace kto {

namespace {

constexpr int kTextWidth = 560;
// The title bar, the margins and the button row the room must keep besides the text.
constexpr int kChrome = 150;

class LongTextFitter : public QObject {
public:
    explicit LongTextFitter(QMessageBox &box) : QObject(&box), box_(box) {}

protected:
    // Before the box's own show handling, which sizes it to its layout.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == &box_ && event->type() == QEvent::Show && !scroll_)
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    void fit() {
        auto *label = box_.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        auto *grid = qobject_cast<QGridLayout *>(box_.layout());
        if (!label || !grid)
            return;
        const QRect room = dialogRoom(box_.parentWidget());
        const int width = std::clamp(room.width() - 80, 240, kTextWidth);
        auto *text = new QLabel(box_.text());
        text->setObjectName(QStringLiteral("longMessageText"));
        text->setTextFormat(label->textFormat());
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        const int bar = box_.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        const int height = text->heightForWidth(width - bar);
        const int most = std::max(120, room.height() - kChrome);
        if (height <= most) {
            delete text;
            return;
        }
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rowSpan, &columnSpan);
        scroll_ = new QScrollArea;
        scroll_->setObjectName(QStringLiteral("longMessageScroll"));
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setWidget(text);
        scroll_->viewport()->setAutoFillBackground(false);
        text->setAutoFillBackground(false);
        // The box sizes itself to its layout's least size: this is the size the text is given.
        scroll_->setMinimumSize(width, most);
        label->hide();
        grid->addWidget(scroll_, row, column, rowSpan, columnSpan);
    }

    QMessageBox &box_;
    QScrollArea *scroll_ = nullptr;
};

} // namespace

void scrollLongMessageText(QMessageBox &box) { box.installEventFilter(new LongTextFitter(box)); }

} // namespace kto
