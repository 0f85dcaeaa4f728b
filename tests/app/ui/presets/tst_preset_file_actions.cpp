#include "app_state_rigs.h"
#include "fake_file_dialogs.h"
#include "services/preset_bundle.h"
#include "ui/presets/preset_file_actions.h"
#include "ui/widgets/message_host.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace simtest;

namespace {

const QString kAmps = QStringLiteral("root\\nam_amp");
const QString kAmpModel = QStringLiteral("root\\app\\amp\\model");

std::shared_ptr<QuintavellorUsbService> serviceOf(const PedalRig &rig)
{
    return std::dynamic_pointer_cast<QuintavellorUsbService>(rig.session->service);
}

// Waits, moving the rig's clock, until `key` names a widget of `window`.
template<typename T>
T *waitFor(PedalRig &rig, const QWidget &window, const QString &key)
{
    for (int i = 0; i < 200; ++i) {
        if (T *found = window.findChild<T *>(key))
            return found;
        rig.advance(50);
    }
    return nullptr;
}

template<typename T>
bool finish(PedalRig &rig, const Running<T> &running)
{
    for (int i = 0; i < 400 && !running.done(); ++i)
        rig.advance(50);
    return running.done();
}

// The current sound of `rig` saved through the save-as flow into `path`; the file's bytes.
QByteArray savedBundle(PedalRig &rig, QWidget &window, const QString &path, const QString &name)
{
    FakeFileDialogs dialogs;
    dialogs.answer(path);
    const auto running = startTask(savePresetFile(&window, serviceOf(rig)));
    auto *field = waitFor<QLineEdit>(rig, window, QStringLiteral("preset-file-name"));
    if (!field)
        return {};
    field->setText(name);
    window.findChild<QPushButton *>(QStringLiteral("preset-file-name-dialog-save"))->click();
    if (!finish(rig, running))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestPresetFileActions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bundleFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << "Road Tone"
                               << "Road Tone.brevado-preset.zip";
        QTest::newRow("a slash and a colon") << "AC/DC: Live"
                                             << "AC_DC_ Live.brevado-preset.zip";
        QTest::newRow("every refused character") << "<>:\"/\\|?*"
                                                 << "_________.brevado-preset.zip";
    }
    void bundleFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QCOMPARE(preset_files::bundleFileName(name), file);
    }

    void theCurrentSoundIsSavedToAFile()
    {
        PedalRig rig;
        QWidget window;
        window.resize(900, 700);
        window.show();
        QTemporaryDir dir;
        const QByteArray bytes = savedBundle(rig, window, dir.filePath("road.zip"), QStringLiteral("  Road Tone "));
        QVERIFY(!bytes.isEmpty());
        const QList<PresetBundle> presets = pedal_content::readPresetArchive(bytes);
        QCOMPARE(presets.size(), 1);
        QCOMPARE(presets.first().name, QStringLiteral("Road Tone"));
        QCOMPARE(MessageHost::of(&window).currentText(),
                 QStringLiteral("Preset saved to file. Pedal slots are unchanged."));
        // No slot of the pedal was written.
        QVERIFY(rig.pedal.engine->commands().filter(QStringLiteral("dwrite")).isEmpty());
    }

    void aBundleMovesToAnotherPedalWithTheModelItLacks_data()
    {
        QTest::addColumn<bool>("saveToSlot");
        QTest::newRow("loaded, the slot dialog cancelled") << false;
        QTest::newRow("loaded and saved into a slot") << true;
    }
    void aBundleMovesToAnotherPedalWithTheModelItLacks()
    {
        QFETCH(bool, saveToSlot);
        QTemporaryDir dir;
        QByteArray bytes;
        {
            PedalRig from([](pedalsim::PedalTree &tree) { tree.setValue(kAmpModel, "Ferro Modern"); });
            QWidget window;
            window.show();
            bytes = savedBundle(from, window, dir.filePath("bundle.zip"), QStringLiteral("Ferro Lead"));
        }
        QVERIFY(!bytes.isEmpty());

        PedalRig to([](pedalsim::PedalTree &tree) { tree.setSlot(kAmps, 2, {}); });
        QVERIFY(!to.slotNames(kAmps).contains(QStringLiteral("Ferro Modern")));
        QWidget window;
        window.resize(900, 700);
        window.show();
        const auto running = startTask(loadPresetFile(&window, serviceOf(to), bytes));
        auto *load = waitFor<QPushButton>(to, window, QStringLiteral("preset-file-confirm-load"));
        QVERIFY(load);
        load->click();
        auto *cancel = waitFor<QPushButton>(to, window, QStringLiteral("save-slot-cancel"));
        QVERIFY(cancel);
        QVERIFY(to.slotNames(kAmps).contains(QStringLiteral("Ferro Modern")));
        QCOMPARE(to.pedalValue(kAmpModel), QByteArray("\"Ferro Modern\""));
        if (saveToSlot) {
            QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("save-slot-name"))->text(),
                     QStringLiteral("Ferro Lead"));
            window.findChild<QPushButton *>(QStringLiteral("save-slot-save"))->click();
        } else {
            cancel->click();
        }
        QVERIFY(finish(to, running));
        QCOMPARE(MessageHost::of(&window).currentText(), saveToSlot
                                                             ? QStringLiteral("Preset saved on Stage left")
                                                             : QStringLiteral("Preset loaded. Save it to keep it."));
        QCOMPARE(to.service->presetSlots().contains(QStringLiteral("Ferro Lead")), saveToSlot);
    }

    void aFileThatIsNoPresetEndsWithItsMessage()
    {
        PedalRig rig;
        QWidget window;
        window.show();
        const auto running = startTask(loadPresetFile(&window, serviceOf(rig), QByteArray("not a zip at all")));
        QVERIFY(finish(rig, running));
        QCOMPARE(MessageHost::of(&window).currentText(), QStringLiteral("This ZIP is damaged or unsupported."));
        QVERIFY(rig.pedal.engine->commands().filter(QStringLiteral("dwrite")).isEmpty());
    }

    void bothButtonsWaitWhileOneRuns()
    {
        PedalRig rig;
        QWidget window;
        window.resize(900, 700);
        auto *buttons = new PresetBundleButtons(serviceOf(rig), &window);
        window.show();
        auto *save = window.findChild<QPushButton *>(QStringLiteral("preset-file-save"));
        auto *load = window.findChild<QPushButton *>(QStringLiteral("preset-file-load"));
        save->click();
        QVERIFY(waitFor<QLineEdit>(rig, window, QStringLiteral("preset-file-name")));
        QVERIFY(buttons->running() && !save->isEnabled() && !load->isEnabled());
        window.findChild<QPushButton *>(QStringLiteral("preset-file-name-dialog-cancel"))->click();
        QTRY_VERIFY(!buttons->running());
        QVERIFY(save->isEnabled() && load->isEnabled());
    }
};

QTEST_MAIN(TestPresetFileActions)
#include "tst_preset_file_actions.moc"
