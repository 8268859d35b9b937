#pragma once

// The DuckDB formula catalogue: the functions and expression patterns a formula can be built from, and
// the filtering and highlight rules of the "Formula help (DuckDB)" dialog that lists them.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

struct DuckDbFormulaHelpEntry {
    QString category;
    QString syntax;         // the short generic form; searched, not shown
    QString insertTemplate; // with named placeholders; shown and inserted
    QString description;
    QString signature; // "STRING → STRING"
};

// The 65 entries in catalogue order.
const QList<DuckDbFormulaHelpEntry> &duckDbFormulaHelpEntries();
// The seven categories in chip order.
const QStringList &duckDbFormulaHelpCategories();

// The open catalogue's search, category and highlight.
class DuckDbFormulaHelpFilter {
public:
    explicit DuckDbFormulaHelpFilter(QList<DuckDbFormulaHelpEntry> entries = duckDbFormulaHelpEntries());

    // Both put the highlight back on the first entry.
    void setQuery(const QString &query);
    void setCategory(const std::optional<QString> &category);

    const std::optional<QString> &category() const { return category_; }
    int highlightIndex() const { return highlight_; }
    // The entries that pass, in catalogue order.
    QList<DuckDbFormulaHelpEntry> filtered() const;
    // Wraps at both ends; nothing happens when no entry passes.
    void moveHighlight(int step);
    // The highlighted entry's text to insert (its template spaced around placeholders), or none when no
    // entry passes.
    std::optional<QString> confirmHighlight() const;
    static QString insertTextFor(const DuckDbFormulaHelpEntry &entry);

private:
    QList<DuckDbFormulaHelpEntry> entries_;
    QString query_;
    std::optional<QString> category_;
    int highlight_ = 0;
};

} // namespace kto
