#include "services/json.h"

#include "services/errors.h"

#include <algorithm>
#include <cmath>

namespace json {

namespace {

std::string written(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// What the writer makes of a value's kind: a real that is not finite is written as null.
Json::value_t writtenKind(const Json &value)
{
    if (value.is_number_float() && !std::isfinite(value.get_ref<const Json::number_float_t &>()))
        return Json::value_t::null;
    return value.type();
}

bool sameStringText(const std::string &a, const std::string &b)
{
    if (a == b)
        return true;
    // Escapes are one to one; only damaged UTF-8, which the writer replaces, can make two
    // different texts come out alike.
    const auto ascii = [](const std::string &s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    return !(ascii(a) && ascii(b)) && written(Json(a)) == written(Json(b));
}

// The parser's own document builder, stopped at the first value nested deeper than maxDepth.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json>
{
public:
    DepthLimitedBuilder(Json &result, bool throwing) : json_sax_dom_parser(result, throwing) { }
    bool start_object(std::size_t size) { return enter() && json_sax_dom_parser::start_object(size); }
    bool start_array(std::size_t size) { return enter() && json_sax_dom_parser::start_array(size); }
    bool end_object() { return --m_depth, json_sax_dom_parser::end_object(); }
    bool end_array() { return --m_depth, json_sax_dom_parser::end_array(); }

private:
    bool enter() { return ++m_depth <= maxDepth; }

    int m_depth = 0;
};

} // namespace

QString text(const Json &value)
{
    return toQString(written(value));
}

Json parse(const QByteArray &utf8)
{
    Json result;
    DepthLimitedBuilder builder(result, true);
    try {
        if (Json::sax_parse(utf8.begin(), utf8.end(), &builder))
            return result;
    } catch (const Json::exception &e) {
        throw FormatError(QString::fromUtf8(e.what()));
    }
    throw FormatError(QStringLiteral("JSON nested deeper than %1 levels").arg(maxDepth));
}

Json parse(const QString &text)
{
    return parse(text.toUtf8());
}

std::optional<Json> tryParse(QByteArrayView utf8)
{
    Json result;
    DepthLimitedBuilder builder(result, false);
    if (!Json::sax_parse(utf8.begin(), utf8.end(), &builder) || builder.is_errored())
        return std::nullopt;
    return result;
}

// Walks both values instead of writing them: every writer rule that makes two values read alike
// is repeated here, the rest of the writer is one to one.
bool sameText(const Json &a, const Json &b)
{
    using Kind = Json::value_t;
    const Kind kind = writtenKind(a);
    const Kind otherKind = writtenKind(b);
    if (kind == Kind::number_integer && otherKind == Kind::number_unsigned)
        return a.get_ref<const Json::number_integer_t &>() >= 0
               && Json::number_unsigned_t(a.get_ref<const Json::number_integer_t &>())
                      == b.get_ref<const Json::number_unsigned_t &>();
    if (kind == Kind::number_unsigned && otherKind == Kind::number_integer)
        return sameText(b, a);
    if (kind != otherKind)
        return false;
    switch (kind) {
    case Kind::null:
        return true;
    case Kind::boolean:
        return a.get_ref<const Json::boolean_t &>() == b.get_ref<const Json::boolean_t &>();
    case Kind::number_integer:
        return a.get_ref<const Json::number_integer_t &>() == b.get_ref<const Json::number_integer_t &>();
    case Kind::number_unsigned:
        return a.get_ref<const Json::number_unsigned_t &>() == b.get_ref<const Json::number_unsigned_t &>();
    case Kind::number_float: {
        // Each finite real is written as the shortest text that reads back to it; -0.0 and 0.0
        // are written apart.
        const double x = a.get_ref<const Json::number_float_t &>();
        const double y = b.get_ref<const Json::number_float_t &>();
        return x == y && std::signbit(x) == std::signbit(y);
    }
    case Kind::string:
        return sameStringText(a.get_ref<const Json::string_t &>(), b.get_ref<const Json::string_t &>());
    case Kind::array: {
        const auto &x = a.get_ref<const Json::array_t &>();
        const auto &y = b.get_ref<const Json::array_t &>();
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](const Json &p, const Json &q) {
                   return sameText(p, q);
               });
    }
    case Kind::object: {
        const auto &x = a.get_ref<const Json::object_t &>();
        const auto &y = b.get_ref<const Json::object_t &>();
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](const auto &p, const auto &q) {
                   return sameStringText(p.first, q.first) && sameText(p.second, q.second);
               });
    }
    default:
        return written(a) == written(b);
    }
}

std::string toStd(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

QString toQString(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString valueText(const Json &value)
{
    if (value.is_string())
        return toQString(value.get_ref<const std::string &>());
    return text(value);
}

const Json *member(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> stringMember(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return toQString(value->get_ref<const std::string &>());
}

std::optional<double> numberMember(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

} // namespace json
