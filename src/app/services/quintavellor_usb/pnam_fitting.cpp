#include "services/quintavellor_usb/pnam_fitting.h"

#include "l10n/l10n.h"
#include "services/app_settings.h"
#include "services/quintavellor_usb/library_transfer.h"

#include <QCryptographicHash>
#include <cmath>

namespace pedal_content {

namespace {

const std::string kContainer = "ParametricSlimmableContainer";
const std::string kDuvedA2 = "DuvedA2";
const std::string kOutputGain = "ParametricOutputGain";

bool isText(const Json *value, const std::string &text)
{
    return value && value->is_string() && value->get_ref<const std::string &>() == text;
}

bool isNumber(const Json *value, double number)
{
    return value && value->is_number() && value->get<double>() == number;
}

const Json *architecture(const Json &document)
{
    return json::member(document, "architecture");
}

// Two values alike: objects by their keys whatever their order, lists item by item.
bool sameValue(const Json &a, const Json &b)
{
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size())
            return false;
        for (const auto &[key, value] : a.items()) {
            const auto other = b.find(key);
            if (other == b.end() || !sameValue(value, *other))
                return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array())
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameValue);
    return a == b;
}

// One network description of a container: the `index`-th, named `name`, whose weights begin at
// `offset`, its first layer `channels` wide. Its weight count, or nothing when a rule is broken.
std::optional<qint64> networkWeights(const Json &network, const char *name, double maxValue, qint64 offset,
                                     int channels)
{
    if (!network.is_object() || !isText(json::member(network, "name"), name)
        || !isNumber(json::member(network, "max_value"), maxValue)
        || !isText(json::member(network, "architecture"), "ZedizOrovUro")
        || integerMember(network, "weight_offset") != offset)
        return std::nullopt;
    const Json *config = json::member(network, "config");
    const Json *layers = config ? json::member(*config, "layers") : nullptr;
    const Json *hypernet = config ? json::member(*config, "hypernet") : nullptr;
    if (!config || !config->is_object() || !layers || !layers->is_array() || layers->empty()
        || !(*layers)[0].is_object() || !isNumber(json::member((*layers)[0], "channels"), channels) || !hypernet
        || !hypernet->is_object())
        return std::nullopt;
    const std::optional<qint64> count = integerMember(network, "weight_count");
    const std::optional<qint64> base = integerMember(network, "base_weight_count");
    if (!count || !base || *base < 1 || *base >= *count)
        return std::nullopt;
    return count;
}

// The document with one network standing alone in it.
Json cutOut(const Json &document, const Json &network, bool outputGain)
{
    Json copy = document;
    const Json &networkConfig = network["config"];
    if (outputGain) {
        copy["config"]["base_architecture"] = network["architecture"];
        copy["config"]["base_config"] = networkConfig;
    } else {
        copy["architecture"] = network["architecture"];
        copy["config"] = networkConfig;
    }
    const auto offset = size_t(*integerMember(network, "weight_offset"));
    const auto count = size_t(*integerMember(network, "weight_count"));
    const Json &weights = document["weights"];
    copy["weights"] = Json(weights.begin() + std::ptrdiff_t(offset), weights.begin() + std::ptrdiff_t(offset + count));
    return copy;
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

QByteArray compactJson(const Json &document)
{
    return QByteArray::fromStdString(document.dump(-1, ' ', false, Json::error_handler_t::replace));
}

FormatError _unsupportedPnam()
{
    return FormatError(l10n::tr(
        "This PNAM container cannot be adapted to this pedal slot. Use a Lite/Full DuvedA2 or ZedizOrovUro export."));
}

std::pair<Json, Json> _duvedA2Branches(const Json &document, const Json &config)
{
    if (!isText(json::member(document, "version"), "1.0.0") || !isNumber(json::member(document, "sample_rate"), 48000))
        throw _unsupportedPnam();
    const Json *networks = json::member(config, "submodels");
    const Json *params = json::member(config, "params");
    if (!networks || !networks->is_array() || networks->size() != 2 || !params || !params->is_array()
        || params->empty())
        throw _unsupportedPnam();
    const Json *weights = json::member(document, "weights");
    if (!weights || !weights->is_array() || weights->empty()
        || !std::all_of(weights->begin(), weights->end(),
                        [](const Json &w) { return w.is_number() && std::isfinite(w.get<double>()); }))
        throw _unsupportedPnam();
    const std::optional<qint64> lite = networkWeights((*networks)[0], "lite", 0.5, 0, 3);
    const std::optional<qint64> full = lite ? networkWeights((*networks)[1], "full", 1, *lite, 8) : std::nullopt;
    // Each count lies below the list's length before they are added, so the sum cannot overflow.
    const qint64 length = qint64(weights->size());
    if (!full || *lite > length || *full > length || *lite + *full != length)
        throw _unsupportedPnam();
    return {(*networks)[0], (*networks)[1]};
}

Json _proDuvedA2(const Json &container)
{
    const Json *found = json::member(container, "config");
    if (!found)
        throw _unsupportedPnam();
    const Json &config = *found;
    _duvedA2Branches(container, config);
    const Json *extensions = json::member(container, "extensions");
    if (extensions && !extensions->is_object())
        throw _unsupportedPnam();
    Json result = container;
    const Json *volume = extensions ? json::member(*extensions, "linear_volume") : nullptr;
    if (!volume) {
        result["architecture"] = kDuvedA2;
        return result;
    }
    const std::optional<qint64> index = integerMember(*volume, "index");
    const Json *points = json::member(*volume, "points");
    const Json *segments = json::member(*volume, "segments");
    if (!volume->is_object() || !isNumber(json::member(*volume, "schema_version"), 1) || !index || *index < 0
        || *index > qint64(config["params"].size()) || !points || !points->is_array() || !segments
        || !segments->is_array())
        throw _unsupportedPnam();
    result["architecture"] = kOutputGain;
    result["config"] = Json::object();
    result["config"]["base_architecture"] = kDuvedA2;
    result["config"]["base_config"] = config;
    result["config"]["output_gain"] = *volume;
    result["extensions"].erase("linear_volume");
    return result;
}

SlotPayload _fitPnam(const Json &document, const QByteArray &bytes, qint64 size, bool nativeContainer)
{
    const bool container = isText(architecture(document), kContainer);
    if (nativeContainer && container) {
        if (bytes.size() <= size)
            return {bytes, std::nullopt};
        if (QByteArray encoded = compactJson(document); encoded.size() <= size)
            return {std::move(encoded), std::nullopt};
    }
    if (!container && bytes.size() <= size)
        return {bytes, std::nullopt};
    const Json fitted = container ? _proDuvedA2(document) : document;
    if (QByteArray encoded = compactJson(fitted); encoded.size() <= size)
        return {std::move(encoded), std::nullopt};

    const Json *config = json::member(fitted, "config");
    const bool outputGain = isText(architecture(fitted), kOutputGain) && config
                            && isText(json::member(*config, "base_architecture"), kDuvedA2);
    if (!isText(architecture(fitted), kDuvedA2) && !outputGain)
        throw FormatError(l10n::tr("This PNAM exceeds the pedal slot size and has no compatible variant that fits."));
    const Json *base = outputGain ? json::member(*config, "base_config") : config;
    if (!base)
        throw _unsupportedPnam();
    const Json &baseConfig = *base;
    const auto [lite, full] = _duvedA2Branches(fitted, baseConfig);
    for (const Json *network : {&full, &lite}) {
        const Json *params = json::member((*network)["config"], "params");
        if (!params || !sameValue(*params, baseConfig["params"]))
            continue;
        if (QByteArray encoded = compactJson(cutOut(fitted, *network, outputGain)); encoded.size() <= size)
            return {std::move(encoded), network == &full ? PnamVariant::full : PnamVariant::lite};
    }
    throw FormatError(l10n::tr("This PNAM exceeds the pedal slot size and has no compatible variant that fits."));
}

PnamReplacement PnamReplacement::fromSettings()
{
    return {QUrl(app_settings::pnamReplacementAddress()), app_settings::pnamKnownDigest().toLatin1(),
            app_settings::pnamReplacementDigest().toLatin1()};
}

QCoro::Task<std::optional<QByteArray>> _author5153Variant(QByteArray bytes, PnamReplacement replacement, HttpsGet get)
{
    if (bytes.size() != PnamReplacement::knownLength || sha256Hex(bytes) != replacement.knownDigest)
        co_return std::nullopt;
    QCoro::Task<std::optional<HttpsResponse>> fetching =
        get(replacement.address, PnamReplacement::timeoutMs, PnamReplacement::replacementLength);
    const std::optional<HttpsResponse> response = co_await std::move(fetching);
    if (!response || response->status != 200 || response->body.size() != PnamReplacement::replacementLength
        || sha256Hex(response->body) != replacement.replacementDigest)
        throw FormatError(l10n::tr("Could not download and verify the official 5153 ZedizOrovUro. Retry online or "
                                   "import the author’s ZedizOrovUro file as .pnam."));
    co_return response->body;
}

} // namespace pedal_content
