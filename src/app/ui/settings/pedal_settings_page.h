#pragma once

#include "app_state.h"
#include "services/zarvo_protocol.h"

#include <QHash>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcorotask.h>

class CollapsibleCard;
class ProtectionCard;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QuintavellorUsbService;
class SettingRow;
class Spinner;
class UsbAudioCard;

// The settings page of the real pedal: the pedal's settings tree read anew, arranged by path into
// collapsible cards and sections of rows (each row writes its setting and shows the tree read
// back), around the fixed cards: Wi-Fi, MIDI, about this pedal, protection, backup and restore,
// factory reset, USB audio and appearance. One page belongs to one service.
class PedalSettingsPage : public QWidget
{
    Q_OBJECT
public:
    PedalSettingsPage(std::shared_ptr<QuintavellorUsbService> service, DeviceSessionPtr session,
                      QWidget *parent = nullptr);
    ~PedalSettingsPage() override;

    QuintavellorUsbService *service() const { return m_service.get(); }
    const std::optional<ZarvoTree> &tree() const { return m_tree; }
    std::optional<QString> error() const { return m_error; }
    bool loading() const { return m_loading; }

    // Reads the settings anew; the last tree stays shown meanwhile and after a failure.
    QCoro::Task<> _load();
    // Writes one setting; a refusal reads the settings again and shows the refusal.
    QCoro::Task<> _write(QString path, Json value);

private:
    // Opens the MIDI panel and reads the settings again once it has closed.
    QCoro::Task<> _openMidi();
    // One group of rows: the title and the nodes, in order.
    struct Section
    {
        QString title;
        QList<ZarvoNode> nodes;
    };
    // Rows put into `host` for `sections`: kept and updated in place while the sections hold the
    // same settings the same way, made anew otherwise.
    void _fill(QWidget *host, const QList<Section> &sections);
    QWidget *_section(const Section &section);
    void _render();
    QWidget *_midiTile();
    void _startLoad();

    std::shared_ptr<QuintavellorUsbService> m_service;
    DeviceSessionPtr m_session;
    std::optional<ZarvoTree> m_tree;
    std::optional<QString> m_error;
    bool m_loading = false;
    QSet<QString> m_busy;

    QPushButton *m_refresh;
    Spinner *m_spinner;
    QLabel *m_errorLabel;
    QWidget *m_treeArea;
    CollapsibleCard *m_audio;
    CollapsibleCard *m_controls;
    CollapsibleCard *m_device;
    CollapsibleCard *m_backup;
    QWidget *m_audioRows;
    QWidget *m_controlRows;
    QWidget *m_extraRows;
    QWidget *m_deviceRows;
    UsbAudioCard *m_usbAudio = nullptr;
    ProtectionCard *m_protection;
    QWidget *m_factoryReset;
    QLabel *m_firmware;
    QWidget *m_deviceIdRow;
    QLabel *m_deviceId;
    // The signature of what each host shows: titles, paths and kinds of rows.
    QHash<QWidget *, QStringList> m_shown;
};
