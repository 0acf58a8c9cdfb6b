/*
 * Sends the profile and free-play requests through the shared Requester. An arriving profile first
 * saves its score in the settings, then replaces the class-wide user, and last goes to the
 * callback in the shared slot, which so finds both up to date. The free-play calls pass their
 * callbacks straight on.
 */
#include "service/user.h"

#include "service/api_definition.h"
#include "service/constants.h"

namespace Models {

using PelkoJump::ApiDefinition;

UserModel User::user;
Callback<UserModel> User::_onUser;
uint64_t User::slotHolder_ = 0;

engine::Routine User::getUser(Callback<UserModel> callback, ErrorCallback callbackError) {
    _onUser = std::move(callback);
    SlotClaim claim(slotHolder_, [] { _onUser = nullptr; });
    // Passes onGetUser, not the caller's callback, so the answer goes to whatever _onUser holds
    // when it arrives.
    co_await Requester::getInstance().get<UserModel>(ApiDefinition::GET_USER, &User::onGetUser,
                                                     std::move(callbackError));
    claim.finish();
}

void User::onGetUser(const UserModel& _user) {
    Requester::getInstance().settings().setInt("BestScore", _user.current_score);
    user = _user;
    if (_onUser) _onUser(user);
}

engine::Routine User::canFreePlay(Callback<CanPlayModel> callback, ErrorCallback callbackError) {
    co_await Requester::getInstance().get<CanPlayModel>(
        ApiDefinition::CAN_PLAY, std::move(callback), std::move(callbackError));
}

engine::Routine User::freePlay(EmptyCallback callback, ErrorCallback callbackError) {
    co_await Requester::getInstance().get<EmptyResponse>(
        ApiDefinition::FREE_PLAY, nullptr, std::move(callbackError), std::move(callback));
}

}  // namespace Models
