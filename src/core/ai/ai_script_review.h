#pragma once

// The check a script made from a model's answer passes before its first run. A model's SQL is
// downloaded code: every statement that is not a plain read is shown to the user, who confirms each one
// by its number and kind before anything runs; a statement of the answer that writes a file or attaches
// a database outside the project's folder is refused outright, and runs only once the user has edited it
// into a statement of their own. Statements the run itself would refuse (extensions, kto_meta) are
// refused here, before anything has run. Whether a statement only reads, however long, is the engine
// parser's verdict; a query is no change and is not shown, and a statement that is no SQL at all is
// named as such rather than offered for confirmation.
//
// The application's own commands (EXPORT TO EXCEL, IMPORT ... FROM CONFIG, RUN EXTERNAL SCRIPT, ...) are
// read with the parser that runs them: the workbook an export writes, the file an import's configuration
// reads, the program a script runs. An answer's import from a web address or a database reads from
// outside the project and is refused like a file outside its folder; an answer's command that its parser
// cannot read is refused with the parser's reason.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace kto {

struct AiScriptStatement {
    int number = 0;          // as the run counts the script's statements, from 1
    QString text;            // trimmed, without its ";"
    QString kind;            // the engine's kind where it can tell (DROP, COPY, ATTACH, ...), else the first word
    bool fromAnswer = false; // exactly as the model wrote it (white space aside)
    std::optional<QString> refusal;
    std::optional<QString> notSql; // the parser's reason, for a statement that is no SQL at all
    // What it does with files and sources, as its command or the engine reads it, in order:
    // "writes to "/projects/q1/Sales.xlsx"", "reads "/projects/q1/rates.csv"", "runs "tidy.sh"".
    QStringList places;

    // "Statement 2 (DROP)"
    QString label() const;
    // "Statement 3 is not SQL: syntax error at or near "Here""
    QString notSqlLine() const;
};

struct AiScriptReview {
    QList<AiScriptStatement> toConfirm; // not refused, and not a plain read
    QList<AiScriptStatement> refused;
    // Not SQL (prose, a sentence in a code block): the run fails when it reaches one, having changed
    // nothing by it. Told, not confirmed.
    QList<AiScriptStatement> notSql;
    QString scriptName; // as the project lists it, when known
    // The words that say it ran in another project file only (a copy of the project), or ran here before its
    // approval was taken back: "has run only in the project file "<there>", not in this one ("<here>").".
    QString ranOnlyIn;
    // The files, folders and patterns of files the answer's statements name, plain reads included, each
    // once: where they lead is kept at the review and judged again at every run.
    QStringList answerPaths;

    // "Script "Tidy"" or "This script": how the review's texts name it.
    QString scriptReference() const;
    bool runsWithoutAsking() const { return toConfirm.isEmpty() && refused.isEmpty() && notSql.isEmpty(); }
};

// The body of the saved script a DO SCRIPT names; none where the project has no such script.
using CalledScriptBody = std::function<std::optional<QString>(const QString &name)>;

// `script` is the script as it stands, `answerSql` the model's text it was made from, `projectFolder` the
// folder of the project file. A DO SCRIPT of the answer is reviewed with what the script it calls (and every
// script that one calls) does, each statement of them judged as the answer's own: their files are named, kept
// with the approval and refused where the answer's would be.
AiScriptReview reviewAiScript(const QString &script, const QString &answerSql, const QString &projectFolder,
                              const CalledScriptBody &calledScript = {});

// The message of a review with refusals: one line per refused statement, then what to do.
QString aiScriptRefusalText(const AiScriptReview &review);

} // namespace kto
