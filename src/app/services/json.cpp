#include "services/json.h"

#include "services/errors.h"
#include "services/json_members.h"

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

// Builds the document of a JSON text for the parser, refusing nesting deeper than maxDepth and
// finding each object's members through an index, so that many keys cost linear time.
class DocumentBuilder
{
public:
    DocumentBuilder(Json &root, bool throwing) : m_root(root), m_throwing(throwing) { }

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value) { return add(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
    bool number_float(Json::number_float_t value, const std::string &) { return add(value); }
    bool string(std::string &value) { return add(std::move(value)); }
    bool binary(Json::binary_t &value) { return add(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string &name)
    {
        m_member = &(*m_open.back().members)[name];
        return true;
    }

    template<typename Error>
    bool parse_error(std::size_t, const std::string &, const Error &error)
    {
        if (m_throwing)
            throw error;
        return false;
    }

private:
    struct Open
    {
        Json *value;
        std::optional<MemberIndex> members;
    };

    // Where the next value goes: the root, the end of the open array, or the open object's
    // member named last.
    Json &place(Json value)
    {
        if (m_open.empty())
            return m_root = std::move(value);
        Json &container = *m_open.back().value;
        if (container.is_array()) {
            container.push_back(std::move(value));
            return container.back();
        }
        return *m_member = std::move(value);
    }

    bool add(Json value)
    {
        place(std::move(value));
        return true;
    }

    bool open(Json empty)
    {
        if (int(m_open.size()) >= maxDepth)
            return false;
        Json &value = place(std::move(empty));
        m_open.push_back({&value, value.is_object() ? std::optional<MemberIndex>(std::in_place, value) : std::nullopt});
        return true;
    }

    bool close()
    {
        m_open.pop_back();
        return true;
    }

    Json &m_root;
    bool m_throwing;
    std::vector<Open> m_open;
    Json *m_member = nullptr;
};

} // namespace

QString text(const Json &value)
{
    return toQString(written(value));
}

Json parse(const QByteArray &utf8)
{
    Json result;
    DocumentBuilder builder(result, true);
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
    DocumentBuilder builder(result, false);
    if (!Json::sax_parse(utf8.begin(), utf8.end(), &builder))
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
