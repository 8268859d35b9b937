#pragma once

#include <QDialog>
#include <functional>

namespace kto {

struct ScriptFailureReport;
struct SqlErrorAiSuggestion;

// "SQL Script Failed": where the script failed and the cleaned error, with OK, "Show in script" (when
// the statement is known and an editor can show it), "AI assist" (when a provider is configured) and
// "View Log File" (when the run offers the log).
class ScriptFailureDialog : public QDialog {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(int)> highlightStatement; // the script editor marks the statement
        std::function<void()> viewLog;               // opens the command log
        // Puts the AI assist's suggestion for review into the editor; false when it cannot.
        std::function<bool(const SqlErrorAiSuggestion &)> insertSuggestedSql;
    };
    ScriptFailureDialog(const ScriptFailureReport &report, const Actions &actions, bool aiProviderConfigured,
                        QWidget *parent = nullptr);

    // The heading and error as shown (for the window's readers and tests).
    QString headline() const;
    QString errorText() const;

    // Opens the dialog over `parent` without waiting; the AI button follows the saved settings.
    // Whether the saved settings name a usable AI provider (false when they cannot be read).
    static bool aiProviderConfigured();
    static ScriptFailureDialog *present(QWidget *parent, const ScriptFailureReport &report, const Actions &actions);

private:
    QString headline_;
    QString error_;
};

} // namespace kto
