/*
 * Builds the dialog that explains a failed SQL script or flow run. present() checks whether an AI
 * provider is configured and opens the dialog without waiting; the constructor turns the report
 * into a headline and an error text, then adds the action buttons that the report and the
 * callbacks allow. Each action closes the dialog before it does its work. The callbacks are copied
 * into the button handlers, so the caller's Actions may go once the constructor has returned.
 */
#include "runner/script_failure_dialog.h"

#include "ai/sql_error_ai_assist_dialog.h"
#include "model/settings/app_settings.h"
#include "runner/script_run.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

namespace {

QPushButton *actionButton(QHBoxLayout *row, const QString &text, const QString &icon, const QString &name) {
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    if (!icon.isEmpty()) {
        button->setIcon(MaterialIcons::icon(icon, ThemeHelper::getPrimaryColor()));
        button->setFlat(true); // text buttons beside the one raised OK
    }
    // With autoDefault on, a push button in a dialog would take over Enter while it has the focus.
    // Here Enter stays with OK, which the constructor makes the default.
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

// The engine's message without its class of error ("Invalid Input Error: ", "Conversion Error: "), which says
// nothing to the author of a flow, who wrote no SQL; a "Statement n: " before it stays.
QString withoutEngineErrorClass(const QString &error) {
    // The class is a capitalised word and up to three more before "Error: ", so "Statement 2:
    // Invalid Input Error: bad date" becomes "Statement 2: bad date", the prefix being group 1,
    // which is put back. A bare "Error: " stays, as a word must come before it. MultilineOption
    // lets ^ match at the start of each line, so a message of several lines is cleaned throughout.
    static const QRegularExpression engineClass(
        QStringLiteral("^((?:Statement \\d+: )?)[A-Z][A-Za-z-]*(?: [A-Za-z-]+){0,3} Error: "),
        QRegularExpression::MultilineOption);
    return QString(error).replace(engineClass, QStringLiteral("\\1"));
}

} // namespace

ScriptFailureDialog::ScriptFailureDialog(const ScriptFailureReport &report, const Actions &actions,
                                         bool aiProviderConfigured, QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("scriptFailureDialog"));
    const QString heading = report.flowRun ? QStringLiteral("Flow Failed") : QStringLiteral("SQL Script Failed");
    setWindowTitle(heading);
    setMinimumWidth(460);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(heading);
    title->setFont(AppTheme::font(TextRole::titleLarge));
    layout->addWidget(title);
    layout->addSpacing(8);

    auto *body = new QWidget;
    auto *content = new QVBoxLayout(body);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    const auto boldLabel = [](const QString &text) {
        auto *label = new QLabel(text);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    const auto textLabel = [](const QString &text, const QString &name) {
        auto *label = new QLabel(text);
        label->setObjectName(name);
        label->setWordWrap(true);
        // Errors can quote SQL with < and >; plain text keeps the label from reading them as
        // markup.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The engine points at the failing place with a caret under the line: keep the columns.
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        label->setFont(mono);
        return label;
    };
    if (report.unexpectedError) {
        headline_ = QStringLiteral("Unexpected error executing SQL:");
        error_ = *report.unexpectedError;
        content->addWidget(textLabel(headline_ + QStringLiteral("\n\n") + error_, QStringLiteral("failureError")));
    } else {
        if (report.flowRun) {
            // The task is named before the statement: "Load" and 3 give `Flow failed at task
            // "Load" (statement 3)`, no task gives "Flow failed at statement 3", and neither gives
            // "Flow run failed". A blank task counts as none, since it is trimmed.
            const QString task = report.failedTask.value_or(QString()).trimmed();
            const QString statement = report.failedStatementNumber ? QStringLiteral("statement ") +
                                                                         QString::number(*report.failedStatementNumber)
                                                                   : QString();
            headline_ = !task.isEmpty() ? QStringLiteral("Flow failed at task \"") + task + QLatin1Char('"') +
                                              (statement.isEmpty() ? QString() : QStringLiteral(" (") + statement + ')')
                        : !statement.isEmpty() ? QStringLiteral("Flow failed at ") + statement
                                               : QStringLiteral("Flow run failed");
        } else {
            headline_ = report.failedStatementNumber ? QStringLiteral("Script failed at statement ") +
                                                           QString::number(*report.failedStatementNumber)
                                                     : QStringLiteral("Script execution failed");
        }
        auto *head = boldLabel(headline_);
        head->setObjectName(QStringLiteral("failureHeadline"));
        content->addWidget(head);
        // An error made only of stack frames still shows "Error:", with nothing below.
        error_ = report.flowRun ? withoutEngineErrorClass(report.formattedError) : report.formattedError;
        content->addSpacing(12);
        content->addWidget(boldLabel(QStringLiteral("Error:")));
        content->addSpacing(4);
        content->addWidget(textLabel(error_, QStringLiteral("failureError")));
    }
    content->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() turns this on for the widget it is given, so it has to be turned off after that
    // call for the dialog's own background to show through.
    body->setAutoFillBackground(false);
    // A short error gets a low area and a long one starts at 320 pixels: a body of 100 gives a
    // minimum of 108, one of 500 gives 320. The area can grow to 420, and beyond that the text
    // scrolls.
    scroll->setMinimumHeight(qMin(body->sizeHint().height() + 8, 320));
    scroll->setMaximumHeight(420);
    layout->addWidget(scroll, 1);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *ok = actionButton(row, QStringLiteral("OK"), {}, QStringLiteral("failureOk"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // An unexpected error drops the statement number, both for "Show in script" and for the AI
    // request.
    const std::optional<int> number = report.unexpectedError ? std::nullopt : report.failedStatementNumber;
    if (number && actions.highlightStatement) {
        auto *show = actionButton(row, QStringLiteral("Show in script"), QStringLiteral("manage_search"),
                                  QStringLiteral("failureShowInScript"));
        connect(show, &QPushButton::clicked, this, [this, n = *number, highlight = actions.highlightStatement] {
            accept();
            highlight(n);
        });
    }
    if (aiProviderConfigured) {
        auto *ai = actionButton(row, QStringLiteral("AI assist"), QStringLiteral("auto_awesome"),
                                QStringLiteral("failureAiAssist"));
        // The assist gets the error with the engine's class still in it, even where a flow's text
        // above has it removed. The settings are those at the time the dialog is built, not at the
        // click.
        SqlErrorAiAssistRequest assist{AppSettings::load().toChatSettings(),
                                       report.unexpectedError.value_or(report.formattedError), report.sqlCode,
                                       report.variablesSnapshot, number};
        if (assist.errorMessage.trimmed().isEmpty())
            assist.errorMessage = QStringLiteral("Unknown error");
        connect(ai, &QPushButton::clicked, this, [this, assist, insert = actions.insertSuggestedSql] {
            // Read before accept() and held weakly, because the parent becomes the assist's owner
            // and can be destroyed before the timer fires. Without a parent the button only closes
            // the dialog.
            QPointer<QWidget> owner = parentWidget();
            accept();
            // After this dialog has gone, so the assist does not open under it.
            if (owner)
                QTimer::singleShot(0, owner,
                                   [owner, assist, insert] { showSqlErrorAiAssistDialog(owner, assist, insert); });
        });
    }
    if (report.offerViewLog && actions.viewLog) {
        auto *log = actionButton(row, QStringLiteral("View Log File"), QStringLiteral("history"),
                                 QStringLiteral("failureViewLog"));
        // The log takes no owner here, so the application is the timer's context and the call does
        // not depend on the parent still being there.
        connect(log, &QPushButton::clicked, this, [this, viewLog = actions.viewLog] {
            accept();
            // After this dialog has gone, so the log does not open under it.
            QTimer::singleShot(0, qApp, viewLog);
        });
    }
    layout->addSpacing(8);
    layout->addLayout(row);
}

QString ScriptFailureDialog::headline() const { return headline_; }
QString ScriptFailureDialog::errorText() const { return error_; }

bool ScriptFailureDialog::aiProviderConfigured() {
    // Settings that cannot be read count as no provider, so the failure itself is still shown,
    // just without the AI button.
    try {
        return AppSettings::load().isActiveAiProviderConfigured();
    } catch (...) {
        return false;
    }
}

ScriptFailureDialog *ScriptFailureDialog::present(QWidget *parent, const ScriptFailureReport &report,
                                                  const Actions &actions) {
    auto *dialog = new ScriptFailureDialog(report, actions, aiProviderConfigured(), parent);
    // open() returns at once, so the dialog frees itself on close and the returned pointer holds
    // only until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

} // namespace kto
