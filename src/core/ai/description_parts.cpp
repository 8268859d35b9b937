/*
 * Holds a description as an ordered list of frame, item and body pieces and renders it whole or
 * fitted to a number of characters. Fitting always keeps the frames, then admits items in order,
 * then gives the remaining room to the bodies. A body belongs to the item directly before it, so
 * the two must be added one after the other. What did not fit comes back as names, which
 * leftOutNotice makes into a sentence.
 */
#include "ai/description_parts.h"

#include <QLocale>

namespace kto {

namespace {

const QString kCutNote = QStringLiteral("\n(cut here to stay within the token limit)\n");
// A cut that would keep less than this is no help to the model: the body is left out instead.
constexpr qsizetype kShortestCut = 200;

QString cutDescription(const QString &name, qsizetype kept, qsizetype whole) {
    const QLocale locale(QLocale::English);
    return QStringLiteral("%1 (cut after %2 of %3 characters)")
        .arg(name, locale.toString(qlonglong(kept)), locale.toString(qlonglong(whole)));
}

// The body's first characters up to `limit`, ending at a line break when there is one in its second half.
QString cutBody(const QString &body, qsizetype limit) {
    // With a limit of 1000, a line break at 700 ends the cut there, while one at 300 lies below
    // 500 and the cut is made at 1000. No line break gives -1 and likewise the full limit.
    const qsizetype lineEnd = body.lastIndexOf(QLatin1Char('\n'), limit - 1);
    return body.left(lineEnd >= limit / 2 ? lineEnd : limit);
}

} // namespace

QString leftOutBodyNote() { return QStringLiteral("(left out to stay within the token limit)\n"); }

QString leftOutNotice(int maxContextTokens, const QStringList &leftOut) {
    if (leftOut.isEmpty())
        return {};
    return QStringLiteral("Left out to stay within %1 tokens: %2.")
        .arg(maxContextTokens)
        .arg(leftOut.join(QStringLiteral(", ")));
}

// Empty text adds no piece, so it cannot come between an item and its body.
void DescriptionParts::frame(const QString &text) {
    if (!text.isEmpty())
        pieces_.append({Kind::frame, {}, text});
}

void DescriptionParts::item(const QString &name, const QString &text) { pieces_.append({Kind::item, name, text}); }

void DescriptionParts::body(const QString &name, const QString &text) { pieces_.append({Kind::body, name, text}); }

void DescriptionParts::append(const DescriptionParts &other) { pieces_.append(other.pieces_); }

// Changes the texts only; names, kinds and order stay, so the copy is fitted by the same rules.
DescriptionParts DescriptionParts::mapped(const std::function<QString(const QString &)> &change) const {
    DescriptionParts copy = *this;
    for (Piece &piece : copy.pieces_)
        piece.text = change(piece.text);
    return copy;
}

bool DescriptionParts::isBlank() const { return wholeText().trimmed().isEmpty(); }

QString DescriptionParts::wholeText() const {
    QString text;
    for (const Piece &piece : pieces_)
        text += piece.text;
    return text;
}

FittedDescription DescriptionParts::fit(qsizetype maxChars) const {
    const QString note = leftOutBodyNote();
    const qsizetype count = pieces_.size();
    const auto hasBody = [&](qsizetype i) { return i + 1 < count && pieces_[i + 1].kind == Kind::body; };
    qsizetype used = 0;
    for (const Piece &piece : pieces_)
        if (piece.kind == Kind::frame)
            used += piece.text.size();
    // Frames are not cut: when they alone exceed the limit, nothing is kept.
    if (used > maxChars)
        return {{}, {QStringLiteral("the whole project description")}};

    // Items first, each holding the room of its body's note; then the bodies take what is left.
    QStringList texts(count);
    QStringList leftOut;
    QList<bool> kept(count, false);
    // An item that does not fit is skipped, yet a shorter one after it may still get in.
    for (qsizetype i = 0; i < count; ++i) {
        const Piece &piece = pieces_[i];
        if (piece.kind == Kind::frame) {
            texts[i] = piece.text;
        } else if (piece.kind == Kind::item) {
            const qsizetype cost = piece.text.size() + (hasBody(i) ? note.size() : 0);
            kept[i] = used + cost <= maxChars;
            if (kept[i]) {
                texts[i] = piece.text;
                used += cost;
            } else {
                leftOut << piece.name;
            }
        }
    }
    for (qsizetype i = 1; i < count; ++i) {
        const Piece &piece = pieces_[i];
        // A body without a kept item before it is dropped; its name is not listed, as the item's
        // already is.
        if (piece.kind != Kind::body || !kept[i - 1])
            continue;
        // Gives back the 42 characters reserved for the note. With a limit of 1000 and 700 used,
        // the room is 342; a longer body is cut to at most 342 - 43 = 299 characters, enough to
        // pass the minimum of 200.
        const qsizetype room = maxChars - used + note.size();
        if (piece.text.size() <= room) {
            texts[i] = piece.text;
            used += piece.text.size() - note.size();
        } else if (room - kCutNote.size() >= kShortestCut) {
            texts[i] = cutBody(piece.text, room - kCutNote.size()) + kCutNote;
            used += texts[i].size() - note.size();
            leftOut << cutDescription(piece.name, texts[i].size() - kCutNote.size(), piece.text.size());
        } else {
            texts[i] = note;
            leftOut << piece.name;
        }
    }
    return {texts.join(QString()), leftOut};
}

} // namespace kto
