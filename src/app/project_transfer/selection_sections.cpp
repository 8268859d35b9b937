/*
 * Builds a pick list of check boxes in sections and keeps headers and items in step. Each
 * addSection call appends its rows to one vertical layout and records the boxes in sections_,
 * which the queries read later. An item's change flows up to its header through refreshHeader, and
 * a click on a header flows down to the items through toggleAll. The updating_ flag silences the
 * item handlers while code sets the boxes, so one header click gives one selectionChanged. Call
 * finish() after the last section, since rows added later would land below the stretch.
 */
#include "project_transfer/selection_sections.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kto {

SelectionSections::SelectionSections(bool mixedHeaders, QWidget *parent)
    : QWidget(parent), mixedHeaders_(mixedHeaders), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(2);
}

void SelectionSections::addSection(const QString &prefix, const QString &title, const QString &iconName,
                                   const QList<Item> &items) {
    if (items.isEmpty())
        return;
    // The gap goes between sections only, so the first one starts at the top.
    if (!sections_.isEmpty())
        layout_->addSpacing(16);
    Section section;
    section.prefix = prefix;
    auto *header = new QHBoxLayout;
    section.header = new QCheckBox;
    // Removes the colon from a copy, as remove() changes the string in place: "table:" gives
    // "sectionBox_table". Item names below keep it, as in "itemBox_table:Sales".
    section.header->setObjectName(QStringLiteral("sectionBox_") + QString(prefix).remove(QLatin1Char(':')));
    header->addWidget(section.header);
    auto *icon = new QLabel;
    icon->setPixmap(MaterialIcons::pixmap(iconName, 20, ThemeHelper::getPrimaryColor()));
    header->addWidget(icon);
    auto *label = new QLabel(title + QStringLiteral(" (") + QString::number(items.size()) + QLatin1Char(')'));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    header->addWidget(label);
    header->addStretch();
    layout_->addLayout(header);
    for (const Item &item : items) {
        auto *row = new QVBoxLayout;
        row->setContentsMargins(32, 0, 0, 0);
        row->setSpacing(0);
        auto *box = new QCheckBox(item.title);
        box->setObjectName(QStringLiteral("itemBox_") + prefix + item.key);
        // Set before the toggled signal is connected, so building the list emits no
        // selectionChanged.
        box->setChecked(true);
        row->addWidget(box);
        if (!item.subtitle.isEmpty()) {
            auto *sub = new QLabel(item.subtitle);
            sub->setContentsMargins(24, 0, 0, 4);
            sub->setFont(AppTheme::font(TextRole::bodySmall));
            ThemeHelper::useSecondaryText(sub);
            row->addWidget(sub);
        }
        layout_->addLayout(row);
        section.items.append({item.key, box});
    }
    sections_.append(section);
    // The handlers capture this index, not a reference, because a later append may move the
    // sections in memory. It stays right because sections are only ever appended.
    const qsizetype index = sections_.size() - 1;
    for (auto &[key, box] : sections_[index].items)
        connect(box, &QCheckBox::toggled, this, [this, index] {
            if (updating_)
                return;
            refreshHeader(sections_[index]);
            emit selectionChanged();
        });
    // Uses clicked, not toggled: setCheckState() in refreshHeader does not emit clicked, so a
    // refreshed header cannot start toggleAll.
    connect(sections_[index].header, &QCheckBox::clicked, this, [this, index] { toggleAll(sections_[index]); });
    refreshHeader(sections_[index]);
}

void SelectionSections::finish() { layout_->addStretch(); }

// Derives the header from its items: 3 of 3 selected gives checked, 0 of 3 unchecked, and 1 of 3
// mixed, or unchecked when mixedHeaders_ is off.
void SelectionSections::refreshHeader(Section &section) {
    qsizetype on = 0;
    for (const auto &[key, box] : section.items)
        on += box->isChecked() ? 1 : 0;
    const Qt::CheckState state = on == section.items.size() ? Qt::Checked
                                 : on > 0 && mixedHeaders_  ? Qt::PartiallyChecked
                                                            : Qt::Unchecked;
    // The former value is put back instead of false, so a refresh inside a larger update would not
    // end that update's silence.
    const bool was = updating_;
    updating_ = true;
    // The third state is allowed only while the section is mixed. Otherwise a header that was once
    // mixed would keep passing through that state on clicks.
    section.header->setTristate(state == Qt::PartiallyChecked);
    section.header->setCheckState(state);
    updating_ = was;
}

// Selects the whole section unless all of it is selected already, in which case it clears it.
void SelectionSections::toggleAll(Section &section) {
    // Reads the items and not the header, whose own state the click has already changed. With 2 of
    // 3 selected all become selected; with 3 of 3 all are cleared.
    bool all = true;
    for (const auto &[key, box] : section.items)
        all = all && box->isChecked();
    updating_ = true;
    for (const auto &[key, box] : section.items)
        box->setChecked(!all);
    updating_ = false;
    refreshHeader(section);
    emit selectionChanged();
}

// Returns the keys without their prefix. An unknown prefix, or one whose section was empty and so
// never added, gives an empty list.
QStringList SelectionSections::selected(const QString &prefix) const {
    QStringList keys;
    for (const Section &section : sections_)
        if (section.prefix == prefix)
            for (const auto &[key, box] : section.items)
                if (box->isChecked())
                    keys.append(key);
    return keys;
}

bool SelectionSections::anySelected() const {
    for (const Section &section : sections_)
        if (!selected(section.prefix).isEmpty())
            return true;
    return false;
}

// Check states are untouched, so selected() gives the same answer while the boxes are disabled.
void SelectionSections::setItemsEnabled(bool enabled) {
    for (const Section &section : sections_) {
        section.header->setEnabled(enabled);
        for (const auto &[key, box] : section.items)
            box->setEnabled(enabled);
    }
}

// Null when no section has the prefix, which includes one offered without items.
QCheckBox *SelectionSections::headerBox(const QString &prefix) const {
    for (const Section &section : sections_)
        if (section.prefix == prefix)
            return section.header;
    return nullptr;
}

QCheckBox *SelectionSections::itemBox(const QString &prefix, const QString &key) const {
    for (const Section &section : sections_)
        if (section.prefix == prefix)
            for (const auto &[k, box] : section.items)
                if (k == key)
                    return box;
    return nullptr;
}

} // namespace kto
