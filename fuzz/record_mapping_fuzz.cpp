// Feeds arbitrary bytes to the record mapping of one answer record (PELKO_FUZZ_RECORD picks
// which). Properties: no crash or sanitizer report; a failure always has a reason; a record
// that mapped writes out to JSON that maps back to an equal record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/json.h"
#include "service/game_model.h"
#include "service/high_scores_model.h"
#include "service/token_model.h"
#include "service/user_model.h"

namespace {
using Records = std::tuple<Models::UserModel, Models::GameModel, Models::CanPlayModel,
                           Models::TokenModel, Models::LoginAppToken, Models::LoginCode,
                           Models::ResponseModel<Models::HighScoresModel>>;
using Record = std::tuple_element_t<PELKO_FUZZ_RECORD, Records>;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Record record;
    std::string reason;
    if (!engine::json::fromJson(text, record, &reason)) {
        if (reason.empty()) __builtin_trap();
        return 0;
    }
    Record back;
    if (!engine::json::fromJson(engine::json::toJson(record), back)) __builtin_trap();
    if (!(back == record)) __builtin_trap();
    return 0;
}
