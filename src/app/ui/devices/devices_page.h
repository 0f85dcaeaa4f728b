#pragma once

#include "app_state.h"

#include <QAbstractButton>
#include <QMap>
#include <QWidget>
#include <qcorotask.h>

class DeviceCard;
class FitLabel;
class IconGlyph;
class MockDeviceService;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QuintavellorUsbManager;

// The devices page: every pedal the app knows of, connected (the app state's sessions) or found
// by the finder, each on a device card; a new scan, a network pedal added by address and, in the
// demo, the radio tips and the simulator panel. The page keeps nothing between refreshes.

// One pedal of the page.
struct DeviceRow
{
    QString key;
    DeviceInfo info; // the session's when connected, else the first found entry's
    DeviceSessionPtr session;
};

// The rows, each key once where it first occurs: the sessions' pedals in the state's order, then
// the found pedals in the finder's order.
QList<DeviceRow> deviceRows(const AppState &state);

// Asks for a pedal's network address in a dialog over `context` and hands it to the finder;
// completes once the dialog has closed and the address, if any, has been handed over.
QCoro::Task<> addPedalByAddress(QWidget *context, QuintavellorUsbManager *manager);

namespace devices_detail {

// A collapsible section's header: the title, then an arrow that points down while collapsed.
class SectionToggle : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SectionToggle(const QString &title, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconGlyph *m_arrow;
};

// The demo's simulator: acts on the simulated pedal of the current session as if at the pedal.
class Simulator : public QWidget
{
    Q_OBJECT
public:
    explicit Simulator(QWidget *parent = nullptr);

    // Shows the current session's simulated pedal: its name, its link counters.
    void refresh(AppState &state, MockDeviceService &service);

private:
    void turnKnob();
    void pressFootswitch();
    void bypassSelected();

    QLabel *m_intro;
    QPushButton *m_bypass;
    QLabel *m_stats;
};

} // namespace devices_detail

class DevicesPage : public QWidget
{
    Q_OBJECT
public:
    explicit DevicesPage(QWidget *parent = nullptr);

    // The cards shown now, from the top.
    QList<DeviceCard *> cards() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildDevicesPane();
    QWidget *buildEmpty();
    QWidget *buildRadioTips();
    void refresh();
    void renderCards(const QList<DeviceRow> &rows);
    QuintavellorUsbManager *realManager() const;

    AppState *m_state = nullptr;
    QVBoxLayout *m_column;
    QWidget *m_scanning;
    QPushButton *m_scanAgain;
    QLabel *m_hint;
    QLabel *m_scanReport;
    QPushButton *m_addByAddress;
    QWidget *m_empty;
    QVBoxLayout *m_cardColumn;
    QMap<QString, DeviceCard *> m_cards;
    QWidget *m_radioTips;
    devices_detail::Simulator *m_simulator;
    QWidget *m_simulatorPane;
};
