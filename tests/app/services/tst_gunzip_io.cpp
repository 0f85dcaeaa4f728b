#include "external_tool.h"
#include "raw_deflate.h"
#include "services/errors.h"
#include "services/gunzip_io.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// What a caller holds at most in these tests: a library slot of 1 MiB.
constexpr qint64 kSlotBytes = 1024 * 1024;

// Text that compresses somewhat, mixed with bytes that do not.
QByteArray sample(qsizetype size)
{
    QRandomGenerator random(7);
    QByteArray data;
    while (data.size() < size) {
        data += "amp gain 0.75 treble 0.5; ";
        data += char(random.bounded(256));
    }
    return data.left(size);
}

QString failure(const QByteArray &deflated, qint64 expected)
{
    try {
        inflateZipBytes(deflated, expected);
    } catch (const FormatError &e) {
        return e.message();
    }
    return QStringLiteral("<accepted>");
}

} // namespace

class TestGunzipIo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gzipSlotIsAStandardMember()
    {
        const QByteArray packed = gzipSlot("slot payload");
        QVERIFY(packed.startsWith(QByteArray::fromHex("1f8b08")));
        QCOMPARE(gunzipBytes(packed, kSlotBytes), std::optional<QByteArray>("slot payload"));
        QCOMPARE(gunzipBytes(gzipSlot({}), kSlotBytes), std::optional<QByteArray>(QByteArray()));
    }

    void gzipToolUnpacksOurs_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("small") << QByteArray("{\"name\":\"Clean\"}");
        QTest::newRow("300 KB") << sample(300000);
    }

    void gzipToolUnpacksOurs()
    {
        REQUIRE_TOOL("gzip");
        QFETCH(QByteArray, data);
        const ToolRun run = runTool(QStringLiteral("gzip"), {QStringLiteral("-dc")}, gzipSlot(data));
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(run.out, data);
    }

    void unpacksTheGzipTool_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("level");
        QTest::newRow("fast") << sample(200000) << QStringLiteral("-1");
        QTest::newRow("best") << sample(200000) << QStringLiteral("-9");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("-6");
    }

    void unpacksTheGzipTool()
    {
        REQUIRE_TOOL("gzip");
        QFETCH(QByteArray, data);
        QFETCH(QString, level);
        const ToolRun run = runTool(QStringLiteral("gzip"), {QStringLiteral("-c"), level}, data);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(gunzipBytes(run.out, kSlotBytes), std::optional<QByteArray>(data));
    }

    void gunzipMendsAMissingTail()
    {
        // The last bytes of the trailer hold the length's high bytes, zero for small payloads.
        const QByteArray data = sample(200);
        const QByteArray packed = gzipSlot(data);
        for (int missing = 1; missing <= 3; ++missing)
            QCOMPARE(gunzipBytes(packed.chopped(missing), kSlotBytes), std::optional<QByteArray>(data));
        // Cut into the CRC, appended zeros cannot mend it.
        QCOMPARE(gunzipBytes(packed.chopped(6), kSlotBytes), std::nullopt);
    }

    void gunzipStopsAtWhatTheCallerCanHold()
    {
        const QByteArray data = sample(1000);
        QCOMPARE(gunzipBytes(gzipSlot(data), 1000), std::optional<QByteArray>(data));
        QCOMPARE(gunzipBytes(gzipSlot(data), 999), std::nullopt);
        // 64 MiB of zeros packed into about 64 KB, whole and cut short.
        const QByteArray bomb = gzipSlot(QByteArray(64 << 20, '\0'));
        QVERIFY(bomb.size() < 128 * 1024);
        QCOMPARE(gunzipBytes(bomb, kSlotBytes), std::nullopt);
        QCOMPARE(gunzipBytes(bomb.chopped(100), kSlotBytes), std::nullopt);
    }

    void gunzipOfOtherBytesIsNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not gzip at all");
        QTest::newRow("zlib stream") << QByteArray::fromHex("789c4b4c4a0600024d0127");
        QTest::newRow("header only") << QByteArray::fromHex("1f8b0800000000000003");
        QTest::newRow("corrupt body") << QByteArray::fromHex("1f8b0800000000000003ffffffff");
    }

    void gunzipOfOtherBytesIsNothing()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(gunzipBytes(bytes, kSlotBytes), std::nullopt);
    }

    void inflateGivesExactlyTheDeclaredSize()
    {
        const QByteArray data = sample(100000);
        QCOMPARE(inflateZipBytes(rawDeflate(data), data.size()), data);
        QCOMPARE(inflateZipBytes(rawDeflate({}), 0), QByteArray());
    }

    void inflateRefuses_data()
    {
        QTest::addColumn<QByteArray>("deflated");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<QString>("error");
        const QByteArray data = sample(100000);
        QTest::newRow("one byte more than declared")
            << rawDeflate(data) << qint64(data.size() - 1) << QStringLiteral("ZIP size limit exceeded");
        QTest::newRow("one byte less than declared")
            << rawDeflate(data) << qint64(data.size() + 1) << QStringLiteral("ZIP size mismatch");
        QTest::newRow("bomb") << rawDeflate(QByteArray(64 << 20, 'a')) << qint64(4096)
                              << QStringLiteral("ZIP size limit exceeded");
        QTest::newRow("corrupt") << QByteArray("\xff\x01\x02") << qint64(3) << QStringLiteral("invalid block type");
        QTest::newRow("cut off") << rawDeflate(data).left(500) << qint64(data.size())
                                 << QStringLiteral("Truncated deflate data");
        QTest::newRow("empty input") << QByteArray() << qint64(0) << QStringLiteral("Truncated deflate data");
        QTest::newRow("zlib header") << QByteArray::fromHex("789c4b4c4a0600024d0127") << qint64(3)
                                     << QStringLiteral("invalid stored block lengths");
    }

    void inflateRefuses()
    {
        QFETCH(QByteArray, deflated);
        QFETCH(qint64, expected);
        QFETCH(QString, error);
        QCOMPARE(failure(deflated, expected), error);
    }
};

QTEST_GUILESS_MAIN(TestGunzipIo)
#include "tst_gunzip_io.moc"
