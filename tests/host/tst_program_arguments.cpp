#include "program_arguments.h"

#include <QTest>

class TestProgramArguments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertsOneArgument_data()
    {
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << QByteArray("preset.json") << QByteArray("preset.json");
        QTest::newRow("blank kept") << QByteArray("a b") << QByteArray("a b");
        QTest::newRow("c with cedilla") << QByteArray("\xC3\xA7") << QByteArray("\xC3\xA7");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
        QTest::newRow("four-byte character") << QByteArray("\xF0\x9F\x8E\xB8") << QByteArray("\xF0\x9F\x8E\xB8");
        QTest::newRow("invalid byte") << QByteArray("a\xFF") << QByteArray("");
        QTest::newRow("overlong form") << QByteArray("\xC0\xAF") << QByteArray("");
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << QByteArray("");
        QTest::newRow("cut at 32,767 units") << QByteArray(40000, 'x') << QByteArray(32767, 'x');
        QTest::newRow("pair ending at the limit kept")
            << QByteArray(32765, 'x') + "\xF0\x9F\x8E\xB8" << QByteArray(32765, 'x') + "\xF0\x9F\x8E\xB8";
        QTest::newRow("pair cut by the limit") << QByteArray(32766, 'x') + "\xF0\x9F\x8E\xB8" << QByteArray("");
    }

    void convertsOneArgument()
    {
        QFETCH(QByteArray, argument);
        QFETCH(QByteArray, expected);
        QCOMPARE(QByteArray::fromStdString(utf8Argument(argument.constData())), expected);
    }

    void skipsTheProgramName()
    {
        QByteArray program("Brevado"), first("a b"), second("\xC3\xA7");
        char *argv[] = {program.data(), first.data(), second.data(), nullptr};
        QCOMPARE(programArguments(3, argv), (std::vector<std::string>{"a b", "\xC3\xA7"}));
        QVERIFY(programArguments(1, argv).empty());
    }
};

QTEST_GUILESS_MAIN(TestProgramArguments)
#include "tst_program_arguments.moc"
