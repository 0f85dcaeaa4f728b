#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QuintavellorUsbService;

// The whole window while a pedal waits in firmware-update mode: the user picks a firmware file,
// the page checks it against the pedal, unlocks a pedal that asks for its password, sends the file
// with progress and a Stop button, and then tells the user to restart the pedal. Close and Done
// hand the pedal back to the app state (AppState::closeUpdate), which leaves this page.
class FirmwareUpdatePage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxColumnWidth = 520;
    static constexpr int outerPadding = 24;
    static constexpr int cardPadding = 20;
    static constexpr QRgb accent = 0xFFFF9900;

    // Where the page stands.
    enum class Step {
        choose, // no usable file yet
        ready, // a checked file is held
        sending,
        done,
        failed,
    };

    explicit FirmwareUpdatePage(std::shared_ptr<QuintavellorUsbService> pedal, QWidget *parent = nullptr);
    ~FirmwareUpdatePage() override;

    QuintavellorUsbService *pedal() const { return m_pedal.get(); }
    Step step() const { return m_step; }
    // The message shown in the body, or an empty text.
    QString message() const { return m_message.value_or(QString()); }

    // Lets the user pick a file and checks it.
    QCoro::Task<> _choose();
    // Unlocks when a password is typed, sends the held file and follows its progress.
    QCoro::Task<> _send();

    // "3.00" for 3,145,728 bytes: MiB with two decimals.
    static QString megabytes(qint64 bytes);
    // "50 % · 1536 of 3072 KB": the share sent and both sizes in KiB, each rounded.
    static QString progressLine(qint64 sent, qint64 total);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_header();
    QWidget *_chooseBody();
    QWidget *_sendingBody();
    QWidget *_doneBody();
    // The logo and the pedal's picture, at the sizes of the window's size class.
    void _placePictures();
    // Shows the state in the widgets already built.
    void _render();
    void _showBody(int index);
    void _closeUpdate();
    QString _extension() const;

    std::shared_ptr<QuintavellorUsbService> m_pedal;
    Step m_step = Step::choose;
    std::optional<QString> m_fileName;
    std::optional<QByteArray> m_fileBytes;
    std::optional<QString> m_message;
    qint64 m_sent = 0;
    qint64 m_total = 0;
    bool m_stopRequested = false;
    bool m_passwordNeeded = false;

    double m_pictureScale = 0;
    QWidget *m_logoSlot;
    QWidget *m_artSlot;
    QPushButton *m_close;
    QList<QWidget *> m_bodies; // choose, sending, done
    QPushButton *m_chooseButton;
    QWidget *m_fileRow;
    QLabel *m_fileTitle;
    QLabel *m_fileSubtitle;
    QLineEdit *m_password;
    QLabel *m_messageLabel;
    QPushButton *m_sendButton;
    QLabel *m_sendingTitle;
    QProgressBar *m_progress;
    QLabel *m_progressText;
    QPushButton *m_stop;
};
