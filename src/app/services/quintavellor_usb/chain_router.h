#pragma once

#include "models.h"
#include "services/json.h"

#include <QList>
#include <QStringList>
#include <optional>

// The pedal keeps the order and routing of its blocks in one node, "root\app\router":
//
//   value   a list holding one row. Even places of the row are block places: a block's tree
//           path (a text beginning "root\app\") or "" for an empty place. Odd places are the
//           connectors between them: "s" (series) or "p" (parallel). Any other element is left
//           as it is, and an even place holding one is no block place.
//   fixed   a list whose first element is a list of flags by place; true locks the place.
//           Places beyond its end, and every place under another shape, are unlocked.
//
// A run of blocks joined by "p" is one parallel group whose blocks are its lanes, left to right.

// The row of a router value: its only element when the value is a one-element list holding a
// list; nothing otherwise.
std::optional<Json> routerRow(const Json &value);

// Whether the router's "fixed" attribute locks `place`.
bool routerPlaceLocked(const Json &fixed, qsizetype place);

// The router value that lays out `chain` (the pedal's present blocks in a new order, with their
// groups and lanes) on the pedal's row: locked places keep their block or connector, and empty
// places stay where they were when the new order allows it. Nothing when the pedal cannot take
// that order: blocks added, dropped or doubled; locked blocks reordered; a section between
// locked blocks that is too small; two blocks of one group on one lane; a group that would span
// an empty place; a locked connector that would have to change; a value of another shape.
// `blockPaths` are the paths of the blocks the pedal shows now.
std::optional<Json> routerFor(const Json &value, const Json &fixed, const QStringList &blockPaths,
                              const QList<Block> &chain);
