#include "wizards/print_report/print_report_dialogs.h"

#include "importers/print_report/print_report_field_guess.h"
#include "text/text_date_format.h"
#include "wizards/import_wizard_common.h"
#include "wizards/print_report/report_text_pane.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace kto {

namespace {

using FieldDefinition = print_report::FieldDefinition;

const QList<std::pair<MatchType, QString>> &offeredTests() {
    static const QList<std::pair<MatchType, QString>> tests = {{MatchType::exact, QStringLiteral("Exact match")},
                                                               {MatchType::blank, QStringLiteral("Blank")},
                                                               {MatchType::notBlank, QStringLiteral("Not blank")},
                                                               {MatchType::numeric, QStringLiteral("Numeric")},
                                                               {MatchType::text, QStringLiteral("Text")}};
    return tests;
}

QString testLabel(MatchType type) {
    for (const auto &[t, label] : offeredTests())
        if (t == type)
            return label;
    switch (type) {
    case MatchType::contains: return QStringLiteral("Contains");
    case MatchType::startsWith: return QStringLiteral("Starts with");
    case MatchType::endsWith: return QStringLiteral("Ends with");
    default: return QStringLiteral("Regex");
    }
}

QString kindTitle(LineType type) {
    const QString name = lineTypeName(type);
    return name.left(1).toUpper() + name.mid(1);
}

constexpr LineType kKinds[] = {LineType::header, LineType::data, LineType::footer};
const QStringList kFieldTypes = {QStringLiteral("String"), QStringLiteral("Number"), QStringLiteral("Date"),
                                 QStringLiteral("DateTime"), QStringLiteral("Boolean")};

QDialogButtonBox *buttons(QDialog *dialog, const QString &okText) {
    auto *box = new QDialogButtonBox(dialog);
    box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton *ok = box->addButton(okText, QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

QLabel *errorLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("kto_dialog_error"));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::current().scheme.error.name()));
    label->setWordWrap(true);
    label->hide();
    return label;
}

// The type-dependent choices of a field: a date format, a date-time format or decimals.
struct TypeChoices {
    QComboBox *dateFormat, *dateTimeFormat, *decimals;
    QLabel *dateLabel, *dateTimeLabel, *decimalsLabel;

    TypeChoices(QFormLayout *form, QWidget *parent) {
        dateFormat = new QComboBox(parent);
        for (TextDateFormat f : offeredTextDateFormats())
            dateFormat->addItem(label(f), storageId(f));
        dateTimeFormat = new QComboBox(parent);
        for (TextDateTimeFormat f : offeredTextDateTimeFormats())
            dateTimeFormat->addItem(label(f), storageId(f));
        decimals = new QComboBox(parent);
        for (int d = 0; d <= 8; ++d)
            decimals->addItem(importDecimalsLabel(d), d);
        decimals->setCurrentIndex(2);
        dateLabel = new QLabel(QStringLiteral("Date format"), parent);
        dateTimeLabel = new QLabel(QStringLiteral("DateTime format"), parent);
        decimalsLabel = new QLabel(QStringLiteral("Decimals"), parent);
        form->addRow(dateLabel, dateFormat);
        form->addRow(dateTimeLabel, dateTimeFormat);
        form->addRow(decimalsLabel, decimals);
    }
    void show(const QString &type) {
        for (auto [label, box, wanted] :
             {std::tuple{dateLabel, (QWidget *)dateFormat, QStringLiteral("Date")},
              std::tuple{dateTimeLabel, (QWidget *)dateTimeFormat, QStringLiteral("DateTime")},
              std::tuple{decimalsLabel, (QWidget *)decimals, QStringLiteral("Number")}}) {
            label->setVisible(type == wanted);
            box->setVisible(type == wanted);
        }
    }
    void set(const FieldDefinition &field) {
        if (field.dateFormatId)
            dateFormat->setCurrentIndex(std::max(0, dateFormat->findData(*field.dateFormatId)));
        if (field.dateTimeFormatId)
            dateTimeFormat->setCurrentIndex(std::max(0, dateTimeFormat->findData(*field.dateTimeFormatId)));
        if (field.decimals)
            decimals->setCurrentIndex(*field.decimals);
    }
    std::optional<QString> dateId(const QString &type) const {
        return type == QLatin1String("Date") ? std::optional<QString>(dateFormat->currentData().toString())
                                             : std::nullopt;
    }
    std::optional<QString> dateTimeId(const QString &type) const {
        return type == QLatin1String("DateTime") ? std::optional<QString>(dateTimeFormat->currentData().toString())
                                                 : std::nullopt;
    }
    std::optional<int> decimalsOf(const QString &type) const {
        return type == QLatin1String("Number") ? std::optional<int>(decimals->currentData().toInt()) : std::nullopt;
    }
};

} // namespace

std::optional<LineFilter> showRowTypeDialog(QWidget *parent, LineType type, const ReportTextSelection &selection) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Mark as ") + lineTypeName(type).toUpper());
    dialog.setFixedWidth(400);
    auto *layout = new QVBoxLayout(&dialog);
    auto *text = new QLabel(QStringLiteral("Selected text: \"") + selection.text + u'"', &dialog);
    text->setFont(importMonospaceFont(13));
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    layout->addWidget(
        importSmallLabel(QStringLiteral("Position: %1 to %2").arg(selection.startCol).arg(selection.endCol), &dialog));
    layout->addWidget(new QLabel(QStringLiteral("Match type:"), &dialog));
    auto *group = new QButtonGroup(&dialog);
    for (const auto &[test, label] : offeredTests()) {
        auto *radio = new QRadioButton(label, &dialog);
        radio->setChecked(test == MatchType::exact);
        group->addButton(radio, int(test));
        layout->addWidget(radio);
    }
    layout->addWidget(buttons(&dialog, QStringLiteral("Save")));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return LineFilter(type, selection.startCol, selection.text, MatchType(group->checkedId()));
}

FilterEditDialog::FilterEditDialog(const std::optional<LineFilter> &existing, QWidget *parent) : QDialog(parent) {
    setWindowTitle(existing ? QStringLiteral("Edit Filter") : QStringLiteral("Add Filter"));
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    kind_ = new QComboBox(this);
    for (LineType kind : kKinds)
        kind_->addItem(lineTypeName(kind).toUpper(), int(kind));
    position_ = new QLineEdit(QStringLiteral("0"), this);
    pattern_ = new QLineEdit(this);
    pattern_->setPlaceholderText(QStringLiteral("Enter characters to match"));
    pattern_->setFont(importMonospaceFont(13));
    test_ = new QComboBox(this);
    for (const auto &[test, label] : offeredTests())
        test_->addItem(label, int(test));
    if (existing) {
        kind_->setCurrentIndex(std::max(0, kind_->findData(int(existing->lineType))));
        position_->setText(QString::number(existing->position));
        pattern_->setText(existing->literal);
        const int at = test_->findData(int(existing->matchType));
        if (at < 0)
            test_->addItem(testLabel(existing->matchType), int(existing->matchType)); // a test read from JSON
        test_->setCurrentIndex(at < 0 ? test_->count() - 1 : at);
    } else {
        kind_->setCurrentIndex(1);
    }
    form->addRow(QStringLiteral("Tag as"), kind_);
    form->addRow(QStringLiteral("Position (0-based)"), position_);
    form->addRow(QStringLiteral("Pattern"), pattern_);
    form->addRow(QStringLiteral("Match Type"), test_);
    layout->addLayout(form);
    error_ = errorLabel(this);
    layout->addWidget(error_);
    layout->addWidget(buttons(this, existing ? QStringLiteral("Save") : QStringLiteral("Add")));
}

std::optional<LineFilter> FilterEditDialog::filter() const {
    bool ok = false;
    const int position = position_->text().trimmed().toInt(&ok);
    if (!ok || position < 0 || pattern_->text().isEmpty())
        return std::nullopt;
    return LineFilter(LineType(kind_->currentData().toInt()), position, pattern_->text(),
                      MatchType(test_->currentData().toInt()));
}

void FilterEditDialog::accept() {
    if (!filter()) {
        error_->setText(QStringLiteral("Position must be a number and pattern cannot be empty"));
        error_->show();
        return;
    }
    QDialog::accept();
}

void showLineFiltersDialog(QWidget *parent, ReportReaderController &controller) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Line Filters"));
    dialog.resize(560, 420);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(importSmallLabel(QStringLiteral("Filters automatically tag lines based on patterns"), &dialog));
    auto *list = new QListWidget(&dialog);
    list->setFont(importMonospaceFont(13));
    layout->addWidget(list, 1);
    auto *empty = new QLabel(QStringLiteral("No filters defined. Add a filter to automatically tag lines."), &dialog);
    layout->addWidget(empty);
    auto *row = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("Add Filter"), &dialog);
    auto *edit = new QPushButton(QStringLiteral("Edit Filter"), &dialog);
    auto *remove = new QPushButton(QStringLiteral("Delete"), &dialog);
    auto *clear = new QPushButton(QStringLiteral("Clear All"), &dialog);
    auto *close = new QPushButton(QStringLiteral("Close"), &dialog);
    for (QPushButton *b : {add, edit, remove, clear})
        row->addWidget(b);
    row->addStretch(1);
    row->addWidget(close);
    layout->addLayout(row);

    const auto refresh = [&] {
        list->clear();
        for (const LineFilter &f : controller.filters())
            list->addItem(QStringLiteral("%1  at %2  %3  \"%4\"")
                              .arg(lineTypeName(f.lineType).toUpper(), -7)
                              .arg(f.position)
                              .arg(testLabel(f.matchType), f.literal));
        empty->setVisible(controller.filters().isEmpty());
        clear->setEnabled(!controller.filters().isEmpty());
        edit->setEnabled(list->currentRow() >= 0);
        remove->setEnabled(list->currentRow() >= 0);
    };
    QObject::connect(list, &QListWidget::currentRowChanged, &dialog, [&] {
        edit->setEnabled(list->currentRow() >= 0);
        remove->setEnabled(list->currentRow() >= 0);
    });
    QObject::connect(add, &QPushButton::clicked, &dialog, [&] {
        FilterEditDialog editor(std::nullopt, &dialog);
        if (editor.exec() == QDialog::Accepted)
            controller.addFilter(*editor.filter());
        refresh();
    });
    const auto editCurrent = [&] {
        const int index = list->currentRow();
        if (index < 0 || index >= controller.filters().size())
            return;
        FilterEditDialog editor(controller.filters()[index], &dialog);
        if (editor.exec() == QDialog::Accepted)
            controller.updateFilter(index, *editor.filter());
        refresh();
    };
    QObject::connect(edit, &QPushButton::clicked, &dialog, editCurrent);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, editCurrent);
    QObject::connect(remove, &QPushButton::clicked, &dialog, [&] {
        const int index = list->currentRow();
        if (index < 0 || index >= controller.filters().size())
            return;
        const LineType kind = controller.filters()[index].lineType;
        int sameKind = 0;
        for (const LineFilter &f : controller.filters())
            sameKind += f.lineType == kind ? 1 : 0;
        QString text = QStringLiteral("Are you sure you want to delete this filter?");
        if (sameKind == 1) {
            QStringList names;
            for (const FieldDefinition &field : controller.fields())
                if (field.rowType == kind)
                    names.append(QStringLiteral("• ") + field.name);
            text += QStringLiteral("\n\nThis is the last filter for ") + lineTypeName(kind).toUpper();
            if (names.isEmpty())
                text += u'.';
            else
                text += QStringLiteral(". Deleting it will also delete %1 field%2 of this type:\n")
                            .arg(names.size())
                            .arg(names.size() == 1 ? QString() : QStringLiteral("s")) +
                        names.join(u'\n') + QStringLiteral("\n\nThis action cannot be undone.");
        }
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Delete Filter"), text, QMessageBox::NoButton, &dialog);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton *yes = box.addButton(QStringLiteral("Delete"), QMessageBox::AcceptRole);
        box.exec();
        if (box.clickedButton() == yes)
            controller.removeFilter(index);
        refresh();
    });
    QObject::connect(clear, &QPushButton::clicked, &dialog, [&] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Clear All"),
                        QStringLiteral("Are you sure you want to delete all filters? Fields stay."),
                        QMessageBox::NoButton, &dialog);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton *yes = box.addButton(QStringLiteral("Delete All"), QMessageBox::AcceptRole);
        box.exec();
        if (box.clickedButton() == yes)
            controller.clearFilters();
        refresh();
    });
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    refresh();
    dialog.exec();
}

FieldAssignmentDialog::FieldAssignmentDialog(ReportReaderController &controller, LineType rowType,
                                             const ReportTextSelection &selection, QWidget *parent)
    : QDialog(parent), controller_(controller), rowType_(rowType), start_(selection.startCol), end_(selection.endCol) {
    setWindowTitle(QStringLiteral("Assign to Field"));
    setMinimumWidth(400);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(importSmallLabel(QStringLiteral("Row type: ") + lineTypeName(rowType).toUpper(), this));
    layout->addWidget(
        importSmallLabel(QStringLiteral("Start column: %1   End column: %2").arg(start_).arg(end_), this));
    auto *sample = new QLabel(QStringLiteral("\"") + selection.text + u'"', this);
    sample->setFont(importMonospaceFont(13));
    sample->setTextFormat(Qt::PlainText);
    layout->addWidget(sample);
    auto *form = new QFormLayout;
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("kto_field_name"));
    name_->setPlaceholderText(QStringLiteral("Enter field name"));
    form->addRow(QStringLiteral("Field name"), name_);
    type_ = new QComboBox(this);
    type_->addItems(kFieldTypes);
    form->addRow(QStringLiteral("Field type"), type_);
    const QString suggested = PrintReportFieldGuess::suggestedType(selection.text);
    type_->setCurrentText(suggested);
    if (suggested != QLatin1String("String")) {
        auto *hint = importSmallLabel(
            QStringLiteral("Suggested: ") + suggested + QStringLiteral(" (based on selected text)"), this);
        hint->setObjectName(QStringLiteral("kto_field_suggestion"));
        hint->setWordWrap(true);
        form->addRow(QString(), hint);
    }
    auto *choices = new TypeChoices(form, this);
    dateFormat_ = choices->dateFormat;
    dateTimeFormat_ = choices->dateTimeFormat;
    decimals_ = choices->decimals;
    decimals_->setCurrentIndex(PrintReportFieldGuess::decimals(selection.text));
    if (suggested == QLatin1String("Date")) {
        const TextDateFormat inferred = inferTextDateFormat({selection.text.trimmed()});
        dateFormat_->setCurrentIndex(std::max(0, dateFormat_->findData(storageId(inferred))));
    }
    const auto update = [this, choices] { choices->show(type_->currentText()); };
    connect(type_, &QComboBox::currentTextChanged, this, update);
    update();
    layout->addLayout(form);
    error_ = errorLabel(this);
    layout->addWidget(error_);
    QDialogButtonBox *row = buttons(this, QStringLiteral("Save"));
    for (QAbstractButton *button : row->buttons())
        if (row->buttonRole(button) == QDialogButtonBox::AcceptRole)
            save_ = qobject_cast<QPushButton *>(button);
    layout->addWidget(row);
    const auto nameChanged = [this] { save_->setEnabled(!name_->text().trimmed().isEmpty()); };
    connect(name_, &QLineEdit::textChanged, this, nameChanged);
    nameChanged();
    // The choices object lives as long as the dialog.
    connect(this, &QObject::destroyed, [choices] { delete choices; });
}

void FieldAssignmentDialog::accept() {
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        error_->setText(QStringLiteral("Field name cannot be empty"));
        error_->show();
        return;
    }
    const QString type = type_->currentText();
    controller_.createField(
        name, start_, end_, rowType_, type,
        type == QLatin1String("Date") ? std::optional<QString>(dateFormat_->currentData().toString()) : std::nullopt,
        type == QLatin1String("DateTime") ? std::optional<QString>(dateTimeFormat_->currentData().toString())
                                          : std::nullopt,
        type == QLatin1String("Number") ? std::optional<int>(decimals_->currentData().toInt()) : std::nullopt);
    QDialog::accept();
}

void showFieldEditDialog(QWidget *parent, ReportReaderController &controller, int fieldIndex) {
    if (fieldIndex < 0 || fieldIndex >= controller.fields().size())
        return;
    const FieldDefinition field = controller.fields()[fieldIndex];
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Edit Field"));
    dialog.setMinimumWidth(400);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(importSmallLabel(QStringLiteral("Row type: ") + lineTypeName(field.rowType).toUpper() +
                                           QStringLiteral(" (cannot be changed)"),
                                       &dialog));
    auto *form = new QFormLayout;
    auto *name = new QLineEdit(field.name, &dialog);
    name->setPlaceholderText(QStringLiteral("Enter field name"));
    auto *start = new QLineEdit(QString::number(field.startCol), &dialog);
    start->setPlaceholderText(QStringLiteral("Enter start column (0-based)"));
    auto *end = new QLineEdit(QString::number(field.endCol), &dialog);
    end->setPlaceholderText(QStringLiteral("Enter end column (exclusive)"));
    auto *type = new QComboBox(&dialog);
    type->addItems(kFieldTypes);
    type->setCurrentText(field.fieldType);
    form->addRow(QStringLiteral("Field name"), name);
    form->addRow(QStringLiteral("Start column"), start);
    form->addRow(QStringLiteral("End column"), end);
    form->addRow(QStringLiteral("Field type"), type);
    TypeChoices choices(form, &dialog);
    choices.set(field);
    QObject::connect(type, &QComboBox::currentTextChanged, &dialog, [&] { choices.show(type->currentText()); });
    choices.show(field.fieldType);
    layout->addLayout(form);
    QLabel *error = errorLabel(&dialog);
    layout->addWidget(error);
    auto *row = new QHBoxLayout;
    auto *remove = new QPushButton(QStringLiteral("Delete"), &dialog);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    auto *save = new QPushButton(QStringLiteral("Save"), &dialog);
    save->setDefault(true);
    row->addWidget(remove);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(save);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(remove, &QPushButton::clicked, &dialog, [&] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Delete Field"),
                        QStringLiteral("Are you sure you want to delete the field \"") + field.name +
                            QStringLiteral("\"?\n\nThis action cannot be undone."),
                        QMessageBox::NoButton, &dialog);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton *yes = box.addButton(QStringLiteral("Delete"), QMessageBox::AcceptRole);
        box.exec();
        if (box.clickedButton() == yes) {
            controller.deleteField(fieldIndex);
            dialog.accept();
        }
    });
    QObject::connect(save, &QPushButton::clicked, &dialog, [&] {
        bool okStart = false, okEnd = false;
        const int s = start->text().trimmed().toInt(&okStart), e = end->text().trimmed().toInt(&okEnd);
        QString problem;
        if (name->text().trimmed().isEmpty())
            problem = QStringLiteral("Field name cannot be empty");
        else if (!okStart || !okEnd || s < 0)
            problem = QStringLiteral("Start and end columns must be valid numbers");
        else if (s >= e)
            problem = QStringLiteral("Start column must be less than end column");
        if (!problem.isEmpty()) {
            error->setText(problem);
            error->show();
            return;
        }
        const QString t = type->currentText();
        controller.updateField(fieldIndex, name->text().trimmed(), s, e, t, choices.dateId(t), choices.dateTimeId(t),
                               choices.decimalsOf(t));
        dialog.accept();
    });
    dialog.exec();
}

} // namespace kto
