#include "l10n/translation_table.h"
#include "services/errors.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using l10n::TranslationTable;

namespace {

// The English keys the app passes to tr, one a line, line breaks written as \n.
QStringList expectedKeys()
{
    QFile file(qEnvironmentVariable("BREVADO_FIXTURES") + QStringLiteral("/l10n/keys.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList keys = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (keys.last().isEmpty())
        keys.removeLast();
    for (QString &key : keys)
        key.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return keys;
}

QSet<QString> placeholders(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("\\{\\d+\\}"));
    QSet<QString> found;
    for (const QRegularExpressionMatch &match : pattern.globalMatch(text))
        found.insert(match.captured());
    return found;
}

} // namespace

class TestTranslationTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void holdsEveryKeyOnceInOrder()
    {
        const QStringList expected = expectedKeys();
        QCOMPARE(expected.size(), 863);
        const TranslationTable &table = TranslationTable::shipped();
        QCOMPARE(table.languages(), QStringList({"it", "fr", "de"}));
        QCOMPARE(QSet<QString>(table.keys().cbegin(), table.keys().cend()).size(), table.keys().size());
        for (const QString &key : expected)
            QVERIFY2(table.keys().contains(key), qPrintable(QStringLiteral("missing: ") + key));
        for (const QString &key : table.keys())
            QVERIFY2(expected.contains(key), qPrintable(QStringLiteral("extra: ") + key));
        QCOMPARE(table.keys(), expected);
    }

    void translatesEveryKeyKeepingPlaceholdersAndLineBreaks()
    {
        // The two German texts that do without the device's name.
        const QSet<QString> germanWithoutPlaceholder = {
            QStringLiteral("Networks near {0}"),
            QStringLiteral("Apps can’t list Wi-Fi networks on {0}. Type the name exactly as it appears in your "
                           "Wi-Fi settings."),
        };
        const TranslationTable &table = TranslationTable::shipped();
        for (const QString &language : table.languages()) {
            for (const QString &key : table.keys()) {
                const QString *text = table.find(language, key);
                const QString where = language + QStringLiteral(": ") + key;
                QVERIFY2(text && !text->trimmed().isEmpty(), qPrintable(where));
                const QSet<QString> expected = language == QLatin1String("de") && germanWithoutPlaceholder.contains(key)
                                                   ? QSet<QString>()
                                                   : placeholders(key);
                QVERIFY2(placeholders(*text) == expected, qPrintable(where + QStringLiteral(" -> ") + *text));
                QVERIFY2(text->count(QLatin1Char('\n')) == key.count(QLatin1Char('\n')), qPrintable(where));
            }
        }
        for (const QString &key : germanWithoutPlaceholder)
            QVERIFY(table.keys().contains(key));
    }

    void usesEachLanguagesQuotationMarks()
    {
        const TranslationTable &table = TranslationTable::shipped();
        static const QRegularExpression frenchUnspaced(QStringLiteral("«[^ ]|[^ ]»"));
        for (const QString &key : table.keys()) {
            const QString &italian = *table.find(QStringLiteral("it"), key);
            const QString &french = *table.find(QStringLiteral("fr"), key);
            const QString &german = *table.find(QStringLiteral("de"), key);
            QVERIFY2(!italian.contains(QRegularExpression(QStringLiteral("[“”\"]|« | »"))), qPrintable(italian));
            QVERIFY2(!french.contains(QRegularExpression(QStringLiteral("[“”\"\u00A0\u202F]"))), qPrintable(french));
            QVERIFY2(!french.contains(frenchUnspaced), qPrintable(french));
            QVERIFY2(!german.contains(QRegularExpression(QStringLiteral("[”«»\"]"))), qPrintable(german));
            QCOMPARE(german.count(QStringLiteral("„")), german.count(QStringLiteral("“")));
        }
    }

    void keepsTheGivenRows_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("italian");
        QTest::addColumn<QString>("french");
        QTest::addColumn<QString>("german");
        QTest::newRow("load") << "Load"
                              << "Carica"
                              << "Charger"
                              << "Laden";
        QTest::newRow("raw input") << "Raw input: {0} / {1}"
                                   << "Ingresso prima del gain: {0} / {1}"
                                   << "Entrée avant le gain : {0} / {1}"
                                   << "Eingang vor Gain: {0} / {1}";
        QTest::newRow("delete") << "Delete “{0}”?"
                                << "Eliminare «{0}»?"
                                << "Supprimer « {0} » ?"
                                << "„{0}“ löschen?";
        QTest::newRow("master volume") << "Master volume {0}%"
                                       << "Volume master {0}%"
                                       << "Volume général {0} %"
                                       << "Master-Lautstärke {0} %";
        QTest::newRow("connection lost") << "Connection lost: reconnecting…"
                                         << "Collegamento perso: riconnessione…"
                                         << "Connexion perdue : reconnexion…"
                                         << "Verbindung verloren: verbinde neu…";
        QTest::newRow("automatic") << "Automatic ({0})"
                                   << "Automatica ({0})"
                                   << "Automatique ({0})"
                                   << "Automatisch ({0})";
        QTest::newRow("networks near") << "Networks near {0}"
                                       << "Reti vicino a {0}"
                                       << "Réseaux près de {0}"
                                       << "Netzwerke in der Nähe";
        QTest::newRow("slot") << "{0} · Slot {1}"
                              << "{0} · Slot {1}"
                              << "{0} · Emplacement {1}"
                              << "{0} · Speicherplatz {1}";
        QTest::newRow("link stats")
            << "Link: {0} sent · {1} confirmed · {2} resent · {3} merged · {4} given up"
            << "Collegamento: {0} inviati · {1} confermati · {2} reinviati · {3} uniti · {4} abbandonati"
            << "Liaison : {0} envoyés · {1} confirmés · {2} renvoyés · {3} fusionnés · {4} abandonnés"
            << "Verbindung: {0} gesendet · {1} bestätigt · {2} erneut · {3} zusammengefasst · {4} aufgegeben";
        QTest::newRow("demo") << "Demo · simulated pedals"
                              << "Demo · pedali simulati"
                              << "Démo · pédales simulées"
                              << "Demo · simulierte Pedale";
    }

    void keepsTheGivenRows()
    {
        QFETCH(QString, key);
        QFETCH(QString, italian);
        QFETCH(QString, french);
        QFETCH(QString, german);
        const TranslationTable &table = TranslationTable::shipped();
        QVERIFY(table.find(QStringLiteral("it"), key));
        QCOMPARE(*table.find(QStringLiteral("it"), key), italian);
        QCOMPARE(*table.find(QStringLiteral("fr"), key), french);
        QCOMPARE(*table.find(QStringLiteral("de"), key), german);
    }

    void findsNothingOutsideTheTable()
    {
        const TranslationTable &table = TranslationTable::shipped();
        QVERIFY(!table.find(QStringLiteral("en"), QStringLiteral("Load")));
        QVERIFY(!table.find(QStringLiteral("es"), QStringLiteral("Load")));
        QVERIFY(!table.find(QStringLiteral("it"), QStringLiteral("load")));
        QVERIFY(!table.find(QStringLiteral("it"), QStringLiteral("Load ")));
    }

    void readsEscapesAndLineEnds()
    {
        const TranslationTable table =
            TranslationTable::parse(QStringLiteral("# comment\r\nkey\tit\r\n\r\nA\\nB\tx\\ty\\\\z\r\nC\tc\n"));
        QCOMPARE(table.languages(), QStringList({"it"}));
        QCOMPARE(table.keys(), QStringList({"A\nB", "C"}));
        QCOMPARE(*table.find(QStringLiteral("it"), QStringLiteral("A\nB")), QStringLiteral("x\ty\\z"));
        QCOMPARE(*table.find(QStringLiteral("it"), QStringLiteral("C")), QStringLiteral("c"));
    }

    void refusesAMalformedTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "line 1: no header";
        QTest::newRow("no header") << "Load\tCarica\n"
                                   << "line 1: the header";
        QTest::newRow("header without languages") << "key\n"
                                                  << "line 1: the header";
        QTest::newRow("missing field") << "key\tit\tfr\nLoad\tCarica\n"
                                       << "line 2: 2 fields instead of 3";
        QTest::newRow("extra field") << "key\tit\nLoad\tCarica\tx\n"
                                     << "line 2: 3 fields instead of 2";
        QTest::newRow("empty text") << "key\tit\tfr\nLoad\t\tCharger\n"
                                    << "line 2: no it text";
        QTest::newRow("empty key") << "key\tit\n\tCarica\n"
                                   << "line 2: empty key";
        QTest::newRow("repeated key") << "key\tit\nLoad\tCarica\n# again\nLoad\tCarica\n"
                                      << "line 4: repeated key \"Load\"";
        QTest::newRow("unknown escape") << "key\tit\nLoad\tCa\\rica\n"
                                        << "line 2: unknown escape";
        QTest::newRow("lone backslash") << "key\tit\nLoad\tCarica\\\n"
                                        << "line 2: unknown escape";
    }

    void refusesAMalformedTable()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        try {
            TranslationTable::parse(text);
            QFAIL("parsed");
        } catch (const FormatError &error) {
            QVERIFY2(error.message().contains(message), qPrintable(error.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestTranslationTable)
#include "tst_translation_table.moc"
