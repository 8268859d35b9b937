// The builder controller's rule that a flow's name is free in the project.

#include "builder/builder_controller.h"

namespace kto {

namespace {

QString rowString(const ResultRow &row, const QString &key) {
    const QVariant value = row.value(key);
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

// Forwards to the page's object dialogs; a name prompt for a flow answers only with a free name.
class UniqueFlowNameUi : public ProjectObjectUi {
public:
    UniqueFlowNameUi(BuilderController &owner, ProjectObjectUi &inner, std::optional<QString> excludingFlowId)
        : owner_(owner), inner_(inner), excluding_(std::move(excludingFlowId)) {}
    std::optional<QString> askName(const NamePrompt &prompt) override {
        NamePrompt next = prompt;
        for (;;) {
            std::optional<QString> name = inner_.askName(next);
            if (!name || !owner_.refuseTakenFlowName(*name, excluding_))
                return name;
            next.initialText = *name;
        }
    }
    bool confirmDelete(const QString &title, const QString &question) override {
        return inner_.confirmDelete(title, question);
    }
    void showNotice(NoticeKind kind, const QString &text) override { inner_.showNotice(kind, text); }
    bool isViewShown() override { return inner_.isViewShown(); }
    void editProperties(const ObjectProperties &properties,
                        const std::function<std::optional<QString>(const QString &)> &save) override {
        inner_.editProperties(properties, save);
    }

private:
    BuilderController &owner_;
    ProjectObjectUi &inner_;
    std::optional<QString> excluding_;
};

} // namespace

bool BuilderController::refuseTakenFlowName(const QString &name, const std::optional<QString> &excludingFlowId) {
    const QString wanted = name.trimmed();
    for (const ResultRow &row : session_.flows) {
        if (excludingFlowId && rowString(row, QStringLiteral("flow_id")) == *excludingFlowId)
            continue;
        if (rowString(row, QStringLiteral("name")).trimmed().compare(wanted, Qt::CaseInsensitive) == 0) {
            showNotice(QStringLiteral("A flow named \"") + rowString(row, QStringLiteral("name")).trimmed() +
                           QStringLiteral("\" already exists. Please choose another name."),
                       NoticeTone::warning);
            return true;
        }
    }
    return false;
}

std::unique_ptr<ProjectObjectUi> BuilderController::uniqueFlowNameUi(const std::optional<QString> &excludingFlowId) {
    return std::make_unique<UniqueFlowNameUi>(*this, objectUi(), excludingFlowId);
}

} // namespace kto
