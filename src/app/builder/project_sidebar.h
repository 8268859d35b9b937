#pragma once

#include "builder/project_sidebar_model.h"

#include <QScrollArea>

class QVBoxLayout;

namespace kto {

// The project sidebar: the placeholder, the loading state or the sections, rebuilt from the computed
// content; the scroll position survives rebuilds. Gestures go back to the page as signals.
class ProjectSidebar : public QScrollArea {
    Q_OBJECT
public:
    explicit ProjectSidebar(QWidget *parent = nullptr);
    // Builds the column anew when the content differs from the one shown (and on a theme change).
    void rebuild(const SidebarContent &content);
    const SidebarContent &content() const { return content_; }

signals:
    void itemActivated(const kto::SidebarItem &item);
    void itemContextMenuRequested(const kto::SidebarItem &item, const QPoint &globalPos);
    void addRequested(kto::SidebarItemKind section);

private:
    void build();
    QWidget *buildItem(const SidebarItem &item);
    QVBoxLayout *column_;
    SidebarContent content_;
    bool built_ = false;
};

QColor sidebarItemColor(SidebarItemKind kind);

} // namespace kto
