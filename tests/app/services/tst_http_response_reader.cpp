#include "services/http_response_reader.h"

#include <QTest>

namespace {

const QByteArray kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

QString stateText(HttpResponseReader::State state)
{
    switch (state) {
    case HttpResponseReader::State::reading:
        return QStringLiteral("reading");
    case HttpResponseReader::State::complete:
        return QStringLiteral("complete");
    case HttpResponseReader::State::failed:
        return QStringLiteral("failed");
    }
    return {};
}

} // namespace

class TestHttpResponseReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsOneResponse_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<bool>("connectionEnds");
        QTest::addColumn<qint64>("maxBody");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA") << false
                                << qint64(100) << "complete" << 200 << QByteArray("hello");
        QTest::newRow("length cut short by the connection")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello") << true << qint64(100) << "failed" << 0
            << QByteArray();
        QTest::newRow("to the end of the connection")
            << QByteArray("HTTP/1.0 200 ok\r\nContent-type: text/plain\r\n\r\n{\"a\":1}") << true << qint64(100)
            << "complete" << 200 << QByteArray("{\"a\":1}");
        QTest::newRow("to the end, connection still open")
            << QByteArray("HTTP/1.0 200 ok\r\nContent-type: text/plain\r\n\r\n{\"a\":1}") << false << qint64(100)
            << "reading" << 200 << QByteArray("{\"a\":1}");
        QTest::newRow("chunked") << kChunked + "5;name=x\r\nhello\r\n6\r\n world\r\n0\r\nX-Sum: 1\r\n\r\n"
                                 << false << qint64(100) << "complete" << 200 << QByteArray("hello world");
        QTest::newRow("chunked cut short by the connection") << kChunked + "5\r\nhello\r\n"
                                                             << true << qint64(100) << "failed" << 0 << QByteArray();
        QTest::newRow("chunk longer than its size") << kChunked + "5\r\nhelloX\r\n0\r\n\r\n"
                                                    << false << qint64(100) << "failed" << 0 << QByteArray();
        QTest::newRow("chunk size not hexadecimal") << kChunked + "5x\r\nhello\r\n"
                                                    << false << qint64(100) << "failed" << 0 << QByteArray();
        QTest::newRow("interim response skipped")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno") << false
            << qint64(100) << "complete" << 404 << QByteArray("no");
        QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << qint64(100)
                                    << "complete" << 204 << QByteArray();
        QTest::newRow("bare line feeds") << QByteArray("HTTP/1.0 200 OK\nContent-Length: 2\n\nok") << false
                                         << qint64(100) << "complete" << 200 << QByteArray("ok");
        QTest::newRow("length over the bound") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
                                               << false << qint64(4) << "failed" << 0 << QByteArray();
        QTest::newRow("body to the end over the bound")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello") << false << qint64(4) << "failed" << 0 << QByteArray();
        QTest::newRow("chunks over the bound") << kChunked + "3\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n"
                                               << false << qint64(4) << "failed" << 0 << QByteArray();
        QTest::newRow("negative length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n") << false
                                         << qint64(100) << "failed" << 0 << QByteArray();
        QTest::newRow("two lengths") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nok") << false
                                     << qint64(100) << "failed" << 0 << QByteArray();
        QTest::newRow("header without a colon") << QByteArray("HTTP/1.1 200 OK\r\nbroken\r\n\r\nok") << true
                                                << qint64(100) << "failed" << 0 << QByteArray();
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << false << qint64(100) << "failed" << 0
                                  << QByteArray();
        QTest::newRow("endless head") << QByteArray("HTTP/1.1 200 OK\r\nX: ") + QByteArray(70'000, 'a') << false
                                      << qint64(100) << "failed" << 0 << QByteArray();
        QTest::newRow("nothing before the connection ended")
            << QByteArray() << true << qint64(100) << "failed" << 0 << QByteArray();
    }
    void readsOneResponse()
    {
        QFETCH(QByteArray, received);
        QFETCH(bool, connectionEnds);
        QFETCH(qint64, maxBody);
        QFETCH(QString, state);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // All at once, and one byte at a time as a slow link brings it.
        for (const bool byByte : {false, true}) {
            HttpResponseReader reader(maxBody);
            if (byByte) {
                for (const char c : std::as_const(received))
                    reader.feed(QByteArrayView(&c, 1));
            } else {
                reader.feed(received);
            }
            if (connectionEnds)
                reader.endOfConnection();
            QCOMPARE(stateText(reader.state()), state);
            if (state != QLatin1String("failed")) {
                QCOMPARE(reader.status(), status);
                QCOMPARE(reader.body(), body);
            }
        }
    }

    void findsHeadersWithoutRegardToCase()
    {
        HttpResponseReader reader(100);
        reader.feed("HTTP/1.1 302 Found\r\nlocation:  /other \r\nContent-Length: 0\r\n\r\n");
        QCOMPARE(reader.state(), HttpResponseReader::State::complete);
        QCOMPARE(reader.header("Location"), QByteArray("/other"));
        QCOMPARE(reader.header("Missing"), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestHttpResponseReader)
#include "tst_http_response_reader.moc"
