#pragma once

#include "model/settings/app_settings.h"

#include <QWidget>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace kto {

// "AI Settings": the assistant's master switch (stored at once), the active engine, each engine's key,
// model and server address, the token limits, a connection test per engine with its debug log, and "Save AI
// Settings". Edits the record it is given in place as the fields change; each store writes the AI
// fields into the settings file as it is then, and the record takes the stored settings.
class AiSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit AiSettingsPage(AppSettings &settings, QWidget *parent = nullptr);

    // Opens the page in a window-sized dialog; true after a successful save. A reason shows as a notice
    // over the page, which covers the window where it was asked for.
    static bool open(QWidget *parent, AppSettings &settings, const QString &reason = {});
    // Kept Gemini models pass; the retired and unknown ones become the default.
    static QString sanitizeGeminiModel(const QString &model);

    // Tests replace the store: it applies a change to the stored settings and gives them back, or none
    // when they could not be saved.
    using Change = std::function<void(AppSettings &)>;
    std::function<std::optional<AppSettings>(const Change &)> store = &AppSettings::update;

    // Writes the page's fields into the record (not to the file).
    void updateAiSettings();

signals:
    void finished(bool saved);

private:
    enum Engine { openAi, gemini, ollama };
    struct Section {
        QToolButton *header = nullptr;
        QLabel *badge = nullptr;
        QWidget *body = nullptr;
        QPushButton *test = nullptr;
        QLabel *logTitle = nullptr;
        QPlainTextEdit *log = nullptr;
        QStringList logLines;
        bool testing = false;
    };

    QWidget *buildSection(Engine engine, const QString &title, QWidget *content);
    QWidget *buildOpenAiContent();
    QWidget *buildTokenLimits();
    QWidget *buildGeminiContent();
    QWidget *buildOllamaContent();
    QWidget *testAndLog(Engine engine, const QString &label);
    QLineEdit *keyField(const QString &objectName, const QString &placeholder);
    QLineEdit *baseUrlField(const QString &objectName, const QString &defaultUrl);
    void showKeyFormat();
    QLabel *keyFormatLabel(const QString &objectName);
    void setSectionExpanded(Engine engine, bool expanded);
    void syncExpansionToProvider();
    void onMasterSwitchChanged(bool on);
    void onTokenEdited();
    void saveSettings();
    // The back arrow: edits not saved yet are dropped only once the user says so.
    void goBack();
    // Whether the page's fields differ from the AI settings as last stored (or opened).
    bool hasUnsavedEdits();
    void testConnection(Engine engine);
    void showLog(Engine engine);
    ChatSettings testSettings(Engine engine) const;
    std::optional<AppSettings> storeAiFields();

    AppSettings &settings_;
    AppSettings stored_; // the record as opened or last stored, which the back arrow puts back
    QCheckBox *enabled_ = nullptr;
    QWidget *configuration_ = nullptr;
    QComboBox *provider_ = nullptr;
    QLineEdit *openAiKey_ = nullptr;
    QComboBox *openAiModel_ = nullptr;
    QLineEdit *maxResponse_ = nullptr;
    QLineEdit *maxContext_ = nullptr;
    QLabel *contextNote_ = nullptr; // said while the limit is below what the SQL error assist needs
    void showContextNote();
    QLineEdit *geminiKey_ = nullptr;
    QComboBox *geminiModel_ = nullptr;
    QLabel *openAiKeyFormat_ = nullptr;
    QLabel *geminiKeyFormat_ = nullptr;
    QLineEdit *openAiUrl_ = nullptr;
    QLineEdit *geminiUrl_ = nullptr;
    QLineEdit *ollamaUrl_ = nullptr;
    QLineEdit *ollamaModel_ = nullptr;
    QPushButton *save_ = nullptr;
    std::array<Section, 3> sections_;
    bool loading_ = false;
};

} // namespace kto
