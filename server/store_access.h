// Private to the Store's source files: connection leases, transactions and the meta table.
#pragma once

#include "server/store.h"

namespace PelkoServer {

std::int64_t readMeta(Db& db, const char* key);
void writeMeta(Db& db, const char* key, std::int64_t value);
// Adds 1 to a counter and gives the new value.
std::int64_t bumpMeta(Db& db, const char* key);

class Store::ReaderLease {
  public:
    explicit ReaderLease(Store& store) : store_(store) {
        std::lock_guard lock(store_.poolMutex_);
        if (!store_.readers_.empty()) {
            db_ = std::move(store_.readers_.back());
            store_.readers_.pop_back();
        }
        if (!db_) {
            db_ = std::make_unique<Db>(store_.path_, false);
            db_->exec("PRAGMA query_only = ON");
        }
    }
    ~ReaderLease() {
        std::lock_guard lock(store_.poolMutex_);
        store_.readers_.push_back(std::move(db_));
    }
    Db& db() { return *db_; }

  private:
    Store& store_;
    std::unique_ptr<Db> db_;
};

template <class F>
auto Store::read(F&& body) {
    ReaderLease lease(*this);
    Transaction tx(lease.db(), false);  // one snapshot for all statements of the body
    if constexpr (std::is_void_v<decltype(body(lease.db()))>) {
        body(lease.db());
        tx.commit();
    } else {
        auto result = body(lease.db());
        tx.commit();
        return result;
    }
}

template <class F>
auto Store::write(F&& body) {
    std::lock_guard lock(writeMutex_);
    try {
        Transaction tx(*writer_, true);
        if constexpr (std::is_void_v<decltype(body(*writer_))>) {
            body(*writer_);
            tx.commit();
        } else {
            auto result = body(*writer_);
            tx.commit();
            return result;
        }
    } catch (...) {
        // The rank index may hold a change that was rolled back: load it afresh next time.
        std::unique_lock rankLock(rankMutex_);
        rankVersion_ = -1;
        throw;
    }
}

}  // namespace PelkoServer
