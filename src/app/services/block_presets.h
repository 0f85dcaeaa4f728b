#pragma once

#include "services/async.h"
#include "services/json.h"
#include "services/local_document_io.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

// A saved setting of one effect block: its parameter values under a name, reusable in other
// presets. Every preset passes the checks of fromJson, so the library document always loads.
class BlockPreset
{
public:
    // A preset from its JSON object ("format" "brevado-block", "version" 1). FormatError
    // "Invalid block preset" or "Invalid block parameter" when it breaks a rule. A missing or
    // null "id" gets a new one.
    static BlockPreset fromJson(const Json &value);
    // A newly captured preset with a new id; the same checks as fromJson. `values` is a JSON
    // object from paths relative to the block ("gain", "eq\bass") to numbers or texts.
    static BlockPreset create(const QString &name, const QString &kind, const QString &model, const QString &firmware,
                              const Json &values);

    Json toJson() const;
    BlockPreset renamed(const QString &name) const;
    BlockPreset withNewId() const;

    // The block kind of a tree path: its last segment without trailing digits ("root\app\eq2"
    // gives "eq").
    static QString kindOf(const QString &path);
    // A new id: the current time in microseconds since 1970, in decimal.
    static QString newId();

    // The name of the block file: the name with characters outside A-Z, a-z, 0-9, space, "_",
    // "." and "-" replaced by "_", then ".brevado-block.json".
    QString fileName() const;

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    const QString &kind() const { return m_kind; }
    const QString &model() const { return m_model; }
    const QString &firmware() const { return m_firmware; }
    const Json &values() const { return m_values; }

private:
    BlockPreset(QString id, QString name, QString kind, QString model, QString firmware, Json values);

    QString m_id;
    QString m_name;
    QString m_kind;
    QString m_model;
    QString m_firmware;
    Json m_values;
};

// The user's block presets, kept in the local document "block-presets" as a JSON array in the
// order they were last put. Changes run one after the other, each on a fresh read of the
// document, so quick changes never lose each other's edit; a failed change does not stop later
// ones. A damaged document fails every load and change until it is replaced.
class BlockPresetLibrary
{
public:
    using Reader = std::function<QCoro::Task<std::optional<QString>>(QString name)>;
    using Writer = std::function<QCoro::Task<>(QString name, QString text)>;

    explicit BlockPresetLibrary(Reader reader = readLocalDocument, Writer writer = writeLocalDocument);

    // The library of the app.
    static BlockPresetLibrary &shared();

    QCoro::Task<QList<BlockPreset>> load() const;
    // Adds the preset at the end, removing every preset with its id.
    QCoro::Task<> put(BlockPreset preset);
    // Removes every preset with the id.
    QCoro::Task<> remove(QString id);

    // Lets the user pick a block file ("json", at most 1,048,576 bytes) and adds its preset under
    // a new id. The preset added, or nothing when cancelled. The preset must belong to the kind
    // of block at `blockPath`.
    QCoro::Task<std::optional<BlockPreset>> importFile(QString blockPath);

    // Document name.
    static const QString documentName;
    // Largest block file accepted by importFile.
    static constexpr qint64 maxFileSize = 1048576;

private:
    using Edit = std::function<void(QList<BlockPreset> &)>;
    struct Parts
    {
        Reader reader;
        Writer writer;
        SerialChain changes;
    };

    static QCoro::Task<QList<BlockPreset>> loadFrom(Reader reader);
    static QCoro::Task<> change(std::shared_ptr<Parts> parts, Edit edit);
    static QCoro::Task<> queue(std::shared_ptr<Parts> parts, Edit edit);
    static QCoro::Task<std::optional<BlockPreset>> importInto(std::shared_ptr<Parts> parts, QString blockPath);

    std::shared_ptr<Parts> m_parts;
};

// Offers the preset's block file (its JSON text) in the save dialog; the path written, or
// nothing when cancelled.
QCoro::Task<std::optional<QString>> exportBlockFile(BlockPreset preset);
