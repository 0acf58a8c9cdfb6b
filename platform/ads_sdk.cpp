/*
 * Gives ad formats and ad errors their readable text, with no state of its own.
 */
#include "platform/ads_sdk.h"

namespace engine::ads {

const char* formatName(AdFormat format) {
    switch (format) {
        case AdFormat::Banner:
            return "Banner";
        case AdFormat::Interstitial:
            return "Interstitial";
        case AdFormat::Rewarded:
            return "Rewarded";
        case AdFormat::RewardedInterstitial:
            return "Rewarded interstitial";
        case AdFormat::AppOpen:
            return "App open";
    }
    // Reached only by a value outside the enumeration; the switch itself returns for each named
    // format.
    return "";
}

std::string AdError::toString() const {
    return "Code: " + std::to_string(code) + ", Message: " + message;
}

}  // namespace engine::ads
