#pragma once

#include "model/settings/app_mode.h"

#include <QWidget>

class QBoxLayout;
class QVBoxLayout;

namespace kto {

// The workspace when nothing is open: a pointer to the sidebar, the first steps of an empty project, or
// the five next actions of a project with tables.
class BlankViewContent : public QWidget {
    Q_OBJECT
public:
    enum class Content { plain, emptyProject, gettingStarted };
    explicit BlankViewContent(QWidget *parent = nullptr);
    // Builds the content anew when it is another one than shown (and on a theme change).
    void rebuild(AppMode mode, bool hasQuindleProject, bool hasTables);
    Content content() const { return content_; }
    static Content contentFor(AppMode mode, bool hasQuindleProject, bool hasTables);

    // The text before the link words, the link words ("clicking here", else "click here") and the rest;
    // no link words: the whole text and two empty parts.
    static QStringList splitActionLink(const QString &text);

signals:
    void addTablesRequested();
    void newScriptRequested();
    void newFlowRequested();
    void viewLogRequested();
    void aiAssistRequested();
    void startGuideRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();

    QVBoxLayout *column_;
    bool built_ = false;
    QBoxLayout *cards_ = nullptr;
    Content content_ = Content::plain;
};

} // namespace kto
