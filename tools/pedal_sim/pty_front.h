#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace pedalsim {

class PedalConnection;
class PedalEngine;

// The pedal on a USB serial port, as a pseudo-terminal: the application opens the terminal's
// device (or a symbolic link to it) as its serial port. The pedal keeps the terminal in raw
// mode and holds its own end open, so the application may open and close it freely. When the
// pedal ends the link (a close fault) it hangs up, like an unplugged cable, and comes back on a
// new terminal: the link is pointed at it and devicePathChanged tells the new path.
class PtyFront : public QObject
{
    Q_OBJECT
public:
    explicit PtyFront(PedalEngine *engine, QObject *parent = nullptr);
    ~PtyFront() override;

    // Opens the terminal; with a link path, also makes that symbolic link to it (replacing an
    // existing symbolic link, never another file). False with errorString() when not.
    bool open(const QString &linkPath = QString());
    // Paces the terminal like the pedal's serial line at `baud` (0: no pacing).
    void setBaud(int baud);
    QString devicePath() const { return m_devicePath; }
    QString linkPath() const { return m_linkPath; }
    QString errorString() const { return m_error; }

Q_SIGNALS:
    void devicePathChanged(const QString &path);

private:
    bool openTerminal();
    void closeTerminal();
    bool pointLink();
    void removeLink();
    void readInput();
    void write(const QByteArray &bytes);
    void flushOutput();
    void hangUp();

    QPointer<PedalEngine> m_engine;
    int m_master = -1;
    int m_slave = -1;
    QString m_devicePath;
    QString m_linkPath;
    QString m_error;
    QByteArray m_output;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QPointer<PedalConnection> m_connection;
    int m_baud = 0;
};

} // namespace pedalsim
