#pragma once
// Project ids reserved while an operation on them is under way (a start
// between its checks and its hand-over, a removal), under a lock of their own
// that the owner may take together with its other state.

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace quorvane_core::engine {

class ReservedIds {
public:
    // For checking and reserving in one hold together with other state.
    std::mutex& mutex() const { return mu_; }
    bool contains_locked(std::string_view id) const { return ids_.contains(id); }
    void insert_locked(std::string id) { ids_.insert(std::move(id)); }

    bool empty() const {
        std::lock_guard hold(mu_);
        return ids_.empty();
    }
    void erase(std::string_view id) {
        std::lock_guard hold(mu_);
        if (auto it = ids_.find(id); it != ids_.end()) ids_.erase(it);
    }

    // Gives the id back when it goes out of scope.
    class Hold {
    public:
        Hold(ReservedIds& ids, std::string id) : ids_(&ids), id_(std::move(id)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { ids_->erase(id_); }

    private:
        ReservedIds* ids_;
        std::string id_;
    };

private:
    mutable std::mutex mu_;
    std::set<std::string, std::less<>> ids_;
};

}  // namespace quorvane_core::engine
