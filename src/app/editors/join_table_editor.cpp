#include "editors/join_table_editor.h"

#include "builder/builder_controller.h"
#include "builder/duckdb_variables_dialog.h"
#include "editors/formula/formula_rich_field.h"
#include "editors/task_edit_popup_header.h"
#include "editors/task_editor_dialogs.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"

#include <QCheckBox>
#include <QTextEdit>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QDialog>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace kto {

namespace {

const QColor kLeftColor(0x1E, 0x88, 0xE5);
const QColor kRightColor(0x43, 0xA0, 0x47);

QColor sideColor(int side) { return side == 0 ? kLeftColor : kRightColor; }

QLabel *boldLabel(const QString &text, const QColor &color = {}) {
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    if (color.isValid())
        label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

QLabel *mutedLabel(const QString &text) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    ThemeHelper::useSecondaryText(label);
    return label;
}

QToolButton *removeButton(const QString &name) {
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(MaterialIcons::icon(QStringLiteral("close"), ThemeHelper::getSecondaryTextColor()));
    button->setToolTip(QStringLiteral("Remove"));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QColor mixed(const QColor &from, const QColor &to, double t) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// One join type card; a click anywhere on it chooses its type. The card paints its own surface so that
// a change of selection eases between the two looks instead of jumping.
class JoinTypeCardWidget : public QFrame {
public:
    JoinTypeCardWidget(const JoinTypeCard &card, bool wasSelected, bool selected, const QString &left,
                       const QString &right, std::function<void()> onClick)
        : onClick_(std::move(onClick)), look_(wasSelected ? 1.0 : 0.0) {
        setObjectName(QStringLiteral("joinTypeCard_") + card.value);
        setCursor(Qt::PointingHandCursor);
        setProperty("selected", selected);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(4);
        column->addWidget(new JoinTypeVennIcon(card.venn, 64), 0, Qt::AlignHCenter);
        auto *title = boldLabel(card.title);
        title->setAlignment(Qt::AlignCenter);
        title->setWordWrap(true);
        column->addWidget(title);
        QString html;
        for (const auto &[piece, text] : card.description) {
            if (piece == JoinTypeCard::Piece::text)
                html += text.toHtmlEscaped();
            else
                html += QStringLiteral("<b style=\"color:%1\">%2</b>")
                            .arg(piece == JoinTypeCard::Piece::left ? kLeftColor.name() : kRightColor.name(),
                                 (piece == JoinTypeCard::Piece::left ? left : right).toHtmlEscaped());
        }
        auto *description = new QLabel(html);
        description->setObjectName(QStringLiteral("joinTypeDescription"));
        description->setTextFormat(Qt::RichText);
        description->setWordWrap(true);
        description->setAlignment(Qt::AlignCenter);
        QFont small = description->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        description->setFont(small);
        description->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getSecondaryTextColor().name()));
        column->addWidget(description);
        column->addStretch();
        if (wasSelected != selected) {
            auto *ease = new QVariantAnimation(this);
            ease->setObjectName(QStringLiteral("joinTypeCardEase"));
            ease->setDuration(200);
            ease->setStartValue(look_);
            ease->setEndValue(selected ? 1.0 : 0.0);
            connect(ease, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
                look_ = value.toDouble();
                update();
            });
            ease->start();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor surface = ThemeHelper::getSurfaceBackgroundColor();
        const double alpha = ThemeHelper::isDarkTheme() ? 0.22 : 0.08;
        const QColor fill = mixed(surface, mixed(palette().window().color(), kLeftColor, alpha), look_);
        const double border = 1.0 + look_;
        painter.setPen(QPen(mixed(ThemeHelper::getPrimaryBorderColor(), kLeftColor, look_), border));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2), 8, 8);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_)
            QTimer::singleShot(0, this, onClick_);
    }

private:
    std::function<void()> onClick_;
    double look_; // 0 the plain card, 1 the selected one
};

// The cards in rows that wrap: each card (width - 24) / 4 wide, kept between 120 and 200, so four share
// a row from a width of 504 on; the cards of a row share its height.
class JoinTypeCardLayout : public QLayout {
public:
    static constexpr int kGap = 8;
    static int cardWidth(int available) { return std::clamp((available - 3 * kGap) / 4, 120, 200); }

    ~JoinTypeCardLayout() override {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem *item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem *itemAt(int index) const override { return items_.value(index); }
    QLayoutItem *takeAt(int index) override {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override { return {cardWidth(0), heightForWidth(cardWidth(0))}; }
    QSize sizeHint() const override {
        const int wide = 4 * cardWidth(4 * 200 + 3 * kGap) + 3 * kGap;
        return {wide, heightForWidth(wide)};
    }
    void setGeometry(const QRect &rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    int arrange(const QRect &rect, bool place) const {
        const int width = cardWidth(rect.width());
        const int perRow = std::max(1, (rect.width() + kGap) / (width + kGap));
        int y = rect.y();
        for (int first = 0; first < items_.size(); first += perRow) {
            const int last = std::min<int>(first + perRow, int(items_.size()));
            int height = 0;
            for (int i = first; i < last; ++i)
                height = std::max(height, items_[i]->hasHeightForWidth() ? items_[i]->heightForWidth(width)
                                                                         : items_[i]->sizeHint().height());
            for (int i = first; place && i < last; ++i)
                items_[i]->setGeometry(QRect(rect.x() + (i - first) * (width + kGap), y, width, height));
            y += height + kGap;
        }
        return items_.isEmpty() ? 0 : y - kGap - rect.y();
    }

    QList<QLayoutItem *> items_;
};

} // namespace

void showFuzzyMatchMethodHelpDialog(QWidget *parent) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("fuzzyMatchMethodHelp"));
    dialog.setWindowTitle(QStringLiteral("Fuzzy match methods"));
    auto *column = new QVBoxLayout(&dialog);
    auto *body = new QWidget;
    body->setFixedWidth(520);
    auto *text = new QVBoxLayout(body);
    auto *intro = new QLabel(QStringLiteral("Choose the method that best matches your field. For most vendor names, "
                                            "people names, and short addresses, keep the default (Jaro–Winkler)."));
    intro->setWordWrap(true);
    text->addWidget(intro);
    for (const char *method : {"jaro_winkler", "levenshtein", "hamming"}) {
        text->addWidget(boldLabel(FuzzyMatchPresentation::methodLabel(QString::fromLatin1(method))));
        auto *hint = new QLabel(FuzzyMatchPresentation::methodHint(QString::fromLatin1(method)));
        hint->setWordWrap(true);
        text->addWidget(hint);
    }
    auto *legacy = new QLabel(QStringLiteral("<i>Older projects may still use other methods (Jaro, Jaccard, "
                                             "Damerau–Levenshtein). Those continue to work if already saved; new rules "
                                             "should use one of the three options above.</i>"));
    legacy->setWordWrap(true);
    ThemeHelper::useSecondaryText(legacy);
    text->addWidget(legacy);
    auto *scroll = new QScrollArea;
    scroll->setWidget(body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(scroll);
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("fuzzyMatchMethodHelpClose"));
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(close);
    column->addLayout(row);
    dialog.resize(560, 480);
    dialog.exec();
}

JoinTypeVennIcon::JoinTypeVennIcon(JoinVennStyle style, int size, QWidget *parent)
    : QWidget(parent), style_(style), size_(size) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize JoinTypeVennIcon::sizeHint() const { return {size_, qRound(size_ * 0.72)}; }

void JoinTypeVennIcon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const double r = 0.42 * h;
    QPainterPath left, right;
    left.addEllipse(QPointF(0.36 * w, 0.52 * h), r, r);
    right.addEllipse(QPointF(0.64 * w, 0.52 * h), r, r);
    const QPainterPath both = left.intersected(right);
    const QColor leftFill(0x42, 0xA5, 0xF5);
    const QColor rightFill(0x66, 0xBB, 0x6A);
    if (style_ == JoinVennStyle::left || style_ == JoinVennStyle::full)
        painter.fillPath(left.subtracted(right), leftFill);
    if (style_ == JoinVennStyle::right || style_ == JoinVennStyle::full)
        painter.fillPath(right.subtracted(left), rightFill);
    // The overlap is striped for every type: the rows both sides match.
    const QRectF bounds = both.boundingRect();
    if (bounds.left() < bounds.right() && bounds.top() < bounds.bottom()) {
        painter.save();
        painter.setClipPath(both);
        bool first = true;
        for (double x = bounds.left() - 2.5; x < bounds.right() + 2.5; x += 2.5, first = !first)
            painter.fillRect(QRectF(x, bounds.top() - 1, 2.5, bounds.height() + 2), first ? leftFill : rightFill);
        painter.restore();
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kLeftColor, 1.8));
    painter.drawPath(left);
    painter.setPen(QPen(kRightColor, 1.8));
    painter.drawPath(right);
}

JoinTableEditor::JoinTableEditor(JoinTableEditorModel model, FieldVariableF2Scope::Options picker, QWidget *parent)
    : TaskEditorView(false, parent), model_(std::move(model)), picker_(std::move(picker)) {
    setObjectName(QStringLiteral("joinTableEditor"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    confirm_ = [](QWidget *parent, const QString &question) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Switch to Basic Mode?"), question, QMessageBox::NoButton,
                        parent);
        box.setObjectName(QStringLiteral("confirmSwitchToBasic"));
        QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton *yes = box.addButton(QStringLiteral("Switch and remove"), QMessageBox::AcceptRole);
        yes->setObjectName(QStringLiteral("switchAndRemoveButton"));
        box.setDefaultButton(cancel);
        box.exec();
        return box.clickedButton() == yes;
    };
    rebuild();
}

void JoinTableEditor::changedByUser(bool redraw) {
    if (redraw)
        QTimer::singleShot(0, this, [this] { rebuild(); });
    else if (fuzzyError_)
        // Typing keeps the field and its focus; only the red box follows the conditions.
        fuzzyError_->setVisible(model_.conditionSection().showsFuzzyWithoutEqualityError());
    emit changed();
}

void JoinTableEditor::rebuild() {
    if (body_) {
        body_->hide();
        column_->removeWidget(body_);
        body_->deleteLater();
    }
    fuzzyError_ = nullptr;
    body_ = new QWidget;
    auto *column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    if (!model_.manualMode() && !model_.hasBothInputs()) {
        auto *notice = new QLabel(model_.missingInputsNotice());
        notice->setObjectName(QStringLiteral("joinMissingInputs"));
        notice->setWordWrap(true);
        notice->setAlignment(Qt::AlignCenter);
        column->addStretch();
        column->addWidget(notice);
        column->addStretch();
        column_->addWidget(body_);
        return;
    }
    if (model_.manualMode())
        column->addWidget(buildManualTablePickHeader());
    column->addWidget(buildJoinTypeSelector());
    if (model_.hasBothInputs()) {
        if (model_.quindleMode())
            column->addWidget(buildConditionSection());
        const QString mismatch = model_.keyCountMismatchLine();
        if (!mismatch.isEmpty()) {
            auto *line = new QLabel(mismatch);
            line->setObjectName(QStringLiteral("joinKeyMismatch"));
            line->setWordWrap(true);
            line->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getErrorColor().name()));
            column->addWidget(line);
        }
        auto *sides = new QHBoxLayout;
        sides->setSpacing(8);
        sides->addWidget(buildSide(0), 1, Qt::AlignTop);
        auto *swap = new QToolButton;
        swap->setObjectName(QStringLiteral("joinSwitchSides"));
        swap->setText(QStringLiteral("⇄\nSwitch\ntables"));
        swap->setToolTip(model_.switchTooltip());
        swap->setAutoRaise(true);
        swap->setCursor(Qt::PointingHandCursor);
        connect(swap, &QToolButton::clicked, this, [this] {
            model_.switchSides();
            if (model_.manualMode())
                QTimer::singleShot(0, this, [this] { reloadManualTables(); });
            changedByUser();
        });
        sides->addWidget(swap, 0, Qt::AlignTop);
        sides->addWidget(buildSide(1), 1, Qt::AlignTop);
        column->addLayout(sides);
    }
    if (model_.manualMode()) {
        column->addWidget(buildManualOutputName());
        column->addStretch();
        column->addWidget(buildManualButtons());
    } else {
        column->addStretch();
    }
    column_->addWidget(body_);
}

void JoinTableEditor::setManualPick(FieldLoader loader, QString projectPath) {
    manualLoader_ = std::move(loader);
    projectPath_ = std::move(projectPath);
    QTimer::singleShot(0, this, [this] { reloadManualTables(); });
}

void JoinTableEditor::reloadManualTables() {
    if (!model_.manualMode() || !manualLoader_)
        return;
    const quint64 ticket = model_.beginManualReload();
    rebuild();
    const QString left = model_.manualTable(0);
    const QString right = model_.manualTable(1);
    const FieldLoader loader = manualLoader_;
    using Both = std::pair<FieldList, FieldList>;
    // One table after the other, as the engine runs one statement at a time anyway.
    runInBackground<Both>(
        this,
        [loader, left, right] {
            return Both{loader(left), loader(right)};
        },
        [this, ticket](std::optional<Both> fields, const QString &error) {
            const bool current = fields ? model_.finishManualReload(ticket, fields->first, fields->second)
                                        : model_.failManualReload(ticket, error);
            if (!current)
                return; // a later reload supersedes this one
            rebuild();
            emit changed();
        });
}

QWidget *JoinTableEditor::buildManualTablePickHeader() {
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("joinManualHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    if (model_.manualLoading()) {
        auto *progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("joinManualLoading"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedWidth(160);
        row->addStretch();
        row->addWidget(progress);
        row->addStretch();
        return header;
    }
    if (!model_.manualLoadError().isEmpty()) {
        auto *error = new QLabel(model_.manualLoadError());
        error->setObjectName(QStringLiteral("joinManualError"));
        error->setWordWrap(true);
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        error->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getErrorColor().name()));
        auto *retry = new QPushButton(QStringLiteral("Retry"));
        retry->setObjectName(QStringLiteral("joinManualRetry"));
        connect(retry, &QPushButton::clicked, this,
                [this] { QTimer::singleShot(0, this, [this] { reloadManualTables(); }); });
        row->addWidget(error, 1);
        row->addWidget(retry, 0, Qt::AlignTop);
        return header;
    }
    row->setSpacing(16);
    for (int side = 0; side < 2; ++side) {
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(boldLabel(model_.manualTableLabel(side), sideColor(side)));
        auto *combo = new QComboBox;
        combo->setObjectName(QStringLiteral("joinManualTable_%1").arg(side));
        combo->addItems(model_.manualTableNames());
        combo->setCurrentIndex(combo->findText(model_.manualTable(side), Qt::MatchExactly));
        combo->setStyleSheet(QStringLiteral("QComboBox:focus { border: 1px solid %1; }").arg(sideColor(side).name()));
        connect(combo, &QComboBox::activated, this, [this, combo, side] {
            model_.chooseManualTable(side, combo->currentText());
            QTimer::singleShot(0, this, [this] { reloadManualTables(); });
            emit changed();
        });
        column->addWidget(combo);
        row->addLayout(column, 1);
    }
    return header;
}

QWidget *JoinTableEditor::buildManualOutputName() {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new QLabel(QStringLiteral("Output table name")));
    auto *field = new QLineEdit(model_.outputTableName());
    field->setObjectName(QStringLiteral("joinManualOutputName"));
    if (!projectPath_.trimmed().isEmpty()) {
        field->setPlaceholderText(QStringLiteral("F2 to insert variables (same as Edit → Display variables)"));
        installDuckDbVariableF2Scope(field, projectPath_.trimmed());
    }
    connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
        model_.setOutputTableName(text);
        emit changed();
    });
    column->addWidget(field);
    return box;
}

QWidget *JoinTableEditor::buildManualButtons() {
    auto *row = new QWidget;
    auto *buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("joinManualCancel"));
    cancel->setProperty("flat", true);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (onManualCancel)
            onManualCancel();
    });
    auto *run = new QPushButton(QStringLiteral("Run"));
    run->setObjectName(QStringLiteral("joinManualRun"));
    run->setDefault(true);
    connect(run, &QPushButton::clicked, this, [this] { runManual(); });
    buttons->addWidget(cancel);
    buttons->addWidget(run);
    return row;
}

void JoinTableEditor::runManual() {
    if (!onManualRun)
        return;
    const QString problem = model_.manualRunProblem();
    if (!problem.isEmpty()) {
        Notice::show(this, problem,
                     model_.validationProblemIsError() ? ThemeHelper::getErrorColor() : ThemeHelper::getWarningColor());
        return;
    }
    if (const std::optional<JoinManualRun> run = model_.manualRun())
        onManualRun(*run);
}

std::optional<JoinManualRun> showJoinTableManualDialog(QWidget *parent, JoinTableEditor *editor) {
    TaskEditorDialog dialog(parent); // the editors' own check and radio marks, readable in every theme
    dialog.setObjectName(QStringLiteral("joinTableManualDialog"));
    dialog.setWindowTitle(QStringLiteral("Join Table"));
    auto *column = new QVBoxLayout(&dialog);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(new TaskEditPopupHeader(QStringLiteral("Join Table"), QStringLiteral("View Tables")));
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(editor);
    column->addWidget(scroll, 1);
    std::optional<JoinManualRun> chosen;
    editor->onManualCancel = [&dialog] { dialog.reject(); };
    editor->onManualRun = [&dialog, &chosen](const JoinManualRun &run) {
        chosen = run;
        dialog.accept();
    };
    const QWidget *window = parent ? parent->window() : nullptr;
    const int height = window && window->height() > 0 ? int(window->height() * 0.9) : 760;
    dialog.setMaximumSize(900, height);
    dialog.resize(900, height);
    dialog.exec();
    return chosen;
}

QWidget *JoinTableEditor::buildJoinTypeSelector() {
    auto *selector = new QWidget;
    auto *column = new QVBoxLayout(selector);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(boldLabel(QStringLiteral("Join Type")));
    column->addWidget(mutedLabel(QStringLiteral("Choose how rows from the two inputs are matched.")));
    auto *cardRow = new QWidget;
    cardRow->setObjectName(QStringLiteral("joinTypeCards"));
    auto *cards = new JoinTypeCardLayout;
    cardRow->setLayout(cards);
    const QString selected = model_.selectedJoinCard();
    // The card chosen last time eases out and the new one in; the first drawing shows them as they are.
    const QString shown = shownJoinCard_.isEmpty() ? selected : shownJoinCard_;
    shownJoinCard_ = selected;
    for (const JoinTypeCard &card : JoinTableEditorModel::joinTypeCards()) {
        const QString value = card.value;
        cards->addWidget(new JoinTypeCardWidget(card, card.value == shown, card.value == selected, model_.sideName(0),
                                                model_.sideName(1), [this, value] {
                                                    model_.chooseJoinType(value);
                                                    changedByUser();
                                                }));
    }
    column->addWidget(cardRow);
    return selector;
}

QWidget *JoinTableEditor::buildConditionSection() {
    JoinConditionSectionModel &section = model_.conditionSection();
    const bool advanced = section.mode() == JoinConditionMode::advanced;
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("joinConditionSection"));
    frame->setStyleSheet(
        QStringLiteral("#joinConditionSection { background: %1; border: 1px solid %2; border-radius: 6px; }")
            .arg(ThemeHelper::getSurfaceVariantBackgroundColor().name(), ThemeHelper::getPrimaryBorderColor().name()));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto *title = new QHBoxLayout;
    title->addWidget(boldLabel(QStringLiteral("Join Keys")), 1);
    const QColor on = ThemeHelper::getPrimaryColor();
    const QColor off = ThemeHelper::getSecondaryTextColor();
    auto *basic = new QLabel(QStringLiteral("Basic"));
    basic->setStyleSheet(QStringLiteral("color: %1;").arg((advanced ? off : on).name()));
    auto *toggle = new QCheckBox;
    toggle->setObjectName(QStringLiteral("joinAdvancedSwitch"));
    toggle->setChecked(advanced);
    toggle->setToolTip(QStringLiteral("Advanced mode: formulas and operators"));
    auto *advancedLabel = new QLabel(QStringLiteral("Advanced"));
    advancedLabel->setStyleSheet(QStringLiteral("color: %1;").arg((advanced ? on : off).name()));
    title->addWidget(basic);
    title->addWidget(toggle);
    title->addWidget(advancedLabel);
    column->addLayout(title);
    connect(toggle, &QCheckBox::clicked, this, [this, toggle](bool checked) {
        JoinConditionSectionModel &s = model_.conditionSection();
        if (checked) {
            s.switchToAdvanced();
        } else if (s.conditionsBasicCannotKeep() > 0) {
            QPointer<JoinTableEditor> alive(this);
            const bool yes = confirm_(this, s.switchToBasicQuestion());
            if (!alive)
                return;
            if (!yes) {
                toggle->setChecked(true);
                return;
            }
            model_.conditionSection().switchToBasic();
        } else {
            s.switchToBasic();
        }
        changedByUser();
    });
    column->addWidget(mutedLabel(advanced
                                     ? QStringLiteral("Enter formulas per side; conditions are combined with AND.")
                                     : QStringLiteral("Match fields with equality (=). Add a row for each key pair.")));
    auto *headings = new QHBoxLayout;
    const auto heading = [](const QString &text, const QColor &color) {
        auto *label = boldLabel(text, color);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        label->setFont(font);
        return label;
    };
    headings->addWidget(
        heading(advanced ? QStringLiteral("Left Formula") : QStringLiteral("Left Table Field"), kLeftColor), 5);
    auto *middle = heading(advanced ? QStringLiteral("Op") : QStringLiteral("="), ThemeHelper::getSecondaryTextColor());
    middle->setAlignment(Qt::AlignCenter);
    middle->setFixedWidth(advanced ? 88 : 36);
    headings->addWidget(middle);
    headings->addWidget(
        heading(advanced ? QStringLiteral("Right Formula") : QStringLiteral("Right Table Field"), kRightColor), 5);
    headings->addSpacing(40);
    column->addLayout(headings);
    for (int index = 0; index < section.rows().size(); ++index)
        column->addWidget(buildConditionRow(index));
    {
        auto *error = new QLabel(QStringLiteral("Fuzzy join requires at least one exact match (=) condition. Add an "
                                                "equality key, then add Fuzzy conditions."));
        error->setObjectName(QStringLiteral("joinFuzzyError"));
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: #B71C1C; background: #FFEBEE; border: 1px solid #E53935; "
                                            "border-radius: 4px; padding: 6px;"));
        error->setVisible(section.showsFuzzyWithoutEqualityError());
        fuzzyError_ = error;
        column->addWidget(error);
    }
    auto *add = new QPushButton(MaterialIcons::icon(QStringLiteral("add"), ThemeHelper::getPrimaryColor()),
                                QStringLiteral("Add condition"));
    add->setObjectName(QStringLiteral("joinAddCondition"));
    add->setProperty("flat", true);
    connect(add, &QPushButton::clicked, this, [this] {
        model_.conditionSection().addRow();
        changedByUser();
    });
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch();
    column->addLayout(addRow);
    return frame;
}

QWidget *JoinTableEditor::buildConditionRow(int index) {
    JoinConditionSectionModel &section = model_.conditionSection();
    const JoinConditionRow row = section.rows().at(index);
    const bool advanced = section.mode() == JoinConditionMode::advanced;
    auto *widget = new QWidget;
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    auto *line = new QHBoxLayout;
    const auto sideEditor = [&](int side) -> QWidget * {
        const QString text = side == 0 ? row.left : row.right;
        const QString name = QStringLiteral("joinCondition%1_%2").arg(side == 0 ? "Left" : "Right").arg(index);
        if (advanced) {
            auto *controller = new TextEditingController(text, widget);
            auto *field = new FormulaRichField(
                controller, {.fields = model_.inputs().at(side).fields,
                             .variables = picker_.variables,
                             .projectPath = picker_.projectPath,
                             .isAclMode = picker_.aclForm,
                             .decoration = {.labelText = {},
                                            .hintText = side == 0 ? QStringLiteral("Left field or expression")
                                                                  : QStringLiteral("Right field or expression")},
                             .onChanged =
                                 [this, index, side](const QString &value) {
                                     if (side == 0)
                                         model_.conditionSection().setLeft(index, value);
                                     else
                                         model_.conditionSection().setRight(index, value);
                                     // Typing never redraws; only the fuzzy error box may need to change.
                                     changedByUser(false);
                                 },
                             .maxLines = 2,
                             .database = picker_.database});
            field->textField()->setObjectName(name);
            field->setToolTip(
                QStringLiteral("Type a formula over the %1 table's fields.").arg(model_.sideName(side).toLower()));
            return field;
        }
        auto *combo = new QComboBox;
        combo->setObjectName(name);
        combo->setPlaceholderText(QStringLiteral("Select field"));
        for (const AclField &field : model_.inputs().at(side).fields)
            if (!field.name().isEmpty())
                combo->addItem(field.name());
        combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly));
        connect(combo, &QComboBox::activated, this, [this, combo, index, side] {
            if (side == 0)
                model_.conditionSection().setLeft(index, combo->currentText());
            else
                model_.conditionSection().setRight(index, combo->currentText());
            changedByUser();
        });
        return combo;
    };
    line->addWidget(sideEditor(0), 5);
    if (advanced) {
        auto *op = new QComboBox;
        op->setObjectName(QStringLiteral("joinConditionOp_%1").arg(index));
        op->setFixedWidth(88);
        op->addItems(JoinConditionOperator::all());
        op->setCurrentText(JoinConditionOperator::all().contains(row.op) ? row.op : QStringLiteral("="));
        connect(op, &QComboBox::activated, this, [this, op, index] {
            model_.conditionSection().setOperator(index, op->currentText());
            changedByUser();
        });
        line->addWidget(op);
    } else {
        auto *equals = boldLabel(QStringLiteral("="));
        equals->setAlignment(Qt::AlignCenter);
        equals->setFixedWidth(36);
        line->addWidget(equals);
    }
    line->addWidget(sideEditor(1), 5);
    QToolButton *remove = removeButton(QStringLiteral("joinConditionRemove_%1").arg(index));
    connect(remove, &QToolButton::clicked, this, [this, index] {
        model_.conditionSection().removeRow(index);
        changedByUser();
    });
    line->addWidget(remove);
    column->addLayout(line);
    if (advanced && row.op == QLatin1String("Fuzzy"))
        column->addWidget(buildFuzzyPanel(index));
    return widget;
}

QWidget *JoinTableEditor::buildFuzzyPanel(int index) {
    const JoinConditionRow row = model_.conditionSection().rows().at(index);
    const FuzzyMatchConfig options = row.fuzzy.value_or(FuzzyMatchConfig::defaults());
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("joinFuzzyPanel_%1").arg(index));
    panel->setStyleSheet(QStringLiteral("#%1 { border: 1px solid %2; border-radius: 4px; }")
                             .arg(panel->objectName(), ThemeHelper::getPrimaryBorderColor().name()));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 8, 12, 8);
    column->addWidget(boldLabel(QStringLiteral("Fuzzy match options")));
    auto *line = new QHBoxLayout;
    line->addWidget(new QLabel(QStringLiteral("Match method")));
    auto *method = new QComboBox;
    method->setObjectName(QStringLiteral("joinFuzzyMethod_%1").arg(index));
    for (const QString &id : FuzzyMatchPresentation::dropdownMethods(options.method()))
        method->addItem(FuzzyMatchPresentation::methodLabel(id), id);
    method->setCurrentIndex(method->findData(FuzzyMatchMethod::normalize(options.method())));
    connect(method, &QComboBox::activated, this, [this, method, index] {
        model_.conditionSection().setFuzzyMethod(index, method->currentData().toString());
        changedByUser();
    });
    line->addWidget(method, 1);
    auto *help = new QToolButton;
    help->setObjectName(QStringLiteral("joinFuzzyHelp_%1").arg(index));
    help->setIcon(MaterialIcons::icon(QStringLiteral("help_outline"), ThemeHelper::getSecondaryTextColor()));
    help->setToolTip(QStringLiteral("About match methods"));
    help->setAutoRaise(true);
    connect(help, &QToolButton::clicked, this, [this] { showFuzzyMatchMethodHelpDialog(this); });
    line->addWidget(help);
    line->addWidget(new QLabel(QStringLiteral("Match strength")));
    auto *strength = new QComboBox;
    strength->setObjectName(QStringLiteral("joinFuzzyStrength_%1").arg(index));
    for (const QString &id : FuzzyMatchStrength::ids())
        strength->addItem(FuzzyMatchPresentation::strengthLabel(id), id);
    strength->setCurrentIndex(strength->findData(FuzzyMatchStrength::normalize(options.strength())));
    connect(strength, &QComboBox::activated, this, [this, strength, index] {
        model_.conditionSection().setFuzzyStrength(index, strength->currentData().toString());
        changedByUser();
    });
    line->addWidget(strength);
    if (options.strength() == QLatin1String("custom")) {
        auto *threshold = new QLineEdit(row.thresholdText);
        threshold->setObjectName(QStringLiteral("joinFuzzyThreshold_%1").arg(index));
        threshold->setPlaceholderText(QStringLiteral("0.00–1.00"));
        threshold->setToolTip(QStringLiteral("Threshold"));
        threshold->setFixedWidth(100);
        threshold->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), threshold));
        connect(threshold, &QLineEdit::textEdited, this, [this, index](const QString &text) {
            model_.conditionSection().setThresholdText(index, text);
            changedByUser(false);
        });
        line->addWidget(threshold);
    }
    column->addLayout(line);
    auto *hint = mutedLabel(FuzzyMatchPresentation::methodHint(options.method()));
    column->addWidget(hint);
    const auto box = [&](const QString &name, const QString &text, bool checked, auto apply) {
        auto *check = new QCheckBox(text);
        check->setObjectName(name);
        check->setChecked(checked);
        connect(check, &QCheckBox::toggled, this, [this, index, apply](bool on) {
            (model_.conditionSection().*apply)(index, on);
            changedByUser(false);
        });
        column->addWidget(check);
    };
    box(QStringLiteral("joinFuzzyIgnoreCase_%1").arg(index), QStringLiteral("Ignore upper/lower case"),
        options.ignoreCase(), &JoinConditionSectionModel::setIgnoreCase);
    box(QStringLiteral("joinFuzzyTrim_%1").arg(index), QStringLiteral("Trim leading/trailing spaces"),
        options.trimSpaces(), &JoinConditionSectionModel::setTrimSpaces);
    box(QStringLiteral("joinFuzzyScore_%1").arg(index),
        QStringLiteral("Include Match Score\nAdds a MatchScore column with the similarity value for review."),
        options.includeMatchScore(), &JoinConditionSectionModel::setIncludeMatchScore);
    return panel;
}

QWidget *JoinTableEditor::buildKeySelector(int side) {
    const JoinInputSide &input = model_.inputs().at(side);
    auto *widget = new QWidget;
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    if (input.fields.isEmpty()) {
        auto *none = mutedLabel(QStringLiteral("No fields available for keys"));
        column->addWidget(none);
        return widget;
    }
    column->addWidget(boldLabel(model_.keyFieldsLabel(side), sideColor(side)));
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("joinKeys_%1").arg(side));
    list->setFixedHeight(100);
    if (model_.keyCountMismatch())
        list->setStyleSheet(
            QStringLiteral("QListWidget { border: 1px solid %1; }").arg(ThemeHelper::getErrorColor().name()));
    const QStringList keys = model_.keys(side);
    for (const AclField &field : input.fields) {
        auto *item = new QListWidgetItem(field.name() + QStringLiteral(" (") + field.type() + QLatin1Char(')'), list);
        item->setData(Qt::UserRole, field.name());
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(keys.contains(field.name()) ? Qt::Checked : Qt::Unchecked);
        if (keys.contains(field.name()))
            item->setIcon(MaterialIcons::icon(QStringLiteral("vpn_key"), sideColor(side)));
    }
    connect(list, &QListWidget::itemChanged, this, [this, side](QListWidgetItem *item) {
        model_.toggleKey(side, item->data(Qt::UserRole).toString());
        changedByUser();
    });
    column->addWidget(list);
    if (!keys.isEmpty())
        column->addWidget(mutedLabel(QStringLiteral("Keys: ") + keys.join(QStringLiteral(", "))));
    return widget;
}

QWidget *JoinTableEditor::buildSide(int side) {
    const JoinInputSide &input = model_.inputs().at(side);
    auto *widget = new QWidget;
    widget->setObjectName(QStringLiteral("joinSide_%1").arg(side));
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = boldLabel(model_.tableTitle(side), sideColor(side));
    title->setObjectName(QStringLiteral("joinSideTitle_%1").arg(side));
    title->setWordWrap(true);
    column->addWidget(title);
    if (!model_.quindleMode())
        column->addWidget(buildKeySelector(side));
    auto *heading = new QHBoxLayout;
    heading->addWidget(boldLabel(model_.fieldListHeading()));
    heading->addStretch();
    auto *all = new QPushButton(QStringLiteral("Select All"));
    all->setObjectName(QStringLiteral("joinSelectAll_%1").arg(side));
    all->setProperty("flat", true);
    auto *none = new QPushButton(QStringLiteral("Clear All"));
    none->setObjectName(QStringLiteral("joinClearAll_%1").arg(side));
    none->setProperty("flat", true);
    connect(all, &QPushButton::clicked, this, [this, side] {
        model_.selectAllFields(side);
        changedByUser();
    });
    connect(none, &QPushButton::clicked, this, [this, side] {
        model_.clearAllFields(side);
        changedByUser();
    });
    heading->addWidget(all);
    heading->addWidget(none);
    column->addLayout(heading);
    if (input.fields.isEmpty()) {
        column->addWidget(mutedLabel(QStringLiteral("No fields available")));
        return widget;
    }
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("joinFields_%1").arg(side));
    list->setFixedHeight(200);
    for (const AclField &field : input.fields) {
        auto *item = new QListWidgetItem(field.name() + QStringLiteral(" (") + field.type() + QLatin1Char(')'), list);
        item->setData(Qt::UserRole, field.name());
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(model_.isFieldSelected(side, field.name()) ? Qt::Checked : Qt::Unchecked);
    }
    connect(list, &QListWidget::itemChanged, this, [this, side](QListWidgetItem *item) {
        model_.toggleField(side, item->data(Qt::UserRole).toString());
        changedByUser(false);
    });
    column->addWidget(list);
    return widget;
}

void showJoinTableEditor(TaskEditorSession &session) {
    const RaruzazizTask *task = session.task();
    if (!task)
        return;
    const bool quindle = session.mode() == AppMode::Quindle;
    auto *view = new JoinTableEditor(JoinTableEditorModel(task->name, task->inputData, task->inputConnections,
                                                          session.controller().flow().tasks, quindle),
                                     {.variables = task->scalarVariables,
                                      .aclForm = session.mode() == AppMode::ACL_Raruzaziz,
                                      .projectPath = session.projectDatabasePath(),
                                      .database = &session.manager()});
    runTaskEditorDialog(session, view,
                        {.maxWidth = quindle ? 960 : 850, .heightFraction = 0.85, .gap = 16, .minWidth = 720},
                        QStringLiteral("joinTableEditorDialog"));
}

} // namespace kto
