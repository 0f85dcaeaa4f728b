#pragma once

#include "services/json.h"

#include <QByteArray>
#include <QCryptographicHash>

// Library files for the tests of fitting and uploads: parametric containers, model documents of
// an exact length, and their digests.
namespace libtest {

inline Json pnamParams()
{
    return json::parse(QByteArray(R"([{"name":"Gain","min":0,"max":1},{"name":"Tone","min":0,"max":1}])"));
}

inline Json pnamNetwork(const char *name, double maxValue, int channels, qint64 offset, qint64 count)
{
    Json config = Json::object();
    config["layers"] = Json::array({Json{{"channels", channels}, {"kernel_size", 3}}});
    config["hypernet"] = Json{{"hidden", 8}};
    config["params"] = pnamParams();
    return Json{{"name", name},
                {"max_value", maxValue},
                {"architecture", "ZedizOrovUro"},
                {"weight_offset", offset},
                {"weight_count", count},
                {"base_weight_count", count / 2},
                {"config", config}};
}

// A two-network container: `lite` weights of 0.25, then `full` weights of 0.125.
inline Json pnamContainer(qint64 lite = 40, qint64 full = 400)
{
    Json document = Json::object();
    document["version"] = "1.0.0";
    document["architecture"] = "ParametricSlimmableContainer";
    document["config"] =
        Json{{"params", pnamParams()},
             {"submodels", Json::array({pnamNetwork("lite", 0.5, 3, 0, lite), pnamNetwork("full", 1, 8, lite, full)})}};
    document["weights"] = Json::array();
    for (qint64 i = 0; i < lite + full; ++i)
        document["weights"].push_back(i < lite ? 0.25 : 0.125);
    document["sample_rate"] = 48000;
    document["metadata"] = Json{{"name", "Fixture Duo"}};
    return document;
}

// A JSON model document of exactly `length` bytes.
inline QByteArray modelOfLength(qint64 length, const char *architecture)
{
    QByteArray text = QByteArray(R"({"version":"0.6.0","architecture":")") + architecture
                      + R"(","config":{},"weights":[0.5],"pad":")";
    text += QByteArray(length - text.size() - 2, 'x') + "\"}";
    return text;
}

inline QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace libtest
