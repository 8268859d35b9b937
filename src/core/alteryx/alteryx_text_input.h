#pragma once

#include "alteryx/alteryx_yxmd_parser.h"
#include "model/task/acl_field.h"
#include "text/json_fwd.h"

#include <QStringList>

namespace kto {

// The small table typed into a Text Input tool. It travels in its task as JSON under
// "alteryxTextInputJson" until the import creates a project table from it.
struct AlteryxTextInputTable {
    QStringList columns;     // sanitised names
    QList<QStringList> rows; // a row may be shorter or longer than the column list
    QString annotation;
    QString name; // the tool's own name (the author's), which names its table; "" when it has none
    // The Alteryx type of each column ("Int32", "V_WString", ...) as the tool's MetaInfo gives it, aligned
    // with the columns; empty when the tool carries none, and then every column is text.
    QStringList types;

    bool isEmpty() const { return columns.isEmpty() && rows.isEmpty(); }

    static AlteryxTextInputTable fromConfigurationXml(const std::optional<QString> &config, const QString &annotation);
    Json toJson() const;
    QString toJsonString() const;
    // Never fail: anything unreadable gives the empty table.
    static AlteryxTextInputTable fromJson(const Json &json);
    static AlteryxTextInputTable fromJsonString(const std::optional<QString> &text);
    QList<AclField> toAclFields() const;
    // CREATE OR REPLACE TABLE ... AS SELECT * FROM (VALUES ...): a value of a column typed as a number,
    // a date, a time stamp or a logical value is cast to it, any other is a text literal. An empty value,
    // and one that does not read as the column's type, is NULL, so one odd cell cannot stop the table.
    QString buildCreateTableSql(const QString &tableName) const;

    // A column that is cast, and how many of its cells hold a value: fewer non-NULL values in the table
    // are cells that did not read as the type.
    struct TypedColumn {
        QString name;
        QString alteryxType;
        int filledCells = 0;
    };
    QList<TypedColumn> typedColumns() const;
};

AlteryxTextInputTable parseAlteryxTextInput(const AlteryxToolNode &tool);

struct AlteryxTextInputStatement {
    QString sql;
    QString tableName;
    QString taskId;
    QList<AlteryxTextInputTable::TypedColumn> typedColumns;
};

// One statement per Text Input task of the flow document, in task order.
QList<AlteryxTextInputStatement> textInputCreateStatements(const Json &flow);
// Names each Text Input task's table after the tool's own name where it has one, else after its task id
// and the flow. A name that is taken (by a project table, compared without regard to case as the engine
// does, or by another Text Input of the flow) gets "_2", "_3", ...
void applyFlowScopedTextInputTableNames(Json &flow, const QString &flowName, const QStringList &takenNames = {});
QString alteryxTextInputTableName(const QString &flowName, const QString &taskId);

} // namespace kto
