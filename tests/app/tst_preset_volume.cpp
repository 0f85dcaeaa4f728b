#include "app_state_rigs.h"
#include "preset_volume.h"

#include <QTest>

using namespace simtest;

namespace {

const QString kLevel = QStringLiteral("root\\app\\output\\pst\\level");

// The realistic pedal with the metadata of the node at `path` patched: null members removed.
std::function<void(pedalsim::PedalTree &)> patched(const QString &path, const Json &patch)
{
    return [path, patch](pedalsim::PedalTree &tree) {
        Json meta = *tree.meta(path);
        for (auto it = patch.begin(); it != patch.end(); ++it) {
            if (it.value().is_null())
                meta.erase(it.key());
            else
                meta[it.key()] = it.value();
        }
        tree.putNode(path, meta);
    };
}

} // namespace

class TestPresetVolume : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theDemoPresetsLevel_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("stored");
        QTest::newRow("25 is 20") << 25.0 << 20LL;
        QTest::newRow("-3.6 is -4") << -3.6 << -4LL;
        QTest::newRow("-30 is -20") << -30.0 << -20LL;
    }

    void theDemoPresetsLevel()
    {
        QFETCH(double, value);
        QFETCH(qint64, stored);
        DemoRig rig;
        const std::optional<Param> param = presetVolumeParam(rig.state);
        QVERIFY(param);
        QCOMPARE(param->name, QStringLiteral("Preset volume"));
        QCOMPARE(param->min, -20.0);
        QCOMPARE(param->max, 20.0);
        QCOMPARE(param->unit, QStringLiteral("dB"));
        QVERIFY(param->isSigned);
        setPresetVolume(rig.state, value);
        QCOMPARE(rig.state.preset()->level, stored);
        QCOMPARE(presetVolumeParam(rig.state)->value, double(stored));
    }

    void nothingWithoutPresetsOrEditing()
    {
        DemoRig rig;
        const qint64 before = rig.state.preset()->level;
        rig.session->movingPresets = true;
        QVERIFY(!rig.state.canEdit());
        setPresetVolume(rig.state, before + 5);
        QCOMPARE(rig.state.preset()->level, before);
        rig.session->movingPresets = false;
        rig.session->presets.clear();
        QVERIFY(!presetVolumeParam(rig.state));
    }

    void theRealPedalsLevelNode()
    {
        PedalRig rig;
        const std::optional<Param> param = presetVolumeParam(rig.state);
        QVERIFY(param);
        QCOMPARE(param->value, -2.0);
        QCOMPARE(param->min, -20.0);
        QCOMPARE(param->max, 20.0);
        QCOMPARE(param->decimals, 1);
        QCOMPARE(param->defaultValue, 0.0);
        rig.mark();
        setPresetVolume(rig.state, 31);
        rig.advance(200);
        QCOMPARE(rig.writes(), QStringList{kLevel + QStringLiteral("=20.0")});
    }

    void levelNodesThatOfferNoVolume_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("meta");
        QTest::newRow("hidden") << kLevel << R"({"visible": false})";
        QTest::newRow("hidden folder") << "root\\app\\output\\pst"
                                       << R"({"visible": false})";
        QTest::newRow("read-only") << kLevel << R"({"readonly": true})";
        QTest::newRow("read_only") << kLevel << R"({"read_only": true})";
        QTest::newRow("not a float") << kLevel << R"({"type": "enum", "options": ["-2.0"]})";
        QTest::newRow("equal bounds") << kLevel << R"({"min": 0.0, "max": 0.0})";
        QTest::newRow("no maximum") << kLevel << R"({"max": null})";
        QTest::newRow("a text value") << kLevel << R"({"value": "loud"})";
    }

    void levelNodesThatOfferNoVolume()
    {
        QFETCH(QString, path);
        QFETCH(QString, meta);
        PedalRig rig(patched(path, json::parse(meta.toUtf8())));
        QVERIFY(!presetVolumeParam(rig.state));
        rig.mark();
        setPresetVolume(rig.state, 3);
        rig.advance(200);
        QVERIFY(rig.writes().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPresetVolume)
#include "tst_preset_volume.moc"
