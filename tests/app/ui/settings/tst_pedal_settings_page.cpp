#include "app_state_rigs.h"
#include "fake_file_dialogs.h"
#include "../screen_host.h"
#include "pointer_events.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/wave_devices.h"
#include "ui/settings/backup_card.h"
#include "ui/settings/factory_reset_card.h"
#include "ui/settings/pedal_settings_page.h"
#include "ui/settings/protection_card.h"
#include "ui/settings/setting_row.h"
#include "ui/settings/settings_cards.h"
#include "ui/settings/usb_audio_card.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/list_tile.h"
#include "ui/widgets/modal_host.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

using simtest::PedalRig;

namespace {

const QString kPassword = QStringLiteral("s3cret-pw");
const QString kLift = QStringLiteral("root\\settings\\misc\\lift");
const QString kFactoryPath = QStringLiteral("root\\settings\\misc\\factory");

// The settings page of the rig's pedal in a window.
struct PageRig
{
    explicit PageRig(const std::function<void(pedalsim::PedalTree &tree)> &prepare = {})
        : rig(prepare), host(rig.state, {1280, 800})
    {
        page = host.show(new PedalSettingsPage(std::dynamic_pointer_cast<QuintavellorUsbService>(rig.session->service),
                                               rig.session));
        if (!until([this] { return page->tree().has_value() && !page->loading(); }))
            qFatal("the settings were not read");
    }

    // Moves the rig's clock on in small steps until `done` holds; false after twenty seconds.
    bool until(const std::function<bool()> &done)
    {
        QElapsedTimer patience;
        patience.start();
        while (!done()) {
            if (patience.elapsed() > 20'000)
                return false;
            rig.clock.advance(50);
            QTest::qWait(5);
        }
        return true;
    }

    template<typename W = QWidget>
    W *find(const QString &key) const
    {
        return host.window->findChild<W *>(key);
    }

    void click(const QString &key)
    {
        auto *button = find<QAbstractButton>(key);
        QVERIFY2(button, qPrintable(key));
        QVERIFY2(button->isEnabled(), qPrintable(key));
        button->click();
        ScreenHost::settle();
    }

    SettingRow *row(const QString &path) const { return find<SettingRow>(QStringLiteral("setting-") + path); }

    PedalRig rig;
    ScreenHost host;
    PedalSettingsPage *page = nullptr;
};

void lockWithPassword(pedalsim::PedalTree &tree)
{
    tree.setValue(QStringLiteral("root\\sys\\pwd"), Json(json::toStd(kPassword)));
}

// Two recording devices of the pedal and no playback device.
class InputsOnly final : public WaveDevices
{
public:
    int count(bool input) override { return input ? 2 : 1; }
    std::optional<QString> name(bool input, int device) override
    {
        if (!input)
            return QStringLiteral("Speakers (Realtek Audio)");
        return device == 0 ? QStringLiteral("Quintavellor PRO In 1-2") : QStringLiteral("Quinta PRO Aux");
    }
    std::optional<bool> openAndClose(bool input, int device, int) override
    {
        return input && device == 0 ? std::optional<bool>(true) : std::nullopt;
    }
};

} // namespace

class TestPedalSettingsPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theWheelScrollsPastControlsWithoutFocus_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("focused");
        QTest::newRow("drop-down") << "root\\display\\theme" << false;
        QTest::newRow("slider") << "root\\display\\bright" << false;
        QTest::newRow("focused drop-down") << "root\\display\\theme" << true;
        QTest::newRow("focused slider") << "root\\display\\bright" << true;
    }

    void theWheelScrollsPastControlsWithoutFocus()
    {
        QFETCH(QString, path);
        QFETCH(bool, focused);
        PageRig page;
        // Every card open in a low window: a long list.
        for (CollapsibleCard *card : page.host.window->findChildren<CollapsibleCard *>())
            card->setOpen(true);
        page.host.resize(1280, 500);
        auto *list = page.find<QScrollArea>(QStringLiteral("pedal-settings-list"));
        SettingRow *row = page.row(path);
        QVERIFY(row);
        QWidget *control = row->findChild<QComboBox *>();
        if (!control)
            control = row->findChild<QSlider *>();
        QVERIFY(control);
        // The control in the middle of the list's view, with room to scroll both ways.
        list->ensureWidgetVisible(control, 0, list->viewport()->height() / 2);
        ScreenHost::settle();
        QScrollBar *bar = list->verticalScrollBar();
        QVERIFY2(bar->value() > 0 && bar->value() < bar->maximum(),
                 qPrintable(QStringLiteral("%1 of %2").arg(bar->value()).arg(bar->maximum())));
        if (focused)
            control->setFocus();
        page.rig.mark();
        const int scrolled = bar->value();
        pointer::wheelAt(page.host.window.get(), control->mapTo(page.host.window.get(), control->rect().center()),
                         {0, -120});
        const auto written = [&] {
            const QStringList writes = page.rig.writes();
            return !writes.isEmpty() && writes.constFirst().startsWith(path + QLatin1Char('='));
        };
        if (focused) {
            // The focused control takes the wheel: the pedal gets the new value.
            QVERIFY(page.until(written));
        } else {
            // The list scrolls past it and the pedal gets nothing.
            QVERIFY(bar->value() > scrolled);
            page.rig.advance(1000);
            QCOMPARE(page.rig.writes(), QStringList());
        }
    }

    void theTreeBecomesRowsWithoutSecretsOrInternals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("shown");
        QTest::newRow("input gain") << "root\\settings\\input\\gain1" << true;
        QTest::newRow("ground lift") << kLift << true;
        QTest::newRow("master volume") << "root\\app\\output\\vol" << true;
        QTest::newRow("tuner reference") << "root\\settings\\tuner\\tuner\\ref" << true;
        QTest::newRow("USB record level") << "root\\usb\\rec_lvl" << true;
        QTest::newRow("pedal name") << "root\\sys\\alias" << true;
        QTest::newRow("MIDI channel") << "root\\settings\\misc\\midi_a" << false;
        QTest::newRow("controller source") << "root\\settings\\misc\\ctl0\\src" << false;
        QTest::newRow("controller link") << "root\\settings\\misc\\ctl0\\lnk1\\lnk" << false;
        QTest::newRow("factory reset action") << kFactoryPath << false;
        QTest::newRow("settings password") << "root\\sys\\pwd" << false;
        QTest::newRow("Wi-Fi password") << "root\\sys\\wifi\\password" << false;
        QTest::newRow("Wi-Fi network") << "root\\sys\\wifi\\ssid" << false;
        QTest::newRow("tuner frequency") << "root\\settings\\tuner\\tuner\\_freq" << false;
    }
    void theTreeBecomesRowsWithoutSecretsOrInternals()
    {
        QFETCH(QString, path);
        QFETCH(bool, shown);
        static PageRig *shared = nullptr;
        if (!shared)
            shared = new PageRig;
        QCOMPARE(shared->row(path) != nullptr, shown);
        if (QTest::currentDataTag() == QByteArrayLiteral("tuner frequency")) {
            delete shared;
            shared = nullptr;
        }
    }

    void theCardsHoldTheirSections()
    {
        PageRig page;
        auto *audio = page.find<CollapsibleCard>(QStringLiteral("pedal-settings-audio"));
        QVERIFY(audio && !audio->isOpen());
        QVERIFY(audio->findChild<SettingRow *>(QStringLiteral("setting-") + kLift));
        QVERIFY(audio->findChild<UsbAudioCard *>());
        auto *controls = page.find<CollapsibleCard>(QStringLiteral("pedal-settings-controls"));
        QVERIFY(controls->findChild<SettingRow *>(QStringLiteral("setting-root\\settings\\tuner\\on_off")));
        QVERIFY(!controls->findChild<SettingRow *>(QStringLiteral("setting-") + kLift));
        QVERIFY(page.until([&] {
            return page.find<ListTile>(QStringLiteral("pedal-settings-wifi-state"))->subtitle()
                   == QStringLiteral("On “Rehearsal Room”");
        }));
        page.click(QStringLiteral("pedal-settings-audio-header"));
        QVERIFY(audio->isOpen());
        QVERIFY(!page.find(QStringLiteral("factory-reset-card"))->isHidden());
        QCOMPARE(page.find<QLabel>(QStringLiteral("pedal-settings-device-id"))->text(),
                 QStringLiteral("QVP-24-0042-7F3A"));
    }

    void foldersThePedalLacksTakeNoRoom()
    {
        PageRig page([](pedalsim::PedalTree &tree) {
            for (const QString &root : {QStringLiteral("root\\usb"), QStringLiteral("root\\settings\\input")})
                for (const QString &path : tree.subtree(root))
                    tree.removeNode(path);
        });
        QVERIFY(!page.find<UsbAudioCard>(QStringLiteral("usb-audio-card")));
        QVERIFY(!page.row(QStringLiteral("root\\settings\\input\\gain1")));
        QStringList titles;
        for (const QLabel *label : page.find(QStringLiteral("pedal-settings-audio"))->findChildren<QLabel *>())
            titles << label->text();
        QVERIFY(!titles.contains(QStringLiteral("Input")));
        QVERIFY(titles.contains(QStringLiteral("Output")));
    }

    void theMidiTileOpensThePanelAndReadsTheSettingsAgain()
    {
        PageRig page;
        page.click(QStringLiteral("pedal-settings-midi-tile"));
        auto *layer = page.find<ModalLayer>(QStringLiteral("midi-panel-layer"));
        QVERIFY(layer);
        QVERIFY(page.find(QStringLiteral("midi-panel")));
        page.rig.mark();
        layer->dismiss();
        QVERIFY(page.until([&] {
            return page.rig.pedal.engine->commands().contains(QStringLiteral("browse root\\settings"))
                   && !page.page->loading();
        }));
    }

    void aSettingIsWrittenAndReadBack()
    {
        PageRig page;
        auto *choice = page.row(kLift)->findChild<QComboBox *>();
        const int on = choice->findText(QStringLiteral("ON"));
        choice->setCurrentIndex(on);
        Q_EMIT choice->activated(on);
        QVERIFY(page.until([&] { return page.rig.pedalValue(kLift) == QByteArray("\"ON\""); }));
        QVERIFY(page.until([&] { return choice->isEnabled(); }));
        QCOMPARE(choice->currentText(), QStringLiteral("ON"));
        QVERIFY(!page.page->error());
    }

    void aRefusedWriteIsShownAfterTheSettingsAreReadAgain()
    {
        // A locked pedal answers every write with the value it keeps.
        PageRig page(lockWithPassword);
        auto *choice = page.row(kLift)->findChild<QComboBox *>();
        Q_EMIT choice->activated(choice->findText(QStringLiteral("ON")));
        QVERIFY(page.until([&] { return page.page->error().has_value() && choice->isEnabled(); }));
        QVERIFY2(page.page->error()->startsWith(QStringLiteral("The pedal did not accept the change of lift")),
                 qPrintable(*page.page->error()));
        QVERIFY(page.find<QLabel>(QStringLiteral("pedal-settings-error"))->isVisible());
        QCOMPARE(choice->currentText(), QStringLiteral("OFF"));
        QCOMPARE(page.rig.pedalValue(kLift), QByteArray("\"OFF\""));
    }

    void aLockedPedalIsUnlockedAndThePasswordNeverShown()
    {
        PageRig page(lockWithPassword);
        auto *card = page.find<ProtectionCard>(QStringLiteral("protection-card"));
        QVERIFY(card->locked());
        QVERIFY(page.find(QStringLiteral("protection-repeat"))->isHidden());
        QVERIFY(page.find(QStringLiteral("protection-remove"))->isHidden());
        auto *field = page.find<QLineEdit>(QStringLiteral("protection-password-input"));
        QCOMPARE(field->echoMode(), QLineEdit::Password);

        field->setText(QStringLiteral("guess-1234"));
        page.click(QStringLiteral("protection-unlock"));
        QVERIFY(page.until(
            [&] { return page.find<LabeledField>(QStringLiteral("protection-password"))->error().has_value(); }));
        QCOMPARE(*page.find<LabeledField>(QStringLiteral("protection-password"))->error(),
                 QStringLiteral("Wrong password"));
        QCOMPARE(field->text(), QStringLiteral("guess-1234"));
        QVERIFY(card->locked());

        field->setText(kPassword);
        page.click(QStringLiteral("protection-unlock"));
        QVERIFY(page.until([&] { return !card->locked(); }));
        QVERIFY(field->text().isEmpty());
        QVERIFY(!page.find(QStringLiteral("protection-remove"))->isHidden());
        // Now the pedal takes writes.
        auto *choice = page.row(kLift)->findChild<QComboBox *>();
        Q_EMIT choice->activated(choice->findText(QStringLiteral("ON")));
        QVERIFY(page.until([&] { return page.rig.pedalValue(kLift) == QByteArray("\"ON\""); }));

        for (const QLabel *label : page.host.window->findChildren<QLabel *>())
            QVERIFY(!label->text().contains(kPassword));
        for (const QString &line : page.rig.logged)
            QVERIFY2(!line.contains(kPassword), qPrintable(line));
    }

    void aNewPasswordIsCheckedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("problem");
        QTest::newRow("3 characters") << "abc"
                                      << "abc"
                                      << "Use at least 4 characters";
        QTest::newRow("33 characters") << QString(33, 'a') << QString(33, 'a') << "Use at most 32 characters";
        QTest::newRow("a blank") << "ab cd"
                                 << "ab cd"
                                 << "No spaces or control characters";
        QTest::newRow("differ in case") << "abcd"
                                        << "ABCD"
                                        << "The two passwords differ";
    }
    void aNewPasswordIsCheckedBeforeAnythingIsSent()
    {
        QFETCH(QString, password);
        QFETCH(QString, repeat);
        QFETCH(QString, problem);
        static PageRig *shared = nullptr;
        if (!shared)
            shared = new PageRig;
        shared->rig.mark();
        shared->find<QLineEdit>(QStringLiteral("protection-password-input"))->setText(password);
        shared->find<QLineEdit>(QStringLiteral("protection-repeat-input"))->setText(repeat);
        shared->click(QStringLiteral("protection-set"));
        QCOMPARE(shared->find<LabeledField>(QStringLiteral("protection-password"))->error(), std::optional(problem));
        QVERIFY(shared->rig.pedal.engine->commands().isEmpty());
        if (QTest::currentDataTag() == QByteArrayLiteral("differ in case")) {
            delete shared;
            shared = nullptr;
        }
    }

    void aBackupIsSavedAndOnePresetLoadedBack()
    {
        PageRig page;
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(QStringLiteral("backup.zip"));
        FakeFileDialogs dialogs;
        dialogs.answer(path);
        auto *card = page.find<BackupCard>(QStringLiteral("backup-card"));
        page.click(QStringLiteral("backup-start"));
        page.click(QStringLiteral("backup-confirm-start"));
        QVERIFY(page.until([&] { return !card->status()->running() && !card->status()->result().isEmpty(); }));
        QVERIFY2(card->status()->result().startsWith(QStringLiteral("Backup saved: 5 presets, 6 amps, 2 drives, 4 IRs, "
                                                                    "2 ZrAmp models and the settings · ")),
                 qPrintable(card->status()->result()));
        QVERIFY(!card->status()->resultIsError());
        QCOMPARE(dialogs.shown().constLast(),
                 QStringLiteral("save ")
                     + backup_texts::fileName(QStringLiteral("Quintavellor PRO"), QDateTime::currentDateTime())
                     + QStringLiteral(" zip"));
        QVERIFY(QFile::exists(path));

        // The gate's threshold changed on the pedal since the backup.
        const QString threshold = QStringLiteral("root\\app\\gate\\thresh");
        page.rig.pedal.engine->tree().setValue(threshold, Json(-40.0));
        QVERIFY(page.until([&] {
            const ZarvoNode *node = page.rig.service->_tree.node(threshold);
            return node && node->value() == Json(-40.0);
        }));
        page.rig.mark();
        dialogs.answer(path);
        page.click(QStringLiteral("backup-load"));
        QVERIFY(page.until([&] { return page.find(QStringLiteral("restore-preset-0")) != nullptr; }));
        QVERIFY(!page.find(QStringLiteral("restore-other-model")));
        page.click(QStringLiteral("restore-preset-0"));
        QVERIFY(page.until([&] { return !card->status()->running() && !card->status()->result().isEmpty(); }));
        QCOMPARE(card->status()->result(),
                 QStringLiteral("Preset “Clean Sparkle” loaded into the current preset. Save it to keep it."));
        QVERIFY(page.rig.writes().contains(threshold + QStringLiteral("=-62.0")));
        QVERIFY(page.rig.writes().filter(QStringLiteral("root\\sys")).isEmpty());
    }

    void aHostileBackupFileIsRefusedBeforeTheChoice_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("size"); // the file's size when grown past its bytes, else 0
        QTest::addColumn<QString>("result");
        const QByteArray deep = QByteArray("[").repeated(100'000) + QByteArray("]").repeated(100'000);
        QTest::newRow("settings nested 100,000 levels")
            << R"({"format":"brevado-backup","settings":)" + deep + "}" << qint64(0)
            << "File not valid: JSON nested deeper than 128 levels";
        QTest::newRow("200 MB") << QByteArray("PK\x03\x04") << qint64(200'000'000)
                                << "File not valid: backup.zip is too large: more than 64 MB.";
    }
    void aHostileBackupFileIsRefusedBeforeTheChoice()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, size);
        QFETCH(QString, result);
        PageRig page;
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(QStringLiteral("backup.zip"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        if (size > 0)
            QVERIFY(file.resize(size));
        file.close();
        FakeFileDialogs dialogs;
        dialogs.answer(path);
        auto *card = page.find<BackupCard>(QStringLiteral("backup-card"));
        page.rig.mark();
        page.click(QStringLiteral("backup-load"));
        QVERIFY(page.until([&] { return !card->status()->result().isEmpty(); }));
        QCOMPARE(card->status()->result(), result);
        QVERIFY(card->status()->resultIsError());
        QVERIFY(!page.find(QStringLiteral("restore-dialog")));
        QVERIFY(page.rig.writes().isEmpty());
    }

    void aResetIsRefusedWithoutARecentBackup()
    {
        PageRig page;
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(QStringLiteral("before.zip"));
        FakeFileDialogs dialogs;
        dialogs.answer(path);
        auto *card = page.find<FactoryResetCard>(QStringLiteral("factory-reset-card"));
        page.click(QStringLiteral("factory-reset-start"));
        page.click(QStringLiteral("factory-reset-warning-download"));
        QVERIFY(page.until([&] { return page.find(QStringLiteral("factory-reset-word")) != nullptr; }));
        QVERIFY(dialogs.shown().constLast().contains(QStringLiteral("_before_reset_")));
        QCOMPARE(card->status()->result(), QStringLiteral("Backup saved: ") + path);

        auto *word = page.find<QLineEdit>(QStringLiteral("factory-reset-word"));
        auto *reset = page.find<QPushButton>(QStringLiteral("factory-reset-confirm-reset"));
        QTest::keyClicks(word, QStringLiteral("reset"));
        QVERIFY(!reset->isEnabled());
        word->setText(QStringLiteral(" RESET "));
        QVERIFY(reset->isEnabled());
        // The dialog stood open for more than half an hour.
        page.rig.clock.advance(QuintavellorUsbService::backupValidMs + 1000);
        page.rig.mark();
        reset->click();
        QVERIFY(page.until([&] { return card->status()->result().startsWith(QStringLiteral("Factory reset not")); }));
        QCOMPARE(card->status()->result(),
                 QStringLiteral("Factory reset not started: Save a full backup of the pedal first."));
        QVERIFY(card->status()->resultIsError());
        QVERIFY(page.rig.pedal.engine->commands().filter(kFactoryPath).isEmpty());
    }

    void theComputersAudioDevicesAreListedAndTested()
    {
        UsbAudioCard card(QStringLiteral("Quintavellor PRO"), [] { return std::make_unique<InputsOnly>(); });
        QVERIFY(QTest::qWaitFor([&] { return !card.searching(); }));
        QCOMPARE(card.deviceLines(), QStringList({"Input · Quintavellor PRO In 1-2", "Input · Quinta PRO Aux",
                                                  "Pedal output not detected in Windows."}));
        card.search(true);
        QVERIFY(!card.findChild<QPushButton *>(QStringLiteral("usb-audio-test"))->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !card.searching(); }));
        QCOMPARE(card.deviceLines(), QStringList({"Input · Quintavellor PRO In 1-2 · Ready",
                                                  "Input · Quinta PRO Aux · Could not open at 48 kHz",
                                                  "Pedal output not detected in Windows."}));
        QVERIFY(card.findChild<QPushButton *>(QStringLiteral("usb-audio-test"))->isEnabled());
    }

    void backupTextsFollowTheModel()
    {
        const QDateTime at(QDate(2026, 3, 5), QTime(14, 7));
        QCOMPARE(backup_texts::fileName(QStringLiteral("Quintavellor PRO"), at),
                 QStringLiteral("Brevado_Quintavellor_PRO_2026-03-05_14-07.zip"));
        QCOMPARE(backup_texts::fileName(QStringLiteral("Quintavellor PRO"), at, QStringLiteral("_before_reset_")),
                 QStringLiteral("Brevado_Quintavellor_PRO_before_reset_2026-03-05_14-07.zip"));
        QCOMPARE(backup_texts::slotLabel(QStringLiteral("Quintavellor"), 6), QStringLiteral("07"));
        QCOMPARE(backup_texts::slotLabel(QStringLiteral("Quintavellor PRO"), 6), QStringLiteral("03A"));
        QCOMPARE(backup_texts::slotLabel(QStringLiteral("Quintavellor PRO"), 4), QStringLiteral("02B"));
        QVERIFY(FactoryResetCard::confirms(QStringLiteral(" RESET ")));
        QVERIFY(!FactoryResetCard::confirms(QStringLiteral("reset")));
    }
};

QTEST_MAIN(TestPedalSettingsPage)
#include "tst_pedal_settings_page.moc"
