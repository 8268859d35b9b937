#include "builder/table_properties_dialog.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

namespace {

QString orNa(const std::optional<QString> &text) {
    return text && !text->trimmed().isEmpty() ? text->trimmed() : QStringLiteral("N/A");
}

QLabel *sectionTitle(const QString &text) {
    auto *label = new QLabel(text);
    label->setFont(AppTheme::font(TextRole::titleSmall));
    return label;
}

QFormLayout *rows(const QList<std::pair<QString, QString>> &pairs) {
    auto *form = new QFormLayout;
    for (const auto &[label, value] : pairs) {
        auto *text = new QLabel(value);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(label, text);
    }
    return form;
}

} // namespace

TablePropertiesDialog::TablePropertiesDialog(const TablePropertiesFacts &facts, Links links, QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("tablePropertiesDialog"));
    setWindowTitle(QStringLiteral("Table Properties \u2014 ") + facts.tableName);
    resize(640, 620);
    auto *outer = new QVBoxLayout(this);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    const std::optional<TableCreationMetadata> &meta = facts.metadata;
    layout->addWidget(sectionTitle(QStringLiteral("Overview")));
    layout->addLayout(rows({{QStringLiteral("Row count"), facts.rowCountText},
                            {QStringLiteral("Columns"), QString::number(facts.columns.size())}}));
    layout->addSpacing(8);
    layout->addWidget(sectionTitle(QStringLiteral("Creation")));
    const QString created = meta && meta->createdAt ? TableMetadataRegistry::formatMetadataTimestampLocal(meta->createdAt)
                                                    : QStringLiteral("N/A");
    const QString via = meta && !meta->createdSource.isEmpty() ? TableMetadataRegistry::displaySourceLabel(meta->createdSource)
                                                               : QStringLiteral("N/A");
    layout->addLayout(rows({{QStringLiteral("Created"), created}, {QStringLiteral("Created via"), via}}));
    if (meta && meta->isBenfordResults()) {
        layout->addSpacing(8);
        layout->addWidget(sectionTitle(QStringLiteral("Benford Analysis")));
        layout->addLayout(rows({{QStringLiteral("Result type"), QStringLiteral("Benford's Law analysis")},
                                {QStringLiteral("Source table"), orNa(meta->benfordSourceTable)},
                                {QStringLiteral("Analyzed field"), orNa(meta->benfordAnalyzedField)},
                                {QStringLiteral("Leading digits"), QString::number(meta->benfordLeadingDigits.value_or(1))}}));
    }
    const QColor primary = ThemeHelper::getPrimaryColor();
    if (meta && meta->hasFlowLink()) {
        const QString name = meta->createdFlowName.value_or(QString()).trimmed();
        auto *open = new QPushButton(MaterialIcons::icon(QStringLiteral("account_tree"), primary),
                                     name.isEmpty() ? QStringLiteral("Open flow") : QStringLiteral("Open flow \"") + name + '"');
        open->setObjectName(QStringLiteral("openFlowLink"));
        open->setFlat(true);
        connect(open, &QPushButton::clicked, this, [this, meta, links] {
            accept();
            if (links.openFlow)
                links.openFlow(meta->createdFlowId.value_or(QString()), meta->createdFlowName);
        });
        layout->addWidget(open, 0, Qt::AlignLeft);
    }
    if (meta && meta->hasScriptLink()) {
        const QString name = meta->createdScriptName.value_or(QString()).trimmed();
        auto *open = new QPushButton(MaterialIcons::icon(QStringLiteral("code"), primary),
                                     name.isEmpty() ? QStringLiteral("Open SQL script")
                                                    : QStringLiteral("Open script \"") + name + '"');
        open->setObjectName(QStringLiteral("openScriptLink"));
        open->setFlat(true);
        connect(open, &QPushButton::clicked, this, [this, meta, links] {
            accept();
            if (links.openScript)
                links.openScript(meta->createdScriptId.value_or(QString()), meta->createdScriptName);
        });
        layout->addWidget(open, 0, Qt::AlignLeft);
    }
    layout->addSpacing(8);
    layout->addWidget(sectionTitle(QStringLiteral("Creation SQL")));
    auto *sql = new QPlainTextEdit(meta && !meta->creationSql.isEmpty() ? meta->creationSql : QStringLiteral("N/A"));
    sql->setObjectName(QStringLiteral("creationSql"));
    sql->setReadOnly(true);
    sql->setTabChangesFocus(true);
    sql->setFont(QFont(QStringLiteral("monospace")));
    sql->setMaximumHeight(120);
    layout->addWidget(sql);
    layout->addSpacing(8);
    layout->addWidget(sectionTitle(QStringLiteral("Schema")));
    auto *grid = new QTableWidget(facts.columns.size(), 2);
    grid->setObjectName(QStringLiteral("schemaGrid"));
    grid->setHorizontalHeaderLabels({QStringLiteral("Field name"), QStringLiteral("Field type")});
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int i = 0; i < facts.columns.size(); ++i) {
        grid->setItem(i, 0, new QTableWidgetItem(facts.columns.at(i).name));
        grid->setItem(i, 1, new QTableWidgetItem(editableColumnTypeLabel(facts.columns.at(i).type)));
    }
    grid->setMinimumHeight(160);
    layout->addWidget(grid);
    auto *note = new QLabel(QStringLiteral("Editing field names and types, and reloading the data, are not available "
                                           "in this build yet."));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(ThemeHelper::getSecondaryTextColor())));
    layout->addWidget(note);
    layout->addStretch(1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
}

} // namespace kto
