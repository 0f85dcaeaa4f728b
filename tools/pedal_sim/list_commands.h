#pragma once

namespace pedalsim {

class PedalEngine;

// The library list transfers, each "<verb> <list path>:{json}" answered by
// "<list path>:{json}":
// - "dread" {"index":slot,"chunk":n}: chunk n (from 1) of the slot's bytes, padded to the
//   list's "size", as "value" in hexadecimal ("" past the end);
// - "dwrite" {"index":slot,"chunk":c,"value":hex}: chunk 0 opens a write with the 128-byte name
//   header, chunks 1…n carry the data, chunk -1 commits; chunk -1 alone renames the slot (all
//   zero header: empties it). The answer names the chunk expected next, -1 when complete, and
//   the slot as its index (-1 in the lists of neural models, item type "nam" or "pnam").
//   A chunk under a refuse fault is not taken: the answer names the chunk still expected (0 for
//   a refused header or commit, which drops the write);
// - "dswap" {"index":a,"index2":b}: swaps two slots.
// A blank frame answers a list or slot the pedal does not have.
void addListCommands(PedalEngine &engine);

} // namespace pedalsim
