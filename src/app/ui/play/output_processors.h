#pragma once

#include "services/json.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/zarvo_protocol.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include <utility>

class Clock;
class QLabel;
class Timer;

// The pedal-wide output processing of the real pedal: the processor folders under
// "root\app\output" (all but the preset's own output values in "pst"), which apply to every
// preset. The panel reads the pedal's settings when it is made and every 3 s while it lives, and
// writes each edit with the session's setting write, one path at a time, the latest value per
// path. A read that began before an edit never replaces what the panel shows.
//
// The input/output editor makes one panel per session; the tree editor inside it reports each
// edit through _set().
class OutputProcessors : public QWidget
{
    Q_OBJECT
public:
    static constexpr int refreshMs = 3000;
    static inline const QString outputRoot = QStringLiteral("root\\app\\output");

    explicit OutputProcessors(QuintavellorUsbService *service, Clock *clock = nullptr, QWidget *parent = nullptr);
    ~OutputProcessors() override;

    // The folders of `tree` four segments deep below the output root, except "pst", that are
    // not hidden and hold at least one node.
    static QStringList processorFolders(const ZarvoTree &tree);
    // The other paths four segments deep below the output root, which the tree editor leaves
    // out.
    static QStringList leftOut(const ZarvoTree &tree);

    // One read of the settings; returns at once while another one runs.
    QCoro::Task<> _load();
    // An edit from the tree editor: queued under its path (a path already waiting keeps its place
    // and takes the new value) and sent unless a send is under way.
    void _set(const QString &path, const Json &value);

    // What the panel shows: the settings tree (none before the first read) and the error text.
    const std::optional<ZarvoTree> &tree() const { return m_tree; }
    const std::optional<QString> &errorText() const { return m_error; }
    bool reading() const { return m_reading; }
    bool draining() const { return m_writes->draining; }

private:
    // The writes waiting to be sent; shared with the send loop, which outlives the panel.
    struct Writes
    {
        QList<std::pair<QString, Json>> pending;
        bool draining = false;
    };

    static QCoro::Task<> _drain(QPointer<OutputProcessors> panel, QPointer<QuintavellorUsbService> service,
                                std::shared_ptr<Writes> writes);
    void _tick();
    void _show();

    QPointer<QuintavellorUsbService> m_service;
    std::optional<ZarvoTree> m_tree;
    std::optional<QString> m_error;
    bool m_reading = false;
    qint64 m_changes = 0;
    std::shared_ptr<Writes> m_writes;
    Timer *m_refresh;
    QWidget *m_content;
    QLabel *m_caption;
    QLabel *m_errorLabel;
};
