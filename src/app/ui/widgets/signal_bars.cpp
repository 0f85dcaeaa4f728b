#include "ui/widgets/signal_bars.h"

#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/widgets/plain_text.h"

#include <QPainter>
#include <cmath>

bool signalBarsShown(const LinkQuality &quality)
{
    return quality.transport == Transport::usb || quality.rssi.has_value();
}

QRgb signalBarsColour(qint64 lit)
{
    if (lit >= 3)
        return 0xFF5BC97A;
    if (lit == 2)
        return 0xFFFFC14D;
    return 0xFFFF6B5B;
}

QString signalBarsToolTip(const LinkQuality &quality)
{
    if (quality.transport == Transport::usb)
        return l10n::tr("USB · wired");
    const QString transport =
        quality.transport == Transport::wifi ? QStringLiteral("Wi-Fi") : QStringLiteral("Bluetooth");
    return l10n::tr("{0} · {1} dBm", transport, quality.rssi.value_or(0));
}

SignalBars::SignalBars(const LinkQuality &quality, double size, QWidget *parent)
    : QWidget(parent), m_quality(quality), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPlainToolTip(this, signalBarsShown(quality) ? signalBarsToolTip(quality) : QString());
}

void SignalBars::setQuality(const LinkQuality &quality)
{
    if (quality == m_quality)
        return;
    m_quality = quality;
    setPlainToolTip(this, signalBarsShown(quality) ? signalBarsToolTip(quality) : QString());
    updateGeometry();
    update();
}

QRectF SignalBars::barRect(int index) const
{
    const double s = m_size;
    const double barHeight = (0.3 + 0.233 * index) * s;
    return {index * 0.3 * s, s - barHeight, 0.2 * s, barHeight};
}

QSize SignalBars::sizeHint() const
{
    if (!signalBarsShown(m_quality))
        return {0, 0};
    return {int(std::ceil(1.1 * m_size)), int(std::ceil(m_size))};
}

void SignalBars::paintEvent(QPaintEvent *)
{
    if (!signalBarsShown(m_quality))
        return;
    const qint64 lit = m_quality.bars();
    const QColor on = argb(signalBarsColour(lit));
    const QColor off = argb(op(themeOf(this).colors.onSurfaceVariant, 0.25));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(i < lit ? on : off);
        painter.drawRoundedRect(barRect(i), 1, 1);
    }
}
