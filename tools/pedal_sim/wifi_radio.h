#pragma once

#include "pedal_sim/sim_json.h"

#include <QHash>
#include <QString>

namespace pedalsim {

class PedalEngine;

// The pedal's Wi-Fi module and the networks in its reach. The stored network is
// "root\sys\wifi\ssid" with "root\sys\wifi\password"; "root\sys\wifi\state" tells how far the
// module is.
//
// Writing the name or the password starts joining the stored network. Each read of the state (a
// browse of it or of a folder above it) shows where the join stands and then moves it one step:
// after `staleReads` reads that still show the former state, DISCONNECTING when it was
// connected, then CONNECTING for `stepsToJoin` reads, then CONNECTED when a network of that name
// and password is in reach, else DISCONNECTED. A disconnected module whose stored network is in
// reach tries again after the next read; DISABLED stays.
//
// Firmware with literal credentials takes the text between {"value":" and "} as it stands;
// other firmware reads the payload as JSON. A name longer than 32 bytes, a password longer than
// 63 characters, or either with a control character, is refused (the node keeps its value).
class WifiRadio
{
public:
    static inline const QString namePath = QStringLiteral("root\\sys\\wifi\\ssid");
    static inline const QString passwordPath = QStringLiteral("root\\sys\\wifi\\password");
    static inline const QString statePath = QStringLiteral("root\\sys\\wifi\\state");

    explicit WifiRadio(PedalEngine &engine);

    // Network name -> password ("" for an open network); at first the network the pedal is
    // connected to.
    QHash<QString, QString> networks;
    int stepsToJoin = 2;
    int staleReads = 0;
    bool literalCredentials = true;
    // The password reads back as asterisks (the empty text when none is stored).
    bool maskPassword = false;

    QString storedName() const;
    QString storedPassword() const;
    QString state() const;

private:
    QByteArray writeCredential(PedalEngine &engine, const QString &path, const QByteArray &payload);
    std::optional<QString> credential(const QByteArray &payload) const;
    void startJoin();
    void enterJoin();
    void step();
    bool inReach() const;
    void setState(const char *state);

    PedalEngine &m_engine;
    QString m_password; // the real password while it reads back masked
    int m_steps = 0;
    int m_stale = 0;
    bool m_joinPending = false;
};

} // namespace pedalsim
