/*
 * Turns a frequency or an offset in cents into text and a needle position, paints them, and
 * follows the session's service for new values. The free functions do the arithmetic, the readout
 * keeps the last note, offset and frequency text for painting, and the view picks the source: a
 * session with a pedal goes through showLive, one without through showDemo. The app state is
 * fetched on the first show, and until then nothing is connected to a service. A reference picked
 * in the combo box goes out through the app state.
 */
#include "ui/play/tuner_view.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/screen_tasks.h"
#include "ui/theme.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace tuner {

namespace {

// The names tell the theme each green is for, not its shade: the dark theme gets this lighter one.
constexpr QRgb kGreenDark = 0xFF7BC46A;
constexpr QRgb kGreenLight = 0xFF286C27;
// Sizes in the readout's own units, before scaling. The heights add up to 88 + 16 + 44 + 8 + 2 *
// 20 = 196, so the natural size is 320 by 196.
constexpr double kNoteHeight = 88;
constexpr double kMeterWidth = 320;
constexpr double kMeterHeight = 44;
constexpr double kLine = 20;
// Note, 16, meter, 8, offset line, frequency line.
constexpr double kNaturalHeight = kNoteHeight + 16 + kMeterHeight + 8 + 2 * kLine;

} // namespace

// The limit itself is out of tune: 3.9 passes, 4.0 does not.
bool inTune(double cents)
{
    return std::abs(cents) < 4;
}

QString offsetText(std::optional<double> cents)
{
    if (!cents)
        return l10n::tr("Play a string");
    // The test uses the unrounded value, so 3.9 reads as in tune though it rounds to 4. Whole
    // numbers from -3 to 3 therefore never appear as an offset.
    if (inTune(*cents))
        return l10n::tr("In tune");
    // A negative number brings its own sign; only the plus has to be added.
    const auto whole = qint64(std::round(*cents));
    return (whole > 0 ? QStringLiteral("+") : QString()) + QString::number(whole) + QStringLiteral(" cents");
}

double needlePosition(double cents)
{
    // Neighbouring semitones are 100 cents apart, so 50 is halfway to the next note. 25 cents
    // gives 0.5, and 80 stops at 1 instead of leaving the meter.
    return std::clamp(cents / 50, -1.0, 1.0);
}

QString demoFrequencyText(double cents, qint64 reference)
{
    // An octave is 1200 cents and doubles the frequency. With a reference of 440 and 4 cents this
    // gives about 441.02, shown as 441.0.
    const double frequency = double(reference) * std::pow(2.0, cents / 1200);
    return l10n::tr("{0} Hz · A = {1} Hz", QString::number(frequency, 'f', 1), QString::number(reference));
}

Reading liveReading(double frequency, double reference)
{
    // Written as a negated comparison so that NaN counts as no reading too, as does exactly 20.
    if (!(frequency > 20))
        return {QStringLiteral("–"), std::nullopt, QStringLiteral("—") + QStringLiteral(" Hz")};
    return {noteName(frequency, reference), centsFromNote(frequency, reference),
            QString::number(frequency, 'f', 1) + QStringLiteral(" Hz")};
}

Readout::Readout(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tuner-readout"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// This hides QWidget's show() by name: called on a Readout, the version without arguments needs
// the QWidget:: prefix.
void Readout::show(const QString &note, std::optional<double> cents, const QString &frequency)
{
    m_note = note;
    m_cents = cents;
    m_frequency = frequency;
    // offset() reads m_cents, so the fields have to be set before the name is built.
    setAccessibleName(note + QStringLiteral(", ") + offset());
    update();
}

QColor Readout::green() const
{
    return argb(themeOf(this).brightness == Brightness::dark ? kGreenDark : kGreenLight);
}

QSize Readout::sizeHint() const
{
    return {int(kMeterWidth), int(kNaturalHeight)};
}

// The tighter of width and height decides, and the 1.0 keeps the readout from growing past its
// natural size. At 160 by 196 pixels the result is 0.5.
double Readout::scale() const
{
    return std::min({1.0, width() / kMeterWidth, height() / kNaturalHeight});
}

// Repeats the geometry of paintEvent in widget pixels, so a change to the meter's place or size
// has to be made in both. At 320 by 196 pixels, 25 cents gives x = 160 + 0.5 * 160 = 240 and y =
// 88 + 16 + 22 = 126.
std::optional<QPointF> Readout::needleCentre() const
{
    if (!m_cents)
        return std::nullopt;
    const double s = scale();
    const double left = (width() - kMeterWidth * s) / 2;
    const double x = kMeterWidth / 2 + needlePosition(*m_cents) * kMeterWidth / 2;
    return QPointF(left + x * s, (kNoteHeight + 16 + kMeterHeight / 2) * s);
}

void Readout::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = themeOf(this).colors;
    const bool tuned = m_cents && inTune(*m_cents);
    const double s = scale();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shift comes before the scaling because it is in widget pixels. From here on all
    // coordinates are natural units, with x from 0 to 320 across the meter.
    painter.translate((width() - kMeterWidth * s) / 2, 0);
    painter.scale(s, s);

    painter.setPen(tuned ? green() : argb(c.onSurface));
    painter.setFont(fontFor(this, TextStyle{88, 600, 0, true}));
    // The rectangle reaches 200 units past the meter on both sides and keeps its centre, so a text
    // wider than the meter is not cut at the meter's edges.
    painter.drawText(QRectF(-200, 0, kMeterWidth + 400, kNoteHeight), Qt::AlignCenter, m_note);

    const QRectF meter(0, kNoteHeight + 16, kMeterWidth, kMeterHeight);
    painter.fillRect(QRectF(meter.left(), meter.center().y() - 1, meter.width(), 2), argb(c.outline));
    // The centre mark is green whatever the reading. The needle is painted after it and so covers
    // it when the two meet.
    painter.fillRect(QRectF(meter.center().x() - 1, meter.center().y() - 15, 2, 30), green());
    if (m_cents) {
        const double x = meter.center().x() + needlePosition(*m_cents) * meter.width() / 2;
        QPainterPath needle;
        needle.addRoundedRect(QRectF(x - 3, meter.center().y() - 20, 6, 40), 3, 3);
        painter.fillPath(needle, tuned ? green() : argb(Theme::fixedAccent));
    }

    double y = meter.bottom() + 8;
    painter.setFont(fontFor(this, TextStyles::titleSmall));
    painter.setPen(tuned ? green() : argb(c.onSurface));
    painter.drawText(QRectF(-200, y, kMeterWidth + 400, kLine), Qt::AlignCenter, offset());
    y += kLine;
    painter.setFont(fontFor(this, TextStyles::bodySmall));
    painter.setPen(argb(c.onSurfaceVariant));
    painter.drawText(QRectF(-200, y, kMeterWidth + 400, kLine), Qt::AlignCenter, m_frequency);
}

} // namespace tuner

TunerView::TunerView(QWidget *parent)
    : QWidget(parent), m_readout(new tuner::Readout), m_referenceRow(new QWidget), m_reference(new QComboBox)
{
    setObjectName(QStringLiteral("tuner"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The stretch gives spare height to the readout; the reference row and the button take none of
    // it.
    column->addWidget(m_readout, 1);

    auto *row = new QHBoxLayout(m_referenceRow);
    row->setContentsMargins(0, 10, 0, 0);
    row->setSpacing(8);
    row->addStretch();
    auto *caption = new QLabel(l10n::tr("Reference A ="));
    applyTextStyle(caption, TextStyles::bodyMedium.withSize(13));
    setTextColor(caption, TextColor::muted);
    row->addWidget(caption);
    m_reference->setObjectName(QStringLiteral("tuner-ref"));
    row->addWidget(m_reference);
    row->addStretch();
    column->addWidget(m_referenceRow);
    // activated comes only from a choice by the user, so showLive can move the index without a
    // write going back to the pedal.
    connect(m_reference, &QComboBox::activated, this, &TunerView::chooseReference);

    column->addSpacing(14);
    QPushButton *done = variantButton(QStringLiteral("tuner-done"), l10n::tr("Done"), QStringLiteral("outlined"));
    connect(done, &QPushButton::clicked, this, [this] {
        // Null until the first show.
        if (m_state)
            m_state->toggleTuner();
    });
    column->addWidget(done, 0, Qt::AlignHCenter);
}

void TunerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Later shows stop here, so the refresh callback is handed to the scope only once.
    if (m_state)
        return;
    m_state = &AppScope::of(this, [this] { refresh(); });
    refresh();
}

void TunerView::refresh()
{
    if (!m_state->session)
        return;
    DeviceService *service = m_state->session->service.get();
    QuintavellorUsbService *pedal = m_state->session->pedal();
    // Connecting only when the service has changed keeps repeated refreshes from stacking up
    // connections, which would run the handler several times per change.
    if (service != m_service) {
        if (m_service)
            m_service->disconnect(this);
        m_service = service;
        if (pedal) {
            for (ObservableBase *value : std::initializer_list<ObservableBase *>{
                     &pedal->tunerFrequency, &pedal->tunerReference, &pedal->tunerReferenceOptions})
                connect(value, &ObservableBase::changed, this, &TunerView::showLive);
        } else {
            connect(&service->tunerCents(), &ObservableBase::changed, this, &TunerView::showDemo);
        }
    }
    m_referenceRow->setVisible(bool(pedal));
    if (pedal)
        showLive();
    else
        showDemo();
}

void TunerView::showDemo()
{
    // This is also a slot, so it checks the session for itself and leaves the readout alone when
    // there is a pedal.
    if (!m_state || !m_state->session || m_state->session->pedal())
        return;
    const double cents = m_state->device().tunerCents().value();
    // The demo's note is fixed, and its offset counts from the reference in the settings.
    m_readout->show(QStringLiteral("A"), cents, tuner::demoFrequencyText(cents, m_state->settings().tunerRef));
}

// Gives the pedal only while the session still has the service that refresh last took up. Between
// a change of session and the next refresh it is null, and showLive and chooseReference then do
// nothing.
QuintavellorUsbService *TunerView::pedal() const
{
    return m_state && m_state->session && m_state->session->service.get() == m_service ? m_state->session->pedal()
                                                                                       : nullptr;
}

namespace {

// Whether `box` lists exactly `options`, in their order.
bool offers(const QComboBox *box, const QStringList &options)
{
    if (box->count() != options.size())
        return false;
    // Compares the item data, since the visible text carries the unit as well.
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i).toString() != options.at(i))
            return false;
    return true;
}

} // namespace

void TunerView::showLive()
{
    QuintavellorUsbService *live = pedal();
    if (!live)
        return;
    const double reference = live->tunerReference.value();
    const tuner::Reading reading = tuner::liveReading(live->tunerFrequency.value(), reference);
    m_readout->show(reading.note, reading.cents, reading.frequencyText);

    const QStringList &options = live->tunerReferenceOptions.value();
    // Options are matched as whole numbers in text: 440.4 looks for "440", while the reading above
    // uses the exact reference.
    const QString shown = QString::number(qRound64(reference));
    QSignalBlocker quiet(m_reference);
    // Every reading comes here: the list is made again only when the pedal's options change, so an
    // open list stays as the user left it.
    if (!offers(m_reference, options)) {
        m_reference->clear();
        for (const QString &option : options)
            m_reference->addItem(option + QStringLiteral(" Hz"), option);
    }
    // A reference that is not among the options gives index -1, and the box then shows the
    // placeholder, which is the bare number.
    m_reference->setCurrentIndex(int(options.indexOf(shown)));
    m_reference->setPlaceholderText(shown);
    m_reference->setEnabled(!options.isEmpty() && m_state->canEdit());
}

void TunerView::chooseReference(int index)
{
    const QString chosen = m_reference->itemData(index).toString();
    QuintavellorUsbService *live = pedal();
    // Choosing the value already in force sends nothing.
    if (!live || chosen == QString::number(qRound64(live->tunerReference.value())))
        return;
    runShowingFailure(this, m_state->setTunerRef(chosen));
}
