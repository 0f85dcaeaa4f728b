#pragma once

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QPushButton;
class QuintavellorUsbService;

// Moving a preset between the real pedal and a file on the computer:
//     co_await loadPresetFile(this, pedal);   // pick a ZIP, choose, confirm, upload, install or load
//     co_await savePresetFile(this, pedal);   // the current sound and its files into one bundle
// Neither fails: every outcome becomes a transient message of the window that shows `context`.
// After every wait the flow ends quietly when `context` has gone or the pedal's link has.

namespace preset_files {

// The name offered in the save dialog: each of < > : " / \ | ? * replaced by "_", then
// ".brevado-preset.zip".
QString bundleFileName(const QString &presetName);

} // namespace preset_files

QCoro::Task<> loadPresetFile(QPointer<QWidget> context, std::shared_ptr<QuintavellorUsbService> service,
                             std::optional<QByteArray> archiveBytes = std::nullopt);
QCoro::Task<> savePresetFile(QPointer<QWidget> context, std::shared_ptr<QuintavellorUsbService> service);

// "Save preset as…" and "Load preset from file…" side by side; both are disabled while either runs.
class PresetBundleButtons : public QWidget
{
    Q_OBJECT
public:
    explicit PresetBundleButtons(std::shared_ptr<QuintavellorUsbService> service, QWidget *parent = nullptr);

    bool running() const { return m_running; }

private:
    static QCoro::Task<> _run(QPointer<PresetBundleButtons> self, bool load);
    void _setRunning(bool running);

    std::shared_ptr<QuintavellorUsbService> m_service;
    QPushButton *m_save;
    QPushButton *m_load;
    bool m_running = false;
};
