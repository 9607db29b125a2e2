/*
 * Unit tests for the record types, written with GoogleTest. The tests build records as local
 * objects, call the code under test and compare the resulting fields with literal values. The
 * history tests share a helper entry that yields each kind of detail row. The receipt test also
 * touches process-wide state: it points the global list at a local object and sets the pointer
 * back to null before that object goes away.
 */
#include "agent/core/records/Amount.h"
#include "agent/core/records/HistoryParam.h"
#include "agent/core/records/HttpFile.h"
#include "agent/core/records/MemberParam.h"
#include "agent/core/records/ReceiptList.h"
#include "agent/core/records/StoreParam.h"

#include "platform/text/Text.h"

#include <climits>

#include <gtest/gtest.h>

namespace {

// Gives a sample of fields non-default values first, so that a field Reset failed to clear, or
// wrongly cleared, shows up in the checks.
TEST(CMemberParam, ResetEmptiesTheMemberButKeepsItsNamedExceptions) {
    CMemberParam member;
    member.visit_key = "v1";
    member.phone = "01012345678";
    member.customer_key = 42;
    member.remain_point_list.push_back({});
    member.point_list.push_back({});
    member.coupon_list.push_back({});
    // The six memo lists share one element type, so one loop over pointers fills them. A new memo
    // list has to be added both here and to the emptiness check below.
    for (auto* memo : {&member.memo_age, &member.meme_gender, &member.memo_store, &member.memo_customer_type,
                       &member.memo_visit_count, &member.memo_order_type}) {
        memo->push_back({"tag", "division", 1});
    }
    // The values are positional: store_key 7, customer_key 42, sex, age, then tag_1 to tag_4.
    // Reordering the members of STOREUSERMEMO would change what this line sets.
    member.store_user_memo = {7, 42, "M", "30", "t1", "t2", "t3", "t4"};
    member.benefits_rating_key = 3;
    member.benefits_promotion_key = 9;
    member.occur_point = 150;
    member.otp = "123456";
    member.otp_verified = true;
    member.use_coupon_list.push_back({});
    member.coupon_text = "coupon";
    member.save_done = member.use_done = member.auth_requested = 1;
    member.use_coupon_text = L"쿠폰";

    member.Reset();

    EXPECT_EQ(member.visit_key, "");
    EXPECT_EQ(member.phone, "");
    EXPECT_EQ(member.customer_key, 0);
    EXPECT_TRUE(member.remain_point_list.empty());
    EXPECT_TRUE(member.point_list.empty());
    EXPECT_TRUE(member.coupon_list.empty());
    EXPECT_TRUE(member.memo_age.empty() && member.meme_gender.empty() && member.memo_store.empty() &&
                member.memo_customer_type.empty() && member.memo_visit_count.empty() && member.memo_order_type.empty());
    // The memo is reset only in part, so its fields are checked one by one: tag_1 is emptied here
    // while tag_2 to tag_4 survive below.
    EXPECT_EQ(member.store_user_memo.store_key, 0);
    EXPECT_EQ(member.store_user_memo.customer_key, 0);
    EXPECT_EQ(member.store_user_memo.sex, "");
    EXPECT_EQ(member.store_user_memo.age, "");
    EXPECT_EQ(member.store_user_memo.tag_1, "");
    EXPECT_EQ(member.benefits_rating_key, 0);
    EXPECT_EQ(member.occur_point, 0);
    EXPECT_EQ(member.otp, "");
    EXPECT_TRUE(member.use_coupon_list.empty());
    EXPECT_EQ(member.coupon_text, "");
    EXPECT_EQ(member.save_done + member.use_done + member.auth_requested, 0);
    EXPECT_EQ(member.use_coupon_text, L"");

    // The values that outlive Reset. Note the split: the code text in otp is emptied above while
    // otp_verified stays true.
    EXPECT_EQ(member.benefits_promotion_key, 9);
    EXPECT_TRUE(member.otp_verified);
    EXPECT_EQ(member.store_user_memo.tag_2, "t2");
    EXPECT_EQ(member.store_user_memo.tag_3, "t3");
    EXPECT_EQ(member.store_user_memo.tag_4, "t4");
}

TEST(CMemberParam, SaveAnswerSetsTheFirstBalanceAddingOneWhenNone) {
    CMemberParam member;
    member.SetFirstRemainPoint(1200);
    // An ASSERT, because indexing an empty list on the next line would be undefined behaviour.
    ASSERT_EQ(member.remain_point_list.size(), 1u);
    EXPECT_EQ(member.remain_point_list[0].remain_point, 1200);

    // A second programme proves that only the front entry is written: 1200 becomes 300, the 5
    // behind it stays and no third entry appears.
    member.remain_point_list.push_back({});
    member.remain_point_list[1].remain_point = 5;
    member.SetFirstRemainPoint(300);
    ASSERT_EQ(member.remain_point_list.size(), 2u);
    EXPECT_EQ(member.remain_point_list[0].remain_point, 300);
    EXPECT_EQ(member.remain_point_list[1].remain_point, 5);
}

TEST(CStoreParam, ResetClearsEverythingAndStampFlagIsExact) {
    CStoreParam store;
    store.store_name = "store";
    store.earn_system = "cd_stamp";
    store.rate_base = 100;
    store.stamp_flag = 1;
    store.offline_flag = 1;
    store.Reset();
    EXPECT_EQ(store.store_name, "");
    EXPECT_EQ(store.earn_system, "");
    EXPECT_EQ(store.rate_base, 0);
    EXPECT_EQ(store.stamp_flag, 0);
    EXPECT_EQ(store.offline_flag, 0);

    // The compare is exact, so upper case, another system and an empty text all give 0.
    EXPECT_EQ(StampFlagOf("cd_stamp"), 1);
    EXPECT_EQ(StampFlagOf("CD_STAMP"), 0);
    EXPECT_EQ(StampFlagOf("cd_point"), 0);
    EXPECT_EQ(StampFlagOf(""), 0);
}

// An entry that produces four rows: earned, used and one coupon at the payment time, and a
// cancellation the next morning. The seconds in its dates let the tests see them cut off.
HISTORYITEM EntryWithEverything() {
    HISTORYITEM item;
    item.occur_point = 1500;
    item.use_point = 200;
    item.occur_point_datetime = "2024-03-05 12:30:00";
    item.use_point_datetime = "2024-03-05 12:30:00";
    item.payment_amount_datetime = "2024-03-05 12:30:45";
    HISTORYCOUPON coupon;
    coupon.coupon_name = text::Ansi("아메리카노 무료");
    item.coupon_list.push_back(coupon);
    item.cancel_datetime = "2024-03-06 09:01:59";
    item.cancel_reason = text::Ansi("고객 요청");
    return item;
}

TEST(CHistoryParam, ParserBuildsSortedDetailRows) {
    CHistoryParam history;
    history.customer_list.push_back(EntryWithEverything());
    history.Parser(0);
    ASSERT_EQ(history.details.size(), 4u);
    // Parser appends the earned row before the used one, but both have the payment date, so the
    // kind text decides and the used row comes first. 1500 also gains its thousands separator.
    const HISTORYDETAIL expected[] = {
        {L"사용", L"200 P", L"2024.03.05 12:30"},
        {L"적립", L"1,500 P", L"2024.03.05 12:30"},
        {L"쿠폰", L"아메리카노 무료", L"2024.03.05 12:30"},
        {L"취소", L"고객 요청", L"2024.03.06 09:01"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(history.details[i].kind, expected[i].kind) << i;
        EXPECT_EQ(history.details[i].value, expected[i].value) << i;
        EXPECT_EQ(history.details[i].date, expected[i].date) << i;
    }

    // A cancellation before the payment time sorts first; rows of one date order by kind.
    HISTORYITEM early = EntryWithEverything();
    early.cancel_datetime = "2024-03-01";
    history.customer_list.push_back(early);
    history.Parser(1);
    ASSERT_EQ(history.details.size(), 4u);
    EXPECT_EQ(history.details[0].kind, L"취소");
    EXPECT_EQ(history.details[0].date, L"2024.03.01") << "a short date stays whole";
    EXPECT_EQ(history.details[1].kind, L"사용");
}

// Covers the unit choice, a negative amount and an entry without rows.
TEST(CHistoryParam, ParserUnitsAndEmptyEntries) {
    CHistoryParam history;
    HISTORYITEM stamp;
    stamp.earn_system = "cd_stamp";
    stamp.occur_point = 12;
    // Parser only asks whether this text is empty, so "x" is enough to make the row appear; the
    // date shown comes from the payment time.
    stamp.occur_point_datetime = "x";
    stamp.payment_amount_datetime = "2024-01-01 00:00:00";
    HISTORYITEM negative;
    // The sign must stay in front of the grouped digits: -1234567 becomes "-1,234,567". With
    // earn_system empty the unit falls back to points.
    negative.use_point = -1234567;
    negative.use_point_datetime = "x";
    HISTORYITEM nothing;
    history.customer_list = {stamp, negative, nothing};

    history.Parser(0);
    ASSERT_EQ(history.details.size(), 1u);
    EXPECT_EQ(history.details[0].value, L"12 개");
    history.Parser(1);
    ASSERT_EQ(history.details.size(), 1u);
    EXPECT_EQ(history.details[0].value, L"-1,234,567 P");
    // Each call starts by dropping the previous rows, so the row of entry 1 must not remain here.
    history.Parser(2);
    EXPECT_TRUE(history.details.empty());
}

TEST(CHistoryParam, ParserOutsideThePageLeavesNoRows) {
    CHistoryParam history;
    history.customer_list.push_back(EntryWithEverything());
    // The page has one entry, so 1 is the first index past its end. The negative values check that
    // the sign is tested before the index is converted to an unsigned size.
    for (int index : {1, 2, -1, INT_MIN}) {
        // Rows are built again before each bad index; otherwise an empty result would prove
        // nothing about the clearing.
        history.Parser(0);
        ASSERT_FALSE(history.details.empty());
        history.Parser(index);
        EXPECT_TRUE(history.details.empty()) << index;
    }
}

TEST(CHistoryParam, ResetClearsQueryEntriesAndRows) {
    CHistoryParam history;
    history.next = "n";
    history.prev = "p";
    history.page = 3;
    history.phone = "010";
    history.ymd = "20240101";
    history.start_time = "0900";
    history.end_time = "1800";
    history.customer_list.push_back(EntryWithEverything());
    history.Parser(0);
    history.Reset();
    // The joined text is empty only if each of the six parts is.
    EXPECT_EQ(history.next + history.prev + history.phone + history.ymd + history.start_time + history.end_time, "");
    EXPECT_EQ(history.page, 0);
    EXPECT_TRUE(history.customer_list.empty());
    EXPECT_TRUE(history.details.empty());
}

TEST(CReceiptList, ClearMeansNoPaymentAndAppendsGoToTheGlobalList) {
    CReceiptList list;
    EXPECT_EQ(list.payment_amount, -1);
    EXPECT_EQ(list.total_amount, -1);

    RECEIPT receipt;
    receipt.payment_amount = 12000;
    receipt.total_amount = 13000;
    receipt.menu = "A:2#B:1#";

    // With a null pointer the append must return without touching anything; the single receipt
    // counted below confirms that this call added none.
    g_pReceiptList = nullptr;
    PushBackReceipt(receipt);  // no list: nothing happens

    g_pReceiptList = &list;
    {
        // Appending and setting the current payment happen under one lock, as the list requires of
        // its callers. The inner scope releases it before the checks.
        std::lock_guard lock(list.Lock());
        PushBackReceipt(receipt);
        list.payment_amount = 12000;
        list.total_amount = 13000;
        list.payment_string = "A:2#B:1#";
    }
    // Unset before the first ASSERT, which returns from the test on failure and would otherwise
    // leave the global pointing at a destroyed local.
    g_pReceiptList = nullptr;
    ASSERT_EQ(list.receipts.size(), 1u);
    EXPECT_EQ(list.receipts[0].menu, "A:2#B:1#");

    // Declared after the list, so the lock is released before the list and its mutex are
    // destroyed.
    std::lock_guard lock(list.Lock());
    list.Clear();
    EXPECT_EQ(list.payment_amount, -1);
    EXPECT_EQ(list.total_amount, -1);
    EXPECT_EQ(list.payment_string, "");
    EXPECT_TRUE(list.receipts.empty());
}

TEST(HTTPFILE, SettersTable) {
    struct UrlCase {
        const char* url;
        const char* name;
    };
    // A name needs a slash with text after it: a bare "a.png" and a URL ending in a slash both
    // give an empty name, while the url is stored unchanged.
    for (const UrlCase& c : {UrlCase{"http://h/img/a.png", "a.png"}, UrlCase{"a.png", ""}, UrlCase{"http://h/img/", ""},
                             UrlCase{"", ""}, UrlCase{"/x", "x"}}) {
        HTTPFILE file;
        file.SetUrl(c.url);
        EXPECT_EQ(file.url, c.url);
        EXPECT_EQ(file.name, c.name) << c.url;
    }

    struct Pair {
        const char* in;
        const char* out;
    };
    // Only the three exact codes are translated; "CD_ENTER" differs in case and "cd_new" is
    // unknown, so both pass through.
    for (const Pair& c : {Pair{"cd_rolling", "rollbg"}, Pair{"cd_enter", "stwelcome"}, Pair{"cd_stamp", "stamp"},
                          Pair{"apk", "apk"}, Pair{"CD_ENTER", "CD_ENTER"}, Pair{"cd_new", "cd_new"}}) {
        HTTPFILE file;
        file.SetDivision(c.in);
        EXPECT_EQ(file.division, c.out) << c.in;
    }
    // Only separators are removed, never digits, so a fraction of a second lengthens the result:
    // ".123" leaves 17 digits instead of 14.
    for (const Pair& c : {Pair{"2015-06-05 10:20:30", "20150605102030"}, Pair{"20150605102030", "20150605102030"},
                          Pair{"2015.06.05 10:20:30.123", "20150605102030123"}, Pair{"", ""}}) {
        HTTPFILE file;
        file.SetDatetime(c.in);
        EXPECT_EQ(file.datetime, c.out) << c.in;
    }

    HTTPFILE file;
    file.SetUrl("http://h/a.apk");
    file.version = "1.2";
    file.send_flag = 1;
    file.Clear();
    EXPECT_EQ(file.url + file.name + file.division + file.datetime + file.version, "");
    EXPECT_EQ(file.send_flag, 0);
}

TEST(Amount, ServerNumbersSaturateAtTheIntRange) {
    struct Case {
        double value;
        int clamped;
    };
    // Fractions are cut toward zero on both sides, so -1500.9 gives -1500 and not -1501. The
    // infinities land on the limits, and NaN, which no range compare would catch, gives 0.
    const Case cases[] = {
        {0.0, 0},        {1500.9, 1500},   {-1500.9, -1500},    {2147483647.0, INT_MAX},
        {1e20, INT_MAX}, {-1e20, INT_MIN}, {INFINITY, INT_MAX}, {-INFINITY, INT_MIN},
        {NAN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClampToInt(c.value), c.clamped) << c.value;
    }
    // The explicit std::int64_t picks the integer overload; a plain int argument would be
    // ambiguous between it and the double one. 2^40 is far outside the int range on either side.
    EXPECT_EQ(ClampToInt(std::int64_t{1} << 40), INT_MAX);
    EXPECT_EQ(ClampToInt(-(std::int64_t{1} << 40)), INT_MIN);
    EXPECT_EQ(ClampToInt(std::int64_t{-5}), -5);
}

}  // namespace
