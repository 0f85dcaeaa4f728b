#include "await_task.h"
#include "l10n/l10n.h"
#include "l10n/qt_translations.h"
#include "services/app_paths.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

class TestQtTranslations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.emplace().isValid());
        app_paths::overrideSupportDir(m_dir->path());
        Language::choice().set(std::nullopt);
    }

    void cleanup()
    {
        QVERIFY(awaitTask(Language::storesDone()).ok());
        Language::choice().set(std::nullopt);
        app_paths::overrideSupportDir({});
        m_dir.reset();
    }

    void followsEveryLanguageChange_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QLocale::Language>("locale");
        QTest::newRow("de") << "de"
                            << "Abbrechen"
                            << "Öffnen" << QLocale::German;
        QTest::newRow("fr") << "fr"
                            << "Annuler"
                            << "Ouvrir" << QLocale::French;
        QTest::newRow("it") << "it"
                            << "Annulla"
                            << "Apri" << QLocale::Italian;
        QTest::newRow("en") << "en"
                            << "Cancel"
                            << "Open" << QLocale::English;
    }

    void followsEveryLanguageChange()
    {
        QFETCH(QString, code);
        QFETCH(QString, cancel);
        QFETCH(QString, open);
        QFETCH(QLocale::Language, locale);
        QtTranslations translations;
        // Switch from another language first, so that every row is a real change.
        Language::set(code == QLatin1String("de") ? QStringLiteral("fr") : QStringLiteral("de"));
        Language::set(code);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Open"), open);
        QCOMPARE(QLocale().language(), locale);
        QCOMPARE(translations.installedLanguage(), code == QLatin1String("en") ? QString() : code);
    }

    void startsWithTheCurrentLanguageAndLeavesNothingBehind()
    {
        Language::choice().set(QStringLiteral("it"));
        {
            QtTranslations translations;
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annulla"));
        }
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }

    void followsTheSystemWhenNothingIsChosen()
    {
        QtTranslations translations;
        Language::set(QStringLiteral("de"));
        Language::set(std::nullopt);
        const QString system = Language::system();
        QCOMPARE(translations.installedLanguage(), system == QLatin1String("en") ? QString() : system);
        QCOMPARE(QLocale().language(), QLocale(system).language());
    }

private:
    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestQtTranslations)
#include "tst_qt_translations.moc"
