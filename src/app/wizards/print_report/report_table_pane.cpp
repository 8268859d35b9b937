#include "wizards/print_report/report_table_pane.h"

#include "importers/print_report/print_report_acl_command.h"
#include "importers/print_report/print_report_definition_utils.h"
#include "importers/print_report/print_report_json.h"
#include "importers/print_report/report_reader_controller.h"
#include "theme/app_theme.h"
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
#include <QPlainTextEdit>
#include <QPushButton>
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
    summary_ = importSmallLabel(QString(), this);
    layout->addWidget(summary_);
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("kto_report_table"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setMouseTracking(true);
    table_->horizontalHeader()->viewport()->installEventFilter(this);
    table_->horizontalHeader()->setToolTip(QStringLiteral("Double-click a column heading to edit its field"));
    connect(table_->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this,
            [this](int column) { showFieldEditDialog(this, controller_, column); });
    layout->addWidget(table_, 1);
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
    connect(copy, &QToolButton::clicked, this, [this] {
        const std::optional<QString> problem = printReportAclCommandProblem(controller_);
        copied(this, problem ? *problem : generatePrintReportAclCode(controller_),
               QStringLiteral("ACL code copied to clipboard"));
    });
    return panel;
}

bool ReportTablePane::eventFilter(QObject *watched, QEvent *event) {
    if (watched == table_->horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const int column =
                table_->horizontalHeader()->logicalIndexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            controller_.setHoveredField(column >= 0 ? std::optional<int>(column) : std::nullopt);
        } else if (event->type() == QEvent::Leave) {
            controller_.setHoveredField(std::nullopt);
        }
    }
    return QWidget::eventFilter(watched, event);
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
    QStringList headers;
    for (const print_report::FieldDefinition &field : fields)
        headers.append(field.name + QStringLiteral("\n") + field.fieldType);
    QList<QStringList> rows;
    controller_.forEachExtractedRow([&](const QList<QStringView> &values) {
        QStringList row;
        for (QStringView v : values)
            row.append(v.toString());
        rows.append(row);
        return true;
    });
    table_->setUpdatesEnabled(false);
    table_->clear();
    table_->setColumnCount(int(fields.size()));
    table_->setHorizontalHeaderLabels(headers);
    table_->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            table_->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    table_->setUpdatesEnabled(true);
    summary_->setText(fields.isEmpty()
                          ? QStringLiteral("Select characters on a classified line to define a field.")
                          : QStringLiteral("%1 field(s), %2 data line(s) shown").arg(fields.size()).arg(rows.size()));
    syncDefinition(false);
    if (acl_) {
        const std::optional<QString> problem = printReportAclCommandProblem(controller_);
        const QString code = fields.isEmpty() ? QStringLiteral("Define fields to see ACL code")
                             : problem        ? *problem
                                              : generatePrintReportAclCode(controller_);
        if (acl_->toPlainText() != code)
            acl_->setPlainText(code);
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
