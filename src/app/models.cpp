#include "models.h"

#include "l10n/l10n.h"
#include "services/decimal_number.h"

#include <QRegularExpression>
#include <cmath>

namespace {

template<typename E, size_t N>
QString memberName(E value, const char *const (&names)[N])
{
    const auto index = size_t(value);
    return index < N ? QString::fromLatin1(names[index]) : QString();
}

} // namespace

QString label(Transport transport)
{
    static const char *const labels[] = {"USB", "Wi-Fi", "Bluetooth"};
    return memberName(transport, labels);
}

QString icon(Transport transport)
{
    static const char *const icons[] = {"usb", "wifi", "bluetooth"};
    return memberName(transport, icons);
}

QString label(LibraryKind kind)
{
    static const char *const labels[] = {"Amps",  "Drives", "Parametric Amps", "Parametric Drives",
                                         "ZrAmp", "IRs",    "Presets"};
    return memberName(kind, labels);
}

QString icon(LibraryKind kind)
{
    static const char *const icons[] = {"speaker", "bolt",          "speaker",    "bolt",
                                        "speaker", "speaker_group", "queue_music"};
    return memberName(kind, icons);
}

QString label(Source source)
{
    static const char *const labels[] = {"TONE3000", "Local", "Link"};
    return memberName(source, labels);
}

QString label(PnamVariant variant)
{
    static const char *const labels[] = {"Full", "Lite", "ZedizOrovUro"};
    return memberName(variant, labels);
}

QString enumText(Transport value)
{
    static const char *const names[] = {"Transport.usb", "Transport.wifi", "Transport.bluetooth"};
    return memberName(value, names);
}

QString enumText(LibraryKind value)
{
    static const char *const names[] = {
        "LibraryKind.amps",   "LibraryKind.drives", "LibraryKind.parametricAmps", "LibraryKind.parametricDrives",
        "LibraryKind.zramps", "LibraryKind.irs",    "LibraryKind.presets"};
    return memberName(value, names);
}

QString enumText(Source value)
{
    static const char *const names[] = {"Source.tone3000", "Source.local", "Source.link"};
    return memberName(value, names);
}

QString enumText(PnamVariant value)
{
    static const char *const names[] = {"PnamVariant.full", "PnamVariant.lite", "PnamVariant.authorZedizOrovUro"};
    return memberName(value, names);
}

QString enumText(BlockKind value)
{
    static const char *const names[] = {"BlockKind.amp", "BlockKind.cab", "BlockKind.pedal"};
    return memberName(value, names);
}

QString enumText(ControlSource value)
{
    static const char *const names[] = {"ControlSource.expression", "ControlSource.cc", "ControlSource.learn"};
    return memberName(value, names);
}

QString enumText(IoPort value)
{
    static const char *const names[] = {"IoPort.input", "IoPort.output"};
    return memberName(value, names);
}

QString enumText(WifiState value)
{
    static const char *const names[] = {"WifiState.connected", "WifiState.connecting", "WifiState.disconnected",
                                        "WifiState.disconnecting", "WifiState.disabled"};
    return memberName(value, names);
}

QString enumText(WifiJoin value)
{
    static const char *const names[] = {"WifiJoin.joined",       "WifiJoin.failed",      "WifiJoin.notFound",
                                        "WifiJoin.notConnected", "WifiJoin.unavailable", "WifiJoin.wrongPassword",
                                        "WifiJoin.disabled"};
    return memberName(value, names);
}

// The knob curve: the exponent that puts `shape` of the range at the middle position.
static double curveExponent(double shape)
{
    return std::log(std::clamp(shape, 0.02, 0.98)) / std::log(0.5);
}

double Param::normalized() const
{
    const double span = max - min;
    // A parameter without a range sits at the start of its knob.
    const double t = span == 0 || !std::isfinite(span) ? 0.0 : std::clamp((value - min) / span, 0.0, 1.0);
    return std::pow(t, 1.0 / curveExponent(shape));
}

double Param::fromNormalized(double x) const
{
    return min + std::pow(std::clamp(x, 0.0, 1.0), curveExponent(shape)) * (max - min);
}

double Param::clampValue(double v) const
{
    return std::clamp(v, std::min(min, max), std::max(min, max));
}

double Param::heldValue(double v) const
{
    return roundDecimal(v, int(std::clamp<qint64>(decimals, 0, 6)) + 1);
}

QString Param::format(double v) const
{
    int digits = int(decimals);
    if (digits == 0 && v != std::trunc(v))
        digits = 1;
    QString text = QString::number(v, 'f', digits);
    if (isSigned && v > 0)
        text.prepend(QLatin1Char('+'));
    if (!unit.isEmpty())
        text += QLatin1Char(' ') + unit;
    return text;
}

std::optional<double> Param::parse(const QString &text) const
{
    static const QRegularExpression number(QStringLiteral("[-+]?\\d+(?:[.,]\\d+)?"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double parsed = match.captured(0).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || parsed < min || parsed > max)
        return std::nullopt;
    return parsed;
}

QString Param::rangeText() const
{
    return l10n::tr("{0} to {1}", format(min), format(max));
}

QString Block::typeLabel() const
{
    if (kind == BlockKind::amp || name == QLatin1String("Drive"))
        return l10n::tr("Capture");
    if (kind == BlockKind::cab)
        return l10n::tr("IR pair");
    return l10n::tr("Type");
}

QString pathName(qint64 index)
{
    return QString(QChar(char16_t(65 + index)));
}

QString formatDb(qint64 db)
{
    return (db >= 1 ? QStringLiteral("+") : QString()) + QString::number(db) + QStringLiteral(" dB");
}
