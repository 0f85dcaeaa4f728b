#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <qcorotask.h>

class LabeledField;
class ListTile;
class QPushButton;
class QuintavellorUsbService;

// The settings password: set, changed, removed, and typed to unlock the pedal in this app. Both
// fields hide what is typed and are emptied once an operation worked; the password is never
// shown, logged or kept beyond the fields.
class ProtectionCard : public QWidget
{
    Q_OBJECT
public:
    ProtectionCard(std::shared_ptr<QuintavellorUsbService> service, std::function<void()> reload,
                   QWidget *parent = nullptr);

    // A password is set and this app has not unlocked with it.
    bool locked() const;
    // Shows the pedal's password state as the service knows it now.
    void refresh();

    // Checks the two fields and sets the password.
    QCoro::Task<> _set();
    // Runs one password change and reports it.
    QCoro::Task<> _run(QString password, QString message);
    QCoro::Task<> _unlock();

private:
    void _setBusy(bool busy);

    std::shared_ptr<QuintavellorUsbService> m_service;
    std::function<void()> m_reload;
    ListTile *m_state;
    LabeledField *m_password;
    LabeledField *m_repeat;
    QPushButton *m_unlock;
    QPushButton *m_change;
    QPushButton *m_remove;
    bool m_busy = false;
};
