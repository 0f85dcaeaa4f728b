#include "../screen_host.h"
#include "app_state_rigs.h"
#include "fake_file_dialogs.h"
#include "l10n/l10n.h"
#include "library_files.h"
#include "services/backup_file_io.h"
#include "services/zip_store.h"
#include "ui/library/library_page.h"
#include "ui/library/upload_library_file.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/pane.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace simtest;

namespace {

const QString kAmps = QStringLiteral("root\\nam_amp");
const QString kPresets = QStringLiteral("root\\presets");
const QString kAmpModel = QStringLiteral("root\\app\\amp\\model");

QCoro::Task<QByteArray> someBytes()
{
    co_return QByteArray("{}");
}

// Writes `bytes` as `name` in `dir`; the file's path.
QString writeIn(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

// A preset bundle ZIP of "Ferro Lead", a sound on the amp model "Ferro Modern", saved on another pedal.
QByteArray ferroLeadBundle()
{
    PedalRig from([](pedalsim::PedalTree &tree) { tree.setValue(kAmpModel, "Ferro Modern"); });
    const auto saving = startTask(from.service->exportPresetBundle(QStringLiteral("Ferro Lead")));
    for (int i = 0; i < 400 && !saving.done(); ++i)
        from.advance(50);
    return saving.outcome->value.value_or(QByteArray());
}

// A stored ZIP holding one entry.
QByteArray zipOf(const QString &name, const QByteArray &data)
{
    ZipEntries entries;
    entries.insert(name, data);
    return zipStore(entries);
}

// A pedal that lacks "Ferro Modern" and has room for it.
std::function<void(pedalsim::PedalTree &)> withoutFerroModern()
{
    return [](pedalsim::PedalTree &tree) { tree.setSlot(kAmps, 2, {}); };
}

} // namespace

class TestLibraryPage : public QObject
{
    Q_OBJECT

    struct Page : ScreenHost
    {
        explicit Page(AppState &state, QSize size = {1280, 800}) : ScreenHost(state, size)
        {
            page = show(new LibraryPage);
        }
        void click(const QString &key) const
        {
            auto *button = find<QPushButton>(key);
            QVERIFY2(button && button->isEnabled(), qPrintable(key));
            QTest::mouseClick(button, Qt::LeftButton);
            ScreenHost::settle();
        }
        QString text(const QString &key) const
        {
            if (auto *label = find<QLabel>(key))
                return label->text();
            auto *fit = find<FitLabel>(key);
            return fit ? fit->text() : QString();
        }
        QString message() const { return MessageHost::of(page).currentText(); }
        // Moves `clock` on until `key` names a widget.
        bool waitFor(FakeClock &clock, const QString &key) const
        {
            return pumpUntil(clock, [this, key] { return find(key) != nullptr; });
        }
        // Moves `clock` on until the "Put on pedal" dialog offers a file under `name`.
        bool waitForOffer(FakeClock &clock, const QString &name) const
        {
            return pumpUntil(clock, [this, name] {
                auto *field = find<LabeledField>(QStringLiteral("put-on-pedal-name"));
                return field && field->field()->text() == name;
            });
        }
        // Moves `clock` on until "Choose files" can be pressed again: the picking run has ended.
        bool waitForPickingEnd(FakeClock &clock) const
        {
            return pumpUntil(clock, [this] { return find(QStringLiteral("library-choose-files"))->isEnabled(); });
        }
        // The names of the list's rows, from the top.
        QStringList rows() const
        {
            QStringList names;
            for (int i = 0; find(QStringLiteral("library-row-%1").arg(i)); ++i)
                names << find(QStringLiteral("library-row-%1").arg(i))->findChild<FitLabel *>()->text();
            return names;
        }

        LibraryPage *page;
    };

private Q_SLOTS:
    void init() { Language::set(QStringLiteral("en")); }

    void thePanesStandSideBySideFromAThousandPixels_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("side");
        QTest::newRow("999") << 999 << false;
        QTest::newRow("1000") << 1000 << true;
        QTest::newRow("phone") << 420 << false;
    }
    void thePanesStandSideBySideFromAThousandPixels()
    {
        QFETCH(int, width);
        QFETCH(bool, side);
        DemoRig rig;
        Page page(rig.state, {width, 800});
        const QRect list = page.find(QStringLiteral("library-list"))->parentWidget()->geometry();
        QWidget *sounds = page.find(QStringLiteral("library-get-sounds"));
        const QPoint soundsAt = sounds->mapTo(page.page, QPoint(0, 0));
        const QPoint listAt = page.find(QStringLiteral("library-list"))->mapTo(page.page, QPoint(0, 0));
        Q_UNUSED(list);
        if (side) {
            QCOMPARE(soundsAt.y(), listAt.y());
            QVERIFY(soundsAt.x() > listAt.x());
            QCOMPARE(sounds->window()->findChild<QWidget *>(QStringLiteral("library-get-sounds"))->width() <= 400,
                     true);
        } else {
            QCOMPARE(soundsAt.x(), listAt.x());
            QVERIFY(soundsAt.y() < listAt.y());
        }
    }

    void theDemoListShowsItsKindsAndFiles()
    {
        DemoRig rig;
        Page page(rig.state);
        QVERIFY(page.find<QPushButton>(QStringLiteral("library-kind-0"))->isChecked());
        QVERIFY(!page.find(QStringLiteral("library-kind-%1").arg(int(LibraryKind::zramps))));
        const QList<LibraryItem> amps = rig.session->library.value(LibraryKind::amps);
        QCOMPARE(page.rows().size(), amps.size());
        QCOMPARE(page.rows().first(), amps.first().name);
        qsizetype on = std::count_if(amps.begin(), amps.end(), [](const LibraryItem &item) { return item.onPedal; });
        QCOMPARE(page.text(QStringLiteral("library-summary")),
                 QStringLiteral("%1 of %2 on your pedal").arg(on).arg(amps.size()));
        QVERIFY(page.shown(QStringLiteral("library-usage-bar")));

        // "Put on pedal" only marks the file.
        const int off =
            int(std::find_if(amps.begin(), amps.end(), [](const LibraryItem &item) { return !item.onPedal; })
                - amps.begin());
        page.click(QStringLiteral("library-row-%1-put").arg(off));
        QCOMPARE(page.text(QStringLiteral("library-summary")),
                 QStringLiteral("%1 of %2 on your pedal").arg(on + 1).arg(amps.size()));
        QVERIFY(page.shown(QStringLiteral("library-row-%1-on-pedal").arg(off)));

        page.click(QStringLiteral("library-kind-%1").arg(int(LibraryKind::irs)));
        QCOMPARE(page.rows().first(), rig.session->library.value(LibraryKind::irs).first().name);
    }

    void aKindThePedalLacksShowsAmps()
    {
        DemoRig rig;
        Page page(rig.state);
        page.page->_select(LibraryKind::zramps);
        QCOMPARE(page.rows().first(), rig.session->library.value(LibraryKind::amps).first().name);
    }

    void narrowWindowsShowNoOnPedalLabel()
    {
        DemoRig rig;
        Page page(rig.state, {420, 900});
        QWidget *mark = page.find(QStringLiteral("library-row-0-on-pedal"));
        QVERIFY(mark);
        QVERIFY(mark->findChildren<QLabel *>().isEmpty());
    }

    void demoMenusDeleteExportAndRename()
    {
        DemoRig rig;
        Page page(rig.state);
        const QString first = rig.session->library.value(LibraryKind::amps).first().name;
        auto *menu = page.find<QMenu>(QStringLiteral("library-row-0-menu"));
        QCOMPARE(menu->actions().size(), 3);
        menu->actions().at(1)->trigger();
        QCOMPARE(page.message(), QStringLiteral("Exported ") + first);
        menu->actions().at(0)->trigger();
        QCOMPARE(page.message(), QStringLiteral("Rename is coming next"));
        menu->actions().at(2)->trigger();
        QTRY_VERIFY(page.find(QStringLiteral("delete-file-dialog-delete")));
        QVERIFY(!page.find(QStringLiteral("delete-file-check")));
        page.click(QStringLiteral("delete-file-dialog-delete"));
        QTRY_COMPARE(page.message(), QStringLiteral("Deleted “%1”.").arg(first));
        QVERIFY(!page.rows().contains(first));
    }

    void transfersShowTheirState()
    {
        DemoRig rig;
        Page page(rig.state);
        QVERIFY(!page.shown(QStringLiteral("library-transfer-0")));
        rig.state.update([&rig] {
            rig.session->transfers = {
                Transfer{.name = QStringLiteral("Duo.pnam"),
                         .kind = LibraryKind::parametricAmps,
                         .variant = PnamVariant::full,
                         .progress = 1},
                Transfer{.name = QStringLiteral("Room.wav"), .kind = LibraryKind::irs, .progress = 0.426},
                Transfer{.name = QStringLiteral("Cab.wav"), .kind = LibraryKind::irs, .error = QStringLiteral("Nope")},
            };
        });
        QCOMPARE(page.text(QStringLiteral("library-transfer-0-status")), QStringLiteral("Ready in Parametric Amps"));
        QCOMPARE(page.text(QStringLiteral("library-transfer-0-note")),
                 QStringLiteral("Saved the Full variant included in this PNAM to fit the pedal slot."));
        QCOMPARE(page.text(QStringLiteral("library-transfer-1-status")), QStringLiteral("43%"));
        QVERIFY(!page.shown(QStringLiteral("library-transfer-1-note")));
        QCOMPARE(page.find<QProgressBar>(QStringLiteral("library-transfer-1-bar"))->value(), 426);
        QCOMPARE(page.text(QStringLiteral("library-transfer-2-status")), QStringLiteral("Failed"));
        QVERIFY(!page.shown(QStringLiteral("library-transfer-2-bar")));
        QCOMPARE(page.text(QStringLiteral("library-transfer-2-error")), QStringLiteral("Nope"));
    }

    void filesWithoutABaseNameOrAListAreRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("only an extension") << ".nam";
        QTest::newRow("no dot") << "crunch";
    }
    void filesWithoutABaseNameOrAListAreRefused()
    {
        QFETCH(QString, file);
        DemoRig rig;
        Page page(rig.state);
        const auto offered =
            awaitTask(uploadLibraryFile(page.page, rig.session, file, Source::local, someBytes, LibraryKind::amps));
        QVERIFY(offered.ok());
        QCOMPARE(*offered.value, std::nullopt);
        QCOMPARE(page.message(), QStringLiteral("Incompatible file for this pedal list."));
    }

    void thePutOnPedalDialogKeepsATypedName()
    {
        DemoRig rig;
        Page page(rig.state);
        Running<std::optional<LibraryKind>> asking = startTask(uploadLibraryFile(
            page.page, rig.session, QStringLiteral("Lead.v2.NAM"), Source::local, someBytes, LibraryKind::drives));
        QTRY_VERIFY(page.find(QStringLiteral("put-on-pedal-dialog-put")));
        QLineEdit *name = page.find<LabeledField>(QStringLiteral("put-on-pedal-name"))->field();
        QCOMPARE(name->text(), QStringLiteral("Lead.v2"));
        QVERIFY(page.find<QPushButton>(QStringLiteral("put-on-pedal-kind-drives"))->isChecked());
        name->clear();
        QTest::keyClicks(name, QStringLiteral("  "));
        QVERIFY(!page.find<QPushButton>(QStringLiteral("put-on-pedal-dialog-put"))->isEnabled());
        QTest::keyClicks(name, QStringLiteral("Mine"));
        page.click(QStringLiteral("put-on-pedal-kind-amps"));
        QCOMPARE(name->text(), QStringLiteral("  Mine"));
        page.click(QStringLiteral("put-on-pedal-dialog-put"));
        rig.advance(3000);
        const auto put = asking.wait();
        QVERIFY2(put.ok(), qPrintable(put.errorText()));
        QCOMPARE(*put.value, std::optional(LibraryKind::amps));
        QCOMPARE(rig.session->transfers.first().name, QStringLiteral("Mine.nam"));
        QCOMPARE(page.message(), QStringLiteral("Saved on the pedal in Amps: Mine"));
    }

    void cancellingThePutOnPedalDialogGivesNothing()
    {
        DemoRig rig;
        Page page(rig.state);
        Running<std::optional<LibraryKind>> asking = startTask(uploadLibraryFile(
            page.page, rig.session, QStringLiteral("Cab.wav"), Source::local, someBytes, LibraryKind::amps));
        QTRY_VERIFY(page.find(QStringLiteral("put-on-pedal-dialog-cancel")));
        QVERIFY(page.find<QLabel>(QStringLiteral("put-on-pedal-kind-irs")));
        page.click(QStringLiteral("put-on-pedal-dialog-cancel"));
        const auto put = asking.wait();
        QVERIFY(put.ok());
        QCOMPARE(*put.value, std::nullopt);
        QVERIFY(rig.session->transfers.isEmpty());
        QCOMPARE(page.message(), QString());
    }

    void chosenFilesArePutOnTheRealPedal()
    {
        PedalRig rig;
        Page page(rig.state);
        QTemporaryDir dir;
        const QByteArray model = libtest::modelOfLength(2500, "WaveNet");
        FakeFileDialogs dialogs;
        dialogs.answer(writeIn(dir, QStringLiteral("Harbor Lead.NAM"), model) + u'\n'
                       + writeIn(dir, QStringLiteral("notes.txt"), "text") + u'\n'
                       + writeIn(dir, QStringLiteral("Second.nam"), model));
        page.click(QStringLiteral("library-choose-files"));
        QVERIFY(!page.find<QPushButton>(QStringLiteral("library-choose-files"))->isEnabled());
        QTRY_VERIFY(page.find(QStringLiteral("put-on-pedal-dialog-put")));
        QCOMPARE(dialogs.shown(), QStringList{QStringLiteral("open files nam pnam zramp wav pst zip")});
        QCOMPARE(page.find<LabeledField>(QStringLiteral("put-on-pedal-name"))->field()->text(),
                 QStringLiteral("Harbor Lead"));
        page.click(QStringLiteral("put-on-pedal-kind-drives"));
        page.click(QStringLiteral("put-on-pedal-dialog-put"));
        // The incompatible file is a message, and the third file is offered next.
        QVERIFY(page.waitForOffer(rig.clock, QStringLiteral("Second")));
        QVERIFY(rig.slotNames(QStringLiteral("root\\nam_drive")).contains(QStringLiteral("Harbor Lead")));
        QCOMPARE(page.text(QStringLiteral("library-transfer-0-name")), QStringLiteral("Harbor Lead.nam"));
        QCOMPARE(page.text(QStringLiteral("library-transfer-0-status")), QStringLiteral("Ready in Drives"));
        page.click(QStringLiteral("put-on-pedal-dialog-cancel"));
        QTRY_VERIFY(page.find<QPushButton>(QStringLiteral("library-choose-files"))->isEnabled());
        QCOMPARE(page.message(), QStringLiteral("Incompatible file for this pedal list."));
        QVERIFY(!rig.slotNames(QStringLiteral("root\\nam_drive")).contains(QStringLiteral("Second")));
        // The list now shows the kind that took the file.
        QVERIFY(page.find<QPushButton>(QStringLiteral("library-kind-%1").arg(int(LibraryKind::drives)))->isChecked());
        QVERIFY(pumpUntil(rig.clock, [&page] { return page.rows().contains(QStringLiteral("Harbor Lead")); }));
    }

    void aChosenZipInstallsItsPresetOnTheRealPedal_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow(".zip") << "Ferro Lead.zip";
        QTest::newRow(".ZIP") << "FERRO LEAD.ZIP";
    }
    void aChosenZipInstallsItsPresetOnTheRealPedal()
    {
        QFETCH(QString, file);
        const QByteArray bundle = ferroLeadBundle();
        QVERIFY(!bundle.isEmpty());
        PedalRig rig(withoutFerroModern());
        Page page(rig.state);
        QTemporaryDir dir;
        FakeFileDialogs dialogs;
        dialogs.answer(writeIn(dir, file, bundle));
        page.click(QStringLiteral("library-choose-files"));
        QVERIFY(page.waitFor(rig.clock, QStringLiteral("preset-file-confirm-load")));
        QVERIFY(!page.find<QPushButton>(QStringLiteral("library-choose-files"))->isEnabled());
        page.click(QStringLiteral("preset-file-confirm-load"));
        QVERIFY(page.waitFor(rig.clock, QStringLiteral("save-slot-save")));
        QVERIFY(!page.find<QPushButton>(QStringLiteral("library-choose-files"))->isEnabled());
        QCOMPARE(page.find<QLineEdit>(QStringLiteral("save-slot-name"))->text(), QStringLiteral("Ferro Lead"));
        page.click(QStringLiteral("save-slot-save"));
        QVERIFY(page.waitForPickingEnd(rig.clock));
        QCOMPARE(page.message(), QStringLiteral("Preset saved on Stage left"));
        QVERIFY(rig.slotNames(kAmps).contains(QStringLiteral("Ferro Modern")));
        QVERIFY(rig.slotNames(kPresets).contains(QStringLiteral("Ferro Lead")));
        QCOMPARE(rig.pedalValue(kAmpModel), QByteArray("\"Ferro Modern\""));
    }

    void aDamagedOrHostileZipChangesNothingAndTheNextFileFollows_data()
    {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<qint64>("size"); // the file's size when grown past its bytes, else 0
        QTest::addColumn<QString>("error");
        const QString damaged = QStringLiteral("This ZIP is damaged or unsupported.");
        QByteArray cut = ferroLeadBundle();
        cut.truncate(cut.size() / 2);
        QTest::newRow("cut short") << cut << qint64(0) << damaged;
        QTest::newRow("a parent folder") << zipOf(QStringLiteral("../evil.pst"),
                                                  "root\\app\\amp\\gain:{\"value\":5.0}\r\n")
                                         << qint64(0) << damaged;
        QTest::newRow("no preset") << zipOf(QStringLiteral("readme.txt"), "notes") << qint64(0)
                                   << QStringLiteral("This ZIP does not contain a supported preset.");
        const QByteArray deep = QByteArray("[").repeated(100'000) + QByteArray("]").repeated(100'000);
        QTest::newRow("a manifest nested 100,000 levels")
            << zipOf(QStringLiteral("preset.json"), R"({"format":"brevado-preset-bundle","values":)" + deep + "}")
            << qint64(0) << QStringLiteral("JSON nested deeper than 128 levels");
        QTest::newRow("one byte over the limit") << ferroLeadBundle() << maxChosenFileBytes + 1
                                                 << QStringLiteral("tones.zip is too large: more than 64 MB.");
    }
    void aDamagedOrHostileZipChangesNothingAndTheNextFileFollows()
    {
        QFETCH(QByteArray, zip);
        QFETCH(qint64, size);
        QFETCH(QString, error);
        PedalRig rig;
        Page page(rig.state);
        const QStringList amps = rig.slotNames(kAmps);
        const QStringList presets = rig.slotNames(kPresets);
        const QByteArray model = rig.pedalValue(kAmpModel);
        QTemporaryDir dir;
        const QString zipPath = writeIn(dir, QStringLiteral("tones.zip"), zip);
        if (size > 0)
            QVERIFY(QFile::resize(zipPath, size));
        FakeFileDialogs dialogs;
        dialogs.answer(zipPath + u'\n'
                       + writeIn(dir, QStringLiteral("Second.nam"), libtest::modelOfLength(2500, "WaveNet")));
        page.click(QStringLiteral("library-choose-files"));
        // The ZIP's failure is shown, and the model after it is offered next.
        QVERIFY(page.waitForOffer(rig.clock, QStringLiteral("Second")));
        QCOMPARE(page.message(), error);
        QCOMPARE(rig.slotNames(kAmps), amps);
        QCOMPARE(rig.slotNames(kPresets), presets);
        QCOMPARE(rig.pedalValue(kAmpModel), model);
        QVERIFY(rig.pedal.engine->commands().filter(QStringLiteral("dwrite")).isEmpty());
        QVERIFY(rig.session->transfers.isEmpty());
        page.click(QStringLiteral("put-on-pedal-dialog-put"));
        QVERIFY(page.waitForPickingEnd(rig.clock));
        QCOMPARE(page.message(), QStringLiteral("Saved on the pedal in Amps: Second"));
        QVERIFY(rig.slotNames(kAmps).contains(QStringLiteral("Second")));
        QCOMPARE(rig.slotNames(kPresets), presets);
    }

    void aZipAndAModelInOnePickAreHandledInOrder()
    {
        const QByteArray bundle = ferroLeadBundle();
        QVERIFY(!bundle.isEmpty());
        PedalRig rig(withoutFerroModern());
        Page page(rig.state);
        QTemporaryDir dir;
        FakeFileDialogs dialogs;
        dialogs.answer(writeIn(dir, QStringLiteral("Ferro Lead.zip"), bundle) + u'\n'
                       + writeIn(dir, QStringLiteral("Second.nam"), libtest::modelOfLength(2500, "WaveNet")));
        page.click(QStringLiteral("library-choose-files"));
        QVERIFY(page.waitFor(rig.clock, QStringLiteral("preset-file-confirm-load")));
        QVERIFY(!page.find(QStringLiteral("put-on-pedal-dialog-put")));
        page.click(QStringLiteral("preset-file-confirm-load"));
        QVERIFY(page.waitFor(rig.clock, QStringLiteral("save-slot-cancel")));
        page.click(QStringLiteral("save-slot-cancel"));
        // The sound stays loaded, and the model is offered next.
        QVERIFY(page.waitForOffer(rig.clock, QStringLiteral("Second")));
        QCOMPARE(rig.pedalValue(kAmpModel), QByteArray("\"Ferro Modern\""));
        QVERIFY(!rig.slotNames(kPresets).contains(QStringLiteral("Ferro Lead")));
        page.click(QStringLiteral("put-on-pedal-dialog-put"));
        QVERIFY(page.waitForPickingEnd(rig.clock));
        QCOMPARE(page.message(), QStringLiteral("Saved on the pedal in Amps: Second"));
        const QStringList amps = rig.slotNames(kAmps);
        QVERIFY(amps.contains(QStringLiteral("Ferro Modern")) && amps.contains(QStringLiteral("Second")));
    }

    void aZipOnTheDemoPedalIsOfferedAsALibraryFile()
    {
        DemoRig rig;
        Page page(rig.state);
        QTemporaryDir dir;
        FakeFileDialogs dialogs;
        dialogs.answer(writeIn(dir, QStringLiteral("tones.zip"), zipOf(QStringLiteral("x.pst"), "text")));
        page.click(QStringLiteral("library-choose-files"));
        QTRY_VERIFY(page.find(QStringLiteral("put-on-pedal-dialog-cancel")));
        QVERIFY(!page.find(QStringLiteral("preset-file-confirm")));
        // Amps is the only list offered.
        QVERIFY(page.find<QLabel>(QStringLiteral("put-on-pedal-kind-amps")));
        page.click(QStringLiteral("put-on-pedal-dialog-cancel"));
        QTRY_VERIFY(page.find<QPushButton>(QStringLiteral("library-choose-files"))->isEnabled());
    }

    void aFileUsedByASavedPresetIsRenamedWithIt_data()
    {
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("the Rename button") << false;
        QTest::newRow("Enter in the name field") << true;
    }

    void aFileUsedByASavedPresetIsRenamedWithIt()
    {
        QFETCH(bool, byEnter);
        PedalRig rig;
        Page page(rig.state);
        QCOMPARE(page.rows().first(), QStringLiteral("Marrow 1968"));
        page.click(QStringLiteral("library-row-0-rename"));
        QTRY_VERIFY(page.find(QStringLiteral("rename-file-dialog-rename")));
        QLineEdit *field = page.find<LabeledField>(QStringLiteral("rename-file-name"))->field();
        QCOMPARE(field->maxLength(), 63);
        const auto confirm = [&page, field, byEnter] {
            if (byEnter) {
                QTest::keyClick(field, Qt::Key_Return);
                ScreenHost::settle();
            } else {
                page.click(QStringLiteral("rename-file-dialog-rename"));
            }
        };
        field->setText(QStringLiteral("   "));
        confirm();
        QVERIFY(page.find(QStringLiteral("rename-file-dialog-rename")));
        field->setText(QStringLiteral(" Marrow Plexi "));
        confirm();
        QVERIFY(page.find(QStringLiteral("rename-working")));
        QVERIFY(pumpUntil(rig.clock, [&page] { return !page.find(QStringLiteral("rename-working")); }));
        QCOMPARE(page.message(), QString());
        QCOMPARE(rig.slotNames(kAmps).first(), QStringLiteral("Marrow Plexi"));
        const QByteArray preset = rig.pedal.engine->tree().listSlots(kPresets).first().data;
        QVERIFY(preset.contains(R"(root\app\amp\model:{"value":"Marrow Plexi"})"));
        QVERIFY(!preset.contains("Marrow 1968"));
        QVERIFY(pumpUntil(rig.clock, [&page] { return page.rows().first() == QStringLiteral("Marrow Plexi"); }));
    }

    void theDeleteDialogFindsThePresetsThatUseAFile()
    {
        PedalRig rig;
        Page page(rig.state);
        page.click(QStringLiteral("library-row-0-delete"));
        QTRY_VERIFY(page.find(QStringLiteral("delete-file-check")));
        page.click(QStringLiteral("delete-file-check"));
        QVERIFY(!page.find<QPushButton>(QStringLiteral("delete-file-dialog-delete"))->isEnabled());
        QVERIFY(pumpUntil(rig.clock, [&page] {
            return page.find<QPushButton>(QStringLiteral("delete-file-dialog-delete"))->isEnabled();
        }));
        const QString found = page.text(QStringLiteral("delete-file-found"));
        QVERIFY2(found.startsWith(QStringLiteral("Saved presets that use this file\n1 · ")), qPrintable(found));
        page.click(QStringLiteral("delete-file-dialog-delete"));
        QVERIFY(pumpUntil(rig.clock, [&page] { return !page.message().isEmpty(); }));
        QCOMPARE(page.message(), QStringLiteral("Deleted “Marrow 1968”."));
        QVERIFY(!rig.slotNames(kAmps).contains(QStringLiteral("Marrow 1968")));
    }

    // The result of the check, a long line, shows whole: the dialog grows with it.
    void theDeleteDialogShowsTheWholeResultOfItsCheck_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1280 x 800") << QSize(1280, 800);
        QTest::newRow("420 x 1000") << QSize(420, 1000);
    }

    void theDeleteDialogShowsTheWholeResultOfItsCheck()
    {
        QFETCH(QSize, window);
        PedalRig rig;
        Page page(rig.state, window);
        const int last = int(page.rows().size()) - 1;
        page.click(QStringLiteral("library-row-%1-delete").arg(last));
        QTRY_VERIFY(page.find(QStringLiteral("delete-file-check")));
        page.click(QStringLiteral("delete-file-check"));
        QVERIFY(pumpUntil(rig.clock, [&page] {
            return page.find<QPushButton>(QStringLiteral("delete-file-dialog-delete"))->isEnabled();
        }));
        ScreenHost::settle();
        QCOMPARE(page.text(QStringLiteral("delete-file-found")),
                 QStringLiteral("No matching file reference was found in the saved presets."));
        QWidget *found = page.find(QStringLiteral("delete-file-found"));
        QWidget *ancestor = found->parentWidget();
        while (ancestor && !qobject_cast<QScrollArea *>(ancestor))
            ancestor = ancestor->parentWidget();
        auto *scroll = qobject_cast<QScrollArea *>(ancestor);
        QVERIFY(scroll);
        QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
        const QRect shown(found->mapTo(scroll->viewport(), QPoint()), found->size());
        QVERIFY(scroll->viewport()->rect().contains(shown));
        QVERIFY(found->height() >= found->heightForWidth(found->width()));
    }

    void aFileWithoutASlotIsExportedByNameOnly()
    {
        PedalRig rig;
        rig.state.update([&rig] {
            rig.session->library[LibraryKind::amps].prepend(LibraryItem{
                .name = QStringLiteral("Loose"), .format = QStringLiteral("NAM"), .size = QStringLiteral("2 KB")});
        });
        Page page(rig.state);
        QCOMPARE(page.text(QStringLiteral("library-row-0-detail")), QStringLiteral("NAM · 2 KB"));
        QVERIFY(!page.find<QPushButton>(QStringLiteral("library-row-0-rename"))->isEnabled());
        QVERIFY(!page.find<QPushButton>(QStringLiteral("library-row-0-delete"))->isEnabled());
        QVERIFY(page.find<QPushButton>(QStringLiteral("library-row-0-export"))->isEnabled());
        QCOMPARE(page.text(QStringLiteral("library-row-1-detail")), QStringLiteral("NAM · Slot 1"));
    }
};

QTEST_MAIN(TestLibraryPage)
#include "tst_library_page.moc"
