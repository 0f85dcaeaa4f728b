#pragma once

#include "models.h"
#include "services/errors.h"
#include "services/https_get.h"
#include "services/json.h"

#include <QByteArray>
#include <QUrl>
#include <optional>
#include <utility>

// Fitting a parametric neural-model document (".pnam") to a slot of the pedal's parametric
// lists. A two-network container ("ParametricSlimmableContainer") holds a small "lite" and a
// large "full" network sharing one weight list; the pedal plays it under the name "DuvedA2"
// (wrapped in "ParametricOutputGain" when it carries an output gain curve), or, when even that
// is too large for the slot, one of its networks cut out alone ("ZedizOrovUro").

namespace pedal_content {

// The bytes that go into a slot, and which network of a container was cut out, if one was.
struct SlotPayload
{
    QByteArray payload;
    std::optional<PnamVariant> variant;
};

// The document as compact JSON in UTF-8, as it goes to the pedal.
QByteArray compactJson(const Json &document);

// The payload for a slot of `size` bytes: the file itself when the pedal plays it as it is and it
// fits, else its compact encoding, the container under the pedal's name, or one of its networks.
// FormatError when nothing fits or the container breaks its rules.
SlotPayload _fitPnam(const Json &document, const QByteArray &bytes, qint64 size, bool nativeContainer);

// A container document under the names the pedal plays: "DuvedA2", or "ParametricOutputGain"
// over "DuvedA2" when its extensions describe an output gain curve ("linear_volume").
Json _proDuvedA2(const Json &container);

// The lite and the full network description of a two-network document whose networks are
// described in `config`, after checking every rule of the container.
std::pair<Json, Json> _duvedA2Branches(const Json &document, const Json &config);

// The error of a container that cannot be adapted to the pedal.
FormatError _unsupportedPnam();

// The one known parametric model file that two firmware versions of the PRO cannot play, and
// where its author's playable version is published. The address and both digests are settings.
struct PnamReplacement
{
    static constexpr qint64 knownLength = 1'049'361;
    static constexpr qint64 replacementLength = 792'889;
    static constexpr int timeoutMs = 30'000;

    QUrl address;
    QByteArray knownDigest; // SHA-256, lower-case hexadecimal
    QByteArray replacementDigest;

    // From the application's settings.
    static PnamReplacement fromSettings();
};

// The verified replacement for the known file, downloaded with `get`; nothing (and no download)
// for any other file. FormatError when the replacement cannot be fetched or does not verify.
QCoro::Task<std::optional<QByteArray>> _author5153Variant(QByteArray bytes, PnamReplacement replacement, HttpsGet get);

} // namespace pedal_content
