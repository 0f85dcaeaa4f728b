#include "app_state_rigs.h"
#include "services/async.h"
#include "themed_frame.h"
#include "ui/play/param_menu.h"
#include "ui/widgets/list_tile.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/modal_host.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using simtest::PedalRig;

namespace {

const QString kGain = QStringLiteral("root\\app\\amp\\gain");
const QString kMaster = QStringLiteral("root\\app\\amp\\master");
const QString kDelayMix = QStringLiteral("root\\app\\delay\\mix");
const QString kExpression = QStringLiteral("root\\app\\output\\pst\\ctl0");
const QString kFootswitch = QStringLiteral("root\\app\\output\\pst\\ctl1");
const QString kGlobal = QStringLiteral("root\\settings\\misc\\ctl0");

// The gain's link moved, with its range, from the expression's first slot to its second, a
// minimum of 10 %; the footswitch's three slots held by other parameters.
void gainInSecondSlot(pedalsim::PedalTree &tree)
{
    tree.setValue(kExpression + QStringLiteral("\\lnk1\\lnk"), Json(""));
    tree.setValue(kExpression + QStringLiteral("\\lnk2\\lnk"), Json(json::toStd(kGain)));
    tree.setValue(kExpression + QStringLiteral("\\lnk2\\min"), Json(10.0));
    tree.setValue(kExpression + QStringLiteral("\\lnk2\\max"), Json(90.0));
    tree.setValue(kFootswitch + QStringLiteral("\\lnk2\\lnk"), Json("root\\app\\reverb\\mix"));
    tree.setValue(kFootswitch + QStringLiteral("\\lnk3\\lnk"), Json("root\\app\\delay\\time"));
}

// The pedal without any controller.
void withoutControllers(pedalsim::PedalTree &tree)
{
    for (const QString &path : tree.paths())
        if (path.contains(QStringLiteral("\\ctl")))
            tree.removeNode(path);
}

pedalsim::Fault fault(const QString &form)
{
    return pedalsim::Fault::parse(form);
}

} // namespace

class TestParamMenu : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppScope> m_scope;
    QPointer<ParamMenu> m_menu;
    QList<Json> m_defaults;

    ParamMenu *showMenu(PedalRig &rig, const QString &path)
    {
        m_scope = shownScope(rig.state, {800, 900});
        m_defaults.clear();
        auto *host = new QWidget;
        m_scope->findChild<AppFrame *>()->layout()->addWidget(host);
        runDetached(showParamMenu(host, rig.service, *rig.service->_tree.node(path),
                                  [this](const Json &value) { m_defaults.append(value); }));
        [&] { QTRY_VERIFY(ModalHost::of(host).top()); }();
        m_menu = ModalHost::of(host).top()->findChild<ParamMenu *>();
        return m_menu;
    }
    void settle(PedalRig &rig, const std::function<bool()> &done)
    {
        for (int step = 0; step < 60 && !done(); ++step)
            rig.advance(50);
    }
    template<typename T>
    T *find(const QString &name) const
    {
        return m_menu->findChild<T *>(name);
    }
    QString message() const { return MessageHost::of(m_scope->findChild<AppFrame *>()).currentText(); }

private Q_SLOTS:
    void cleanup() { m_scope.reset(); }

    void theRowsFollowTheNode_data()
    {
        QTest::addColumn<QString>("meta");
        QTest::addColumn<bool>("defaultRow");
        QTest::addColumn<bool>("controllers");
        QTest::newRow("default only") << R"({"value": 3.0, "def": 5.0, "type": "float", "min": 0.0, "max": 10.0})"
                                      << true << false;
        QTest::newRow("linkable only") << R"({"value": 3.0, "type": "float", "min": 0.0, "max": 10.0, "link": true})"
                                       << false << true;
        QTest::newRow("both") << R"({"value": 3.0, "def": 5.0, "type": "float", "min": 0.0, "max": 10.0, "link": true})"
                              << true << true;
    }
    void theRowsFollowTheNode()
    {
        QFETCH(QString, meta);
        QFETCH(bool, defaultRow);
        QFETCH(bool, controllers);
        PedalRig rig([&meta](pedalsim::PedalTree &tree) { tree.putNode(kMaster, json::parse(meta)); });
        showMenu(rig, kMaster);
        QCOMPARE(find<ListTile>(QStringLiteral("param-menu-default")) != nullptr, defaultRow);
        QCOMPARE(find<QWidget>(QStringLiteral("param-controllers")) != nullptr, controllers);
    }

    void theDefaultRowAppliesTheWireDefault()
    {
        PedalRig rig;
        showMenu(rig, kGain);
        auto *row = find<ListTile>(QStringLiteral("param-menu-default"));
        QCOMPARE(row->subtitle(), QStringLiteral("5.000"));
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(m_defaults, QList<Json>{Json(0.5)});
        QTRY_VERIFY(!m_menu || !ModalLayer::of(m_menu) || ModalLayer::of(m_menu)->isClosed());
    }

    void aPedalWithoutControllersSaysSo()
    {
        PedalRig rig(withoutControllers);
        showMenu(rig, kGain);
        settle(rig, [this] { return m_menu->entries().has_value(); });
        QVERIFY(find<QLabel>(QStringLiteral("param-no-controllers")));
        QCOMPARE(find<QLabel>(QStringLiteral("param-no-controllers"))->text(),
                 QStringLiteral("This pedal has no assignable controllers."));
    }

    void theControllerRowsShowTheirLinks()
    {
        PedalRig rig(gainInSecondSlot);
        showMenu(rig, kGain);
        settle(rig, [this] { return m_menu->entries().has_value(); });
        QCOMPARE(m_menu->entries()->size(), 4);

        auto *expression = find<ListTile>(QStringLiteral("param-controller-") + kExpression);
        QCOMPARE(expression->title(), QStringLiteral("Link to Controller 1"));
        QCOMPARE(expression->subtitle(), QStringLiteral("Linked to this parameter · active links: 1"));
        QCOMPARE(find<QPushButton>(QStringLiteral("param-link-") + kExpression)->toolTip(),
                 QStringLiteral("Range and remove link"));

        auto *full = find<ListTile>(QStringLiteral("param-controller-") + kFootswitch);
        QCOMPARE(full->subtitle(), QStringLiteral("Active links: 3"));
        QVERIFY(!full->isEnabled());
        auto *fullButton = find<QPushButton>(QStringLiteral("param-link-") + kFootswitch);
        QCOMPARE(fullButton->toolTip(), QStringLiteral("All three links are in use"));
        QVERIFY(!fullButton->isEnabled());

        auto *global = find<ListTile>(QStringLiteral("param-controller-") + kGlobal);
        QCOMPARE(global->title(), QStringLiteral("Link to Global Controller 1"));
        QCOMPARE(find<QPushButton>(QStringLiteral("param-link-") + kGlobal)->toolTip(), QStringLiteral("Link"));
    }

    void aLinkedControllerOpensItsRangeAndWritesOnRelease()
    {
        PedalRig rig(gainInSecondSlot);
        showMenu(rig, kGain);
        settle(rig, [this] { return m_menu->entries().has_value(); });
        QTest::mouseClick(find<ListTile>(QStringLiteral("param-controller-") + kExpression), Qt::LeftButton);
        settle(rig, [this] { return m_menu->range().has_value(); });
        QCOMPARE(m_menu->selected()->linkedSlot, kExpression + QStringLiteral("\\lnk2\\lnk"));
        QCOMPARE(m_menu->range()->min, 10.0);
        QCOMPARE(find<QLabel>(QStringLiteral("param-range-min-label"))->text(), QStringLiteral("Min Value: 10.0%"));

        rig.mark();
        auto *slider = find<QSlider>(QStringLiteral("param-range-min-slider"));
        slider->setSliderDown(true);
        slider->setSliderPosition(200);
        slider->setSliderPosition(250);
        rig.advance(200);
        QCOMPARE(find<QLabel>(QStringLiteral("param-range-min-label"))->text(), QStringLiteral("Min Value: 25.0%"));
        QVERIFY(rig.writes().isEmpty());
        slider->setSliderDown(false);
        settle(rig, [&rig] { return !rig.writes().isEmpty(); });
        rig.advance(200);
        QCOMPARE(rig.writes(), QStringList{kExpression + QStringLiteral("\\lnk2\\min=25.0")});
        QCOMPARE(rig.pedalValue(kExpression + QStringLiteral("\\lnk2\\min")), QByteArray("25.0"));
    }

    void thePedalsOwnRangeShowsAndTakesPercent()
    {
        PedalRig rig;
        showMenu(rig, kGain);
        settle(rig, [this] { return m_menu->entries().has_value(); });
        QTest::mouseClick(find<ListTile>(QStringLiteral("param-controller-") + kExpression), Qt::LeftButton);
        settle(rig, [this] { return m_menu->range().has_value(); });
        QCOMPARE(m_menu->selected()->linkedSlot, kExpression + QStringLiteral("\\lnk1\\lnk"));
        QCOMPARE(find<QLabel>(QStringLiteral("param-range-min-label"))->text(), QStringLiteral("Min Value: 20.0%"));
        QCOMPARE(find<QLabel>(QStringLiteral("param-range-min-param"))->text(), QStringLiteral("0.200"));
        QCOMPARE(find<QLabel>(QStringLiteral("param-range-max-label"))->text(), QStringLiteral("Max Value: 90.0%"));
        QCOMPARE(find<QLabel>(QStringLiteral("param-range-max-param"))->text(), QStringLiteral("0.900"));

        rig.mark();
        auto *slider = find<QSlider>(QStringLiteral("param-range-max-slider"));
        slider->setSliderDown(true);
        slider->setSliderPosition(750);
        slider->setSliderDown(false);
        settle(rig, [&rig] { return !rig.writes().isEmpty(); });
        rig.advance(200);
        QCOMPARE(rig.writes(), QStringList{kExpression + QStringLiteral("\\lnk1\\max=75.0")});
        QCOMPARE(rig.pedalValue(kExpression + QStringLiteral("\\lnk1\\max")), QByteArray("75.0"));
        QCOMPARE(message(), QString());

        // Read back from the pedal when the panel opens again.
        QTest::mouseClick(find<QPushButton>(QStringLiteral("param-range-back")), Qt::LeftButton);
        QVERIFY(!m_menu->selected());
        QTest::mouseClick(find<ListTile>(QStringLiteral("param-controller-") + kExpression), Qt::LeftButton);
        settle(rig, [this] { return m_menu->range().has_value(); });
        QCOMPARE(m_menu->range()->max, 75.0);
        QCOMPARE(find<QLabel>(QStringLiteral("param-range-max-label"))->text(), QStringLiteral("Max Value: 75.0%"));
        QCOMPARE(find<QLabel>(QStringLiteral("param-range-max-param"))->text(), QStringLiteral("0.750"));
    }

    void aFreeSlotLinksThroughTheAssignment()
    {
        PedalRig rig(gainInSecondSlot);
        showMenu(rig, kMaster);
        settle(rig, [this] { return m_menu->entries().has_value(); });
        QTest::mouseClick(find<QPushButton>(QStringLiteral("param-link-") + kExpression), Qt::LeftButton);
        QVERIFY(m_menu->busy() == kExpression);
        QVERIFY(!find<ListTile>(QStringLiteral("param-controller-") + kGlobal)->isEnabled());
        settle(rig, [this] { return m_menu->range().has_value(); });
        QVERIFY(!m_menu->busy());
        QCOMPARE(m_menu->selected()->root, kExpression);
        QCOMPARE(rig.pedalValue(kExpression + QStringLiteral("\\lnk1\\lnk")),
                 QByteArray(R"("root\\app\\amp\\master")"));
    }

    void aRefusedUnlinkKeepsTheRangePanel()
    {
        PedalRig rig(gainInSecondSlot);
        showMenu(rig, kGain);
        settle(rig, [this] { return m_menu->entries().has_value(); });
        QTest::mouseClick(find<ListTile>(QStringLiteral("param-controller-") + kExpression), Qt::LeftButton);
        settle(rig, [this] { return m_menu->range().has_value(); });
        rig.pedal.engine->addFault(fault(QStringLiteral("refuse,prefix=write root\\app\\output\\pst\\ctl0\\lnk2")));
        QTest::mouseClick(find<QPushButton>(QStringLiteral("param-range-unlink")), Qt::LeftButton);
        settle(rig, [this] { return !message().isEmpty(); });
        QVERIFY(!message().isEmpty());
        QVERIFY(!message().startsWith(QStringLiteral("Bad state")));
        QVERIFY(m_menu->selected());
        QVERIFY(!m_menu->busy());
        QVERIFY(find<QWidget>(QStringLiteral("param-range")));
    }

    void anUnlinkGoesBackToTheList()
    {
        PedalRig rig(gainInSecondSlot);
        showMenu(rig, kGain);
        settle(rig, [this] { return m_menu->entries().has_value(); });
        QTest::mouseClick(find<ListTile>(QStringLiteral("param-controller-") + kExpression), Qt::LeftButton);
        settle(rig, [this] { return m_menu->range().has_value(); });
        QTest::mouseClick(find<QPushButton>(QStringLiteral("param-range-unlink")), Qt::LeftButton);
        settle(rig, [this] { return !m_menu->selected() && !m_menu->busy(); });
        QVERIFY(!m_menu->selected());
        QCOMPARE(rig.pedalValue(kExpression + QStringLiteral("\\lnk2\\lnk")), QByteArray(R"("")"));
        QCOMPARE(find<ListTile>(QStringLiteral("param-controller-") + kExpression)->subtitle(),
                 QStringLiteral("Active links: 0"));
    }

    void aFailedLoadReplacesTheSection()
    {
        PedalRig rig(gainInSecondSlot);
        rig.service->closed = true;
        showMenu(rig, kGain);
        settle(rig, [this] { return m_menu->errorText().has_value(); });
        QCOMPARE(m_menu->errorText(), QStringLiteral("Connection closed"));
        QVERIFY(find<QLabel>(QStringLiteral("param-controllers-error")));
        rig.service->closed = false;
    }

    void closingMidLinkShowsNothing()
    {
        PedalRig rig(gainInSecondSlot);
        showMenu(rig, kMaster);
        settle(rig, [this] { return m_menu->entries().has_value(); });
        QTest::mouseClick(find<QPushButton>(QStringLiteral("param-link-") + kExpression), Qt::LeftButton);
        ModalLayer::of(m_menu)->dismiss();
        QTRY_VERIFY(!m_menu);
        rig.advance(1000);
        QCOMPARE(message(), QString());
    }

    void paramAtPercent_data()
    {
        QTest::addColumn<QString>("meta");
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("text");
        const QString level = R"({"type": "float", "min": 0.0, "max": 10.0, "dec": 1, "unit": "dB"})";
        const QString options = R"({"type": "enum", "options": ["A", "B", "C", "D"]})";
        QTest::newRow("range at 25") << level << 25.0 << "2.5dB";
        QTest::newRow("range at 0") << level << 0.0 << "0.0dB";
        QTest::newRow("options at 50") << options << 50.0 << "C";
        QTest::newRow("options at 100") << options << 100.0 << "D";
        QTest::newRow("options at 16") << options << 16.0 << "A";
        QTest::newRow("options at 17") << options << 17.0 << "B";
        QTest::newRow("neither") << R"({"type": "string"})" << 50.0 << "";
    }
    void paramAtPercent()
    {
        QFETCH(QString, meta);
        QFETCH(double, percent);
        QFETCH(QString, text);
        QCOMPARE(ParamMenu::paramAt(ZarvoNode(QStringLiteral("root\\app\\x\\y"), json::parse(meta)), percent), text);
    }
};

QTEST_MAIN(TestParamMenu)
#include "tst_param_menu.moc"
