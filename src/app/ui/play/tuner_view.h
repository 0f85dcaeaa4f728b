#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

class AppState;
class QComboBox;
class DeviceService;
class QuintavellorUsbService;

// What the tuner shows for one reading.
namespace tuner {

// Nearer than 4 cents to the note.
bool inTune(double cents);
// "In tune", or the offset in whole cents ("+4 cents", "-4 cents"); "Play a string" without a
// reading.
QString offsetText(std::optional<double> cents);
// The needle's place from the centre: -1 at the left edge, +1 at the right (±50 cents).
double needlePosition(double cents);
// The demo's "441.0 Hz · A = 440 Hz": the reference moved by the offset, and the reference.
QString demoFrequencyText(double cents, qint64 reference);

// A reading of the pedal's tuner: the frequency above 20 Hz makes one.
struct Reading
{
    QString note; // "A#"; an en dash without a reading
    std::optional<double> cents; // none without a reading
    QString frequencyText; // "440.0 Hz"; an em dash and " Hz" without one
};
Reading liveReading(double frequency, double reference);

// The note, the meter with its needle and the two lines of text, scaled down as a whole to the
// room it gets.
class Readout : public QWidget
{
    Q_OBJECT
public:
    explicit Readout(QWidget *parent = nullptr);

    void show(const QString &note, std::optional<double> cents, const QString &frequency);
    QString note() const { return m_note; }
    QString offset() const { return offsetText(m_cents); }
    QString frequency() const { return m_frequency; }
    std::optional<double> cents() const { return m_cents; }
    // The needle's centre in the readout's pixels, when a needle is drawn.
    std::optional<QPointF> needleCentre() const;
    // The in-tune green of the theme shown.
    QColor green() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {80, 60}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double scale() const;

    QString m_note;
    std::optional<double> m_cents;
    QString m_frequency;
};

} // namespace tuner

// The tuner in the editor's parameter area and on the stage page: the real pedal's reading with
// its reference choice, or the demo's simulated string; "Done" turns the tuner off.
class TunerView : public QWidget
{
    Q_OBJECT
public:
    explicit TunerView(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void showDemo();
    void showLive();
    void chooseReference(int index);
    QuintavellorUsbService *pedal() const;

    AppState *m_state = nullptr;
    // The session's service whose tuner values are followed.
    QPointer<DeviceService> m_service;
    tuner::Readout *m_readout;
    QWidget *m_referenceRow;
    QComboBox *m_reference;
};
