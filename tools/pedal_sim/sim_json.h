#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// The simulated pedal speaks the same JSON as the application: keys in the order received,
// integers apart from reals, whole reals written as 3.0.
using Json = nlohmann::ordered_json;

namespace pedalsim {

// Compact UTF-8 text of a value.
QByteArray compact(const Json &value);
// The value of UTF-8 JSON text, or nothing when the text is not JSON.
std::optional<Json> parseJson(const QByteArray &utf8);
// The pedal's lenient reading of a write payload: JSON, or else an object {"value":"…"} whose
// text is taken character for character (tree paths with single backslashes, literal
// credentials).
std::optional<Json> parseLenient(const QByteArray &utf8);

QString toQString(const std::string &text);
std::string toStd(const QString &text);
// The text of a string value, or nothing.
std::optional<QString> textOf(const Json &value);

// Lower-case hexadecimal, two digits per byte, and back (nothing for odd length or bad digits).
QByteArray toHex(const QByteArray &bytes);
std::optional<QByteArray> fromHex(const QByteArray &hex);

} // namespace pedalsim
