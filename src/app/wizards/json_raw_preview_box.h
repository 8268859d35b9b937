#pragma once

#include "importers/json/json_tabular_parser.h"

#include <QFrame>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace kto {

// The left-hand boxes the JSON file and REST API import pages share: the choice of the records path, and
// the document's text under its parse message.

// "Records path": one entry per offered path, by its label; shown only while there are paths.
class JsonRecordsPathBox : public QFrame {
    Q_OBJECT
public:
    explicit JsonRecordsPathBox(QWidget *parent = nullptr);
    void setOptions(const QList<JsonDataPathOption> &options, int selected);
    QComboBox *comboBox() const { return combo_; }

signals:
    void chosen(int index);

private:
    QComboBox *combo_;
};

// A caption, the error (when there is one) in the error colour, and the text in a selectable monospace
// view, or the hint while there is none.
class JsonRawPreviewBox : public QFrame {
    Q_OBJECT
public:
    JsonRawPreviewBox(const QString &caption, const QString &emptyHint, int pixelSize, QWidget *parent = nullptr);
    void setContent(const std::optional<QString> &error, const QString &text);
    QLabel *errorLabel() const { return error_; }
    QPlainTextEdit *textView() const { return text_; }

private:
    QString emptyHint_;
    QLabel *error_;
    QPlainTextEdit *text_;
};

} // namespace kto
