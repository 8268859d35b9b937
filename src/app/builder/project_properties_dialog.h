#pragma once

// "Project properties": the open project's name, place and size, the ring chart of used against
// reclaimable space, the counts of its tables, scripts and flows, and "Compact Database".

#include "builder/project_properties.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace kto {

class DuckDbManager;
class ProgressRing;

// The ring of used (green) and reclaimable (orange) space over a grey track, with its legend.
class DatabaseDonutChart : public QWidget {
    Q_OBJECT
public:
    explicit DatabaseDonutChart(QWidget *parent = nullptr);
    void setBytes(qint64 usedBytes, qint64 freeBytes);
    DonutFractions fractions() const { return fractions_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    DonutFractions fractions_;
};

struct ProjectPropertiesInput {
    QString projectPath;
    std::optional<QString> projectName; // the file name when absent
    int flows = 0;
    int scripts = 0;
    int tables = 0;
};

class ProjectPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    ProjectPropertiesDialog(DuckDbManager &manager, const ProjectPropertiesInput &input,
                            std::function<bool()> runInProgress, QWidget *parent = nullptr);

    static void showFor(QWidget *parent, DuckDbManager &manager, const ProjectPropertiesInput &input,
                        std::function<bool()> runInProgress);

    const DatabaseSizeStats &stats() const { return stats_; }
    bool isLoading() const { return loading_; }
    bool isCompacting() const { return compacting_; }
    QPushButton *compactButton() const { return compactButton_; }
    QPushButton *okButton() const { return okButton_; }
    DatabaseDonutChart *chart() const { return chart_; }

    void refreshStats();
    // Asks first; `confirmed` skips the question (the tests' and a scripted caller's path).
    void compactDatabase(bool confirmed = false);

signals:
    void statsChanged();
    void compactionFinished(bool succeeded);

public slots:
    void reject() override;

private:
    void redraw();

    DuckDbManager &manager_;
    ProjectPropertiesInput input_;
    std::function<bool()> runInProgress_;
    DatabaseSizeStats stats_;
    bool loading_ = true;
    bool compacting_ = false;
    std::optional<QString> loadError_;

    QLabel *databaseFileLine_;
    QStackedWidget *sizeArea_;
    QLabel *errorLabel_;
    DatabaseDonutChart *chart_;
    QLabel *totalLine_;
    QLabel *usedLine_;
    QLabel *freeLine_;
    QPushButton *compactButton_;
    QPushButton *okButton_;
    QDialog *progress_ = nullptr;
};

} // namespace kto
