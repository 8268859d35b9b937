/*
 * Builds a read-only dialog about one task entirely in the constructor, from the task passed in,
 * so later changes to the task do not show. Property rows go into a scroll area that takes the
 * spare height; below it stands a table of the output fields, or a line saying there are none. No
 * reference to the task is kept once the constructor returns.
 */
#include "canvas/task_properties_dialog.h"

#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kto {

namespace {

// The run status in words; the member names are the stored form, not the user's.
QString statusName(TaskStatus status) {
    // There is no default case, so a compiler can warn when a status is added; notProcessed and
    // values outside the list reach the return below.
    switch (status) {
    case TaskStatus::inProgress: return QStringLiteral("In progress");
    case TaskStatus::completed: return QStringLiteral("Completed");
    case TaskStatus::failed: return QStringLiteral("Failed");
    case TaskStatus::notProcessed: break;
    }
    return QStringLiteral("Not processed");
}

} // namespace

TaskPropertiesDialog::TaskPropertiesDialog(const RaruzazizTask &task, QWidget *parent, const QString &runError)
    : QDialog(parent) {
    setObjectName(QStringLiteral("taskPropertiesDialog"));
    setWindowTitle(QStringLiteral("Task Properties: ") + task.name);
    setModal(true);
    // Equal to the starting size, so the dialog can be made smaller but not larger.
    setMaximumSize(560, 560);
    resize(560, 560);
    auto *layout = new QVBoxLayout(this);

    auto *rowsHost = new QWidget;
    auto *grid = new QGridLayout(rowsHost);
    grid->setColumnMinimumWidth(0, 110);
    grid->setColumnStretch(1, 1);
    // Row 99 has to lie past the last row that addRow() fills; at most nine are used here.
    grid->setRowStretch(99, 1); // rows stay at the top when they are few
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    int row = 0;
    // Appends one label and value pair and moves row on, so the order of the calls is the order on
    // screen. The label is escaped because it is placed between HTML tags.
    const auto addRow = [&](const QString &label, const QString &value) {
        auto *name = new QLabel(QStringLiteral("<b>%1:</b>").arg(label.toHtmlEscaped()));
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto *text = new QLabel(value);
        text->setFont(mono);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Takes the label as it is, spaces included, as in "property_Run Error", so rewording a
        // label also renames the widget.
        text->setObjectName(QStringLiteral("property_") + label);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(name, row, 0, Qt::AlignTop);
        grid->addWidget(text, row, 1, Qt::AlignTop);
        ++row;
    };
    addRow(QStringLiteral("Type"), task.type);
    addRow(QStringLiteral("Status"), statusName(task.status));
    // An empty text means there is no failure to report, and the row is left out.
    if (!runError.isEmpty())
        addRow(QStringLiteral("Run Error"), runError);
    addRow(QStringLiteral("Field Propagation"), task.fieldPropagationStatus);
    // Tests whether a count is present, not its value: a count of 0 gets a row showing 0, a
    // missing one gets no row.
    if (task.recordsIn)
        addRow(QStringLiteral("Records In"), QString::number(*task.recordsIn));
    if (task.recordsOut)
        addRow(QStringLiteral("Records Out"), QString::number(*task.recordsOut));
    if (!task.inputData.isEmpty())
        addRow(QStringLiteral("Input Data"), task.inputData);
    if (!task.filter.isEmpty())
        addRow(QStringLiteral("Filter"), task.filter);
    if (!task.exportFilename.isEmpty())
        addRow(QStringLiteral("Export Filename"), task.exportFilename);
    auto *scroll = new QScrollArea;
    // Makes the rows follow the width of the scroll area, so long values wrap instead of widening
    // the content.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(rowsHost);
    layout->addWidget(scroll, 1);

    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    auto *heading = new QLabel(QStringLiteral("Table Fields"));
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    heading->setFont(bold);
    layout->addWidget(heading);
    // Fetched once, so the table's row count and the loop that fills it use the same list.
    const FieldList fields = task.getOutputFields();
    if (fields.isEmpty()) {
        auto *none = new QLabel(QStringLiteral("No field information available"));
        none->setObjectName(QStringLiteral("noFieldInformation"));
        none->setAlignment(Qt::AlignCenter);
        // The same height as the table below, so the property rows get equal space in both cases.
        none->setFixedHeight(300);
        ThemeHelper::useSecondaryText(none);
        layout->addWidget(none);
    } else {
        auto *table = new QTableWidget(int(fields.size()), 5);
        table->setObjectName(QStringLiteral("taskFieldsTable"));
        table->setHorizontalHeaderLabels({QStringLiteral("Field Name"), QStringLiteral("Type"),
                                          QStringLiteral("Length"), QStringLiteral("Start Position"),
                                          QStringLiteral("Decimals")});
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->hide();
        table->horizontalHeader()->setStretchLastSection(true);
        for (int i = 0; i < fields.size(); ++i) {
            const AclField &field = fields.at(i);
            // The order must match the header labels and the number of values the 5 columns.
            // Decimals of 0 show as 0; only a missing value shows as N/A.
            const QStringList values{field.name(), field.type(), QString::number(field.length()),
                                     QString::number(field.startPosition()),
                                     field.decimals() ? QString::number(*field.decimals()) : QStringLiteral("N/A")};
            // The table takes ownership of the items set here.
            for (int c = 0; c < values.size(); ++c)
                table->setItem(i, c, new QTableWidgetItem(values.at(c)));
        }
        // Measures the cell contents, so it has to run after the cells are filled.
        table->resizeColumnsToContents();
        table->setFixedHeight(300);
        layout->addWidget(table);
    }
    auto *buttons = new QDialogButtonBox;
    QPushButton *close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("closeTaskProperties"));
    // Connected to the button itself, as the box's accepted signal is not used here; Close ends
    // the dialog with the Accepted result.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(buttons);
}

} // namespace kto
