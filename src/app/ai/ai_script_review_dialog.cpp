#include "ai/ai_script_review_dialog.h"

#include "interpreter/sql_statement_splitter.h"
#include "theme/theme_helper.h"
#include "widgets/message_box_scroll.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace kto {

namespace {

// A statement's box: as high as its lines once wrapped at the box's width, at most six; a longer text
// scrolls. A long line (a command's configuration) wraps to several, which a height from its line breaks
// would cut off unseen.
class StatementBox : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void resizeEvent(QResizeEvent *event) override {
        QPlainTextEdit::resizeEvent(event);
        const int lines = std::min(6, wrappedLineCount(viewport()->width() - int(document()->documentMargin() * 2)));
        setFixedHeight(fontMetrics().lineSpacing() * lines + int(document()->documentMargin() * 2) + 2 * 2 +
                       frameWidth() * 2 + 4);
    }

private:
    // Each line laid out as the box lays it out, at that width.
    int wrappedLineCount(int width) const {
        if (width <= 0)
            return 1;
        QTextOption option = document()->defaultTextOption();
        option.setWrapMode(wordWrapMode());
        int count = 0;
        for (const QString &line : toPlainText().split(QLatin1Char('\n'))) {
            QTextLayout layout(line, font());
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
                row.setLineWidth(width);
                ++count;
            }
            layout.endLayout();
        }
        return std::max(1, count);
    }
};

// The statement's text from its first line of code, read-only. The comment lines before it (a saved script's
// header) run nothing and would push the code out of sight.
QPlainTextEdit *statementText(const AiScriptStatement &statement) {
    const QString body = splitLeadingComments(statement.text).body;
    auto *code = new StatementBox(body.isEmpty() ? statement.text : body);
    code->setObjectName(QStringLiteral("aiScriptStatement_%1").arg(statement.number));
    code->setReadOnly(true);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    code->setFont(mono);
    code->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    code->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: none; border-radius: 4px; "
                                       "padding: 2px; }")
                            .arg(ThemeHelper::getSurfaceVariantBackgroundColor().name()));
    code->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    code->setFixedHeight(code->fontMetrics().lineSpacing() + 16); // until it knows its width
    return code;
}

QLabel *wrappedLabel(const QString &text, const QString &name) {
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString introText(const AiScriptReview &review) {
    QString text = review.scriptReference() + QStringLiteral(" holds SQL from an AI answer that ") +
                   (review.ranOnlyIn.isEmpty() ? QStringLiteral("has not run yet.") : review.ranOnlyIn);
    if (!review.toConfirm.isEmpty())
        text += QStringLiteral(" These statements change data, the project or files. Tick each one to confirm it; "
                               "Run Script runs the whole script once all are ticked:");
    return text;
}

} // namespace

bool confirmAiScriptStatements(QWidget *parent, const AiScriptReview &review) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("aiScriptReviewDialog"));
    dialog.setWindowTitle(review.scriptName.isEmpty() ? QStringLiteral("Review AI Script")
                                                      : QStringLiteral("Review AI Script: ") + review.scriptName);
    dialog.setMinimumWidth(640);
    auto *layout = new QVBoxLayout(&dialog);
    // The script runs whole or not at all: every box confirms one statement of it.
    layout->addWidget(wrappedLabel(introText(review), QStringLiteral("aiScriptReviewIntro")));

    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    QList<QCheckBox *> boxes;
    for (const AiScriptStatement &statement : review.toConfirm) {
        auto *box = new QCheckBox(QStringLiteral("Run ") + statement.label());
        box->setObjectName(QStringLiteral("aiScriptConfirm_%1").arg(statement.number));
        rows->addWidget(box);
        // Where it acts, as its command reads it: a path in a long configuration is easily missed.
        for (qsizetype i = 0; i < statement.places.size(); ++i)
            rows->addWidget(wrappedLabel(QStringLiteral("It ") + statement.places[i] + QLatin1Char('.'),
                                         QStringLiteral("aiScriptPlace_%1_%2").arg(statement.number).arg(i + 1)));
        rows->addWidget(statementText(statement));
        boxes.append(box);
    }
    // Nothing to confirm in these: the engine refuses them, and the run stops there.
    if (!review.notSql.isEmpty()) {
        if (!boxes.isEmpty())
            rows->addSpacing(8);
        rows->addWidget(wrappedLabel(QStringLiteral("These statements are not SQL: the run stops with an error "
                                                    "when it reaches one, after the statements before it have run."),
                                     QStringLiteral("aiScriptNotSqlIntro")));
        for (const AiScriptStatement &statement : review.notSql) {
            rows->addWidget(
                wrappedLabel(statement.notSqlLine(), QStringLiteral("aiScriptNotSql_%1").arg(statement.number)));
            rows->addWidget(statementText(statement));
        }
    }
    rows->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    // The page's own colour behind the rows, so the code boxes stand apart from it.
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    scroll->setMinimumHeight(std::min(420, list->sizeHint().height() + 8));
    layout->addWidget(scroll);

    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("aiScriptCancel"));
    QPushButton *run = buttons->addButton(QStringLiteral("Run Script"), QDialogButtonBox::AcceptRole);
    run->setObjectName(QStringLiteral("aiScriptRun"));
    run->setEnabled(boxes.isEmpty());
    cancel->setDefault(true);
    for (QCheckBox *box : boxes)
        QObject::connect(box, &QCheckBox::toggled, run, [boxes, run] {
            run->setEnabled(std::all_of(boxes.cbegin(), boxes.cend(), [](QCheckBox *b) { return b->isChecked(); }));
        });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted;
}

bool confirmAiFlowFirstRun(QWidget *parent, const QString &text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Run AI Flow"), text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("aiFlowRunConfirmDialog"));
    scrollLongMessageText(box); // one line per task that acts outside the project
    QPushButton *run = box.addButton(QStringLiteral("Run Flow"), QMessageBox::AcceptRole);
    run->setObjectName(QStringLiteral("aiFlowConfirmRun"));
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    return box.clickedButton() == run;
}

} // namespace kto
