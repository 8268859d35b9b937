#include "wizards/print_report/report_table_pane.h"

#include "importers/print_report/print_report_acl_command.h"
#include "importers/print_report/print_report_definition_utils.h"
#include "importers/print_report/print_report_json.h"
#include "importers/print_report/report_reader_controller.h"
#include "theme/app_theme.h"
#include "wizards/import_wizard_common.h"
#include "wizards/print_report/print_report_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCursor>
#include <QVBoxLayout>

namespace kto {

namespace {

QWidget *textTab(QPlainTextEdit *text, const QList<QPushButton *> &buttons) {
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(text, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton *button : buttons)
        row->addWidget(button);
    layout->addLayout(row);
    return tab;
}

} // namespace

ReportTablePane::ReportTablePane(ReportReaderController &controller, AppMode mode, QWidget *parent)
    : QWidget(parent), controller_(controller), mode_(mode) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);

    auto *tableTab = new QWidget;
    auto *tableLayout = new QVBoxLayout(tableTab);
    tableLayout->setContentsMargins(8, 8, 8, 8);
    summary_ = importSmallLabel(QString(), tableTab);
    tableLayout->addWidget(summary_);
    table_ = new QTableWidget(tableTab);
    table_->setObjectName(QStringLiteral("kto_report_table"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setMouseTracking(true);
    table_->horizontalHeader()->viewport()->installEventFilter(this);
    table_->horizontalHeader()->setToolTip(QStringLiteral("Double-click a column heading to edit its field"));
    connect(table_->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this,
            [this](int column) { showFieldEditDialog(this, controller_, column); });
    tableLayout->addWidget(table_, 1);
    tabs_->addTab(tableTab, QStringLiteral("Table"));

    definition_ = new QPlainTextEdit(this);
    definition_->setObjectName(QStringLiteral("kto_report_definition"));
    definition_->setFont(importMonospaceFont(12));
    auto *copyJson = new QPushButton(QStringLiteral("Copy"), this);
    apply_ = new QPushButton(QStringLiteral("Apply"), this);
    apply_->setEnabled(false);
    connect(definition_, &QPlainTextEdit::textChanged, this, [this] {
        definitionEdited_ = definition_->hasFocus();
        apply_->setEnabled(definitionEdited_);
    });
    connect(copyJson, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(definition_->toPlainText());
        showImportNotice(window(), QStringLiteral("Copied to clipboard"), false);
    });
    connect(apply_, &QPushButton::clicked, this, &ReportTablePane::applyDefinition);
    tabs_->addTab(textTab(definition_, {copyJson, apply_}), QStringLiteral("Definition"));

    acl_ = new QPlainTextEdit(this);
    acl_->setObjectName(QStringLiteral("kto_report_acl_code"));
    acl_->setReadOnly(true);
    acl_->setFont(importMonospaceFont(12));
    acl_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    auto *copyAcl = new QPushButton(QStringLiteral("Copy"), this);
    connect(copyAcl, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(acl_->toPlainText());
        showImportNotice(window(), QStringLiteral("Copied to clipboard"), false);
    });
    tabs_->addTab(textTab(acl_, {copyAcl}), QStringLiteral("ACL Code"));

    connect(&controller_, &ReportReaderController::changed, this, &ReportTablePane::refresh);
    connect(&pulse_, &HoverPulse::ticked, this, &ReportTablePane::highlightHoveredClause);
    refresh();
}

void ReportTablePane::highlightHoveredClause() {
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

bool ReportTablePane::applyDefinition() {
    try {
        const QString payload = extractPrintReportJsonPayload(definition_->toPlainText());
        definitionEdited_ = false;
        loadPrintReportFromJson(
            controller_, payload,
            [](const QString &path, std::optional<int> maxLines) { return readPrintReportSourceFile(path, maxLines); },
            std::nullopt, 100);
        showImportNotice(window(), QStringLiteral("Definition applied"), false);
        return true;
    } catch (const std::exception &error) {
        showImportNotice(window(), QStringLiteral("Apply failed: Exception: ") + QString::fromUtf8(error.what()), true);
        return false;
    }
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
    if (!definitionEdited_) {
        const QString json = mode_ == AppMode::ACL_Raruzaziz ? generatePrintReportJson(controller_)
                                                             : generatePrintReportJsonForConfig(controller_);
        const QSignalBlocker block(definition_);
        definition_->setPlainText(json);
        apply_->setEnabled(false);
    }
    const std::optional<QString> problem = printReportAclCommandProblem(controller_);
    const QString code = problem ? *problem : generatePrintReportAclCode(controller_);
    if (acl_->toPlainText() != code)
        acl_->setPlainText(code);
    if (controller_.hoveredFieldIndex())
        pulse_.start();
    else
        pulse_.stop();
    highlightHoveredClause();
}

} // namespace kto
