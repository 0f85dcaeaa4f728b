#pragma once

#include "services/quintavellor_usb/quintavellor_chain.h"

#include <QList>
#include <QString>

class ModalLayer;
class QWidget;

// The sheets of the chain panel's "Add block" button: the demo pedal's list of blocks to add,
// and the real pedal's catalogue of its blocks with a search field.

// The entries whose search text (name, category and the last segment of every id, lower case)
// holds every word of `query` (lower case, split at runs of white space); an empty query keeps
// every entry. The catalogue's order is kept.
QList<BlockCatalogueEntry> matchingBlocks(const QList<BlockCatalogueEntry> &catalogue, const QString &query);

// The demo pedal's sheet: one row per block the demo offers; a tap adds a copy of it to the
// chain and closes the sheet.
ModalLayer *showAddBlock(QWidget *context);

// The real pedal's sheet: its block catalogue, read again at every change of the search text; a
// tap on an entry with a block to spare adds the first such block after the selected block and
// closes the sheet at once (the pedal reports a refusal itself).
ModalLayer *showAddPedalBlock(QWidget *context);
