#include "viewer/acl_direct_data_viewer.h"

#include "acl/acl_data_file_loader.h"
#include "acl/acl_data_parser.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "viewer/small_data_table.h"
#include "viewer/table_viewer_model.h"
#include "viewer/virtual_data_table.h"
#include "widgets/material_icons.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace kto {

namespace {

QWidget *message(const QString &glyph, const QString &text, const QColor &color) {
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    if (!glyph.isEmpty() && MaterialIcons::hasGlyph(glyph)) {
        auto *icon = new QLabel(page);
        icon->setPixmap(MaterialIcons::pixmap(glyph, 48, color));
        column->addWidget(icon, 0, Qt::AlignHCenter);
    }
    auto *label = new QLabel(text, page);
    label->setObjectName(QStringLiteral("aclDirectMessage"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color)));
    column->addWidget(label);
    column->addStretch(1);
    return page;
}

} // namespace

AclDirectDataViewer::AclDirectDataViewer(const QString &tableName, const QString &aclProjectPath, QWidget *parent)
    : QWidget(parent), cancel_(std::make_shared<AclImportCancelToken>()), lane_(std::make_unique<TableViewerLane>()) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    unreadableNote_ = new QLabel(this);
    unreadableNote_->setObjectName(QStringLiteral("aclUnreadableNote"));
    unreadableNote_->setWordWrap(true);
    unreadableNote_->setContentsMargins(8, 6, 8, 6);
    unreadableNote_->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600;").arg(cssColor(ThemeHelper::getWarningColor())));
    unreadableNote_->hide();
    layout->addWidget(unreadableNote_);
    auto *loading = new QWidget;
    auto *column = new QVBoxLayout(loading);
    column->addStretch(1);
    auto *spinner = new QProgressBar(loading);
    spinner->setRange(0, 0);
    spinner->setFixedWidth(160);
    spinner->setTextVisible(false);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addWidget(new QLabel(QStringLiteral("Loading data..."), loading), 0, Qt::AlignHCenter);
    column->addStretch(1);
    layout->addWidget(loading);
    content_ = loading;

    QPointer<AclDirectDataViewer> self(this);
    lane_->post([self, tableName, aclProjectPath] {
        auto load = std::make_shared<std::optional<AclDirectLoad>>(
            AclDataFileLoader::loadDataFileDirectly(tableName, aclProjectPath));
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, load, tableName, aclProjectPath] {
            if (!self)
                return;
            const ColorScheme &s = AppTheme::current().scheme;
            if (!*load)
                return self->present(message(QStringLiteral("table_chart"), QStringLiteral("No data available"),
                                             withOpacity(s.onSurface, 0.6)));
            const AclDataFile &file = (*load)->dataFile;
            if (file.totalRecords < 11) {
                self->showUnreadable({file.unreadableValues, file.unreadableKeptAsWritten, file.warnings.value(0),
                                      file.twoDigitYearDates});
                auto *holder = new QWidget;
                auto *place = new QVBoxLayout(holder); // the small table sits at the top left
                place->setContentsMargins(0, 0, 0, 0);
                place->addWidget(new SmallDataTable(file, holder), 0, Qt::AlignLeft | Qt::AlignTop);
                place->addStretch(1);
                return self->present(holder);
            }
            if (aclProjectPath.isEmpty())
                return self->present(message({}, QStringLiteral("No ACL project path available"), s.error));
            self->present(new VirtualDataTable((*load)->dataFilePath, aclProjectPath, tableName, file.totalRecords));
            // The whole table is counted behind the first screen; each page's count is its own.
            self->lane_->post([self, cancel = self->cancel_, path = (*load)->dataFilePath, aclProjectPath, tableName,
                               records = file.totalRecords] {
                std::optional<AclDataParser::UnreadableCount> count;
                try {
                    count =
                        AclDataParser::countUnreadableValues(path, aclProjectPath, tableName, records, cancel.get());
                } catch (const std::exception &) {
                    return; // cancelled: the viewer has gone
                }
                if (count)
                    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, count] {
                        if (self)
                            self->showUnreadable(*count);
                    });
            });
        });
    });
}

AclDirectDataViewer::~AclDirectDataViewer() {
    cancel_->requestCancel();
    lane_->dropPending();
}

void AclDirectDataViewer::showUnreadable(const AclDataParser::UnreadableCount &count) {
    const QString text = AclDataParser::decodeNotesText(count);
    if (text.isEmpty())
        return;
    unreadableNote_->setText(text);
    unreadableNote_->show();
}

void AclDirectDataViewer::present(QWidget *content) {
    layout()->removeWidget(content_);
    content_->deleteLater();
    content_ = content;
    layout()->addWidget(content_);
    emit contentReady();
}

} // namespace kto
