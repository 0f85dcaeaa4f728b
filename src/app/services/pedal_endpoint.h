#pragma once

#include <QString>

// The address of a pedal on the network: a host (IPv4 address, host name, or IPv6 address
// without brackets) and a TCP port.
class PedalEndpoint
{
public:
    static constexpr int defaultPort = 8080;

    // Taken as given (pedals found on the network); `parse` is the checked way from user text.
    PedalEndpoint(QString host, int port = defaultPort) : m_host(std::move(host)), m_port(port) { }

    // The endpoint of an address the user typed; throws FormatError with "Invalid pedal
    // address", "Invalid port", "Invalid IPv4 address" or "Invalid host".
    static PedalEndpoint parse(const QString &text);
    static bool valid(const QString &text);

    const QString &host() const { return m_host; }
    int port() const { return m_port; }
    // The host (in brackets when it holds ":"), then ":" and the port unless it is 8080.
    QString address() const;

    bool operator==(const PedalEndpoint &) const = default;

private:
    QString m_host;
    int m_port;
};
