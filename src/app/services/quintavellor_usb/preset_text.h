#pragma once

#include "services/json.h"

#include <QByteArrayView>

// The preset text of a saved preset (".pst"): UTF-8 lines "[write ]<tree path>:{"value":…}",
// ended by LF, CR LF or CR, padded with zero bytes in a slot. Writers put one compact line per
// value, without the "write " prefix, each ended by CR LF.
//
// Both readers give an ordered object from tree path to value, in the order of the lines; a path
// that comes again keeps its first place.

namespace pedal_content {

// The largest preset file read: a preset slot holds about 16 KiB.
inline constexpr qsizetype maxPresetFileBytes = 1'048'576;

// The lenient reader, for presets read from slots, uploads and backups: every line it
// understands (a path starting "root\" and a JSON object holding "value"), the rest skipped,
// among them a controller link whose target is written with single backslashes (not JSON).
// Never throws.
Json pstValues(QByteArrayView bytes);

// The strict reader, for presets that come from a ZIP: at most maxPresetFileBytes, strict UTF-8 ending at
// the first zero byte, every line a value the pedal may take over into its preset below
// "root\app\" (no passwords, keys or identifiers), each path once. Values of live readings
// ("_" segments) and of the output outside its preset part are left out. FormatError otherwise,
// and when no value remains.
Json _readNativePreset(QByteArrayView bytes);

} // namespace pedal_content
