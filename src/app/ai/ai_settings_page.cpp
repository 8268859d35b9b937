/*
 * Builds the AI settings page, runs it in a modal dialog and keeps the record, the fields and the
 * stored copy in step. The constructor creates the widgets, fills them from settings_ and only
 * then connects their signals. From there each edit goes straight into settings_, while stored_
 * holds what was last saved and is what a discard copies back. Saving and the master switch both
 * go through storeAiFields, and leaving through goBack compares the two records first. Connection
 * tests read the fields directly and report into a log kept for each engine in sections_.
 */
#include "ai/ai_settings_page.h"

#include "ai/ai_service.h"
#include "ai/chat_conversation.h"
#include "ai/define_field_ai_request.h"
#include "ai/sql_error_ai_assist.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"
#include "widgets/settings_page_frame.h"
#include "widgets/notice.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// Used both as the placeholder of the model field and as the value recorded when that field is
// left blank, so the hint and the fallback cannot drift apart.
const QString kDefaultOllamaModel = QStringLiteral("llama3.2");

QLabel *muted(const QString &text) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(ThemeHelper::getSecondaryTextColor())));
    return label;
}

// Only the lead is escaped. The address and the tail go in as markup, so a caller has to pass text
// that is valid there. The address appears twice, as the target and as the visible text.
QLabel *link(const QString &lead, const QString &url, const QString &tail = {}) {
    auto *label = new QLabel(QStringLiteral("%1<a href=\"%2\">%2</a>%3").arg(lead.toHtmlEscaped(), url, tail));
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    label->setWordWrap(true);
    return label;
}

// A field with its label above and its help text below.
QWidget *labelled(const QString &label, QWidget *field, const QString &help) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new QLabel(label));
    layout->addWidget(field);
    if (!help.isEmpty())
        layout->addWidget(muted(help));
    return box;
}

QFrame *group(const QString &objectName) {
    auto *frame = new QFrame;
    frame->setObjectName(objectName);
    // The selector names the object because QLabel is a QFrame too: a plain QFrame rule would draw
    // the border around each label inside the group as well. The object name therefore has to be
    // the one set above.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 8px; }")
                             .arg(objectName, cssColor(withOpacity(AppTheme::current().scheme.outline, 0.35))));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);
    return frame;
}

// The label is what the user sees and the value is kept as the item's data. Reading goes through
// currentData and selecting through findData, so a label can be reworded without touching stored
// settings.
QComboBox *choices(const QString &objectName, const QList<std::pair<QString, QString>> &entries) {
    auto *combo = new QComboBox;
    combo->setObjectName(objectName);
    for (const auto &[label, value] : entries)
        combo->addItem(label, value);
    return combo;
}

// Selects the entry of the value; an unlisted value is added under its own name, so it stays visible.
void selectValue(QComboBox *combo, const QString &value) {
    int index = combo->findData(value);
    // findData gives -1 for a value that is not listed. In a list of four entries the unknown
    // value is appended as the fifth, the count becomes 5 and index 4 is selected.
    if (index < 0) {
        combo->addItem(value, value);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

// Blank text counts as no value: "  abc " gives "abc", while "   " gives nothing, which lets
// callers choose a default with value_or or store an absent key.
std::optional<QString> trimmedOrNone(const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// The list is indexed by the Engine value, so its order has to follow that enumeration. The name
// also ends up in object names and test messages; a number outside the list gives an empty string.
QString engineName(int engine) {
    static const QStringList names{QStringLiteral("OpenAI"), QStringLiteral("Gemini"), QStringLiteral("Ollama")};
    return names.value(engine);
}

} // namespace

// The order here matters: build all widgets, fill them from the record, take the stored copy, then
// connect. Filling calls setters that emit change signals, and a handler running halfway would
// write fields that are still empty over the record.
AiSettingsPage::AiSettingsPage(AppSettings &settings, QWidget *parent) : QWidget(parent), settings_(settings) {
    setObjectName(QStringLiteral("aiSettingsPage"));
    loading_ = true;
    const SettingsPageFrame frame = buildSettingsPageFrame(this, QStringLiteral("AI Settings"),
                                                           QStringLiteral("aiSettingsBack"), [this] { goBack(); });
    QVBoxLayout *column = frame.column;
    frame.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *masterRow = new QHBoxLayout;
    auto *masterText = new QVBoxLayout;
    auto *masterTitle = new QLabel(QStringLiteral("Enable the AI assistant for this app"));
    masterTitle->setStyleSheet(QStringLiteral("font-size: 15px;"));
    masterText->addWidget(masterTitle);
    masterText->addWidget(
        muted(QStringLiteral("When on, choose an AI engine below and configure its connection. When off, AI stays "
                             "disabled and the configuration panel stays hidden.")));
    masterRow->addLayout(masterText, 1);
    enabled_ = new QCheckBox;
    enabled_->setObjectName(QStringLiteral("aiEnabled"));
    // The check box has no text of its own, as its title is a separate label, so a screen reader
    // gets the title from here.
    enabled_->setAccessibleName(masterTitle->text());
    masterRow->addWidget(enabled_, 0, Qt::AlignVCenter);
    column->addLayout(masterRow);

    configuration_ = new QWidget;
    auto *config = new QVBoxLayout(configuration_);
    config->setContentsMargins(0, 0, 0, 0);
    config->setSpacing(14);
    // The entries must stand in the order of Engine, because syncExpansionToProvider compares the
    // selected index with the engine's number. The data is the text that aiProviderText and
    // aiProviderFromText exchange with the record.
    provider_ = choices(QStringLiteral("aiProvider"), {{QStringLiteral("OpenAI"), QStringLiteral("openai")},
                                                       {QStringLiteral("Google Gemini"), QStringLiteral("gemini")},
                                                       {QStringLiteral("Ollama (Local)"), QStringLiteral("ollama")}});
    config->addWidget(
        labelled(QStringLiteral("Active AI engine"), provider_,
                 QStringLiteral("Only the selected engine is used by the AI assistant and AI Explorer.")));
    // The build functions also create the input fields that are filled further down, so all three
    // sections and the token limits have to exist before the first value is set.
    config->addWidget(buildSection(openAi, QStringLiteral("OpenAI Settings"), buildOpenAiContent()));
    config->addWidget(buildSection(gemini, QStringLiteral("Gemini Settings"), buildGeminiContent()));
    config->addWidget(buildSection(ollama, QStringLiteral("Ollama Settings"), buildOllamaContent()));
    config->addWidget(buildTokenLimits());
    auto *saveRow = new QHBoxLayout;
    saveRow->addStretch();
    save_ = new QPushButton(MaterialIcons::icon(QStringLiteral("save"), ThemeHelper::getOnPrimaryColor()),
                            QStringLiteral("Save AI Settings"));
    save_->setObjectName(QStringLiteral("aiSaveSettings"));
    save_->setDefault(true);
    saveRow->addWidget(save_);
    config->addLayout(saveRow);
    column->addWidget(configuration_);
    column->addStretch();

    // Opening: the fields take the record, the Gemini model is sanitised in the record at once.
    settings_.geminiModel = sanitizeGeminiModel(settings_.geminiModel);
    enabled_->setChecked(settings_.aiEnabled);
    configuration_->setVisible(settings_.aiEnabled);
    provider_->setCurrentIndex(provider_->findData(aiProviderText(settings_.aiProvider)));
    openAiKey_->setText(settings_.aiApiKey.value_or(QString()));
    selectValue(openAiModel_, settings_.aiModel);
    geminiKey_->setText(settings_.geminiApiKey.value_or(QString()));
    selectValue(geminiModel_, settings_.geminiModel);
    openAiUrl_->setText(settings_.openAiBaseUrl);
    geminiUrl_->setText(settings_.geminiBaseUrl);
    ollamaUrl_->setText(settings_.ollamaBaseUrl);
    ollamaModel_->setText(settings_.ollamaModel);
    maxResponse_->setText(QString::number(settings_.aiMaxResponseTokens));
    maxContext_->setText(QString::number(settings_.aiMaxContextTokens));
    // These three change the visibility of single widgets and so run once everything sits in a
    // layout: showing a widget that has no parent would open it as a window of its own.
    showKeyFormat();
    syncExpansionToProvider();
    showContextNote();
    loading_ = false;
    // Taken after the Gemini model was sanitised, so a model replaced on opening does not by
    // itself count as an unsaved edit.
    stored_ = settings_;

    connect(enabled_, &QCheckBox::toggled, this, &AiSettingsPage::onMasterSwitchChanged);
    // Choosing another engine first opens its section and closes the others, then records the
    // choice.
    connect(provider_, &QComboBox::currentIndexChanged, this, [this] {
        syncExpansionToProvider();
        updateAiSettings();
    });
    for (QLineEdit *field : {openAiKey_, geminiKey_, openAiUrl_, geminiUrl_, ollamaUrl_, ollamaModel_})
        connect(field, &QLineEdit::textChanged, this, &AiSettingsPage::updateAiSettings);
    // The key fields have a second handler besides updateAiSettings: one records the key, this one
    // only refreshes the warning below it.
    connect(openAiKey_, &QLineEdit::textChanged, this, &AiSettingsPage::showKeyFormat);
    connect(geminiKey_, &QLineEdit::textChanged, this, &AiSettingsPage::showKeyFormat);
    for (QComboBox *combo : {openAiModel_, geminiModel_})
        connect(combo, &QComboBox::currentIndexChanged, this, &AiSettingsPage::updateAiSettings);
    // The token fields need their own handler, since updateAiSettings does not read them;
    // onTokenEdited checks the ranges and then calls updateAiSettings itself.
    for (QLineEdit *field : {maxResponse_, maxContext_})
        connect(field, &QLineEdit::textChanged, this, &AiSettingsPage::onTokenEdited);
    connect(save_, &QPushButton::clicked, this, &AiSettingsPage::saveSettings);
}

// Blocks until the dialog closes and returns true only if the page reported a successful save. The
// record passed in is the one the page edits, so it must outlive the call.
bool AiSettingsPage::open(QWidget *parent, AppSettings &settings, const QString &reason) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("aiSettingsDialog"));
    dialog.setWindowTitle(QStringLiteral("AI Settings"));
    if (parent)
        dialog.resize(parent->window()->size());
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new AiSettingsPage(settings, &dialog);
    layout->addWidget(page);
    bool saved = false;
    // Capturing the locals by reference works because the page is a child of the dialog and both
    // live within this call, which waits in exec.
    connect(page, &AiSettingsPage::finished, &dialog, [&](bool ok) {
        saved = ok;
        dialog.done(ok ? QDialog::Accepted : QDialog::Rejected);
    });
    // The delay of zero puts the notice into the event loop that exec starts, so it appears over a
    // page already on screen. With the page as context, the call is dropped if the page is gone by
    // then.
    if (!reason.isEmpty())
        QTimer::singleShot(0, page,
                           [page, reason] { Notice::show(page, reason, ThemeHelper::getWarningColor(), 5000); });
    dialog.exec();
    // The dialog has closed by now, so the confirmation is shown on the parent; without a parent
    // there is nowhere to show it.
    if (saved && parent)
        Notice::show(parent, QStringLiteral("AI settings saved successfully"), ThemeHelper::getSuccessColor(), 4000);
    return saved;
}

// Maps a stored model name to one the page accepts. " gemini-3.6-flash " comes back trimmed, while
// an empty name, "gemini-2.5-pro" or a name in neither list becomes the default model. A new model
// has to be added to the kept list, or its choice is replaced the next time the page opens.
QString AiSettingsPage::sanitizeGeminiModel(const QString &model) {
    QString trimmed = model.trimmed();
    static const QStringList retired{QStringLiteral("gemini-2.5-flash"),      QStringLiteral("gemini-2.5-pro"),
                                     QStringLiteral("gemini-2.5-flash-lite"), QStringLiteral("gemini-2.0-flash"),
                                     QStringLiteral("gemini-2.0-flash-lite"), QStringLiteral("gemini-1.5-flash"),
                                     QStringLiteral("gemini-1.5-pro")};
    static const QStringList kept{QStringLiteral("gemini-3.5-flash"), QStringLiteral("gemini-3.1-flash-lite"),
                                  QStringLiteral("gemini-3.6-flash")};
    if (trimmed.isEmpty() || retired.contains(trimmed) || !kept.contains(trimmed))
        return AppSettings::defaultGeminiModel();
    return trimmed;
}

// Builds a password field with an eye action at its end that switches between dots and plain text.
// The key starts out hidden each time the page is built.
QLineEdit *AiSettingsPage::keyField(const QString &objectName, const QString &placeholder) {
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    field->setEchoMode(QLineEdit::Password);
    const QColor ink = ThemeHelper::getSecondaryTextColor();
    QAction *eye =
        field->addAction(MaterialIcons::icon(QStringLiteral("visibility"), ink), QLineEdit::TrailingPosition);
    eye->setObjectName(objectName + QStringLiteral("Eye"));
    eye->setToolTip(QStringLiteral("Show API key"));
    connect(eye, &QAction::triggered, field, [field, eye, ink] {
        // This is the state before the click, so the icon and tooltip set below describe what the
        // next click will do.
        const bool hidden = field->echoMode() == QLineEdit::Password;
        field->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
        eye->setIcon(
            MaterialIcons::icon(hidden ? QStringLiteral("visibility_off") : QStringLiteral("visibility"), ink));
        eye->setToolTip(hidden ? QStringLiteral("Hide API key") : QStringLiteral("Show API key"));
    });
    return field;
}

// Fills the test and log members of the engine's entry in sections_; buildSection fills the
// header, badge and body of the same entry. testConnection and showLog rely on these pointers.
QWidget *AiSettingsPage::testAndLog(Engine engine, const QString &label) {
    Section &section = sections_[engine];
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    section.test =
        new QPushButton(MaterialIcons::icon(QStringLiteral("network_check"), ThemeHelper::getOnPrimaryColor()), label);
    section.test->setObjectName(QStringLiteral("aiTest") + engineName(engine));
    connect(section.test, &QPushButton::clicked, this, [this, engine] { testConnection(engine); });
    layout->addWidget(section.test);
    section.logTitle = new QLabel(QStringLiteral("Debug Log"));
    section.logTitle->setStyleSheet(QStringLiteral("font-weight: 600;"));
    section.log = new QPlainTextEdit;
    section.log->setObjectName(QStringLiteral("aiDebugLog") + engineName(engine));
    section.log->setReadOnly(true);
    section.log->setFixedHeight(150);
    section.log->setStyleSheet(QStringLiteral("font-family: monospace; font-size: 11px;"));
    layout->addWidget(section.logTitle);
    layout->addWidget(section.log);
    // Title and log stay hidden until showLog has lines to show, which first happens when a test
    // starts.
    section.logTitle->hide();
    section.log->hide();
    return box;
}

QWidget *AiSettingsPage::buildOpenAiContent() {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QFrame *connection = group(QStringLiteral("aiOpenAiGroup"));
    openAiKey_ = keyField(QStringLiteral("aiOpenAiKey"), AIService::openAiKeyPrefix() + QStringLiteral("..."));
    connection->layout()->addWidget(labelled(QStringLiteral("OpenAI API Key"), openAiKey_,
                                             QStringLiteral("Your OpenAI API key for AI assistant functionality")));
    // The form the connection test checks before it sends the key, said while the key is typed.
    openAiKeyFormat_ = keyFormatLabel(QStringLiteral("aiOpenAiKeyFormat"));
    connection->layout()->addWidget(openAiKeyFormat_);
    connection->layout()->addWidget(
        link(QStringLiteral("Get your API key from: "), QStringLiteral("https://platform.openai.com/api-keys")));
    openAiModel_ = choices(QStringLiteral("aiOpenAiModel"),
                           {{QStringLiteral("GPT-4o Mini (Cheapest)"), QStringLiteral("gpt-4o-mini")},
                            {QStringLiteral("GPT-4o (Most Capable)"), QStringLiteral("gpt-4o")},
                            {QStringLiteral("GPT-4 Turbo"), QStringLiteral("gpt-4-turbo")},
                            {QStringLiteral("GPT-3.5 Turbo"), QStringLiteral("gpt-3.5-turbo")}});
    connection->layout()->addWidget(
        labelled(QStringLiteral("AI Model"), openAiModel_, QStringLiteral("Select the AI model to use for responses")));
    openAiUrl_ = baseUrlField(QStringLiteral("aiOpenAiBaseUrl"), defaultOpenAiBaseUrl());
    connection->layout()->addWidget(
        labelled(QStringLiteral("OpenAI Base URL"), openAiUrl_,
                 QStringLiteral("Address of the OpenAI service, or of a server that answers the same way")));
    connection->layout()->addWidget(testAndLog(openAi, QStringLiteral("Test OpenAI Connection")));
    layout->addWidget(connection);
    return box;
}

// The limits hold for every engine, so they stand below the engines' sections, never inside a collapsed one.
QWidget *AiSettingsPage::buildTokenLimits() {
    QFrame *limits = group(QStringLiteral("aiTokenLimits"));
    auto *heading = new QLabel(QStringLiteral("Token Limits"));
    heading->setStyleSheet(QStringLiteral("font-weight: 700;"));
    limits->layout()->addWidget(heading);
    limits->layout()->addWidget(
        muted(QStringLiteral("Higher limits allow longer conversations and responses but increase costs.")));
    maxResponse_ = new QLineEdit;
    maxResponse_->setObjectName(QStringLiteral("aiMaxResponseTokens"));
    maxResponse_->setPlaceholderText(QStringLiteral("1000"));
    maxContext_ = new QLineEdit;
    maxContext_->setObjectName(QStringLiteral("aiMaxContextTokens"));
    maxContext_->setPlaceholderText(QStringLiteral("4000"));
    limits->layout()->addWidget(labelled(QStringLiteral("Max Response Tokens"), maxResponse_,
                                         QStringLiteral("Maximum tokens for AI responses (100-8000)")));
    limits->layout()->addWidget(labelled(QStringLiteral("Max Context Tokens"), maxContext_,
                                         QStringLiteral("Maximum tokens for conversation history (1000-16000)")));
    contextNote_ = muted(QString());
    contextNote_->setObjectName(QStringLiteral("aiContextTokensNote"));
    contextNote_->setWordWrap(true);
    // Setting a style sheet replaces the one muted had set, so the small font goes along with the
    // grey colour.
    contextNote_->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getWarningColor().name()));
    limits->layout()->addWidget(contextNote_);
    return limits;
}

QWidget *AiSettingsPage::buildGeminiContent() {
    QFrame *box = group(QStringLiteral("aiGeminiGroup"));
    geminiKey_ = keyField(QStringLiteral("aiGeminiKey"), QStringLiteral("AIza..."));
    box->layout()->addWidget(labelled(QStringLiteral("Gemini API Key"), geminiKey_,
                                      QStringLiteral("Your Google AI Studio / Gemini API key")));
    geminiKeyFormat_ = keyFormatLabel(QStringLiteral("aiGeminiKeyFormat"));
    box->layout()->addWidget(geminiKeyFormat_);
    box->layout()->addWidget(
        link(QStringLiteral("Get your API key from: "), QStringLiteral("https://aistudio.google.com/app/apikey")));
    geminiModel_ = choices(QStringLiteral("aiGeminiModel"),
                           {{QStringLiteral("Gemini 3.5 Flash (Recommended)"), QStringLiteral("gemini-3.5-flash")},
                            {QStringLiteral("Gemini 3.1 Flash-Lite"), QStringLiteral("gemini-3.1-flash-lite")},
                            {QStringLiteral("Gemini 3.6 Flash"), QStringLiteral("gemini-3.6-flash")},
                            {QStringLiteral("Gemini 2.5 Flash (Legacy)"), QStringLiteral("gemini-2.5-flash")},
                            {QStringLiteral("Gemini 2.5 Pro (Legacy)"), QStringLiteral("gemini-2.5-pro")}});
    box->layout()->addWidget(labelled(QStringLiteral("Gemini Model"), geminiModel_,
                                      QStringLiteral("Select the Gemini model to use for responses")));
    geminiUrl_ = baseUrlField(QStringLiteral("aiGeminiBaseUrl"), defaultGeminiBaseUrl());
    box->layout()->addWidget(
        labelled(QStringLiteral("Gemini Base URL"), geminiUrl_, QStringLiteral("Address of the Gemini service")));
    box->layout()->addWidget(testAndLog(gemini, QStringLiteral("Test Gemini Connection")));
    return box;
}

// The default address is only a hint in the empty field. A blank field is read as that address by
// both updateAiSettings and testSettings, so clearing it is the way back to the default.
QLineEdit *AiSettingsPage::baseUrlField(const QString &objectName, const QString &defaultUrl) {
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setPlaceholderText(defaultUrl);
    return field;
}

// The form the connection test checks before it sends a key, said while the key is typed.
QLabel *AiSettingsPage::keyFormatLabel(const QString &objectName) {
    QLabel *label = muted(QString());
    label->setObjectName(objectName);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(ThemeHelper::getWarningColor())));
    // Its room is kept while it is hidden (two lines, as the longest text wraps), so the form does not move
    // under the pointer while a key is typed.
    QFont font = label->font();
    // The height is measured with the 12px that the style sheet above sets; this font is a local
    // copy and is not given to the label. Change both sizes together, or the reserved room no
    // longer fits. With a line spacing of 15 pixels, 30 are reserved.
    font.setPixelSize(12);
    label->setMinimumHeight(2 * QFontMetrics(font).lineSpacing());
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy = label->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    label->setSizePolicy(policy);
    label->hide();
    return label;
}

// Checks both keys whichever one changed. A reported problem becomes the label's text and shows
// it; no problem clears and hides it. It only informs: neither recording nor saving the key
// depends on it.
void AiSettingsPage::showKeyFormat() {
    const auto show = [](QLabel *label, const std::optional<QString> &problem) {
        label->setText(problem.value_or(QString()));
        label->setVisible(problem.has_value());
    };
    show(openAiKeyFormat_, AIService::openAiKeyFormatProblem(openAiKey_->text()));
    show(geminiKeyFormat_, AIService::geminiKeyFormatProblem(geminiKey_->text()));
}

QWidget *AiSettingsPage::buildOllamaContent() {
    QFrame *box = group(QStringLiteral("aiOllamaGroup"));
    ollamaUrl_ = new QLineEdit;
    ollamaUrl_->setObjectName(QStringLiteral("aiOllamaBaseUrl"));
    ollamaUrl_->setPlaceholderText(AppSettings::defaultOllamaBaseUrl());
    box->layout()->addWidget(labelled(QStringLiteral("Ollama Base URL"), ollamaUrl_,
                                      QStringLiteral("Local Ollama server address (default port 11434)")));
    ollamaModel_ = new QLineEdit;
    ollamaModel_->setObjectName(QStringLiteral("aiOllamaModel"));
    ollamaModel_->setPlaceholderText(kDefaultOllamaModel);
    box->layout()->addWidget(labelled(QStringLiteral("Ollama Model"), ollamaModel_,
                                      QStringLiteral("Model name as shown by `ollama list` (e.g. llama3.2, mistral)")));
    box->layout()->addWidget(link(QStringLiteral("Install Ollama from "), QStringLiteral("https://ollama.com"),
                                  QStringLiteral(" then pull a model, e.g. `ollama pull llama3.2`.")));
    box->layout()->addWidget(testAndLog(ollama, QStringLiteral("Test Ollama Connection")));
    return box;
}

// Wraps an engine's content in a frame with a clickable header. The content becomes the section's
// body, which setSectionExpanded shows or hides, so that must not run for an engine before its
// section is built.
QWidget *AiSettingsPage::buildSection(Engine engine, const QString &title, QWidget *content) {
    Section &section = sections_[engine];
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("aiSection") + engineName(engine));
    box->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 8px; }")
                           .arg(box->objectName(), cssColor(withOpacity(AppTheme::current().scheme.outline, 0.25))));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 6, 10, 10);
    auto *headerRow = new QHBoxLayout;
    section.header = new QToolButton;
    section.header->setObjectName(box->objectName() + QStringLiteral("Header"));
    section.header->setText(title);
    section.header->setCheckable(true);
    section.header->setAutoRaise(true);
    section.header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    section.header->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600;"));
    section.badge = new QLabel(QStringLiteral("Active"));
    section.badge->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 1px 8px; "
                       "font-size: 11px;")
            .arg(cssColor(ThemeHelper::getPrimaryColor()), cssColor(ThemeHelper::getOnPrimaryColor())));
    headerRow->addWidget(section.header);
    headerRow->addWidget(section.badge);
    headerRow->addStretch();
    layout->addLayout(headerRow);
    section.body = content;
    layout->addWidget(content);
    connect(section.header, &QToolButton::toggled, this, [this, engine](bool on) { setSectionExpanded(engine, on); });
    return box;
}

void AiSettingsPage::setSectionExpanded(Engine engine, bool expanded) {
    Section &section = sections_[engine];
    // Checking the header from code would emit toggled, whose handler calls this method again.
    // After a click the header already has the new state, and the call only brings the arrow and
    // the body into line.
    const QSignalBlocker block(section.header);
    section.header->setChecked(expanded);
    section.header->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    section.body->setVisible(expanded);
}

// Opens the selected engine's section, closes the others and moves the badge. The user can still
// open another section by its header, which leaves the badge and the selected engine alone; the
// next change of engine closes it again.
void AiSettingsPage::syncExpansionToProvider() {
    const int active = provider_->currentIndex();
    // The loop relies on the three engines having consecutive numbers from openAi to ollama. If
    // nothing is selected the index is -1, so no section is opened and no badge is shown.
    for (int engine = openAi; engine <= ollama; ++engine) {
        setSectionExpanded(Engine(engine), engine == active);
        sections_[engine].badge->setVisible(engine == active);
    }
}

// Copies each field except the switch and the token limits into the record. Nothing is written to
// storage here; that waits for a save or for the master switch.
void AiSettingsPage::updateAiSettings() {
    if (loading_)
        return;
    settings_.aiProvider = aiProviderFromText(provider_->currentData().toString());
    settings_.aiApiKey = trimmedOrNone(openAiKey_->text());
    settings_.aiModel = openAiModel_->currentData().toString();
    settings_.geminiApiKey = trimmedOrNone(geminiKey_->text());
    settings_.geminiModel = geminiModel_->currentData().toString();
    // A blank address or Ollama model is recorded as its default, whereas a blank key above is
    // recorded as absent, as there is nothing to fall back on.
    settings_.openAiBaseUrl = trimmedOrNone(openAiUrl_->text()).value_or(defaultOpenAiBaseUrl());
    settings_.geminiBaseUrl = trimmedOrNone(geminiUrl_->text()).value_or(defaultGeminiBaseUrl());
    settings_.ollamaBaseUrl = trimmedOrNone(ollamaUrl_->text()).value_or(AppSettings::defaultOllamaBaseUrl());
    settings_.ollamaModel = trimmedOrNone(ollamaModel_->text()).value_or(kDefaultOllamaModel);
}

// A value outside its range, or no number at all, leaves the record at the last accepted one.
void AiSettingsPage::onTokenEdited() {
    if (loading_)
        return;
    bool ok = false;
    // This runs at each keystroke, so partial numbers pass through as well. Typing 2000 skips 2
    // and 20, records 200 and then 2000. Text such as "8,000" is not a number to toInt and leaves
    // the record unchanged.
    const int response = maxResponse_->text().trimmed().toInt(&ok);
    if (ok && response >= 100 && response <= 8000)
        settings_.aiMaxResponseTokens = response;
    // ok is set anew by this conversion, so a bad response limit does not stop a good context
    // limit from being recorded.
    const int context = maxContext_->text().trimmed().toInt(&ok);
    if (ok && context >= 1000 && context <= 16000)
        settings_.aiMaxContextTokens = context;
    updateAiSettings();
    // Comes after the limits are recorded, because the note is worked out from the record and not
    // from the text in the fields.
    showContextNote();
}

// The SQL error assist sends its instructions, the failure and the failed statement, and the Define Field
// assist its instructions and the field's request, each keeping room for the answer: under that an assist
// sends nothing, which the page says of each that lacks the room before it is asked.
void AiSettingsPage::showContextNote() {
    // The 1 makes the context limit have to exceed the instructions and the answer together. If
    // the instructions are estimated at 600 tokens and the response limit is 1000, the need is
    // 1601: a context of 1600 is too short and 1601 is enough.
    const int sqlNeed =
        estimateTokenCount(AIService::systemPrompt(buildSqlErrorAiSystemContext()).value_or(QString())) +
        settings_.aiMaxResponseTokens + 1;
    const int fieldNeed = defineFieldAiLeastContextTokens(settings_.aiMaxResponseTokens);
    const QLocale locale(QLocale::English);
    const bool sqlShort = settings_.aiMaxContextTokens < sqlNeed;
    const bool fieldShort = settings_.aiMaxContextTokens < fieldNeed;
    // The two needs are worded differently because they are bounds of different kinds: a need of
    // 1601 reads "more than 1,600", while the field's need is itself the smallest value that will
    // do.
    const QString sql = QStringLiteral("more than ") + locale.toString(sqlNeed - 1);
    const QString field = QStringLiteral("at least ") + locale.toString(fieldNeed);
    const QString limit = QStringLiteral(" with this response limit");
    if (sqlShort && fieldShort)
        contextNote_->setText(QStringLiteral("The SQL error assist needs Max Context Tokens of ") + sql +
                              QStringLiteral(" and the Define Field assist ") + field + limit +
                              QStringLiteral(" (their instructions and the answer's room); below that they send "
                                             "nothing."));
    else
        contextNote_->setText((sqlShort
                                   ? QStringLiteral("The SQL error assist needs Max Context Tokens of ") + sql
                                   : QStringLiteral("The Define Field assist needs Max Context Tokens of ") + field) +
                              limit +
                              QStringLiteral(" (its instructions and the answer's room); below that it sends "
                                             "nothing."));
    // When neither assist is short, the branch above has still set a text for the Define Field
    // assist, and hiding the label is what keeps it from being seen.
    contextNote_->setVisible(sqlShort || fieldShort);
}

namespace {

// The fields of the settings that this page edits and stores.
void copyAiFields(const AppSettings &from, AppSettings &to) {
    // Saving, the check for unsaved edits and the discard all go through this list. A setting
    // added to the page but not here would not be saved, would not raise the question on leaving
    // and would not be restored by a discard.
    to.aiEnabled = from.aiEnabled;
    to.aiProvider = from.aiProvider;
    to.aiApiKey = from.aiApiKey;
    to.aiModel = from.aiModel;
    to.geminiApiKey = from.geminiApiKey;
    to.geminiModel = from.geminiModel;
    to.openAiBaseUrl = from.openAiBaseUrl;
    to.geminiBaseUrl = from.geminiBaseUrl;
    to.ollamaBaseUrl = from.ollamaBaseUrl;
    to.ollamaModel = from.ollamaModel;
    to.aiMaxResponseTokens = from.aiMaxResponseTokens;
    to.aiMaxContextTokens = from.aiMaxContextTokens;
}

} // namespace

std::optional<AppSettings> AiSettingsPage::storeAiFields() {
    // The change given to store reads from this copy, so its values stay fixed even if settings_
    // is altered while store is at work.
    const AppSettings page = settings_;
    // Only the AI fields are written over the record that store hands in, so its other settings
    // keep the values they have there and are not overwritten with the page's possibly older ones.
    std::optional<AppSettings> stored = store([&page](AppSettings &s) { copyAiFields(page, s); });
    if (stored) {
        // Both records take the stored result, which makes it the new point a discard returns to.
        // On failure neither is touched here, so the edits remain in settings_ and still count as
        // unsaved.
        settings_ = *stored;
        stored_ = *stored;
    }
    return stored;
}

bool AiSettingsPage::hasUnsavedEdits() {
    onTokenEdited(); // every field into the record, as a save takes them
    // Two default records receive just the AI fields, so all other settings are equal in both and
    // a difference in the JSON can only come from this page. A token limit outside its range was
    // never recorded and is no difference either.
    AppSettings now;
    AppSettings then;
    copyAiFields(settings_, now);
    copyAiFields(stored_, then);
    return now.toJson() != then.toJson();
}

void AiSettingsPage::goBack() {
    if (hasUnsavedEdits()) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Unsaved Changes"),
                        QStringLiteral("Discard the changes to the AI settings?"), QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("aiSettingsDiscardChanges"));
        QPushButton *keep = box.addButton(QStringLiteral("Keep Editing"), QMessageBox::RejectRole);
        QPushButton *drop = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
        drop->setObjectName(QStringLiteral("aiSettingsDiscardButton"));
        box.setDefaultButton(keep);
        box.exec();
        // Anything but the Discard button keeps the page open with its edits, including closing
        // the message box with Escape, which stands for Keep Editing.
        if (box.clickedButton() != drop)
            return;
        // The record was edited in place as the fields changed: it takes back what is stored.
        copyAiFields(stored_, settings_);
    }
    // Reached when there was nothing to discard or the edits were dropped. In the dialog, false
    // closes it without the success notice.
    emit finished(false);
}

// The switch is stored the moment it is flipped, together with the edits made so far.
void AiSettingsPage::onMasterSwitchChanged(bool on) {
    // Remembered before the record changes, because the switch has to go back to it if storing
    // fails.
    const bool previous = settings_.aiEnabled;
    settings_.aiEnabled = on;
    configuration_->setVisible(on);
    updateAiSettings();
    // A success here also stores the other fields edited so far, so a later discard returns to
    // this moment and not to how the page was opened.
    if (storeAiFields())
        return;
    // Only the switch and the panel it controls are put back. The other edits stay in the record
    // and in their fields, ready for another attempt.
    settings_.aiEnabled = previous;
    // Without the block, setting the check box back would emit toggled and run this handler again,
    // starting another store right after the failed one.
    const QSignalBlocker block(enabled_);
    enabled_->setChecked(previous);
    configuration_->setVisible(previous);
    Notice::show(this, QStringLiteral("Could not save AI preference"), ThemeHelper::getErrorColor(), 4000);
}

void AiSettingsPage::saveSettings() {
    save_->setEnabled(false);
    save_->setText(QStringLiteral("Saving..."));
    // The token limits are not read here; onTokenEdited has already recorded each accepted value
    // as it was typed.
    updateAiSettings();
    const bool saved = storeAiFields().has_value();
    // The button is restored before the result is looked at, so that after a failure the page can
    // be used again and the save repeated.
    save_->setEnabled(true);
    save_->setText(QStringLiteral("Save AI Settings"));
    if (!saved) {
        Notice::show(this, QStringLiteral("Failed to save AI settings"), ThemeHelper::getErrorColor(), 4000);
        return;
    }
    emit finished(true);
}

// The test uses the fields as they stand, not the saved record.
ChatSettings AiSettingsPage::testSettings(Engine engine) const {
    ChatSettings chat;
    // The limits come from the record, so while a token field holds an invalid entry the test runs
    // with the last accepted value.
    chat.maxResponseTokens = settings_.aiMaxResponseTokens;
    chat.maxContextTokens = settings_.aiMaxContextTokens;
    chat.openAiBaseUrl = trimmedOrNone(openAiUrl_->text()).value_or(defaultOpenAiBaseUrl());
    chat.geminiBaseUrl = trimmedOrNone(geminiUrl_->text()).value_or(defaultGeminiBaseUrl());
    // Key and model are taken from the tested engine's own fields, whichever engine is selected as
    // active. Ollama gets no key, as the page has no field for one.
    switch (engine) {
    case openAi:
        chat.provider = AIProvider::openai;
        chat.apiKey = openAiKey_->text().trimmed();
        chat.model = openAiModel_->currentData().toString();
        break;
    case gemini:
        chat.provider = AIProvider::gemini;
        chat.apiKey = geminiKey_->text().trimmed();
        chat.model = geminiModel_->currentData().toString();
        break;
    case ollama:
        chat.provider = AIProvider::ollama;
        chat.model = ollamaModel_->text().trimmed();
        chat.ollamaBaseUrl = trimmedOrNone(ollamaUrl_->text()).value_or(AppSettings::defaultOllamaBaseUrl());
        break;
    }
    return chat;
}

void AiSettingsPage::showLog(Engine engine) {
    Section &section = sections_[engine];
    section.log->setPlainText(section.logLines.join(QLatin1Char('\n')));
    section.logTitle->setVisible(!section.logLines.isEmpty());
    section.log->setVisible(!section.logLines.isEmpty());
}

// Starts a test that finishes later through a signal. The button is disabled until then, so an
// engine has at most one test from this page running; the log is replaced at the start and
// completed at the end.
void AiSettingsPage::testConnection(Engine engine) {
    Section &section = sections_[engine];
    const QString name = engineName(engine);
    section.testing = true;
    section.test->setEnabled(false);
    section.test->setText(QStringLiteral("Testing %1...").arg(name));
    section.logLines = {QStringLiteral("Starting %1 connection test...").arg(name)};
    showLog(engine);
    AIService::clearDebugLogs();
    AiConnectionTest *test = AIService::testConnection(testSettings(engine), this);
    // The signal is connected after the test object is returned, so its result has to arrive later
    // than that: one emitted during the call would be missed and the button would stay disabled.
    // With the page as context, nothing runs once the page is destroyed.
    connect(test, &AiConnectionTest::finished, this, [this, engine, test, name](bool passed) {
        // Tells a refused or failed connection from a test that ended before anything was sent,
        // such as on a key of the wrong form. It is read while the test object is certain to
        // exist.
        const bool asked = test->askedService();
        test->deleteLater();
        Section &s = sections_[engine];
        // The service's log lines are added after the opening line written at the start, and the
        // verdict follows as the last line.
        s.logLines += AIService::debugLogs();
        s.logLines += passed  ? QStringLiteral("\u2705 Connection successful!")
                      : asked ? QStringLiteral("\u274C Connection failed")
                              : QStringLiteral("\u274C Connection not tested");
        s.testing = false;
        s.test->setEnabled(true);
        s.test->setText(QStringLiteral("Test %1 Connection").arg(name));
        showLog(engine);
        QString text;
        if (passed)
            text = engine == ollama
                       ? QStringLiteral("\u2705 Ollama connection successful!")
                       : QStringLiteral("\u2705 %1 connection successful! Your API key is working.").arg(name);
        else if (!asked) // ended on a check of ours: nothing was sent, so nothing failed to connect
            text = QStringLiteral("\u274C %1 connection not tested. Check the debug log for details.").arg(name);
        else
            text = QStringLiteral("\u274C %1 connection failed. Check the debug log for details.").arg(name);
        Notice::show(this, text, passed ? ThemeHelper::getSuccessColor() : ThemeHelper::getErrorColor(), 4000);
    });
}

} // namespace kto
