#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ActionPart.h"

/// The one table from action identifier to the part that serves it: the only place where an
/// event's action is compared, always for exact equality, so that any other identifier
/// (another case, a prefix) reaches no part. Also the calls that go to every part at once,
/// in the order of the rows, which is the order in which the parts paint.
///
/// Filled by VorlanePlugin before the first event and read-only afterwards, so every thread
/// reads it without a lock.
class ActionTable {
public:
    /// Adds the row of `action`; `part` outlives the table's use.
    void Add(std::string_view action, ActionPart& part);
    /// The part of `action`; null for an identifier the table has no row for.
    ActionPart* Find(std::string_view action) const;

    void Watch(Mutex& registry, CatalogueWatch& watch) const REQUIRES(registry);
    void MarkSelected(Mutex& registry, const Selection& selection) const REQUIRES(registry);
    void MarkTaken(Mutex& registry) const REQUIRES(registry);
    /// True when some part withheld a state a press changed since `marks`.
    bool TakeRead(Mutex& registry, const LayerMarks& marks) const REQUIRES(registry);
    void ForgetStates(Mutex& registry) const REQUIRES(registry);
    void PaintShots(Mutex& registry) const REQUIRES(registry);
    void PaintToggles(Mutex& registry) const REQUIRES(registry);

private:
    struct Row {
        std::string_view action;
        ActionPart* part;
    };
    std::vector<Row> mRows;
};
