#pragma once
// The signed-in player's profile and free plays. Class-wide only.
#include <cstdint>

#include "service/game_model.h"
#include "service/requester.h"
#include "service/slot_claim.h"
#include "service/user_model.h"

namespace Models {

class User {
  public:
    // The last profile received; all zeros before the first.
    static UserModel user;
    // Success callback of the profile request under way, shared by all such requests.
    static Callback<UserModel> _onUser;

    // Fetches the profile, keeps it, copies its current_score to "BestScore", then callback.
    static engine::Routine getUser(Callback<UserModel> callback, ErrorCallback callbackError);
    static engine::Routine canFreePlay(Callback<CanPlayModel> callback,
                                       ErrorCallback callbackError);
    // Reports a free play; callback receives only the response code.
    static engine::Routine freePlay(EmptyCallback callback, ErrorCallback callbackError);

  private:
    static void onGetUser(const UserModel& _user);
    static uint64_t slotHolder_;
};

}  // namespace Models
