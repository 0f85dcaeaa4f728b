#include "await_task.h"
#include "browser_stand_in.h"
#include "fake_clock.h"
#include "fake_tone3000_api.h"
#include "l10n/l10n.h"
#include "services/app_settings.h"
#include "services/tone3000/t3k_platform_io.h"
#include "services/tone3000/tone3000.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <unistd.h>

namespace {

using Params = FakeTone3000Api::Params;
using Response = HttpsTestServer::Response;

// Used for broken bodies as well: the content type says JSON even when the body is HTML or empty,
// so a test decides by status and body alone what the client has to cope with.
Response jsonAnswer(int status, const QByteArray &body)
{
    return Response{status, body, "application/json", {}, 0};
}

// Without an architecture the key is left out altogether rather than set to null.
Json model(qint64 id, const char *name, std::optional<int> architecture = std::nullopt)
{
    Json json = {{"id", id}, {"name", name}, {"size", "standard"}};
    if (architecture)
        json["architecture_version"] = *architecture;
    return json;
}

// Keeps the order of the list, so a comparison with the result also checks the order in which the
// models were listed.
QList<qint64> idsOf(const QList<T3kModel> &models)
{
    QList<qint64> ids;
    for (const T3kModel &each : models)
        ids.append(each.id());
    return ids;
}

// Runs `work` with the process's standard output going to a file, and gives what it wrote.
template<typename Work>
QByteArray standardOutputOf(Work work)
{
    // The directory goes away with this function, so the text has to be read into the result
    // before returning.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("out.txt")));
    // Text already buffered belongs to the real output. Without this flush it would end up in the
    // file and in the result.
    std::fflush(stdout);
    // A second descriptor for the real output, needed because the dup2 below makes the descriptor
    // of stdout refer to the file.
    const int saved = ::dup(::fileno(stdout));
    FILE *file = std::fopen(path.constData(), "w");
    ::dup2(::fileno(file), ::fileno(stdout));
    work();
    // Must come before the descriptor is put back: whatever `work` left in the buffer would
    // otherwise go to the real output and be missing from the result.
    std::fflush(stdout);
    ::dup2(saved, ::fileno(stdout));
    ::close(saved);
    std::fclose(file);
    // Read through a second handle once the first one is closed. A file that can't be opened gives
    // an empty result.
    QFile written(QString::fromLocal8Bit(path));
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

} // namespace

// Each test gets a new service, browser and client from init(), while m_clock is one object for
// the whole run and is never set back. Tests therefore only move it forward by an amount and don't
// rely on an absolute time.
class TestTone3000 : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<FakeTone3000Api> m_api;
    std::unique_ptr<Tone3000> m_client;
    // Handed to the client as a pointer, as m_browser is. Members are destroyed in reverse order,
    // which would take both away before m_client, so cleanup() drops the client explicitly.
    FakeClock m_clock;
    std::unique_ptr<BrowserStandIn> m_browser;

    // The outcome has two layers: it holds a value when the task succeeded, and that value is
    // itself empty when the user came back without a tone.
    Outcome<std::optional<T3kTone>> signIn(const QString &format = QStringLiteral("nam"))
    {
        return awaitTask(m_client->selectTone(format));
    }
    // The picker gives no tone, so that signing in makes no request with the new tokens.
    void pickNoTone()
    {
        // The answer carries the code and the right state but no tone_id. The code is still
        // exchanged, so the client ends up signed in with a token it hasn't used yet.
        m_api->picker = [](const QString &code, const QString &state) {
            return Params{{"code", code}, {"state", state}};
        };
    }
    // Leaves the client with the first tokens, at-1 and rt-1, when it is the first sign-in of a
    // test. With the picker of the fake service left as it is, it also makes one request for tone
    // 7, which later counts have to include.
    void signInOrFail()
    {
        const auto outcome = signIn();
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QVERIFY(m_client->signedIn());
    }
    // The code exchange posts to the same path, so the path alone would count sign-ins too. Only
    // the grant_type field of the form tells a renewal apart.
    int refreshes() const
    {
        int count = 0;
        for (const HttpsTestServer::Request &request : m_api->received()) {
            if (request.path() == "/api/v1/oauth/token"
                && FakeTone3000Api::field(FakeTone3000Api::formFields(request.body), "grant_type") == "refresh_token")
                ++count;
        }
        return count;
    }

private Q_SLOTS:
    void init()
    {
        // Set for each test because signInRequired() switches to Italian and the language outlives
        // the fixture objects.
        Language::set(QStringLiteral("en"));
        m_api = std::make_unique<FakeTone3000Api>();
        QString reason;
        // Where the fake service can't start, the test is skipped with the reason instead of
        // failing.
        if (!m_api->start(&reason))
            QSKIP(qPrintable(reason));
        m_api->addTone({{"id", 7},
                        {"title", "Plexi Crunch"},
                        {"user", {{"display_name", "Aldo"}, {"username", "aldo77"}}},
                        {"gear", "amp"},
                        {"format", "nam"},
                        {"license", "CC-BY"}});
        // The two models differ in architecture so that both listings of models() matter: the
        // plain one has 71 and 72, the one for architecture 2 only 71, which must not appear
        // twice.
        m_api->addModel(7, model(71, "Crunch", 2), QStringLiteral("crunch.nam"), "model-71");
        m_api->addModel(7, model(72, "Edge", 1), QStringLiteral("edge.nam"), "model-72");
        m_browser = std::make_unique<BrowserStandIn>();
        // The client gets plain pointers, so the browser has to exist before it, and both browser
        // and clock have to outlive it.
        m_client = std::make_unique<Tone3000>(m_api->base(), m_api->clientId, m_browser.get(), &m_clock);
    }
    void cleanup()
    {
        // The client goes before the service it talks to. The browser stays until the next init()
        // replaces it, and by then no client is left that was given its address.
        m_client.reset();
        m_api.reset();
    }

    void exceptionText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("with status") << "download failed" << 404 << "TONE3000: download failed (404)";
        // A status of -1 stands for none: exceptionText() turns a negative number into an empty
        // optional, and the brackets disappear from the text.
        QTest::newRow("without status") << "state_mismatch" << -1 << "TONE3000: state_mismatch";
    }
    void exceptionText()
    {
        QFETCH(QString, message);
        QFETCH(int, status);
        QFETCH(QString, text);
        const Tone3000Exception error(message, status < 0 ? std::nullopt : std::optional<int>(status));
        // message() is the text for display, with prefix and status, while reason() stays exactly
        // as passed in.
        QCOMPARE(error.message(), text);
        QCOMPARE(error.reason(), message);
    }

    void challengeOfRfc7636Example()
    {
        const QByteArray octets =
            QByteArray::fromHex("7418dfb49799e0254ffa607dd8adbbba16d4254d69d6bff05b58055853848d79");
        const QString verifier = Tone3000::_b64(octets);
        // Checks the URL-safe alphabet, with `-` and `_`, and that no `=` padding is added.
        QCOMPARE(verifier, QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
        // The challenge is computed from the 43-character text, not from the octets behind it.
        // Hashing the octets would give another value, and a service could not match it with the
        // verifier it receives.
        QCOMPARE(Tone3000::_challenge(verifier), QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    }

    void randomTexts()
    {
        static const QRegularExpression base64Url(QStringLiteral("^[A-Za-z0-9_-]+$"));
        const QString verifier = Tone3000::_random(32);
        // The argument counts random bytes, not characters. 32 bytes are 256 bits, and at 6 bits a
        // character that takes 43 characters; 16 bytes are 128 bits and take 22.
        QCOMPARE(verifier.size(), 43);
        QCOMPARE(Tone3000::_random(16).size(), 22);
        QVERIFY(base64Url.match(verifier).hasMatch());
        QVERIFY(Tone3000::_random(32) != verifier);
    }

    // Follows one complete sign-in: authorize page, loopback callback, code exchange, then the
    // request for the picked tone.
    void signInThroughTheBrowser()
    {
        QSignalSpy signedIn(m_client.get(), &Tone3000::signedInChanged);
        const auto outcome = signIn(QStringLiteral("ir"));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QVERIFY(outcome.value->has_value());
        QCOMPARE((*outcome.value)->id(), qint64(7));
        QCOMPARE((*outcome.value)->title(), QStringLiteral("Plexi Crunch"));
        QVERIFY(m_client->signedIn());
        // One signal for the whole sign-in, although a code exchange and a tone request both lie
        // behind it.
        QCOMPARE(signedIn.size(), 1);

        // The browser went to the sign-in page, asked the loopback server for its icon and
        // then brought the code back.
        QCOMPARE(m_browser->opened.size(), 1);
        QCOMPARE(m_browser->opened.first().path(), QStringLiteral("/api/v1/oauth/authorize"));
        // The loopback server answers a path other than the callback with 404 and must go on
        // waiting. If the icon request ended the wait, the code would never arrive.
        QCOMPARE(m_browser->iconStatus, 404);
        QCOMPARE(m_browser->callbackStatus, 200);
        QCOMPARE(m_browser->callbackContentType, QByteArray("text/html; charset=utf-8"));
        // The expected page is Italian although init() chose English, so this text does not follow
        // the language setting.
        QVERIFY(QString::fromUtf8(m_browser->callbackPage)
                    .contains(QStringLiteral("Fatto. Puoi chiudere questa finestra e tornare all\u2019app Brevado.")));

        // A copy, because the second sign-in at the end overwrites lastAuthorize and its state is
        // compared with this one.
        const Params query = m_api->lastAuthorize;
        QStringList names;
        for (const auto &[name, value] : query)
            names.append(name);
        // Comparing lists fixes the order of the parameters too, not just their presence.
        QCOMPARE(names, QStringList({"client_id", "redirect_uri", "response_type", "code_challenge",
                                     "code_challenge_method", "state", "prompt", "menubar", "preview", "format"}));
        const auto param = [&query](const char *name) { return FakeTone3000Api::field(query, name); };
        QCOMPARE(param("client_id"), m_api->clientId);
        // Only the start and the end are checked because the port between them differs from run to
        // run.
        QVERIFY(param("redirect_uri").startsWith(QStringLiteral("http://127.0.0.1:")));
        QVERIFY(param("redirect_uri").endsWith(QStringLiteral("/callback")));
        QCOMPARE(param("response_type"), QStringLiteral("code"));
        QCOMPARE(param("code_challenge_method"), QStringLiteral("S256"));
        QCOMPARE(param("state").size(), 22);
        QCOMPARE(param("prompt"), QStringLiteral("select_tone"));
        QCOMPARE(param("menubar"), QStringLiteral("true"));
        QCOMPARE(param("preview"), QStringLiteral("true"));
        QCOMPARE(param("format"), QStringLiteral("ir"));

        // The code exchange: the form in order, the verifier of the challenge, no token.
        const QList<HttpsTestServer::Request> &received = m_api->received();
        // The three are the authorize page, the code exchange and the tone request. The callback
        // isn't among them since it goes to the client's own loopback server.
        QCOMPARE(received.size(), 3);
        QCOMPARE(received[1].method, QByteArray("POST"));
        QCOMPARE(received[1].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QVERIFY(received[1].header("Authorization").isEmpty());
        const Params form = FakeTone3000Api::formFields(received[1].body);
        names.clear();
        for (const auto &[name, value] : form)
            names.append(name);
        QCOMPARE(names, QStringList({"grant_type", "code", "code_verifier", "redirect_uri", "client_id"}));
        QCOMPARE(FakeTone3000Api::field(form, "code_verifier").size(), 43);
        // Ties the two halves together: the verifier sent now must hash to the challenge sent with
        // the authorize page, or the service could not tell that both came from the same client.
        QCOMPARE(Tone3000::_challenge(FakeTone3000Api::field(form, "code_verifier")), param("code_challenge"));
        // The whole address has to be the same in both requests, including the port.
        QCOMPARE(FakeTone3000Api::field(form, "redirect_uri"), param("redirect_uri"));
        QCOMPARE(received[2].target, QByteArray("/api/v1/tones/7"));
        QCOMPARE(received[2].header("Authorization"), QByteArray("Bearer at-1"));

        // Each sign-in is new: new state, new verifier, new tokens.
        const auto again = signIn();
        QVERIFY(again.ok());
        QVERIFY(FakeTone3000Api::field(m_api->lastAuthorize, "state") != param("state"));
        // The last request is the tone request of the second sign-in, so it has to carry the
        // second token and not the one still held from the first.
        QCOMPARE(m_api->received().last().header("Authorization"), QByteArray("Bearer at-2"));
    }

    // The rows fix which part of the answer wins. `closed` is looked at before the state, so even
    // a forged state gives no error. After that a wrong or absent state stops everything, whatever
    // else came along.
    void pickerAnswers_data()
    {
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("toneGiven");
        QTest::addColumn<bool>("exchanged");
        QTest::newRow("closed without state") << QStringList{"closed=true"} << "" << false << false;
        QTest::newRow("closed with another state")
            << QStringList{"closed=true", "state=forged", "code={code}"} << "" << false << false;
        QTest::newRow("another state") << QStringList{"code={code}", "state=forged", "tone_id=7"}
                                       << "TONE3000: state_mismatch" << false << false;
        QTest::newRow("no state") << QStringList{"code={code}", "tone_id=7"} << "TONE3000: state_mismatch" << false
                                  << false;
        // Cancelling matters only when no code came: without one the result is empty and not
        // missing_code. The next row has a code, so it is exchanged and the tone is given as
        // usual.
        QTest::newRow("cancelled without code")
            << QStringList{"canceled=true", "state={state}"} << "" << false << false;
        QTest::newRow("cancelled with a code")
            << QStringList{"canceled=true", "code={code}", "state={state}", "tone_id=7"} << "" << true << true;
        QTest::newRow("error") << QStringList{"error=access_denied", "state={state}"} << "TONE3000: access_denied"
                               << false << false;
        QTest::newRow("no code") << QStringList{"state={state}", "tone_id=7"} << "TONE3000: missing_code" << false
                                 << false;
        // Signed in and without an error, yet the inner optional is empty. This is the answer
        // pickNoTone() uses.
        QTest::newRow("signed in without a tone") << QStringList{"code={code}", "state={state}"} << "" << false << true;
    }
    void pickerAnswers()
    {
        QFETCH(QStringList, answer);
        QFETCH(QString, error);
        QFETCH(bool, toneGiven);
        QFETCH(bool, exchanged);
        m_api->picker = [answer](const QString &code, const QString &state) {
            Params params;
            // Each pair is copied because the captured list is const and the placeholders are
            // filled in anew for the code and state of this sign-in.
            for (QString pair : answer) {
                pair.replace(QStringLiteral("{code}"), code).replace(QStringLiteral("{state}"), state);
                // Splits at the first `=` only, so a value may contain further ones: `closed=true`
                // gives the name `closed` and the value `true`.
                params.append({pair.section('=', 0, 0), pair.section('=', 1)});
            }
            return params;
        };
        const auto outcome = signIn();
        QCOMPARE(outcome.errorText(), error);
        // A failed task holds no value, so the inner optional may be looked at only when no error
        // is expected.
        if (error.isEmpty())
            QCOMPARE(outcome.value->has_value(), toneGiven);
        // An answer that is refused or cancelled must not use up the code, so the token address
        // isn't called at all.
        QCOMPARE(m_api->count("POST", "/api/v1/oauth/token"), exchanged ? 1 : 0);
        QCOMPARE(m_client->signedIn(), exchanged);
        QTRY_COMPARE(m_browser->callbackStatus, 200);
    }

    void codeExchangeFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("service error") << 400 << QByteArray(R"({"error":"invalid_grant"})")
                                       << "TONE3000: invalid_grant (400)";
        // Without a usable `error` field, be it absent or null, the client falls back to its own
        // token_exchange_failed.
        QTest::newRow("not JSON") << 500 << QByteArray("<html>oops</html>") << "TONE3000: token_exchange_failed (500)";
        QTest::newRow("null error") << 400 << QByteArray(R"({"error":null})")
                                    << "TONE3000: token_exchange_failed (400)";
        // An error that isn't a text is shown as compact JSON instead of being dropped.
        QTest::newRow("error not a text")
            << 403 << QByteArray(R"({"error":{"code":9}})") << "TONE3000: {\"code\":9} (403)";
        QTest::newRow("tokens not an object") << 200 << QByteArray("[]") << "TONE3000: the answer is not an object";
        QTest::newRow("expiry not a number")
            << 200 << QByteArray(R"({"access_token":"a","refresh_token":"r","expires_in":"soon"})")
            << "TONE3000: \"expires_in\" is not a number";
        // An empty text means that the wording isn't compared, only the type of the error.
        QTest::newRow("damaged JSON") << 200 << QByteArray("{\"access_token\":") << "";
    }
    void codeExchangeFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // Gives the client tokens to lose. The one-time answer is set afterwards, so it meets the
        // second exchange and not this one.
        signInOrFail();
        m_api->answerOnce("POST /api/v1/oauth/token", jsonAnswer(status, body));
        const auto outcome = signIn();
        QVERIFY(!outcome.ok());
        if (!error.isEmpty())
            QCOMPARE(outcome.errorText(), error);
        // A refusal by the service and an unreadable success are different types: status 200 with
        // a bad body is a FormatError, every other status here a Tone3000Exception.
        if (status != 200)
            QVERIFY(outcome.failedWith<Tone3000Exception>());
        else
            QVERIFY(outcome.failedWith<FormatError>());
        // The tokens of the earlier sign-in stay and still work.
        QVERIFY(m_client->signedIn());
        QVERIFY(awaitTask(m_client->tone(QStringLiteral("7"))).ok());
        QCOMPARE(m_api->received().last().header("Authorization"), QByteArray("Bearer at-1"));
    }

    // The tokens are kept before the tone is asked for, so the outcome is a failure while the
    // client is signed in. A caller can't conclude from a failed selectTone() that nobody is
    // signed in.
    void toneFailureAfterTheExchangeKeepsTheSignIn()
    {
        m_api->answerOnce("GET /api/v1/tones/7", jsonAnswer(404, R"({"error":"Tone not found"})"));
        const auto outcome = signIn();
        QCOMPARE(outcome.errorText(), QStringLiteral("TONE3000: Tone not found (404)"));
        QVERIFY(m_client->signedIn());
    }

    void browserThatCannotOpen()
    {
        m_browser->starts = false;
        const auto outcome = signIn();
        QVERIFY(outcome.failedWith<StateError>());
        QCOMPARE(outcome.errorText(), QStringLiteral("Impossibile aprire il browser per TONE3000."));
        QVERIFY(!m_client->signedIn());
    }

    void signInNeverComesBack()
    {
        // An id the fake service doesn't know. The authorize page answers 400 and never redirects
        // to the loopback server, which leaves only the time limit to end the sign-in.
        m_client =
            std::make_unique<Tone3000>(m_api->base(), QStringLiteral("t3k_pub_unknown"), m_browser.get(), &m_clock);
        auto running = startTask(m_client->selectTone(QStringLiteral("nam")));
        // The page has to be reached before the clock jumps, so that the sign-in is already under
        // way when its time runs out.
        QTRY_COMPARE(m_browser->signInStatus, 400);
        // 600'000 ms are the 10 minutes named in the message.
        m_clock.advance(600'000);
        const auto outcome = running.wait();
        QVERIFY(outcome.failedWith<TimeoutError>());
        QCOMPARE(outcome.errorText(), QStringLiteral("Accesso TONE3000 non completato entro 10 minuti"));
        QVERIFY(!m_client->signedIn());
    }

    void clientIdMissing()
    {
        m_client = std::make_unique<Tone3000>(m_api->base(), QString(), m_browser.get(), &m_clock);
        const auto outcome = signIn();
        QCOMPARE(outcome.errorText(), QStringLiteral("TONE3000: publishable key (T3K_PUBLISHABLE_KEY) not set"));
        // The key is checked before anything visible happens, so the user isn't sent to a page
        // that could only refuse.
        QVERIFY(m_browser->opened.isEmpty());
    }

    void signInRequired()
    {
        // This message does follow the language: renewalFailures() expects the same refusal in
        // English.
        Language::set(QStringLiteral("it"));
        const auto outcome = awaitTask(m_client->tone(QStringLiteral("7")));
        QCOMPARE(outcome.errorText(), QStringLiteral("TONE3000: accesso richiesto (401)"));
        // The 401 comes from the client itself. Without tokens it sends no request.
        QVERIFY(m_api->received().isEmpty());
    }

    // The rows fit a margin of 60 seconds: a token with less time left is renewed before use, one
    // with more is used as it is.
    void renewsBeforeExpiry_data()
    {
        QTest::addColumn<double>("expiresIn");
        QTest::addColumn<int>("laterMs");
        QTest::addColumn<int>("renewals");
        QTest::newRow("expires in 30 s") << 30.0 << 0 << 1;
        QTest::newRow("expires in 90 s") << 90.0 << 0 << 0;
        // The lifetime is cut to 60 whole seconds. After the 1 ms that the test adds, 59.999 s are
        // left and the token is renewed; with the fraction kept, 60.899 s would be left and it
        // would not be.
        QTest::newRow("fraction of a second dropped") << 60.9 << 0 << 1;
        // After 31.001 s there are 58.999 s left of the 90, so a token that was good at first has
        // come within the margin.
        QTest::newRow("90 s, 31 s later") << 90.0 << 31'000 << 1;
    }
    void renewsBeforeExpiry()
    {
        QFETCH(double, expiresIn);
        QFETCH(int, laterMs);
        QFETCH(int, renewals);
        m_api->expiresIn = expiresIn;
        // With a tone picked, the sign-in's own tone request would already renew a token this
        // short-lived, and the counts and token numbers below would be off.
        pickNoTone();
        signInOrFail();
        m_clock.advance(laterMs);
        // Moves a token with exactly 60 s left just inside the margin, so the row with the dropped
        // fraction doesn't hang on how equality is treated.
        m_clock.advance(1);
        const auto outcome = awaitTask(m_client->tone(QStringLiteral("7")));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(refreshes(), renewals);
        QCOMPARE(m_api->received().last().header("Authorization"),
                 QByteArray(renewals ? "Bearer at-2" : "Bearer at-1"));
        if (renewals) {
            // The tone request is the last one received, so the renewal that had to precede it is
            // the one before.
            const HttpsTestServer::Request &renewal = m_api->received()[m_api->received().size() - 2];
            const Params form = FakeTone3000Api::formFields(renewal.body);
            // Fields are compared in order. The renewal names the client but carries no secret, as
            // the code exchange does.
            QCOMPARE(
                form,
                (Params{{"grant_type", "refresh_token"}, {"refresh_token", "rt-1"}, {"client_id", m_api->clientId}}));
        }
    }

    void concurrentRequestsShareOneRenewal()
    {
        // Only the first token is short-lived. The renewed one gets an hour, so that requests sent
        // after the renewal, such as the second listing of models(), don't start another.
        m_api->expiresIn = 30;
        pickNoTone();
        signInOrFail();
        m_api->expiresIn = 3600;
        // Keeps the renewal open while the other two tasks start, so all three find the same
        // expiring token and have to wait for one result.
        m_api->tokenDelayMs = 200;
        T3kModel crunch({{"id", 71},
                         {"name", "Crunch"},
                         {"model_url", m_api->fileUrl(71, QStringLiteral("crunch.nam")).toStdString()}});
        auto tone = startTask(m_client->tone(QStringLiteral("7")));
        auto models = startTask(m_client->models(7));
        auto file = startTask(m_client->download(crunch));
        QVERIFY2(tone.wait().ok(), qPrintable(tone.outcome->errorText()));
        QVERIFY2(models.wait().ok(), qPrintable(models.outcome->errorText()));
        QVERIFY2(file.wait().ok(), qPrintable(file.outcome->errorText()));
        QCOMPARE(*file.outcome->value, QByteArray("model-71"));
        // More than one would mean that tasks renewed side by side, each with the same refresh
        // token.
        QCOMPARE(refreshes(), 1);
    }

    void concurrentRejectionsShareOneRenewal()
    {
        signInOrFail();
        // The client can't know about this: by its own clock the token is still good, so both
        // requests go out and are answered with 401.
        m_api->revokeAccessToken();
        // Long enough for the second 401 to arrive while the renewal started by the first is still
        // running.
        m_api->tokenDelayMs = 300;
        auto first = startTask(m_client->tone(QStringLiteral("7")));
        auto second = startTask(m_client->tone(QStringLiteral("7")));
        QVERIFY2(first.wait().ok(), qPrintable(first.outcome->errorText()));
        QVERIFY2(second.wait().ok(), qPrintable(second.outcome->errorText()));
        QCOMPARE(refreshes(), 1);
        // One request comes from the sign-in. Each of the two tasks then sends two, the rejected
        // one and its repetition with the new token.
        QCOMPARE(m_api->count("GET", "/api/v1/tones/7"), 1 + 4);
    }

    void rejectedAgainAfterRenewal()
    {
        signInOrFail();
        m_api->answerOnce("GET /api/v1/tones/7", jsonAnswer(401, R"({"error":"unauthorized"})"));
        // One-time answers for the same address are used up in the order they were added, so this
        // one meets the repetition after the renewal.
        m_api->answerOnce("GET /api/v1/tones/7", jsonAnswer(401, R"({"error":"still unauthorized"})"));
        const auto outcome = awaitTask(m_client->tone(QStringLiteral("7")));
        QCOMPARE(outcome.errorText(), QStringLiteral("TONE3000: still unauthorized (401)"));
        QCOMPARE(refreshes(), 1);
        // One request from the sign-in, then the rejected one and a single repetition. A second
        // 401 is handed to the caller, which keeps a service that always refuses from causing
        // endless renewals.
        QCOMPARE(m_api->count("GET", "/api/v1/tones/7"), 1 + 2);
        // Still signed in: the renewal itself succeeded.
        QVERIFY(m_client->signedIn());
    }

    void renewalFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("signedOut");
        // A 400 or 401 means the refresh token itself is refused, so the tokens are dropped. A 500
        // says nothing about them, so they stay for another try. The service's own invalid_grant
        // doesn't appear in the text in either case.
        QTest::newRow("refused") << 400 << "TONE3000: session expired, sign in again (400)" << true;
        QTest::newRow("unauthorized") << 401 << "TONE3000: session expired, sign in again (401)" << true;
        QTest::newRow("server error") << 500 << "TONE3000: could not renew the sign-in (500)" << false;
    }
    void renewalFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(bool, signedOut);
        m_api->expiresIn = 30;
        pickNoTone();
        signInOrFail();
        // Created after the sign-in, so it counts only a change caused by the failed renewal.
        QSignalSpy signedIn(m_client.get(), &Tone3000::signedInChanged);
        m_api->answerOnce("POST /api/v1/oauth/token", jsonAnswer(status, R"({"error":"invalid_grant"})"));
        const auto outcome = awaitTask(m_client->tone(QStringLiteral("7")));
        QCOMPARE(outcome.errorText(), error);
        QCOMPARE(m_client->signedIn(), !signedOut);
        QCOMPARE(signedIn.size(), signedOut ? 1 : 0);

        const qsizetype requests = m_api->received().size();
        // Signed out, this has to fail without a request. After the 500 the one-time answer is
        // used up, so the renewal now succeeds and the models arrive.
        const auto next = awaitTask(m_client->models(7));
        if (signedOut) {
            QCOMPARE(next.errorText(), QStringLiteral("TONE3000: sign-in required (401)"));
            QCOMPARE(m_api->received().size(), requests);
        } else {
            QVERIFY2(next.ok(), qPrintable(next.errorText()));
        }
    }

    // The second listing is optional as a whole but not in its parts: if it fails or has no list
    // it is ignored, while a list with a damaged element makes the entire call fail.
    void modelsOfBothListings_data()
    {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<QString>("error");
        const QByteArray first = R"({"data":[{"id":1,"name":"A"},{"id":2,"name":"B first"}]})";
        // Id 2 is in both listings and keeps its first place and its first name. The 4.0 is
        // accepted as id 4 and goes to the end, giving 1, 2, 4.
        QTest::newRow("new ones added, known ones kept where first listed")
            << QByteArray(R"({"data":[{"id":2,"name":"B again"},{"id":4.0,"name":"D"}]})") << QList<qint64>{1, 2, 4}
            << "";
        // Not a body but a mark: modelsOfBothListings() turns this value into an answer with
        // status 500.
        QTest::newRow("second fails") << QByteArray("500") << QList<qint64>{1, 2} << "";
        QTest::newRow("second not an object") << QByteArray("[1]") << QList<qint64>{1, 2} << "";
        QTest::newRow("second without a list") << QByteArray(R"({"data":{"id":9}})") << QList<qint64>{1, 2} << "";
        QTest::newRow("element not an object")
            << QByteArray(R"({"data":[3]})") << QList<qint64>{} << "TONE3000: the answer is not an object";
        QTest::newRow("id not a number") << QByteArray(R"({"data":[{"id":"x"}]})") << QList<qint64>{}
                                         << "TONE3000: \"id\" is not a number";
    }
    void modelsOfBothListings()
    {
        QFETCH(QByteArray, second);
        QFETCH(QList<qint64>, ids);
        QFETCH(QString, error);
        signInOrFail();
        // The query is part of the key, which is what lets the two listings, alike in their path,
        // get different answers.
        m_api->answerOnce("GET /api/v1/models?tone_id=7&page_size=300",
                          jsonAnswer(200, R"({"data":[{"id":1,"name":"A"},{"id":2,"name":"B first"}]})"));
        m_api->answerOnce("GET /api/v1/models?tone_id=7&page_size=300&architecture=2",
                          second == "500" ? jsonAnswer(500, "down") : jsonAnswer(200, second));
        const auto outcome = awaitTask(m_client->models(7));
        QCOMPARE(outcome.errorText(), error);
        if (!error.isEmpty())
            return;
        QCOMPARE(idsOf(*outcome.value), ids);
        // Shows that the entry of the first listing was kept and not replaced by the later one
        // with the same id.
        QCOMPARE(outcome.value->at(1).name(), QStringLiteral("B first"));
    }

    void modelsFirstListingFails()
    {
        signInOrFail();
        m_api->answerOnce("GET /api/v1/models?tone_id=7&page_size=300", jsonAnswer(503, "busy"));
        const auto outcome = awaitTask(m_client->models(7));
        QCOMPARE(outcome.errorText(), QStringLiteral("TONE3000: request failed (503)"));
        // The count goes by path, without the query, so it covers both listings: when the first
        // fails, the second isn't asked for.
        QCOMPARE(m_api->count("GET", "/api/v1/models"), 1);
    }

    void modelsReadTheFirstPageOnly()
    {
        // Ids run from 1000 to 1304, and the odd ones have architecture 2. That is 152 of 305, few
        // enough for one page of the second listing.
        for (int i = 0; i < 305; ++i)
            m_api->addModel(9, model(1000 + i, "Take", i % 2 ? 2 : 1), QStringLiteral("take.nam"), "x");
        signInOrFail();
        const auto outcome = awaitTask(m_client->models(9));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        // 300 of the first listing, then the architecture-2 ones the first page lacked.
        QCOMPARE(outcome.value->size(), 300 + 2);
        QCOMPARE(outcome.value->first().id(), qint64(1000));
        QCOMPARE(outcome.value->last().id(), qint64(1303));
        QStringList targets;
        for (const HttpsTestServer::Request &request : m_api->received()) {
            if (request.path() == "/api/v1/models")
                targets.append(QString::fromUtf8(request.target));
        }
        // Two requests and no more: no further page is read, even though the first listing was cut
        // off.
        QCOMPARE(targets, QStringList({"/api/v1/models?tone_id=9&page_size=300",
                                       "/api/v1/models?tone_id=9&page_size=300&architecture=2"}));
    }

    // An id can't reach another address of the service, because slash, question mark, hash and
    // percent sign are all encoded. The last row has its percent sign encoded again, so `%2F`
    // stays text and doesn't become a slash.
    void toneIdIsOnePathSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("number") << "7" << QByteArray("/api/v1/tones/7");
        QTest::newRow("climbing") << "../models" << QByteArray("/api/v1/tones/..%2Fmodels");
        // Dots need no encoding, and a path segment of only `.` or `..` would be resolved away.
        // These ids are refused instead, which the empty target marks.
        QTest::newRow("dot dot") << ".." << QByteArray();
        QTest::newRow("dot") << "." << QByteArray();
        QTest::newRow("query") << "7?x=1&y" << QByteArray("/api/v1/tones/7%3Fx%3D1%26y");
        QTest::newRow("fragment and blank") << "7#a b" << QByteArray("/api/v1/tones/7%23a%20b");
        QTest::newRow("encoded slash") << "%2F" << QByteArray("/api/v1/tones/%252F");
    }
    void toneIdIsOnePathSegment()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, target);
        signInOrFail();
        const qsizetype before = m_api->received().size();
        const auto outcome = awaitTask(m_client->tone(id));
        if (target.isEmpty()) {
            QCOMPARE(outcome.errorText(), QStringLiteral("TONE3000: request failed"));
            QCOMPARE(m_api->received().size(), before);
        } else {
            // Only the address is checked. Several of these ids name no tone, so the outcome
            // itself may be a failure.
            QCOMPARE(m_api->received().last().target, target);
        }
    }

    void deprecationNotice()
    {
        signInOrFail();
        // Set after the sign-in, whose own tone request would otherwise print the notice outside
        // the capture.
        m_api->deprecations = "page_size above 100 ends 2026-06-01";
        const QByteArray printed = standardOutputOf([this] { QVERIFY(awaitTask(m_client->tone("7")).ok()); });
        // The notice names the address without the leading /api/v1, and the whole output is
        // compared, so one request must print one line.
        QCOMPARE(printed, QByteArray("TONE3000 deprecations for /tones/7: page_size above 100 ends 2026-06-01\n"));
    }

    void downloadAndSave()
    {
        // Calls signIn() directly because the picked tone is needed further down for the file
        // name.
        const auto picked = signIn();
        QVERIFY(picked.ok());
        const auto models = awaitTask(m_client->models(7));
        QVERIFY(models.ok());
        QCOMPARE(idsOf(*models.value), (QList<qint64>{71, 72}));
        const T3kModel &crunch = models.value->first();
        const auto bytes = awaitTask(m_client->download(crunch));
        QVERIFY2(bytes.ok(), qPrintable(bytes.errorText()));
        QCOMPARE(*bytes.value, QByteArray("model-71"));
        // The file address gets the token like the other requests do, which is why
        // downloadFailures() is strict about where it may point.
        QCOMPARE(m_api->received().last().header("Authorization"), QByteArray("Bearer at-1"));

        QTemporaryDir home;
        // A null result means the variable was not set at all. The guard then removes it again,
        // since an empty value is not the same as none.
        const QByteArray oldProfile = qgetenv("USERPROFILE");
        auto restore =
            qScopeGuard([&] { oldProfile.isNull() ? qunsetenv("USERPROFILE") : qputenv("USERPROFILE", oldProfile); });
        // Sends the save into a temporary directory. The guard is declared after `home`, so the
        // variable is put back before that directory is deleted.
        qputenv("USERPROFILE", QFile::encodeName(home.path()));
        const QString name = crunch.fileName(**picked.value);
        // Title and model name become lower case with dashes, two dashes join them, and the
        // extension comes from the model's address.
        QCOMPARE(name, QStringLiteral("plexi-crunch--crunch.nam"));
        const auto saved = awaitTask(t3kSaveFile(name, *bytes.value));
        QVERIFY2(saved.ok(), qPrintable(saved.errorText()));
        QFile file(*saved.value);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("model-71"));
    }

    void downloadFailures_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QList<Response>>("answers");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("reached");
        // The port is a placeholder because data functions run before init(), when there is no
        // service to ask yet.
        const QString file = QStringLiteral("https://127.0.0.1:{port}/api/v1/files/71/crunch.nam");
        // `reached` counts the requests for the file, which separates an answer that was bad from
        // an address that was never tried.
        QTest::newRow("not found") << file << QList<Response>{jsonAnswer(404, "")} << "TONE3000: download failed (404)"
                                   << 1;
        QTest::newRow("server error") << file << QList<Response>{jsonAnswer(500, R"({"error":"boom"})")}
                                      << "TONE3000: download failed (500)" << 1;
        // The first 401 leads to a renewal and one repetition, hence two requests.
        QTest::newRow("rejected twice") << file << QList<Response>{jsonAnswer(401, ""), jsonAnswer(401, "")}
                                        << "TONE3000: download failed (401)" << 2;
        // localhost leads to the same server, yet the host name differs from that of the service,
        // and that alone is enough for the redirect not to be followed. The 302 itself is then
        // reported.
        const Response elsewhere{
            302, {}, "text/html", {{"Location", "https://localhost:{port}/api/v1/files/71/crunch.nam"}}, 0};
        QTest::newRow("redirect to another host")
            << file << QList<Response>{elsewhere} << "TONE3000: download failed (302)" << 1;
        // From here on the address is refused before anything is sent, so there is no status in
        // the text. Scheme, host and port must all be those of the service, and a relative address
        // isn't completed.
        QTest::newRow("plain http") << "http://127.0.0.1:{port}/api/v1/files/71/crunch.nam" << QList<Response>{}
                                    << "TONE3000: download failed" << 0;
        QTest::newRow("another host") << "https://localhost:{port}/api/v1/files/71/crunch.nam" << QList<Response>{}
                                      << "TONE3000: download failed" << 0;
        QTest::newRow("another port") << "https://127.0.0.1:1/api/v1/files/71/crunch.nam" << QList<Response>{}
                                      << "TONE3000: download failed" << 0;
        QTest::newRow("relative") << "/api/v1/files/71/crunch.nam" << QList<Response>{} << "TONE3000: download failed"
                                  << 0;
    }
    void downloadFailures()
    {
        QFETCH(QString, address);
        QFETCH(QList<Response>, answers);
        QFETCH(QString, error);
        QFETCH(int, reached);
        signInOrFail();
        const QByteArray port = QByteArray::number(m_api->base().port());
        // Copies each answer because the Location header still holds the placeholder for the port.
        for (Response answer : answers) {
            for (auto &[name, value] : answer.headers)
                value.replace("{port}", port);
            m_api->answerOnce("GET /api/v1/files/71/crunch.nam", answer);
        }
        address.replace(QStringLiteral("{port}"), QString::fromLatin1(port));
        const auto outcome =
            awaitTask(m_client->download(T3kModel({{"id", 71}, {"model_url", address.toStdString()}})));
        QCOMPARE(outcome.errorText(), error);
        QCOMPARE(m_api->count("GET", "/api/v1/files/71/crunch.nam"), reached);
        // Nothing went to another host name, not even through the same server.
        for (const HttpsTestServer::Request &request : m_api->received())
            QVERIFY2(request.header("Host").startsWith("127.0.0.1:"), request.header("Host").constData());
    }

    void redirectOnTheSameHostKeepsTheToken()
    {
        signInOrFail();
        // The address is relative and so stays on the same host. This redirect is followed with
        // the token, unlike the one in downloadFailures().
        Response moved{302, {}, "text/html", {{"Location", "/api/v1/files/72/edge.nam"}}, 0};
        m_api->answerOnce("GET /api/v1/files/71/crunch.nam", moved);
        const auto outcome = awaitTask(m_client->download(
            T3kModel({{"id", 71}, {"model_url", m_api->fileUrl(71, QStringLiteral("crunch.nam")).toStdString()}})));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        // The content of the other file proves that the redirect was followed.
        QCOMPARE(*outcome.value, QByteArray("model-72"));
        QCOMPARE(m_api->received().last().header("Authorization"), QByteArray("Bearer at-1"));
    }

    void connectionFailure()
    {
        signInOrFail();
        // Stops the service while the client keeps its address, so the request has nothing to
        // connect to. cleanup() can reset the empty pointer again without effect.
        m_api.reset();
        const auto outcome = awaitTask(m_client->tone(QStringLiteral("7")));
        QVERIFY(outcome.failedWith<Tone3000ConnectionError>());
        QVERIFY(!outcome.errorText().isEmpty());
        // An unreachable service says nothing about the tokens, so they are kept.
        QVERIFY(m_client->signedIn());
    }

    // The extension is what follows the last dot of the last path segment after decoding. It must
    // be 1 to 16 ASCII letters or digits and keeps its case; otherwise the name goes without one.
    // An address that can't be parsed is no error.
    void fileName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("fileName");
        const QString t = QStringLiteral("My Tone!");
        const QString n = QStringLiteral("Clean #1");
        QTest::newRow("example") << t << n << "https://x/m/rig.NAM"
                                 << "my-tone--clean-1.NAM";
        // The query has a dot of its own, which must not count.
        QTest::newRow("with a query") << t << n << "https://x/m/rig.NAM?sig=a.b"
                                      << "my-tone--clean-1.NAM";
        QTest::newRow("no dot") << t << n << "https://x/m/rig"
                                << "my-tone--clean-1";
        QTest::newRow("last dot counts") << t << n << "https://x/m/rig.v2.wav"
                                         << "my-tone--clean-1.wav";
        QTest::newRow("dot in a folder only") << t << n << "https://x/m.d/rig"
                                              << "my-tone--clean-1";
        QTest::newRow("encoded dot") << t << n << "https://x/m/rig%2Enam"
                                     << "my-tone--clean-1.nam";
        QTest::newRow("encoded slash") << t << n << "https://x/m/rig.n%2Fam"
                                       << "my-tone--clean-1";
        QTest::newRow("encoded backslash") << t << n << "https://x/m/rig.n%5Cam"
                                           << "my-tone--clean-1";
        QTest::newRow("control character") << t << n << "https://x/m/rig.n%0Aam"
                                           << "my-tone--clean-1";
        // Decoded, the segment is `rig.../../x`. What follows the last dot is `/x`, and the slash
        // rules it out, so the name can't lead into another directory.
        QTest::newRow("climbing extension") << t << n << "https://x/m/rig.%2E%2E%2F%2E%2E%2Fx"
                                            << "my-tone--clean-1";
        QTest::newRow("not letters or digits") << t << n << "https://x/m/rig.n-am"
                                               << "my-tone--clean-1";
        QTest::newRow("not ASCII") << t << n << "https://x/m/rig.n%C3%A0m"
                                   << "my-tone--clean-1";
        QTest::newRow("16 characters") << t << n << "https://x/rig.abcdefghijklmnop"
                                       << "my-tone--clean-1.abcdefghijklmnop";
        QTest::newRow("17 characters") << t << n << "https://x/rig.abcdefghijklmnopq"
                                       << "my-tone--clean-1";
        QTest::newRow("dot alone") << t << n << "https://x/rig."
                                   << "my-tone--clean-1";
        QTest::newRow("no segment") << t << n << "https://x"
                                    << "my-tone--clean-1";
        QTest::newRow("unparseable") << t << n << "http://[::1"
                                     << "my-tone--clean-1";
        // Nothing of the title is left, but the two joining dashes stay.
        QTest::newRow("punctuation title") << "!!!" << n << "https://x/a.nam"
                                           << "--clean-1.nam";
        // Every run of characters other than a-z and 0-9 becomes a single dash, and dashes at the
        // ends go. `Ünïcode  Töne` turns into `-n-code-t-ne` and then `n-code-t-ne`.
        QTest::newRow("letters beyond ASCII") << "Ünïcode  Töne"
                                              << "Ämp"
                                              << "https://x/a.nam"
                                              << "n-code-t-ne--mp.nam";
        QTest::newRow("dashes kept inside") << "--a--b--"
                                            << "c"
                                            << "https://x/a.nam"
                                            << "a-b--c.nam";
    }
    void fileName()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, fileName);
        const T3kTone tone({{"id", 1}, {"title", title.toStdString()}});
        const T3kModel model({{"id", 2}, {"name", name.toStdString()}, {"model_url", address.toStdString()}});
        QCOMPARE(model.fileName(tone), fileName);
    }

    void toneAndModelViews()
    {
        const T3kTone full({{"id", 7.9},
                            {"title", "Plexi"},
                            {"user", {{"display_name", ""}, {"username", "aldo77"}}},
                            {"gear", "amp"},
                            {"format", "nam"},
                            {"license", "CC-BY"}});
        // A fraction is cut off, not rounded: 7.9 gives 7.
        QCOMPARE(full.id(), qint64(7));
        // An empty display name counts as missing, so the user name takes its place.
        QCOMPARE(full.author(), QStringLiteral("aldo77"));
        QCOMPARE(full.gear(), QStringLiteral("amp"));
        QCOMPARE(full.format(), QStringLiteral("nam"));
        QCOMPARE(full.license(), QStringLiteral("CC-BY"));
        // Fields may be absent or of another kind, here a text where an object is usual. The views
        // then give a fallback or an empty text. Only the id is strict, as the FormatError below
        // shows.
        const T3kTone bare({{"id", 12}, {"user", "someone"}});
        QCOMPARE(bare.title(), QStringLiteral("Tone 12"));
        QCOMPARE(bare.author(), QString());
        QCOMPARE(bare.gear(), QString());
        QCOMPARE(T3kTone({{"id", 1}, {"user", {{"display_name", "Aldo"}}}}).author(), QStringLiteral("Aldo"));
        QCOMPARE(T3kTone({{"id", 1}, {"user", Json::object()}}).author(), QString());
        QVERIFY_THROWS_EXCEPTION(FormatError, T3kTone(Json{{"id", "7"}}).id());

        const T3kModel ir({{"id", 5}, {"architecture_version", nullptr}});
        QCOMPARE(ir.name(), QStringLiteral("Model 5"));
        // A null version is treated like one that isn't there.
        QVERIFY(!ir.architectureVersion());
        QCOMPARE(ir.size(), QString());
        const T3kModel nam({{"id", 6}, {"name", "Lead"}, {"architecture_version", 2}, {"size", "standard"}});
        // The number in the JSON is handed out as text.
        QCOMPARE(nam.architectureVersion(), std::optional<QString>(QStringLiteral("2")));
        QCOMPARE(nam.size(), QStringLiteral("standard"));
    }

    void settings()
    {
        // These first checks see the built-in values, so they need a process started without the
        // two T3K variables.
        QCOMPARE(app_settings::tone3000Host(), QStringLiteral("www.tone3000.com"));
        const QString key = app_settings::tone3000PublishableKey();
        QCOMPARE(key.size(), 40);
        QVERIFY(key.startsWith(QStringLiteral("t3k_pub_")));
        qputenv("T3K_API_HOST", "127.0.0.1:4443");
        qputenv("T3K_PUBLISHABLE_KEY", "t3k_pub_other");
        // Removes the variables even when a check below fails, so that oneClientPerProcess()
        // doesn't run with them.
        auto restore = qScopeGuard([] {
            qunsetenv("T3K_API_HOST");
            qunsetenv("T3K_PUBLISHABLE_KEY");
        });
        // The new value shows at once, so the settings read the environment on each call and don't
        // keep what the first call found.
        QCOMPARE(app_settings::tone3000Host(), QStringLiteral("127.0.0.1:4443"));
        QCOMPARE(app_settings::tone3000PublishableKey(), QStringLiteral("t3k_pub_other"));
    }

    void oneClientPerProcess()
    {
        Tone3000 &client = tone3000();
        // Compares addresses: both calls must give the same object, or one part of the program
        // could be signed in while another is not.
        QCOMPARE(&tone3000(), &client);
        // The sign-ins of the other tests go to m_client, so the shared client has no tokens.
        QVERIFY(!client.signedIn());
    }
};

// Runs the tests with an event loop but without a GUI. The include below is needed because the
// class with Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(TestTone3000)
#include "tst_tone3000.moc"
