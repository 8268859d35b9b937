#pragma once

#include "engine/duckdb_exception.h"
#include "project/result_row.h"

#include <QString>
#include <functional>
#include <optional>

namespace kto {

enum class NoticeKind { success, warning, error };

// One name prompt: the dialog closes confirmed with the trimmed text when it is not blank; a blank field
// confirms only a prompt with a blank fallback, and then gives that fallback.
struct NamePrompt {
    QString title;
    QString message; // a line above the field, may be empty
    QString fieldLabel;
    QString initialText;
    QString hint;
    std::optional<QString> blankFallback; // what a blank field confirms; none: a blank field does not close

    // What confirming (the button, or Enter) with the field's text gives; none keeps the dialog open.
    std::optional<QString> confirmedName(const QString &fieldText) const {
        const QString trimmed = fieldText.trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
        return blankFallback;
    }
};

// What a properties dialog shows of a flow or a script.
struct ObjectProperties {
    QString id;
    QString title; // "Flow Properties — " and the name
    std::optional<QString> description;
    QString createdDisplay;
    QString updatedDisplay;
};

// The dialogs and notices the project object operations need; the app implements it, tests answer it.
class ProjectObjectUi {
public:
    virtual ~ProjectObjectUi() = default;
    // The trimmed name, or none when cancelled or dismissed.
    virtual std::optional<QString> askName(const NamePrompt &prompt) = 0;
    // True only for the destructive button.
    virtual bool confirmDelete(const QString &title, const QString &question) = 0;
    virtual void showNotice(NoticeKind kind, const QString &text) = 0;
    // False once the view that started the operation has gone.
    virtual bool isViewShown() { return true; }
    // Shows the description editor; `save` stores a text and returns the error text when it failed (the
    // dialog then stays open).
    virtual void editProperties(const ObjectProperties &properties,
                                const std::function<std::optional<QString>(const QString &)> &save) = 0;
};

// Keeps the project open for one operation and closes it at the end when this scope opened it, on every
// path out (success, early stop, failure).
class DuckDbManager;

class ProjectOpenScope {
public:
    ProjectOpenScope(DuckDbManager &manager, const QString &path);
    ~ProjectOpenScope();
    ProjectOpenScope(const ProjectOpenScope &) = delete;
    ProjectOpenScope &operator=(const ProjectOpenScope &) = delete;
    // Closes now (when this scope opened it) so that later steps run with the file as it was before.
    void close();

private:
    DuckDbManager &manager_;
    bool opened_;
};

// The decimal text of the current time in milliseconds since the Unix epoch: the id of a new row.
QString newObjectId();
// The value of a row column as text; none for a missing or NULL value.
std::optional<QString> rowText(const ResultRow &row, const QString &key);
// A text as a bound value: NULL when none or blank after trimming.
QVariant nullWhenBlank(const std::optional<QString> &text);

} // namespace kto
