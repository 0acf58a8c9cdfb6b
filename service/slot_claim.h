#pragma once
// Guards the class-wide callback slots of the service operations. A slot holds the callbacks
// of the call that filled it last, and the answers of every call still waiting go there (the
// later caller takes over the reporting). A callback usually points into its screen, so when
// the routine that filled a slot is destroyed before it finished (its screen went), the claim
// empties the slot again, unless a later call has filled it since: an older call's answer then
// reaches no callback instead of a screen that no longer exists.
#include <cstdint>
#include <functional>
#include <utility>

namespace Models {

class SlotClaim {
  public:
    // `holder` names the claim that filled the slots last; `clear` empties them.
    SlotClaim(uint64_t& holder, std::function<void()> clear)
        : holder_(&holder), id_(nextId()), clear_(std::move(clear)) {
        holder = id_;
    }
    SlotClaim(SlotClaim&& o) noexcept
        : holder_(std::exchange(o.holder_, nullptr)),
          id_(o.id_),
          clear_(std::move(o.clear_)),
          finished_(o.finished_) {}
    SlotClaim(const SlotClaim&) = delete;
    SlotClaim& operator=(const SlotClaim&) = delete;
    SlotClaim& operator=(SlotClaim&&) = delete;
    ~SlotClaim() {
        if (holder_ && !finished_ && *holder_ == id_ && clear_) clear_();
    }

    // The call has reported its answer: its callbacks stay for calls still waiting.
    void finish() { finished_ = true; }

  private:
    static uint64_t nextId() {
        static uint64_t last = 0;
        return ++last;
    }
    uint64_t* holder_;
    uint64_t id_;
    std::function<void()> clear_;
    bool finished_ = false;
};

}  // namespace Models
