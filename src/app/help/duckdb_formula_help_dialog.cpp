/*
 * Shows a searchable list of formulas in a modal dialog and hands back the text of the chosen one.
 * The search field and the category chips both change filter_, after which rebuild() fills the
 * table from its filtered list. The arrow keys move the highlight held by filter_ and need only a
 * repaint. A click or Enter leads to pick(), which stores the text and accepts the dialog, and
 * showDuckDbFormulaHelpDialog() then returns it.
 */
#include "help/duckdb_formula_help_dialog.h"

#include "theme/app_theme.h"
#include "widgets/material_icons.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

namespace {

// Width in pixels kept for the add icon; sizeColumns() shares out what remains among the three
// text columns.
constexpr int kIconColumnWidth = 18;

QFont sized(QFont font, int pixels) {
    font.setPixelSize(pixels);
    return font;
}

// `over` at the given share on top of `base`.
QColor blended(const QColor &base, const QColor &over, double share) {
    // Linear mix per channel. With a base of 1.0, an overlay of 0.0 and a share of 0.06, the
    // channel becomes 0.94. The result is opaque, as no alpha is passed on.
    return QColor::fromRgbF(static_cast<float>(base.redF() * (1 - share) + over.redF() * share),
                            static_cast<float>(base.greenF() * (1 - share) + over.greenF() * share),
                            static_cast<float>(base.blueF() * (1 - share) + over.blueF() * share));
}

} // namespace

// The widgets made in the initializer list have no parent yet; adding them to the layouts below
// gives them one. The button group is not a widget, so it takes the dialog as its parent directly.
DuckDbFormulaHelpDialog::DuckDbFormulaHelpDialog(QWidget *parent)
    : QDialog(parent), search_(new QLineEdit), chips_(new QButtonGroup(this)), results_(new QStackedWidget),
      table_(new QTableWidget(0, 4)), empty_(new QLabel(QStringLiteral("No matching formulas"))) {
    setObjectName(QStringLiteral("duckDbFormulaHelpDialog"));
    setWindowTitle(QStringLiteral("Formula help (DuckDB)"));
    setModal(true);
    const ColorScheme &scheme = AppTheme::current().scheme;
    auto *column = new QVBoxLayout(this);
    auto *body = new QWidget;
    body->setFixedSize(720, 520);
    auto *content = new QVBoxLayout(body);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(10);

    auto *hint = new QLabel(QString::fromUtf8("Type to filter, ↑↓ to highlight, Enter to insert at cursor"));
    hint->setFont(AppTheme::font(TextRole::bodySmall));
    hint->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(scheme.onSurfaceVariant)));
    content->addWidget(hint);

    search_->setObjectName(QStringLiteral("formulaHelpSearch"));
    search_->setPlaceholderText(QString::fromUtf8("Search functions (e.g. cast, day, trim, round)…"));
    search_->addAction(MaterialIcons::icon(QStringLiteral("search"), scheme.onSurfaceVariant),
                       QLineEdit::LeadingPosition);
    // Lets eventFilter() see key presses before the line edit does, so that the arrows and Enter
    // can drive the result list while the user types.
    search_->installEventFilter(this);
    content->addWidget(search_);

    auto *chipRow = new QWidget;
    auto *chipLayout = new QHBoxLayout(chipRow);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    // The position in this list is the chip's button id: 0 stands for no category, and category i
    // of duckDbFormulaHelpCategories() has id i + 1. selectCategory() relies on the same offset.
    QStringList names{QStringLiteral("All")};
    names += duckDbFormulaHelpCategories();
    for (int i = 0; i < names.size(); ++i) {
        // A single ampersand in button text marks a shortcut key and is not drawn, so it is
        // doubled: "A & B" is passed as "A && B". The names list keeps the plain form, which the
        // filter needs.
        auto *chip = new QPushButton(QString(names.at(i)).replace(QLatin1Char('&'), QStringLiteral("&&")));
        chip->setObjectName(QStringLiteral("formulaHelpChip") + QString::number(i));
        chip->setCheckable(true);
        chip->setChecked(i == 0);
        // Clicking a chip leaves the focus in the search field, so typing and the arrow keys go on
        // working. The table is set up the same way.
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setStyleSheet(QStringLiteral("QPushButton{border:1px solid %1;border-radius:13px;padding:3px 12px;"
                                           "min-height:18px;background:%2;color:%3;}"
                                           "QPushButton:checked{background:%4;color:%5;}")
                                .arg(cssColor(scheme.outline), cssColor(scheme.surface), cssColor(scheme.onSurface),
                                     cssColor(scheme.secondaryContainer), cssColor(scheme.onSecondaryContainer)));
        chips_->addButton(chip, i);
        chipLayout->addWidget(chip);
    }
    chipLayout->addStretch();
    auto *chipScroll = new QScrollArea;
    chipScroll->setWidget(chipRow);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Applies the style sheet first, so that the size hint used for the height includes the chips'
    // padding and border.
    chipRow->ensurePolished();
    // Room for the horizontal scroll bar is reserved up front, so the bar does not cover the chips
    // when the row is too wide.
    chipScroll->setFixedHeight(chipRow->sizeHint().height() + chipScroll->horizontalScrollBar()->sizeHint().height() +
                               6);
    content->addWidget(chipScroll);

    table_->setObjectName(QStringLiteral("formulaHelpTable"));
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("Formula"), QStringLiteral("Description"), QStringLiteral("Types"), QString()});
    QFont headerFont = table_->horizontalHeader()->font();
    headerFont.setWeight(QFont::DemiBold);
    table_->horizontalHeader()->setFont(headerFont);
    table_->horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section{background:%1;}")
                                                  .arg(cssColor(blended(scheme.surface, scheme.onSurface, 0.06))));
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The highlighted row is drawn by paintHighlight() as an item background, so the table's own
    // selection is turned off.
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setWordWrap(true);
    // With the bar permanently shown, the viewport width does not depend on how many rows match,
    // and the column widths stay put while filtering.
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont italic = empty_->font();
    italic.setItalic(true);
    empty_->setFont(italic);
    empty_->setAlignment(Qt::AlignCenter);
    // Watches for viewport size changes, which eventFilter() answers by fitting the columns again.
    table_->viewport()->installEventFilter(this);
    results_->addWidget(table_);
    results_->addWidget(empty_);
    content->addWidget(results_, 1);
    column->addWidget(body);

    auto *buttons = new QDialogButtonBox;
    QPushButton *close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("formulaHelpClose"));
    // Keeps Close from becoming the button that Enter triggers, since Enter is meant to insert a
    // formula.
    close->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) {
        filter_.setQuery(text);
        rebuild();
    });
    connect(search_, &QLineEdit::returnPressed, this, [this] { pick(filter_.confirmHighlight()); });
    connect(chips_, &QButtonGroup::idClicked, this,
            [this, names](int id) { selectCategory(id == 0 ? std::nullopt : std::optional(names.at(id))); });
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) {
        // The row number can be used as an index here because rebuild() filled the table from this
        // same list in the same order. Any change to filter_ that alters the list must therefore
        // be followed by rebuild().
        const QList<DuckDbFormulaHelpEntry> list = filter_.filtered();
        if (row >= 0 && row < list.size())
            pick(DuckDbFormulaHelpFilter::insertTextFor(list.at(row)));
    });
    rebuild();
    // Runs once the event loop is going, after the constructor has finished, so that the search
    // field takes the focus when the dialog appears.
    QTimer::singleShot(0, this, [this] { search_->setFocus(); });
}

// Applies a category, or none for nullopt, and checks the matching chip. A category at index 2 has
// chip id 3. Checking a chip in code does not emit idClicked, so this does not call itself again.
void DuckDbFormulaHelpDialog::selectCategory(const std::optional<QString> &category) {
    filter_.setCategory(category);
    const int id = category ? static_cast<int>(duckDbFormulaHelpCategories().indexOf(*category)) + 1 : 0;
    if (QAbstractButton *chip = chips_->button(id))
        chip->setChecked(true);
    rebuild();
}

void DuckDbFormulaHelpDialog::rebuild() {
    const QList<DuckDbFormulaHelpEntry> list = filter_.filtered();
    // With no matches the message takes the table's place, and the steps below simply leave the
    // table with zero rows. The cast is needed because the two branches have different pointer
    // types.
    results_->setCurrentWidget(list.isEmpty() ? static_cast<QWidget *>(empty_) : table_);
    const ColorScheme &scheme = AppTheme::current().scheme;
    const QFont mono = sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 12);
    const QIcon add = MaterialIcons::icon(QStringLiteral("add_circle"), scheme.primary);
    table_->setRowCount(static_cast<int>(list.size()));
    for (int row = 0; row < list.size(); ++row) {
        const DuckDbFormulaHelpEntry &e = list.at(row);
        auto *formula = new QTableWidgetItem(e.insertTemplate);
        formula->setFont(mono);
        auto *description = new QTableWidgetItem(e.description);
        description->setFont(sized(table_->font(), 13));
        auto *types = new QTableWidgetItem(e.signature);
        types->setFont(sized(table_->font(), 12));
        types->setForeground(scheme.onSurfaceVariant);
        auto *icon = new QTableWidgetItem(add, QString());
        // setItem() takes ownership and deletes the item it replaces, so rows kept from the
        // previous list need no cleanup.
        table_->setItem(row, 0, formula);
        table_->setItem(row, 1, description);
        table_->setItem(row, 2, types);
        table_->setItem(row, 3, icon);
    }
    // Column widths have to be settled first: descriptions wrap, so the row heights depend on
    // them. The highlight is painted last because the new items carry no background yet.
    sizeColumns();
    table_->resizeRowsToContents();
    paintHighlight();
}

void DuckDbFormulaHelpDialog::paintHighlight() {
    const ColorScheme &scheme = AppTheme::current().scheme;
    for (int row = 0; row < table_->rowCount(); ++row) {
        // The highlight takes precedence over the striping. With highlight index 2, row 2 gets the
        // highlight colour although it is even, row 0 stays plain and row 1 is tinted.
        const QColor background = row == filter_.highlightIndex() ? withOpacity(scheme.primaryContainer, 0.45)
                                  : row % 2 == 0                  ? scheme.surface
                                                                  : withOpacity(scheme.surfaceVariant, 0.35);
        for (int c = 0; c < table_->columnCount(); ++c)
            if (QTableWidgetItem *item = table_->item(row, c))
                item->setBackground(background);
    }
}

// Divides the viewport in the ratio 34:40:22 after setting the icon column aside. The third column
// takes the remainder, so integer rounding leaves no gap: a viewport of 700 leaves 682, split into
// 241, 284 and 157, and adding 18 gives 700 again.
void DuckDbFormulaHelpDialog::sizeColumns() {
    const int width = table_->viewport()->width() - kIconColumnWidth;
    table_->setColumnWidth(0, width * 34 / 96);
    table_->setColumnWidth(1, width * 40 / 96);
    table_->setColumnWidth(2, width - width * 34 / 96 - width * 40 / 96);
    table_->setColumnWidth(3, kIconColumnWidth);
}

void DuckDbFormulaHelpDialog::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    sizeColumns();
    table_->resizeRowsToContents();
}

// Handles two watched objects. A resize of the table's viewport refits the columns and is then
// passed on, while the navigation keys in the search field are consumed.
bool DuckDbFormulaHelpDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == table_->viewport() && event->type() == QEvent::Resize) {
        sizeColumns();
        table_->resizeRowsToContents();
    }
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
            // Moving the highlight does not alter the filtered list, so repainting is enough and
            // the rows are not rebuilt.
            filter_.moveHighlight(static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down ? +1 : -1);
            paintHighlight();
            return true;
        case Qt::Key_Return:
        // Returning true keeps the key from the line edit and the dialog, so one press leads to
        // one pick().
        case Qt::Key_Enter: pick(filter_.confirmHighlight()); return true;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// With no text, as when there is nothing to confirm, the dialog stays open. Otherwise chosen_ is
// set before accept(), so it is ready when exec() returns.
void DuckDbFormulaHelpDialog::pick(const std::optional<QString> &text) {
    if (!text)
        return;
    chosen_ = text;
    accept();
}

// Blocks until the dialog closes. Closing it without a pick gives nullopt, which the caller can
// tell apart from a chosen text.
std::optional<QString> showDuckDbFormulaHelpDialog(QWidget *context) {
    DuckDbFormulaHelpDialog dialog(context);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosen();
}

} // namespace kto
