#pragma once

// The files a statement's queries read, as the engine's parser reads them: every table function in the parser's
// tree, subqueries included, and every name where a table stands that the engine would read as a file. Parsing
// only: nothing is bound or run, so no file is opened.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

struct StatementTableRead {
    enum class Kind {
        fileFunction,  // a table function that reads the files its first argument names (read_json, ...)
        otherFunction, // a table function whose reads the text does not say
        fileAsTable,   // a name where a table stands that looks like a file ('data.json')
    };
    Kind kind = Kind::fileFunction;
    QString function;                 // lower case; empty for fileAsTable
    std::optional<QStringList> paths; // the quoted paths; none where the argument is anything else
    bool operator==(const StatementTableRead &) const = default;
};

// In the order the text names them. `sql` may be any statements: the query parts of each (a CREATE's SELECT, an
// UPDATE's subquery, a CALL's function) are looked at.
QList<StatementTableRead> statementTableReads(const QString &sql);

// Whether the engine reads the files of the table function as JSON.
bool readsJson(const QString &function);

} // namespace kto
