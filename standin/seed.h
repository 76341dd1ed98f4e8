#pragma once

// The demo data an empty data folder starts with (seed_ids.h names what tests use).

namespace standin {

class Store;

// Writes the demo companies, users, catalog, stock, customers, orders, rates and the release
// feed. Runs inside the caller's transaction.
void seedDemoData(Store &store);

} // namespace standin
