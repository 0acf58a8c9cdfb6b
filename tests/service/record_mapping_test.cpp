// The JSON record mapping on the service's answer records: field names, defaults for missing
// keys, extra keys ignored, and every wrong type a failure rather than a wrong value.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "service/game_model.h"
#include "service/high_scores_model.h"
#include "service/token_model.h"
#include "service/user_model.h"

namespace {

using engine::json::fromJson;
using namespace Models;

// The expected records are filled by position, so they depend on the order in which the model
// declares its fields: score, full_name, email, position, username for a row. Reordering the
// fields of a model breaks these comparisons even when the mapping by name still works.
TEST(RecordMapping, FullHighscorePageMapsFieldByField) {
    const char* text = R"({
      "data": {"current_score": 640, "current_rank": 12,
               "highscores": [{"score": 900, "full_name": "Ann Lee", "email": "a@x.org",
                               "position": 1, "username": "ann"},
                              {"score": 850, "position": 2, "username": "bo"}],
               "top_highscores": [{"score": 900, "position": 1, "username": "ann"}]},
      "pagination": {"total": 41, "per_page": 20, "current_page": 1,
                     "has_more_pages": true, "count": 20}})";
    ResponseModel<HighScoresModel> page;
    std::string error;
    ASSERT_TRUE(fromJson(text, page, &error)) << error;
    EXPECT_EQ(page.data.current_score, 640);
    EXPECT_EQ(page.data.current_rank, 12);
    ASSERT_EQ(page.data.highscores.size(), 2u);
    EXPECT_EQ(page.data.highscores[0], (HighScoreModel{900, "Ann Lee", "a@x.org", 1, "ann"}));
    // The second row of the text has no full_name or email, so both must come out as empty
    // strings; the defaults hold inside list elements too.
    EXPECT_EQ(page.data.highscores[1], (HighScoreModel{850, "", "", 2, "bo"}));
    ASSERT_EQ(page.data.top_highscores.size(), 1u);
    EXPECT_EQ(page.pagination, (PaginationModel{41, 20, 1, true, 20}));
}

TEST(RecordMapping, MissingKeysKeepDefaultsAndExtraKeysAreIgnored) {
    UserModel user;
    ASSERT_TRUE(fromJson(R"({"tokens": 7, "nickname": "x", "nested": {"a": [1, 2]}})", user));
    // Only tokens is in the text. It is the second field, so 7 stands second and the other three
    // keep zero.
    EXPECT_EQ(user, (UserModel{0, 7, 0, 0}));

    GameModel game;
    ASSERT_TRUE(fromJson("{}", game));
    EXPECT_EQ(game, GameModel{});

    // Services often write null for "no value"; it reads like a missing key.
    TokenModel token;
    ASSERT_TRUE(fromJson(R"({"access_token": "t", "code": null})", token));
    EXPECT_EQ(token, (TokenModel{"t", ""}));

    ResponseModel<HighScoresModel> page;
    // Two levels of absence at once: data is there but empty, and pagination is missing
    // altogether. Both must give default records.
    ASSERT_TRUE(fromJson(R"({"data": {}})", page));
    EXPECT_TRUE(page.data.highscores.empty());
    EXPECT_EQ(page.pagination, PaginationModel{});
}

TEST(RecordMapping, NamesMatchLetterForLetter) {
    CanPlayModel canPlay;
    // Both keys differ from canPlay only in the case of a letter, so they count as unknown keys.
    // The read succeeds and the flag stays false.
    ASSERT_TRUE(fromJson(R"({"canplay": true, "CanPlay": true})", canPlay));
    EXPECT_FALSE(canPlay.canPlay);
    ASSERT_TRUE(fromJson(R"({"canPlay": true})", canPlay));
    EXPECT_TRUE(canPlay.canPlay);
}

// 5.0 has no fraction and becomes 5, while 1.5 fails in the cases below. The other two values are
// the ends of the 32-bit range; the cases below go one step past each end.
TEST(RecordMapping, IntegralNumbersWrittenAsFloatsAreAccepted) {
    UserModel user;
    ASSERT_TRUE(
        fromJson(R"({"tokens": 5.0, "id": -2147483648, "current_score": 2147483647})", user));
    EXPECT_EQ(user.tokens, 5);
    EXPECT_EQ(user.id, INT32_MIN);
    EXPECT_EQ(user.current_score, INT32_MAX);
}

struct BadCase {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters and digits.
    const char* name;
    const char* text;
    // Some cases give only the path and leave the wording after it open, others fix the wording as
    // well.
    const char* where;  // expected start of the reason
};

class WrongShape : public ::testing::TestWithParam<BadCase> {};

TEST_P(WrongShape, IsAFailureWithThePlaceNamed) {
    ResponseModel<HighScoresModel> page;
    std::string error;
    EXPECT_FALSE(fromJson(GetParam().text, page, &error));
    // A backward search that starts at position 0 can match only there, so this asks whether the
    // reason begins with the expected text.
    EXPECT_EQ(error.rfind(GetParam().where, 0), 0u) << error;
}

// In a path, $ is the whole document, a dot leads to a key and [n] is a list index counted from 0.
// In TextAsNumber the first row {} is valid because missing keys are allowed, so the reason has to
// name row [1].
INSTANTIATE_TEST_SUITE_P(
    Page, WrongShape,
    ::testing::Values(
        BadCase{"NotJson", "<html>oops</html>", "not valid JSON"},
        BadCase{"Truncated", R"({"data": {"current_score": 1)", "not valid JSON"},
        BadCase{"Empty", "", "not valid JSON"},
        BadCase{"TopLevelArray", "[]", "$: expected an object"},
        BadCase{"TopLevelString", R"("x")", "$: expected an object"},
        BadCase{"IntAsString", R"({"data": {"current_score": "12"}})", "$.data.current_score"},
        BadCase{"IntFraction", R"({"data": {"current_rank": 1.5}})", "$.data.current_rank"},
        BadCase{"IntTooLarge", R"({"data": {"current_rank": 2147483648}})",
                "$.data.current_rank: integer out of range"},
        BadCase{"IntTooSmall", R"({"pagination": {"total": -2147483649}})",
                "$.pagination.total: integer out of range"},
        BadCase{"HugeFloat", R"({"pagination": {"total": 1e300}})", "$.pagination.total"},
        BadCase{"FlagAsNumber", R"({"pagination": {"has_more_pages": 1}})",
                "$.pagination.has_more_pages: expected a boolean"},
        BadCase{"ListAsObject", R"({"data": {"highscores": {}}})",
                "$.data.highscores: expected an array"},
        BadCase{"RowAsNumber", R"({"data": {"highscores": [3]}})",
                "$.data.highscores[0]: expected an object"},
        BadCase{"TextAsNumber", R"({"data": {"top_highscores": [{}, {"username": 7}]}})",
                "$.data.top_highscores[1].username: expected a string"},
        BadCase{"RecordAsList", R"({"pagination": []})", "$.pagination: expected an object"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordMapping, FailureReasonNeverQuotesTheInput) {
    TokenModel token;
    std::string error;
    // The token itself is read correctly here; the failure comes from the number in code, and its
    // reason must not carry the token along.
    EXPECT_FALSE(fromJson(R"({"access_token": "s3cr3t-token", "code": 5})", token, &error));
    EXPECT_EQ(error.find("s3cr3t"), std::string::npos) << error;
    // Here the comma after the token is missing, so the text breaks right beside the secret, where
    // a parser's own message could easily quote it.
    EXPECT_FALSE(fromJson(R"({"access_token": "s3cr3t-token" "code"})", token, &error));
    EXPECT_EQ(error.find("s3cr3t"), std::string::npos) << error;
}

TEST(RecordMapping, WrittenRecordsReadBackEqual) {
    ResponseModel<HighScoresModel> page;
    page.data.current_rank = 3;
    // Quotes that need escaping, a letter outside ASCII and empty strings are the values most
    // likely to change on the way out and back.
    page.data.highscores = {{10, "A \"q\" name", "e@x", 1, "ü-user"}, {9, "", "", 2, "b"}};
    page.pagination = {2, 20, 1, false, 2};
    ResponseModel<HighScoresModel> back;
    ASSERT_TRUE(fromJson(engine::json::toJson(page), back));
    EXPECT_EQ(back, page);
}

// The kinds of field the pattern documents of the game use besides the answer records.
struct Figure {
    std::string name;
    std::vector<float> xs;
    // Stays empty when the key is absent, so "not given" can be told apart from 0.
    std::optional<int32_t> repeat;
    std::map<std::string, int32_t> weights;
    // Takes any JSON as it stands, without a fixed shape.
    engine::json::Document extra;
    PELKO_JSON_FIELDS(name, xs, repeat, weights, extra)
};

TEST(RecordMapping, GeneralFieldKindsForDocuments) {
    Figure f;
    std::string error;
    ASSERT_TRUE(fromJson(
        R"({"name":"arc","xs":[0,1.5,-2],"weights":{"easy":3,"hard":1},"extra":{"k":[1,{"z":null}]}})",
        f, &error))
        << error;
    // The text mixes whole numbers with 1.5; a float field takes both.
    EXPECT_EQ(f.xs, (std::vector<float>{0.f, 1.5f, -2.f}));
    EXPECT_FALSE(f.repeat.has_value());
    EXPECT_EQ(f.weights, (std::map<std::string, int32_t>{{"easy", 3}, {"hard", 1}}));
    EXPECT_EQ(f.extra["k"][1]["z"], nullptr);

    ASSERT_TRUE(fromJson(R"({"repeat": 4})", f));
    EXPECT_EQ(f.repeat, 4);
    // A map key appears in the path just like a field name, so the reason points at weights.easy.
    EXPECT_FALSE(fromJson(R"({"weights":{"easy":"x"}})", f, &error));
    EXPECT_EQ(error, "$.weights.easy: expected an integer, got a string");
    // 3e39 is an ordinary double but lies above the largest float, about 3.4e38, so it is refused
    // instead of turning into infinity.
    EXPECT_FALSE(fromJson(R"({"xs":[1, 3e39]})", f, &error));
    EXPECT_EQ(error, "$.xs[1]: number out of range");

    auto tree = engine::json::toTree(f);
    // The last good read set repeat to 4, and the two failed reads after it must have left that
    // value alone.
    EXPECT_EQ(tree["repeat"], 4);
    // Text that breaks off gives an empty result to test for.
    EXPECT_FALSE(engine::json::parse("[1,2").has_value());
}

}  // namespace
