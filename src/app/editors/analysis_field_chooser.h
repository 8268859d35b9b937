#pragma once

#include "editors/field_variable_f2_scope.h"

#include <QString>
#include <QWidget>
#include <functional>

class QListWidget;
class QLabel;

namespace kto {

// The two boxes the analysis editors choose an ordered list of fields with: the available fields with an
// add button each, and the chosen ones, dragged anywhere on a row to reorder, with a remove button each.
// The owner keeps the lists in its model and calls setRows after every change.
class AnalysisFieldChooser : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString name;
        QString type; // shown as " (type)" when not empty
        bool addable = true;
    };
    struct Texts {
        QString leftTitle = QStringLiteral("Available Fields:");
        QString rightTitle;
        QString leftEmpty = QStringLiteral("No fields available");
        QString rightEmpty;
        QString addTooltip = QStringLiteral("Add field");
        QString removeTooltip = QStringLiteral("Remove field");
    };

    AnalysisFieldChooser(const QString &objectName, Texts texts, int boxHeight, QWidget *parent = nullptr);

    // A widget placed on a selected row between its name and its remove button (a mode or method choice).
    std::function<QWidget *(int index)> selectedExtra;
    // Selected rows that cannot be removed or moved (locked rows show a lock instead of the remove button).
    std::function<bool(int index)> lockedRow;
    std::function<void(const QString &name)> onAdd;
    std::function<void(int index)> onRemove;
    std::function<void(int from, int to)> onMove;

    void setRows(const QList<Row> &available, const QList<Row> &selected);
    QListWidget *availableList() const { return available_; }
    QListWidget *selectedList() const { return selected_; }
    // The right box's width share against the left one (the Summarize aggregates take twice the width).
    void setStretch(int left, int right);

private:
    QWidget *rowWidget(const Row &row, QWidget *trailing, QWidget *leading);

    Texts texts_;
    QListWidget *available_;
    QListWidget *selected_;
    bool rebuilding_ = false;
};

// The titled filter field of Total and Statistics: up to three lines, the text handed to onChange as typed,
// F2 opening the picker of the given fields and variables; the rich formula field when the picker names
// a Korvel project.
// The filter is stored as the task's filter and reaches SQL only through the generators' rules.
QWidget *analysisFilterSection(const QString &title, const QString &text, std::function<void(const QString &)> onChange,
                               FieldVariableF2Scope::Options picker);

// A bold section title of the analysis editors.
QLabel *analysisSectionTitle(const QString &text, int pointSize = 0);

} // namespace kto
