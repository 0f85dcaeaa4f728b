#include "services/zarvo_protocol.h"

#include "l10n/l10n.h"
#include "services/decimal_number.h"

#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstring>

// The tree: reading reply text, the context marks, and what a node's metadata means.

namespace {

const QString kRoot = QStringLiteral("root");
const QString kAppPrefix = QStringLiteral("root\\app\\");

// White space as the tree's text rules mean it (the \s of common regular-expression engines).
bool isSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a)
           || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000 || c == 0xfeff;
}

bool isWordChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

QStringView trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isSpace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

QList<QStringView> segmentsOf(QStringView path)
{
    return path.split(QLatin1Char('\\'));
}

QStringView lastSegmentOf(QStringView path)
{
    return path.sliced(path.lastIndexOf(QLatin1Char('\\')) + 1);
}

// The third segments that name effect blocks where the tree does not mark them.
bool isBlockKey(QStringView segment)
{
    static const QSet<QString> keys = {
        QStringLiteral("gate"),          QStringLiteral("pitch"),      QStringLiteral("exp"),
        QStringLiteral("comp"),          QStringLiteral("mod_pre"),    QStringLiteral("drive"),
        QStringLiteral("amp"),           QStringLiteral("ir"),         QStringLiteral("eq"),
        QStringLiteral("eq2"),           QStringLiteral("mod"),        QStringLiteral("delay"),
        QStringLiteral("delay2"),        QStringLiteral("reverb"),     QStringLiteral("reverb2"),
        QStringLiteral("chorus"),        QStringLiteral("flanger"),    QStringLiteral("pickup"),
        QStringLiteral("crossover"),     QStringLiteral("pitch_time"), QStringLiteral("dyna_comp"),
        QStringLiteral("parametric_eq"), QStringLiteral("pcm42"),      QStringLiteral("dtchr"),
        QStringLiteral("rotary"),        QStringLiteral("volume"),     QStringLiteral("zramp"),
    };
    return keys.contains(QString::fromRawData(segment.data(), segment.size()));
}

const Json *metaMember(const Json &meta, const char *key)
{
    return json::member(meta, key);
}

bool isText(const Json *value, const char *text)
{
    return value && value->is_string() && value->get_ref<const std::string &>() == text;
}

bool isFiniteNumber(const Json &value)
{
    return value.is_number() && std::isfinite(value.get<double>());
}

std::optional<double> decimalNumber(const QHash<QString, QString> &style, const QString &key)
{
    const auto it = style.find(key);
    if (it == style.end())
        return std::nullopt;
    bool ok = false;
    const double number = it->toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

// Round half away from zero after clamping to 0..1 (NaN counts as 0).
double unitClamp(double t)
{
    return t > 0 ? std::min(t, 1.0) : 0.0;
}

// ---- parameter style ----

// A quoted text inside a bracketed list, from its opening quote; the index after its closing
// quote, or -1 when it does not close.
qsizetype scanQuoted(QStringView s, qsizetype q)
{
    for (++q; q < s.size(); ++q) {
        const char16_t c = s[q].unicode();
        if (c == u'"')
            return q + 1;
        if (c == u'\\') {
            const bool lineEnd =
                q + 1 < s.size()
                && (s[q + 1] == u'\n' || s[q + 1] == u'\r' || s[q + 1] == u'\u2028' || s[q + 1] == u'\u2029');
            if (q + 1 >= s.size() || lineEnd)
                return -1;
            ++q;
        }
    }
    return -1;
}

// A bracketed list from its "["; the index after its "]", or -1.
qsizetype scanBracket(QStringView s, qsizetype q)
{
    for (++q; q < s.size();) {
        const char16_t c = s[q].unicode();
        if (c == u']')
            return q + 1;
        if (c == u'"') {
            q = scanQuoted(s, q);
            if (q < 0)
                return -1;
        } else {
            ++q;
        }
    }
    return -1;
}

// One "key: value" entry from q (just after the start or a ";"); the index after it, or -1.
qsizetype matchStyleEntry(QStringView s, qsizetype q, QHash<QString, QString> &entries)
{
    const qsizetype n = s.size();
    while (q < n && isSpace(s[q].unicode()))
        ++q;
    const qsizetype keyStart = q;
    while (q < n && isWordChar(s[q].unicode()))
        ++q;
    if (q == keyStart || q >= n || s[q] != u':')
        return -1;
    const QStringView key = s.sliced(keyStart, q - keyStart);
    for (++q; q < n && isSpace(s[q].unicode());)
        ++q;
    const qsizetype valueStart = q;
    qsizetype end = q < n && s[q] == u'[' ? scanBracket(s, q) : -1;
    if (end < 0) {
        end = valueStart;
        while (end < n && s[end] != u';')
            ++end;
    }
    entries.insert(key.toString(), trimmed(s.sliced(valueStart, end - valueStart)).toString());
    return end;
}

// Every entry of a style text: each match, from the start or a ";", of a word key, a colon and a
// value that is either a bracketed list (which may hold quoted texts with "]" or ";") or the
// text up to the next ";". A later entry replaces an earlier one of the same key.
QHash<QString, QString> parseParamStyle(QStringView s)
{
    QHash<QString, QString> entries;
    qsizetype from = 0;
    if (!s.isEmpty()) {
        const qsizetype end = matchStyleEntry(s, 0, entries);
        if (end >= 0)
            from = end;
    }
    while (from < s.size()) {
        const qsizetype semicolon = s.indexOf(QLatin1Char(';'), from);
        if (semicolon < 0)
            break;
        const qsizetype end = matchStyleEntry(s, semicolon + 1, entries);
        from = end >= 0 ? end : semicolon + 1;
    }
    return entries;
}

// ---- tree text ----

// Rewrites "value":"root\a\b" (a path written with single backslashes, which is not JSON) as a
// JSON string; nothing when the text holds no such value.
std::optional<std::string> withPathValue(std::string_view text)
{
    static constexpr std::string_view lead = "\"value\":\"root";
    std::string out;
    size_t copied = 0;
    size_t from = 0;
    bool changed = false;
    for (;;) {
        const size_t at = text.find(lead, from);
        if (at == std::string_view::npos)
            break;
        size_t q = at + lead.size();
        size_t segments = 0;
        while (q < text.size() && text[q] == '\\') {
            size_t r = q + 1;
            while (r < text.size() && isWordChar(char16_t(static_cast<unsigned char>(text[r]))))
                ++r;
            if (r == q + 1)
                break;
            q = r;
            ++segments;
        }
        if (segments == 0 || q >= text.size() || text[q] != '"') {
            from = at + 1;
            continue;
        }
        const std::string_view path = text.substr(at + 9, q - at - 9);
        out.append(text.substr(copied, at - copied));
        out.append("\"value\":");
        out.append(Json(std::string(path)).dump());
        copied = q + 1;
        from = q + 1;
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    out.append(text.substr(copied));
    return out;
}

// The reader's checks of the keys it knows.
// The keys the reader checks, and what each must hold.
enum class KeyRule { Other, Value, Text, FiniteNumber, TextList };

KeyRule ruleFor(const std::string &key)
{
    switch (key.size()) {
    case 3:
        return key == "min" || key == "max" || key == "dec" ? KeyRule::FiniteNumber : KeyRule::Other;
    case 4:
        return key == "type" || key == "desc" || key == "unit" ? KeyRule::Text : KeyRule::Other;
    case 5:
        return key == "value" ? KeyRule::Value : KeyRule::Other;
    case 7:
        return key == "options" ? KeyRule::TextList : KeyRule::Other;
    case 8:
        return key == "decimals" ? KeyRule::FiniteNumber : KeyRule::Other;
    default:
        return KeyRule::Other;
    }
}

bool metaIsWellFormed(const Json &meta)
{
    if (!meta.is_object())
        return false;
    bool hasValue = false;
    for (const auto &[key, value] : meta.get_ref<const Json::object_t &>()) {
        switch (ruleFor(key)) {
        case KeyRule::Value:
            hasValue = true;
            break;
        case KeyRule::Text:
            if (!value.is_string())
                return false;
            break;
        case KeyRule::FiniteNumber:
            if (!isFiniteNumber(value))
                return false;
            break;
        case KeyRule::TextList:
            if (!value.is_array()
                || !std::all_of(value.begin(), value.end(), [](const Json &item) { return item.is_string(); }))
                return false;
            break;
        case KeyRule::Other:
            break;
        }
    }
    return hasValue;
}

// The metadata of a line, or nothing when the line must be rejected.
std::optional<Json> readMeta(const char *begin, const char *end)
{
    std::optional<Json> meta = json::tryParse(QByteArrayView(begin, end));
    if (!meta) {
        const std::optional<std::string> repaired = withPathValue(std::string_view(begin, size_t(end - begin)));
        if (!repaired)
            return std::nullopt;
        meta = json::tryParse(*repaired);
        if (!meta || !meta->is_object())
            return std::nullopt;
    }
    if (!metaIsWellFormed(*meta))
        return std::nullopt;
    return meta;
}

bool isBlankLine(const char *begin, const char *end)
{
    bool ascii = true;
    for (const char *p = begin; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80)
            ascii = false;
        else if (!isSpace(c))
            return false;
    }
    if (ascii)
        return true;
    const QString line = QString::fromUtf8(begin, end - begin);
    return std::all_of(line.begin(), line.end(), [](QChar c) { return isSpace(c.unicode()); });
}

} // namespace

// ---- node ----

struct ZarvoNode::Body
{
    QString path;
    Json meta;
    mutable std::optional<QHash<QString, QString>> style;
    mutable std::optional<std::optional<std::pair<double, double>>> range;
    mutable std::optional<QStringList> labels;
    mutable std::optional<bool> ownHidden;

    bool typeIs(const char *type) const { return isText(metaMember(meta, "type"), type); }
    bool isPfloat() const { return typeIs("pfloat"); }
};

ZarvoNode::ZarvoNode(QString path, Json meta, std::optional<bool> effectScope, bool ancestorHidden)
    : m_body(std::make_shared<Body>(Body{std::move(path), std::move(meta)})),
      m_effectScope(effectScope),
      m_ancestorHidden(ancestorHidden)
{ }

ZarvoNode::ZarvoNode(std::shared_ptr<const Body> body, std::optional<bool> effectScope, bool ancestorHidden)
    : m_body(std::move(body)), m_effectScope(effectScope), m_ancestorHidden(ancestorHidden)
{ }

const QString &ZarvoNode::path() const
{
    return m_body->path;
}

const Json &ZarvoNode::meta() const
{
    return m_body->meta;
}

std::optional<Json> ZarvoNode::value() const
{
    const Json *value = metaMember(meta(), "value");
    return value ? std::optional<Json>(*value) : std::nullopt;
}

const Json &ZarvoNode::valueOrNull() const
{
    static const Json null;
    const Json *value = metaMember(meta(), "value");
    return value ? *value : null;
}

QString ZarvoNode::type() const
{
    return json::stringMember(meta(), "type").value_or(QString());
}

QString ZarvoNode::unit() const
{
    return json::stringMember(meta(), "unit").value_or(QString());
}

QString ZarvoNode::name() const
{
    if (m_body->isPfloat()) {
        const QString vname = _paramStyle().value(QStringLiteral("vname"));
        if (!vname.isEmpty())
            return vname;
    }
    if (std::optional<QString> desc = json::stringMember(meta(), "desc"))
        return *desc;
    return lastSegmentOf(path()).toString();
}

QStringList ZarvoNode::options() const
{
    QStringList result;
    const Json *options = metaMember(meta(), "options");
    if (!options || !options->is_array())
        return result;
    for (const Json &item : *options)
        if (item.is_string())
            result.append(json::toQString(item.get_ref<const std::string &>()));
    return result;
}

bool ZarvoNode::isFloat() const
{
    return m_body->typeIs("float") || m_body->isPfloat();
}

std::optional<double> ZarvoNode::min() const
{
    return json::numberMember(meta(), "min");
}

std::optional<double> ZarvoNode::max() const
{
    return json::numberMember(meta(), "max");
}

int ZarvoNode::decimals() const
{
    const Json *dec = metaMember(meta(), "dec");
    if (!dec || dec->is_null())
        dec = metaMember(meta(), "decimals");
    if (dec && isFiniteNumber(*dec))
        return int(std::clamp(std::trunc(dec->get<double>()), 0.0, 6.0));
    return m_body->isPfloat() ? 3 : 1;
}

std::optional<double> ZarvoNode::displayMin() const
{
    if (const auto range = _modelRange())
        return range->first;
    return min();
}

std::optional<double> ZarvoNode::displayMax() const
{
    if (const auto range = _modelRange())
        return range->second;
    return max();
}

std::optional<Json> ZarvoNode::wireDefault() const
{
    if (const auto range = _modelRange()) {
        const std::optional<double> vdef = decimalNumber(_paramStyle(), QStringLiteral("vdef"));
        if (vdef && *vdef >= range->first && *vdef <= range->second)
            return Json(toWire(*vdef));
    }
    const Json *def = metaMember(meta(), "def");
    return def ? std::optional<Json>(*def) : std::nullopt;
}

const QStringList &ZarvoNode::switchLabels() const
{
    if (m_body->labels)
        return *m_body->labels;
    QStringList labels;
    const QString vtype = _paramStyle().value(QStringLiteral("vtype"));
    if (vtype.startsWith(QLatin1Char('['))) {
        const Json list = json::tryParse(vtype.toUtf8()).value_or(Json());
        if (list.is_array() && list.size() >= 2) {
            for (const Json &item : list) {
                if (!item.is_string() || item.get_ref<const std::string &>().empty())
                    break;
                const QString label = json::toQString(item.get_ref<const std::string &>());
                if (labels.contains(label))
                    break;
                labels.append(label);
            }
            if (labels.size() != qsizetype(list.size()))
                labels.clear();
        }
    }
    return m_body->labels.emplace(std::move(labels));
}

bool ZarvoNode::_ownHidden() const
{
    if (m_body->ownHidden)
        return *m_body->ownHidden;
    bool hidden = false;
    const Json *visible = metaMember(meta(), "visible");
    const bool visibleFalse = visible && visible->is_boolean() && !visible->get<bool>();
    const bool visibleZero = visible && visible->is_number() && visible->get<double>() == 0;
    if (visibleFalse || visibleZero)
        hidden = true;
    else if (m_body->isPfloat())
        hidden = _paramStyle().value(QStringLiteral("visible")) == QLatin1String("false");
    else if (std::optional<QString> style = json::stringMember(meta(), "style"))
        hidden = style->remove(QLatin1Char(' ')).split(QLatin1Char(';')).contains(QLatin1String("visible:false"));
    return m_body->ownHidden.emplace(hidden);
}

const QHash<QString, QString> &ZarvoNode::_paramStyle() const
{
    if (m_body->style)
        return *m_body->style;
    const std::optional<QString> style = m_body->isPfloat() ? json::stringMember(meta(), "style") : std::nullopt;
    return m_body->style.emplace(style ? parseParamStyle(*style) : QHash<QString, QString>());
}

std::optional<std::pair<double, double>> ZarvoNode::_modelRange() const
{
    if (m_body->range)
        return *m_body->range;
    std::optional<std::pair<double, double>> range;
    if (m_body->isPfloat()) {
        const std::optional<double> vmin = decimalNumber(_paramStyle(), QStringLiteral("vmin"));
        const std::optional<double> vmax = decimalNumber(_paramStyle(), QStringLiteral("vmax"));
        if (vmin && vmax && std::isfinite(*vmin) && std::isfinite(*vmax) && *vmin < *vmax)
            range.emplace(*vmin, *vmax);
    }
    return m_body->range.emplace(range);
}

bool ZarvoNode::readOnly() const
{
    for (const char *key : {"readonly", "read_only"}) {
        const Json *flag = metaMember(meta(), key);
        if (flag && flag->is_boolean() && flag->get<bool>())
            return true;
    }
    return false;
}

bool ZarvoNode::editable() const
{
    const QList<QStringView> segments = segmentsOf(path());
    if (segments.size() < 4 || segments[0] != kRoot || segments[1] != QLatin1String("app"))
        return false;
    if (m_effectScope ? !*m_effectScope : !isBlockKey(segments[2]))
        return false;
    for (QStringView segment : segments)
        if (segment.startsWith(QLatin1Char('_')))
            return false;
    if (meta().contains("action_type") || readOnly() || hidden())
        return false;
    const Json *value = metaMember(meta(), "value");
    if (isFloat()) {
        const std::optional<double> lo = min();
        const std::optional<double> hi = max();
        if (!value || !isFiniteNumber(*value) || !lo || !hi || !std::isfinite(*lo) || !std::isfinite(*hi)
            || !(*lo < *hi))
            return false;
        const double v = value->get<double>();
        return *lo <= v && v <= *hi;
    }
    if (m_body->typeIs("enum"))
        return value && value->is_string()
               && options().contains(json::toQString(value->get_ref<const std::string &>()));
    return false;
}

double ZarvoNode::toDisplay(double wire) const
{
    if (const auto range = _modelRange())
        return range->first + wire * (range->second - range->first);
    return wire;
}

double ZarvoNode::toWire(double display) const
{
    const auto range = _modelRange();
    if (!range)
        return display;
    double t = unitClamp((display - range->first) / (range->second - range->first));
    const qsizetype n = switchLabels().size();
    if (n >= 2)
        t = std::round(t * double(n - 1)) / double(n - 1);
    return t;
}

double ZarvoNode::wireNumber(double shown) const
{
    const int shownDecimals = decimals() + 1;
    double wire = toWire(roundDecimal(shown, shownDecimals));
    const auto range = _modelRange();
    if (range && switchLabels().size() < 2) {
        // One digit more than the shown step needs once scaled, so the pedal's value shows back
        // as the value set.
        const double wireStep = std::pow(10.0, -shownDecimals) / (range->second - range->first);
        wire = roundDecimal(wire, decimalsFor(wireStep) + 1);
    }
    const std::optional<double> lo = min();
    const std::optional<double> hi = max();
    if (lo && hi && *lo <= *hi)
        wire = std::clamp(wire, *lo, *hi);
    return wire;
}

QString ZarvoNode::switchLabel(double wire) const
{
    const QStringList &labels = switchLabels();
    if (labels.isEmpty())
        return QString();
    return labels.at(qsizetype(std::round(unitClamp(wire) * double(labels.size() - 1))));
}

std::optional<double> ZarvoNode::switchValue(const QString &label) const
{
    const QStringList &labels = switchLabels();
    const qsizetype index = labels.indexOf(label);
    if (index < 0)
        return std::nullopt;
    return double(index) / double(labels.size() - 1);
}

void ZarvoNode::validate(const Json &value) const
{
    if (!editable())
        throw StateError(l10n::tr("This parameter can’t be changed: {0}", path()));
    if (isFloat()) {
        if (!isFiniteNumber(value) || value.get<double>() < *min() || value.get<double>() > *max())
            throw ArgumentError(l10n::tr("Value out of range for {0}", name()));
        return;
    }
    if (!value.is_string() || !options().contains(json::toQString(value.get_ref<const std::string &>())))
        throw ArgumentError(l10n::tr("Invalid option for {0}", name()));
}

ZarvoNode ZarvoNode::withValue(const Json &value) const
{
    Json meta = this->meta().is_object() ? this->meta() : Json::object();
    meta["value"] = value;
    return ZarvoNode(path(), std::move(meta), m_effectScope, m_ancestorHidden);
}

bool ZarvoNode::schemaChanged(const ZarvoNode *other) const
{
    if (!other)
        return true;
    if (m_body != other->m_body && _metaDiffers(*other))
        return true;
    // The own hidden mark comes from the metadata without the value, alike here: only the
    // inherited marks can make one of the two hidden.
    return m_ancestorHidden != other->m_ancestorHidden && !_ownHidden();
}

bool ZarvoNode::_metaDiffers(const ZarvoNode &other) const
{
    static const Json null;
    const auto differs = [](const std::string &key, const Json &mine, const Json &theirs) {
        return key != "value" && !json::sameText(mine, theirs);
    };
    const auto differsFrom = [&](const Json &mine, const Json &theirs) {
        if (!mine.is_object())
            return false;
        for (const auto &[key, value] : mine.get_ref<const Json::object_t &>()) {
            const auto it = theirs.is_object() ? theirs.find(key) : theirs.end();
            if (differs(key, value, it == theirs.end() ? null : *it))
                return true;
        }
        return false;
    };
    const Json &mine = meta();
    const Json &theirs = other.meta();
    // Versions of one node mostly hold the same keys in the same order: compare them side by
    // side, and look keys up only when that fails.
    if (mine.is_object() && theirs.is_object() && mine.size() == theirs.size()) {
        const auto &a = mine.get_ref<const Json::object_t &>();
        const auto &b = theirs.get_ref<const Json::object_t &>();
        if (std::equal(a.begin(), a.end(), b.begin(), [](const auto &p, const auto &q) { return p.first == q.first; }))
            return !std::equal(a.begin(), a.end(), b.begin(),
                               [&](const auto &p, const auto &q) { return !differs(p.first, p.second, q.second); });
    }
    return differsFrom(mine, theirs) || differsFrom(theirs, mine);
}

// ---- node map ----

ZarvoNodeMap::ZarvoNodeMap(std::initializer_list<ZarvoNode> nodes)
{
    for (const ZarvoNode &node : nodes)
        insert(node);
}

const ZarvoNode *ZarvoNodeMap::find(const QString &path) const
{
    const auto it = m_index.constFind(path);
    return it == m_index.constEnd() ? nullptr : &m_nodes[size_t(*it)];
}

void ZarvoNodeMap::insert(ZarvoNode node)
{
    const auto it = m_index.constFind(node.path());
    if (it != m_index.constEnd()) {
        m_nodes[size_t(*it)] = std::move(node);
        return;
    }
    m_index.insert(node.path(), qsizetype(m_nodes.size()));
    m_nodes.push_back(std::move(node));
}

void ZarvoNodeMap::reserve(qsizetype count)
{
    m_nodes.reserve(size_t(count));
    m_index.reserve(count);
}

bool ZarvoNodeMap::remove(const QString &path)
{
    const auto it = m_index.constFind(path);
    if (it == m_index.constEnd())
        return false;
    const qsizetype at = *it;
    m_index.erase(it);
    m_nodes.erase(m_nodes.begin() + at);
    for (auto i = m_index.begin(); i != m_index.end(); ++i)
        if (*i > at)
            --*i;
    return true;
}

QStringList ZarvoNodeMap::paths() const
{
    QStringList paths;
    paths.reserve(size());
    for (const ZarvoNode &node : m_nodes)
        paths.append(node.path());
    return paths;
}

// ---- tree ----

struct ZarvoTree::Data
{
    ZarvoNodeMap nodes;
    QStringList invalid;
};

ZarvoTree::ZarvoTree() : m_data(std::make_shared<Data>()) { }

namespace {

// The context marks of the nodes of one map. Siblings share their block and their parent, so
// both answers are kept for the next node.
class ContextStep
{
public:
    explicit ContextStep(const ZarvoNodeMap &nodes) : m_nodes(nodes)
    {
        for (const ZarvoNode &node : nodes) {
            const qsizetype length = node.path().size();
            if (qsizetype(m_pathLengths.size()) <= length)
                m_pathLengths.resize(size_t(length) + 1);
            m_pathLengths[size_t(length)] = true;
            if (!m_hasBlockMarks && node.path().startsWith(kAppPrefix) && node.path().count(QLatin1Char('\\')) == 2
                && isText(itemType(node), "block"))
                m_hasBlockMarks = true;
        }
    }

    std::optional<bool> effectScope(QStringView path)
    {
        // root\app\X\...: the block node is root\app\X.
        const qsizetype blockEnd =
            path.startsWith(kAppPrefix) ? path.indexOf(QLatin1Char('\\'), kAppPrefix.size()) : -1;
        if (blockEnd < 0)
            return std::nullopt;
        const QStringView block = path.first(blockEnd);
        if (block != m_lastBlock) {
            m_lastBlock = block;
            m_lastScope = blockScope(block);
        }
        return m_lastScope;
    }

    bool ancestorHidden(QStringView path)
    {
        const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
        if (cut < 0)
            return false;
        const QStringView parent = path.first(cut);
        if (parent != m_lastParent) {
            m_lastParent = parent;
            m_lastHidden = hiddenFrom(parent);
        }
        return m_lastHidden;
    }

private:
    static const Json *itemType(const ZarvoNode &node) { return metaMember(node.meta(), "item_type"); }
    const ZarvoNode *find(QStringView path) const
    {
        return m_nodes.find(QString::fromRawData(path.data(), path.size()));
    }

    std::optional<bool> blockScope(QStringView block) const
    {
        const ZarvoNode *node = find(block);
        const Json *type = node ? itemType(*node) : nullptr;
        if (!type || type->is_null())
            return std::nullopt;
        if (isText(type, "block"))
            return true;
        if (m_hasBlockMarks)
            return false;
        if (isText(type, "hfolder") || isText(type, "vfolder"))
            return isBlockKey(block.sliced(kAppPrefix.size()));
        return false;
    }

    // Whether the node at `path` or an ancestor of it in the tree is hidden itself. Walks up
    // without recursion (paths may be deep), looks only where a path of that length exists, so
    // a damaged line of many segments costs one pass, and remembers each answer.
    bool hiddenFrom(QStringView path)
    {
        QVarLengthArray<QStringView, 8> unknown;
        bool hidden = false;
        for (QStringView at = path;;) {
            if (!hasPathOfLength(at.size())) {
                const qsizetype cut = at.lastIndexOf(QLatin1Char('\\'));
                if (cut < 0)
                    break;
                at = at.first(cut);
                continue;
            }
            const QString key = QString::fromRawData(at.data(), at.size());
            const auto known = m_hidden.constFind(key);
            if (known != m_hidden.constEnd()) {
                hidden = *known;
                break;
            }
            const ZarvoNode *node = m_nodes.find(key);
            if (node && node->_ownHidden()) {
                hidden = true;
                break;
            }
            unknown.append(at);
            const qsizetype cut = at.lastIndexOf(QLatin1Char('\\'));
            if (cut < 0)
                break;
            at = at.first(cut);
        }
        for (QStringView at : unknown)
            m_hidden.insert(QString::fromRawData(at.data(), at.size()), hidden);
        return hidden;
    }

    bool hasPathOfLength(qsizetype length) const
    {
        return length < qsizetype(m_pathLengths.size()) && m_pathLengths[size_t(length)];
    }

    const ZarvoNodeMap &m_nodes;
    std::vector<bool> m_pathLengths; // which lengths the nodes' paths have
    bool m_hasBlockMarks = false;
    QHash<QString, bool> m_hidden; // keys point into the nodes' paths
    QStringView m_lastBlock;
    std::optional<bool> m_lastScope;
    QStringView m_lastParent;
    bool m_lastHidden = false;
};

} // namespace

ZarvoTree::ZarvoTree(ZarvoNodeMap nodes, QStringList invalid)
{
    // The context step: which nodes lie in effect blocks, and which sit below a hidden node.
    {
        ContextStep context(nodes);
        for (ZarvoNode &node : nodes.m_nodes) {
            const std::optional<bool> effectScope = context.effectScope(node.path());
            const bool ancestorHidden = context.ancestorHidden(node.path());
            if (effectScope != node.effectScope() || ancestorHidden != node.ancestorHidden())
                node = ZarvoNode(node.m_body, effectScope, ancestorHidden);
        }
    }
    m_data = std::make_shared<Data>(Data{std::move(nodes), std::move(invalid)});
}

const ZarvoNodeMap &ZarvoTree::nodes() const
{
    return m_data->nodes;
}

const QStringList &ZarvoTree::invalid() const
{
    return m_data->invalid;
}

ZarvoTree ZarvoTree::parse(const QString &text)
{
    // Nodes are kept by line; a rejected path leaves a hole that is dropped at the end, so
    // repeated paths cost no more than other lines.
    std::vector<std::optional<ZarvoNode>> kept;
    QHash<QString, qsizetype> seen; // path -> its place in `kept`
    QStringList invalid;
    QSet<QString> listed;
    bool holes = false;

    const auto reject = [&](const QString &path) {
        const auto it = seen.constFind(path);
        if (it != seen.constEnd() && kept[size_t(*it)]) {
            kept[size_t(*it)].reset();
            holes = true;
        }
        if (!listed.contains(path)) {
            listed.insert(path);
            invalid.append(path);
        }
    };

    const QByteArray utf8 = text.toUtf8();
    const char *p = utf8.constData();
    const char *const end = p + utf8.size();
    const qsizetype expectedLines = std::min<qsizetype>(utf8.size() / 32 + 1, 1 << 16);
    kept.reserve(size_t(expectedLines));
    seen.reserve(expectedLines);
    // The next LF and CR at or after p, each found once.
    const char *nextLf = nullptr;
    const char *nextCr = nullptr;
    const auto next = [end](const char *from, char c) {
        const void *found = std::memchr(from, c, size_t(end - from));
        return found ? static_cast<const char *>(found) : end;
    };
    for (;;) {
        if (!nextLf || nextLf < p)
            nextLf = next(p, '\n');
        if (!nextCr || nextCr < p)
            nextCr = next(p, '\r');
        const char *lineEnd = std::min(nextLf, nextCr);
        if (!isBlankLine(p, lineEnd)) {
            const char *colon = static_cast<const char *>(std::memchr(p, ':', size_t(lineEnd - p)));
            if (!colon) {
                invalid.append(kZarvoLineWithoutPath);
                listed.insert(kZarvoLineWithoutPath);
            } else {
                const QString path = QString::fromUtf8(p, colon - p);
                if (!isZarvoPath(path)) {
                    reject(path);
                } else if (seen.contains(path)) {
                    reject(path);
                } else {
                    seen.insert(path, qsizetype(kept.size()));
                    if (std::optional<Json> meta = readMeta(colon + 1, lineEnd)) {
                        kept.emplace_back(ZarvoNode(path, std::move(*meta)));
                    } else {
                        kept.emplace_back();
                        holes = true;
                        reject(path);
                    }
                }
            }
        }
        if (lineEnd == end)
            break;
        p = lineEnd + (*lineEnd == '\r' && lineEnd + 1 != end && lineEnd[1] == '\n' ? 2 : 1);
    }

    ZarvoNodeMap nodes;
    nodes.m_nodes.reserve(kept.size());
    if (!holes) {
        for (std::optional<ZarvoNode> &node : kept)
            nodes.m_nodes.push_back(std::move(*node));
        nodes.m_index = std::move(seen);
    } else {
        for (std::optional<ZarvoNode> &node : kept)
            if (node)
                nodes.insert(std::move(*node));
    }
    return ZarvoTree(std::move(nodes), std::move(invalid));
}

// ---- paths ----

bool isZarvoPath(QStringView path)
{
    if (!path.startsWith(kRoot))
        return false;
    qsizetype segmentLength = -1; // -1: no segment open yet
    for (qsizetype i = kRoot.size(); i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (c == u'\\') {
            if (segmentLength == 0)
                return false;
            segmentLength = 0;
        } else if (segmentLength < 0 || c == u'/' || c == u':' || c < 0x20 || c == 0x7f || isSpace(c)) {
            return false;
        } else {
            ++segmentLength;
        }
    }
    return segmentLength != 0;
}

void validatePath(const QString &path)
{
    if (!isZarvoPath(path))
        throw FormatError(QStringLiteral("Percorso Zarvo non valido"));
}

bool isWithinPath(QStringView entry, QStringView path)
{
    return entry.startsWith(path) && (entry.size() == path.size() || entry[path.size()] == QLatin1Char('\\'));
}

QStringList plistNames(const ZarvoTree &tree, const QString &path, bool keepSlots)
{
    QStringList names;
    const ZarvoNode *node = tree.node(path);
    const Json *value = node ? metaMember(node->meta(), "value") : nullptr;
    if (value && value->is_array()) {
        for (const Json &item : *value) {
            const QString name = item.is_string() ? json::toQString(item.get_ref<const std::string &>()) : QString();
            if (keepSlots)
                names.append(name);
            else if (!name.isEmpty() && !names.contains(name))
                names.append(name);
        }
        return names;
    }
    if (node && !node->options().isEmpty())
        return node->options();
    const QString prefix = path + QLatin1Char('\\');
    for (const ZarvoNode &child : tree.nodes()) {
        if (!child.path().startsWith(prefix) || child.path().indexOf(QLatin1Char('\\'), prefix.size()) >= 0)
            continue;
        QString name = json::stringMember(child.meta(), "value").value_or(QString());
        if (name.isEmpty())
            name = json::stringMember(child.meta(), "desc").value_or(QString());
        if (name.isEmpty())
            name = lastSegmentOf(child.path()).toString();
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}
