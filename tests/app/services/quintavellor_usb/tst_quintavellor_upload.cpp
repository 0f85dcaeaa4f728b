#include "https_test_server.h"
#include "library_files.h"
#include "live_session.h"
#include "scripted_transport.h"
#include "services/gunzip_io.h"
#include "services/quintavellor_usb/library_payload.h"

#include <QtEndian>
#include <QTest>

using namespace simtest;
using namespace pedal_content;
using namespace libtest;

namespace {

const QString kZramps = QStringLiteral("root\\zramp_list");
const QString kIrs = QStringLiteral("root\\ir_list");
const QString kAmps = QStringLiteral("root\\nam_amp");
const QString kDrives = QStringLiteral("root\\nam_drive");
const QString kParametric = QStringLiteral("root\\nam_pamp");
const QString kPresets = QStringLiteral("root\\presets");
const QString kWavMessage = QStringLiteral("Use a mono PCM or float WAV at 48000 Hz.");
const QString kIncompatible = QStringLiteral("Incompatible file for this pedal list.");
const QString kTooLarge = QStringLiteral("The file exceeds the capacity of one pedal slot.");

void putLe(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// A WAV file: one "fmt " chunk (its 16 bytes, then `extension`), an optional chunk before the
// data, the "data" chunk.
QByteArray wav(int format, int channels, quint32 rate, int bits, const QByteArray &data,
               const QByteArray &chunkBefore = {}, const QByteArray &extension = {})
{
    QByteArray body = "WAVEfmt ";
    putLe(body, quint32(16 + extension.size()), 4);
    putLe(body, quint32(format), 2);
    putLe(body, quint32(channels), 2);
    putLe(body, rate, 4);
    putLe(body, rate * quint32(channels * bits / 8), 4);
    putLe(body, quint32(channels * bits / 8), 2);
    putLe(body, quint32(bits), 2);
    body += extension + chunkBefore + "data";
    putLe(body, quint32(data.size()), 4);
    body += data;
    QByteArray file = "RIFF";
    putLe(file, quint32(body.size()), 4);
    return file + body;
}

// The sub-format GUIDs of the extensible header that audio tools write for PCM and floating-point
// samples, and one they write for ambisonic PCM.
const QByteArray kPcmGuid = QByteArray::fromHex("0100000000001000800000aa00389b71");
const QByteArray kFloatGuid = QByteArray::fromHex("0300000000001000800000aa00389b71");
const QByteArray kAmbisonicPcmGuid = QByteArray::fromHex("010000002107d3118644c8c1ca000000");

// A mono 48 kHz WAV file with the extensible header: samples of `bits` holding `validBits`.
QByteArray extensibleWav(const QByteArray &guid, int bits, int validBits, const QByteArray &data)
{
    QByteArray extension;
    putLe(extension, 22, 2);
    putLe(extension, quint32(validBits), 2);
    putLe(extension, 4, 4); // front centre
    extension += guid;
    return wav(0xFFFE, 1, 48000, bits, data, {}, extension);
}

// `count` samples of a decaying wave, as floats, and as integers of `bits`.
QList<double> wave(int count)
{
    QList<double> samples;
    for (int i = 0; i < count; ++i)
        samples << std::exp(-i / 300.0) * std::sin(i * 0.3) * 0.9;
    return samples;
}

QByteArray pcm(const QList<double> &samples, int bits)
{
    QByteArray out;
    for (const double s : samples) {
        if (bits == 32)
            putLe(out, quint32(qint32(s * 2147483647.0)), 4);
        else
            putLe(out, quint32(qint32(std::lround(s * double(1 << (bits - 1))))), bits / 8);
    }
    return out;
}

// Samples of `bits` in 32-bit containers, aligned to the container's top bits.
QByteArray pcmIn32(const QList<double> &samples, int bits)
{
    QByteArray out;
    for (const double s : samples)
        putLe(out, quint32(qint32(std::lround(s * double(1 << (bits - 1)))) << (32 - bits)), 4);
    return out;
}

QByteArray floats(const QList<double> &samples)
{
    QByteArray out(samples.size() * 4, '\0');
    for (qsizetype i = 0; i < samples.size(); ++i)
        qToLittleEndian(float(samples[i]), out.data() + 4 * i);
    return out;
}

// The list node changed on the pedal before the session reads it.
std::function<void(pedalsim::PedalTree &)> listWith(const QString &list, const char *key, int value)
{
    return [list, key, value](pedalsim::PedalTree &tree) {
        Json meta = *tree.meta(list);
        meta[key] = value;
        tree.putNode(list, meta);
    };
}

int count(const QStringList &commands, const QString &prefix)
{
    return int(
        std::count_if(commands.begin(), commands.end(), [&prefix](const QString &c) { return c.startsWith(prefix); }));
}

Outcome<std::optional<PnamVariant>> upload(LiveSession &pedal, const QString &name, LibraryKind kind,
                                           const QByteArray &bytes, ProgressCallback progress = {})
{
    return awaitTask(pedal.session->upload(name, kind, bytes, std::move(progress)), 60'000);
}

} // namespace

class TestQuintavellorUpload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aSlotIsWrittenChunkByChunkAndReadBack()
    {
        LiveSession pedal([](pedalsim::PedalTree &tree) {
            listWith(kZramps, "size", 4096)(tree);
            listWith(kZramps, "chunk", 1024)(tree);
        });
        QVERIFY(pedal.start());
        const QByteArray file = QByteArray("ZRAMP\x01", 6) + QByteArray(994, '\x5a');
        QList<double> progress;
        const auto uploaded = upload(pedal, QStringLiteral(" Brit 900 .ZRAMP"), LibraryKind::zramps, file,
                                     [&progress](double f) { progress << f; });
        QVERIFY2(uploaded.ok(), qPrintable(uploaded.errorText()));
        QCOMPARE(*uploaded.value, std::nullopt);
        QStringList expected{QStringLiteral("browse ") + kZramps};
        for (const int chunk : {0, 1, 2, 3, 4, -1})
            expected << QStringLiteral("dwrite root\\zramp_list:{\"index\":2,\"chunk\":%1,").arg(chunk);
        expected << QStringLiteral("browse ") + kZramps;
        for (const int chunk : {1, 2, 3, 4})
            expected << dreadCommand(kZramps, 2, chunk);
        const QStringList sent = pedal.sent();
        QCOMPARE(sent.size(), expected.size());
        for (qsizetype i = 0; i < sent.size(); ++i)
            QVERIFY2(sent[i].startsWith(expected[i]), qPrintable(sent[i].left(80)));
        const QList<double> expectedProgress{0.125, 0.25, 0.375, 0.5, 0.6225, 0.745, 0.8675, 0.99, 1.0};
        QCOMPARE(progress.size(), expectedProgress.size());
        for (qsizetype i = 0; i < progress.size(); ++i)
            QVERIFY2(qFuzzyCompare(progress[i], expectedProgress[i]), qPrintable(QString::number(progress[i])));
        QCOMPARE(pedal.engine->tree().listSlots(kZramps)[2].name, QStringLiteral("Brit 900"));
        QCOMPARE(pedal.engine->tree().listSlots(kZramps)[2].data, file + QByteArray(4096 - file.size(), '\0'));
        QCOMPARE(pedal.session->lists.value(kZramps + "#slots"), pedal.slotNames(kZramps));
        QVERIFY(LiveSession::waitFor([&pedal] { return pedal.eventTexts().contains("LiveSnapshot"); }));
        QVERIFY(!pedal.session->exclusiveBusy);
    }

    void impulseResponsesBecomeFloatSamples_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("samples");
        QTest::addColumn<QString>("error");
        const QList<double> samples = wave(1000);
        QTest::newRow("16-bit") << wav(1, 1, 48000, 16, pcm(samples, 16)) << floats(samples) << "";
        QTest::newRow("24-bit") << wav(1, 1, 48000, 24, pcm(samples, 24)) << floats(samples) << "";
        QTest::newRow("32-bit float") << wav(3, 1, 48000, 32, floats(samples)) << floats(samples) << "";
        QTest::newRow("odd chunk before the data") << wav(3, 1, 48000, 32, floats(samples),
                                                          QByteArray("LIST\x03\x00\x00\x00"
                                                                     "abc\x00",
                                                                     12))
                                                   << floats(samples) << "";
        QTest::newRow("stereo") << wav(1, 2, 48000, 16, pcm(samples, 16)) << QByteArray() << kWavMessage;
        QTest::newRow("44.1 kHz") << wav(1, 1, 44100, 16, pcm(samples, 16)) << QByteArray() << kWavMessage;
        QTest::newRow("96 kHz float") << wav(3, 1, 96000, 32, floats(samples)) << QByteArray() << kWavMessage;
        QTest::newRow("extensible 24-bit PCM in 32-bit containers")
            << extensibleWav(kPcmGuid, 32, 24, pcmIn32(samples, 24)) << floats(samples) << "";
        QTest::newRow("extensible 16-bit PCM")
            << extensibleWav(kPcmGuid, 16, 16, pcm(samples, 16)) << floats(samples) << "";
        QTest::newRow("extensible float")
            << extensibleWav(kFloatGuid, 32, 32, floats(samples)) << floats(samples) << "";
        QTest::newRow("extensible with an unknown sub-format")
            << extensibleWav(kAmbisonicPcmGuid, 16, 16, pcm(samples, 16)) << QByteArray() << kWavMessage;
        QTest::newRow("extensible ADPCM")
            << extensibleWav(QByteArray::fromHex("0200") + kPcmGuid.mid(2), 16, 16, pcm(samples, 16)) << QByteArray()
            << kWavMessage;
        QTest::newRow("extensible with more valid bits than the container")
            << extensibleWav(kPcmGuid, 24, 32, pcm(samples, 24)) << QByteArray() << kWavMessage;
        QTest::newRow("extensible stereo")
            << wav(0xFFFE, 2, 48000, 16, pcm(samples, 16), {}, QByteArray::fromHex("1600100003000000") + kPcmGuid)
            << QByteArray() << kWavMessage;
        QTest::newRow("extensible code in a 16-byte format chunk")
            << wav(0xFFFE, 1, 48000, 16, pcm(samples, 16)) << QByteArray() << kWavMessage;
        QTest::newRow("not finite") << wav(3, 1, 48000, 32, floats({0.5, std::nan("")})) << QByteArray() << kWavMessage;
        QTest::newRow("longer than the slot") << wav(1, 1, 48000, 16, pcm(wave(8193), 16)) << QByteArray() << kTooLarge;
        QTest::newRow("cut short") << wav(1, 1, 48000, 16, pcm(samples, 16)).left(500) << QByteArray() << kWavMessage;
    }
    void impulseResponsesBecomeFloatSamples()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, samples);
        QFETCH(QString, error);
        LiveSession pedal;
        QVERIFY(pedal.start());
        const auto uploaded = upload(pedal, QStringLiteral("Garage 2x10.wav"), LibraryKind::irs, file);
        QCOMPARE(uploaded.errorText(), error);
        if (!error.isEmpty()) {
            QCOMPARE(count(pedal.sent(), QStringLiteral("dwrite")), 0);
            return;
        }
        const QByteArray stored = pedal.engine->tree().listSlots(kIrs)[4].data;
        QCOMPARE(stored.size(), 32768);
        // Integer samples keep their value to the precision of a float.
        const QByteArray head = stored.left(samples.size());
        for (qsizetype i = 0; i < samples.size(); i += 4)
            QVERIFY(std::abs(qFromLittleEndian<float>(head.constData() + i)
                             - qFromLittleEndian<float>(samples.constData() + i))
                    < 1e-4f);
        QCOMPARE(stored.mid(samples.size()), QByteArray(32768 - samples.size(), '\0'));
        // Downloaded again: a float WAV of the slot.
        const auto back = awaitTask(pedal.session->downloadByName(LibraryKind::irs, QStringLiteral("Garage 2x10")));
        QCOMPARE(back.value->bytes, floatWav(stored, 48000));
    }

    void modelsAndPresetsGoToTheirLists_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("list");
        const QByteArray nam = R"({"version":"0.5.4","architecture":"WaveNet","config":{"layers":[]},"weights":[0.1]})";
        QTest::newRow("amp model") << "Saltmarsh Lead.nam" << int(LibraryKind::amps) << nam << kAmps;
        QTest::newRow("drive model, gzipped by the app")
            << "Ember Fuzz.NAM" << int(LibraryKind::drives) << nam << kDrives;
        QTest::newRow("model with a model object") << "Old Form.nam" << int(LibraryKind::amps)
                                                   << QByteArray(R"({"version":"0.3","model":{"layers":2}})") << kAmps;
        QTest::newRow("preset") << "Night Drive.pst" << int(LibraryKind::presets)
                                << QByteArray("root\\app\\amp\\gain:{\"value\":0.4}\r\n") << kPresets;
        QTest::newRow("amp-model file") << "Tallow.zramp" << int(LibraryKind::zramps)
                                        << QByteArray("ZRAMP\x01\x00\x00", 8) << kZramps;
    }
    void modelsAndPresetsGoToTheirLists()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QByteArray, file);
        QFETCH(QString, list);
        LiveSession pedal;
        QVERIFY(pedal.start());
        const auto uploaded = upload(pedal, name, LibraryKind(kind), file);
        QVERIFY2(uploaded.ok(), qPrintable(uploaded.errorText()));
        const QString slotName = name.section(QLatin1Char('.'), 0, 0);
        const qsizetype slot = pedal.slotNames(list).indexOf(slotName);
        QVERIFY(slot >= 0);
        const QByteArray stored = pedal.engine->tree().listSlots(list)[slot].data;
        const qint64 size = pedal.engine->tree().listAttribute(list, "size");
        const QByteArray padded = file + QByteArray(qsizetype(size) - file.size(), '\0');
        if (list == kDrives)
            QCOMPARE(gunzipBytes(_withoutPadding(stored).toByteArray(), size), std::optional(padded));
        else
            QCOMPARE(stored, padded);
        QCOMPARE(pedal.session->lists.value(list),
                 plistNames(ZarvoTree::parse(QString::fromUtf8(reply(*pedal.engine, QStringLiteral("browse ") + list))),
                            list));
        // And it comes back as it went.
        const auto back = awaitTask(pedal.session->downloadByName(LibraryKind(kind), slotName));
        QVERIFY(back.ok());
        QCOMPARE(back.value->bytes, list == kZramps ? padded : file);
    }

    void containersAreFittedToTheSlot_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<qint64>("lite");
        QTest::addColumn<qint64>("full");
        QTest::addColumn<QString>("architecture");
        QTest::addColumn<std::optional<PnamVariant>>("variant");
        QTest::addColumn<QString>("error");
        QTest::newRow("fits, native") << "2.6.0" << qint64(100) << qint64(900) << "ParametricSlimmableContainer"
                                      << std::optional<PnamVariant>() << "";
        QTest::newRow("fits, renamed") << "2.5.2" << qint64(100) << qint64(900) << "DuvedA2"
                                       << std::optional<PnamVariant>() << "";
        QTest::newRow("cut to its full network")
            << "2.6.0" << qint64(50'000) << qint64(150'000) << "ZedizOrovUro" << std::optional(PnamVariant::full) << "";
        QTest::newRow("fits nowhere") << "2.6.0" << qint64(250'000) << qint64(250'000) << ""
                                      << std::optional<PnamVariant>()
                                      << "This PNAM exceeds the pedal slot size and has no compatible variant that "
                                         "fits.";
    }
    void containersAreFittedToTheSlot()
    {
        QFETCH(QString, firmware);
        QFETCH(qint64, lite);
        QFETCH(qint64, full);
        QFETCH(QString, architecture);
        QFETCH(std::optional<PnamVariant>, variant);
        QFETCH(QString, error);
        LiveSession pedal;
        pedal.info.firmware = firmware;
        QVERIFY(pedal.start());
        const QByteArray file = compactJson(pnamContainer(lite, full));
        const auto uploaded = upload(pedal, QStringLiteral("Harbor Duo.pnam"), LibraryKind::parametricAmps, file);
        QCOMPARE(uploaded.errorText(), error);
        if (!error.isEmpty()) {
            QCOMPARE(count(pedal.sent(), QStringLiteral("dwrite")), 0);
            return;
        }
        QCOMPARE(*uploaded.value, variant);
        const QByteArray stored = _withoutPadding(pedal.engine->tree().listSlots(kParametric)[2].data).toByteArray();
        const Json document = json::parse(stored);
        QCOMPARE(json::stringMember(document, "architecture"), architecture);
        QCOMPARE(qint64(document["weights"].size()), variant ? full : lite + full);
        if (!variant && firmware == QLatin1String("2.6.0"))
            QCOMPARE(stored, file);
    }

    void theKnownModelIsReplacedByItsAuthorsVersion()
    {
        HttpsTestServer server;
        QString reason;
        if (!server.start(&reason))
            QSKIP(qPrintable(reason));
        const QByteArray known = modelOfLength(1'049'361, "ConcatWaveNet");
        const QByteArray replacement = modelOfLength(792'889, "ZedizOrovUro");
        server.respond(200, replacement, "application/octet-stream");
        LiveSession pedal;
        QVERIFY(pedal.start());
        pedal.session->pnamReplacement = {QUrl(QStringLiteral("https://127.0.0.1:%1/5153.pnam").arg(server.port())),
                                          sha256(known), sha256(replacement)};
        const auto uploaded = upload(pedal, QStringLiteral("5153 Stealth.pnam"), LibraryKind::parametricAmps, known);
        QVERIFY2(uploaded.ok(), qPrintable(uploaded.errorText()));
        QCOMPARE(*uploaded.value, std::optional(PnamVariant::authorZedizOrovUro));
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(_withoutPadding(pedal.engine->tree().listSlots(kParametric)[2].data).toByteArray(), replacement);

        // Any other ConcatWaveNet model is refused on this firmware, before anything is sent.
        pedal.mark();
        const auto refused = upload(pedal, QStringLiteral("Other.pnam"), LibraryKind::parametricAmps,
                                    modelOfLength(2000, "ConcatWaveNet"));
        QCOMPARE(refused.errorText(), QStringLiteral("Quintavellor PRO 2.5.3 cannot play this ConcatWaveNet profile. "
                                                     "Import a ZedizOrovUro or DuvedA2 version from its author."));
        QCOMPARE(count(pedal.sent(), QStringLiteral("dwrite")), 0);
        QCOMPARE(server.requests.size(), 1);
    }

    void filesTheListDoesNotTakeAreRefusedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");
        const QByteArray zramp("ZRAMP\x01\x00\x00", 8);
        QTest::newRow("only an extension") << ".zramp" << int(LibraryKind::zramps) << zramp << kIncompatible;
        QTest::newRow("no extension") << "Tallow" << int(LibraryKind::zramps) << zramp << kIncompatible;
        QTest::newRow("blank name") << "  .zramp" << int(LibraryKind::zramps) << zramp
                                    << "Use a shorter filename (up to 63 UTF-8 bytes).";
        QTest::newRow("64 bytes of name") << QString(31, QChar(0xE9)) + "ab.zramp" << int(LibraryKind::zramps) << zramp
                                          << "Use a shorter filename (up to 63 UTF-8 bytes).";
        QTest::newRow("a slash") << "Left/Right.zramp" << int(LibraryKind::zramps) << zramp
                                 << "Use a shorter filename (up to 63 UTF-8 bytes).";
        QTest::newRow("a control character") << "Tab\there.zramp" << int(LibraryKind::zramps) << zramp
                                             << "Use a shorter filename (up to 63 UTF-8 bytes).";
        QTest::newRow("already there") << "Union 800.zramp" << int(LibraryKind::zramps) << zramp
                                       << "A file named “Union 800” already exists on the pedal.";
        QTest::newRow("wrong kind") << "Tallow.nam" << int(LibraryKind::zramps) << zramp << kIncompatible;
        QTest::newRow("empty file") << "Tallow.zramp" << int(LibraryKind::zramps) << QByteArray() << kIncompatible;
        QTest::newRow("larger than the slot")
            << "Tallow.nam" << int(LibraryKind::zramps) << QByteArray(1'048'577, 'x') << kTooLarge;
        QTest::newRow("preset without values")
            << "Empty.pst" << int(LibraryKind::presets) << QByteArray("hello\r\n") << kIncompatible;
        QTest::newRow("model that is no document")
            << "Broken.nam" << int(LibraryKind::amps) << QByteArray(R"({"version":"1","weights":[]})") << kIncompatible;
        QTest::newRow("model that is no JSON")
            << "Broken.nam" << int(LibraryKind::amps) << QByteArray("{nope") << "json";
    }
    void filesTheListDoesNotTakeAreRefusedBeforeAnythingIsWritten()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        LiveSession pedal;
        QVERIFY(pedal.start());
        const auto uploaded = upload(pedal, name, LibraryKind(kind), file);
        if (error == QLatin1String("json"))
            QVERIFY(uploaded.failedWith<FormatError>());
        else
            QCOMPARE(uploaded.errorText(), error);
        QCOMPARE(count(pedal.sent(), QStringLiteral("dwrite")), 0);
        QVERIFY(!pedal.session->exclusiveBusy);
    }

    void listsThatCannotTakeAFile_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("chunk too big for a command") << "chunk" << 4500 << "Invalid slot size reported by the pedal.";
        QTest::newRow("no chunk size") << "chunk" << 0 << "Invalid slot size reported by the pedal.";
        QTest::newRow("slots larger than 32 MiB") << "size" << 33'554'433 << "Invalid slot size reported by the pedal.";
    }
    void listsThatCannotTakeAFile()
    {
        QFETCH(QString, key);
        QFETCH(int, value);
        QFETCH(QString, error);
        LiveSession pedal(listWith(kZramps, key.toLatin1().constData(), value));
        QVERIFY(pedal.start());
        QCOMPARE(upload(pedal, QStringLiteral("Tallow.zramp"), LibraryKind::zramps, "ZRAMP").errorText(), error);
        QCOMPARE(count(pedal.sent(), QStringLiteral("dwrite")), 0);
    }

    void aFullListTakesNoFile()
    {
        LiveSession pedal([](pedalsim::PedalTree &tree) {
            for (int slot = 2; slot < 4; ++slot)
                tree.setSlot(kZramps, slot, {QStringLiteral("Spare %1").arg(slot), "ZRAMP"});
        });
        QVERIFY(pedal.start());
        QCOMPARE(upload(pedal, QStringLiteral("Tallow.zramp"), LibraryKind::zramps, "ZRAMP").errorText(),
                 QStringLiteral("No empty slot in this pedal list."));
    }

    void oneUploadAtATimeAndOnlyWhileConnected()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        pedal.session->backupRunning = true;
        QCOMPARE(upload(pedal, QStringLiteral("Tallow.zramp"), LibraryKind::zramps, "ZRAMP").errorText(),
                 QStringLiteral("Already in progress"));
        pedal.session->backupRunning = false;
        auto first = startTask(pedal.session->upload(QStringLiteral("Tallow.zramp"), LibraryKind::zramps, "ZRAMP", {}));
        QCOMPARE(upload(pedal, QStringLiteral("Suet.zramp"), LibraryKind::zramps, "ZRAMP").errorText(),
                 QStringLiteral("Already in progress"));
        QVERIFY(LiveSession::waitFor([&first] { return first.done(); }));
        QVERIFY(first.outcome->ok());
        pedal.session->dispose();
        QCOMPARE(upload(pedal, QStringLiteral("Suet.zramp"), LibraryKind::zramps, "ZRAMP").errorText(),
                 QStringLiteral("Pedal not connected"));
    }

    void anUploadCutShortLeavesTheListsAsThePedalHasThem_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("sessionEnds");
        QTest::newRow("refused chunk") << "refuse,skip=5,prefix=dwrite root\\zramp_list"
                                       << "The pedal did not confirm chunk 5." << false << false;
        QTest::newRow("damaged read-back") << "corrupt,skip=40,prefix=dread root\\zramp_list,offset=60,bytes=2"
                                           << "The pedal did not confirm the saved file." << true << false;
        QTest::newRow("dropped reply") << "drop,skip=40,prefix=dwrite"
                                       << "" << false << true;
        QTest::newRow("closed link") << "close,skip=40,prefix=dwrite"
                                     << "" << false << true;
    }
    void anUploadCutShortLeavesTheListsAsThePedalHasThem()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QFETCH(bool, stored);
        QFETCH(bool, sessionEnds);
        LiveSession pedal;
        pedal.replyTimeoutMs = 500;
        QVERIFY(pedal.start());
        const QStringList before = pedal.session->lists.value(kZramps + "#slots");
        pedal.engine->addFault(pedalsim::Fault::parse(fault));
        const auto uploaded = upload(pedal, QStringLiteral("Tallow.zramp"), LibraryKind::zramps, "ZRAMP");
        QVERIFY(!uploaded.ok());
        if (!error.isEmpty())
            QCOMPARE(uploaded.errorText(), error);
        QVERIFY(!pedal.session->exclusiveBusy);
        QCOMPARE(pedal.slotNames(kZramps).contains("Tallow"), stored);
        QCOMPARE(pedal.session->failed, sessionEnds);
        if (sessionEnds) {
            QCOMPARE(pedal.session->lists.value(kZramps + "#slots"), before);
            QVERIFY(LiveSession::waitFor([&pedal] { return pedal.eventTexts().contains("LinkLost"); }));
            return;
        }
        // The list was read again after the failure: the session shows what the pedal holds.
        QCOMPARE(pedal.sent().constLast(), QStringLiteral("browse ") + kZramps);
        QCOMPARE(pedal.session->lists.value(kZramps + "#slots"), pedal.slotNames(kZramps));
        if (!stored) {
            const auto again = upload(pedal, QStringLiteral("Tallow.zramp"), LibraryKind::zramps, "ZRAMP");
            QVERIFY2(again.ok(), qPrintable(again.errorText()));
            QVERIFY(pedal.slotNames(kZramps).contains("Tallow"));
        }
    }

    void anAcknowledgementWithoutIndexIsTakenOnlyFromModelLists()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        pedal.engine->addFault(pedalsim::Fault::parse(
            QStringLiteral("corrupt,prefix=dwrite root\\zramp_list,find=\"index\":2,replace=\"index\":-1")));
        QCOMPARE(upload(pedal, QStringLiteral("Tallow.zramp"), LibraryKind::zramps, "ZRAMP").errorText(),
                 QStringLiteral("The pedal did not confirm chunk 0."));
    }

    void metersAreReadDuringLongWritesOnAProOverUsb_data()
    {
        QTest::addColumn<int>("transport");
        QTest::addColumn<bool>("watching");
        QTest::addColumn<bool>("read");
        QTest::newRow("USB, meter on screen") << int(Transport::usb) << true << true;
        QTest::newRow("USB, no meter on screen") << int(Transport::usb) << false << false;
        QTest::newRow("Wi-Fi") << int(Transport::wifi) << true << false;
    }
    void metersAreReadDuringLongWritesOnAProOverUsb()
    {
        QFETCH(int, transport);
        QFETCH(bool, watching);
        QFETCH(bool, read);
        LiveSession pedal({}, Transport(transport));
        QVERIFY(pedal.start());
        QObject context;
        if (watching)
            QObject::connect(&pedal.session->levels(), &ObservableBase::changed, &context, [] {});
        pedal.mark();
        // 100 ms pass with each chunk written or read back.
        const auto uploaded = upload(pedal, QStringLiteral("Tallow.zramp"), LibraryKind::zramps, "ZRAMP",
                                     [&pedal](double) { pedal.clock.advance(100); });
        QVERIFY(uploaded.ok());
        const int readings = count(pedal.sent(), QStringLiteral("browse root\\sys\\_meters"));
        if (!read) {
            QCOMPARE(readings, 0);
            return;
        }
        // At most one reading per 200 ms: every second chunk of 2 × 256.
        QVERIFY2(readings >= 250 && readings <= 256, qPrintable(QString::number(readings)));
        QVERIFY(pedal.sent().constLast().startsWith(QStringLiteral("browse root\\sys\\_meters"))
                || pedal.sent().constLast().startsWith(QStringLiteral("dread")));
    }

    void modelTestsByModelAndFirmware_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("native");
        QTest::addColumn<bool>("prepares");
        QTest::newRow("PRO 2.5.2") << "Quintavellor PRO"
                                   << "2.5.2" << false << true;
        QTest::newRow("PRO 2.5.3") << " quintavellor pro "
                                   << "2.5.3" << true << true;
        QTest::newRow("PRO 2.6.0") << "Quintavellor PRO"
                                   << "2.6.0" << true << true;
        QTest::newRow("PRO 3.0.0+x") << "Quintavellor PRO"
                                     << "3.0.0+x" << true << true;
        QTest::newRow("PRO 2.5") << "Quintavellor PRO"
                                 << "2.5" << false << true;
        QTest::newRow("PRO 2.5.3-beta") << "Quintavellor PRO"
                                        << "2.5.3-beta" << false << true;
        QTest::newRow("CORE 1.2.2") << "Quintavellor CORE"
                                    << "1.2.2" << false << false;
        QTest::newRow("CORE 1.2.3") << "Quintavellor CORE"
                                    << "1.2.3" << true << true;
        QTest::newRow("standard") << "Quintavellor"
                                  << "9.9.9" << false << false;
    }
    void modelTestsByModelAndFirmware()
    {
        QFETCH(QString, model);
        QFETCH(QString, firmware);
        QFETCH(bool, native);
        QFETCH(bool, prepares);
        DeviceInfo info;
        info.model = model;
        info.firmware = firmware;
        QuintavellorUsbService session(std::make_unique<ZarvoClient>(ScriptedTransport::create(), 1000), info, 400,
                                       std::nullopt, Transport::usb);
        QCOMPARE(session.supportsNativePnamContainer(), native);
        QCOMPARE(session.canPreparePnam(), prepares);
    }

    void listsTakeFilesOfTheirKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("amp model") << int(LibraryKind::amps) << "nam" << true;
        QTest::newRow("parametric into amps") << int(LibraryKind::amps) << "pnam" << false;
        QTest::newRow("parametric") << int(LibraryKind::parametricDrives) << "pnam" << true;
        QTest::newRow("amp-model file") << int(LibraryKind::zramps) << "zramp" << true;
        QTest::newRow("impulse response") << int(LibraryKind::irs) << "wav" << true;
        QTest::newRow("preset") << int(LibraryKind::presets) << "pst" << true;
        QTest::newRow("preset into irs") << int(LibraryKind::irs) << "pst" << false;
    }
    void listsTakeFilesOfTheirKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, extension);
        QFETCH(bool, accepted);
        LiveSession pedal;
        QVERIFY(pedal.start());
        QCOMPARE(pedal.session->acceptsLibraryFile(LibraryKind(kind), extension), accepted);
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorUpload)
#include "tst_quintavellor_upload.moc"
