#include "../screen_host.h"
#include "app_state_rigs.h"
#include "browser_stand_in.h"
#include "fake_tone3000_api.h"
#include "l10n/l10n.h"
#include "library_files.h"
#include "ui/library/tone3000_card.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/pane.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

using namespace simtest;

namespace {

const QString kAmps = QStringLiteral("root\\nam_amp");
const QByteArray kCrunch = libtest::modelOfLength(3000, "WaveNet");

Json model(qint64 id, const char *name, std::optional<int> architecture, std::optional<const char *> size)
{
    Json json = {{"id", id}, {"name", name}};
    if (architecture)
        json["architecture_version"] = *architecture;
    if (size)
        json["size"] = *size;
    return json;
}

} // namespace

class TestTone3000Card : public QObject
{
    Q_OBJECT

    // The card in a window over `state`, with the kinds it was asked to show.
    struct Card : ScreenHost
    {
        explicit Card(AppState &state) : ScreenHost(state, {480, 900})
        {
            card = show(new Tone3000Card(LibraryKind::amps, [this](LibraryKind kind) { selected << kind; }));
        }
        void click(const QString &key) const
        {
            auto *button = find<QPushButton>(key);
            QVERIFY2(button && button->isEnabled(), qPrintable(key));
            QTest::mouseClick(button, Qt::LeftButton);
        }
        // Browses NAM captures and waits for the tone's rows.
        bool browse()
        {
            QTest::mouseClick(find<QPushButton>(QStringLiteral("tone3000-browse-nam")), Qt::LeftButton);
            return QTest::qWaitFor([this] { return shown(QStringLiteral("tone3000-tone-title")) || shown(errorKey); },
                                   15000);
        }
        QString error() const { return shown(errorKey) ? find<QLabel>(errorKey)->text() : QString(); }

        const QString errorKey = QStringLiteral("tone3000-error");
        Tone3000Card *card;
        QList<LibraryKind> selected;
    };

    std::unique_ptr<FakeTone3000Api> m_api;
    BrowserStandIn m_browser;
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        Language::set(QStringLiteral("en"));
        m_api = std::make_unique<FakeTone3000Api>();
        QString reason;
        if (!m_api->start(&reason))
            QSKIP(qPrintable(reason));
        m_api->addTone({{"id", 7},
                        {"title", "Plexi Crunch"},
                        {"user", {{"display_name", "Aldo"}}},
                        {"gear", "amp"},
                        {"format", "nam"},
                        {"license", "CC-BY"}});
        m_api->addModel(7, model(71, "Crunch", 2, "standard"), QStringLiteral("crunch.nam"), kCrunch);
        m_api->addModel(7, model(72, "Cab", std::nullopt, std::nullopt), QStringLiteral("cab.wav"), "RIFF");
        m_api->addTone({{"id", 8}, {"title", "Empty Room"}, {"format", "ir"}});
        qputenv("T3K_API_HOST", m_api->base().authority().toUtf8());
        qputenv("T3K_PUBLISHABLE_KEY", m_api->clientId.toUtf8());
        qunsetenv("USERPROFILE");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        tone3000().setLauncher(&m_browser);
    }

    void init()
    {
        m_api->picker = [](const QString &code, const QString &state) {
            return FakeTone3000Api::Params{{"code", code}, {"state", state}, {"tone_id", "7"}};
        };
    }

    void aToneIsShownWithItsModels()
    {
        DemoRig rig;
        Card card(rig.state);
        QVERIFY(!card.shown(QStringLiteral("tone3000-tone-title")));
        QVERIFY(card.browse());
        QCOMPARE(card.error(), QString());
        QVERIFY(card.shown(QStringLiteral("tone3000-signed-in")));
        QCOMPARE(card.find<QLabel>(QStringLiteral("tone3000-tone-title"))->text(), QStringLiteral("Plexi Crunch"));
        QCOMPARE(card.find<QLabel>(QStringLiteral("tone3000-tone-meta"))->text(),
                 QStringLiteral("by Aldo · amp · NAM · CC-BY"));
        QCOMPARE(card.find<FitLabel>(QStringLiteral("tone3000-model-71-detail"))->text(),
                 QStringLiteral("NAM A2 · standard"));
        QCOMPARE(card.find<FitLabel>(QStringLiteral("tone3000-model-72-detail"))->text(), QStringLiteral("IR"));
        QVERIFY(!card.shown(QStringLiteral("tone3000-no-models")));
        QVERIFY(card.shown(QStringLiteral("tone3000-model-71-put")));
        QVERIFY(card.find<QPushButton>(QStringLiteral("tone3000-browse-nam"))->isEnabled());
    }

    void aClosedPickerOrAFailedBrowseKeepsTheToneShown()
    {
        DemoRig rig;
        Card card(rig.state);
        QVERIFY(card.browse());
        m_api->picker = [](const QString &, const QString &state) {
            return FakeTone3000Api::Params{{"state", state}, {"canceled", "true"}};
        };
        QTest::mouseClick(card.find<QPushButton>(QStringLiteral("tone3000-browse-ir")), Qt::LeftButton);
        QVERIFY(card.shown(QStringLiteral("tone3000-browsing")));
        QVERIFY(!card.find<QPushButton>(QStringLiteral("tone3000-browse-nam"))->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!card.shown(QStringLiteral("tone3000-browsing")), 15000);
        QCOMPARE(card.error(), QString());
        QVERIFY(card.shown(QStringLiteral("tone3000-model-71")));

        init();
        m_api->answerOnce("GET /api/v1/tones/7", {500, "{}", "application/json", {}, 0});
        QVERIFY(card.browse());
        QTRY_VERIFY_WITH_TIMEOUT(!card.error().isEmpty(), 15000);
        QVERIFY2(card.error().startsWith(QStringLiteral("TONE3000: ")), qPrintable(card.error()));
        QVERIFY(card.shown(QStringLiteral("tone3000-model-71")));
    }

    void aToneWithoutModelsSaysSo()
    {
        DemoRig rig;
        Card card(rig.state);
        m_api->picker = [](const QString &code, const QString &state) {
            return FakeTone3000Api::Params{{"code", code}, {"state", state}, {"tone_id", "8"}};
        };
        QVERIFY(card.browse());
        QTRY_VERIFY_WITH_TIMEOUT(card.shown(QStringLiteral("tone3000-no-models")), 15000);
        QVERIFY(card.shown(QStringLiteral("tone3000-hint")));
    }

    void aDownloadSavesTheFileAndShowsWhere()
    {
        DemoRig rig;
        Card card(rig.state);
        QVERIFY(card.browse());
        card.click(QStringLiteral("tone3000-model-71-download"));
        QCOMPARE(card.find<QPushButton>(QStringLiteral("tone3000-model-71-download"))->text(),
                 QStringLiteral("Downloading"));
        QVERIFY(!card.find<QPushButton>(QStringLiteral("tone3000-model-71-put"))->isEnabled());
        QVERIFY(card.find<QPushButton>(QStringLiteral("tone3000-model-72-put"))->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(card.shown(QStringLiteral("tone3000-model-71-saved")), 15000);
        QVERIFY(!card.shown(QStringLiteral("tone3000-model-71-download")));
        const QString path = card.find<FitLabel>(QStringLiteral("tone3000-model-71-detail"))->text();
        QVERIFY2(path.startsWith(m_home.path()), qPrintable(path));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), kCrunch);

        // Another tone brings the buttons back.
        QVERIFY(card.browse());
        QTRY_VERIFY_WITH_TIMEOUT(card.shown(QStringLiteral("tone3000-model-71-download")), 15000);
    }

    void aFailedDownloadShowsItsText()
    {
        DemoRig rig;
        Card card(rig.state);
        QVERIFY(card.browse());
        m_api->answerOnce("GET /api/v1/files/72/cab.wav", {404, "", "text/plain", {}, 0});
        card.click(QStringLiteral("tone3000-model-72-download"));
        QTRY_COMPARE_WITH_TIMEOUT(card.error(), QStringLiteral("TONE3000: download failed (404)"), 15000);
        QVERIFY(card.find<QPushButton>(QStringLiteral("tone3000-model-72-download"))->isEnabled());
    }

    void withoutAnEditablePedalNothingIsPutOnIt()
    {
        DemoRig rig;
        Card card(rig.state);
        QVERIFY(card.browse());
        rig.state.update([&rig] { rig.session->linkLost = true; });
        QVERIFY(!card.shown(QStringLiteral("tone3000-model-71-put")));
    }

    void cancellingThePutDownloadsNothing()
    {
        DemoRig rig;
        Card card(rig.state);
        QVERIFY(card.browse());
        const int downloads = m_api->count("GET", "/api/v1/files/71/crunch.nam");
        card.click(QStringLiteral("tone3000-model-71-put"));
        QTRY_VERIFY(card.find(QStringLiteral("put-on-pedal-dialog-cancel")));
        card.click(QStringLiteral("put-on-pedal-dialog-cancel"));
        QTRY_VERIFY(card.find<QPushButton>(QStringLiteral("tone3000-model-71-put"))->isEnabled());
        QCOMPARE(m_api->count("GET", "/api/v1/files/71/crunch.nam"), downloads);
        QCOMPARE(card.error(), QString());
        QVERIFY(card.selected.isEmpty());
    }

    void aModelIsPutOnThePedalFromTheCard()
    {
        PedalRig rig;
        Card card(rig.state);
        QVERIFY(card.browse());
        card.click(QStringLiteral("tone3000-model-71-put"));
        QTRY_VERIFY(card.find(QStringLiteral("put-on-pedal-dialog-put")));
        // A model goes to the amp or the drive models; the card proposes what the page shows.
        QVERIFY(card.find<QPushButton>(QStringLiteral("put-on-pedal-kind-amps"))->isChecked());
        QVERIFY(card.find(QStringLiteral("put-on-pedal-kind-drives")));
        card.click(QStringLiteral("put-on-pedal-dialog-put"));
        QVERIFY(pumpUntil(rig.clock, [&card] { return !card.selected.isEmpty() || !card.error().isEmpty(); }));
        QCOMPARE(card.error(), QString());
        QCOMPARE(card.selected, QList<LibraryKind>{LibraryKind::amps});

        const QString name = QStringLiteral("plexi-crunch--crunch");
        QStringList names;
        QByteArray stored;
        for (const pedalsim::ListSlot &slot : rig.pedal.engine->tree().listSlots(kAmps)) {
            names << slot.name;
            if (slot.name == name)
                stored = slot.data;
        }
        QVERIFY2(names.contains(name), qPrintable(names.join(u',')));
        QCOMPARE(stored.left(kCrunch.size()), kCrunch);
        QCOMPARE(MessageHost::of(card.card).currentText(), QStringLiteral("Saved on the pedal in Amps: ") + name);
        // The library page's list follows once the session has taken the list the pedal reported.
        QVERIFY(pumpUntil(rig.clock, [&rig, &name] {
            const QList<LibraryItem> amps = rig.session->library.value(LibraryKind::amps);
            return std::any_of(amps.begin(), amps.end(),
                               [&name](const LibraryItem &item) { return item.name == name; });
        }));
    }
};

QTEST_MAIN(TestTone3000Card)
#include "tst_tone3000_card.moc"
