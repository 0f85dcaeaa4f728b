#include "port_drivers.h"
#include "serial_ports.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The drivers of the ports, read from a sysfs tree laid out as the kernel lays it out.
class TestPortDriversLinux : public QObject
{
    Q_OBJECT

    QTemporaryDir m_sys;

    void makeDir(const QString &path) { QVERIFY(QDir().mkpath(m_sys.filePath(path))); }
    void makeLink(const QString &link, const QString &target)
    {
        QVERIFY(QFile::link(m_sys.filePath(target), m_sys.filePath(link)));
    }

    // A terminal `tty` whose device sits on `bus` and is served by `driver`.
    void addTerminal(const QString &tty, const QString &device, const QString &bus, const QString &driver)
    {
        makeDir(device);
        makeDir("bus/" + bus + "/drivers/" + driver);
        makeDir("class/tty/" + tty);
        makeLink(device + "/subsystem", "bus/" + bus);
        makeLink(device + "/driver", "bus/" + bus + "/drivers/" + driver);
        makeLink("class/tty/" + tty + "/device", device);
    }

private Q_SLOTS:
    void driversFromSysfs()
    {
        addTerminal("ttyACM0", "devices/pci0000:00/usb1/1-2/1-2:1.0", "usb", "cdc_acm");
        addTerminal("ttyUSB0", "devices/pci0000:00/usb1/1-3/1-3:1.0/ttyUSB0", "usb-serial", "ch341-uart");
        addTerminal("ttyS0", "devices/pnp0/00:04", "pnp", "serial");
        makeDir("class/tty/ttyS1");

        TestPortFolder folder;
        folder.link("COM3", "/dev/ttyACM0");
        folder.link("COM4", "/dev/ttyUSB0");
        folder.link("COM1", "/dev/ttyS0");
        folder.link("COM2", "/dev/ttyS1");
        folder.link("COM5", "/dev/pts/7");
        folder.link("com6", "/dev/ttyUSB0");
        folder.link("COM7X", "/dev/ttyUSB0");

        const auto drivers = portDriversFromSysfs(m_sys.path().toStdString());
        QCOMPARE(drivers.size(), size_t(2));
        QCOMPARE(drivers.at(u"COM3").enumerator, u"USB");
        QCOMPARE(drivers.at(u"COM3").service, u"cdc_acm");
        QCOMPARE(drivers.at(u"COM4").enumerator, u"USB-SERIAL");
        QCOMPARE(drivers.at(u"COM4").service, u"ch341-uart");
    }

    void noFolderNoDrivers()
    {
        TestPortFolder folder;
        qputenv("BREVADO_COM_PORTS_DIR", "/nonexistent/brevado-ports");
        QVERIFY(portDriversFromSysfs(m_sys.path().toStdString()).empty());
    }
};

QTEST_GUILESS_MAIN(TestPortDriversLinux)
#include "tst_port_drivers_linux.moc"
