#pragma once

#include "services/backup_format.h"
#include "services/json.h"

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QProgressBar;
class QPushButton;
class QuintavellorUsbService;

// The progress of a long card operation: the fraction and the step while it runs, and the text
// of the last one that ended, in the error colour when it failed.
class OperationStatus : public QWidget
{
    Q_OBJECT
public:
    explicit OperationStatus(QWidget *parent = nullptr);

    bool running() const { return m_running; }
    QString result() const;
    bool resultIsError() const { return m_resultIsError; }
    void start(const QString &step);
    void progress(double fraction, const QString &step);
    // Reports a backup's steps here while this status is shown.
    BackupProgress reporter();
    void done(const QString &text, bool error = false);

Q_SIGNALS:
    void runningChanged(bool running);

private:
    QProgressBar *m_bar;
    QLabel *m_step;
    QWidget *m_running_row;
    QLabel *m_result;
    bool m_running = false;
    bool m_resultIsError = false;
};

namespace backup_texts {

// "Brevado_<model>_<stamp>.zip", the model's runs of other characters than A–Z, a–z and 0–9 made
// one "_", the stamp the local date and "_" and the hour and minute joined by "-"; `middle` goes
// between the model and the stamp ("_before_reset_" for a backup before a factory reset).
QString fileName(const QString &model, const QDateTime &now, const QString &middle = QStringLiteral("_"));
// "{0} presets, {1} amps, {2} drives, {3} IRs, {4} ZrAmp models and the settings".
QString summary(const BackupResult &result);
// The label of a backed-up preset's slot: two digits on the standard models, else the bank code.
QString slotLabel(const QString &model, qint64 slot);

} // namespace backup_texts

// Saves everything on the pedal into one ZIP file, and loads such a file back: all pedal
// settings, or one preset into the pedal's current preset.
class BackupCard : public QWidget
{
    Q_OBJECT
public:
    BackupCard(std::shared_ptr<QuintavellorUsbService> service, std::function<void()> reload,
               QWidget *parent = nullptr);

    OperationStatus *status() const { return m_status; }

    QCoro::Task<> _backup();
    QCoro::Task<> _restore();

private:
    std::shared_ptr<QuintavellorUsbService> m_service;
    std::function<void()> m_reload;
    OperationStatus *m_status;
    QPushButton *m_backUp;
    QPushButton *m_load;
};

// What the user chose to load from a backup: nothing, "settings", or one preset entry
// ({"slot", "name", "values"}). The backup is shared, not copied: it may hold many presets.
QCoro::Task<std::optional<Json>> showRestoreDialog(QWidget *context, std::shared_ptr<const Json> backup,
                                                   QString connectedModel);
