#include "wizards/json_import_mapping_pane.h"
#include "text/count_text.h"

#include "importers/json/json_import_column_state.h"
#include "project/import_preview_cell_format.h"
#include "theme/app_theme.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

namespace {

constexpr int kHeadingHeight = 148;
constexpr int kColumnWidth = 124;

// A key on at most two lines of the column's width. Word wrap alone cannot break a dotted path such as
// "customer.address", so the break is placed here: after the last ".", "_" or space that fits, else where the
// width ends; what the second line cannot hold is cut with an ellipsis.
QString twoLineHeading(const QString &key, const QFontMetrics &metrics, int width) {
    if (metrics.horizontalAdvance(key) <= width)
        return key;
    qsizetype fits = 1;
    while (fits < key.size() && metrics.horizontalAdvance(key.left(fits + 1)) <= width)
        ++fits;
    qsizetype cut = fits;
    for (qsizetype i = fits; i > fits / 2; --i)
        if (const QChar c = key.at(i - 1); c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char(' ')) {
            cut = i;
            break;
        }
    return key.left(cut).trimmed() + QLatin1Char('\n') + metrics.elidedText(key.mid(cut), Qt::ElideRight, width);
}

QString decimalsLabel(int decimals) {
    if (decimals == 0)
        return QStringLiteral("0 decimals");
    if (decimals == 1)
        return QStringLiteral("1 decimal");
    return QString::number(decimals) + QStringLiteral(" decimals");
}

QString previewKind(JsonPreviewColumnType type) {
    switch (type) {
    case JsonPreviewColumnType::numeric: return QStringLiteral("numeric");
    case JsonPreviewColumnType::date: return QStringLiteral("date");
    case JsonPreviewColumnType::dateTime: return QStringLiteral("datetime");
    default: return QStringLiteral("string");
    }
}

QGroupBox *titledBox(const QString &title, QWidget *content) {
    auto *box = new QGroupBox(title);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(content);
    return box;
}

} // namespace

JsonImportMappingPane::JsonImportMappingPane(QLineEdit *tableName, JsonImportColumnState &state, QWidget *parent)
    : QWidget(parent), state_(state) {
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(QStringLiteral("Korvel Project"));
    heading->setFont(AppTheme::font(TextRole::headlineSmall));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);

    tableName->setPlaceholderText(QStringLiteral("my_import_table"));
    layout->addWidget(titledBox(QStringLiteral("Table name"), tableName));

    counts_ = new QLabel;
    auto *countsRow = new QWidget;
    auto *countsLayout = new QHBoxLayout(countsRow);
    countsLayout->setContentsMargins(0, 0, 0, 0);
    auto *caption = new QLabel(QStringLiteral("Column preview"));
    QFont captionFont = caption->font();
    captionFont.setBold(true);
    caption->setFont(captionFont);
    countsLayout->addWidget(caption);
    countsLayout->addWidget(counts_);
    countsLayout->addStretch();
    auto *countsBox = titledBox(QString(), countsRow);
    countsBox->setFixedHeight(78);
    layout->addWidget(countsBox);

    body_ = new QStackedWidget;
    auto *empty = new QLabel(QStringLiteral("No tabular data to preview"));
    empty->setAlignment(Qt::AlignCenter);
    body_->addWidget(empty);
    table_ = new QTableWidget;
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->horizontalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    body_->addWidget(table_);
    auto *bodyBox = titledBox(QString(), body_);
    layout->addWidget(bodyBox, 1);
    refresh();
}

QWidget *JsonImportMappingPane::headingFor(int column) {
    const JsonPreviewColumnType type = state_.columnType(column);
    const bool ignored = type == JsonPreviewColumnType::ignore;
    auto *cell = new QWidget;
    cell->setAutoFillBackground(true);
    QPalette tint = cell->palette();
    tint.setColor(QPalette::Window, withOpacity(AppTheme::current().scheme.primary, 0.12));
    cell->setPalette(tint);
    auto *layout = new QVBoxLayout(cell);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    const QString key = state_.columnKeys().value(column);
    auto *name = new QLabel;
    QFont font = name->font();
    font.setBold(true);
    font.setStrikeOut(ignored);
    name->setFont(font);
    name->setObjectName(QStringLiteral("keyHeading"));
    name->setToolTip(key);
    const QFontMetrics metrics(font);
    name->setText(twoLineHeading(key, metrics, kColumnWidth - 14));
    name->setMaximumHeight(metrics.lineSpacing() * 2 + 2);
    layout->addWidget(name);

    auto *typeChoice = new QComboBox;
    typeChoice->setObjectName(QStringLiteral("typeChoice"));
    for (JsonPreviewColumnType option : kJsonPreviewColumnTypes)
        typeChoice->addItem(label(option), static_cast<int>(option));
    typeChoice->setCurrentIndex(static_cast<int>(type));
    connect(typeChoice, &QComboBox::activated, this, [this, column, typeChoice](int index) {
        state_.onColumnTypeChanged(column, static_cast<JsonPreviewColumnType>(typeChoice->itemData(index).toInt()));
        emit columnsChanged();
        // The heading that sent this is replaced by the redraw, so it happens after the signal returns.
        QTimer::singleShot(0, this, &JsonImportMappingPane::refresh);
    });
    layout->addWidget(typeChoice);

    if (type == JsonPreviewColumnType::numeric) {
        auto *decimals = new QComboBox;
        decimals->setObjectName(QStringLiteral("decimalsChoice"));
        for (int d = 0; d <= 8; ++d)
            decimals->addItem(decimalsLabel(d), d);
        decimals->setCurrentIndex(state_.resolvedDecimals(column));
        connect(decimals, &QComboBox::activated, this, [this, column](int index) {
            state_.onDecimalsChanged(column, index);
            emit columnsChanged();
            QTimer::singleShot(0, this, &JsonImportMappingPane::refresh);
        });
        layout->addWidget(decimals);
    } else if (type == JsonPreviewColumnType::dateTime) {
        auto *formats = new QComboBox;
        formats->setObjectName(QStringLiteral("dateTimeFormatChoice"));
        for (TextDateTimeFormat format : offeredTextDateTimeFormats())
            formats->addItem(label(format), static_cast<int>(format));
        formats->setCurrentIndex(
            std::max<qsizetype>(0, offeredTextDateTimeFormats().indexOf(state_.resolvedDateTimeFormat(column))));
        connect(formats, &QComboBox::activated, this, [this, column](int index) {
            state_.onDateTimeFormatChanged(column, offeredTextDateTimeFormats().at(index));
            emit columnsChanged();
            QTimer::singleShot(0, this, &JsonImportMappingPane::refresh);
        });
        layout->addWidget(formats);
    } else if (type == JsonPreviewColumnType::date) {
        auto *formats = new QComboBox;
        formats->setObjectName(QStringLiteral("dateFormatChoice"));
        for (TextDateFormat format : offeredTextDateFormats())
            formats->addItem(label(format), static_cast<int>(format));
        formats->setCurrentIndex(
            std::max<qsizetype>(0, offeredTextDateFormats().indexOf(state_.resolvedDateFormat(column))));
        connect(formats, &QComboBox::activated, this, [this, column](int index) {
            state_.onDateFormatChanged(column, offeredTextDateFormats().at(index));
            emit columnsChanged();
            QTimer::singleShot(0, this, &JsonImportMappingPane::refresh);
        });
        layout->addWidget(formats);
    }
    layout->addStretch();
    if (ignored) {
        auto *fade = new QGraphicsOpacityEffect(cell);
        fade->setOpacity(0.55);
        cell->setGraphicsEffect(fade);
    }
    return cell;
}

void JsonImportMappingPane::refresh() {
    const QStringList &keys = state_.columnKeys();
    const QList<QStringList> rows = state_.previewDataRows();
    counts_->setText(
        QString::number(rows.size()) +
        countedWord(rows.size(), QStringLiteral(" preview row \u00b7 "), QStringLiteral(" preview rows \u00b7 ")) +
        QString::number(keys.size()) + countedWord(keys.size(), QStringLiteral(" column"), QStringLiteral(" columns")));
    if (keys.isEmpty()) {
        table_->clear();
        table_->setRowCount(0);
        table_->setColumnCount(0);
        body_->setCurrentIndex(0);
        return;
    }
    body_->setCurrentIndex(1);
    const int horizontal = table_->horizontalScrollBar()->value();
    const int vertical = table_->verticalScrollBar()->value();
    table_->clear();
    table_->setColumnCount(static_cast<int>(keys.size()));
    table_->setRowCount(static_cast<int>(rows.size()) + 1);
    table_->verticalHeader()->hide();
    table_->setRowHeight(0, kHeadingHeight);
    const QColor text = palette().color(QPalette::Text);
    for (int c = 0; c < keys.size(); ++c) {
        table_->setColumnWidth(c, kColumnWidth);
        table_->setCellWidget(0, c, headingFor(c));
        const JsonPreviewColumnType type = state_.columnType(c);
        const bool ignored = type == JsonPreviewColumnType::ignore;
        const std::optional<TextDateFormat> dateFormat =
            type == JsonPreviewColumnType::date ? std::optional(state_.resolvedDateFormat(c)) : std::nullopt;
        const std::optional<TextDateTimeFormat> dateTimeFormat =
            type == JsonPreviewColumnType::dateTime ? std::optional(state_.resolvedDateTimeFormat(c)) : std::nullopt;
        const std::optional<int> decimals =
            type == JsonPreviewColumnType::numeric ? std::optional(state_.resolvedDecimals(c)) : std::nullopt;
        for (int r = 0; r < rows.size(); ++r) {
            const QString raw = rows[r].value(c);
            auto *item = new QTableWidgetItem(
                formatImportPreviewCell(raw, dateFormat, dateTimeFormat, decimals, previewKind(type)));
            if (ignored) {
                QFont font = item->font();
                font.setStrikeOut(true);
                item->setFont(font);
                item->setForeground(withOpacity(text, 0.45));
            }
            table_->setItem(r + 1, c, item);
        }
    }
    table_->horizontalScrollBar()->setValue(horizontal);
    table_->verticalScrollBar()->setValue(vertical);
}

} // namespace kto
