#include "app_state_rigs.h"
#include "ui/library/upload_library_file.h"

#include <QTest>

using namespace simtest;

class TestUploadLibraryFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void demoKindsFollowTheExtension_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QList<LibraryKind>>("kinds");
        QTest::newRow("nam") << "nam" << QList<LibraryKind>{LibraryKind::amps, LibraryKind::drives};
        QTest::newRow("pnam") << "pnam"
                              << QList<LibraryKind>{LibraryKind::parametricAmps, LibraryKind::parametricDrives};
        QTest::newRow("wav") << "wav" << QList<LibraryKind>{LibraryKind::irs};
    }
    void demoKindsFollowTheExtension()
    {
        QFETCH(QString, extension);
        QFETCH(QList<LibraryKind>, kinds);
        DemoRig rig;
        QCOMPARE(uploadCandidates(*rig.session, extension), kinds);
    }

    void realKindsAreTheListsThatTakeTheFile()
    {
        PedalRig rig;
        QCOMPARE(uploadCandidates(*rig.session, QStringLiteral("zramp")), QList<LibraryKind>{LibraryKind::zramps});
        QCOMPARE(uploadCandidates(*rig.session, QStringLiteral("pst")), QList<LibraryKind>{LibraryKind::presets});
        QVERIFY(uploadCandidates(*rig.session, QStringLiteral("zip")).isEmpty());
    }

    void takenParametricNamesGetANumber_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("suggested");
        QTest::newRow("free") << "Duo"
                              << "pnam" << QStringList{"Other"} << "Duo";
        QTest::newRow("taken") << "Duo"
                               << "pnam" << QStringList{"Duo"} << "Duo (2)";
        QTest::newRow("taken twice") << "Duo"
                                     << "pnam" << QStringList{"Duo", "Duo (2)"} << "Duo (3)";
        const QString ascii(62, u'a');
        QTest::newRow("cut to 63 bytes") << ascii << "pnam" << QStringList{ascii} << QString(59, u'a') + " (2)";
        // "é" is two bytes: cutting inside it would leave 63 bytes, so it goes whole.
        const QString accented = QString(58, u'a') + QStringLiteral("é") + QStringLiteral("bb");
        QTest::newRow("a character goes whole")
            << accented << "pnam" << QStringList{accented} << QString(58, u'a') + " (2)";
        QTest::newRow("not a parametric model") << "Duo"
                                                << "nam" << QStringList{"Duo"} << "Duo";
    }
    void takenParametricNamesGetANumber()
    {
        QFETCH(QString, base);
        QFETCH(QString, extension);
        QFETCH(QStringList, taken);
        QFETCH(QString, suggested);
        PedalRig rig;
        QList<LibraryItem> items;
        for (const QString &name : taken)
            items.append(LibraryItem{.name = name});
        rig.session->library[LibraryKind::parametricAmps] = items;
        rig.session->library[LibraryKind::amps] = items;
        const LibraryKind kind = extension == QStringLiteral("pnam") ? LibraryKind::parametricAmps : LibraryKind::amps;
        const QString proposal = suggestedName(*rig.session, kind, base, extension);
        QCOMPARE(proposal, suggested);
        QVERIFY(proposal.toUtf8().size() <= 63 || proposal == base);
    }

    void theDemoKeepsTakenNames()
    {
        DemoRig rig;
        const QString taken = rig.session->library.value(LibraryKind::amps).first().name;
        QCOMPARE(suggestedName(*rig.session, LibraryKind::parametricAmps, taken, QStringLiteral("pnam")), taken);
    }
};

QTEST_MAIN(TestUploadLibraryFile)
#include "tst_upload_library_file.moc"
