#include "viewer/table_viewer_menus.h"

#include "viewer/table_viewer_sql.h"

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

namespace kto {

std::optional<TableViewerMenus::HeaderChoice> TableViewerMenus::header(QWidget *parent, const QPoint &globalPos,
                                                                       bool onColumn, bool quickSortInForce) {
    QMenu menu(parent);
    QAction *ascending = nullptr;
    if (onColumn) {
        ascending =
            menu.addAction(parent->style()->standardIcon(QStyle::SP_ArrowUp), QStringLiteral("Quicksort ascending"));
        menu.addAction(parent->style()->standardIcon(QStyle::SP_ArrowDown), QStringLiteral("Quicksort descending"));
    }
    QAction *off = menu.addAction(parent->style()->standardIcon(QStyle::SP_TitleBarCloseButton),
                                  QStringLiteral("Turn off quicksort"));
    off->setEnabled(quickSortInForce);
    QAction *chosen = menu.exec(globalPos);
    if (!chosen)
        return std::nullopt;
    if (chosen == off)
        return HeaderChoice::off;
    return chosen == ascending ? HeaderChoice::ascending : HeaderChoice::descending;
}

std::optional<bool> TableViewerMenus::askReplaceFilter(QWidget *parent) {
    QMessageBox question(QMessageBox::Question, QStringLiteral("Existing filter"),
                         QStringLiteral("Add to the current filter, or replace it?"), QMessageBox::NoButton, parent);
    QPushButton *add = question.addButton(QStringLiteral("Add to filter"), QMessageBox::AcceptRole);
    QPushButton *replace = question.addButton(QStringLiteral("Replace filter"), QMessageBox::AcceptRole);
    question.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    question.setDefaultButton(replace);
    question.exec();
    if (question.clickedButton() != add && question.clickedButton() != replace)
        return std::nullopt;
    return question.clickedButton() == replace;
}

QString TableViewerMenus::cellFilterOperator(QWidget *parent, const QPoint &globalPos, const ViewerColumn &column) {
    QMenu menu(parent);
    menu.addSection(QStringLiteral("Filter"));
    QAction *caption = menu.addAction(column.name);
    caption->setEnabled(false);
    const auto operators = tableViewerOperatorMenu(classifyColumnType(column.type));
    for (qsizetype i = 0; i < operators.size(); ++i) {
        if (i == operators.size() - 2)
            menu.addSeparator();
        menu.addAction(operators.at(i).second)->setData(operators.at(i).first);
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("Cancel"));
    QAction *chosen = menu.exec(globalPos);
    return chosen ? chosen->data().toString() : QString();
}

} // namespace kto
