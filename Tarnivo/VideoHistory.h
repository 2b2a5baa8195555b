#pragma once
// The screen history of a run, kept for the effect exercise. The machine
// reports each store into screen memory while SaveVideoHistory is on (and the
// clear-screen and put-character services) through its screen-history hook;
// this history installs itself there when the program starts, and is cleared
// with the memory.

#include <QString>

#include <array>
#include <cstddef>

#include "Tarnivo/uComputer.h"

// A snapshot of the screen (VideoMemorySize bytes) is added on each report; a
// snapshot equal to the previous one is not added. Only what the effect check
// needs is kept, so the memory it takes is the same however long the run:
// the number of snapshots, the newest one, where the smiley first appeared,
// and for each screen effect how many of its phases followed there in order
// (the scan of the whole history, done as each snapshot arrives).
class TVideoHistory {
public:
    static constexpr qint32 EffectsCount = 9;

    // Adds a snapshot of the screen part of TheMemory (bytes beyond the
    // memory read as 0). "Ok" or the platform's message.
    [[nodiscard]] QString Add();
    // Drops every snapshot and what was followed.
    void clear();
    [[nodiscard]] std::size_t size() const { return FCount; }
    [[nodiscard]] bool empty() const { return FCount == 0; }
    // The newest snapshot; empty when there is none.
    [[nodiscard]] const TMemory &back() const { return FLast; }

    // The place of the smiley in the first snapshot that held it (the first
    // in scan order); false and -1, -1 when none did.
    [[nodiscard]] bool SmileCoords(qint32 &X, qint32 &Y) const;
    // How many phases of the effect followed the smiley there, in order, each
    // in the snapshot of the previous one or a later one.
    [[nodiscard]] qint32 EffectPhasesShown(qint32 Effect) const;
    // The smiley, then every phase of the effect.
    [[nodiscard]] bool EffectShown(qint32 Effect) const;

private:
    // Follows the effects into the newest snapshot, whose bytes From..To
    // changed (the whole screen when Whole).
    void Follow(qint64 From, qint64 To, bool Whole);

    std::size_t FCount = 0;
    TMemory FLast;
    bool FSmileFound = false;
    qint32 FSmileX = -1;
    qint32 FSmileY = -1;
    std::array<qint32, EffectsCount> FPhases{};
    std::array<std::array<quint8, 8>, EffectsCount> FNextPicture{}; // the phase awaited next
};
// The one history, fed by the machine's hook.
extern TVideoHistory VideoHistory;
