#include "services/wifi_scanner.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace wifi_text {

QString notOnThisComputer()
{
    return QStringLiteral("Couldn’t list Wi-Fi networks on this computer. You can type the name.");
}

QString wifiOff()
{
    return QStringLiteral("Couldn’t list Wi-Fi networks. Is Wi-Fi on? You can also type the name.");
}

QString locationOff()
{
    return QStringLiteral("Windows needs Location turned on to list Wi-Fi networks (Settings › Privacy › "
                          "Location). Or type the name.");
}

} // namespace wifi_text

QList<WifiNetwork> tidyNetworks(const QList<WifiNetwork> &networks)
{
    QList<WifiNetwork> kept;
    QHash<QString, qsizetype> placeOf;
    for (const WifiNetwork &network : networks) {
        if (network.ssid.trimmed().isEmpty())
            continue;
        const auto place = placeOf.constFind(network.ssid);
        if (place == placeOf.cend()) {
            placeOf.insert(network.ssid, kept.size());
            kept.append(network);
        } else if (network.signal > kept[*place].signal) {
            kept[*place] = network;
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const WifiNetwork &a, const WifiNetwork &b) { return a.signal > b.signal; });
    return kept;
}

QList<WifiNetwork> readNetshOutput(int exitCode, const QString &output, const QString &errors)
{
    if (exitCode != 0 || !output.contains(QLatin1String("SSID"))) {
        const QString text = (output + QLatin1Char(' ') + errors).toLower();
        if (text.contains(QLatin1String("location")) || text.contains(QLatin1String("posizione"))
            || text.contains(QLatin1String("ms-settings:privacy-location")))
            throw WifiScanException(wifi_text::locationOff());
        throw WifiScanException(wifi_text::wifiOff());
    }

    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression ssidLine(QStringLiteral("^SSID \\d+\\s*:\\s?(.*)$"));
    static const QRegularExpression signalLine(QStringLiteral(":\\s*(\\d{1,3})\\s*%$"));
    static const QRegularExpression openLine(QStringLiteral(":\\s*(Open|Aperta|Aperto|Ouvert|Offen|Abierta)\\s*$"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression leadingSpace(QStringLiteral("^\\s+"));

    QList<WifiNetwork> found;
    std::optional<WifiNetwork> current;
    for (QString line : output.split(lineBreak)) {
        line.remove(leadingSpace);
        if (const auto ssid = ssidLine.match(line); ssid.hasMatch()) {
            if (current)
                found.append(*current);
            current = WifiNetwork{ssid.captured(1)};
        } else if (const auto signal = signalLine.match(line); signal.hasMatch()) {
            if (current)
                current->signal = std::max(current->signal, signal.captured(1).toInt());
        } else if (current && openLine.match(line).hasMatch()) {
            current->secured = false;
        }
    }
    if (current)
        found.append(*current);
    return tidyNetworks(found);
}

namespace {

// Splits one terse nmcli line at its unescaped colons, undoing the "\:" and "\\" escapes.
QStringList terseFields(const QString &line)
{
    QStringList fields{QString()};
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\\') && i + 1 < line.size())
            fields.last().append(line.at(++i));
        else if (c == QLatin1Char(':'))
            fields.append(QString());
        else
            fields.last().append(c);
    }
    return fields;
}

} // namespace

QList<WifiNetwork> readNmcliOutput(int exitCode, const QString &output)
{
    if (exitCode != 0)
        throw WifiScanException(wifi_text::wifiOff());
    QList<WifiNetwork> found;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = terseFields(line);
        if (fields.size() != 3)
            continue;
        bool numeric = false;
        const int signal = fields.at(1).trimmed().toInt(&numeric);
        const QString security = fields.at(2).trimmed();
        found.append(WifiNetwork{fields.at(0), numeric ? std::clamp(signal, 0, 999) : 0,
                                 !security.isEmpty() && security != QLatin1String("--")});
    }
    if (found.isEmpty())
        throw WifiScanException(wifi_text::wifiOff());
    return tidyNetworks(found);
}
