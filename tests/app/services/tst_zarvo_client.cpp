#include "await_task.h"
#include "fake_clock.h"
#include "scripted_transport.h"
#include "services/zarvo_protocol.h"

#include <QTest>

namespace {

const QString kReconnect = QStringLiteral("Connection closed: reconnect the pedal");
const QString kGain = QStringLiteral("root\\app\\amp\\gain");

QString gainLine(const char *value)
{
    return QStringLiteral(
               "root\\app\\amp\\gain:{\"value\":%1,\"type\":\"float\",\"min\":0,\"max\":1,\"desc\":\"Gain\"}")
        .arg(QLatin1String(value));
}

ZarvoNode gainNode()
{
    return ZarvoTree::parse(QStringLiteral("root\\app\\amp:{\"value\":null,\"item_type\":\"block\"}\n")
                            + gainLine("0.25"))
        .nodes()
        .find(kGain)
        ->withValue(Json(0.25));
}

// A list transfer: reads two nodes one after the other, outside the request chain.
QCoro::Task<QStringList> readTwo(ZarvoSend send, QString first, QString second)
{
    QStringList replies;
    replies << co_await send(QStringLiteral("browse ") + first);
    replies << co_await send(QStringLiteral("browse ") + second);
    co_return replies;
}

QCoro::Task<int> failingTransfer(ZarvoSend)
{
    throw StateError(QStringLiteral("transfer failed"));
    co_return 0;
}

// A "root\app" reply of `blocks` effect blocks with a hidden folder of parameters each.
QString appReply(int blocks)
{
    QStringList lines{QStringLiteral(R"(root\app:{"value":null})")};
    for (int b = 0; b < blocks; ++b) {
        const QString block = QStringLiteral("root\\app\\b%1").arg(b);
        lines << block + QStringLiteral(R"(:{"value":null,"item_type":"block","desc":"Block %1"})").arg(b)
              << block + QStringLiteral(R"(\adv:{"value":null,"visible":false})");
        for (int p = 0; p < 8; ++p)
            lines << block
                         + QStringLiteral(
                               R"(\adv\p%1:{"value":%2,"type":"float","min":0,"max":1,"desc":"Knob \u00e9"})")
                               .arg(p)
                               .arg(double(p) / 8);
    }
    return lines.join(u'\n');
}

// Every node with its marks, the form in which trees are compared.
QStringList nodeLines(const ZarvoTree &tree)
{
    QStringList lines;
    for (const ZarvoNode &node : tree.nodes())
        lines << QStringLiteral("%1:%2 scope %3 hidden %4")
                     .arg(node.path(), json::text(node.meta()))
                     .arg(node.effectScope().value_or(false))
                     .arg(node.hidden());
    return lines;
}

struct Pedal
{
    std::shared_ptr<ScriptedTransport> link = ScriptedTransport::create();
    FakeClock clock;
    ZarvoClient client{link, 35000, &clock};
};

} // namespace

class TestZarvoClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sendsRequestsOneAfterTheOther()
    {
        Pedal pedal;
        pedal.link->hold().reply(QStringLiteral("root\\sys:{\"value\":2}"));
        auto first = pedal.client.browse(QStringLiteral("root\\app"));
        auto second = pedal.client.browse(QStringLiteral("root\\sys"));
        QVERIFY(pedal.link->requests().isEmpty()); // nothing starts inside the call
        QTRY_VERIFY(pedal.link->holding());
        FakeClock::settle();
        QCOMPARE(pedal.link->requests(), QStringList{"browse root\\app"});
        pedal.link->release(QStringLiteral("root\\app:{\"value\":1}"));
        QCOMPARE(awaitTask(std::move(first)).value->nodes().paths(), QStringList{"root\\app"});
        QCOMPARE(awaitTask(std::move(second)).value->nodes().paths(), QStringList{"root\\sys"});
        QCOMPARE(pedal.link->requests(), (QStringList{"browse root\\app", "browse root\\sys"}));
        QVERIFY(!pedal.client.closed());
    }

    void aLinkFailureClosesForGood()
    {
        Pedal pedal;
        pedal.link->fail(StateError(QStringLiteral("USB disconnessa: riconnetti il pedale.")));
        auto first = pedal.client.browse(QStringLiteral("root\\app"));
        auto second = pedal.client.browse(QStringLiteral("root\\sys"));
        const auto failed = awaitTask(std::move(first));
        QVERIFY(failed.failedWith<StateError>());
        QCOMPARE(failed.errorText(), QStringLiteral("USB disconnessa: riconnetti il pedale."));
        QCOMPARE(awaitTask(std::move(second)).errorText(), kReconnect);
        QCOMPARE(pedal.link->requests(), QStringList{"browse root\\app"});
        QVERIFY(pedal.client.closed());
        QTRY_COMPARE(pedal.link->closeCalls(), 1);
        QCOMPARE(awaitTask(pedal.client.command(QStringLiteral("x"))).errorText(), kReconnect);
    }

    void aFailedJobDoesNotStopLaterJobs()
    {
        Pedal pedal;
        pedal.link->reply(QStringLiteral("root\\sys:{\"value\":1}"));
        auto transfer = pedal.client.listTransfer(failingTransfer);
        auto badWrite = pedal.client.writeChecked(QStringLiteral("root\\bad path"), Json(1));
        auto browse = pedal.client.browse(QStringLiteral("root\\sys"));
        QCOMPARE(awaitTask(std::move(transfer)).errorText(), QStringLiteral("transfer failed"));
        const auto bad = awaitTask(std::move(badWrite));
        QVERIFY(bad.failedWith<FormatError>());
        QCOMPARE(bad.errorText(), QStringLiteral("Percorso Zarvo non valido"));
        QVERIFY(awaitTask(std::move(browse)).ok());
        QVERIFY(!pedal.client.closed());
    }

    void refusesABadPathBeforeQueueing()
    {
        Pedal pedal;
        for (auto outcome : {awaitTask(pedal.client.browse(QStringLiteral("root\\"))).errorText(),
                             awaitTask(pedal.client.browseList(QStringLiteral("root\\a b"))).errorText()})
            QCOMPARE(outcome, QStringLiteral("Percorso Zarvo non valido"));
        QVERIFY(pedal.link->requests().isEmpty());
        QVERIFY(!pedal.client.closed());
    }

    void readsTheAppTreeAgainAfterDamage()
    {
        Pedal pedal;
        pedal.link->reply(QStringLiteral("root\\app:{\"value\":null}\ncut line\nroot\\app\\x:{\"value\":1}"))
            .reply(QStringLiteral("root\\app:{\"value\":null}\nroot\\app\\x:{\"value\":2}"));
        const auto tree = awaitTask(pedal.client.browse(QStringLiteral("root\\app")));
        QVERIFY(tree.ok());
        QCOMPARE(json::text(*tree.value->node(QStringLiteral("root\\app\\x"))->value()), QStringLiteral("2"));
        QCOMPARE(pedal.link->requests().size(), 2);
        QVERIFY(!pedal.client.closed());
    }

    void closesAfterDamageTwice_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("firstReply");
        QTest::addColumn<QString>("secondReply");
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut line, then a chain without its block")
            << QStringLiteral("root\\app") << QStringLiteral("root\\app:{\"value\":null}\nbroken")
            << QStringLiteral(
                   "root\\app:{\"value\":null}\nroot\\app\\router:{\"value\":[[\"root\\\\app\\\\amp\",\"s\",\"\"]]}")
            << QStringLiteral("blocco mancante nella catena: root\\app\\amp");
        QTest::newRow("semicolon in a rejected path, twice")
            << QStringLiteral("root") << QStringLiteral("root:{\"value\":1}\nroot\\a;b:{\"value\"")
            << QStringLiteral("root:{\"value\":1}\nroot\\c;d:{\"value")
            << QStringLiteral("riga con percorso danneggiato");
    }
    void closesAfterDamageTwice()
    {
        QFETCH(QString, path);
        QFETCH(QString, firstReply);
        QFETCH(QString, secondReply);
        QFETCH(QString, damage);
        Pedal pedal;
        pedal.link->reply(firstReply).reply(secondReply);
        const auto outcome = awaitTask(pedal.client.browse(path));
        QVERIFY(outcome.failedWith<FormatError>());
        QCOMPARE(outcome.errorText(),
                 QStringLiteral("Lettura incompleta di %1 dopo due tentativi (%2). Riconnetti il pedale.")
                     .arg(path, damage));
        QVERIFY(pedal.client.closed());
        QTRY_COMPARE(pedal.link->closeCalls(), 1);
    }

    void checksDamageOnlyForTheWholeTree()
    {
        Pedal pedal;
        pedal.link->reply(QStringLiteral("root\\app\\amp:{\"value\":1}\nroot\\app\\amp\\x;y:{\"value\":"));
        const auto list = awaitTask(pedal.client.browseList(QStringLiteral("root\\app\\amp")));
        QVERIFY(list.ok());
        QCOMPARE(list.value->tree.invalid(), QStringList{"root\\app\\amp\\x;y"});
        QCOMPARE(pedal.link->requests().size(), 1);
    }

    void refusesRepliesOutsideThePath()
    {
        Pedal pedal;
        const QString reply =
            QStringLiteral("root\\sys\\_name:{\"value\":\"Q\"}\nroot\\sys\\_ver:{\"value\":\"2.5\"}\nstray");
        pedal.link->reply(reply);
        const auto outcome = awaitTask(pedal.client.browse(QStringLiteral("root\\sys\\_name")));
        QVERIFY(outcome.failedWith<FormatError>());
        QCOMPARE(
            outcome.errorText(),
            QStringLiteral("Risposta Zarvo incompleta o estranea al percorso: root\\sys\\_name\n"
                           "Nodo richiesto presente: true; righe estranee/non valide: [root\\sys\\_ver, (risposta "
                           "senza percorso)]\n"
                           "Risposta grezza (64 caratteri):\n"
                           "root\\sys\\_name:{\"value\":\"Q\"}<LF>\nroot\\sys\\_ver:{\"value\":\"2.5\"}<LF>\nstray"));
        QVERIFY(pedal.client.closed());
    }

    void acceptsNodesBelowThePath()
    {
        Pedal pedal;
        pedal.link->reply(QStringLiteral(
            "root\\sys\\_name:{\"value\":\"Q\"}\r\nroot\\sys\\_name\\x:{\"value\":1}\r\nroot\\sys\\_name\\bad:[]"));
        const auto tree = awaitTask(pedal.client.browse(QStringLiteral("root\\sys\\_name")));
        QVERIFY(tree.ok());
        QCOMPARE(tree.value->nodes().paths(), (QStringList{"root\\sys\\_name", "root\\sys\\_name\\x"}));
        QCOMPARE(tree.value->invalid(), QStringList{"root\\sys\\_name\\bad"});
    }

    void refusesRepliesWithoutTheNode()
    {
        Pedal pedal;
        pedal.link->reply(QStringLiteral("root\\sys\\_name\\x:{\"value\":1}"));
        const auto outcome = awaitTask(pedal.client.browse(QStringLiteral("root\\sys\\_name")));
        QVERIFY(outcome.errorText().contains(
            QStringLiteral("\nNodo richiesto presente: false; righe estranee/non valide: []\n")));
        QVERIFY(pedal.client.closed());
    }

    void showsOnlyTheStartOfALongReplyWithoutSecrets()
    {
        Pedal pedal;
        const QString reply =
            QStringLiteral("root\\sys\\pwd:{\"value\":\"hunter2\"}\r\n\t\x01") + QString(500, QLatin1Char('z'));
        pedal.link->reply(reply);
        const auto outcome = awaitTask(pedal.client.browse(QStringLiteral("root\\app\\amp")));
        const QString text = outcome.errorText();
        QVERIFY(text.contains(QStringLiteral("Risposta grezza (%1 caratteri):\n").arg(reply.size())));
        QVERIFY(!text.contains(QStringLiteral("hunter2")));
        const QString shown = text.section(QStringLiteral("caratteri):\n"), 1);
        // The masked line is 16 characters, CR LF tab and 0x01 four more: 380 z's fit in 400.
        QCOMPARE(shown, QStringLiteral("root\\sys\\pwd:***<CR><LF>\n<09><01>") + QString(380, QLatin1Char('z'))
                            + QStringLiteral("…"));
    }

    void rereadsNothingAfterABlankWriteWithoutVerify()
    {
        Pedal pedal;
        pedal.link->reply(QStringLiteral(" \t"));
        QVERIFY(awaitTask(pedal.client.writeChecked(QStringLiteral("root\\sys\\pwd"), Json("1234"), false)).ok());
        QCOMPARE(pedal.link->requests(), QStringList{"write root\\sys\\pwd:{\"value\":\"1234\"}"});
    }

    void confirmsCheckedWrites_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("readBack");
        QTest::addColumn<QString>("error");
        const QString rejected = QStringLiteral("The pedal did not accept the change of gain: it returned %1.");
        QTest::newRow("blank reply, read back within 0.0001") << QString() << gainLine("0.50009") << QString();
        QTest::newRow("reply, read back within 0.0001") << gainLine("0.5") << gainLine("0.50009") << QString();
        QTest::newRow("read back 0.5002") << QString() << gainLine("0.5002") << rejected.arg(QStringLiteral("0.5002"));
        QTest::newRow("read back as text")
            << QString() << gainLine("\"0.5\"") << rejected.arg(QStringLiteral("\"0.5\""));
    }
    void confirmsCheckedWrites()
    {
        QFETCH(QString, reply);
        QFETCH(QString, readBack);
        QFETCH(QString, error);
        Pedal pedal;
        pedal.link->reply(reply).reply(readBack);
        const auto outcome = awaitTask(pedal.client.writeChecked(kGain, Json(0.5)));
        QCOMPARE(outcome.errorText(), error);
        QCOMPARE(outcome.failedWith<ZarvoRejected>(), !error.isEmpty());
        QCOMPARE(pedal.link->requests(),
                 (QStringList{"write root\\app\\amp\\gain:{\"value\":0.5}", "browse root\\app\\amp\\gain"}));
        QVERIFY(!pedal.client.closed());
    }

    void writesValuesAsJson_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("command");
        QTest::newRow("whole real") << QStringLiteral("3.0") << QStringLiteral("write root\\app\\x:{\"value\":3.0}");
        QTest::newRow("integer") << QStringLiteral("3") << QStringLiteral("write root\\app\\x:{\"value\":3}");
        QTest::newRow("real") << QStringLiteral("0.1") << QStringLiteral("write root\\app\\x:{\"value\":0.1}");
        QTest::newRow("text") << QStringLiteral("\"a\\\\b\"")
                              << QStringLiteral("write root\\app\\x:{\"value\":\"a\\\\b\"}");
        QTest::newRow("list") << QStringLiteral("[[\"root\\\\app\\\\amp\",\"s\"]]")
                              << QStringLiteral("write root\\app\\x:{\"value\":[[\"root\\\\app\\\\amp\",\"s\"]]}");
    }
    void writesValuesAsJson()
    {
        QFETCH(QString, value);
        QFETCH(QString, command);
        Pedal pedal;
        pedal.link->reply(QString());
        QVERIFY(awaitTask(pedal.client.writeChecked(QStringLiteral("root\\app\\x"), json::parse(value), false)).ok());
        QCOMPARE(pedal.link->requests(), QStringList{command});
    }

    void refusesWriteRepliesWithRejectedLines()
    {
        const QString reply = gainLine("0.5") + QStringLiteral("\nroot\\app\\amp\\gain\\x:{\"value\":");
        Pedal browsing;
        browsing.link->reply(reply);
        QVERIFY(awaitTask(browsing.client.browse(kGain)).ok());

        Pedal writing;
        writing.link->reply(reply);
        const auto outcome = awaitTask(writing.client.writeChecked(kGain, Json(0.5)));
        QVERIFY(outcome.failedWith<FormatError>());
        QVERIFY(outcome.errorText().startsWith(QStringLiteral(
            "Risposta Zarvo incompleta o estranea al percorso: root\\app\\amp\\gain\nNodo richiesto presente: true; "
            "righe estranee/non valide: []\n")));
        QVERIFY(writing.client.closed());
        QCOMPARE(writing.link->requests().size(), 1);
    }

    void confirmsVerifiedWrites_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("readBack");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("closes");
        const QString unconfirmed =
            QStringLiteral("The pedal returned %1 for Gain; the change to 0.5 is not confirmed.");
        QTest::newRow("blank reply, read back within 0.00001")
            << QString() << gainLine("0.500009") << QString() << false;
        QTest::newRow("confirming reply") << gainLine("0.5") << gainLine("0.5") << QString() << false;
        QTest::newRow("read back 0.50002")
            << QString() << gainLine("0.50002") << unconfirmed.arg(QStringLiteral("0.50002")) << false;
        QTest::newRow("reply with another value")
            << gainLine("0.7") << QString() << unconfirmed.arg(QStringLiteral("0.7")) << false;
        QTest::newRow("ambiguous reply") << gainLine("0.5") + QStringLiteral("\nroot\\app\\amp\\gain\\x:{\"value\":1}")
                                         << QString() << QStringLiteral("Conferma di scrittura Zarvo ambigua") << true;
    }
    void confirmsVerifiedWrites()
    {
        QFETCH(QString, reply);
        QFETCH(QString, readBack);
        QFETCH(QString, error);
        QFETCH(bool, closes);
        Pedal pedal;
        pedal.link->reply(reply);
        if (!readBack.isEmpty())
            pedal.link->reply(readBack);
        const auto outcome = awaitTask(pedal.client.writeVerified(gainNode(), Json(0.5)));
        QCOMPARE(outcome.errorText(), error);
        QCOMPARE(pedal.client.closed(), closes);
        if (outcome.ok()) {
            QCOMPARE(outcome.value->path(), kGain);
            QCOMPARE(outcome.value->effectScope(), std::optional<bool>(true));
            QCOMPARE(json::text(*outcome.value->value()), json::text(*ZarvoTree::parse(readBack).node(kGain)->value()));
        }
    }

    void validatesBeforeAVerifiedWrite()
    {
        Pedal pedal;
        const auto outcome = awaitTask(pedal.client.writeVerified(gainNode(), Json(2)));
        QVERIFY(outcome.failedWith<ArgumentError>());
        QCOMPARE(outcome.errorText(), QStringLiteral("Value out of range for Gain"));
        const auto locked = awaitTask(pedal.client.writeVerified(
            ZarvoNode(QStringLiteral("root\\sys\\x"), Json::object({{"value", 1}})), Json(1)));
        QVERIFY(locked.failedWith<StateError>());
        QVERIFY(pedal.link->requests().isEmpty());
        QVERIFY(!pedal.client.closed());
    }

    void masksSecretsInWriteErrors()
    {
        Pedal pedal;
        pedal.link->reply(QString()).reply(QStringLiteral("root\\sys\\pwd:{\"value\":\"old-secret\"}"));
        const auto outcome = awaitTask(pedal.client.writeChecked(QStringLiteral("root\\sys\\pwd"), Json("new-secret")));
        QVERIFY(outcome.failedWith<ZarvoRejected>());
        QCOMPARE(outcome.errorText(), QStringLiteral("The pedal did not accept the change of pwd: it returned ***."));
    }

    void passesRawCommandsThrough()
    {
        Pedal pedal;
        pedal.link->reply(QStringLiteral("  token x y \r\n"));
        QCOMPARE(*awaitTask(pedal.client.command(QStringLiteral("token x"))).value, QStringLiteral("  token x y \r\n"));
    }

    void aCommandTooLongForAFrameFailsAlone_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("fits");
        QTest::newRow("8,999 bytes") << QString(8999, u'a') << true;
        QTest::newRow("9,000 bytes") << QString(9000, u'a') << false;
        // 3,000 characters of three UTF-8 bytes each.
        QTest::newRow("9,000 bytes in 3,000 characters") << QString(3000, u'€') << false;
        QTest::newRow("8,999 bytes in 2,999 characters and two") << QString(2999, u'€') + QStringLiteral("ab") << true;
    }
    void aCommandTooLongForAFrameFailsAlone()
    {
        QFETCH(QString, command);
        QFETCH(bool, fits);
        Pedal pedal;
        if (fits)
            pedal.link->reply(QStringLiteral("ok"));
        pedal.link->reply(QStringLiteral("root\\sys:{\"value\":1}"));
        const auto sent = awaitTask(pedal.client.command(command));
        const auto write =
            awaitTask(pedal.client.writeChecked(QStringLiteral("root\\sys\\alias"), Json(json::toStd(command))));
        const auto browse = awaitTask(pedal.client.browse(QStringLiteral("root\\sys")));
        if (fits) {
            QCOMPARE(*sent.value, QStringLiteral("ok"));
        } else {
            QVERIFY(sent.failedWith<ArgumentError>());
            QCOMPARE(sent.errorText(), QStringLiteral("Comando Zarvo troppo lungo"));
        }
        // The write of the same text is longer still.
        QVERIFY(write.failedWith<ArgumentError>());
        QCOMPARE(write.errorText(), QStringLiteral("Comando Zarvo troppo lungo"));
        QVERIFY2(browse.ok(), qPrintable(browse.errorText()));
        QVERIFY(!pedal.client.closed());
        QCOMPARE(pedal.link->requests(),
                 fits ? (QStringList{command, "browse root\\sys"}) : QStringList{"browse root\\sys"});
        QCOMPARE(pedal.link->closeCalls(), 0);
    }

    void holdsTheChainForAListTransfer()
    {
        Pedal pedal;
        pedal.link->hold().reply(QStringLiteral("two")).reply(QStringLiteral("root\\c:{\"value\":3}"));
        auto transfer = pedal.client.listTransfer(
            [](ZarvoSend send) { return readTwo(send, QStringLiteral("root\\a"), QStringLiteral("root\\b")); });
        auto browse = pedal.client.browse(QStringLiteral("root\\c"));
        QTRY_VERIFY(pedal.link->holding());
        pedal.link->release(QStringLiteral("one"));
        QCOMPARE(*awaitTask(std::move(transfer)).value, (QStringList{"one", "two"}));
        QVERIFY(awaitTask(std::move(browse)).ok());
        QCOMPARE(pedal.link->requests(), (QStringList{"browse root\\a", "browse root\\b", "browse root\\c"}));
    }

    void timesOutAndClosesOnce()
    {
        Pedal pedal;
        pedal.link->hold();
        auto waiting = pedal.client.command(QStringLiteral("token s3cret"));
        pedal.clock.advance(34999);
        QVERIFY(pedal.link->holding());
        pedal.clock.advance(1);
        const auto outcome = awaitTask(std::move(waiting));
        QVERIFY(outcome.failedWith<TimeoutError>());
        QCOMPARE(outcome.errorText(), QStringLiteral("Nessuna risposta Zarvo entro 35 s a: token ***"));
        QVERIFY(pedal.client.closed());
        QVERIFY(awaitTask(pedal.client.close()).ok());
        QVERIFY(awaitTask(pedal.client.close()).ok());
        QCOMPARE(pedal.link->closeCalls(), 1);
    }

    void closeWaitsForQueuedJobs()
    {
        Pedal pedal;
        pedal.link->setCloseFails(true);
        pedal.link->hold();
        auto transfer = pedal.client.listTransfer(
            [](ZarvoSend send) { return readTwo(send, QStringLiteral("root\\a"), QStringLiteral("root\\b")); });
        auto queued = pedal.client.browse(QStringLiteral("root"));
        QTRY_VERIFY(pedal.link->holding());
        auto closing = pedal.client.close();
        auto again = pedal.client.close();
        QVERIFY(pedal.client.closed());
        QCOMPARE(pedal.link->closeCalls(), 0); // the running transfer still has the link
        pedal.link->release(QStringLiteral("one"));
        // The transfer's next request finds the client closed; the queued browse never starts.
        QCOMPARE(awaitTask(std::move(transfer)).errorText(), QStringLiteral("Connection closed"));
        QCOMPARE(awaitTask(std::move(queued)).errorText(), kReconnect);
        QVERIFY(awaitTask(std::move(closing)).ok());
        QVERIFY(awaitTask(std::move(again)).ok());
        QCOMPARE(pedal.link->requests(), QStringList{"browse root\\a"});
        QCOMPARE(pedal.link->closeCalls(), 1);
    }

    // Large replies are read on a worker, small ones on the event loop; the tree is the same.
    void readsLargeAndSmallTreesAlike_data()
    {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<bool>("onWorker");
        QTest::newRow("small") << 10 << false;
        QTest::newRow("large") << 1000 << true;
    }
    void readsLargeAndSmallTreesAlike()
    {
        QFETCH(int, blocks);
        QFETCH(bool, onWorker);
        Pedal pedal;
        const QString reply = appReply(blocks);
        QCOMPARE(reply.size() >= ZarvoClient::workerReplyChars, onWorker);
        pedal.link->reply(reply);
        const auto tree = awaitTask(pedal.client.browse(QStringLiteral("root\\app")));
        QVERIFY2(tree.ok(), qPrintable(tree.errorText()));
        QCOMPARE(tree.value->nodes().size(), 1 + blocks * 10);
        QCOMPARE(nodeLines(*tree.value), nodeLines(ZarvoTree::parse(reply)));
    }

    // The client destroyed while a large reply is being read: the read fails with the closed
    // client's error and nothing else happens.
    void destroyedWhileALargeReplyIsRead()
    {
        auto link = ScriptedTransport::create();
        auto client = std::make_unique<ZarvoClient>(link, 35000);
        link->hold();
        auto reading = client->browse(QStringLiteral("root\\app"));
        QTRY_VERIFY(link->holding());
        link->release(appReply(2000));
        FakeClock::settle();
        client.reset();
        const auto outcome = awaitTask(std::move(reading));
        QCOMPARE(outcome.errorText(), QStringLiteral("Connection closed"));
        QTRY_COMPARE(link->closeCalls(), 1);
    }

    void destroyingTheClientClosesItsLink()
    {
        auto link = ScriptedTransport::create();
        {
            ZarvoClient client(link, 1000);
        }
        QTRY_COMPARE(link->closeCalls(), 1);
        // The close runs to its end and lets go of the link.
        QTRY_COMPARE(link.use_count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestZarvoClient)
#include "tst_zarvo_client.moc"
