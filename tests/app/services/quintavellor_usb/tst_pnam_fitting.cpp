/*
 * Checks how a model file is made to fit a pedal slot, and how one known model is swapped for a
 * verified download. For the fitting, _fitPnam() gets a container document, its bytes, a size
 * limit and whether the pedal plays containers natively; the tests look at the payload, the chosen
 * variant or the error text. Limits are mostly set to the exact byte size of the expected result,
 * so that a single byte decides. The swap runs against a local HTTPS server and a fake clock, so a
 * timeout can be tested without waiting for it.
 */
#include "await_task.h"
#include "fake_clock.h"
#include "https_test_server.h"
#include "library_files.h"
#include "services/quintavellor_usb/pnam_fitting.h"

#include <QTest>

using namespace pedal_content;
using namespace libtest;

namespace {

const QString kCannotAdapt = QStringLiteral(
    "This PNAM container cannot be adapted to this pedal slot. Use a Lite/Full DuvedA2 or ZedizOrovUro export.");
const QString kExceeds =
    QStringLiteral("This PNAM exceeds the pedal slot size and has no compatible variant that fits.");
const QString kNotVerified = QStringLiteral("Could not download and verify the official 5153 ZedizOrovUro. Retry "
                                            "online or import the author’s ZedizOrovUro file as .pnam.");

// Replaces the extensions as a whole in its own copy of the document. The keys before and after
// the curve let a test see that removing the curve leaves its neighbours and their order alone.
// The default index 2 equals the number of points, which is the highest value accepted.
Json withVolume(Json document, int index = 2)
{
    document["extensions"] = Json{
        {"tags", Json::array({"studio"})},
        {"linear_volume",
         Json{{"schema_version", 1}, {"index", index}, {"points", Json::array({0, 1})}, {"segments", Json::array()}}},
        {"origin", "fixture"}};
    return document;
}

// Gives an empty text when the fitting succeeds. Just FormatError is caught, so an exception of
// another type fails the test. The file bytes are the compact form, which lets callers state
// limits with compactJson().size().
QString fitError(const Json &document, qint64 size, bool native)
{
    try {
        _fitPnam(document, compactJson(document), size, native);
        return {};
    } catch (const FormatError &error) {
        return error.message();
    }
}

} // namespace

class TestPnamFitting : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aNativePedalTakesAContainerAsItIs()
    {
        const Json document = pnamContainer();
        const QByteArray pretty = QByteArray::fromStdString(document.dump(2));
        // A limit equal to the file size still fits, and the bytes come back with their original
        // layout. No variant means that the container was not cut down to one network.
        const SlotPayload asIs = _fitPnam(document, pretty, pretty.size(), true);
        QCOMPARE(asIs.payload, pretty);
        QCOMPARE(asIs.variant, std::nullopt);
        // Too large only for its blanks and line breaks: compact JSON.
        const SlotPayload compact = _fitPnam(document, pretty, compactJson(document).size(), true);
        QCOMPARE(compact.payload, compactJson(document));
        // A pedal playing it natively does not check the container's rules when it fits.
        Json broken = pnamContainer();
        // A pedal without native support refuses this very sample rate, see the "sample rate" row
        // further down.
        broken["sample_rate"] = 44100;
        QCOMPARE(_fitPnam(broken, compactJson(broken), 1 << 20, true).payload, compactJson(broken));
    }

    void aContainerIsRenamedForThePro()
    {
        const Json document = pnamContainer();
        const SlotPayload fitted = _fitPnam(document, compactJson(document), 1 << 20, false);
        // The architecture name is the single difference allowed between the file and the payload.
        Json expected = document;
        expected["architecture"] = "DuvedA2";
        QCOMPARE(fitted.payload, compactJson(expected));
        QCOMPARE(fitted.variant, std::nullopt);
    }

    void anOutputGainCurveWrapsTheContainer()
    {
        const Json document = withVolume(pnamContainer());
        const Json fitted = json::parse(_fitPnam(document, compactJson(document), 1 << 20, false).payload);
        QCOMPARE(json::text(fitted["architecture"]), QStringLiteral(R"("ParametricOutputGain")"));
        // The old config moves down into base_config, and the curve moves out of the extensions to
        // become output_gain beside it.
        QCOMPARE(json::text(fitted["config"]),
                 json::text(Json{{"base_architecture", "DuvedA2"},
                                 {"base_config", document["config"]},
                                 {"output_gain", document["extensions"]["linear_volume"]}}));
        QCOMPARE(json::text(fitted["extensions"]), QStringLiteral(R"({"tags":["studio"],"origin":"fixture"})"));
        // Every other key stays in its place.
        QStringList keys;
        for (const auto &[key, value] : fitted.items())
            keys << QString::fromStdString(key);
        // The expected order is not alphabetical, so this also relies on Json keeping keys in the
        // order they were inserted.
        QCOMPARE(keys, (QStringList{"version", "architecture", "config", "weights", "sample_rate", "metadata",
                                    "extensions"}));
    }

    // The fits column names the network whose finished size becomes the limit; the variant column
    // names the one that must be chosen. They differ in the row where the full network has other
    // parameters.
    void aContainerTooLargeGoesAsOneOfItsNetworks_data()
    {
        QTest::addColumn<bool>("outputGain");
        QTest::addColumn<QString>("fits");
        QTest::addColumn<bool>("fullParamsDiffer");
        QTest::addColumn<std::optional<PnamVariant>>("variant");
        QTest::newRow("full fits") << false << "full" << false << std::optional(PnamVariant::full);
        QTest::newRow("only lite fits") << false << "lite" << false << std::optional(PnamVariant::lite);
        QTest::newRow("full of other parameters") << false << "full" << true << std::optional(PnamVariant::lite);
        QTest::newRow("full with output gain") << true << "full" << false << std::optional(PnamVariant::full);
    }
    void aContainerTooLargeGoesAsOneOfItsNetworks()
    {
        QFETCH(bool, outputGain);
        QFETCH(QString, fits);
        QFETCH(bool, fullParamsDiffer);
        QFETCH(std::optional<PnamVariant>, variant);
        Json document = outputGain ? withVolume(pnamContainer()) : pnamContainer();
        // Changes the full network alone, so that it is passed over although its size would fit.
        if (fullParamsDiffer)
            document["config"]["submodels"][1]["config"]["params"][0]["name"] = "Drive";
        // The expected payload starts from the renamed container, because the network is cut out
        // after that step. With an output gain the networks lie one level deeper, under
        // base_config.
        const Json renamed = _proDuvedA2(document);
        const bool full = fits == QLatin1String("full");
        const Json &chosen = renamed["config"][outputGain ? "base_config" : "submodels"];
        const Json network = outputGain ? chosen["submodels"][full ? 1 : 0] : chosen[full ? 1 : 0];
        Json expected = renamed;
        // A curve keeps its wrapper, so the network replaces the base inside it. Without a curve
        // the network becomes the document's own architecture and config.
        if (outputGain) {
            expected["config"]["base_architecture"] = "ZedizOrovUro";
            expected["config"]["base_config"] = network["config"];
        } else {
            expected["architecture"] = "ZedizOrovUro";
            expected["config"] = network["config"];
        }
        // The weights of both networks lie in one list, lite first: lite takes 0 to 39 and full
        // takes 40 to 439.
        const qint64 offset = full ? 40 : 0;
        expected["weights"] =
            Json(renamed["weights"].begin() + offset, renamed["weights"].begin() + offset + (full ? 400 : 40));
        // The limit is exactly the size of the expected document. In the lite row the full network
        // is therefore too large, and in the full rows it just fits.
        const SlotPayload fitted = _fitPnam(document, compactJson(document), compactJson(expected).size(), false);
        QCOMPARE(fitted.variant, variant);
        // With other parameters the expected document describes the full network, but the lite one
        // is chosen. The payloads cannot be equal then, so the variant and the first weight are
        // checked instead.
        if (!fullParamsDiffer)
            QCOMPARE(fitted.payload, compactJson(expected));
        else
            QCOMPARE(json::text(json::parse(fitted.payload)["weights"][0]), QStringLiteral("0.25"));
    }

    void documentsThatFitNowhereAreRefused()
    {
        QCOMPARE(fitError(pnamContainer(), 100, false), kExceeds);
        // Under this architecture name the document does not count as a container, so there is no
        // smaller network to fall back on: one byte too few is refused and the exact size is
        // accepted.
        Json single = pnamContainer();
        single["architecture"] = "ZedizOrovUro";
        QCOMPARE(fitError(single, compactJson(single).size() - 1, false), kExceeds);
        QCOMPARE(fitError(single, compactJson(single).size(), false), QString());
    }

    // Each row changes one spot of a valid container. The pointer may also name the element just
    // past the end of a list, which appends it.
    void containerRulesOnAPedalWithoutTheNativeContainer_data()
    {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("sample rate") << "/sample_rate" << QByteArray("44100") << kCannotAdapt;
        QTest::newRow("version") << "/version" << QByteArray(R"("1.1.0")") << kCannotAdapt;
        // The container has two networks, at 0 and 1, so index 2 adds a third.
        QTest::newRow("three networks") << "/config/submodels/2" << QByteArray("{}") << kCannotAdapt;
        QTest::newRow("lite of 4 channels")
            << "/config/submodels/0/config/layers/0/channels" << QByteArray("4") << kCannotAdapt;
        QTest::newRow("full first") << "/config/submodels/0/name" << QByteArray(R"("full")") << kCannotAdapt;
        // The full network's weights must begin where the lite ones end, at 40. With 0 the two
        // ranges would overlap.
        QTest::newRow("full offset") << "/config/submodels/1/weight_offset" << QByteArray("0") << kCannotAdapt;
        QTest::newRow("base count too large")
            << "/config/submodels/0/base_weight_count" << QByteArray("40") << kCannotAdapt;
        // Valid indexes run from 0 to 439, so this appends a 441st weight that belongs to neither
        // network.
        QTest::newRow("a weight too many") << "/weights/440" << QByteArray("0.5") << kCannotAdapt;
        QTest::newRow("a weight that is text") << "/weights/3" << QByteArray(R"("0.5")") << kCannotAdapt;
        QTest::newRow("no parameters") << "/config/params" << QByteArray("[]") << kCannotAdapt;
        // This is the largest signed 64-bit number. Adding the offset 40 to it would overflow, so
        // the check has to refuse it without relying on that sum.
        QTest::newRow("huge weight count")
            << "/config/submodels/1/weight_count" << QByteArray("9223372036854775807") << kCannotAdapt;
        QTest::newRow("extensions not an object") << "/extensions" << QByteArray("[1]") << kCannotAdapt;
        // An index equal to the number of points, here 2, is still accepted. The next row shows
        // that 3 is not.
        QTest::newRow("volume index at the end") << "/extensions/linear_volume/index" << QByteArray("2") << "";
        QTest::newRow("volume index beyond") << "/extensions/linear_volume/index" << QByteArray("3") << kCannotAdapt;
        QTest::newRow("volume schema") << "/extensions/linear_volume/schema_version" << QByteArray("2") << kCannotAdapt;
        QTest::newRow("volume points") << "/extensions/linear_volume/points" << QByteArray("{}") << kCannotAdapt;
    }
    void containerRulesOnAPedalWithoutTheNativeContainer()
    {
        QFETCH(QString, pointer);
        QFETCH(QByteArray, value);
        QFETCH(QString, error);
        Json document = withVolume(pnamContainer());
        document[Json::json_pointer(pointer.toStdString())] = json::parse(value);
        // The limit is far above the document's size, so a refusal comes from the container rules
        // and not from the slot.
        QCOMPARE(fitError(document, 1 << 20, false), error);
    }

    void theKnownModelIsSwappedForItsVerifiedReplacement_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        const QByteArray replacement = modelOfLength(792'889, "ZedizOrovUro");
        QTest::newRow("verified") << 200 << replacement << "";
        QTest::newRow("another status") << 404 << replacement << kNotVerified;
        // The length is right and one letter differs, so the digest alone can tell this body from
        // the real one.
        QTest::newRow("another digest") << 200 << modelOfLength(792'889, "ZedizOrovUrp") << kNotVerified;
        QTest::newRow("longer") << 200 << modelOfLength(792'890, "ZedizOrovUro") << kNotVerified;
        // Status 0 is a marker for the test body: the server takes the request and never answers.
        QTest::newRow("no answer") << 0 << QByteArray() << kNotVerified;
    }
    void theKnownModelIsSwappedForItsVerifiedReplacement()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        HttpsTestServer server;
        QString reason;
        // A machine on which the server cannot start skips the test instead of failing it.
        if (!server.start(&reason))
            QSKIP(qPrintable(reason));
        if (status == 0)
            server.stayQuiet();
        else
            server.respond(status, body, "application/octet-stream");
        const QByteArray known = modelOfLength(1'049'361, "ConcatWaveNet");
        const QByteArray replacement = modelOfLength(792'889, "ZedizOrovUro");
        const PnamReplacement settings{
            QUrl(QStringLiteral("https://127.0.0.1:%1/releases/5153.pnam").arg(server.port())), sha256(known),
            sha256(replacement)};
        // Declared before the task, because the request refers to the clock for as long as it
        // runs.
        FakeClock clock;
        const HttpsGet get = [&clock](QUrl url, int timeoutMs, qint64 maxBytes) {
            return httpsGet(std::move(url), timeoutMs, maxBytes, &clock);
        };
        // Started without waiting for the end, so that the clock can be moved while the request is
        // open.
        auto running = startTask(_author5153Variant(known, settings, get));
        if (status == 0) {
            // The clock may move only after the request has reached the server. Otherwise the time
            // could pass before the request's timeout has begun.
            QVERIFY(QTest::qWaitFor([&server] { return !server.requests.isEmpty(); }, 10'000));
            clock.advance(PnamReplacement::timeoutMs);
        }
        QVERIFY(QTest::qWaitFor([&running] { return running.done(); }, 15'000));
        QCOMPARE(running.outcome->errorText(), error);
        // The first value is the task's result, the second the replacement inside it, which is
        // absent when a file needs no swap.
        if (error.isEmpty())
            QCOMPARE(running.outcome->value->value(), replacement);
        // One request in every row, so a failed download is not tried again.
        QCOMPARE(server.requests.size(), 1);
        QVERIFY(server.requests.first().startsWith("GET /releases/5153.pnam HTTP/1.1"));
    }

    void otherFilesAreNotReplacedAndNothingIsFetched()
    {
        const QByteArray known = modelOfLength(1'049'361, "ConcatWaveNet");
        const PnamReplacement settings{QUrl(QStringLiteral("https://127.0.0.1:9/x")), sha256(known),
                                       QByteArray(64, 'a')};
        bool fetched = false;
        const HttpsGet get = [&fetched](QUrl, int, qint64) -> QCoro::Task<std::optional<HttpsResponse>> {
            fetched = true;
            // The outer lambda is a plain function, so the flag is set at the moment of the call,
            // even if the task were never awaited. The inner coroutine captures nothing and so
            // does not depend on the temporary lambda that created it.
            return []() -> QCoro::Task<std::optional<HttpsResponse>> { co_return std::nullopt; }();
        };
        // Same length and one letter changed, so the digest has to tell the files apart. The
        // shortened file below differs in length as well.
        const QByteArray sameLength = modelOfLength(1'049'361, "ConcatWaveNeu");
        QCOMPARE(*awaitTask(_author5153Variant(sameLength, settings, get)).value, std::nullopt);
        QCOMPARE(*awaitTask(_author5153Variant(known.left(1'049'360), settings, get)).value, std::nullopt);
        QVERIFY(!fetched);
        // Only https is asked.
        const PnamReplacement plain{QUrl(QStringLiteral("http://127.0.0.1:9/x")), sha256(known), QByteArray(64, 'a')};
        FakeClock clock;
        const HttpsGet network = [&clock](QUrl url, int timeoutMs, qint64 maxBytes) {
            return httpsGet(std::move(url), timeoutMs, maxBytes, &clock);
        };
        // The file is the known one, so a swap is due. A plain http address must end in the error
        // and not in "nothing to replace".
        QCOMPARE(awaitTask(_author5153Variant(known, plain, network)).errorText(), kNotVerified);
    }
};

// Gives this test its own main() without a GUI application. The event loop needed by the waits
// above comes from the core application it creates.
QTEST_GUILESS_MAIN(TestPnamFitting)
#include "tst_pnam_fitting.moc"
