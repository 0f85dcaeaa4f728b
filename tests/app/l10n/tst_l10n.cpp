#include "await_task.h"
#include "l10n/l10n.h"
#include "services/app_paths.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString languageFile(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("support/language.txt"));
}

} // namespace

class TestL10n : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.emplace().isValid());
        app_paths::overrideSupportDir(m_dir->filePath(QStringLiteral("support")));
        app_paths::overrideProgramDir(m_dir->filePath(QStringLiteral("program")));
        Language::choice().set(std::nullopt);
    }

    void cleanup()
    {
        QVERIFY(awaitTask(Language::storesDone()).ok());
        Language::choice().set(std::nullopt);
        app_paths::overrideSupportDir({});
        app_paths::overrideProgramDir({});
        m_dir.reset();
    }

    void translatesIntoTheCurrentLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("load en") << "en"
                                 << "Load" << QStringList() << "Load";
        QTest::newRow("load it") << "it"
                                 << "Load" << QStringList() << "Carica";
        QTest::newRow("load fr") << "fr"
                                 << "Load" << QStringList() << "Charger";
        QTest::newRow("load de") << "de"
                                 << "Load" << QStringList() << "Laden";
        QTest::newRow("delete it") << "it"
                                   << "Delete “{0}”?" << QStringList{"Clean"} << "Eliminare «Clean»?";
        QTest::newRow("delete fr") << "fr"
                                   << "Delete “{0}”?" << QStringList{"Clean"} << "Supprimer « Clean » ?";
        QTest::newRow("networks near de") << "de"
                                          << "Networks near {0}" << QStringList{"Studio"} << "Netzwerke in der Nähe";
        QTest::newRow("not a key it") << "it"
                                      << "Tone {0} of {1}" << QStringList{"3", "9"} << "Tone 3 of 9";
        QTest::newRow("not a key en") << "en"
                                      << "Tone {0}" << QStringList{"3"} << "Tone 3";
        QTest::newRow("line breaks") << "fr"
                                     << "{0}\nFixed block" << QStringList{"Amp"} << "Amp\nBloc fixe";
        QTest::newRow("sequential") << "en"
                                    << "{0} to {1}" << QStringList{"{1}", "x"} << "x to x";
        QTest::newRow("extra arguments") << "en"
                                         << "Bank {0}" << QStringList{"2", "3", "4"} << "Bank 2";
        QTest::newRow("missing argument") << "de"
                                          << "Preset {0} of {1}: {2}" << QStringList{"1"} << "Preset 1 von {1}: {2}";
        QTest::newRow("no arguments") << "en"
                                      << "Bank {0}" << QStringList() << "Bank {0}";
        QTest::newRow("repeated placeholder") << "en"
                                              << "{0}/{0}" << QStringList{"a"} << "a/a";
    }

    void translatesIntoTheCurrentLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        Language::choice().set(language);
        QCOMPARE(l10n::trList(key, arguments), expected);
    }

    void fillsNumbersInTheirOwnTextForm()
    {
        Language::choice().set(QStringLiteral("en"));
        QCOMPARE(l10n::tr("Master volume {0}%", 80), QStringLiteral("Master volume 80%"));
        QCOMPARE(l10n::tr("{0} to {1}", 2.5, -3), QStringLiteral("2.5 to -3"));
        QCOMPARE(l10n::tr("Raw input: {0} / {1}", QStringLiteral("-12 dB"), "0 dB"),
                 QStringLiteral("Raw input: -12 dB / 0 dB"));
        Language::choice().set(QStringLiteral("it"));
        QCOMPARE(l10n::tr("Master volume {0}%", 80), QStringLiteral("Volume master 80%"));
    }

    void followsTheSystemUntilAPick()
    {
        QCOMPARE(Language::current(), Language::system());
        QVERIFY(Language::supported().contains(Language::system()));
        Language::set(QStringLiteral("fr"));
        QCOMPARE(Language::current(), QStringLiteral("fr"));
        Language::set(std::nullopt);
        QCOMPARE(Language::current(), Language::system());
    }

    void takesTheLanguageSubtagOfTheSystemLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Brazilian Portuguese") << "pt_BR"
                                              << "en";
        QTest::newRow("Canadian French") << "fr_CA"
                                         << "fr";
        QTest::newRow("Swiss German") << "de-CH"
                                      << "de";
        QTest::newRow("Italian") << "it_IT"
                                 << "it";
        QTest::newRow("British English") << "en-GB"
                                         << "en";
        QTest::newRow("Serbian in Latin script") << "sr-Latn-RS"
                                                 << "en";
        QTest::newRow("C") << "C"
                           << "en";
        QTest::newRow("empty") << ""
                               << "en";
    }

    void takesTheLanguageSubtagOfTheSystemLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QCOMPARE(Language::fromLocaleName(locale), expected);
    }

    void setIgnoresUnknownCodesAndRepeats()
    {
        int changes = 0;
        connect(&Language::choice(), &ObservableBase::changed, this, [&changes] { ++changes; });
        Language::set(QStringLiteral("es"));
        Language::set(QStringLiteral("IT"));
        QVERIFY(awaitTask(Language::storesDone()).ok());
        QCOMPARE(changes, 0);
        QVERIFY(!Language::choice().value());
        QVERIFY(!QFile::exists(languageFile(*m_dir)));

        Language::set(QStringLiteral("it"));
        QCOMPARE(changes, 1);
        QVERIFY(awaitTask(Language::storesDone()).ok());
        QCOMPARE(contentOf(languageFile(*m_dir)), QByteArray("it"));
        // A repeat stores nothing: the removed file stays removed.
        QVERIFY(QFile::remove(languageFile(*m_dir)));
        Language::set(QStringLiteral("it"));
        QVERIFY(awaitTask(Language::storesDone()).ok());
        QCOMPARE(changes, 1);
        QVERIFY(!QFile::exists(languageFile(*m_dir)));
        disconnect(&Language::choice(), nullptr, this, nullptr);
    }

    void setChangesAtOnceAndStoresLater()
    {
        QString seenByListener;
        connect(&Language::choice(), &ObservableBase::changed, this,
                [&seenByListener] { seenByListener = l10n::tr("Load"); });
        Language::set(QStringLiteral("de"));
        QCOMPARE(seenByListener, QStringLiteral("Laden"));
        QVERIFY(!QFile::exists(languageFile(*m_dir)));
        QVERIFY(awaitTask(Language::storesDone()).ok());
        QCOMPARE(contentOf(languageFile(*m_dir)), QByteArray("de"));
        disconnect(&Language::choice(), nullptr, this, nullptr);
    }

    void storesSuccessivePicksInOrder_data()
    {
        QTest::addColumn<QStringList>("picks"); // "auto" stands for following the system
        QTest::addColumn<QByteArray>("stored"); // empty: no file
        QTest::newRow("last code wins") << QStringList{"it", "fr", "auto", "de"} << QByteArray("de");
        QTest::newRow("automatic last") << QStringList{"it", "fr", "auto"} << QByteArray();
        QTest::newRow("back and forth") << QStringList{"fr", "it", "fr"} << QByteArray("fr");
    }

    void storesSuccessivePicksInOrder()
    {
        QFETCH(QStringList, picks);
        QFETCH(QByteArray, stored);
        for (const QString &pick : picks)
            Language::set(pick == QLatin1String("auto") ? std::nullopt : std::optional<QString>(pick));
        QVERIFY(awaitTask(Language::storesDone()).ok());
        QCOMPARE(contentOf(languageFile(*m_dir)), stored.isEmpty() ? std::nullopt : std::optional(stored));
    }

    void loadAppliesTheStoredChoice_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QString>("expected"); // empty: follows the system
        QTest::newRow("code with white space") << QByteArray(" de\n") << "de";
        QTest::newRow("plain code") << QByteArray("it") << "it";
        QTest::newRow("english") << QByteArray("en") << "en";
        QTest::newRow("unsupported code") << QByteArray("es") << "";
        QTest::newRow("wrong case") << QByteArray("FR") << "";
        QTest::newRow("blank") << QByteArray(" \n") << "";
        QTest::newRow("no file") << QByteArray() << "";
    }

    void loadAppliesTheStoredChoice()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        if (!content.isEmpty())
            writeFile(languageFile(*m_dir), content);
        QVERIFY(awaitTask(Language::load()).ok());
        QCOMPARE(Language::choice().value(), expected.isEmpty() ? std::nullopt : std::optional(expected));
        // Nothing is written back.
        QVERIFY(awaitTask(Language::storesDone()).ok());
        QCOMPARE(contentOf(languageFile(*m_dir)), content.isEmpty() ? std::nullopt : std::optional(content));
    }

    void loadIgnoresAnUnsupportedInstallerCode()
    {
        writeFile(m_dir->filePath(QStringLiteral("program/install_language.txt")), "ES\n");
        QVERIFY(awaitTask(Language::load()).ok());
        QVERIFY(!Language::choice().value());
        QCOMPARE(contentOf(languageFile(*m_dir)), QByteArray("es"));
    }

private:
    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestL10n)
#include "tst_l10n.moc"
