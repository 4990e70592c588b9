/*
 * Finds a part by scanning the rows in order, and passes each group call on to the part of every
 * row while the caller holds the registry lock.
 */
#include "ActionTable.h"

void ActionTable::Add(std::string_view action, ActionPart& part) {
    // The row keeps a view, so the characters behind `action` must live as long as the table. A
    // repeated action adds a second row: Find returns the first one, while the group calls reach
    // both.
    mRows.push_back({action, &part});
}

ActionPart* ActionTable::Find(std::string_view action) const {
    for (const Row& row : mRows) {
        if (row.action == action) return row.part;
    }
    return nullptr;
}

void ActionTable::Watch(Mutex& registry, CatalogueWatch& watch) const {
    for (const Row& row : mRows) row.part->Watch(registry, watch);
}

void ActionTable::MarkSelected(Mutex& registry, const Selection& selection) const {
    for (const Row& row : mRows) row.part->MarkSelected(registry, selection);
}

void ActionTable::MarkTaken(Mutex& registry) const {
    for (const Row& row : mRows) row.part->MarkTaken(registry);
}

bool ActionTable::TakeRead(Mutex& registry, const LayerMarks& marks) const {
    bool withheld = false;
    // Every part takes the read, whatever the others withheld.
    for (const Row& row : mRows) withheld = row.part->TakeRead(registry, marks) || withheld;
    return withheld;
}

void ActionTable::ForgetStates(Mutex& registry) const {
    for (const Row& row : mRows) row.part->ForgetStates(registry);
}

void ActionTable::PaintShots(Mutex& registry) const {
    for (const Row& row : mRows) row.part->PaintShots(registry);
}

void ActionTable::PaintToggles(Mutex& registry) const {
    for (const Row& row : mRows) row.part->PaintToggles(registry);
}
