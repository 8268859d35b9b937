#pragma once

// Whether a script editor's text is the stored script's: saving writes the text over the stored
// body, so only a text that was loaded may be saved, and a failed load keeps its error for Retry.

#include <QString>
#include <optional>

namespace kto {

class ScriptLoadState {
public:
    void begin();
    void succeed();
    void fail(const QString &error);
    // An editor with nothing to load: empty, without an error, and nothing to save over.
    void clear();

    bool isLoading() const { return loading_; }
    const std::optional<QString> &error() const { return error_; }
    bool canSave() const { return loaded_ && !loading_; }

private:
    bool loading_ = false;
    bool loaded_ = false;
    std::optional<QString> error_;
};

} // namespace kto
