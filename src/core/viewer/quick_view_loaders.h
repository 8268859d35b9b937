#pragma once

#include "text/json_fwd.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace kto {

class DuckDbManager;

// A loader's refusal: the sentence shown to the user.
class QuickViewLoadException : public std::runtime_error {
public:
    explicit QuickViewLoadException(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

private:
    QString message_;
};

// One task of a previewed flow.
struct QuickViewNode {
    QString id, name, type;
    QPointF position;
    quint32 color = 0; // ARGB, opaque
    QString inputData, filter, exportFilename, outputTableName;
    QStringList inputConnections;
};

struct QuickViewConnection {
    QString sourceTaskId, targetTaskId;
    quint32 color = 0;
};

// A flow or macro as the read-only preview draws it: its own canvas coordinates, nothing moved.
struct QuickViewGraph {
    QString title;
    QList<QuickViewNode> nodes;
    QList<QuickViewConnection> connections;

    // Throws with the failure's text when a coordinate is not a number.
    static QuickViewGraph fromWorkflowJson(const Json &json, const QString &fallbackTitle);
    QSizeF contentExtent() const;
};

struct QuickViewScript {
    QString body, title;
};

// Reads what a quick view shows. A project that a loader opened is closed again, also on failure.
namespace QuickViewLoaders {
QuickViewGraph loadKoFlow(DuckDbManager &database, const QString &path, const QString &flowId, const QString &flowName);
QuickViewGraph loadMacro(DuckDbManager &database, const QString &path, const QString &macroId, const QString &name);
QuickViewGraph loadAclFlow(const QString &aclProjectPath, const QString &flowName);
QuickViewScript loadKoScript(DuckDbManager &database, const QString &path, const QString &scriptId,
                             const QString &name);
QuickViewScript loadAclScript(const QString &aclProjectPath, const QString &scriptName);
} // namespace QuickViewLoaders

// The quick view dialog's geometry over a window of the given size.
namespace QuickViewLayout {
QSizeF dialogSizeFor(QSizeF content, QSizeF window);
QSizeF scriptContentSize(const QString &body, QSizeF window);
// One line of a task card under its name, by type; empty when there is none.
QString cardDetailLine(const QuickViewNode &node);
bool cardShowsOutput(const QString &type);
} // namespace QuickViewLayout

} // namespace kto
