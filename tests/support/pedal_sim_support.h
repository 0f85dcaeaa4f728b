#pragma once

#include "await_task.h"
#include "pedal_sim/mdns_responder.h"
#include "pedal_sim/pedal_engine.h"
#include "pedal_sim/tcp_front.h"
#include "services/net_transport_io.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

// Running the simulated pedal (tools/pedal_sim) in a test: its fixtures, an engine over the
// realistic tree, a pedal on a free TCP port with a link to it, and the raw answer to one command.
namespace simtest {

// A pedal tree of the simulated pedal's own (tools/pedal_sim/pedals).
inline QString fixturePath(const QString &name = QStringLiteral("quintavellor_pro.json"))
{
    return qEnvironmentVariable("BREVADO_PEDAL_TREES") + u'/' + name;
}

// A tree kept for the tests alone (tests/fixtures/pedal).
inline QString testTreePath(const QString &name)
{
    return qEnvironmentVariable("BREVADO_FIXTURES") + QStringLiteral("/pedal/") + name;
}

// An engine over the realistic fixture.
inline std::unique_ptr<pedalsim::PedalEngine> realisticPedal()
{
    return std::make_unique<pedalsim::PedalEngine>(pedalsim::PedalTree::fromFile(fixturePath()));
}

// The realistic pedal, or one over `tree`, listening on 127.0.0.1 at a free port.
struct NetworkPedal
{
    std::unique_ptr<pedalsim::PedalEngine> engine;
    pedalsim::TcpFront front{engine.get()};

    NetworkPedal() : NetworkPedal(pedalsim::PedalTree::fromFile(fixturePath())) { }
    explicit NetworkPedal(pedalsim::PedalTree tree) : engine(std::make_unique<pedalsim::PedalEngine>(std::move(tree)))
    {
        front.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return front.port(); }
    // The names in the slots of the list at `list`, "" for an empty slot.
    QStringList slotNames(const QString &list) const
    {
        QStringList names;
        for (const pedalsim::ListSlot &slot : engine->tree().listSlots(list))
            names << slot.name;
        return names;
    }

    // A TCP link to the pedal; the test stops when it cannot be opened.
    std::shared_ptr<ZarvoTransport> openLink(Clock *clock = Clock::system()) const
    {
        auto opened = awaitTask(openTcp(QStringLiteral("127.0.0.1"), port(), clock));
        if (!opened.ok())
            qFatal("openTcp: %s", qPrintable(opened.errorText()));
        return *opened.value;
    }
};

// Every byte the engine sends for one command.
inline QByteArray bytesFor(pedalsim::PedalEngine &engine, const QString &command)
{
    QByteArray bytes;
    for (const pedalsim::Piece &piece : engine.answer(command.toUtf8()).pieces)
        bytes += piece.bytes;
    return bytes;
}

// The reply text of one command: the bytes before the ending zero byte.
inline QByteArray reply(pedalsim::PedalEngine &engine, const QString &command)
{
    QByteArray bytes = bytesFor(engine, command);
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    return bytes;
}

// The service a studio pedal announces by multicast DNS.
inline pedalsim::MdnsService studioService()
{
    pedalsim::MdnsService service;
    service.instance = QStringLiteral("Zarvo-5A1D");
    service.host = QStringLiteral("zarvo-5a1d");
    service.address = QHostAddress(QStringLiteral("192.168.1.50"));
    service.port = 9000;
    service.texts = {QStringLiteral("id=zarvo"), QStringLiteral("name=Stage left")};
    return service;
}

// Values compare as their JSON text, which also reads well in a failure.
inline QByteArray js(const Json &value)
{
    return pedalsim::compact(value);
}

} // namespace simtest
