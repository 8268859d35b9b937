#include "wizards/print_report/report_table_pane.h"

#include "importers/print_report/print_report_acl_command.h"
#include "importers/print_report/print_report_definition_utils.h"
#include "importers/print_report/print_report_json.h"
#include "importers/print_report/report_reader_controller.h"
#include "importers/print_report/report_reader_texts.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"
#include "wizards/import_wizard_common.h"
#include "wizards/print_report/print_report_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTableWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

QFont codeFont() {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(11);
    return font;
}

void copied(QWidget *from, const QString &text, const QString &notice) {
    QApplication::clipboard()->setText(text);
    Notice::show(from->window(), notice, AppTheme::current().scheme.inverseSurface, 2000);
}

// A panel under the table: its bold title line, with room for buttons at the right end, over its body.
struct Panel {
    QWidget *widget;
    QVBoxLayout *body;
    QHBoxLayout *header;
};

Panel panelTitled(const QString &title) {
    auto *widget = new QWidget;
    auto *body = new QVBoxLayout(widget);
    body->setContentsMargins(0, 4, 0, 0);
    body->setSpacing(6);
    auto *header = new QHBoxLayout;
    auto *label = new QLabel(title);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    header->addWidget(label);
    header->addStretch(1);
    body->addLayout(header);
    return {widget, body, header};
}

QToolButton *copyButton(const QString &tooltip) {
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setIcon(MaterialIcons::icon(QStringLiteral("content_copy"), AppTheme::current().scheme.primary));
    return button;
}

// The colours of a section's banner and of its fields' headings.
struct SectionColours {
    QColor background, text;
};

SectionColours sectionColours(LineType type) {
    const ColorScheme &s = AppTheme::current().scheme;
    switch (type) {
    case LineType::header: return {s.secondaryContainer, s.onSecondaryContainer};
    case LineType::data: return {s.tertiaryContainer, s.onTertiaryContainer};
    case LineType::footer: return {s.errorContainer, s.onErrorContainer};
    case LineType::unknown: break;
    }
    return {mixColors(s.surface, s.onSurface, 0.10), s.onSurface};
}

// A banner stands for header, data or footer; any other kind is shown as the footer.
LineType bannerSection(LineType type) {
    return type == LineType::header || type == LineType::data ? type : LineType::footer;
}

QToolButton *editButton(const QString &objectName, const QString &tooltip, const QColor &colour) {
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setIcon(MaterialIcons::icon(QStringLiteral("edit"), colour));
    button->setIconSize(QSize(14, 14));
    return button;
}

QLabel *coloured(const QString &text, const QColor &colour, int pixelSize, bool bold = false) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(colour)));
    return label;
}

// A label that shows as much of its text as fits its width, ending in an ellipsis, on up to `lines` lines.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(QString text, int lines) : full_(std::move(text)), lines_(lines) {
        setTextFormat(Qt::PlainText);
        setText(full_);
        setWordWrap(lines > 1);
        setToolTip(full_);
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        const QFontMetrics metrics(font());
        QString shown = full_;
        if (lines_ == 1) {
            shown = metrics.elidedText(full_, Qt::ElideRight, width());
        } else if (metrics.boundingRect(QRect(0, 0, width(), 10000), Qt::TextWordWrap, full_).height() >
                   lines_ * metrics.lineSpacing()) {
            // Cut until the wrapped text fits its lines.
            int keep = int(full_.size());
            while (keep > 0 && metrics.boundingRect(QRect(0, 0, width(), 10000), Qt::TextWordWrap,
                                                    full_.left(keep) + QStringLiteral("\u2026"))
                                       .height() > lines_ * metrics.lineSpacing())
                --keep;
            shown = full_.left(keep) + QStringLiteral("\u2026");
        }
        if (text() != shown)
            setText(shown);
    }

private:
    QString full_;
    int lines_;
};

QString boxStyle(const QColor &border) {
    return QStringLiteral("QFrame#kto_report_panel_box { border: 1px solid %1; border-radius: 6px; }")
        .arg(border.name());
}

} // namespace

ReportTablePane::ReportTablePane(ReportReaderController &controller, AppMode mode, QWidget *parent)
    : QWidget(parent), controller_(controller), mode_(mode) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    const ColorScheme &scheme = AppTheme::current().scheme;
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("kto_extracted_summary"));
    card->setStyleSheet(QStringLiteral("QFrame#kto_extracted_summary { background: %1; border: 1px solid %2; "
                                       "border-radius: 8px; }")
                            .arg(cssColor(AppTheme::current().card), cssColor(scheme.outlineVariant)));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(12, 10, 12, 10);
    cardLayout->setSpacing(4);
    auto *title = new QLabel(QStringLiteral("Extracted Table"), card);
    title->setFont(AppTheme::font(TextRole::titleMedium));
    cardLayout->addWidget(title);
    QLabel *help = importSmallLabel(
        QStringLiteral("Line filters tag report lines as header, data, or footer. Use the edit button next to each "
                       "section label below, or Edit row type definitions on the left for all filters."),
        card);
    help->setWordWrap(true);
    cardLayout->addWidget(help);
    summary_ = new QLabel(card);
    summary_->setObjectName(QStringLiteral("kto_extracted_counts"));
    cardLayout->addWidget(summary_);
    layout->addWidget(card);

    stack_ = new QStackedWidget(this);
    auto *empty = new QWidget;
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    auto *icon = new QLabel;
    icon->setPixmap(
        MaterialIcons::icon(QStringLiteral("table_chart"), withOpacity(scheme.onSurface, 0.25)).pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(icon);
    auto *emptyText = new QLabel(QStringLiteral("Define fields by selecting text on the left."));
    emptyText->setObjectName(QStringLiteral("kto_extracted_empty"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(scheme.onSurfaceVariant)));
    emptyLayout->addWidget(emptyText);
    emptyLayout->addStretch(1);
    stack_->addWidget(empty);
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("kto_report_table"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setShowGrid(false);
    stack_->addWidget(table_);
    layout->addWidget(stack_, 1);
    if (mode_ == AppMode::Quindle)
        layout->addWidget(definitionPanel());
    else if (mode_ == AppMode::ACL_Raruzaziz)
        layout->addWidget(aclPanel());

    connect(&controller_, &ReportReaderController::changed, this, &ReportTablePane::refresh);
    connect(&pulse_, &HoverPulse::ticked, this, &ReportTablePane::highlightHoveredClause);
    refresh();
    syncDefinition(true);
}

QWidget *ReportTablePane::definitionPanel() {
    const auto [panel, layout, header] = panelTitled(QStringLiteral("Import configuration (JSON)"));
    reset_ = new QPushButton(QStringLiteral("Reset"));
    reset_->setVisible(false);
    apply_ = new QPushButton(QStringLiteral("Apply"));
    QToolButton *copy = copyButton(QStringLiteral("Copy JSON"));
    header->addWidget(reset_);
    header->addWidget(apply_);
    header->addWidget(copy);
    layout->addWidget(importSmallLabel(
        QStringLiteral("Edit JSON or paste a logged IMPORT PRINT REPORT \u2026 FROM CONFIG command, then Apply.")));
    definitionBox_ = new QFrame;
    definitionBox_->setObjectName(QStringLiteral("kto_report_panel_box"));
    definitionBox_->setMinimumHeight(120);
    definitionBox_->setMaximumHeight(220);
    auto *boxLayout = new QVBoxLayout(definitionBox_);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    definition_ = new QPlainTextEdit;
    definition_->setObjectName(QStringLiteral("kto_report_definition"));
    definition_->setFont(codeFont());
    definition_->setFrameShape(QFrame::NoFrame);
    definition_->setPlaceholderText(
        QStringLiteral("Paste print report JSON here, or build fields/filters in the UI\u2026"));
    boxLayout->addWidget(definition_);
    layout->addWidget(definitionBox_);
    error_ = new QLabel;
    error_->setWordWrap(true);
    QFont small = error_->font();
    small.setPointSize(11);
    error_->setFont(small);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::current().scheme.error.name()));
    error_->setVisible(false);
    layout->addWidget(error_);
    setDefinitionError(QString());

    // Any change of the editor, its caret included, marks it as the user's until Reset or Apply.
    const auto touched = [this] {
        if (!syncing_ && !definitionEdited_) {
            setDefinitionEdited(true);
            setDefinitionError(QString());
        }
    };
    connect(definition_, &QPlainTextEdit::textChanged, this, touched);
    connect(definition_, &QPlainTextEdit::cursorPositionChanged, this, touched);
    connect(reset_, &QPushButton::clicked, this, &ReportTablePane::resetDefinition);
    connect(apply_, &QPushButton::clicked, this, &ReportTablePane::applyDefinition);
    connect(copy, &QToolButton::clicked, this,
            [this] { copied(this, definition_->toPlainText(), QStringLiteral("JSON copied to clipboard")); });
    return panel;
}

QWidget *ReportTablePane::aclPanel() {
    const auto [panel, layout, header] = panelTitled(QStringLiteral("ACL Code Preview"));
    QToolButton *copy = copyButton(QStringLiteral("Copy ACL code"));
    header->addWidget(copy);
    acl_ = new QPlainTextEdit;
    acl_->setObjectName(QStringLiteral("kto_report_acl_code"));
    acl_->setReadOnly(true);
    acl_->setFont(codeFont());
    acl_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    acl_->setMinimumHeight(100);
    acl_->setMaximumHeight(150);
    layout->addWidget(acl_);
    aclFilterNote_ = new QLabel;
    aclFilterNote_->setObjectName(QStringLiteral("kto_report_acl_filter_note"));
    aclFilterNote_->setWordWrap(true);
    aclFilterNote_->setTextFormat(Qt::PlainText);
    // In the text's own colour, marked in the warning colour: the amber itself is too faint on a light page.
    aclFilterNote_->setStyleSheet(
        QStringLiteral("QLabel { border-style: solid; border-color: %1; border-width: 0 0 0 3px; padding-left: 8px; }")
            .arg(ThemeHelper::getWarningColor().name()));
    aclFilterNote_->hide();
    layout->addWidget(aclFilterNote_);
    connect(copy, &QToolButton::clicked, this, [this] {
        const std::optional<QString> problem = printReportAclCommandProblem(controller_);
        copied(this, problem ? *problem : generatePrintReportAclCode(controller_),
               QStringLiteral("ACL code copied to clipboard"));
    });
    return panel;
}

bool ReportTablePane::eventFilter(QObject *watched, QEvent *event) {
    // A field's heading under the pointer is the hovered field; leaving it clears the hover.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        const QVariant index = watched->property("kto_field_index");
        if (index.isValid())
            controller_.setHoveredField(event->type() == QEvent::Enter ? std::optional<int>(index.toInt())
                                                                       : std::nullopt);
    }
    return QWidget::eventFilter(watched, event);
}

QWidget *ReportTablePane::headingCell(int column) const {
    return showsEmptyState() ? nullptr : table_->cellWidget(kHeadingRow, column);
}

QWidget *ReportTablePane::banner(LineType section) const {
    if (showsEmptyState())
        return nullptr;
    for (int column = 0; column < table_->columnCount(); ++column)
        if (QWidget *cell = table_->cellWidget(kBannerRow, column))
            if (cell->property("kto_section").toInt() == int(section))
                return cell;
    return nullptr;
}

bool ReportTablePane::showsEmptyState() const { return stack_->currentWidget() != table_; }

QWidget *ReportTablePane::bannerWidget(LineType section, int fieldCount, int width) {
    const SectionColours colours = sectionColours(section);
    const QString label = lineTypeName(section).toUpper();
    auto *widget = new QFrame;
    widget->setObjectName(QStringLiteral("kto_section_banner"));
    widget->setProperty("kto_section", int(section));
    widget->setFixedWidth(width);
    widget->setStyleSheet(QStringLiteral("QFrame#kto_section_banner { background: %1; border-radius: 6px; }")
                              .arg(cssColor(colours.background)));
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(1);
    auto *top = new QHBoxLayout;
    top->setSpacing(2);
    top->addWidget(coloured(label, colours.text, 13, true));
    QToolButton *edit =
        editButton(QStringLiteral("kto_section_edit"),
                   QStringLiteral("Edit ") + label + QStringLiteral(" row type definitions"), colours.text);
    // Opened after the click is done: the dialog's changes rebuild the table and with it this button.
    connect(edit, &QToolButton::clicked, this, [this, section] {
        QTimer::singleShot(0, this, [this, section] { showSectionFilterDialog(this, controller_, section); });
    });
    top->addWidget(edit);
    top->addStretch(1);
    layout->addLayout(top);
    auto *summary = new ElidedLabel(sectionFilterSummary(controller_.filters(), section), 2);
    summary->setObjectName(QStringLiteral("kto_section_filters"));
    QFont small = summary->font();
    small.setPixelSize(11);
    summary->setFont(small);
    summary->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(colours.text)));
    layout->addWidget(summary);
    QLabel *count = coloured(sectionFieldCountText(fieldCount), colours.text, 11);
    count->setObjectName(QStringLiteral("kto_section_field_count"));
    layout->addWidget(count);
    return widget;
}

QWidget *ReportTablePane::headingWidget(const print_report::FieldDefinition &field, int fieldIndex, int width) {
    const SectionColours colours = sectionColours(field.rowType);
    auto *widget = new QFrame;
    widget->setObjectName(QStringLiteral("kto_field_heading"));
    widget->setFixedWidth(width);
    widget->setStyleSheet(
        QStringLiteral("QFrame#kto_field_heading { background: %1; }").arg(cssColor(colours.background)));
    widget->setProperty("kto_field_index", fieldIndex);
    widget->installEventFilter(this);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(8, 4, 4, 4);
    layout->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setSpacing(2);
    auto *name = new ElidedLabel(field.name, 1);
    name->setObjectName(QStringLiteral("kto_field_name"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    name->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(colours.text)));
    name->setMinimumWidth(0);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(name, 1);
    QToolButton *edit = editButton(QStringLiteral("kto_field_edit"), QStringLiteral("Edit field"), colours.text);
    connect(edit, &QToolButton::clicked, this, [this, fieldIndex] {
        QTimer::singleShot(0, this, [this, fieldIndex] { showFieldEditDialog(this, controller_, fieldIndex); });
    });
    top->addWidget(edit);
    layout->addLayout(top);
    QLabel *type = coloured(reportColumnTypeLabel(field), withOpacity(colours.text, 0.8), 10);
    type->setObjectName(QStringLiteral("kto_field_type"));
    layout->addWidget(type);
    return widget;
}

void ReportTablePane::rebuildTable() {
    const QList<print_report::FieldDefinition> &fields = controller_.fields();
    if (fields.isEmpty()) {
        stack_->setCurrentIndex(0);
        table_->clear();
        table_->clearSpans();
        table_->setRowCount(0);
        table_->setColumnCount(0);
        return;
    }
    const QList<ReportTableColumn> columns = reportTableColumns(fields);
    QList<int> widths;
    for (const ReportTableColumn &column : columns)
        widths.append(qRound(reportColumnWidth(column.field)));
    table_->setUpdatesEnabled(false);
    table_->clear();
    table_->clearSpans();
    table_->setRowCount(0);
    table_->setColumnCount(int(columns.size()));
    const int dataRows = std::max<int>(1, int(shownRows_.size()));
    table_->setRowCount(kFirstDataRow + dataRows);
    for (int c = 0; c < columns.size(); ++c)
        table_->setColumnWidth(c, widths[c]);

    // One banner over each run of columns of one kind, counting that section's fields.
    int bannerHeight = 52;
    for (int first = 0; first < columns.size();) {
        int last = first;
        while (last + 1 < columns.size() && columns[last + 1].field.rowType == columns[first].field.rowType)
            ++last;
        const LineType section = bannerSection(columns[first].field.rowType);
        const int count = int(std::count_if(columns.begin(), columns.end(), [&](const ReportTableColumn &col) {
            return col.field.rowType == section;
        }));
        int width = 0;
        for (int c = first; c <= last; ++c)
            width += widths[c];
        QWidget *banner = bannerWidget(section, count, width);
        bannerHeight = std::max(bannerHeight, banner->sizeHint().height());
        if (last > first)
            table_->setSpan(kBannerRow, first, 1, last - first + 1);
        table_->setCellWidget(kBannerRow, first, banner);
        first = last + 1;
    }
    table_->setRowHeight(kBannerRow, bannerHeight);

    int headingHeight = 0;
    for (int c = 0; c < columns.size(); ++c) {
        QWidget *heading = headingWidget(columns[c].field, columns[c].fieldIndex, widths[c]);
        headingHeight = std::max(headingHeight, heading->sizeHint().height());
        table_->setCellWidget(kHeadingRow, c, heading);
    }
    table_->setRowHeight(kHeadingRow, headingHeight);

    const ColorScheme &scheme = AppTheme::current().scheme;
    const QColor stripes[] = {scheme.surface, mixColors(scheme.surface, scheme.onSurface, 0.03)};
    const QStringList names = controller_.extractedColumnNames();
    for (int r = 0; r < dataRows; ++r) {
        for (int c = 0; c < columns.size(); ++c) {
            QString text = QStringLiteral("No data lines marked");
            if (!shownRows_.isEmpty()) {
                const int at = int(names.indexOf(columns[c].field.name));
                text = at >= 0 && at < shownRows_[r].size() ? shownRows_[r][at] : QString();
            }
            auto *item = new QTableWidgetItem(text);
            item->setBackground(stripes[r % 2]);
            item->setForeground(columns[c].field.rowType == LineType::header ? scheme.onSecondaryContainer
                                                                             : scheme.onSurface);
            table_->setItem(kFirstDataRow + r, c, item);
        }
    }
    table_->setUpdatesEnabled(true);
    stack_->setCurrentWidget(table_);
}

void ReportTablePane::setDefinitionEdited(bool edited) {
    definitionEdited_ = edited;
    if (reset_)
        reset_->setVisible(edited);
}

void ReportTablePane::setDefinitionError(const QString &error) {
    if (!error_)
        return;
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
    const ColorScheme &s = AppTheme::current().scheme;
    definitionBox_->setStyleSheet(boxStyle(error.isEmpty() ? s.outlineVariant : s.error));
}

void ReportTablePane::syncDefinition(bool force) {
    // The user's unapplied text, and an editor being typed in, are never overwritten.
    if (!definition_ || (!force && (definitionEdited_ || definition_->hasFocus())))
        return;
    const QString json = generatePrintReportJsonForConfig(controller_);
    QString text;
    try {
        text = formatPrintReportJsonForEditor(json);
    } catch (const std::exception &) {
        text = json;
    }
    syncing_ = true;
    if (definition_->toPlainText() != text)
        definition_->setPlainText(text);
    syncing_ = false;
    setDefinitionEdited(false);
    setDefinitionError(QString());
}

void ReportTablePane::resetDefinition() { syncDefinition(true); }

bool ReportTablePane::applyDefinition() {
    if (!definition_)
        return false;
    apply_->setEnabled(false);
    reset_->setEnabled(false);
    setDefinitionError(QString());
    bool applied = false;
    try {
        const QString payload = extractPrintReportJsonPayload(definition_->toPlainText());
        loadPrintReportFromJson(
            controller_, payload,
            [](const QString &path, std::optional<int> maxLines) { return readPrintReportSourceFile(path, maxLines); },
            std::nullopt, 100);
        // A pasted command is replaced by its document, a pasted document shown re-indented.
        syncing_ = true;
        definition_->setPlainText(formatPrintReportJsonForEditor(payload));
        syncing_ = false;
        setDefinitionEdited(false);
        Notice::show(window(), QStringLiteral("Import configuration applied"),
                     AppTheme::current().scheme.inverseSurface, 2000);
        applied = true;
    } catch (const std::exception &error) {
        syncing_ = false;
        setDefinitionError(QString::fromUtf8(error.what()));
    }
    apply_->setEnabled(true);
    reset_->setEnabled(true);
    return applied;
}

void ReportTablePane::highlightHoveredClause() {
    if (!acl_)
        return;
    QList<QTextEdit::ExtraSelection> marks;
    const std::optional<int> hovered = controller_.hoveredFieldIndex();
    const QList<print_report::FieldDefinition> &fields = controller_.fields();
    if (hovered && *hovered >= 0 && *hovered < fields.size())
        if (const auto clause = findPrintReportAclFieldClause(acl_->toPlainText(), fields[*hovered].name)) {
            QColor background = AppTheme::current().scheme.primaryContainer;
            background.setAlphaF(0.3 + 0.5 * pulse_.value());
            QTextEdit::ExtraSelection mark;
            mark.cursor = QTextCursor(acl_->document());
            mark.cursor.setPosition(int(clause->first));
            mark.cursor.setPosition(int(clause->first + clause->second), QTextCursor::KeepAnchor);
            mark.format.setBackground(background);
            mark.format.setFontWeight(QFont::Bold);
            marks.append(mark);
        }
    acl_->setExtraSelections(marks);
}

void ReportTablePane::refresh() {
    const QList<print_report::FieldDefinition> &fields = controller_.fields();
    QList<QStringList> rows = controller_.extractedTableRows();
    // The hover alone changes nothing here: rebuilding would replace the heading under the pointer.
    if (!built_ || fields != shownFields_ || controller_.filters() != shownFilters_ || rows != shownRows_) {
        shownFields_ = fields;
        shownFilters_ = controller_.filters();
        shownRows_ = std::move(rows);
        built_ = true;
        rebuildTable();
    }
    summary_->setText(
        QStringLiteral("Data lines: %1 | Fields: %2").arg(controller_.dataLineCount()).arg(fields.size()));
    syncDefinition(false);
    if (acl_) {
        const std::optional<QString> problem = printReportAclCommandProblem(controller_);
        const QString code = fields.isEmpty() ? QStringLiteral("Define fields to see ACL code")
                             : problem        ? *problem
                                              : generatePrintReportAclCode(controller_);
        if (acl_->toPlainText() != code)
            acl_->setPlainText(code);
        const QStringList notes = fields.isEmpty() || problem ? QStringList() : printReportAclFilterNotes(controller_);
        aclFilterNote_->setText(notes.join(QLatin1Char('\n')));
        aclFilterNote_->setVisible(!notes.isEmpty());
    }
    const bool starts = controller_.hoveredFieldIndex() && !pulse_.running();
    if (controller_.hoveredFieldIndex())
        pulse_.start();
    else
        pulse_.stop();
    highlightHoveredClause();
    // A clause further down the command is brought into view when its column is pointed at.
    if (starts && acl_ && !acl_->extraSelections().isEmpty()) {
        const QTextCursor clause = acl_->extraSelections().first().cursor;
        QTextCursor at(acl_->document());
        at.setPosition(clause.selectionEnd());
        acl_->setTextCursor(at);
        acl_->ensureCursorVisible();
        at.setPosition(clause.selectionStart());
        acl_->setTextCursor(at);
        acl_->ensureCursorVisible();
    }
}

} // namespace kto
