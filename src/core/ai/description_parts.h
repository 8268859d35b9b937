#pragma once

// A project description for the model held as pieces, so that it can be cut to the token limit the user
// set by whole items instead of going out over it. Frames (block tags, headings, separators) always go;
// items (a table's schema, a script's name, the canvas flow) go whole or not at all, in their order; a body
// (a script's SQL) belongs to the item before it and is cut or left out first, since it is what grows.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace kto {

// The text that goes and, in the panel's words, what did not.
struct FittedDescription {
    QString text;
    QStringList leftOut;
};

class DescriptionParts {
public:
    void frame(const QString &text);
    // `name` says what the item is, e.g. table "Sales".
    void item(const QString &name, const QString &text);
    // The body of the last item; `name` says what it is, e.g. the SQL of script "Long".
    void body(const QString &name, const QString &text);
    void append(const DescriptionParts &other);
    // Every piece's text passed through `change` (the redactor), before anything is measured or cut.
    DescriptionParts mapped(const std::function<QString(const QString &)> &change) const;

    bool isBlank() const;
    QString wholeText() const;
    // At most `maxChars` characters: every frame, then the items that fit in order, then the bodies of the
    // kept items, each whole, cut or replaced by a short note saying it was left out.
    FittedDescription fit(qsizetype maxChars) const;

private:
    enum class Kind { frame, item, body };
    struct Piece {
        Kind kind;
        QString name;
        QString text;
    };
    QList<Piece> pieces_;
};

// The text that stands for a body that was left out.
QString leftOutBodyNote();
// The panel's line: "Left out to stay within 4000 tokens: table "Sales", ..."; empty when nothing was.
QString leftOutNotice(int maxContextTokens, const QStringList &leftOut);

} // namespace kto
