/*
 * Builds a modal help dialog from fixed text and, if asked, leads on to the settings. HelpColumn
 * appends labels and gaps to one vertical layout, so the order of the calls in
 * showAiAssistantHelpDialog() is the order on screen. The settings button does not open anything
 * itself: it sets a flag local to that function and accepts the dialog. The caller's callback runs
 * only after exec() has returned, so the settings never open on top of the help.
 */
#include "ai/ai_assistant_help_dialog.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kto {

namespace {

// A short-lived writer that only points to the layout, which must outlive it. The layout's own
// spacing is set to 0 by the dialog, so the space between entries comes from the gaps added here.
class HelpColumn {
public:
    explicit HelpColumn(QVBoxLayout *layout) : layout_(layout) {}

    // The style string is completed with the size here, before add() appends the colour to it.
    void heading(const QString &text, int size = 17) {
        add(text, QStringLiteral("font-size: %1px; font-weight: 700;").arg(size));
        layout_->addSpacing(8);
    }
    void subheading(const QString &text) {
        add(text, QStringLiteral("font-size: 14px; font-weight: 600;"));
        layout_->addSpacing(4);
    }
    void paragraph(const QString &text, int gapAfter = 4) {
        add(text, QStringLiteral("font-size: 13px;"));
        layout_->addSpacing(gapAfter);
    }
    // Indented bullets for the step lists, flush ones for the feature lists.
    void bullets(const QStringList &items, bool indented) {
        // Each bullet is a paragraph of its own, followed by the default gap of 4. The indent is
        // made of spaces in the text, so only the first line of a wrapped item is indented.
        for (const QString &item : items)
            paragraph((indented ? QStringLiteral("   \u2022 ") : QStringLiteral("\u2022 ")) + item);
    }
    void gap(int pixels) { layout_->addSpacing(pixels); }

private:
    // `style` must end with a semicolon, because the colour is appended to it as one more
    // declaration. Word wrap lets a long text grow in height instead of widening the column, and
    // the text can be selected for copying.
    void add(const QString &text, const QString &style) {
        auto *label = new QLabel(text);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setStyleSheet(style + QStringLiteral(" color: %1;").arg(cssColor(ThemeHelper::getPrimaryTextColor())));
        layout_->addWidget(label);
    }
    QVBoxLayout *layout_;
};

// The button keeps both pointers until it is clicked, so the dialog and the flag must live that
// long. They do: both are locals of the function that blocks in exec().
QPushButton *settingsLink(QDialog *dialog, bool *openSettings) {
    const QColor primary = ThemeHelper::getPrimaryColor();
    auto *button = new QPushButton(MaterialIcons::icon(QStringLiteral("settings"), primary),
                                   QStringLiteral("Open File \u2192 AI Settings"));
    button->setObjectName(QStringLiteral("aiHelpOpenSettings"));
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    // %1 stands for both the text and the border colour, and one arg() call fills both places; %2
    // is the same colour at a tenth of its opacity.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %1; "
                                         "border-radius: 8px; padding: 8px 12px; font-size: 14px; font-weight: 600; "
                                         "text-decoration: underline; }")
                              .arg(cssColor(primary), cssColor(withOpacity(primary, 0.1))));
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, openSettings] {
        *openSettings = true;
        // Ends exec() in showAiAssistantHelpDialog(), which then reads the flag set just before.
        dialog->accept();
    });
    return button;
}

} // namespace

// Returns only when the help has been closed. `openSettings` may be empty, and the link then
// merely closes the dialog.
void showAiAssistantHelpDialog(QWidget *parent, const std::function<void()> &openSettings) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("aiAssistantHelpDialog"));
    dialog.setWindowTitle(QStringLiteral("AI Assistant Help"));
    auto *outer = new QVBoxLayout(&dialog);
    auto *title = new QLabel(QStringLiteral("AI Assistant Help"));
    title->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 700; color: %1;")
                             .arg(cssColor(ThemeHelper::getPrimaryTextColor())));
    outer->addWidget(title);

    auto *scroll = new QScrollArea;
    // The content follows the width of the visible area, which makes the labels wrap there; what
    // doesn't fit in height is scrolled.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedSize(700, 600);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    // The right margin keeps the text 12 pixels away from the scroll bar.
    layout->setContentsMargins(0, 0, 12, 0);
    // With spacing of its own the layout would add to every gap that HelpColumn inserts.
    layout->setSpacing(0);
    HelpColumn column(layout);
    // Only the settings link sets this to true; every other way of closing leaves it false.
    bool open = false;

    column.heading(QStringLiteral("Welcome to the AI Assistant"), 18);
    column.gap(4);
    column.paragraph(QStringLiteral("The AI Assistant helps you create, optimize, and troubleshoot workflows using "
                                    "natural language (ACL Zivavador and Korvel modes). This guide will help you get "
                                    "started."));
    // Adds to the 4 pixels that the paragraph already left, so sections are 24 apart. The steps
    // within a section use 8 and so stand 12 apart.
    column.gap(20);
    column.heading(QStringLiteral("Getting Started"));
    // The step numbers are part of the text, so a step added or moved means renumbering the others
    // by hand.
    column.subheading(QStringLiteral("1. Opening the AI Assistant:"));
    column.bullets({QStringLiteral("Click the AI Assistant icon in the toolbar to open the assistant panel, which "
                                   "slides in from the right side."),
                    QStringLiteral("The assistant window will appear on the right side of the screen.")},
                   true);
    column.gap(8);
    column.subheading(QStringLiteral("2. Asking Questions:"));
    column.bullets(
        {QStringLiteral("Type your questions or requests in natural language in the message box at the bottom."),
         QStringLiteral("Examples: \"Create a workflow to find duplicates\", \"How do I join two tables?\", "
                        "\"Optimize this workflow\""),
         QStringLiteral("Press Enter or click the send button to submit the message.")},
        true);
    column.gap(8);
    column.subheading(QStringLiteral("3. Attaching Context:"));
    column.bullets({QStringLiteral("Use the \"Attach Context\" button to include information about the current "
                                   "project."),
                    QStringLiteral("You can attach tables, scripts, flows and other project elements to help the AI "
                                   "understand your need."),
                    QStringLiteral("This context helps the AI give more accurate and relevant responses.")},
                   true);
    column.gap(20);
    column.heading(QStringLiteral("Features"));
    column.bullets(
        {QStringLiteral("Create Workflows: build complete visual workflows from scratch."),
         QStringLiteral("Optimize Workflows: get suggestions for your existing workflows."),
         QStringLiteral("Troubleshoot Issues: describe a problem and get solutions."),
         QStringLiteral("Learn ACL: ask about ACL concepts and best practices."),
         QStringLiteral("Load Workflows: generated workflows load directly into the workspace."),
         QStringLiteral("Current task types: the assistant knows the full task ribbon, including Benford Analysis, "
                        "the Import Data sources CSV, JSON, REST API, Google Sheets and others in Korvel, the naming "
                        "of Set Variable and the connection rules, for example that Do SCRIPT can be followed by Set "
                        "Variable.")},
        false);
    column.gap(20);
    column.heading(QStringLiteral("Configuration"));
    column.paragraph(QStringLiteral("To configure AI Assistant settings (API keys, provider selection, etc.):"), 8);
    // The link is added to the layout directly and lands at this point of the column because the
    // calls run in order. The stretch takes up the rest of the row, so the button keeps its
    // natural width.
    auto *linkRow = new QHBoxLayout;
    linkRow->addWidget(settingsLink(&dialog, &open));
    linkRow->addStretch();
    layout->addLayout(linkRow);
    column.gap(8);
    column.paragraph(QStringLiteral("On the AI Settings page you can:"));
    column.bullets({QStringLiteral("Enter your API key for OpenAI"),
                    QStringLiteral("Configure Korvel Rules and other advanced settings")},
                   true);
    column.gap(20);
    column.heading(QStringLiteral("Tips for Best Results"));
    column.bullets({QStringLiteral("Be specific: give clear, detailed descriptions of your goal."),
                    QStringLiteral("Use context: attach relevant tables, scripts or flows."),
                    QStringLiteral("Iterate: refine your question or ask for changes when the first answer is not "
                                   "right."),
                    QStringLiteral("Review generated workflows: always review AI-generated workflows before running "
                                   "them.")},
                   false);
    column.gap(20);
    column.heading(QStringLiteral("Need More Help?"));
    column.paragraph(QStringLiteral("For additional help, you can:"));
    column.bullets({QStringLiteral("Access the main Help menu from the menu bar"),
                    QStringLiteral("Use the walkthrough wizard (Help \u2192 First time walkthrough)"),
                    QStringLiteral("Check the About dialog for version information")},
                   true);
    // Takes up spare height when the text is shorter than the visible area, so the labels stay
    // together at the top.
    layout->addStretch();
    // The content is handed over once it is filled, and the scroll area owns it from here on.
    scroll->setWidget(content);
    outer->addWidget(scroll);

    auto *buttons = new QDialogButtonBox;
    // A button with its own label still has a role, and the reject role makes the box emit
    // rejected(), which closes the dialog with the flag untouched.
    buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    outer->addWidget(buttons);
    dialog.exec();
    // The flag tells the link from a plain close, and the second test covers a caller that passed
    // no callback.
    if (open && openSettings)
        openSettings();
}

} // namespace kto
