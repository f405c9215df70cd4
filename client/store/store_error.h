#pragma once
#include <stdexcept>

namespace vestrel::store {

// A failure of the local database (I/O, corruption, a statement that SQLite refused).
// Readers that must not fail catch it and continue with a neutral value.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database file could not be opened: unreadable, not a database, locked by another
// process or too new. The file is left exactly as it was.
class DatabaseOpenError : public StoreError {
public:
    using StoreError::StoreError;
};

} // namespace vestrel::store
