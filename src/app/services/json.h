#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <nlohmann/json.hpp>

// Pedal data, manifests and documents keep their keys in the order received, keep integers apart
// from reals and write a whole real as 3.0; Qt's JSON classes do none of that.
using Json = nlohmann::ordered_json;

namespace json {

// Compact text of a value, as the pedal and our documents write it.
QString text(const Json &value);

// Real documents nest a few levels. Text from outside nested deeper is refused while it is read:
// building, copying, comparing and writing a value recurse once per level.
inline constexpr int maxDepth = 128;

// Parses UTF-8 JSON text; throws FormatError with the parser's message on damaged input or on
// nesting deeper than maxDepth.
Json parse(const QByteArray &utf8);
Json parse(const QString &text);
// The value of UTF-8 JSON text, or nothing when it is damaged or nested deeper than maxDepth.
std::optional<Json> tryParse(QByteArrayView utf8);

// Two values compared by their compact JSON text ("3" and "3.0" differ).
bool sameText(const Json &a, const Json &b);

// Edge conversions.
std::string toStd(const QString &text);
QString toQString(const std::string &text);
// The text of a string value, or the compact JSON text of anything else.
QString valueText(const Json &value);

// Member access that tolerates absent members and other types.
const Json *member(const Json &object, const char *key);
std::optional<QString> stringMember(const Json &object, const char *key);
std::optional<double> numberMember(const Json &object, const char *key);

} // namespace json
