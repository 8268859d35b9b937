#pragma once

#include "visualization/benford_results.h"

#include <QDialog>

namespace kto {

class DuckDbManager;

// The results of a Benford analysis: summary, risk and the two charts, with a button that copies the
// whole panel to the clipboard as a picture. Both charts scroll together, so the leading values stay
// aligned.
class BenfordResultsDialog : public QDialog {
    Q_OBJECT
public:
    BenfordResultsDialog(BenfordResults results, QWidget *parent = nullptr);

    // Reads the results table of the open project and shows the dialog modally. Read failures reach
    // the caller.
    static void showResults(QWidget *parent, DuckDbManager &manager, int leadingDigitCount, const QString &resultsTable,
                            const QString &field, const QString &sourceTable);
    // The results of a Benford results table, found by the table's Benford tag in the project; a table
    // without one, or a failure, is told in a notice on the parent.
    static void showResultsForTable(QWidget *parent, DuckDbManager &manager, const QString &projectPath,
                                    const QString &tableName);

    const BenfordResults &results() const { return results_; }
    // Puts the picture on the clipboard; false (with a red notice) when it could not be made.
    bool copyToClipboard();

private:
    BenfordResults results_;
};

} // namespace kto
