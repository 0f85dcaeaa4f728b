/*
 * Builds the demo content in memory from literals: the effect chain, the blocks offered for
 * adding, presets, library lists and MIDI controllers. Small helpers turn terse rows into the
 * model types, so the public builders read like tables. The chain and the addable blocks both go
 * through block(), with knobs from _p() and the EQ blocks sharing eqBands(). Entries refer to each
 * other by plain text alone, so a name that appears in several tables must be changed in all of
 * them.
 */
#include "data/sample_data.h"

#include <array>
#include <initializer_list>

namespace {

using Defaults = std::initializer_list<std::pair<const char *, double>>;

// Knob parameters 0..100 without unit, each starting at its default.
QList<Param> _p(Defaults pairs)
{
    QList<Param> params;
    for (const auto &[name, value] : pairs) {
        params.append(Param{.shape = 0.5,
                            .name = QString::fromUtf8(name),
                            .value = value,
                            .min = 0,
                            .max = 100,
                            .unit = QString(),
                            .decimals = 0,
                            .isSigned = false,
                            .defaultValue = value});
    }
    return params;
}

// Unlike the knobs from _p(), a band runs from -12 to 12 dB with one decimal and a sign. The start
// value also becomes the default, so a band built with 1.2 has 1.2 as its default, not 0.
Param eqBand(const char *name, double value)
{
    return Param{.shape = 0.5,
                 .name = QString::fromUtf8(name),
                 .value = value,
                 .min = -12,
                 .max = 12,
                 .unit = QStringLiteral("dB"),
                 .decimals = 1,
                 .isSigned = true,
                 .defaultValue = value};
}

QStringList texts(std::initializer_list<const char *> items)
{
    // fromUtf8 is needed because some literals contain characters outside ASCII, such as the dot
    // in "Delay · Mix".
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// One row of a block's fixed looks, filled by position in the tables below. description and
// caption share a type, as do face and ink, so a swapped pair would compile without complaint. The
// pointers are borrowed and must stay valid until block() has copied the texts, which string
// literals do.
struct BlockFace
{
    const char *name;
    BlockKind kind;
    const char *description;
    const char *caption;
    Argb face;
    Argb ink;
};

// The two flags are easily confused at the call sites: first whether the block is switched on,
// then whether it is fixed. An empty types list gives a block with no types to choose from. Group
// and path keep their model defaults unless inGroup() sets them.
Block block(const BlockFace &look, QStringList types, bool on, bool fixed, QList<Param> params)
{
    Block result;
    result.name = QString::fromUtf8(look.name);
    result.kind = look.kind;
    result.description = QString::fromUtf8(look.description);
    result.params = std::move(params);
    result.caption = QString::fromUtf8(look.caption);
    result.face = look.face;
    result.ink = look.ink;
    result.types = std::move(types);
    result.on = on;
    result.fixed = fixed;
    return result;
}

Block inGroup(Block block, qint64 group, qint64 lane)
{
    block.group = group;
    block.path = lane;
    return block;
}

const QStringList &modTypes()
{
    // Built on the first call and shared from then on; Qt's copy-on-write keeps a later edit in
    // one block's list away from the others.
    static const QStringList types = texts({"Chorus", "Flanger", "Phaser"});
    return types;
}

struct PresetRow
{
    const char *name;
    qint64 level;
    qint64 bpm;
};

// buildPresets() goes through these rows with a literal 12, so a new row is used only if the
// divisor there changes as well. With fewer rows, at() would throw std::out_of_range.
constexpr std::array<PresetRow, 12> presetRows = {{
    {"Clean Shimmer", 0, 120},
    {"Crunch Plexi", -2, 96},
    {"Lead Hi-Gain", 1, 140},
    {"Ambient Swell", 0, 72},
    {"Blues Breaker", -1, 110},
    {"Dual Amp Wide", 2, 120},
    {"Funk Comp", 0, 104},
    {"Doom Sludge", -3, 66},
    {"Edge of Breakup", 0, 118},
    {"Country Snap", 1, 132},
    {"Tape Echo Lead", 0, 120},
    {"Galaxy Pad", -1, 80},
}};

// The divisor 8 in buildPresets() must match this size. Each value is opaque ARGB, with 0xFF as
// the top byte.
constexpr std::array<Argb, 8> presetColors = {0xFFE8641E, 0xFF378ADD, 0xFFE24B4A, 0xFF7F77DD,
                                              0xFF1D9E75, 0xFFEF9F27, 0xFFD4537E, 0xFFF1EFE8};

LibraryItem item(const char *name, Source source, const char *format, const char *size, bool onPedal)
{
    // Designated initializers must follow the order in which the struct declares its fields. The
    // slot stays empty for every sample, even one marked as being on the pedal.
    return LibraryItem{.name = QString::fromUtf8(name),
                       .source = source,
                       .format = QString::fromUtf8(format),
                       .size = QString::fromUtf8(size),
                       .slot = std::nullopt,
                       .onPedal = onPedal};
}

} // namespace

QList<Param> eqBands()
{
    QList<Param> bands = {eqBand("100 Hz", 0.0),  eqBand("200 Hz", 0.0),   eqBand("400 Hz", -1.2),
                          eqBand("800 Hz", 1.2),  eqBand("1.6 kHz", 0.0),  eqBand("3.2 kHz", 1.9),
                          eqBand("6.4 kHz", 0.5), eqBand("12.8 kHz", -1.0)};
    // The cuts come from _p() and so run from 0 to 100 without a unit, not in dB. They follow the
    // bands, at positions 8 and 9 of a list of ten.
    bands.append(_p({{"Lo cut", 10}, {"Hi cut", 85}}));
    return bands;
}

QList<Block> buildBlocks()
{
    using enum BlockKind;
    // The list order is the chain order. Drive and Amp carry the same group number and stand side
    // by side, Drive in lane 1 and Amp in lane 0. Gate, Amp, Delay and Reverb are the fixed
    // blocks, while Pitch, Mod and Mod 2 start switched off.
    return {
        block({"Gate", pedal, "Cuts hiss and hum when you stop playing", "NOISE GATE", 0xFF34373A, 0xFFE9E4D6}, {},
              true, true, _p({{"Threshold", 40}, {"Attack", 20}, {"Release", 30}, {"Hysteresis", 25}})),
        block({"Pitch", pedal, "Two harmony voices, or pitch bent by an expression pedal", "DUAL VOICE PITCH",
               0xFF352A4A, 0xFFECE6F5},
              texts({"Transpose", "Expression"}), false, false,
              _p({{"Voice 1", 50}, {"Voice 2", 50}, {"Min pitch", 30}, {"Max pitch", 70}, {"Mix", 35}})),
        block({"Expr", pedal, "Wah or volume from an expression pedal", "WAH · VOLUME", 0xFF1B1B1A, 0xFFD9A066},
              texts({"Wah", "Volume"}), true, false,
              _p({{"Lo sweep", 30}, {"Hi sweep", 75}, {"Emphasis", 50}, {"Boost", 0}, {"Off value", 50}})),
        block({"Comp", pedal, "Evens out dynamics and adds sustain", "COMPRESSOR", 0xFF1E2C45, 0xFFE6EBF3},
              texts({"Dyn", "Studio"}), true, false,
              _p({{"Sustain", 55}, {"Attack", 40}, {"Level", 60}, {"Blend", 50}})),
        block({"Mod", pedal, "Chorus, flanger or phaser before the amp", "MULTI MOD · PRE", 0xFF2A5A51, 0xFFE6EFE9},
              modTypes(), false, false,
              _p({{"Rate", 35}, {"Depth", 45}, {"Mix", 40}, {"Trem rate", 0}, {"Trem depth", 0}})),
        inGroup(block({"Drive", pedal, "A NAM capture of a drive pedal or a second amp", "NAM 2 CAPTURE", 0xFF6A4A1C,
                       0xFFF4E7CF},
                      texts({"Klon-style OD", "TS808", "Rat"}), true, false,
                      _p({{"Gain", 55}, {"Volume", 60}, {"Low", 50}, {"Mid", 50}, {"Treble", 55}})),
                1, 1),
        inGroup(block({"Amp", amp, "Your main NAM amp capture", "", 0xFF1E1E1D, 0xFFE4E2D8},
                      texts({"Plexi 1987 Crunch", "JCM800 Lead", "Recto Modern"}), true, true,
                      _p({{"Gain", 65}, {"Low", 50}, {"Mid", 60}, {"Treble", 55}, {"Volume", 45}})),
                1, 0),
        block({"IR", cab, "The speaker cabinet, blended from two IRs", "", 0xFF1E1E1D, 0xFFE4E2D8},
              texts({"4x12 V30 + 2x12 Blue", "1x12 Open back"}), true, false,
              _p({{"IR blend", 50}, {"Lo cut", 20}, {"Hi cut", 70}, {"Level", 60}, {"Pan 1", 50}, {"Pan 2", 50}})),
        block({"EQ", pedal, "Shapes your tone in 8 bands", "8-BAND EQ", 0xFFE3DCC8, 0xFF2A2724}, {}, true, false,
              eqBands()),
        block({"Mod 2", pedal, "Modulation after the amp", "MULTI MOD · POST", 0xFF24425C, 0xFFE4ECF3}, modTypes(),
              false, false, _p({{"Rate", 30}, {"Depth", 40}, {"Mix", 30}, {"Trem rate", 0}, {"Trem depth", 0}})),
        block({"Delay", pedal, "Two stereo echo lines", "DUAL STEREO DELAY", 0xFF203A52, 0xFFE4ECF3},
              texts({"Digital", "BBD", "Tape"}), true, true,
              _p({{"Time", 45}, {"Feedback", 35}, {"Mod", 20}, {"Mix", 25}, {"Time 2", 60}, {"Feedback 2", 25}})),
        block({"Reverb", pedal, "Space around your sound", "STEREO REVERB", 0xFF561C28, 0xFFF3E3E5},
              texts({"Room", "Hall", "Galaxy", "Plate", "Spring"}), true, true,
              _p({{"Decay", 50}, {"Pre-delay", 20}, {"Tone", 45}, {"Mix", 30}, {"Diffusion", 60}, {"Mod", 20}})),
    };
}

AddableBlocks addableBlocks()
{
    // The title is the menu text and may differ from the name the block then carries: "Vintage
    // flanger" adds a block called "Flanger". Every addable block starts switched on and not
    // fixed.
    const auto addable = [](const char *title, const BlockFace &look, QStringList types, QList<Param> params) {
        return std::pair{QString::fromUtf8(title), block(look, std::move(types), true, false, std::move(params))};
    };
    using enum BlockKind;
    return {
        addable("Vintage flanger",
                {"Flanger", pedal, "Classic jet-plane sweep", "VINTAGE FLANGER", 0xFF4A3A1E, 0xFFF1E6CF}, {},
                _p({{"Rate", 30}, {"Depth", 50}, {"Regen", 40}})),
        addable("Vintage chorus", {"Chorus", pedal, "Warm, wide shimmer", "VINTAGE CHORUS", 0xFF1F4D5C, 0xFFE1F0F4}, {},
                _p({{"Rate", 35}, {"Depth", 45}, {"Mix", 50}})),
        addable("EQ 2", {"EQ 2", pedal, "A second 8-band EQ", "8-BAND EQ", 0xFFD9D3BF, 0xFF2A2724}, {}, eqBands()),
        addable("Delay 2", {"Delay 2", pedal, "A second echo", "STEREO DELAY", 0xFF2E2E48, 0xFFE8E8F4}, {},
                _p({{"Time", 30}, {"Feedback", 25}, {"Mix", 20}})),
        addable("Pickup sim",
                {"Pickup", pedal, "Makes one guitar sound like another", "PICKUP SIM", 0xFF5C5A52, 0xFFF1EFE8},
                texts({"Single coil", "Single coil bright", "Humbucker"}), _p({{"Dry-wet", 100}, {"Pan", 50}})),
    };
}

QList<Preset> buildPresets()
{
    QList<Preset> presets;
    for (qsizetype i = 0; i < 60; ++i) {
        // Rows repeat every 12 presets and colours every 8, so a pair of name and colour returns
        // after 24. Preset 12 is again "Clean Shimmer" but takes colour 4, and preset 24 equals
        // preset 0.
        const PresetRow &row = presetRows.at(std::size_t(i % 12));
        presets.append(Preset{.name = QString::fromUtf8(row.name),
                              .color = presetColors.at(std::size_t(i % 8)),
                              .level = row.level,
                              .bpm = row.bpm,
                              .saturation = 80});
    }
    return presets;
}

QMap<LibraryKind, QList<LibraryItem>> buildLibrary()
{
    using enum Source;
    QMap<LibraryKind, QList<LibraryItem>> library;
    // Assigning an empty list still creates the key, so these kinds are present in the map though
    // they hold no items.
    library[LibraryKind::parametricAmps] = {};
    library[LibraryKind::parametricDrives] = {};
    // The first three names also appear as types of the Amp block in buildBlocks(), and the drive
    // names below as types of its Drive block. Only the spelling connects them, so a rename has to
    // be made in both places.
    library[LibraryKind::amps] = {
        item("Plexi 1987 Crunch", tone3000, "NAM A2", "4.1 MB", true),
        item("JCM800 Lead", tone3000, "NAM A2", "4.1 MB", true),
        item("Recto Modern", tone3000, "NAM A2", "4.1 MB", false),
        item("AC30 Top Boost", link, "NAM A2", "4.0 MB", true),
        item("Twin Reverb Clean", local, "NAM A1", "1.2 MB", true),
    };
    library[LibraryKind::drives] = {
        item("Klon-style OD", tone3000, "NAM A2", "4.1 MB", true),
        item("TS808", local, "NAM A1", "1.2 MB", true),
        item("Rat", tone3000, "NAM A2", "4.1 MB", false),
    };
    library[LibraryKind::irs] = {
        item("4x12 V30 SM57", tone3000, "WAV 48 kHz", "96 KB", true),
        item("2x12 Blue R121", local, "WAV 48 kHz", "96 KB", true),
        item("1x12 Open back", tone3000, "WAV 44.1 kHz", "88 KB", false),
    };
    library[LibraryKind::presets] = {
        item("Crunch Plexi", local, "Preset", "12 KB", true),
        item("Galaxy Pad", link, "Preset", "12 KB", true),
    };
    return library;
}

QList<MidiController> buildControllers()
{
    // Each target is written as block name, dot, parameter name, and matches a block and knob from
    // buildBlocks() by text alone. The learn entry has neither a controller number nor targets.
    return {
        MidiController{.name = QStringLiteral("Controller 1"),
                       .detail = QStringLiteral("This preset"),
                       .source = ControlSource::expression,
                       .cc = 11,
                       .targets = texts({"Expr · Lo sweep", "Expr · Hi sweep"})},
        MidiController{.name = QStringLiteral("Controller 2"),
                       .detail = QStringLiteral("This preset"),
                       .source = ControlSource::cc,
                       .cc = 4,
                       .targets = texts({"Delay · Mix"})},
        MidiController{.name = QStringLiteral("Controller 3"),
                       .detail = QStringLiteral("All presets"),
                       .source = ControlSource::learn,
                       .cc = std::nullopt,
                       .targets = {}},
    };
}
