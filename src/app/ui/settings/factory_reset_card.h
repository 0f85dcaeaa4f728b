#pragma once

#include <QWidget>
#include <memory>
#include <qcorotask.h>

class OperationStatus;
class QPushButton;
class QuintavellorUsbService;

// Puts the pedal back to its factory state, only after a complete full backup has been saved to a
// file and the user has typed RESET to confirm.
class FactoryResetCard : public QWidget
{
    Q_OBJECT
public:
    explicit FactoryResetCard(std::shared_ptr<QuintavellorUsbService> service, QWidget *parent = nullptr);

    OperationStatus *status() const { return m_status; }

    // The word that confirms the reset, blanks around it allowed.
    static bool confirms(const QString &typed);

    QCoro::Task<> _start();

private:
    QCoro::Task<bool> _confirm(QString path);

    std::shared_ptr<QuintavellorUsbService> m_service;
    OperationStatus *m_status;
    QPushButton *m_reset;
};
