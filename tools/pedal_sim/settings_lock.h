#pragma once

#include <QString>

namespace pedalsim {

class PedalEngine;

// The pedal's settings lock. The password lives in "root\sys\pwd" (empty: no lock). While one is
// set and no "token <password>" has given it, the pedal takes no write: each is answered with the
// node as it was. Writing a new password locks the pedal again. "token <password>" is answered
// "token y" when it matches (or no password is set) and "token n" otherwise; the reply never
// repeats the password.
class SettingsLock
{
public:
    static inline const QString passwordPath = QStringLiteral("root\\sys\\pwd");

    explicit SettingsLock(PedalEngine &engine);

    bool locked() const;
    // As after a restart: a set password has to be given again.
    void relock() { m_unlocked = false; }
    // Tokens answered "y" and "n" so far.
    int accepted() const { return m_accepted; }
    int refused() const { return m_refused; }

private:
    QString password() const;

    PedalEngine &m_engine;
    bool m_unlocked = false;
    int m_accepted = 0;
    int m_refused = 0;
};

} // namespace pedalsim
