#include "widgets/message_box_scroll.h"

#include "widgets/dialog_placement.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QStyle>

#include <algorithm>

namespace kto {

namespace {

constexpr int kTextWidth = 560;
// The title bar, the margins and the button row the room must keep besides the text.
constexpr int kChrome = 150;

} // namespace

void scrollLongMessageText(QMessageBox &box) {
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!label || !grid)
        return;
    const QRect room = dialogRoom(box.parentWidget());
    const int width = std::clamp(room.width() - 80, 240, kTextWidth);
    auto *text = new QLabel(box.text());
    text->setObjectName(QStringLiteral("longMessageText"));
    text->setTextFormat(label->textFormat());
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const int bar = box.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int most = std::max(120, room.height() - kChrome);
    if (text->heightForWidth(width - bar) <= most) {
        delete text;
        return;
    }
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rowSpan, &columnSpan);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("longMessageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(text);
    scroll->viewport()->setAutoFillBackground(false);
    text->setAutoFillBackground(false);
    // The box sizes itself to its layout's least size as it shows: this is the size the text is given. The
    // box keeps its own label, hidden, so its text() is the message still.
    scroll->setMinimumSize(width, most);
    label->hide();
    grid->addWidget(scroll, row, column, rowSpan, columnSpan);
    // Placed for the size it shows at, not for the text's full height.
    box.adjustSize();
    keepDialogInRoom(box, box.parentWidget());
}

} // namespace kto
