#pragma once
// Fills a fresh database with the demo hall: levels, manager kinds, settings,
// accounts with known passwords and rooms on the three lines. The accounts and
// their passwords are listed in docs/zovserver.md.

#include <string>
#include <vector>

#include "Store.h"

namespace zov::server {

struct DemoAccount {
    std::int32_t number;
    const char* nickname;  // UTF-8
    const char* password;  // the typed password; the store keeps a hash of its digest
    std::int16_t userType;
    std::int16_t managerKind;
    std::int32_t rights;
    std::int32_t coins;
    bool frozen;
    bool popularOnly;
    std::int16_t faceIndex;  // a head of the installation's head strips
};

const std::vector<DemoAccount>& DemoAccounts();

// Default levels and manager kinds (also used by tests).
void SeedReferenceTables(Store& store);

// Seeds when the store was never seeded; returns true when it did.
bool SeedDemoHallIfEmpty(Store& store, int hashIterations);

}  // namespace zov::server
