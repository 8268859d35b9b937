#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace kto {

class OdbcConnection;
struct OdbcConnectionTest;
struct OdbcImportConfig;
struct OdbcWizardState;
class SecretNamePicker;

// The wizard's second step: a DSN or typed server settings, the database file of an Access driver, the
// password or the saved secret that supplies it, and the connection test that leaves the connection open.
// A typed password lives only in its field.
class OdbcConnectionStep : public QWidget {
    Q_OBJECT
public:
    explicit OdbcConnectionStep(OdbcWizardState &state, QWidget *parent = nullptr);

    void refresh();
    void testConnection();
    // The connection string with any password shown as "********".
    QString displayConnectionString() const { return buildConnectionString(true); }
    // The connection settings an import keeps to be replayed: never a typed password.
    void describeConnection(OdbcImportConfig &config) const;
    // The saved-secret list reloads when the Secrets Manager closed.
    void setSecretListRevision(int revision);
    QLineEdit *passwordField() const { return password_; }

    // How the test connects (on a worker thread); tests wrap it to stand for a source that fails its own way.
    using Connector = std::function<std::shared_ptr<OdbcConnection>(const QString &connectionString)>;
    void setConnector(Connector connector) { connector_ = std::move(connector); }
    static std::shared_ptr<OdbcConnection> connectSource(const QString &connectionString);

signals:
    void testFinished();

private:
    QLayout *buildModeRow();
    QWidget *buildDsnBox();
    QWidget *buildManualBox();
    QWidget *buildFileBox();
    void buildSecretPicker(QLayout *layout);
    QLayout *buildCredentials();
    void watchSettingFields();
    QLayout *buildTestRow();
    void pickDatabaseFile();
    void settingChanged();
    void refreshMode();
    void refreshDsnChoice();
    void refreshFile();
    void refreshPassword();
    void refreshTestOutcome();
    bool validate();
    QString buildConnectionString(bool forDisplay, const std::optional<QString> &pwd = std::nullopt,
                                  const std::optional<QString> &host = std::nullopt,
                                  const std::optional<QString> &port = std::nullopt,
                                  const std::optional<QString> &database = std::nullopt,
                                  const std::optional<QString> &uid = std::nullopt) const;
    QString buildLiveConnectionString();
    std::optional<QString> resolveSecretPassword();
    std::optional<QString> typedPassword(const QString &text);
    void finishTest(const OdbcConnectionTest &outcome);

    OdbcWizardState &state_;
    Connector connector_ = &OdbcConnectionStep::connectSource;
    bool testing_ = false;
    bool rebuilding_ = false;
    QRadioButton *dsnRadio_ = nullptr, *manualRadio_ = nullptr;
    QWidget *dsnBox_ = nullptr, *manualBox_ = nullptr, *fileBox_ = nullptr;
    QComboBox *dsnCombo_ = nullptr;
    QLineEdit *host_ = nullptr, *port_ = nullptr, *database_ = nullptr, *user_ = nullptr, *password_ = nullptr;
    QLabel *fileLabel_ = nullptr, *excelNote_ = nullptr, *secretNote_ = nullptr;
    QPushButton *fileButton_ = nullptr;
    SecretNamePicker *secretPicker_ = nullptr;
    QPlainTextEdit *displayString_ = nullptr;
    QPushButton *testButton_ = nullptr;
    QLabel *testChip_ = nullptr;
};

} // namespace kto
