#include "wizards/print_report/print_report_dialogs.h"

#include "importers/print_report/print_report_field_guess.h"
#include "importers/print_report/report_reader_texts.h"
#include "theme/app_theme.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"
#include "text/text_date_format.h"
#include "wizards/import_wizard_common.h"
#include "wizards/print_report/report_text_pane.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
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

FilterEditDialog::FilterEditDialog(const std::optional<LineFilter> &existing, LineType presetType, QWidget *parent)
    : QDialog(parent) {
    setWindowTitle(existing ? QStringLiteral("Edit Filter") : QStringLiteral("Add Filter"));
    setFixedWidth(400);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    kind_ = new QComboBox(this);
    for (LineType kind : kKinds)
        kind_->addItem(lineTypeName(kind).toUpper(), int(kind));
    position_ = new QLineEdit(this);
    position_->setPlaceholderText(QStringLiteral("0"));
    pattern_ = new QLineEdit(this);
    pattern_->setPlaceholderText(QStringLiteral("Enter characters to match"));
    pattern_->setFont(importMonospaceFont(13));
    test_ = new QComboBox(this);
    for (MatchType test : offeredMatchTypes())
        test_->addItem(matchTypeName(test), int(test));
    const LineType kind = existing ? existing->lineType : presetType;
    kind_->setCurrentIndex(std::max(0, kind_->findData(int(kind))));
    if (existing) {
        position_->setText(QString::number(existing->position));
        pattern_->setText(existing->literal);
        // A test read from JSON stays until another is picked.
        if (test_->findData(int(existing->matchType)) < 0)
            test_->addItem(matchTypeName(existing->matchType), int(existing->matchType));
        test_->setCurrentIndex(test_->findData(int(existing->matchType)));
    }
    for (auto [title, input] : {std::pair{QStringLiteral("Tag as"), (QWidget *)kind_},
                                std::pair{QStringLiteral("Position (0-based)"), (QWidget *)position_},
                                std::pair{QStringLiteral("Pattern"), (QWidget *)pattern_},
                                std::pair{QStringLiteral("Match Type"), (QWidget *)test_}}) {
        auto *group = new QVBoxLayout;
        group->setSpacing(4);
        group->addWidget(new QLabel(title, this));
        group->addWidget(input);
        layout->addLayout(group);
    }
    QDialogButtonBox *row = buttons(this, existing ? QStringLiteral("Save") : QStringLiteral("Add"));
    for (QAbstractButton *button : row->buttons())
        if (row->buttonRole(button) == QDialogButtonBox::AcceptRole)
            ok_ = qobject_cast<QPushButton *>(button);
    layout->addWidget(row);
}

std::optional<LineFilter> FilterEditDialog::filter() const {
    bool ok = false;
    const int position = position_->text().trimmed().toInt(&ok);
    const QString pattern = pattern_->text().trimmed();
    // Matching reads the slice from the position on, so a negative one is refused as not a position.
    if (!ok || position < 0 || pattern.isEmpty())
        return std::nullopt;
    return LineFilter(LineType(kind_->currentData().toInt()), position, pattern,
                      MatchType(test_->currentData().toInt()));
}

void FilterEditDialog::accept() {
    if (!filter()) {
        Notice::show(this, QStringLiteral("Position must be a number and pattern cannot be empty"),
                     AppTheme::current().scheme.error, 4000);
        return;
    }
    QDialog::accept();
}

LineFiltersDialog::LineFiltersDialog(ReportReaderController &controller, std::optional<LineType> section,
                                     QWidget *parent)
    : QDialog(parent), controller_(controller), section_(section) {
    const QString label = section ? lineTypeName(*section).toUpper() : QString();
    setWindowTitle(section ? label + QStringLiteral(" Filters") : QStringLiteral("Line Filters"));
    setFixedWidth(section ? 500 : 560);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    auto *intro = new QLabel(section ? QStringLiteral("Filters that identify lines as ") + label
                                     : QStringLiteral("Filters automatically tag lines based on patterns"),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    apply_ = new QPushButton(QStringLiteral("Apply"), this);
    add_ = new QPushButton(QStringLiteral("Add Filter"), this);
    add_->setIcon(MaterialIcons::icon(QStringLiteral("add"), AppTheme::current().scheme.onPrimary));
    top->addWidget(apply_);
    top->addWidget(add_);
    layout->addLayout(top);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    // The list grows with its filters up to half the window's height and scrolls beyond.
    const QWidget *host = parent ? parent->window() : nullptr;
    const QScreen *screen = host ? host->screen() : QGuiApplication::primaryScreen();
    limit_ = (host ? host->height() : screen ? screen->availableGeometry().height() : 800) / 2;
    layout->addWidget(scroll_);
    empty_ = new QLabel(section ? QStringLiteral("No filters defined for ") + label +
                                      QStringLiteral(". Add a filter to automatically tag lines as ") + label + u'.'
                                : QStringLiteral("No filters defined. Add a filter to automatically tag lines."),
                        this);
    empty_->setObjectName(QStringLiteral("kto_filter_empty"));
    empty_->setWordWrap(true);
    QFont italic = empty_->font();
    italic.setItalic(true);
    empty_->setFont(italic);
    layout->addWidget(empty_);
    auto *bottom = new QHBoxLayout;
    clear_ = new QPushButton(section ? QStringLiteral("Clear All ") + label + QStringLiteral(" Filters")
                                     : QStringLiteral("Clear All"),
                             this);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    bottom->addStretch(1);
    bottom->addWidget(clear_);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    connect(apply_, &QPushButton::clicked, this, [this] {
        controller_.applyFilters();
        Notice::show(this, QStringLiteral("Filters applied"), AppTheme::current().scheme.inverseSurface, 1000);
    });
    connect(add_, &QPushButton::clicked, this, &LineFiltersDialog::addFilter);
    connect(clear_, &QPushButton::clicked, this, &LineFiltersDialog::clearAll);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(&controller_, &ReportReaderController::changed, this, &LineFiltersDialog::refresh);
    refresh();
}

QList<QWidget *> LineFiltersDialog::entries() const {
    return list_ ? list_->findChildren<QWidget *>(QStringLiteral("kto_filter_entry"), Qt::FindDirectChildrenOnly)
                 : QList<QWidget *>();
}

QWidget *LineFiltersDialog::entry(const LineFilter &filter, int index) {
    const ColorScheme &scheme = AppTheme::current().scheme;
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("kto_filter_entry"));
    card->setStyleSheet(QStringLiteral("QFrame#kto_filter_entry { background: %1; border: 1px solid %2; "
                                       "border-radius: 8px; }")
                            .arg(cssColor(AppTheme::current().card), cssColor(scheme.outlineVariant)));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 6, 8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(lineFilterEntryTitle(section_ ? *section_ : filter.lineType), card);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto *detail = new QLabel(lineFilterEntryDetail(filter), card);
    detail->setFont(importMonospaceFont(13));
    detail->setTextFormat(Qt::PlainText);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long literal wraps rather than pushing the buttons out of the card.
    detail->setWordWrap(true);
    detail->setMinimumWidth(1);
    texts->addWidget(title);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    for (auto [name, tip, act] :
         {std::tuple{QStringLiteral("edit"), QStringLiteral("Edit filter"), &LineFiltersDialog::editFilter},
          std::tuple{QStringLiteral("delete"), QStringLiteral("Delete filter"), &LineFiltersDialog::deleteFilter}}) {
        auto *button = new QToolButton(card);
        button->setObjectName(QStringLiteral("kto_filter_") + name);
        button->setAutoRaise(true);
        button->setToolTip(tip);
        button->setIcon(MaterialIcons::icon(name, name == QLatin1String("delete") ? scheme.error : scheme.primary));
        const auto action = act;
        connect(button, &QToolButton::clicked, this, [this, action, index] { (this->*action)(index); });
        row->addWidget(button);
    }
    return card;
}

void LineFiltersDialog::refresh() {
    const QList<LineFilter> &filters = controller_.filters();
    const QList<int> shown = section_ ? sectionFilterIndexes(filters, *section_) : [&] {
        QList<int> all;
        for (int i = 0; i < filters.size(); ++i)
            all.append(i);
        return all;
    }();
    // The old list may hold the button whose click brought us here; it goes once that click is done.
    if (QWidget *old = scroll_->takeWidget())
        old->deleteLater();
    list_ = new QWidget;
    list_->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(list_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (int index : shown)
        column->addWidget(entry(filters[index], index));
    column->addStretch(1);
    scroll_->setWidget(list_);
    // As tall as its cards at the dialog's width, up to half the window.
    const int inner = width() - layout()->contentsMargins().left() - layout()->contentsMargins().right();
    const int wanted = column->hasHeightForWidth() ? column->heightForWidth(inner) : list_->sizeHint().height();
    scroll_->setFixedHeight(std::min(limit_, wanted));
    scroll_->setVisible(!shown.isEmpty());
    empty_->setVisible(shown.isEmpty());
    clear_->setVisible(!shown.isEmpty());
    adjustSize();
}

void LineFiltersDialog::addFilter() {
    FilterEditDialog editor(std::nullopt, section_.value_or(LineType::data), this);
    if (editor.exec() == QDialog::Accepted)
        controller_.addFilter(*editor.filter());
}

void LineFiltersDialog::editFilter(int index) {
    if (index < 0 || index >= controller_.filters().size())
        return;
    FilterEditDialog editor(controller_.filters()[index], LineType::data, this);
    if (editor.exec() == QDialog::Accepted)
        controller_.updateFilter(index, *editor.filter());
}

// A confirmation whose accepting button shows the theme's error colours; true when it was clicked.
static bool confirmDestructive(QWidget *parent, const QString &title, const QString &text, const QString &yesText) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *yes = box.addButton(yesText, QMessageBox::AcceptRole);
    const ColorScheme &scheme = AppTheme::current().scheme;
    yes->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }")
                           .arg(cssColor(scheme.error), cssColor(scheme.onError)));
    box.exec();
    return box.clickedButton() == yes;
}

void LineFiltersDialog::deleteFilter(int index) {
    if (index < 0 || index >= controller_.filters().size())
        return;
    if (section_ && !confirmDestructive(this, QStringLiteral("Delete Filter"),
                                        sectionFilterDeleteMessage(controller_, index), QStringLiteral("Delete")))
        return;
    controller_.removeFilter(index);
}

void LineFiltersDialog::clearAll() {
    if (!section_) {
        controller_.clearFilters();
        return;
    }
    const QString label = lineTypeName(*section_).toUpper();
    if (!confirmDestructive(this, QStringLiteral("Delete All ") + label + QStringLiteral(" Filters"),
                            sectionFiltersDeleteAllMessage(controller_, *section_), QStringLiteral("Delete All")))
        return;
    const QList<int> indexes = sectionFilterIndexes(controller_.filters(), *section_);
    // From the last so that each index still names its filter.
    for (auto at = indexes.rbegin(); at != indexes.rend(); ++at)
        controller_.removeFilter(*at);
    accept();
}

void showLineFiltersDialog(QWidget *parent, ReportReaderController &controller) {
    LineFiltersDialog dialog(controller, std::nullopt, parent);
    dialog.exec();
}

void showSectionFilterDialog(QWidget *parent, ReportReaderController &controller, LineType type) {
    LineFiltersDialog dialog(controller, type, parent);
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
