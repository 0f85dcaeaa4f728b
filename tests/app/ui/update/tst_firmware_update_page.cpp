#include "app_state.h"
#include "fake_clock.h"
#include "fake_file_dialogs.h"
#include "firmware_image.h"
#include "services/app_appearance.h"
#include "services/app_paths.h"
#include "services/mock_device.h"
#include "test_files.h"
#include "ui/app_frame.h"
#include "ui/brevado_app.h"
#include "ui/update/firmware_update_page.h"
#include "ui/widgets/message_host.h"
#include "update_pedal.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace pedalsim;
using simtest::UpdatePedal;
using Step = FirmwareUpdatePage::Step;

Q_DECLARE_METATYPE(Step)

namespace {

const QString kPassword = QStringLiteral("s3cret!");
const QString kNeedsPassword =
    QStringLiteral("The pedal did not start the update. If the pedal has a password, enter it and try again.");
const QString kCancelled = QStringLiteral("Update cancelled: the pedal’s firmware has not changed.");

// A firmware for the simulated pedal: a few pieces more than the smallest image.
QByteArray goodImage()
{
    return simtest::firmwareImage(QuintavellorUsbService::minFirmwareBytes + 5 * 4492);
}

} // namespace

// The firmware update page over the simulated pedal in update mode: choosing and checking a file,
// the password, sending with progress, Stop, the pedal's refusals and closing the page.
class TestFirmwareUpdatePage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    FakeClock m_clock;
    std::unique_ptr<FakeFileDialogs> m_dialogs;
    std::unique_ptr<UpdatePedal> m_pedal;
    std::unique_ptr<BrevadoApp> m_root;
    QPointer<FirmwareUpdatePage> m_page;

    // The pedal (with `settings`) held as the app state's updater, and its page on screen.
    bool open(UpdateSettings settings = {})
    {
        m_pedal = std::make_unique<UpdatePedal>(std::move(settings));
        if (!m_pedal->start())
            return false;
        m_root->state().update([this] { m_root->state().updater = m_pedal->service; });
        m_page = new FirmwareUpdatePage(m_pedal->service);
        m_root->frame().layout()->addWidget(m_page);
        m_root->show();
        return QTest::qWaitForWindowExposed(m_root.get());
    }

    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return m_page->findChild<T *>(name);
    }

    bool shown(const QString &name) const
    {
        QWidget *widget = find(name);
        return widget && widget->isVisibleTo(m_page);
    }

    QString text(const QString &name) const
    {
        if (auto *button = find<QPushButton>(name))
            return button->text();
        return find<QLabel>(name)->text();
    }

    // A file in the test's folder, chosen in the page's file dialog.
    void choose(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        writeFile(path, content);
        m_dialogs->answer(path);
        QTest::mouseClick(find<QPushButton>(QStringLiteral("firmware-choose")), Qt::LeftButton);
    }

    void chooseGood()
    {
        choose(QStringLiteral("quintavellor-2.6.0.qvupd"), goodImage());
        QTRY_COMPARE(m_page->step(), Step::ready);
    }

    void send() { QTest::mouseClick(find<QPushButton>(QStringLiteral("firmware-send")), Qt::LeftButton); }

    QString message() const { return MessageHost::of(&m_root->frame()).currentText(); }

    // Runs `action` when the pedal receives its `n`th piece of the running update.
    void onPiece(int n, std::function<void()> action)
    {
        auto pieces = std::make_shared<int>(0);
        connect(m_pedal->engine.get(), &PedalEngine::commandReceived, m_page,
                [pieces, n, action](const QString &command) {
                    if (command.startsWith(QLatin1String("upd ")) && ++*pieces == n)
                        action();
                });
    }

private Q_SLOTS:
    void initTestCase() { app_paths::overrideSupportDir(m_dir.path()); }

    void init()
    {
        AppAppearance::reducedMotion().set(true);
        m_dialogs = std::make_unique<FakeFileDialogs>();
        m_root = std::make_unique<BrevadoApp>(new MockDeviceManager(&m_clock), &m_clock);
        m_root->resize(1280, 800);
    }

    void cleanup()
    {
        m_root.reset();
        m_pedal.reset();
        m_dialogs.reset();
    }

    void sizesAndProgressRead_data()
    {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("line");
        QTest::newRow("half of 3 MB") << qint64(1'572'864) << qint64(3'145'728) << "50 % · 1536 of 3072 KB";
        QTest::newRow("nothing to send") << qint64(0) << qint64(0) << "0 % · 0 of 0 KB";
        QTest::newRow("rounded") << qint64(1'535) << qint64(65'536 + 4'492) << "2 % · 1 of 68 KB";
    }

    void sizesAndProgressRead()
    {
        QFETCH(qint64, sent);
        QFETCH(qint64, total);
        QFETCH(QString, line);
        QCOMPARE(FirmwareUpdatePage::progressLine(sent, total), line);
        QCOMPARE(FirmwareUpdatePage::megabytes(3'145'728), QStringLiteral("3.00"));
        QCOMPARE(FirmwareUpdatePage::megabytes(65'536 + 4'492), QStringLiteral("0.07"));
    }

    void opensReadyToChoose()
    {
        QVERIFY(open());
        QCOMPARE(m_page->step(), Step::choose);
        QCOMPARE(text(QStringLiteral("firmware-choose")), QStringLiteral("Choose firmware file (.qvupd)"));
        QVERIFY(shown(QStringLiteral("firmware-close")));
        QVERIFY(!shown(QStringLiteral("firmware-file")));
        QVERIFY(!shown(QStringLiteral("firmware-password")));
        QVERIFY(!shown(QStringLiteral("firmware-message")));
        QVERIFY(!find<QPushButton>(QStringLiteral("firmware-send"))->isEnabled());
        QCOMPARE(text(QStringLiteral("firmware-send")), QStringLiteral("Update pedal"));
    }

    void chosenFilesAreChecked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("problem");
        const QByteArray good = goodImage();
        QTest::newRow("firmware") << "fw.qvupd" << good << Step::ready << "";
        QTest::newRow("extension in capitals") << "fw.QVUPD" << good << Step::ready << "";
        QTest::newRow("another extension")
            << "fw.bin" << good << Step::choose << "Choose a .qvupd file (you chose fw.bin).";
        QTest::newRow("too small") << "fw.qvupd" << simtest::firmwareImage(65'535) << Step::choose
                                   << "The file is too small to be a firmware.";
        QTest::newRow("too big") << "fw.qvupd" << simtest::firmwareImage(QuintavellorUsbService::maxFirmwareBytes + 1)
                                 << Step::choose << "The file is too big to be a firmware.";
        QTest::newRow("another model") << "fw.qvupd" << simtest::firmwareImage(good.size(), "Quintavellor CORE")
                                       << Step::choose << "This firmware is not for Quintavellor PRO.";
    }

    void chosenFilesAreChecked()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(Step, step);
        QFETCH(QString, problem);
        QVERIFY(open());
        choose(name, content);
        QTRY_COMPARE(text(QStringLiteral("firmware-choose")), QStringLiteral("Choose another file"));
        QCOMPARE(m_dialogs->shown(), QStringList{QStringLiteral("open \"Choose the firmware (.qvupd)\"")});
        QCOMPARE(m_page->step(), step);
        QCOMPARE(m_page->message(), problem);
        QCOMPARE(shown(QStringLiteral("firmware-message")), !problem.isEmpty());
        QCOMPARE(shown(QStringLiteral("firmware-file")), problem.isEmpty());
        QCOMPARE(find<QPushButton>(QStringLiteral("firmware-send"))->isEnabled(), problem.isEmpty());
        if (problem.isEmpty())
            QVERIFY(find<QLabel>(QStringLiteral("firmware-file-details"))
                        ->text()
                        .endsWith(QStringLiteral(" MB · checked: firmware for Quintavellor PRO")));
    }

    void aFailedCheckDropsTheHeldFile()
    {
        QVERIFY(open());
        chooseGood();
        choose(QStringLiteral("notes.txt"), "not a firmware");
        QTRY_COMPARE(m_page->step(), Step::choose);
        QVERIFY(!find<QPushButton>(QStringLiteral("firmware-send"))->isEnabled());
        QVERIFY(!shown(QStringLiteral("firmware-file")));
    }

    void cancelledOrUnreadableChoicesChangeNothing()
    {
        QVERIFY(open());
        chooseGood();
        m_dialogs->answer(std::nullopt);
        QTest::mouseClick(find<QPushButton>(QStringLiteral("firmware-choose")), Qt::LeftButton);
        m_dialogs->answer(m_dir.filePath(QStringLiteral("gone.qvupd")));
        QTest::mouseClick(find<QPushButton>(QStringLiteral("firmware-choose")), Qt::LeftButton);
        QTRY_COMPARE(message(), QStringLiteral("The file could not be read."));
        QCOMPARE(m_dialogs->shown().size(), 3);
        QCOMPARE(m_page->step(), Step::ready);
        QVERIFY(find<QPushButton>(QStringLiteral("firmware-send"))->isEnabled());
    }

    void aFirmwareIsSentAndThePageClosed()
    {
        QVERIFY(open());
        chooseGood();
        QStringList progress;
        onPiece(2, [this, &progress] {
            progress << text(QStringLiteral("firmware-progress-text"));
            QVERIFY(!shown(QStringLiteral("firmware-close")));
            QCOMPARE(text(QStringLiteral("firmware-stop")), QStringLiteral("Stop"));
        });
        send();
        QCOMPARE(m_page->step(), Step::sending);
        QTRY_COMPARE(m_page->step(), Step::done);
        QCOMPARE(m_pedal->record->installed, goodImage());
        QCOMPARE(progress, QStringList{QStringLiteral("5 % · 4 of 86 KB")});
        QVERIFY(!shown(QStringLiteral("firmware-close")));
        QVERIFY(message().isEmpty());
        QTest::mouseClick(find<QPushButton>(QStringLiteral("firmware-done")), Qt::LeftButton);
        QVERIFY(!m_root->state().updater);
        QVERIFY(m_pedal->service->closed);
    }

    void closeHandsThePedalBack()
    {
        QVERIFY(open());
        QTest::mouseClick(find<QPushButton>(QStringLiteral("firmware-close")), Qt::LeftButton);
        QVERIFY(!m_root->state().updater);
        QVERIFY(m_pedal->service->closed);
    }

    void aLockedPedalAsksForItsPassword()
    {
        QVERIFY(open({.password = kPassword}));
        chooseGood();
        send();
        QTRY_COMPARE(m_page->step(), Step::failed);
        QCOMPARE(m_page->message(), kNeedsPassword);
        QVERIFY(shown(QStringLiteral("firmware-password")));
        QCOMPARE(find<QLineEdit>(QStringLiteral("firmware-password"))->echoMode(), QLineEdit::Password);
        QCOMPARE(text(QStringLiteral("firmware-send")), QStringLiteral("Try again"));
        QVERIFY(shown(QStringLiteral("firmware-close")));

        // An empty field: sent again without unlocking.
        m_pedal->engine->clearLog();
        send();
        QTRY_COMPARE(m_page->step(), Step::failed);
        QCOMPARE(m_pedal->engine->commands(), QStringList{QStringLiteral("supd %1").arg(goodImage().size())});

        // A wrong password: refused before anything is sent.
        m_pedal->engine->clearLog();
        QTest::keyClicks(find<QLineEdit>(QStringLiteral("firmware-password")), QStringLiteral("guess"));
        send();
        QTRY_COMPARE(m_page->step(), Step::failed);
        QCOMPARE(m_page->message(), QStringLiteral("The pedal did not accept the password."));
        QCOMPARE(m_pedal->engine->commands(), QStringList{QStringLiteral("token guess")});
        QCOMPARE(m_pedal->record->starts, 0);

        find<QLineEdit>(QStringLiteral("firmware-password"))->setText(kPassword);
        send();
        QTRY_COMPARE(m_page->step(), Step::done);
        QCOMPARE(m_pedal->record->installed, goodImage());
    }

    void aRefusedPieceFailsAndKeepsTheFile()
    {
        QVERIFY(open({.refusedPieces = {3}}));
        chooseGood();
        send();
        QTRY_COMPARE(m_page->step(), Step::failed);
        QCOMPARE(m_page->message(),
                 QStringLiteral("The pedal confirmed 8984 bytes instead of 13476. Update stopped: the "
                                "installed firmware was not touched. Try again."));
        QVERIFY(m_pedal->record->installed.isEmpty());
        QVERIFY(shown(QStringLiteral("firmware-file")));
        QVERIFY(find<QPushButton>(QStringLiteral("firmware-send"))->isEnabled());
        QVERIFY(!shown(QStringLiteral("firmware-password")));
    }

    void aFirmwareTheDeviceCannotWriteFails()
    {
        QVERIFY(open({.failWrite = true}));
        chooseGood();
        send();
        QTRY_COMPARE(m_page->step(), Step::failed);
        QCOMPARE(m_page->message(), QStringLiteral("The pedal received everything but could not write the firmware. "
                                                   "Restart the pedal in update mode and try again."));
    }

    void stopEndsTheSendBetweenPieces()
    {
        QVERIFY(open());
        chooseGood();
        auto *stop = find<QPushButton>(QStringLiteral("firmware-stop"));
        onPiece(2, [stop] { QTest::mouseClick(stop, Qt::LeftButton); });
        send();
        QTRY_COMPARE(stop->text(), QStringLiteral("Stopping…"));
        QVERIFY(!stop->isEnabled());
        QTRY_COMPARE(m_page->step(), Step::failed);
        QCOMPARE(m_page->message(), kCancelled);
        QCOMPARE(m_pedal->record->pieces, 2);
        QVERIFY(m_pedal->record->installed.isEmpty());

        // Try again starts from the first byte.
        m_pedal->engine->clearLog();
        send();
        QTRY_COMPARE(m_page->step(), Step::done);
        QCOMPARE(m_pedal->engine->commands().first(), QStringLiteral("supd %1").arg(goodImage().size()));
        QCOMPARE(m_pedal->record->installed, goodImage());
    }

    void closingThePageMidSendIsQuiet()
    {
        QVERIFY(open());
        chooseGood();
        onPiece(2, [this] { m_root->state().closeUpdate(); });
        // The frame drops the page once the updater has gone.
        connect(&m_root->state(), &AppState::changed, m_page, [this] {
            if (!m_root->state().updater)
                m_page->deleteLater();
        });
        send();
        QTRY_VERIFY(!m_page);
        QTRY_VERIFY(m_pedal->service->closed);
        // The send has ended once it lets go of the service, which it keeps until then.
        QTRY_COMPARE(m_pedal->service.use_count(), 1L);
        QVERIFY(m_pedal->record->installed.isEmpty());
        QVERIFY(message().isEmpty());
    }
};

QTEST_MAIN(TestFirmwareUpdatePage)
#include "tst_firmware_update_page.moc"
