#pragma once

#include <QString>
#include <QStringList>

// What the real pedal's chain operations hand to the editor (quintavellor_chain.cpp).

// A block the pedal offers that stands in no place of the chain.
struct SpareBlock
{
    QString category; // from the block's style ("cat:Delay"), or empty
    QString id; // the block's tree path
    QString name;

    bool operator==(const SpareBlock &) const = default;
};

// One entry of the add-block catalogue: the blocks of one name and category (numbered copies of
// one effect), and those of them not in the chain.
struct BlockCatalogueEntry
{
    QStringList available;
    QString category;
    QStringList ids;
    QString name;

    bool operator==(const BlockCatalogueEntry &) const = default;
};
