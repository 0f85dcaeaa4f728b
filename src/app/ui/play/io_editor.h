#pragma once

#include "models.h"
#include "services/device_service.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

class AppState;
class ArcKnob;
class InputMeterCaption;
class LevelMeter;
class OutputProcessors;
class QBoxLayout;
class QLabel;
class QVBoxLayout;
class QuintavellorUsbService;
class SegmentedButton;
class SwitchButton;

// The editor of the chain's input or output in place of a block's: the input gains, or the
// preset's and the master volume with ground lift and the headphone mode; the live levels of
// that side beside the knobs (below them under 640 px).
class IoEditor : public QWidget
{
    Q_OBJECT
public:
    IoEditor(IoPort port, bool scroll, QWidget *parent = nullptr);

    IoPort port() const { return m_port; }
    // Knobs beside the levels from this body width on.
    static constexpr int sideBySide = 640;

    // The knobs' parameters for the state: a knob key ("io-master") with its parameter, in order.
    static QList<std::pair<QString, Param>> knobsFor(const AppState &state, IoPort port);
    // Turns the knob of `key` to `value` as its side writes it.
    static void turn(AppState &state, const QString &key, double value);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class Body;

    void refresh();
    // A knob of a real pedal's own value keeps the value the user turned it to until the pedal
    // has confirmed every write: the pedal's tree holds the older value until then.
    void holdTurned(const QString &key);
    void showLevels();
    // The output side of a real pedal shows its output processing, one panel per session.
    void showProcessors(QuintavellorUsbService *pedal);

    IoPort m_port;
    AppState *m_state = nullptr;
    QLabel *m_closeTip = nullptr;
    QWidget *m_close;
    QWidget *m_knobs;
    QList<ArcKnob *> m_knobList;
    QSet<QString> m_held; // keys of knobs showing a value the pedal has not confirmed yet
    QVBoxLayout *m_meters;
    QList<LevelMeter *> m_meterList;
    InputMeterCaption *m_caption = nullptr;
    SwitchButton *m_groundLift = nullptr;
    SegmentedButton *m_headphones = nullptr;
    QPointer<DeviceService> m_listened;
    QVBoxLayout *m_column = nullptr;
    OutputProcessors *m_processors = nullptr;
    QuintavellorUsbService *m_processorsFor = nullptr;
};
