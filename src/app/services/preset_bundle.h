#pragma once

#include "models.h"
#include "services/json.h"
#include "services/zip_store.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// Presets that travel as ZIP files, and how they are read:
//
//   preset bundle   the app's own file (".brevado-preset.zip"): "preset.json", the preset's
//                   values by tree path, and the library files it selects
//   native bundle   a native preset file with its dependencies, described by "bdinfo.json"
//   loose presets   any other ZIP holding preset files (".pst"), maybe with library files
//
// Every one of them becomes a PresetBundle; the session prepares one against the connected pedal
// and imports it.

// A library file a preset needs: its content, its extension (lower case, without the dot), its
// kind (never presets) and its name on the pedal (without the extension).
struct BundleFile
{
    QByteArray bytes;
    QString extension;
    LibraryKind kind = LibraryKind::amps;
    QString name;

    bool operator==(const BundleFile &) const = default;
};

// A native bundle's dependency: like a BundleFile, with the path of the pedal list it belongs to
// in place of its kind.
struct NativeFile
{
    QByteArray bytes;
    QString extension;
    QString name;
    QString ref;

    bool operator==(const NativeFile &) const = default;
};

// One preset read from a ZIP, or prepared for the connected pedal.
struct PresetBundle
{
    // A native bundle's preset file and the tree path of its list; none for other bundles.
    std::optional<QByteArray> nativePreset;
    std::optional<QString> nativeRef;
    QList<NativeFile> nativeFiles;
    // The ZIP's library files by entry path, shared by all presets of one ZIP: set for presets
    // read from a preset file (empty for a native bundle), none for "preset.json" bundles and
    // prepared ones.
    std::shared_ptr<const ZipEntries> archiveFiles;
    // The entry path of the preset's own file; "" for a "preset.json" bundle.
    QString archivePath;
    QString name;
    // The pedal model the preset was made for; empty when not given.
    QString model;
    // Tree path to value, in file order.
    Json values = Json::object();
    // The library files to bring onto the pedal, in upload order.
    QList<BundleFile> files;

    bool operator==(const PresetBundle &other) const;

    // The bundle of a "preset.json" manifest and the entries it names. FormatError: "Missing
    // preset manifest", "Invalid preset bundle", "Percorso Zarvo non valido", "Invalid preset
    // path", "Invalid bundle file", or the UTF-8 or JSON decoder's own.
    static PresetBundle _fromEntries(const ZipEntries &entries);
};

// What the presets screens pass for a native bundle: the name the preset gets, the chosen slot
// with the name it held ("" when empty) and the preset that was loaded when the user chose.
struct PresetDestination
{
    QString name;
    QString slotName;
    qint64 slot = 0;
    QString loadedName;
};

namespace pedal_content {

inline constexpr qsizetype maxManifestBytes = 1'048'576;
inline constexpr qsizetype maxBundleFiles = 64;
inline constexpr qsizetype maxLoosePresets = 256;
inline const QString kPresetManifest = QStringLiteral("preset.json");
inline const QString kPresetBundleFormat = QStringLiteral("brevado-preset-bundle");
inline const QString kPresetBundleExtension = QStringLiteral("brevado-preset.zip");

// The extensions of library files inside preset ZIPs.
bool isLibraryFileExtension(const QString &extension);
// "amps", "drives", "parametricAmps", "parametricDrives", "zramps", "irs" or "presets".
QString libraryKindName(LibraryKind kind);
// A tree path a preset may carry: below "root\app\" but not the loaded preset's name, and of the
// output only the preset's own part.
bool inPresetArea(const QString &path);

// Every preset of a ZIP file (at least one). FormatError: "This ZIP is damaged or unsupported.",
// "This ZIP does not contain a supported preset.", or what the manifest, native bundle or preset
// text readers give.
QList<PresetBundle> readPresetArchive(const QByteArray &zip);

// The native bundle described by the entries' "bdinfo.json"; FormatError "This ZIP is damaged or
// unsupported." or "Percorso Zarvo non valido" for a bad list path.
PresetBundle _readNativeBundle(const ZipEntries &entries);

} // namespace pedal_content
