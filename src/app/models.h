#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The plain value types with which the app describes a pedal: its chain, presets, settings,
// controllers and library. Nothing here talks to a pedal.

using Argb = quint32;

enum class Transport { usb, wifi, bluetooth };
enum class LibraryKind { amps, drives, parametricAmps, parametricDrives, zramps, irs, presets };
enum class Source { tone3000, local, link };
enum class PnamVariant { full, lite, authorZedizOrovUro };
enum class BlockKind { amp, cab, pedal };
enum class ControlSource { expression, cc, learn };
enum class IoPort { input, output };
enum class WifiState { connected, connecting, disconnected, disconnecting, disabled };
enum class WifiJoin { joined, failed, notFound, notConnected, unavailable, wrongPassword, disabled };

// Members in declaration order, for the enumerations whose order matters.
inline constexpr Transport allTransports[] = {Transport::usb, Transport::wifi, Transport::bluetooth};
inline constexpr LibraryKind allLibraryKinds[] = {
    LibraryKind::amps,   LibraryKind::drives, LibraryKind::parametricAmps, LibraryKind::parametricDrives,
    LibraryKind::zramps, LibraryKind::irs,    LibraryKind::presets};

// The English label of a member (shown through l10n::tr) and the name of its icon.
QString label(Transport transport);
QString icon(Transport transport);
QString label(LibraryKind kind);
QString icon(LibraryKind kind);
QString label(Source source);
QString label(PnamVariant variant);

// "Transport.usb": the enumeration's name, a point and the member's name.
QString enumText(Transport value);
QString enumText(LibraryKind value);
QString enumText(Source value);
QString enumText(PnamVariant value);
QString enumText(BlockKind value);
QString enumText(ControlSource value);
QString enumText(IoPort value);
QString enumText(WifiState value);
QString enumText(WifiJoin value);

// One block parameter. `shape` is the fraction of the range reached at the knob's middle.
struct Param
{
    double shape = 0.5;
    QString name;
    double value = 0;
    double min = 0;
    double max = 1;
    QString unit;
    qint64 decimals = 0;
    bool isSigned = false;
    double defaultValue = 0;

    // Knob position 0..1 of the current value, following the curve shape.
    double normalized() const;
    // The value at knob position x (clamped to 0..1).
    double fromNormalized(double x) const;
    double clampValue(double v) const;
    // `v` at the finest precision a knob keeps, one decimal more than shown (3.256 with 1 decimal
    // is 3.26), free of the tail binary arithmetic leaves (8.100000000000001 is 8.1).
    double heldValue(double v) const;
    // "+3.5 dB": the number with `decimals` digits (one when a whole-number parameter is not
    // whole), "+" for positive signed values, then the unit.
    QString format(double v) const;
    QString display() const { return format(value); }
    // The first number in the text, when it lies inside the range.
    std::optional<double> parse(const QString &text) const;
    // "{0} to {1}" with the formatted bounds, in the current language.
    QString rangeText() const;

    bool operator==(const Param &) const = default;
};

// One effect block of a signal chain.
struct Block
{
    QString nodePath; // tree path on a real pedal; empty for demo blocks
    QString name;
    BlockKind kind = BlockKind::pedal;
    QString description;
    QList<Param> params;
    QString caption;
    Argb face = 0;
    Argb ink = 0;
    QStringList types;
    qint64 type = 0;
    bool on = false;
    bool fixed = false;
    qint64 group = 0; // parallel group; 0 is series
    qint64 path = 0; // parallel path within the group

    // Blocks are values: a copy owns its parameters.
    Block copy() const { return *this; }
    // The caption of the type chooser, in the current language.
    QString typeLabel() const;

    bool operator==(const Block &) const = default;
};

// One preset slot.
struct Preset
{
    QString name;
    Argb color = 0;
    qint64 level = 0;
    qint64 bpm = 120;
    qint64 saturation = 80;

    Preset copy() const { return *this; }
    bool operator==(const Preset &) const = default;
};

// One file of a pedal library list.
struct LibraryItem
{
    QString name;
    Source source = Source::local;
    QString format;
    QString size;
    std::optional<qint64> slot;
    bool onPedal = false;

    bool operator==(const LibraryItem &) const = default;
};

// One upload shown in the library.
struct Transfer
{
    QString name;
    LibraryKind kind = LibraryKind::amps;
    std::optional<PnamVariant> variant;
    double progress = 0;
    std::optional<QString> error;

    bool operator==(const Transfer &) const = default;
};

// An expression, CC or learn control as the demo pedal reports it.
struct MidiController
{
    QString name;
    QString detail;
    ControlSource source = ControlSource::expression;
    std::optional<qint64> cc;
    QStringList targets;

    bool operator==(const MidiController &) const = default;
};

inline constexpr const char *defaultOwnerName = "Alex Rivera";

// Pedal-wide settings; a default object holds every default and snapshots overwrite what they know.
struct DeviceSettings
{
    QString pedalName = QStringLiteral("Quintavellor PRO");
    QString nickname = QStringLiteral("Live rig");
    QString ownerName = QString::fromLatin1(defaultOwnerName);
    bool locked = false;
    bool usbAudio = false;
    qint64 input1Gain = 0;
    qint64 input2Gain = 0;
    qint64 masterVolume = 80;
    bool groundLift = false;
    bool monoHeadphones = false;
    bool tunerShown = true;
    qint64 tunerRef = 440;
    qint64 humFilter = 0;
    qint64 tempo = 120;
    qint64 midiChannel = 0;
    bool midiClock = true;
    bool programChange = true;
    bool instantSwitch = true; // presets switch with no gap in sound
    Argb screenColor = 0xFFE8641E;
    bool peakMeters = true;
    bool encoderUp = true;
    qint64 expressionHeel = 3;
    qint64 expressionToe = 97;
    QStringList knobTargets = {QStringLiteral("Amp · Gain"), QStringLiteral("Amp · Low"), QStringLiteral("Amp · Mid"),
                               QStringLiteral("Amp · Treble")};

    bool operator==(const DeviceSettings &) const = default;
};

// The five counters of the demo pedal's simulated radio link.
struct LinkStats
{
    qint64 sent = 0;
    qint64 confirmed = 0;
    qint64 resent = 0;
    qint64 givenUp = 0;
    qint64 merged = 0;

    bool operator==(const LinkStats &) const = default;
};

// The letter of a parallel path: "A" for 0, "B" for 1, ...
QString pathName(qint64 index);
// "+3 dB", "0 dB", "-2 dB".
QString formatDb(qint64 db);
