#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QVBoxLayout;

namespace kto {

// The sections of a pick list (Tables, Scripts, ...): each a header check box that selects or clears
// the whole section and one check box per item, indented. Every item starts selected. Keys are the
// section's prefix and the item's key ("table:" + name), so equal names of two sections never meet.
class SelectionSections : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString key; // without the prefix
        QString title;
        QString subtitle; // a second, muted line; empty for none
    };
    // `mixedHeaders`: a partly selected section shows a mixed header box (else an empty one).
    explicit SelectionSections(bool mixedHeaders, QWidget *parent = nullptr);
    // A section is added only when it has items.
    void addSection(const QString &prefix, const QString &title, const QString &iconName, const QList<Item> &items);
    void finish(); // ends the list with a stretch
    // The keys of the selected items of a section, in their order.
    QStringList selected(const QString &prefix) const;
    bool anySelected() const;
    void setItemsEnabled(bool enabled);
    QCheckBox *headerBox(const QString &prefix) const;
    QCheckBox *itemBox(const QString &prefix, const QString &key) const;

signals:
    void selectionChanged();

private:
    struct Section {
        QString prefix;
        QCheckBox *header = nullptr;
        QList<QPair<QString, QCheckBox *>> items;
    };
    void refreshHeader(Section &section);
    void toggleAll(Section &section);

    bool mixedHeaders_;
    QVBoxLayout *layout_;
    QList<Section> sections_;
    bool updating_ = false;
};

} // namespace kto
