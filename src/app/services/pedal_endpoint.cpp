#include "services/pedal_endpoint.h"

#include "l10n/l10n.h"
#include "services/errors.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <algorithm>

namespace {

[[noreturn]] void refuse(const char *key)
{
    throw FormatError(l10n::tr(key));
}

// Characters a URI's host name may hold besides letters and digits (unreserved and
// sub-delimiters); characters beyond ASCII pass here and are judged as a host name later.
bool hostCharacter(QChar c)
{
    static const QString allowed = QStringLiteral("-._~!$&'()*+,;=");
    return c.unicode() > 0x7f || (c.unicode() < 0x80 && c.isLetterOrNumber()) || allowed.contains(c);
}

// The host of "tcp://" + text read as a URI (lower-cased, without brackets), or nothing when the
// text is no URI authority: a bracketed IPv6 address or a host name, optionally followed by ":"
// and digits. The text holds no "/", "@", "?", "#", "\" or white space by now.
std::optional<QString> uriHost(const QString &text)
{
    QString host;
    QString rest;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = text.mid(1, close - 1);
        if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return std::nullopt;
    } else {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        host = colon < 0 ? text : text.left(colon);
        rest = colon < 0 ? QString() : text.mid(colon);
        if (!std::all_of(host.begin(), host.end(), hostCharacter))
            return std::nullopt;
    }
    static const QRegularExpression port(QStringLiteral("^(?::[0-9]*)?$"));
    if (host.isEmpty() || !port.match(rest).hasMatch())
        return std::nullopt;
    return host.toLower();
}

bool validIpv4(const QString &host)
{
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    return std::all_of(parts.begin(), parts.end(), [](const QString &part) {
        bool ok = false;
        const int value = part.toInt(&ok);
        return ok && value >= 0 && value <= 255;
    });
}

} // namespace

PedalEndpoint PedalEndpoint::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    static const QRegularExpression forbidden(QStringLiteral(R"([\s/@?#\\])"));
    if (trimmed.isEmpty() || forbidden.match(trimmed).hasMatch())
        refuse("Invalid pedal address");
    const auto host = uriHost(trimmed);
    if (!host)
        refuse("Invalid pedal address");

    int port = defaultPort;
    static const QRegularExpression portPattern(QStringLiteral(":([0-9]+)$"));
    if (const auto match = portPattern.match(trimmed); match.hasMatch()) {
        bool ok = false;
        const qlonglong number = match.captured(1).toLongLong(&ok);
        if (!ok || number < 1 || number > 65535)
            refuse("Invalid port");
        port = int(number);
    }

    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    static const QRegularExpression hostName(QStringLiteral("^[a-zA-Z0-9](?:[a-zA-Z0-9.-]*[a-zA-Z0-9])?$"));
    if (numeric.match(*host).hasMatch()) {
        if (!validIpv4(*host))
            refuse("Invalid IPv4 address");
    } else if (!host->contains(QLatin1Char(':')) && !hostName.match(*host).hasMatch()) {
        refuse("Invalid host");
    }
    return PedalEndpoint(*host, port);
}

bool PedalEndpoint::valid(const QString &text)
{
    try {
        parse(text);
        return true;
    } catch (const FormatError &) {
        return false;
    }
}

QString PedalEndpoint::address() const
{
    const QString host = m_host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(m_host) : m_host;
    return m_port == defaultPort ? host : QStringLiteral("%1:%2").arg(host, QString::number(m_port));
}
