/*
 * Checks which audio devices are picked as a pedal's own, and how the optional open test judges
 * them, without needing any hardware. studio builds a fixed set of fake devices, sharing wraps it
 * in a factory that pedalAudioDevices calls on its worker thread, and the fake logs each open
 * attempt. The tests compare the returned list with that log once awaitTask has returned. The last
 * slot runs against the machine's real devices.
 */
#include "await_task.h"
#include "services/usb_audio_io.h"

#include <QTest>
#include <QThread>

namespace {

// One fake audio device: its name (none: capabilities unreadable), the channel counts it opens
// with at 48 kHz, and whether closing it succeeds.
struct FakeDevice
{
    std::optional<QString> name;
    QList<int> opensWith = {2, 1};
    bool closes = true;
};

// There is no lock: a test sets the fields before the run and reads them after it, while the
// worker uses them in between.
class FakeWaveDevices final : public WaveDevices
{
public:
    QList<FakeDevice> inputs;
    QList<FakeDevice> outputs;
    QStringList opens; // "in 0 2ch", ... in call order
    // Only compared with the test's thread, not dereferenced, as the worker may have ended by
    // then.
    QThread *calledFrom = nullptr;
    bool failing = false;

    int count(bool input) override
    {
        calledFrom = QThread::currentThread();
        if (failing)
            throw StateError(QStringLiteral("audio system gone"));
        return int(list(input).size());
    }
    std::optional<QString> name(bool input, int device) override { return list(input).at(device).name; }
    // Keeps two failures apart: nullopt when the channel count is refused, false when the device
    // opened but would not close. The attempt is logged first, so refused ones show in opens too.
    std::optional<bool> openAndClose(bool input, int device, int channels) override
    {
        opens << QStringLiteral("%1 %2 %3ch").arg(input ? "in" : "out").arg(device).arg(channels);
        const FakeDevice &d = list(input).at(device);
        if (!d.opensWith.contains(channels))
            return std::nullopt;
        return d.closes;
    }

private:
    const QList<FakeDevice> &list(bool input) const { return input ? inputs : outputs; }
};

// A pedal's devices among others, as a Windows machine lists them.
std::shared_ptr<FakeWaveDevices> studio()
{
    auto devices = std::make_shared<FakeWaveDevices>();
    // The second field replaces the default {2, 1}: {1} opens in mono only, and {} is an empty
    // list that refuses both. The device without a name sits at index 2 so that skipping it must
    // not shift the one after it, which stays input 3.
    devices->inputs = {FakeDevice{QStringLiteral("Microphone (Realtek Audio)")},
                       FakeDevice{QStringLiteral("Microphone (Quintavellor PRO Audio)"), {1}}, FakeDevice{std::nullopt},
                       FakeDevice{QStringLiteral("Line (QUINTA PRO)"), {}}};
    devices->outputs = {FakeDevice{QStringLiteral("Speakers (QUINTA PRO)")},
                        FakeDevice{QStringLiteral("Headphones (Other Maker)")},
                        FakeDevice{QStringLiteral("Monitor (Quintavellor-PRO)"), {2}, false}};
    return devices;
}

// The factory hands over a unique_ptr, so each run destroys the View it was given. The fake itself
// lives on through the shared_ptr held by the lambda and by the test.
WaveDevicesFactory sharing(std::shared_ptr<FakeWaveDevices> devices)
{
    // Each run gets a view of the shared fake, so the test can read its log afterwards.
    struct View final : WaveDevices
    {
        std::shared_ptr<FakeWaveDevices> fake;
        int count(bool input) override { return fake->count(input); }
        std::optional<QString> name(bool input, int device) override { return fake->name(input, device); }
        std::optional<bool> openAndClose(bool input, int device, int channels) override
        {
            return fake->openAndClose(input, device, channels);
        }
    };
    return [devices]() {
        auto view = std::make_unique<View>();
        view->fake = devices;
        return view;
    };
}

} // namespace

class TestUsbAudioIo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void matchKeys_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("keys");
        // The keys are lower case with spaces and punctuation removed. A model containing
        // "quintavellor" gets a second key with its first occurrence cut to "quinta", because
        // device names may carry either form.
        QTest::newRow("pro") << "Quintavellor PRO" << QStringList{"quintavellorpro", "quintapro"};
        QTest::newRow("core") << "  Quintavellor-CORE " << QStringList{"quintavellorcore", "quintacore"};
        QTest::newRow("only the first is shortened")
            << "Quintavellor Quintavellor" << QStringList{"quintavellorquintavellor", "quintaquintavellor"};
        QTest::newRow("another name") << "Fallowmere" << QStringList{"fallowmere"};
        QTest::newRow("accents dropped") << "Pédale 2" << QStringList{"pdale2"};
        // No key at all, rather than an empty one: an empty string is contained in every name and
        // would match every device.
        QTest::newRow("punctuation only") << " -- (!) " << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void matchKeys()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, keys);
        QCOMPARE(audioMatchKeys(model), keys);
    }

    void listsThePedalsDevicesWithoutTest()
    {
        auto devices = studio();
        const auto outcome = awaitTask(pedalAudioDevices(QStringLiteral("Quintavellor PRO"), false, sharing(devices)));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        // Inputs come before outputs, each in device order. "Line (QUINTA PRO)" reduces to
        // "linequintapro", which holds the short key, while the first microphone holds neither.
        // The last field stays nullopt because no open test was asked for.
        const QList<UsbAudioDevice> expected = {
            {true, QStringLiteral("Microphone (Quintavellor PRO Audio)"), std::nullopt},
            {true, QStringLiteral("Line (QUINTA PRO)"), std::nullopt},
            {false, QStringLiteral("Speakers (QUINTA PRO)"), std::nullopt},
            {false, QStringLiteral("Monitor (Quintavellor-PRO)"), std::nullopt},
        };
        QCOMPARE(*outcome.value, expected);
        QVERIFY(devices->opens.isEmpty());
        QVERIFY(devices->calledFrom && devices->calledFrom != QThread::currentThread());
    }

    void openTestTriesStereoThenMono()
    {
        auto devices = studio();
        const auto outcome = awaitTask(pedalAudioDevices(QStringLiteral("Quintavellor PRO"), true, sharing(devices)));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QList<std::optional<bool>> ready;
        for (const UsbAudioDevice &device : *outcome.value)
            ready << device.ready;
        // Mono only: ready. Neither: not ready. Stereo: ready. Opens but will not close: not ready.
        QCOMPARE(ready, (QList<std::optional<bool>>{true, false, true, false}));
        // Mono is tried only after stereo was refused, so input 1 leaves two entries and output 0
        // one. Output 2 opened in stereo and failed to close, which settles it without a mono
        // attempt.
        QCOMPARE(devices->opens,
                 (QStringList{"in 1 2ch", "in 1 1ch", "in 3 2ch", "in 3 1ch", "out 0 2ch", "out 2 2ch"}));
    }

    void otherModelsAndBlankNames()
    {
        auto devices = studio();
        // The maker's name alone is not enough: "quintavellorcore" and "quintacore" are in none of
        // the PRO names. The open test is on, so the empty log shows that unmatched devices are
        // left alone.
        const auto core = awaitTask(pedalAudioDevices(QStringLiteral("Quintavellor CORE"), true, sharing(devices)));
        QVERIFY(core.value->isEmpty());
        QVERIFY(awaitTask(pedalAudioDevices(QStringLiteral("?!"), true, sharing(devices))).value->isEmpty());
        QVERIFY(devices->opens.isEmpty());
    }

    void workerFailureReachesCaller()
    {
        auto devices = studio();
        // count throws on the worker thread, and the text has to arrive unchanged in the awaiting
        // caller.
        devices->failing = true;
        const auto outcome = awaitTask(pedalAudioDevices(QStringLiteral("Quintavellor PRO"), false, sharing(devices)));
        QCOMPARE(outcome.errorText(), QStringLiteral("audio system gone"));
    }

    void systemDevicesCanBeListed()
    {
        // Whatever this machine has (often nothing): the listing and the check run and end.
        const auto outcome = awaitTask(pedalAudioDevices(QStringLiteral("Quintavellor PRO"), true));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        const std::unique_ptr<WaveDevices> system = systemWaveDevices();
        for (const bool input : {true, false})
            for (int i = 0; i < system->count(input); ++i)
                QVERIFY(system->name(input, i).has_value());
    }
};

QTEST_GUILESS_MAIN(TestUsbAudioIo)
#include "tst_usb_audio_io.moc"
