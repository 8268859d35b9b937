#pragma once

#include "secrets/kto_secret.h"

#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QGroupBox;

namespace kto {

class ProgressRing;

// A drop-down of the project's stored secrets for a configuration that names one secret. Without a
// project it shows nothing and takes no space.
class SecretNamePicker : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(const std::optional<QString> &)>;
    explicit SecretNamePicker(QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setOnChanged(OnChanged onChanged) { onChanged_ = std::move(onChanged); }
    void setSelectedName(const std::optional<QString> &name);
    // A changed path or counter reloads the list (the screen raises the counter after the Secrets
    // Manager closed).
    void setProjectPath(const std::optional<QString> &projectPath);
    void setReloadCounter(int counter);

    QComboBox *comboBox() const { return combo_; }
    bool isLoading() const { return loading_; }
    const QList<KtoSecret> &secrets() const { return secrets_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void fill();

    std::optional<QString> projectPath_;
    std::optional<QString> selected_;
    int reloadCounter_ = 0;
    bool loadedOnce_ = false;
    bool loading_ = false;
    int loadRequest_ = 0;
    QList<KtoSecret> secrets_;
    OnChanged onChanged_;
    QGroupBox *box_;
    QComboBox *combo_;
    ProgressRing *ring_;
};

} // namespace kto
