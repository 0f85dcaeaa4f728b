#include "await_task.h"
#include "fake_file_dialogs.h"
#include "l10n/l10n.h"
#include "services/app_appearance.h"
#include "services/app_paths.h"
#include "services/errors.h"
#include "themed_frame.h"
#include "ui/app_frame.h"
#include "ui/widgets/choosers.h"
#include "ui/widgets/export_pedal_file.h"
#include "ui/widgets/led_color_dialog.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/switch_button.h"
#include "ui/widgets/value_slider.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A pedal file read that the test finishes when it wants.
struct HeldRead
{
    Completion<PedalFile> result;
    ProgressCallback progress;
};

QCoro::Task<PedalFile> heldRead(std::shared_ptr<HeldRead> held, ProgressCallback progress)
{
    held->progress = std::move(progress);
    co_return co_await held->result;
}

PedalFileRead readOf(std::shared_ptr<HeldRead> held)
{
    return [held](ProgressCallback progress) { return heldRead(held, std::move(progress)); };
}

} // namespace

class TestSharedDialogs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_support;
    std::unique_ptr<AppFrame> m_frame;
    QWidget *m_page = nullptr;

    QString message() { return MessageHost::of(m_frame.get()).currentText(); }
    template<typename T>
    T *find(const QString &name)
    {
        return m_frame->findChild<T *>(name);
    }

private Q_SLOTS:
    void initTestCase() { app_paths::overrideSupportDir(m_support.path()); }

    void init()
    {
        m_frame = shownFrame({900, 700});
        m_page = new QWidget;
        m_frame->layout()->addWidget(m_page);
        QTRY_VERIFY(m_page->isVisible());
    }

    void cleanup()
    {
        m_frame.reset();
        awaitTask(Language::storesDone());
    }

    void hexOfWritesSixUpperCaseDigits()
    {
        QCOMPARE(hexOf(argb(0xFFFF9900)), QStringLiteral("FF9900"));
        QCOMPARE(hexOf(argb(0x8000000A)), QStringLiteral("00000A"));
    }

    void theHexFieldSetsTheColour_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("lower-case green") << QStringLiteral("00ff00") << QRgb(0xFF00FF00);
        QTest::newRow("five digits change nothing") << QStringLiteral("12345") << QRgb(0xFFFF9900);
        QTest::newRow("not hexadecimal") << QStringLiteral("GG0000") << QRgb(0xFFFF9900);
    }

    void theHexFieldSetsTheColour()
    {
        QFETCH(QString, typed);
        QFETCH(QRgb, colour);
        LedColorPanel panel(argb(0xFFFF9900));
        auto *hex = panel.findChild<QLineEdit *>(QStringLiteral("led-color-hex"));
        QCOMPARE(hex->text(), QStringLiteral("FF9900"));
        hex->clear();
        QTest::keyClicks(hex, typed);
        QCOMPARE(panel.colour().rgba(), colour);
        // The field keeps what was typed.
        QCOMPARE(hex->text(), typed);
    }

    void movingASliderRewritesTheField()
    {
        LedColorPanel panel(argb(0xFFFF9900));
        auto *hex = panel.findChild<QLineEdit *>(QStringLiteral("led-color-hex"));
        hex->clear();
        QTest::keyClicks(hex, QStringLiteral("00ff00"));
        auto *hue = panel.findChild<ValueSlider *>(QStringLiteral("led-color-hue"));
        QCOMPARE(qRound(panel.hue()), 120);
        hue->slider()->setValue(ValueSlider::steps * 240 / 360);
        QCOMPARE(panel.colour().rgba(), 0xFF0000FFu);
        QCOMPARE(hex->text(), QStringLiteral("0000FF"));
    }

    void theDialogGivesTheColourOrNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("use") << QStringLiteral("led-color-dialog-use") << true;
        QTest::newRow("cancel") << QStringLiteral("led-color-dialog-cancel") << false;
        QTest::newRow("escape") << QString() << false;
    }

    void theDialogGivesTheColourOrNothing()
    {
        QFETCH(QString, button);
        QFETCH(bool, chosen);
        Running<std::optional<QColor>> result = startTask(showLedColorPicker(m_page, argb(0xFF336699)));
        auto *card = find<QWidget>(QStringLiteral("led-color-dialog"));
        QVERIFY(card);
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("led-color-dialog-title"))->text(),
                 QStringLiteral("LED color"));
        auto *hex = card->findChild<QLineEdit *>(QStringLiteral("led-color-hex"));
        hex->clear();
        QTest::keyClicks(hex, QStringLiteral("12ab34"));
        if (button.isEmpty())
            QTest::keyClick(hex, Qt::Key_Escape);
        else
            QTest::mouseClick(card->findChild<QPushButton *>(button), Qt::LeftButton);
        const Outcome<std::optional<QColor>> outcome = result.wait(2000);
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.value->has_value(), chosen);
        if (chosen)
            QCOMPARE(outcome.value->value().rgba(), 0xFF12AB34u);
        QVERIFY(!ModalHost::of(m_page).isOpen());
    }

    void exportFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("marks") << QStringLiteral("Clean: A/B?") << QStringLiteral("Clean_ A_B_.pst");
        QTest::newRow("every mark") << QStringLiteral("<>:\"/\\|?*") << QStringLiteral("_________.pst");
        QTest::newRow("blanks around") << QStringLiteral("  Lead  ") << QStringLiteral("Lead.pst");
    }

    void exportFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QCOMPARE(exportFileName(PedalFile{.extension = QStringLiteral("pst"), .name = name}), file);
    }

    void exportShowsProgressThenSaves()
    {
        FakeFileDialogs dialogs;
        const QString path = m_support.filePath(QStringLiteral("Clean_ A_B_.pst"));
        dialogs.answer(path);
        auto held = std::make_shared<HeldRead>();
        Running<void> flow = startTask(exportPedalFile(m_page, readOf(held)));
        QVERIFY(find<QWidget>(QStringLiteral("export-progress")));
        auto *bar = find<QProgressBar>(QStringLiteral("export-progress-bar"));
        auto *percent = find<QLabel>(QStringLiteral("export-progress-percent"));
        // Before the first report the bar runs without a value.
        QCOMPARE(bar->maximum(), 0);
        QVERIFY(percent->text().isEmpty());
        // The dialog cannot be dismissed.
        QTest::keyClick(bar, Qt::Key_Escape);
        QVERIFY(ModalHost::of(m_page).isOpen());
        held->progress(0.42);
        QCOMPARE(percent->text(), QStringLiteral("42 %"));
        QVERIFY(bar->value() > 0);
        held->result.complete(
            PedalFile{.bytes = "preset", .extension = QStringLiteral("pst"), .name = QStringLiteral("Clean: A/B?")});
        QVERIFY(flow.wait(2000).ok());
        QVERIFY(!ModalHost::of(m_page).isOpen());
        QCOMPARE(dialogs.shown(), QStringList{QStringLiteral("save Clean_ A_B_.pst pst")});
        QCOMPARE(message(), QStringLiteral("Saved: %1").arg(path));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("preset"));
    }

    void exportReportsACancelledSave()
    {
        FakeFileDialogs dialogs;
        dialogs.answer(std::nullopt);
        auto held = std::make_shared<HeldRead>();
        Running<void> flow = startTask(exportPedalFile(m_page, readOf(held)));
        held->result.complete(
            PedalFile{.bytes = "x", .extension = QStringLiteral("wav"), .name = QStringLiteral("IR")});
        QVERIFY(flow.wait(2000).ok());
        QCOMPARE(message(), QStringLiteral("Not saved: no file chosen."));
    }

    void exportReportsAFailedRead()
    {
        FakeFileDialogs dialogs;
        auto held = std::make_shared<HeldRead>();
        Running<void> flow = startTask(exportPedalFile(m_page, readOf(held)));
        held->result.fail(StateError(QStringLiteral("Bad state: This place on the pedal is empty.")));
        QVERIFY(flow.wait(2000).ok());
        QVERIFY(!ModalHost::of(m_page).isOpen());
        QCOMPARE(message(), QStringLiteral("Export failed: This place on the pedal is empty."));
        QVERIFY(dialogs.shown().isEmpty());
    }

    void exportStopsQuietlyWhenTheScreenHasGone()
    {
        FakeFileDialogs dialogs;
        auto held = std::make_shared<HeldRead>();
        auto *screen = new QWidget;
        m_frame->layout()->addWidget(screen);
        Running<void> flow = startTask(exportPedalFile(screen, readOf(held)));
        delete screen;
        held->result.complete(PedalFile{.bytes = "x", .extension = QStringLiteral("pst"), .name = QStringLiteral("A")});
        QVERIFY(flow.wait(2000).ok());
        // The progress dialog closed all the same; nothing was asked or said.
        QVERIFY(!ModalHost::of(m_page).isOpen());
        QVERIFY(dialogs.shown().isEmpty());
        QVERIFY(message().isEmpty());
    }

    void languagePickerChoosesAndFollows()
    {
        Language::set(std::nullopt);
        auto *picker = new LanguagePicker;
        m_page->setLayout(new QVBoxLayout);
        m_page->layout()->addWidget(picker);
        QCOMPARE(picker->count(), 5);
        QVERIFY(picker->itemText(0).startsWith(QStringLiteral("Automatic (")));
        QCOMPARE(picker->itemText(2), QStringLiteral("Italiano"));
        QCOMPARE(picker->currentIndex(), 0);
        picker->activated(3);
        QCOMPARE(Language::choice().value(), std::optional<QString>(QStringLiteral("fr")));
        Language::set(QStringLiteral("de"));
        QCOMPARE(picker->currentText(), QStringLiteral("Deutsch"));
        // The first entry is translated; the names are not.
        Language::set(QStringLiteral("it"));
        QVERIFY(picker->itemText(0).startsWith(QStringLiteral("Automatica (")));
        QCOMPARE(picker->itemText(4), QStringLiteral("Deutsch"));
        picker->activated(0);
        QCOMPARE(Language::choice().value(), std::nullopt);
    }

    void appearanceOptionsSetAndFollowTheValues()
    {
        AppAppearance::style().set(QStringLiteral("graphite"));
        AppAppearance::reducedMotion().set(false);
        auto *options = new AppearanceOptions;
        m_page->setLayout(new QVBoxLayout);
        m_page->layout()->addWidget(options);
        auto *palette = options->findChild<QComboBox *>(QStringLiteral("appearance-palette"));
        auto *motion = options->findChild<SwitchButton *>(QStringLiteral("appearance-reduce-motion"));
        QCOMPARE(palette->currentText(), QStringLiteral("Graphite"));
        QCOMPARE(palette->itemText(2), QStringLiteral("Forest"));
        palette->activated(2);
        QCOMPARE(AppAppearance::style().value(), QStringLiteral("green"));
        QTest::mouseClick(motion, Qt::LeftButton);
        QVERIFY(AppAppearance::reducedMotion().value());
        AppAppearance::style().set(QStringLiteral("ivory"));
        AppAppearance::reducedMotion().set(false);
        QCOMPARE(palette->currentText(), QStringLiteral("Ivory"));
        QVERIFY(!motion->isChecked());
        AppAppearance::style().set(QStringLiteral("graphite"));
    }
};

QTEST_MAIN(TestSharedDialogs)
#include "tst_shared_dialogs.moc"
