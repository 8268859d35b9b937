#include "runner/manual_sql_window.h"
#include "text/count_text.h"

#include "project/duckdb_manager.h"
#include "runner/manual_sql_run.h"
#include "runner/queued_run_feedback.h"
#include "runner/run_progress_dialog.h"
#include "runner/script_failure_dialog.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/notice.h"
#include "widgets/dialog_button_row.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <iostream>
#include <memory>

namespace kto {

namespace {

// Summary lines as (text, style): 0 plain, 1 bold, 2 error, 3 small error, 4 columns note; spacing above.
struct SummaryLine {
    QString text;
    int style = 0;
    int spaceAbove = 0;
};

QList<SummaryLine> summaryLines(const ManualSqlOutcome &outcome) {
    QList<SummaryLine> lines;
    const ScriptRunResult &result = *outcome.result;
    lines.append({QStringLiteral("Database: ") + outcome.databasePath, 0, 0});
    lines.append({QStringLiteral("Statements executed: ") + QString::number(result.successCount), 0, 16});
    if (result.errorCount > 0) {
        lines.append({QStringLiteral("Errors: ") + QString::number(result.errorCount), 2, 8});
        if (!result.errors.isEmpty()) {
            lines.append({QStringLiteral("Error details:"), 1, 8});
            for (const QString &error : result.errors.mid(0, 5))
                lines.append({error, 3, 4});
        }
    }
    if (!result.queryResults.isEmpty()) {
        lines.append({QStringLiteral("Query Results:"), 1, 16});
        for (const auto &[key, rows] : result.queryResults) {
            lines.append({key + QStringLiteral(": ") + rowsText(rows.size()), 0, 8});
            if (!rows.isEmpty() && !rows.first().isEmpty())
                lines.append({QStringLiteral("Columns: ") + rows.first().names().join(QStringLiteral(", ")), 4, 4});
        }
    }
    return lines;
}

void showSummary(QWidget *parent, const ManualSqlOutcome &outcome) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("sqlExecutionCompleteDialog"));
    dialog.setWindowTitle(QStringLiteral("SQL Execution Complete"));
    dialog.setMinimumWidth(480);
    auto *layout = new QVBoxLayout(&dialog);
    auto *title = new QLabel(QStringLiteral("SQL Execution Complete"));
    title->setFont(AppTheme::font(TextRole::titleLarge));
    layout->addWidget(title);
    layout->addSpacing(8);
    auto *body = new QWidget;
    auto *content = new QVBoxLayout(body);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    for (const SummaryLine &line : summaryLines(outcome)) {
        content->addSpacing(line.spaceAbove);
        auto *label = new QLabel(line.text);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont f = label->font();
        QPalette p = label->palette();
        if (line.style == 1)
            f.setBold(true);
        if (line.style == 2 || line.style == 3)
            p.setColor(QPalette::WindowText, ThemeHelper::getErrorColor());
        if (line.style == 3)
            f.setPixelSize(12);
        if (line.style == 4) {
            f.setItalic(true);
            f.setPixelSize(11);
        }
        label->setFont(f);
        label->setPalette(p);
        content->addWidget(label);
    }
    content->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    scroll->setMinimumHeight(qMin(body->sizeHint().height() + 8, 360));
    layout->addWidget(scroll, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("summaryOk"));
    ok->setDefault(true);
    row->addWidget(ok);
    layout->addLayout(row);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.exec();
}

void showRunError(QWidget *parent, const QString &error) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("sqlExecutionErrorDialog"));
    dialog.setWindowTitle(QStringLiteral("SQL Execution Error"));
    dialog.setMinimumWidth(460);
    auto *layout = new QVBoxLayout(&dialog);
    auto *text = new QLabel(QStringLiteral("Error executing SQL:\n\n") + error);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(text);
    layout->addWidget(scroll, 1);
    auto *ok = new QPushButton(QStringLiteral("OK"));
    ok->setDefault(true);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    layout->addLayout(row);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.exec();
}

} // namespace

ManualSqlWindow::ManualSqlWindow(const QString &initialSqlCode, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("manualSqlWindow"));
    setWindowTitle(QStringLiteral("Manual SQL Code"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Manual SQL Code"));
    title->setFont(AppTheme::font(TextRole::titleLarge));
    layout->addWidget(title);
    layout->addSpacing(8);
    auto *content = new QWidget;
    content->setFixedSize(700, 400);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(8);
    auto *label = new QLabel(QStringLiteral("Enter SQL code to execute:"));
    QFont labelFont = label->font();
    labelFont.setPointSize(14);
    labelFont.setWeight(QFont::Medium);
    label->setFont(labelFont);
    contentLayout->addWidget(label);
    editor_ = new QPlainTextEdit(initialSqlCode);
    editor_->setObjectName(QStringLiteral("manualSqlEditor"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    editor_->setFont(mono);
    editor_->setPlaceholderText(QStringLiteral("Enter your SQL code here...\n\nExample:\nSELECT * FROM Transactions;\n"
                                               "CREATE TABLE Test AS SELECT * FROM Transactions;"));
    editor_->setFocusPolicy(Qt::ClickFocus); // the field waits for the user's click
    contentLayout->addWidget(editor_, 1);
    layout->addWidget(content);
    QPushButton *execute = nullptr;
    layout->addLayout(
        cancelAndActionRow(this, QStringLiteral("Execute"), QStringLiteral("executeButton"), false, &execute));
    connect(execute, &QPushButton::clicked, this, &ManualSqlWindow::tryExecute);
    findChild<QPushButton *>(QStringLiteral("cancelButton"))->setFocus();
}

QString ManualSqlWindow::sqlCode() const { return editor_->toPlainText().trimmed(); }

void ManualSqlWindow::tryExecute() {
    if (!sqlCode().isEmpty())
        accept();
}

void ManualSqlWindow::showManualSqlDialog(QWidget *parent, const ManualSqlContext &context,
                                          const QString &initialSqlCode) {
    ManualSqlWindow window(initialSqlCode, parent);
    if (window.exec() != QDialog::Accepted || window.sqlCode().isEmpty())
        return;
    executeSqlCode(parent, context, window.sqlCode());
}

QString ManualSqlWindow::summaryText(const ManualSqlOutcome &outcome) {
    QStringList lines;
    for (const SummaryLine &line : summaryLines(outcome))
        lines.append(line.text);
    return lines.join(QLatin1Char('\n'));
}

void ManualSqlWindow::executeSqlCode(QWidget *parent, const ManualSqlContext &context, const QString &sqlCode,
                                     const std::function<void()> &finished) {
    if (!context.manager || !parent)
        return;
    if (context.beginRun && !context.beginRun())
        return;
    auto feedback = std::make_shared<QueuedRunFeedback>(parent);
    ManualSqlRequest request;
    request.sqlCode = sqlCode;
    request.projectPath = context.projectPath;
    request.workflowPath = context.workflowPath;
    request.scratchDatabasePath = context.scratchDatabasePath;
    request.feedback = feedback.get();
    const std::shared_ptr<DuckDbManager> manager = context.manager->share();
    const QPointer<QWidget> guard(parent);
    runInBackground<ManualSqlOutcome>(
        parent, [manager, request] { return runManualSql(*manager, request); },
        [guard, feedback, context, finished](std::optional<ManualSqlOutcome> outcome, const QString &thrown) {
            if (context.endRun)
                context.endRun();
            RunProgressDialog::dismiss(guard); // also when the run ended before its dialog was built
            if (!guard)
                return;
            try {
                if (!outcome) { // runManualSql does not throw; kept for a failure before it ran
                    showRunError(guard, thrown);
                    return;
                }
                if (feedback->stopped())
                    Notice::show(guard,
                                 outcome->result && outcome->result->transactionRolledBack
                                     ? QStringLiteral("Execution stopped. ") + kScriptTransactionRolledBack
                                     : QStringLiteral("Execution stopped."),
                                 ThemeHelper::getWarningColor(), 2000);
                if (const auto failure = feedback->failure(); failure && guard)
                    ScriptFailureDialog(*failure, {}, ScriptFailureDialog::aiProviderConfigured(), guard).exec();
                if (outcome->result && context.projectPath && context.refreshAfterRun) {
                    try {
                        context.refreshAfterRun();
                    } catch (const std::exception &error) {
                        std::cout << "Warning: Could not refresh sidebar after manual SQL execution: " << error.what()
                                  << std::endl;
                    }
                }
                if (!guard)
                    return;
                if (!outcome->result) {
                    showRunError(guard, outcome->failure.value_or(QStringLiteral("Unknown error")));
                } else {
                    showSummary(guard, *outcome);
                    const std::optional<QString> failures = commandFailuresNotice(*outcome->result);
                    if (guard && outcome->result->errorCount == 0 && !feedback->stopped())
                        Notice::show(guard,
                                     failures.value_or(QStringLiteral("SQL executed successfully! Database: ") +
                                                       outcome->databasePath),
                                     failures ? ThemeHelper::getErrorColor() : ThemeHelper::getSuccessColor(),
                                     failures ? 6000 : 3000);
                }
            } catch (const std::exception &error) {
                if (guard)
                    Notice::show(guard, QStringLiteral("Error: ") + QString::fromUtf8(error.what()),
                                 ThemeHelper::getErrorColor(), 5000);
            }
            if (finished)
                finished();
        });
}

} // namespace kto
